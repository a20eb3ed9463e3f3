#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructDomain_DAO : public TStructDAO<TStructDomain_Model, TStructDomain_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
