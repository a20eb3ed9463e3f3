#pragma once

#include <memory>

#include "catalogue/struct_dao.h"

namespace orvik {

// Exceptions of the connected database: CREATE OR ALTER EXCEPTION texts with
// their messages, or the drop texts.
class TStructException_DAO : public TStructDAO<TStructException_Model, TStructException_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // One model per user exception; none when the database has none.
    std::unique_ptr<TStructException_Model_List> LoadList(TTypeAction AAction);
};

}  // namespace orvik
