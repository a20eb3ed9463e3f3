/*
 * Builds the fixed models that give every target its two privilege procedures and the roles
 * SUBADMIN and USERS. The procedure texts are assembled once from static line lists. Each
 * procedure gets a full text and a clean text that keeps the header but has an empty body.
 * LoadList always fills the same four models. For the drop form it then queries the connected
 * catalogue and turns a script into a DROP statement only for objects found there, leaving the
 * clean texts as they are.
 */
#include "catalogue/role_dao.h"

#include <initializer_list>
#include <string_view>

#include "catalogue/procedure_dao.h"

namespace orvik {

namespace {

// Procedure texts: every piece followed by a line break.
std::string Lines(std::initializer_list<std::string_view> APieces) {
    // Each piece gets its own carriage return and line feed, the last one included: {"A", "B"}
    // gives "A\r\nB\r\n", so a head and a body can be joined without losing a line break.
    std::string out;
    for (auto piece : APieces) {
        out += piece;
        out += "\r\n";
    }
    return out;
}

// Appended to a procedure head, this gives a procedure with the same name and parameters whose
// body only suspends, which can replace the real body before anything is dropped.
const std::string_view CleanBody = "BEGIN SUSPEND; END;";

// GRANT or REVOKE the privileges IN_PRIVILEGES on the objects of the kind
// IN_TYPE_OBJECTS to or from the role IN_ROLE.
const std::string& PrivilegesHead() {
    // Built on the first call and kept for the program's life, so every caller gets a reference to
    // the same string.
    static const std::string text = Lines({
        R"( CREATE OR ALTER PROCEDURE SP_ROLES_PRIVILEGES ( )",
        R"(   IN_TYPE_PRIVILEGE  DM_VC00020, )",
        R"(   IN_TYPE_OBJECTS    DM_VC00020, )",
        R"(   IN_PRIVILEGES      DM_VC00040, )",
        R"(   IN_ROLE            DM_VC00040, )",
        R"(   IN_ALTER_STRUCTURE DM_CH00001 = 'N') )",
        R"( AS )",
        R"( DECLARE VARIABLE STR_OBJECT      VARCHAR(100) CHARACTER SET UTF8; )",
        R"( DECLARE VARIABLE STR_SQL         VARCHAR(1200) CHARACTER SET UTF8; )",
        R"( DECLARE VARIABLE INT_SYSTEM_FLAG DM_INTEGER; )",
    });
    return text;
}

const std::string& PrivilegesBody() {
    // Each object kind has its own block, chosen by IN_TYPE_OBJECTS or by 'ALL', and runs one
    // dynamic GRANT or REVOKE per object found. For a system table (flag 1), the privileges are
    // revoked when IN_ALTER_STRUCTURE is 'N'; in every other case the IN_TYPE_PRIVILEGE statement
    // runs. Each name is trimmed, has its double quotes doubled and is wrapped in double quotes
    // before it goes into the statement.
    static const std::string text = Lines({
        R"( BEGIN )",
        R"(  )",
        R"(   IF ((IN_TYPE_OBJECTS = 'ALL') OR (IN_TYPE_OBJECTS = 'TABLES')) THEN )",
        R"(   BEGIN )",
        R"(     STR_SQL = ' SELECT OBJ.RDB$SYSTEM_FLAG, ''"'' || REPLACE(TRIM(OBJ.RDB$RELATION_NAME), ''"'', ''""'') || ''"'' FROM RDB$RELATIONS OBJ WHERE RDB$RELATION_TYPE = 0 '; )",
        R"(  )",
        R"(     FOR EXECUTE STATEMENT STR_SQL )",
        R"(           INTO :INT_SYSTEM_FLAG, )",
        R"(                :STR_OBJECT )",
        R"(     DO )",
        R"(     BEGIN )",
        R"(  )",
        R"(       IF ((INT_SYSTEM_FLAG = 1) AND )",
        R"(           (IN_ALTER_STRUCTURE = 'N')) THEN )",
        R"(       BEGIN )",
        R"(         EXECUTE STATEMENT 'REVOKE ' || :IN_PRIVILEGES || ' ON ' || :STR_OBJECT || ' FROM ' || :IN_ROLE; )",
        R"(       END )",
        R"(       ELSE )",
        R"(       BEGIN )",
        R"(         EXECUTE STATEMENT :IN_TYPE_PRIVILEGE || ' ' || :IN_PRIVILEGES || ' ON ' || :STR_OBJECT || IIF(:IN_TYPE_PRIVILEGE = 'GRANT', )",
        R"(                                                                                                       ' TO ', )",
        R"(                                                                                                       ' FROM ') || :IN_ROLE; )",
        R"(       END )",
        R"(     END )",
        R"(   END )",
        R"(  )",
        R"(   IF ((IN_TYPE_OBJECTS = 'ALL') OR (IN_TYPE_OBJECTS = 'VIEWS')) THEN )",
        R"(   BEGIN )",
        R"(     STR_SQL = ' SELECT ''"'' || REPLACE(TRIM(OBJ.RDB$VIEW_NAME), ''"'', ''""'') || ''"'' FROM RDB$VIEW_RELATIONS OBJ '; )",
        R"(  )",
        R"(     FOR EXECUTE STATEMENT STR_SQL )",
        R"(           INTO :STR_OBJECT )",
        R"(     DO )",
        R"(     BEGIN )",
        R"(       EXECUTE STATEMENT :IN_TYPE_PRIVILEGE || ' SELECT ON ' || :STR_OBJECT || IIF(:IN_TYPE_PRIVILEGE = 'GRANT', )",
        R"(                                                                                   ' TO ', )",
        R"(                                                                                   ' FROM ') || :IN_ROLE; )",
        R"(     END )",
        R"(   END )",
        R"(  )",
        R"(   IF ((IN_TYPE_OBJECTS = 'ALL') OR (IN_TYPE_OBJECTS = 'PROCEDURES')) THEN )",
        R"(   BEGIN )",
        R"(     STR_SQL = ' SELECT ''PROCEDURE '' || ''"'' || REPLACE(TRIM(OBJ.RDB$PROCEDURE_NAME), ''"'', ''""'') || ''"'' FROM RDB$PROCEDURES OBJ WHERE OBJ.RDB$SYSTEM_FLAG = 0 '; )",
        R"(  )",
        R"(     FOR EXECUTE STATEMENT STR_SQL )",
        R"(           INTO :STR_OBJECT )",
        R"(     DO )",
        R"(     BEGIN )",
        R"(       EXECUTE STATEMENT :IN_TYPE_PRIVILEGE || ' EXECUTE ON ' || :STR_OBJECT || IIF(:IN_TYPE_PRIVILEGE = 'GRANT', )",
        R"(                                                                                    ' TO ', )",
        R"(                                                                                    ' FROM ') || :IN_ROLE; )",
        R"(     END )",
        R"(   END )",
        R"(  )",
        R"(   IF ((IN_TYPE_OBJECTS = 'ALL') OR (IN_TYPE_OBJECTS = 'EXCEPTION')) THEN )",
        R"(   BEGIN )",
        R"(     STR_SQL = ' SELECT ''EXCEPTION "'' || REPLACE(TRIM(OBJ.RDB$EXCEPTION_NAME), ''"'', ''""'') || ''"'' FROM RDB$EXCEPTIONS OBJ WHERE OBJ.RDB$SYSTEM_FLAG = 0'; )",
        R"(  )",
        R"(     FOR EXECUTE STATEMENT STR_SQL INTO :STR_OBJECT )",
        R"(     DO )",
        R"(     BEGIN )",
        R"(       EXECUTE STATEMENT :IN_TYPE_PRIVILEGE || ' USAGE ON ' || :STR_OBJECT || IIF(:IN_TYPE_PRIVILEGE = 'GRANT', ' TO ', ' FROM ') || :IN_ROLE; )",
        R"(     END )",
        R"(   END )",
        R"(   IF ((IN_TYPE_OBJECTS = 'ALL') OR (IN_TYPE_OBJECTS = 'SEQUENCE')) THEN )",
        R"(   BEGIN )",
        R"(     STR_SQL = ' SELECT ''SEQUENCE "'' || REPLACE(TRIM(OBJ.RDB$GENERATOR_NAME), ''"'', ''""'') || ''"'' FROM RDB$GENERATORS OBJ WHERE OBJ.RDB$SYSTEM_FLAG = 0'; )",
        R"(    )",
        R"(     FOR EXECUTE STATEMENT STR_SQL )",
        R"(           INTO :STR_OBJECT )",
        R"(     DO )",
        R"(     BEGIN )",
        R"(       EXECUTE STATEMENT :IN_TYPE_PRIVILEGE || ' USAGE ON ' || :STR_OBJECT || IIF(:IN_TYPE_PRIVILEGE = 'GRANT', )",
        R"(                                                                                  ' TO ROLE ', )",
        R"(                                                                                  ' FROM ') || :IN_ROLE; )",
        R"(     END )",
        R"(     EXECUTE STATEMENT 'GRANT ALTER ANY SEQUENCE TO ROLE ' || :IN_ROLE; )",
        R"(     EXECUTE STATEMENT 'GRANT CREATE SEQUENCE TO ROLE ' || :IN_ROLE; )",
        R"(     EXECUTE STATEMENT 'GRANT DROP ANY SEQUENCE TO ROLE ' || :IN_ROLE; )",
        R"(   END   )",
        R"( END )",
    });
    return text;
}

// On a Firebird 3 database: SELECT on everything, then UPDATE, INSERT and
// DELETE on tables, for the role IN_ROLE.
const std::string& AllPrivilegesHead() {
    static const std::string text = Lines({
        R"( CREATE OR ALTER PROCEDURE SP_ROLES_ALL_PRIVILEGES ( )",
        R"(     IN_TYPE_PRIVILEGE DM_VC00020, )",
        R"(     IN_ROLE DM_VC00040, )",
        R"(     IN_ALTER_STRUCTURE DM_CH00001 = 'N') )",
        R"( AS )",
        R"( DECLARE VARIABLE ODS_MAJOR INTEGER; )",
    });
    return text;
}

const std::string& AllPrivilegesBody() {
    // Reads the on-disk structure major version, with COALESCE turning a missing value into 0. At
    // 11 or lower the procedure does nothing. At 12 or above it calls SP_ROLES_PRIVILEGES four
    // times: SELECT on all kinds, then UPDATE, INSERT and DELETE on tables.
    static const std::string text = Lines({
        R"( BEGIN )",
        R"(   SELECT COALESCE(P.MON$ODS_MAJOR, 0) )",
        R"(   FROM MON$DATABASE P )",
        R"(   INTO :ODS_MAJOR; )",
        R"(   IF (:ODS_MAJOR > 11) THEN )",
        R"(   BEGIN )",
        R"(     EXECUTE PROCEDURE SP_ROLES_PRIVILEGES(:IN_TYPE_PRIVILEGE, 'ALL', 'SELECT', :IN_ROLE, :IN_ALTER_STRUCTURE); )",
        R"(     EXECUTE PROCEDURE SP_ROLES_PRIVILEGES(:IN_TYPE_PRIVILEGE, 'TABLES', 'UPDATE', :IN_ROLE, :IN_ALTER_STRUCTURE); )",
        R"(     EXECUTE PROCEDURE SP_ROLES_PRIVILEGES(:IN_TYPE_PRIVILEGE, 'TABLES', 'INSERT', :IN_ROLE, :IN_ALTER_STRUCTURE); )",
        R"(     EXECUTE PROCEDURE SP_ROLES_PRIVILEGES(:IN_TYPE_PRIVILEGE, 'TABLES', 'DELETE', :IN_ROLE, :IN_ALTER_STRUCTURE); )",
        R"(   END )",
        R"( END )",
    });
    return text;
}

void AddProcedure(TStructRole_Model_List& AList, std::string_view AKey, const std::string& AHead,
                  const std::string& ABody) {
    // A procedure model leaves SCRIPT_ROLE empty, which is how the drop pass in LoadList tells it
    // from a role. The clean text shares the head, so its signature matches the full text.
    auto* item = AList.New();
    item->KEY = AKey;
    item->SCRIPT_ROLE.clear();
    item->SCRIPT_PROCEDURE = AHead + ABody;
    item->SCRIPT_CLEAN = AHead + std::string(CleanBody);
}

void AddRole(TStructRole_Model_List& AList, std::string_view AKey) {
    auto* item = AList.New();
    item->KEY = AKey;
    // KEY is already quoted, so "USERS" gives ' CREATE ROLE "USERS"; '. The procedure fields are
    // emptied so the drop pass leaves them empty.
    item->SCRIPT_ROLE = " CREATE ROLE " + item->KEY + "; ";
    item->SCRIPT_PROCEDURE.clear();
    item->SCRIPT_CLEAN.clear();
}

template <class TList>
bool ContainsKey(const TList* AList, const std::string& AKey) {
    // A null list counts as holding nothing. Keys are compared exactly, so both sides must be
    // quoted the same way; the drop queries quote catalogue names just as the keys here are
    // written.
    if (!AList) return false;
    for (const auto& item : *AList)
        if (item->KEY == AKey) return true;
    return false;
}

}  // namespace

std::unique_ptr<TStructRole_Model_List> TStructRole_DAO::LoadList(TTypeAction AAction) {
    auto lstRoles = std::make_unique<TStructRole_Model_List>();

    AddProcedure(*lstRoles, R"("SP_ROLES_PRIVILEGES")", PrivilegesHead(), PrivilegesBody());
    AddProcedure(*lstRoles, R"("SP_ROLES_ALL_PRIVILEGES")", AllPrivilegesHead(), AllPrivilegesBody());
    AddRole(*lstRoles, R"("SUBADMIN")");
    AddRole(*lstRoles, R"("USERS")");

    // The create form needs no database access and returns the four models as built.
    if (AAction != TTypeAction::ttaDrop) return lstRoles;

    // Which of the four exist in the connected database.
    const std::string strSQLRoles = Concat({
        R"( SELECT )",
        R"(       '"' || REPLACE(TRIM(RDB$ROLE_NAME), '"', '""') || '"' AS KEY )",
        R"(  FROM RDB$ROLES   )",
    });
    const std::string strSQLProcedures = Concat({
        R"( SELECT DISTINCT )",
        R"(       '"' || REPLACE(TRIM(RDB$PROCEDURE_NAME), '"', '""') || '"' AS KEY )",
        R"(  FROM RDB$PROCEDURES )",
        R"( WHERE RDB$PROCEDURE_NAME IN ('SP_ROLES_PRIVILEGES', 'SP_ROLES_ALL_PRIVILEGES') )",
    });

    // Both queries return names quoted the same way as the keys above, under the alias KEY.
    auto lstExistingRoles = this->LoadListSQL(strSQLRoles);
    std::unique_ptr<TStructProcedure_Model_List> lstExistingProcedures;
    {
        // Procedure rows are read through a procedure reader on the same connection; the block
        // ends that reader's life once the list is loaded.
        TStructProcedure_DAO daoProcedure(this->GetConnection());
        lstExistingProcedures = daoProcedure.LoadListSQL(strSQLProcedures);
    }

    // Each script that was set is replaced: by a DROP statement when the object exists, or by an
    // empty string when it does not, so a missing role or procedure yields no statement.
    // SCRIPT_CLEAN is not touched, so existing procedures can still be emptied first.
    for (auto& item : *lstRoles) {
        if (!item->SCRIPT_ROLE.empty()) {
            item->SCRIPT_ROLE.clear();
            if (ContainsKey(lstExistingRoles.get(), item->KEY)) item->SCRIPT_ROLE = "DROP ROLE " + item->KEY + ";";
        }
        if (!item->SCRIPT_PROCEDURE.empty()) {
            item->SCRIPT_PROCEDURE.clear();
            if (ContainsKey(lstExistingProcedures.get(), item->KEY))
                item->SCRIPT_PROCEDURE = "DROP PROCEDURE " + item->KEY + ";";
        }
    }
    return lstRoles;
}

}  // namespace orvik
