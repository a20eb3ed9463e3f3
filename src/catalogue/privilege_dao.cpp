/*
 * Reads the roles and privileges of a Firebird catalogue and turns them into CREATE ROLE and GRANT
 * statements for the target. LoadRoles lists the roles not named RDB$..., removes those the role
 * reader already makes (FixedRoles) and writes CREATE or DROP ROLE for each. LoadList reads the
 * privilege rows sorted so that each object, grantee and grant option lie together. It folds each
 * run of rows into a TGrant and renders it through GranteeText and GrantText as one GRANT per
 * model. KnownUsers gives the user names in the server's security table.
 */
#include "catalogue/privilege_dao.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "catalogue/role_dao.h"

namespace orvik {

namespace {

// The roles the role reader gives every target, unquoted.
std::set<std::string> FixedRoles() {
    // The names are stored unquoted so they compare with OBJECT_NAME, which the roles statement
    // returns trimmed and unquoted.
    std::set<std::string> names;
    TStructRole_DAO daoRoles;
    // The save form is read whatever the caller's phase, so the same roles are removed when
    // dropping as when creating. An item whose SCRIPT_ROLE is empty is not counted as a fixed
    // role.
    const auto lstRoles = daoRoles.LoadList(TTypeAction::ttaSave);
    for (const auto& item : *lstRoles)
        if (!item->SCRIPT_ROLE.empty()) names.insert(UnquoteIdentifier(item->KEY));
    return names;
}

// The privileges on a whole table or view in the order a GRANT lists them.
constexpr std::array<std::pair<char, std::string_view>, 5> kRelationPrivileges{{
    {'S', "SELECT"}, {'I', "INSERT"}, {'U', "UPDATE"}, {'D', "DELETE"}, {'R', "REFERENCES"},
}};

// These are the RDB$OBJECT_TYPE values that LoadList's statement admits. GrantText treats any
// value other than role or procedure as a relation.
constexpr int kObjectRelation = 0;
constexpr int kObjectProcedure = 5;
constexpr int kObjectRole = 13;

// The rows of one object, grantee and option.
struct TGrant {
    std::string Object;
    int ObjectType = 0;
    std::string Grantee;
    int GranteeType = 0;
    // Option is the largest RDB$GRANT_OPTION over all grantors. A value above 0 adds WITH GRANT
    // OPTION, or WITH ADMIN OPTION for a role.
    int Option = 0;
    std::string Whole;  // privilege letters on the whole object
    // These hold the columns of UPDATE and REFERENCES rows that name a column, in the order the
    // rows arrive, which is by column name.
    std::vector<std::string> UpdateColumns;
    std::vector<std::string> ReferenceColumns;

