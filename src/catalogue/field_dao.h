#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructField_DAO : public TStructDAO<TStructField_Model, TStructField_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
