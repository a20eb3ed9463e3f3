// Reader of the descriptions (comments) the database keeps for its domains,
// tables, views, procedures, triggers, generators, exceptions, indexes and
// table columns, each turned into a COMMENT ON statement for the target.
#pragma once

#include <memory>

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructDescription_DAO : public TStructDAO<TStructDescription_Model, TStructDescription_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // Ordered by KEY_TYPE, then KEY; none when no object has a description.
    // Under ttaDrop every SCRIPT is empty: a description has nothing to drop.
    std::unique_ptr<TStructDescription_Model_List> LoadList(TTypeAction AAction);
};

}  // namespace orvik
