#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructProcedure_DAO : public TStructDAO<TStructProcedure_Model, TStructProcedure_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
