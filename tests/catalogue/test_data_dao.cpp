// The data reader: one SELECT per table over its stored columns, ordered by
// the primary key, and the DELETE of the drop form; always a list.
#include "catalogue/data_dao.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

using test::TestEnv;

// Each table covers one case. ORDERS takes NOT NULL from a domain, and its computed TOTAL must
// stay out of the SELECT. LINES declares its key as K2, K1, against the column order. LOOSE has no
// primary key and a computed HALF. Rows go in out of key order, so only an ORDER BY returns them
// sorted.
constexpr const char* kDataFixture = R"(
CREATE DOMAIN D_CODE AS INTEGER NOT NULL;
CREATE TABLE ORDERS (ID D_CODE, CUSTOMER VARCHAR(40), TOTAL COMPUTED BY (ID * 2),
  CONSTRAINT INTEG_ORDERS_PK PRIMARY KEY (ID));
CREATE TABLE LINES (K1 INTEGER NOT NULL, K2 INTEGER NOT NULL, Q INTEGER,
  CONSTRAINT INTEG_LINES_PK PRIMARY KEY (K2, K1));
CREATE TABLE LOOSE (A INTEGER, HALF COMPUTED BY (A / 2), B VARCHAR(5));
INSERT INTO ORDERS (ID, CUSTOMER) VALUES (3, 'c');
INSERT INTO ORDERS (ID, CUSTOMER) VALUES (1, 'a');
INSERT INTO ORDERS (ID, CUSTOMER) VALUES (2, 'b');
INSERT INTO LINES VALUES (1, 2, 10);
INSERT INTO LINES VALUES (2, 1, 20);
INSERT INTO LINES VALUES (1, 1, 30);
INSERT INTO LOOSE (A, B) VALUES (1, 'x');
COMMIT;
)";

// The database is built once per suite and shared. Each test opens its own connection in SetUp.
class DataReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // With no server, SourcePath stays null. SetUp then skips each test before it is
        // dereferenced.
        if (!TestEnv::Get().HasServer()) return;
        SourcePath = new std::string(TestEnv::Get().NewDatabasePath("data"));
        test::CreateDatabase(*SourcePath, kDataFixture);
    }
    static void TearDownTestSuite() {
        delete SourcePath;
        SourcePath = nullptr;
    }
    void SetUp() override {
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
        Source = test::ConnectTestDatabase(test::SharedClientLibraries(), *SourcePath);
    }

    // Keys are the quoted table names. If two models shared a KEY, the later SCRIPT would
    // overwrite the earlier one.
    static std::map<std::string, std::string> ByKey(const TStructData_Model_List& AList) {
        std::map<std::string, std::string> scripts;
        for (const auto& m : AList) scripts[m->KEY] = m->SCRIPT;
        return scripts;
    }

    // The first two columns of every row of ASQL, as "first/second".
    std::vector<std::string> FirstTwoColumns(veltra::TDBConnection& AConnection, const std::string& ASQL) {
        // The column callback does nothing and the row callback reads r[0] and r[1]. ASQL must
        // therefore return at least two columns.
        std::vector<std::string> values;
        AConnection.Query(
            ASQL, {}, [](const std::vector<fb::Column>&) {},
            [&](const std::vector<fb::Value>& r) { values.push_back(r[0].AsString() + "/" + r[1].AsString()); });
        return values;
    }

    static inline std::string* SourcePath = nullptr;
    std::unique_ptr<veltra::TDBConnection> Source;
};

