// Table reader: the persistent user tables of the connected database, each
// with its CREATE TABLE statement (every column declared with its target
// domain, computed columns last), its COMMENT ON statements and its columns.
#pragma once

#include <memory>

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructTable_DAO : public TStructDAO<TStructTable_Model, TStructTable_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // The tables with their columns (loaded whatever AWithFields says), or
    // none when the database has no user table; DROP TABLE statements under
    // ttaDrop.
    std::unique_ptr<TStructTable_Model_List> LoadList(TTypeAction AAction, bool AWithFields);
};

}  // namespace orvik
