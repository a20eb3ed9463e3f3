#pragma once

#include <memory>

#include "catalogue/struct_dao.h"

namespace orvik {

// The fixed privilege procedures and roles every target gets. Nothing is
// read from the source: the create form is always the same four models; the
// drop form asks the connected database which of them exist.
//
// Both procedures declare their parameters with the domains DM_VC00020,
// DM_VC00040, DM_CH00001, DM_VC00100, DM_VC01200 and DM_INTEGER, which must
// exist where their texts run.
class TStructRole_DAO : public TStructDAO<TStructRole_Model, TStructRole_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // Always four models: "SP_ROLES_PRIVILEGES", "SP_ROLES_ALL_PRIVILEGES",
    // "SUBADMIN", "USERS". The create form runs no query.
    std::unique_ptr<TStructRole_Model_List> LoadList(TTypeAction AAction);
};

}  // namespace orvik