TEST_F(DataReader, SelectsStoredColumnsOrderedByTheKey) {
    TStructData_DAO reader(Source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    // The texts start with a blank and put blanks around the commas. Computed columns are missing,
    // and LOOSE, having no key, gets no ORDER BY.
    EXPECT_EQ(ByKey(*list), (std::map<std::string, std::string>{
                                {R"("ORDERS")", R"( SELECT "ID" , "CUSTOMER" FROM "ORDERS" ORDER BY "ID")"},
                                {R"("LINES")", R"( SELECT "K1" , "K2" , "Q" FROM "LINES" ORDER BY "K2","K1")"},
                                {R"("LOOSE")", R"( SELECT "A" , "B" FROM "LOOSE")"},
                            }));

    // The names the copy works from: unquoted, the stored columns in their
    // order, the key in key order (not in column order).
    struct TNames {
        std::vector<std::string> Columns, Keys;
        // The defaulted comparison lets EXPECT_EQ compare the maps member by member.
        bool operator==(const TNames&) const = default;
    };
    std::map<std::string, TNames> names;
    for (const auto& m : *list) names[m->TABLE_NAME] = {m->COLUMNS, m->KEY_COLUMNS};
    EXPECT_EQ(names, (std::map<std::string, TNames>{
                         {"ORDERS", {{"ID", "CUSTOMER"}, {"ID"}}},
                         {"LINES", {{"K1", "K2", "Q"}, {"K2", "K1"}}},
                         {"LOOSE", {{"A", "B"}, {}}},
                     }));

    // The texts run on the source and give the rows in key order.
    const auto scripts = ByKey(*list);
    EXPECT_EQ(FirstTwoColumns(*Source, scripts.at(R"("ORDERS")")), (std::vector<std::string>{"1/a", "2/b", "3/c"}));
    // Rows stored as (K1,K2) are (1,2), (2,1) and (1,1). Ordering by K2 then K1 gives 1/1, 2/1,
    // 1/2. Column order would have given 1/1, 1/2, 2/1.
    EXPECT_EQ(FirstTwoColumns(*Source, scripts.at(R"("LINES")")), (std::vector<std::string>{"1/1", "2/1", "1/2"}));
}

TEST_F(DataReader, DropFormDeletesEveryTable) {
    // The test uses its own copy of the fixture so the DELETEs leave the shared source rows
    // intact.
    const std::string copyPath = TestEnv::Get().NewDatabasePath("data_drop");
    test::CreateDatabase(copyPath, kDataFixture);
    auto copy = test::ConnectTestDatabase(test::SharedClientLibraries(), copyPath);

    TStructData_DAO reader(copy.get());
    auto list = reader.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ByKey(*list), (std::map<std::string, std::string>{
                                {R"("ORDERS")", R"(DELETE FROM "ORDERS";)"},
                                {R"("LINES")", R"(DELETE FROM "LINES";)"},
                                {R"("LOOSE")", R"(DELETE FROM "LOOSE";)"},
                            }));
    // The fixture has no foreign keys, so the DELETEs may run in list order.
    for (const auto& m : *list) copy->ExecSQL(m->SCRIPT);
    for (const char* table : {"ORDERS", "LINES", "LOOSE"}) {
        // The count starts at -1, so a query that delivers no row fails the check instead of
        // passing.
        int rows = -1;
        copy->Query(std::string("SELECT COUNT(*) FROM ") + table, {}, [](const std::vector<fb::Column>&) {},
                    [&](const std::vector<fb::Value>& r) { rows = r[0].AsInteger(); });
        EXPECT_EQ(rows, 0) << table;
    }
}

// A plain TEST without the fixture checks the server itself. An empty script gives a database
// without user tables. Unlike the constraint reader, this reader still returns a non-null list for
// both actions, just empty.
TEST(DataReaderEmpty, ADatabaseWithoutTablesGivesAnEmptyList) {
    if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
    const std::string path = TestEnv::Get().NewDatabasePath("data_empty");
    test::CreateDatabase(path, "");
    auto source = test::ConnectTestDatabase(test::SharedClientLibraries(), path);
    TStructData_DAO reader(source.get());
    for (TTypeAction action : {TTypeAction::ttaSave, TTypeAction::ttaDrop}) {
        auto list = reader.LoadList(action);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->Empty());
    }
}

}  // namespace
}  // namespace orvik
