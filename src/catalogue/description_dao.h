#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructDescription_DAO : public TStructDAO<TStructDescription_Model, TStructDescription_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
