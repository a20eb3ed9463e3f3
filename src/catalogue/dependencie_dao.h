#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructDependencie_DAO : public TStructDAO<TStructDependencie_Model, TStructDependencie_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
