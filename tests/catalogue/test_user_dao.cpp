// The user reader: derived passwords from the built-in (or overridden) base
// texts, the fixed users of a system short name, and the drop form against
// the test server's security database. Every user made here has a name of
// its own test and is dropped again at the end; SYSDBA's password is never
// changed (its text is checked, not run).
#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "catalogue/library.h"
#include "catalogue/role_dao.h"
#include "catalogue/secrets.h"
#include "catalogue/user_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

std::string Hash(std::string_view ABase, const std::string& AName) {
    return TStructLibrary::GetHash(std::string(ABase) + AName);
}

std::vector<std::string> Users(const TStructUser_Model_List& AList) {
    std::vector<std::string> out;
    for (const auto& item : AList) out.push_back(item->USER);
    return out;
}

// Runs ATEXT when it is not empty, as a run does.
void RunText(veltra::TDBConnection& AConnection, const std::string& AText) {
    if (!AText.empty()) AConnection.ExecSQL(AText);
}

// ---- the built-in texts --------------------------------------------------

TEST(SecretSettings, OverridesReplaceOnlyTheNamedTexts) {
    TSecretSettings secrets;
    EXPECT_EQ(secrets.SuperAdminPassword("ERP"), Hash(TSecretSettings::SuperAdminDefault, "ERP"));

    // Keys without regard to case; an empty value and unknown keys change
    // nothing.
    secrets.ApplyOverrides({{"superadmin", "site-super"}, {"User", "site-user"}, {"Admin", ""}, {"Other", "x"}});
    EXPECT_EQ(secrets.SuperAdminText, "site-super");
    EXPECT_EQ(secrets.UserText, "site-user");
    EXPECT_EQ(secrets.AdminText, TSecretSettings::AdminDefault);
    EXPECT_EQ(secrets.SubAdminText, TSecretSettings::SubAdminDefault);
    EXPECT_EQ(secrets.SuperAdminPassword("ERP"), TStructLibrary::GetHash("site-superERP"));
}

// ---- create form ---------------------------------------------------------

TEST(UserReader, CreateFormDerivesPasswordsFromTheSystemName) {
    struct TCase {
        std::string Name;    // as passed
        std::string Suffix;  // in the user names
        bool ChangeSYSDBA;
    };
    const TCase cases[] = {
        {"ERP", "ERP", false},
        {"ERP", "ERP", true},
        {"fin", "FIN", true},
        {"Rh2", "RH2", false},
    };
    TStructUser_DAO dao(nullptr);  // the create form reads no database
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name + (c.ChangeSYSDBA ? " with SYSDBA" : ""));
        auto list = dao.LoadList(TTypeAction::ttaSave, c.Name, c.ChangeSYSDBA);
        ASSERT_NE(list, nullptr);

        std::vector<std::string> expectedUsers = {"ORVIKADMIN" + c.Suffix, "ORVIKSUBADMIN" + c.Suffix,
                                                  "ORVIKUSER" + c.Suffix};
        if (c.ChangeSYSDBA) expectedUsers.insert(expectedUsers.begin(), "SYSDBA");
        ASSERT_EQ(Users(*list), expectedUsers);

        int i = 0;
        if (c.ChangeSYSDBA) {
            const auto& sysdba = *(*list)[i++];
            const std::string pass = Hash(TSecretSettings::SuperAdminDefault, c.Name);
            EXPECT_EQ(sysdba.PASS, pass);
            EXPECT_EQ(sysdba.SCRIPT, "CREATE OR ALTER USER SYSDBA PASSWORD '" + pass + "';");
            EXPECT_EQ(sysdba.SCRIPT_GRANTS, "");
            EXPECT_EQ(sysdba.SCRIPT_ROLES, "");
        }
        const auto& admin = *(*list)[i++];
        const auto& subadmin = *(*list)[i++];
        const auto& user = *(*list)[i++];

        EXPECT_EQ(admin.PASS, Hash(TSecretSettings::AdminDefault, c.Name));
        EXPECT_EQ(admin.SCRIPT, "CREATE OR ALTER USER ORVIKADMIN" + c.Suffix + " PASSWORD '" + admin.PASS +
                                    "' ACTIVE GRANT ADMIN ROLE;");
        EXPECT_EQ(admin.SCRIPT_GRANTS, "GRANT RDB$ADMIN TO ORVIKADMIN" + c.Suffix + ";");
        EXPECT_EQ(admin.SCRIPT_ROLES, "");

        EXPECT_EQ(subadmin.PASS, Hash(TSecretSettings::SubAdminDefault, c.Name));
        EXPECT_EQ(subadmin.SCRIPT,
                  "CREATE OR ALTER USER ORVIKSUBADMIN" + c.Suffix + " PASSWORD '" + subadmin.PASS + "' ;");
        EXPECT_EQ(subadmin.SCRIPT_GRANTS, "GRANT SUBADMIN TO ORVIKSUBADMIN" + c.Suffix + ";");
        EXPECT_EQ(subadmin.SCRIPT_ROLES,
                  " EXECUTE BLOCK  AS  BEGIN "
                  "   EXECUTE PROCEDURE SP_ROLES_ALL_PRIVILEGES('REVOKE', 'SUBADMIN'); "
                  "   EXECUTE PROCEDURE SP_ROLES_ALL_PRIVILEGES('GRANT', 'SUBADMIN', 'N');  END ");

        EXPECT_EQ(user.PASS, Hash(TSecretSettings::UserDefault, c.Name));
        EXPECT_EQ(user.SCRIPT, "CREATE OR ALTER USER ORVIKUSER" + c.Suffix + " PASSWORD '" + user.PASS + "' ;");
        EXPECT_EQ(user.SCRIPT_GRANTS, "GRANT USERS TO ORVIKUSER" + c.Suffix + ";");
        EXPECT_EQ(user.SCRIPT_ROLES,
                  " EXECUTE BLOCK  AS  BEGIN "
                  "   EXECUTE PROCEDURE SP_ROLES_ALL_PRIVILEGES('REVOKE', 'USERS');"
                  "   EXECUTE PROCEDURE SP_ROLES_PRIVILEGES('GRANT', 'TABLES', 'SELECT', 'USERS', 'N');"
                  "   EXECUTE PROCEDURE SP_ROLES_PRIVILEGES('GRANT', 'VIEWS', 'SELECT', 'USERS', 'N'); END ");
    }
}

