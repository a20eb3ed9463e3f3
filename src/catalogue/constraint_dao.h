#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructConstraint_DAO : public TStructDAO<TStructConstraint_Model, TStructConstraint_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