    // Privileges and columns are left out of the test, so rows that differ only in them join one
    // GRANT. A different option starts a new group: SELECT with grant option and INSERT without it
    // give two statements.
    bool SameGroup(const TGrant& AOther) const {
        return Object == AOther.Object && ObjectType == AOther.ObjectType && Grantee == AOther.Grantee &&
               GranteeType == AOther.GranteeType && Option == AOther.Option;
    }
};

// Grantee type 8 (user) and any type not listed take the default branch. The name PUBLIC is
// written bare, not as a quoted user.
std::string GranteeText(const TGrant& AGrant) {
    const std::string name = QuoteIdentifier(AGrant.Grantee);
    switch (AGrant.GranteeType) {
        case TStructPrivilege_DAO::kGranteeView: return "VIEW " + name;
        case TStructPrivilege_DAO::kGranteeTrigger: return "TRIGGER " + name;
        case TStructPrivilege_DAO::kGranteeProcedure: return "PROCEDURE " + name;
        case TStructPrivilege_DAO::kGranteeRole: return "ROLE " + name;
        default: return AGrant.Grantee == "PUBLIC" ? "PUBLIC" : "USER " + name;
    }
}

// Columns A and B give " (" + quoted A + ", " + quoted B + ")". The leading space lets the result
// follow UPDATE or REFERENCES directly.
std::string ColumnList(const std::vector<std::string>& AColumns) {
    std::string text;
    for (const auto& column : AColumns) text += (text.empty() ? "" : ", ") + QuoteIdentifier(column);
    return " (" + text + ")";
}

std::string GrantText(const TGrant& AGrant) {
    const std::string grantee = GranteeText(AGrant);
    // For role membership the object is the role being granted, and the privilege letters are not
    // used.
    if (AGrant.ObjectType == kObjectRole)
        return "GRANT " + QuoteIdentifier(AGrant.Object) + " TO " + grantee +
               (AGrant.Option > 0 ? " WITH ADMIN OPTION;" : ";");
    std::vector<std::string> privileges;
    std::string object;
    // A procedure's only privilege is EXECUTE, since the statement admits only 'X' rows for
    // procedures.
    if (AGrant.ObjectType == kObjectProcedure) {
        privileges.emplace_back("EXECUTE");
        object = "PROCEDURE " + QuoteIdentifier(AGrant.Object);
    } else {
        // The Whole letters are written in kRelationPrivileges order, not the order they were
        // read: Whole "DS" yields SELECT, DELETE. A letter outside that table is dropped.
        for (const auto& [letter, word] : kRelationPrivileges)
            if (AGrant.Whole.find(letter) != std::string::npos) privileges.emplace_back(word);
        // Column privileges follow the whole-table ones, so Whole "S" plus UPDATE on A gives
        // SELECT, UPDATE (quoted A).
        if (!AGrant.UpdateColumns.empty()) privileges.push_back("UPDATE" + ColumnList(AGrant.UpdateColumns));
        if (!AGrant.ReferenceColumns.empty())
            privileges.push_back("REFERENCES" + ColumnList(AGrant.ReferenceColumns));
        object = QuoteIdentifier(AGrant.Object);
    }
    std::string list;
    for (const auto& privilege : privileges) list += (list.empty() ? "" : ", ") + privilege;
    return "GRANT " + list + " ON " + object + " TO " + grantee + (AGrant.Option > 0 ? " WITH GRANT OPTION;" : ";");
}

}  // namespace

// Returns null both when the statement yields no list and when only fixed roles remain, so callers
// see "no roles" the same way in both cases.
std::unique_ptr<TStructPrivilege_Model_List> TStructPrivilege_DAO::LoadRoles(TTypeAction AAction) {
    // The system's roles are named RDB$...; older catalogues have no system
    // flag for roles.
    const std::string strSQL = Concat({
        R"( SELECT )",
        R"(       TRIM(R.RDB$ROLE_NAME) AS OBJECT_NAME )",
        R"(     , 13 AS OBJECT_TYPE )",
        R"(  FROM RDB$ROLES R )",
        R"( WHERE R.RDB$ROLE_NAME NOT STARTING WITH 'RDB$' )",
        R"( ORDER BY R.RDB$ROLE_NAME )",
    });

    auto lstRoles = this->LoadListSQL(strSQL);
    if (!lstRoles) return lstRoles;

    // The fixed roles belong to the role reader's step, in both phases.
    const std::set<std::string> setFixed = FixedRoles();
    // The match uses the trimmed, unquoted name, so a fixed role gets neither CREATE nor DROP from
    // this reader.
    std::erase_if(lstRoles->Items(), [&](const auto& item) { return setFixed.contains(item->OBJECT_NAME); });
    if (lstRoles->Empty()) return nullptr;

    for (auto& item : *lstRoles) {
        // KEY is the quoted name and serves both in the logs and in the statement text.
        item->KEY = QuoteIdentifier(item->OBJECT_NAME);
        item->SCRIPT = "CREATE ROLE " + item->KEY + ";";
    }

    // The drop form is built over the create form, replacing each text with DROP ROLE of the same
    // quoted key.
    if (AAction == TTypeAction::ttaDrop) {
        for (auto& item : *lstRoles) item->SCRIPT = "DROP ROLE " + item->KEY + ";";
    }
    return lstRoles;
}

std::unique_ptr<TStructPrivilege_Model_List> TStructPrivilege_DAO::LoadList(TTypeAction AAction) {
    // One row per object, grantee, privilege and column; a privilege given
    // by several grantors once, with the grant option when any gave it.
    // Relations and roles of the system are left out (a procedure has no
    // system flag in older catalogues), and so are grants to the triggers
    // of check constraints, which the target makes itself.
    const std::string strSQL = Concat({
        R"( SELECT )",
        R"(       G.OBJECT_NAME, G.OBJECT_TYPE, G.GRANTEE, G.GRANTEE_TYPE, G.PRIVILEGE, G.FIELD_NAME, G.GRANT_OPTION )",
        R"(  FROM (SELECT )",
        R"(              TRIM(P.RDB$RELATION_NAME) AS OBJECT_NAME )",
        R"(            , P.RDB$OBJECT_TYPE AS OBJECT_TYPE )",
        R"(            , TRIM(P.RDB$USER) AS GRANTEE )",
        R"(            , P.RDB$USER_TYPE AS GRANTEE_TYPE )",
        R"(            , TRIM(P.RDB$PRIVILEGE) AS PRIVILEGE )",
        R"(            , TRIM(P.RDB$FIELD_NAME) AS FIELD_NAME )",
        R"(            , MAX(COALESCE(P.RDB$GRANT_OPTION, 0)) AS GRANT_OPTION )",
        R"(         FROM RDB$USER_PRIVILEGES P )",
        R"(        WHERE P.RDB$USER_TYPE IN (1, 2, 5, 8, 13) )",
        R"(          AND (   (P.RDB$OBJECT_TYPE = 0 AND P.RDB$PRIVILEGE IN ('S', 'I', 'U', 'D', 'R') )",
        R"(                   AND EXISTS (SELECT 1 FROM RDB$RELATIONS R )",
        R"(                                WHERE R.RDB$RELATION_NAME = P.RDB$RELATION_NAME )",
        R"(                                  AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0)) )",
        R"(               OR (P.RDB$OBJECT_TYPE = 5 AND P.RDB$PRIVILEGE = 'X' )",
        R"(                   AND EXISTS (SELECT 1 FROM RDB$PROCEDURES PR )",
        R"(                                WHERE PR.RDB$PROCEDURE_NAME = P.RDB$RELATION_NAME)) )",
        R"(               OR (P.RDB$OBJECT_TYPE = 13 AND P.RDB$PRIVILEGE = 'M' )",
        R"(                   AND P.RDB$RELATION_NAME NOT STARTING WITH 'RDB$')) )",
        R"(          AND (P.RDB$USER_TYPE <> 2 )",
        R"(               OR EXISTS (SELECT 1 FROM RDB$TRIGGERS T )",
        R"(                           WHERE T.RDB$TRIGGER_NAME = P.RDB$USER )",
        R"(                             AND COALESCE(T.RDB$SYSTEM_FLAG, 0) = 0)) )",
        R"(        GROUP BY 1, 2, 3, 4, 5, 6) G )",
        R"( ORDER BY G.OBJECT_TYPE, G.OBJECT_NAME, G.GRANTEE_TYPE, G.GRANTEE, G.GRANT_OPTION, G.PRIVILEGE, G.FIELD_NAME )",
    });

    // Returns null when the data set cannot be opened or has no rows. Rows are read from the open
    // data set directly, because one model is made per group of rows, not per row.
    auto& cdsRows = this->Open(strSQL);
    if (!cdsRows.Active() || cdsRows.IsEmpty()) return nullptr;

    // Completion: the rows of one object, grantee and option are adjacent
    // and make one GRANT.
    std::vector<TGrant> lstGrants;
    // Grouping depends on the ORDER BY, which puts object type, name, grantee type, grantee and
    // option before privilege. Each group is therefore one unbroken run, and SameGroup only needs
    // to compare with the last group.
    for (cdsRows.First(); !cdsRows.Eof(); cdsRows.Next()) {
        TGrant row;
        row.Object = cdsRows.FieldByName("OBJECT_NAME").AsString();
        row.ObjectType = cdsRows.FieldByName("OBJECT_TYPE").AsInteger();
        row.Grantee = cdsRows.FieldByName("GRANTEE").AsString();
        row.GranteeType = cdsRows.FieldByName("GRANTEE_TYPE").AsInteger();
        row.Option = cdsRows.FieldByName("GRANT_OPTION").AsInteger();
        // A new TGrant starts only when the row differs from the last group. Its privilege fields
        // start empty and are filled below.
        if (lstGrants.empty() || !lstGrants.back().SameGroup(row)) lstGrants.push_back(row);
        TGrant& grant = lstGrants.back();
        const std::string strPrivilege = cdsRows.FieldByName("PRIVILEGE").AsString();
        const fb::Value& valField = cdsRows.FieldByName("FIELD_NAME");
        // Only U and R rows that carry a column name go into the column lists. Any other row,
        // including U or R on the whole table (null column), adds its letter to Whole. Example:
        // rows S, U on A and U on B give Whole "S" and UpdateColumns A, B.
        if (strPrivilege == "U" && !valField.IsNull())
            grant.UpdateColumns.push_back(valField.AsString());
        else if (strPrivilege == "R" && !valField.IsNull())
            grant.ReferenceColumns.push_back(valField.AsString());
        else
            grant.Whole += strPrivilege;
    }

    auto lstPrivileges = std::make_unique<TStructPrivilege_Model_List>();
    for (const auto& grant : lstGrants) {
        auto* item = lstPrivileges->New();
        item->OBJECT_NAME = grant.Object;
        item->OBJECT_TYPE = grant.ObjectType;
        item->GRANTEE = grant.Grantee;
        item->GRANTEE_TYPE = grant.GranteeType;
        // KEY example: object T granted to user U gives quoted T, " -> USER ", quoted U.
        item->KEY = QuoteIdentifier(grant.Object) + " -> " + GranteeText(grant);
        item->SCRIPT = GrantText(grant);
    }

    // In the drop form the models keep their names and types, but SCRIPT is empty, so nothing is
    // run for them.
    if (AAction == TTypeAction::ttaDrop) {
        for (auto& item : *lstPrivileges) item->SCRIPT.clear();
    }
    return lstPrivileges;
}

// The column is named GRANTEE so that the list reader fills the model's GRANTEE field. A null list
// gives an empty set.
std::set<std::string> TStructPrivilege_DAO::KnownUsers() {
    const std::string strSQL = Concat({
        R"( SELECT TRIM(U.SEC$USER_NAME) AS GRANTEE )",
        R"(   FROM SEC$USERS U )",
    });
    std::set<std::string> setUsers;
    auto lstUsers = this->LoadListSQL(strSQL);
    if (lstUsers)
        for (const auto& item : *lstUsers) setUsers.insert(item->GRANTEE);
    return setUsers;
}

}  // namespace orvik
