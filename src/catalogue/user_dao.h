#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructUser_DAO : public TStructDAO<TStructUser_Model, TStructUser_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
