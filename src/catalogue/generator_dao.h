#pragma once

#include <memory>

#include "catalogue/struct_dao.h"

namespace orvik {

// Generators of the connected database with their current values: create
// texts that start each sequence at that value, or the drop texts.
class TStructGenerator_DAO : public TStructDAO<TStructGenerator_Model, TStructGenerator_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // One model per generator (system flag other than 1), in the server's
    // order; none when the database has no such generator.
    std::unique_ptr<TStructGenerator_Model_List> LoadList(TTypeAction AAction);

private:
    // The same on a dialect 1 database, which refuses BIGINT in statements.
    std::unique_ptr<TStructGenerator_Model_List> LoadListDialect1();
};

}  // namespace orvik
