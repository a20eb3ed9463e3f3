/*
 * Builds the fixed list of database users for one system short name: each gets a CREATE OR ALTER
 * USER text with a password taken from FSecrets, and most get a grant and a role-privilege block.
 * Create forms return the list as built. The drop form then reads SEC$USERS, keeps a DROP USER
 * text only for listed users that exist and are not SYSDBA, and clears every password, grant and
 * role text.
 */
#include "catalogue/user_dao.h"

#include <string_view>

namespace orvik {

namespace {

// Only the ASCII letters a-z change; every other byte, including those of multi-byte UTF-8
// characters, is kept.
std::string UpperAscii(std::string AText) {
    for (char& c : AText)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return AText;
}

const std::string_view SuperUser = "SYSDBA";

// SEC$USER_NAME is a CHAR column: its value comes padded with blanks.
std::string TrimRight(const std::string& AText) {
    const size_t end = AText.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : AText.substr(0, end + 1);
}

}  // namespace

std::unique_ptr<TStructUser_Model_List> TStructUser_DAO::LoadList(TTypeAction AAction,
                                                                  const std::string& AShortSystemName,
                                                                  bool AChangeSYSDBA) {
    auto lstUsers = std::make_unique<TStructUser_Model_List>();
    // User names get the upper-cased name appended ("abc" gives "ORVIKADMINABC"), but the password
    // calls receive AShortSystemName as given.
    const std::string strSystem = UpperAscii(AShortSystemName);

    if (AChangeSYSDBA) {
        auto* item = lstUsers->New();
        item->USER = SuperUser;
        item->PASS = FSecrets.SuperAdminPassword(AShortSystemName);
        // The password goes into the statement through QuoteLiteral, never spliced in raw.
        item->SCRIPT = "CREATE OR ALTER USER " + item->USER + " PASSWORD " + QuoteLiteral(item->PASS) + ";";
    }

    {
        auto* item = lstUsers->New();
        item->USER = "ORVIKADMIN" + strSystem;
        item->PASS = FSecrets.AdminPassword(AShortSystemName);
        // The administrator is both created with the admin role and given RDB$ADMIN through
        // SCRIPT_GRANTS.
        item->SCRIPT = "CREATE OR ALTER USER " + item->USER + " PASSWORD " + QuoteLiteral(item->PASS) +
                       " ACTIVE GRANT ADMIN ROLE;";
        item->SCRIPT_GRANTS = "GRANT RDB$ADMIN TO " + item->USER + ";";
    }

    {
        auto* item = lstUsers->New();
        item->USER = "ORVIKSUBADMIN" + strSystem;
        item->PASS = FSecrets.SubAdminPassword(AShortSystemName);
        item->SCRIPT = "CREATE OR ALTER USER " + item->USER + " PASSWORD " + QuoteLiteral(item->PASS) + " ;";
        item->SCRIPT_GRANTS = "GRANT SUBADMIN TO " + item->USER + ";";
        // The block revokes the SUBADMIN role's privileges before granting them again, so each run
        // rebuilds them from nothing; the order of the two calls matters.
        item->SCRIPT_ROLES = Concat({
            R"( EXECUTE BLOCK )",
            R"( AS )",
            R"( BEGIN )",
            R"(   EXECUTE PROCEDURE SP_ROLES_ALL_PRIVILEGES('REVOKE', 'SUBADMIN'); )",
            R"(   EXECUTE PROCEDURE SP_ROLES_ALL_PRIVILEGES('GRANT', 'SUBADMIN', 'N'); )",
            R"( END )",
        });
    }

    {
        auto* item = lstUsers->New();
        item->USER = "ORVIKUSER" + strSystem;
        item->PASS = FSecrets.UserPassword(AShortSystemName);
        item->SCRIPT = "CREATE OR ALTER USER " + item->USER + " PASSWORD " + QuoteLiteral(item->PASS) + " ;";
        item->SCRIPT_GRANTS = "GRANT USERS TO " + item->USER + ";";
        // The USERS role is revoked completely and then given SELECT on tables and views only.
        item->SCRIPT_ROLES = Concat({
            R"( EXECUTE BLOCK )",
            R"( AS )",
            R"( BEGIN )",
            R"(   EXECUTE PROCEDURE SP_ROLES_ALL_PRIVILEGES('REVOKE', 'USERS');)",
            R"(   EXECUTE PROCEDURE SP_ROLES_PRIVILEGES('GRANT', 'TABLES', 'SELECT', 'USERS', 'N');)",
            R"(   EXECUTE PROCEDURE SP_ROLES_PRIVILEGES('GRANT', 'VIEWS', 'SELECT', 'USERS', 'N');)",
            R"( END )",
        });
    }

    if (AAction != TTypeAction::ttaDrop) return lstUsers;

    // Which of the users exist in the connected database.
    const std::string strSQL = Concat({
        R"( SELECT )",
        R"(       SEC$USER_NAME AS USER_NAME )",
        R"(  FROM SEC$USERS )",
    });
    // A null result means no user counts as existing, so every model ends without a drop text.
    auto lstExisting = this->LoadListSQL(strSQL);

    for (auto& item : *lstUsers) {
        if (!item->SCRIPT.empty()) {
            item->SCRIPT.clear();
            // SYSDBA is the server's own administrator, not one of ours:
            // its password may have been changed, but it is never dropped.
            bool blnExists = false;
            if (lstExisting && item->USER != SuperUser)
                for (const auto& existing : *lstExisting)
                    if (TrimRight(existing->USER) == item->USER) blnExists = true;
            if (blnExists) item->SCRIPT = "DROP USER " + item->USER + ";";
        }
        // A model that drops nothing also loses its USER, which marks it as having no work to do.
        if (item->SCRIPT.empty()) item->USER.clear();
        item->PASS.clear();
        item->SCRIPT_GRANTS.clear();
        item->SCRIPT_ROLES.clear();
    }
    return lstUsers;
}

}  // namespace orvik