TEST(UserReader, OverriddenBaseTextsChangeEveryPassword) {
    TSecretSettings secrets;
    secrets.ApplyOverrides({{"SuperAdmin", "s1"}, {"Admin", "a1"}, {"SubAdmin", "b1"}, {"User", "u1"}});
    TStructUser_DAO dao(nullptr);
    dao.SetSecrets(secrets);
    auto list = dao.LoadList(TTypeAction::ttaSave, "crm", true);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ((*list)[0]->PASS, TStructLibrary::GetHash("s1crm"));
    EXPECT_EQ((*list)[1]->PASS, TStructLibrary::GetHash("a1crm"));
    EXPECT_EQ((*list)[2]->PASS, TStructLibrary::GetHash("b1crm"));
    EXPECT_EQ((*list)[3]->PASS, TStructLibrary::GetHash("u1crm"));
}

// ---- against the test server ---------------------------------------------

// A system short name no other test uses: lower case, so that the user names
// show the upper-casing.
std::string UniqueSystemName() {
    std::random_device rd;
    return fmt::format("t{:08x}", rd());
}

// Drops the users of NAME when the test ends, whatever happened.
class TUserCleanup {
public:
    TUserCleanup(veltra::TDBConnection& AConnection, std::string AName)
        : FConnection(AConnection), FSuffix(std::move(AName)) {
        for (char& c : FSuffix)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    ~TUserCleanup() {
        for (const char* prefix : {"ORVIKADMIN", "ORVIKSUBADMIN", "ORVIKUSER"}) {
            try {
                FConnection.ExecSQL(std::string("DROP USER ") + prefix + FSuffix);
            } catch (const std::exception&) {
                // already gone
            }
        }
    }
    TUserCleanup(const TUserCleanup&) = delete;
    TUserCleanup& operator=(const TUserCleanup&) = delete;

private:
    veltra::TDBConnection& FConnection;
    std::string FSuffix;
};

// The domains of the privilege procedures, and one object of each kind the
// procedures grant on.
const char* const kTarget =
    "CREATE DOMAIN DM_VC00020 AS VARCHAR(20);\n"
    "CREATE DOMAIN DM_VC00040 AS VARCHAR(40);\n"
    "CREATE DOMAIN DM_CH00001 AS CHAR(1);\n"
    "CREATE DOMAIN DM_VC00100 AS VARCHAR(100);\n"
    "CREATE DOMAIN DM_VC01200 AS VARCHAR(1200);\n"
    "CREATE DOMAIN DM_INTEGER AS INTEGER;\n"
    "CREATE TABLE T_ITEM (ID INTEGER);\n"
    "CREATE VIEW V_ITEM AS SELECT ID FROM T_ITEM;\n"
    "CREATE SEQUENCE G_ITEM;\n"
    "CREATE EXCEPTION E_ITEM 'item';\n"
    "SET TERM ^;\n"
    "CREATE PROCEDURE P_ITEM AS BEGIN END^\n"
    "SET TERM ;^\n"
    "COMMIT;\n";

// The privileges of GRANTEE as "PRIVILEGE ON OBJECT" texts, sorted.
std::vector<std::string> Privileges(veltra::TDBConnection& AConnection, const std::string& AGrantee) {
    std::vector<std::string> out;
    AConnection.Query(
        "SELECT TRIM(RDB$PRIVILEGE) || ' ON ' || TRIM(RDB$RELATION_NAME) FROM RDB$USER_PRIVILEGES "
        "WHERE RDB$USER = ? AND RDB$RELATION_NAME IN ('T_ITEM', 'V_ITEM', 'P_ITEM', 'G_ITEM', 'E_ITEM') "
        "ORDER BY 1",
        {fb::Value::Text(AGrantee)}, [](const auto&) {}, [&](const auto& row) { out.push_back(row[0].AsString()); });
    return out;
}

TEST(UserReader, UsersAreCreatedOnTheServerAndDroppedAgain) {
    const TestEnv& env = TestEnv::Get();
    ASSERT_TRUE(env.HasServer());
    fb::ClientLibraries& libs = SharedClientLibraries();
    const std::string path = env.NewDatabasePath("users");
    CreateDatabase(path, kTarget);
    auto conn = ConnectTestDatabase(libs, path);

    const std::string name = UniqueSystemName();
    TUserCleanup cleanup(*conn, name);
    std::string suffix = name;
    for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // The roles and privilege procedures come first, as in a run.
    TStructRole_DAO daoRole(conn.get());
    const auto roles = daoRole.LoadList(TTypeAction::ttaSave);
    for (const auto& item : *roles) {
        RunText(*conn, item->SCRIPT_ROLE);
        RunText(*conn, item->SCRIPT_PROCEDURE);
    }

    TStructUser_DAO dao(conn.get());
    {
        // With SYSDBA first: its text is checked above and never run here.
        auto list = dao.LoadList(TTypeAction::ttaSave, name, true);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Count(), 4);
        ASSERT_EQ((*list)[0]->USER, "SYSDBA");
        for (int i = 1; i < list->Count(); ++i) {
            const auto& item = *(*list)[i];
            for (const std::string* text : {&item.SCRIPT_ROLES, &item.SCRIPT, &item.SCRIPT_GRANTS})
                ASSERT_NO_THROW(RunText(*conn, *text)) << item.USER << ": " << *text;
        }
    }

