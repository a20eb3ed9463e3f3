#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructException_DAO : public TStructDAO<TStructException_Model, TStructException_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
