// Data reader: one statement per user table for the data copy, the SELECT
// of the table's stored columns ordered by its primary key, or the DELETE
// that empties the table. Each model also names the table, its stored
// columns and (for the copy) its key columns, so that the copy builds its
// own statements from names rather than from these texts.
#pragma once

#include <memory>

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructData_DAO : public TStructDAO<TStructData_Model, TStructData_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // Always a list, empty when the database has no user table with a
    // stored column. Under ttaDrop every SCRIPT is a DELETE FROM statement
    // and KEY_COLUMNS stays empty.
    std::unique_ptr<TStructData_Model_List> LoadList(TTypeAction AAction);
};

}  // namespace orvik
