#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructView_DAO : public TStructDAO<TStructView_Model, TStructView_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
