// The role reader: the fixed privilege procedures and roles in the create
// form, and the drop form against a Firebird 3 database that holds none,
// then all, of them.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/role_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

// The domains the procedures are declared with.
const char* const kDomains =
    "CREATE DOMAIN DM_VC00020 AS VARCHAR(20);\n"
    "CREATE DOMAIN DM_VC00040 AS VARCHAR(40);\n"
    "CREATE DOMAIN DM_CH00001 AS CHAR(1);\n"
    "CREATE DOMAIN DM_VC00100 AS VARCHAR(100);\n"
    "CREATE DOMAIN DM_VC01200 AS VARCHAR(1200);\n"
    "CREATE DOMAIN DM_INTEGER AS INTEGER;\n"
    "COMMIT;\n";

// Runs ATEXT when it is not empty, as a run does.
void RunText(veltra::TDBConnection& AConnection, const std::string& AText) {
    if (!AText.empty()) AConnection.ExecSQL(AText);
}

const std::vector<std::string> kKeys = {R"("SP_ROLES_PRIVILEGES")", R"("SP_ROLES_ALL_PRIVILEGES")", R"("SUBADMIN")",
                                        R"("USERS")"};

std::vector<std::string> Keys(const TStructRole_Model_List& AList) {
    std::vector<std::string> out;
    for (const auto& item : AList) out.push_back(item->KEY);
    return out;
}

size_t CountOf(const std::string& AText, const std::string& APart) {
    size_t n = 0;
    for (size_t pos = AText.find(APart); pos != std::string::npos; pos = AText.find(APart, pos + APart.size())) ++n;
    return n;
}

TEST(RoleReader, CreateFormIsFixedAndRunsNoQuery) {
    // No connection at all: the create form consults no database.
    TStructRole_DAO dao(nullptr);
    for (auto action : {TTypeAction::ttaSave, TTypeAction::ttaLoad}) {
        auto list = dao.LoadList(action);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(Keys(*list), kKeys);

        struct TProcedureCase {
            int Index;
            std::string FirstLine;
            std::string LastHeadLine;
            size_t Lines;  // head and body pieces, each ended by CR LF
        };
        const TProcedureCase cases[] = {
            {0, " CREATE OR ALTER PROCEDURE SP_ROLES_PRIVILEGES ( \r\n",
             " DECLARE VARIABLE INT_SYSTEM_FLAG DM_INTEGER; \r\n", 10 + 81},
            {1, " CREATE OR ALTER PROCEDURE SP_ROLES_ALL_PRIVILEGES ( \r\n",
             " DECLARE VARIABLE ODS_MAJOR INTEGER; \r\n", 6 + 12},
        };
        for (const auto& c : cases) {
            const auto& item = *(*list)[c.Index];
            SCOPED_TRACE(item.KEY);
            EXPECT_EQ(item.SCRIPT_ROLE, "");
            EXPECT_EQ(item.SCRIPT_PROCEDURE.rfind(c.FirstLine, 0), 0u);
            EXPECT_EQ(CountOf(item.SCRIPT_PROCEDURE, "\r\n"), c.Lines);
            EXPECT_EQ(CountOf(item.SCRIPT_PROCEDURE, "\n"), c.Lines);
            EXPECT_TRUE(item.SCRIPT_PROCEDURE.ends_with(" END \r\n"));
            const size_t headEnd = item.SCRIPT_PROCEDURE.find(c.LastHeadLine);
            ASSERT_NE(headEnd, std::string::npos);
            const std::string head = item.SCRIPT_PROCEDURE.substr(0, headEnd + c.LastHeadLine.size());
            EXPECT_EQ(item.SCRIPT_CLEAN, head + "BEGIN SUSPEND; END;");
        }
        EXPECT_EQ((*list)[2]->SCRIPT_ROLE, R"( CREATE ROLE "SUBADMIN"; )");
        EXPECT_EQ((*list)[3]->SCRIPT_ROLE, R"( CREATE ROLE "USERS"; )");
        for (int i : {2, 3}) {
            EXPECT_EQ((*list)[i]->SCRIPT_PROCEDURE, "");
            EXPECT_EQ((*list)[i]->SCRIPT_CLEAN, "");
        }
    }
}

