#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructTable_DAO : public TStructDAO<TStructTable_Model, TStructTable_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
