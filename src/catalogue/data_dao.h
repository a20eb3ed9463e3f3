// Data reader: one statement per user table for the data copy, the SELECT
// of the table's stored columns ordered by its primary key, or the DELETE
// that empties the table.
#pragma once

#include <memory>

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructData_DAO : public TStructDAO<TStructData_Model, TStructData_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // Always a list, empty when the database has no user table with a
    // stored column. Under ttaDrop every SCRIPT is a DELETE FROM statement.
    std::unique_ptr<TStructData_Model_List> LoadList(TTypeAction AAction);
};

}  // namespace orvik