TEST(RoleReader, DropFormNamesOnlyWhatExistsAndRemovesIt) {
    ASSERT_TRUE(TestEnv::Get().HasServer());
    fb::ClientLibraries& libs = SharedClientLibraries();
    const std::string path = TestEnv::Get().NewDatabasePath("roles");
    CreateDatabase(path, kDomains);
    auto conn = ConnectTestDatabase(libs, path);
    TStructRole_DAO dao(conn.get());
    const auto created = dao.LoadList(TTypeAction::ttaSave);

    // Nothing of ours exists yet: nothing to drop, the empty bodies kept.
    {
        auto list = dao.LoadList(TTypeAction::ttaDrop);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(Keys(*list), kKeys);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(kKeys[i]);
            EXPECT_EQ((*list)[i]->SCRIPT_ROLE, "");
            EXPECT_EQ((*list)[i]->SCRIPT_PROCEDURE, "");
            EXPECT_EQ((*list)[i]->SCRIPT_CLEAN, (*created)[i]->SCRIPT_CLEAN);
        }
    }

    // The create texts run on a fresh database, in the order of the list.
    for (const auto& item : *created) {
        ASSERT_NO_THROW(RunText(*conn, item->SCRIPT_ROLE)) << item->KEY;
        ASSERT_NO_THROW(RunText(*conn, item->SCRIPT_PROCEDURE)) << item->KEY;
    }
    EXPECT_NO_THROW(conn->ExecSQL("EXECUTE PROCEDURE SP_ROLES_ALL_PRIVILEGES('GRANT', 'USERS')"));

    // Now all four exist.
    auto list = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(Keys(*list), kKeys);
    EXPECT_EQ((*list)[0]->SCRIPT_PROCEDURE, R"(DROP PROCEDURE "SP_ROLES_PRIVILEGES";)");
    EXPECT_EQ((*list)[1]->SCRIPT_PROCEDURE, R"(DROP PROCEDURE "SP_ROLES_ALL_PRIVILEGES";)");
    EXPECT_EQ((*list)[2]->SCRIPT_ROLE, R"(DROP ROLE "SUBADMIN";)");
    EXPECT_EQ((*list)[3]->SCRIPT_ROLE, R"(DROP ROLE "USERS";)");
    for (int i : {0, 1}) {
        EXPECT_EQ((*list)[i]->SCRIPT_ROLE, "");
        EXPECT_EQ((*list)[i]->SCRIPT_CLEAN, (*created)[i]->SCRIPT_CLEAN);
    }
    for (int i : {2, 3}) EXPECT_EQ((*list)[i]->SCRIPT_PROCEDURE, "");

    // Run as the drop phase does: first every empty body (so the procedures
    // no longer depend on each other), then the drop texts in list order.
    for (const auto& item : *list) ASSERT_NO_THROW(RunText(*conn, item->SCRIPT_CLEAN)) << item->KEY;
    for (const auto& item : *list) {
        ASSERT_NO_THROW(RunText(*conn, item->SCRIPT_ROLE)) << item->SCRIPT_ROLE;
        ASSERT_NO_THROW(RunText(*conn, item->SCRIPT_PROCEDURE)) << item->SCRIPT_PROCEDURE;
    }

    auto after = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(after, nullptr);
    for (const auto& item : *after) {
        EXPECT_EQ(item->SCRIPT_ROLE, "") << item->KEY;
        EXPECT_EQ(item->SCRIPT_PROCEDURE, "") << item->KEY;
    }
}

}  // namespace
}  // namespace orvik::test
