#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructData_DAO : public TStructDAO<TStructData_Model, TStructData_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
