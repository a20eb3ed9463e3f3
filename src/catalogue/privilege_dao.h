#pragma once

#include <memory>
#include <set>
#include <string>

#include "catalogue/struct_dao.h"

namespace orvik {

// The roles a database defines and the privileges it gives on its user
// objects, as CREATE ROLE and GRANT texts.
//
// Left out: the system's roles (RDB$...), the fixed roles every target gets
// from the role reader, privileges on system tables and privileges of kinds
// that a Firebird 2 database cannot hold (usage, DDL, functions, packages).
// The statements read only columns that Firebird 2 catalogues have.
class TStructPrivilege_DAO : public TStructDAO<TStructPrivilege_Model, TStructPrivilege_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // One model per role the connected database defines, in name order:
    // CREATE ROLE, or DROP ROLE in the drop form. None when it has none.
    std::unique_ptr<TStructPrivilege_Model_List> LoadRoles(TTypeAction AAction);

    // One GRANT per object, grantee and option, in object order: the
    // privileges on a table or view (column lists for UPDATE and
    // REFERENCES), EXECUTE on a procedure, or the membership of a role
    // (WITH ADMIN OPTION). Grantees are users, PUBLIC, roles, procedures,
    // triggers and views. None when there are none. The drop form has no
    // texts: privileges leave with their objects and roles.
    std::unique_ptr<TStructPrivilege_Model_List> LoadList(TTypeAction AAction);

    // The user names the connected server knows (SEC$USERS, Firebird 3).
    std::set<std::string> KnownUsers();

    // The catalogue's grantee types.
    static constexpr int kGranteeView = 1;
    static constexpr int kGranteeTrigger = 2;
    static constexpr int kGranteeProcedure = 5;
    static constexpr int kGranteeUser = 8;
    static constexpr int kGranteeRole = 13;
};

}  // namespace orvik
