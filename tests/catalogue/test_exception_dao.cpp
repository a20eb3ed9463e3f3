// The exception reader against real Firebird 3 databases: messages written
// as SQL literals (quotes doubled), the drop form, and the create texts run
// on a fresh database.
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/exception_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

// One exception as the tests compare it; the defaulted equality makes two maps of rows equal only
// when every name, message and script match.
struct TExceptionRow {
    std::string Message;
    std::string Script;
    friend bool operator==(const TExceptionRow&, const TExceptionRow&) = default;
};

// Keys each row by its quoted name, so the order in which rows arrive does not matter. A null list
// gives an empty map, so a missing result fails the comparison rather than crashing.
std::map<std::string, TExceptionRow> Rows(const TStructException_Model_List* AList) {
    std::map<std::string, TExceptionRow> out;
    if (AList)
        for (const auto& item : *AList) out[item->EXCEPTION_NAME] = {item->EXCEPTION_MESSAGE, item->SCRIPT};
    return out;
}

// Lets gtest show a row's message and script when a comparison fails.
void PrintTo(const TExceptionRow& ARow, std::ostream* AOut) {
    *AOut << "{" << ARow.Message << " | " << ARow.Script << "}";
}

class ExceptionReader : public ::testing::Test {
protected:
    // A fatal assertion in SetUp stops the test body from running when no server is available.
    void SetUp() override { ASSERT_TRUE(TestEnv::Get().HasServer()); }

    std::unique_ptr<veltra::TDBConnection> Open(const std::string& path) {
        return ConnectTestDatabase(SharedClientLibraries(), path);
    }
};

// Covers three cases: a plain message, one with SQL-doubled quotes, and a quoted lower-case name
// with a hyphen.
const char* const kSource =
    "CREATE EXCEPTION E_PLAIN 'Plain message';\n"
    "CREATE EXCEPTION E_QUOTE 'It''s not ''allowed''';\n"
    "CREATE EXCEPTION \"exc-lower\" 'lower';\n"
    "COMMIT;\n";

// Names come back double-quoted and messages come back with their quotes undoubled, e.g. It''s
// becomes It's. The script doubles them again so that it parses as a literal.
const std::map<std::string, TExceptionRow> kCreateForm = {
    {R"("E_PLAIN")", {"Plain message", R"(CREATE OR ALTER EXCEPTION "E_PLAIN" 'Plain message';)"}},
    {R"("E_QUOTE")", {"It's not 'allowed'", R"(CREATE OR ALTER EXCEPTION "E_QUOTE" 'It''s not ''allowed''';)"}},
    {R"("exc-lower")", {"lower", R"(CREATE OR ALTER EXCEPTION "exc-lower" 'lower';)"}},
};

TEST_F(ExceptionReader, CreateTextsQuoteMessagesAndRunOnAFreshDatabase) {
    const std::string source = TestEnv::Get().NewDatabasePath("exc_source");
    CreateDatabase(source, kSource);
    auto connSource = Open(source);
    TStructException_DAO dao(connSource.get());

    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Rows(list.get()), kCreateForm);
    // Rows read for saving carry ID 0.
    for (const auto& item : *list) EXPECT_EQ(item->ID, 0);

    // The messages reach a fresh database intact.
    const std::string target = TestEnv::Get().NewDatabasePath("exc_target");
    CreateDatabase(target, "");
    auto connTarget = Open(target);
    // The streamed script names the statement that failed.
    for (const auto& item : *list) ASSERT_NO_THROW(connTarget->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    // The same reader is pointed at the target, and its fresh load must match what was read from
    // the source.
    dao.SetConnection(connTarget.get());
    EXPECT_EQ(Rows(dao.LoadList(TTypeAction::ttaLoad).get()), kCreateForm);
}

TEST_F(ExceptionReader, DropFormClearsMessagesAndRemovesEveryException) {
    const std::string path = TestEnv::Get().NewDatabasePath("exc_drop");
    CreateDatabase(path, kSource);
    auto conn = Open(path);
    TStructException_DAO dao(conn.get());

    auto list = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(list, nullptr);
    const std::map<std::string, TExceptionRow> expected = {
        {R"("E_PLAIN")", {"", R"(DROP EXCEPTION "E_PLAIN";)"}},
        {R"("E_QUOTE")", {"", R"(DROP EXCEPTION "E_QUOTE";)"}},
        {R"("exc-lower")", {"", R"(DROP EXCEPTION "exc-lower";)"}},
    };
    // The drop form leaves each message empty.
    EXPECT_EQ(Rows(list.get()), expected);

    for (const auto& item : *list) ASSERT_NO_THROW(conn->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    // With no exceptions left, both forms yield null rather than an empty list.
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop), nullptr);
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave), nullptr);
}

}  // namespace
}  // namespace orvik::test
