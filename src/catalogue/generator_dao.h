#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructGenerator_DAO : public TStructDAO<TStructGenerator_Model, TStructGenerator_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
