#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructRole_DAO : public TStructDAO<TStructRole_Model, TStructRole_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
