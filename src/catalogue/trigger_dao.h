#pragma once

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructTrigger_DAO : public TStructDAO<TStructTrigger_Model, TStructTrigger_Model_List> {
public:
    using TStructDAO::TStructDAO;
};

}  // namespace orvik