    // The privilege procedures did their work.
    EXPECT_EQ(Privileges(*conn, "SUBADMIN"),
              (std::vector<std::string>{"D ON T_ITEM", "G ON E_ITEM", "G ON G_ITEM", "I ON T_ITEM", "S ON T_ITEM",
                                        "S ON V_ITEM", "U ON T_ITEM", "X ON P_ITEM"}));
    EXPECT_EQ(Privileges(*conn, "USERS"), (std::vector<std::string>{"S ON T_ITEM", "S ON V_ITEM"}));

    // The plain user logs in with its derived password.
    {
        veltra::TDBConnection login(libs);
        auto& s = login.Settings();
        s.ClientLibrary = env.ClientLibrary();
        s.Server = env.Host();
        s.Port = std::to_string(env.Port());
        s.Database = path;
        s.User = "ORVIKUSER" + suffix;
        s.Password = Hash(TSecretSettings::UserDefault, name);
        EXPECT_NO_THROW(login.Open());
        login.Close();
    }

    // Drop form: every user of ours that exists, never SYSDBA.
    auto drop = dao.LoadList(TTypeAction::ttaDrop, name, true);
    ASSERT_NE(drop, nullptr);
    ASSERT_EQ(Users(*drop), (std::vector<std::string>{"", "ORVIKADMIN" + suffix, "ORVIKSUBADMIN" + suffix,
                                                      "ORVIKUSER" + suffix}));
    EXPECT_EQ((*drop)[0]->SCRIPT, "");
    for (int i = 1; i < 4; ++i) EXPECT_EQ((*drop)[i]->SCRIPT, "DROP USER " + (*drop)[i]->USER + ";");
    for (const auto& item : *drop) {
        EXPECT_EQ(item->PASS, "");
        EXPECT_EQ(item->SCRIPT_GRANTS, "");
        EXPECT_EQ(item->SCRIPT_ROLES, "");
    }
    for (const auto& item : *drop) ASSERT_NO_THROW(RunText(*conn, item->SCRIPT)) << item->SCRIPT;

    // Gone: nothing left to drop.
    auto again = dao.LoadList(TTypeAction::ttaDrop, name, false);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->Count(), 3);
    for (const auto& item : *again) {
        EXPECT_EQ(item->USER, "");
        EXPECT_EQ(item->SCRIPT, "");
    }
}

}  // namespace
}  // namespace orvik::test
