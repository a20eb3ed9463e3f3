// The view reader against real Firebird 3 databases: texts, the order in
// which views over views can be created, views longer than any 32K work
// variable, and the drop form run the way the engine runs it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/view_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

std::vector<std::string> Names(const TStructView_Model_List* AList) {
    std::vector<std::string> out;
    if (AList)
        for (const auto& item : *AList) out.push_back(item->VIEW_NAME);
    return out;
}

class ViewReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestEnv::Get().HasServer()); }

    std::unique_ptr<veltra::TDBConnection> Open(const std::string& path) { return ConnectTestDatabase(FLibs, path); }

    fb::ClientLibraries FLibs;
};

const char* const kTables =
    "CREATE TABLE T1 (ID INTEGER NOT NULL, NAME VARCHAR(20));\n"
    "CREATE TABLE T2 (CODE INTEGER);\n"
    "COMMIT;\n";

// A chain Z_BASE <- M_MID <- A_TOP whose name order is the reverse of the
// order they can be created in, a view over two levels of it, views over
// tables only, and a PLG$ view that is never read.
const char* const kViews =
    "CREATE VIEW Z_BASE AS SELECT ID, NAME FROM T1;\n"
    "CREATE VIEW M_MID (K, N) AS SELECT ID, NAME FROM Z_BASE;\n"
    "CREATE VIEW A_TOP AS SELECT K FROM M_MID;\n"
    "CREATE VIEW B_PLAIN AS SELECT CODE FROM T2;\n"
    "CREATE VIEW C_BOTH AS SELECT A.K, B.CODE FROM A_TOP A CROSS JOIN B_PLAIN B;\n"
    "CREATE VIEW \"view lower\" (\"Id\") AS SELECT ID FROM T1 WHERE ID > 0;\n"
    "CREATE VIEW PLG$HIDDEN AS SELECT ID FROM T1;\n"
    "COMMIT;\n";

const std::vector<std::string> kOrder = {
    R"( "B_PLAIN" )", R"( "Z_BASE" )", R"( "view lower" )",  // over tables, by name
    R"( "M_MID" )",                                          // over Z_BASE
    R"( "A_TOP" )",                                          // over M_MID
    R"( "C_BOTH" )",                                         // over A_TOP and B_PLAIN
};

TEST_F(ViewReader, TextsAndAnOrderEveryChainCreatesIn) {
    const std::string source = TestEnv::Get().NewDatabasePath("view_source");
    CreateDatabase(source, std::string(kTables) + kViews);
    auto connSource = Open(source);
    TStructView_DAO dao(connSource.get());

    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Names(list.get()), kOrder);

    // The column lists start with the blank the server pads the empty first
    // separator to (IIF of '' and ',' is a CHAR(1)).
    const auto& zbase = *(*list)[1];
    EXPECT_EQ(zbase.CLEAN,
              R"(CREATE OR ALTER VIEW  "Z_BASE"  (  "ID","NAME" ) AS SELECT  NULL AS  "ID",NULL AS  "NAME" FROM RDB$DATABASE;)");
    EXPECT_EQ(zbase.SCRIPT, R"(CREATE OR ALTER VIEW  "Z_BASE"  (  "ID","NAME" ) AS SELECT ID, NAME FROM T1;)");
    const auto& lower = *(*list)[2];
    EXPECT_EQ(lower.SCRIPT, R"(CREATE OR ALTER VIEW  "view lower"  (  "Id" ) AS SELECT ID FROM T1 WHERE ID > 0;)");

    // In the reader's order the texts create every view on a target that
    // has the tables; read back from there they are the same.
    const std::string target = TestEnv::Get().NewDatabasePath("view_target");
    CreateDatabase(target, kTables);
    auto connTarget = Open(target);
    for (const auto& item : *list) ASSERT_NO_THROW(connTarget->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    dao.SetConnection(connTarget.get());
    auto copy = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Count(), list->Count());
    for (int i = 0; i < list->Count(); ++i) {
        EXPECT_EQ((*copy)[i]->SCRIPT, (*list)[i]->SCRIPT);
        EXPECT_EQ((*copy)[i]->CLEAN, (*list)[i]->CLEAN);
    }
}

TEST_F(ViewReader, ViewLongerThanAnyWorkVariableIsReadWhole) {
    const std::string body = "SELECT ID /*" + std::string(40000, 'v') + "*/ FROM T1";
    const std::string source = TestEnv::Get().NewDatabasePath("view_long");
    CreateDatabase(source, std::string(kTables) + "CREATE VIEW V_LONG AS " + body + ";\nCOMMIT;\n");
    auto connSource = Open(source);
    TStructView_DAO dao(connSource.get());
    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ((*list)[0]->SCRIPT, R"(CREATE OR ALTER VIEW  "V_LONG"  (  "ID" ) AS )" + body + ";");

    const std::string target = TestEnv::Get().NewDatabasePath("view_long_target");
    CreateDatabase(target, kTables);
    auto connTarget = Open(target);
    ASSERT_NO_THROW(connTarget->ExecSQL((*list)[0]->SCRIPT));
}

TEST_F(ViewReader, DropFormKeepsCleanAndEmptiesTheTarget) {
    const std::string path = TestEnv::Get().NewDatabasePath("view_drop");
    CreateDatabase(path, std::string(kTables) + kViews);
    auto conn = Open(path);
    TStructView_DAO dao(conn.get());

    auto created = dao.LoadList(TTypeAction::ttaSave);
    auto list = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(created, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Names(list.get()), kOrder);
    for (int i = 0; i < list->Count(); ++i) {
        EXPECT_EQ((*list)[i]->SCRIPT, "DROP VIEW " + (*list)[i]->VIEW_NAME + ";");
        EXPECT_EQ((*list)[i]->CLEAN, (*created)[i]->CLEAN);
    }
    // Two blanks after DROP VIEW, one before the semicolon.
    EXPECT_EQ((*list)[1]->SCRIPT, R"(DROP VIEW  "Z_BASE" ;)");

    // As the engine runs them: every view emptied, then every one dropped.
    for (const auto& item : *list) ASSERT_NO_THROW(conn->ExecSQL(item->CLEAN)) << item->CLEAN;
    for (const auto& item : *list) ASSERT_NO_THROW(conn->ExecSQL(item->SCRIPT)) << item->SCRIPT;

    // Only the PLG$ view is left, which is never listed.
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop), nullptr);
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave), nullptr);
}

}  // namespace
}  // namespace orvik::test
