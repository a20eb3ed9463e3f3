// The description reader against real Firebird 3 databases: COMMENT ON
// statements for all nine kinds, apostrophes doubled, blanks trimmed, long
// descriptions read whole, a UTF8 database, the texts run on a fresh
// database, and the drop form.
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/description_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

// One object of each kind; the target gets these before the descriptions.
const char* const kObjects = R"(
CREATE DOMAIN D_NAME AS VARCHAR(40);
CREATE TABLE CUSTOMERS (ID INTEGER NOT NULL, NAME D_NAME);
CREATE TABLE ORDERS (ID INTEGER NOT NULL, CUSTOMER_ID INTEGER);
CREATE VIEW V_CUSTOMER_ORDERS AS SELECT C.NAME, O.ID FROM CUSTOMERS C JOIN ORDERS O ON O.CUSTOMER_ID = C.ID;
SET TERM ^;
CREATE PROCEDURE P_COUNT RETURNS (N INTEGER) AS BEGIN SELECT COUNT(*) FROM CUSTOMERS INTO :N; SUSPEND; END^
CREATE TRIGGER TR_CUSTOMERS FOR CUSTOMERS BEFORE INSERT AS BEGIN END^
SET TERM ;^
CREATE SEQUENCE G_CUSTOMERS;
CREATE EXCEPTION E_NO_CUSTOMER 'No customer';
CREATE INDEX IX_CUSTOMERS_NAME ON CUSTOMERS (NAME);
COMMIT;
)";

// Longer than the thirty thousand characters a cast to VARCHAR could hold.
std::string LongText() {
    // Each of the 400 pieces is "It's " plus 94 x's plus a blank, 100 characters in all, so the
    // text is 40000 characters with 400 apostrophes. It ends in a blank, which the reader trims;
    // that is why the expected ORDERS row drops the last character.
    std::string text;
    for (int i = 0; i < 400; ++i) text += "It's " + std::string(94, 'x') + " ";
    return text;
}

// Writes every apostrophe twice, as an SQL string literal needs, so "It's" becomes "It''s". The
// same function builds both the COMMENT statement and the script the reader is expected to give
// back.
std::string Doubled(const std::string& AText) {
    std::string out;
    for (char c : AText) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// Each COMMENT ON runs against an object from kObjects, so this text must come after those
// objects. The trigger's text has blanks on both sides to check trimming, and the index's text is
// blanks only; it is expected to come back as ''.
std::string Descriptions() {
    return "COMMENT ON DOMAIN D_NAME IS 'A name';\n"
           "COMMENT ON TABLE CUSTOMERS IS 'Customer''s data';\n"
           "COMMENT ON VIEW V_CUSTOMER_ORDERS IS 'Orders by customer''s name';\n"
           "COMMENT ON PROCEDURE P_COUNT IS 'Counts';\n"
           "COMMENT ON TRIGGER TR_CUSTOMERS IS '  Before insert  ';\n"
           "COMMENT ON SEQUENCE G_CUSTOMERS IS 'Customer ids';\n"
           "COMMENT ON EXCEPTION E_NO_CUSTOMER IS 'Raised when missing';\n"
           "COMMENT ON INDEX IX_CUSTOMERS_NAME IS '   ';\n"
           "COMMENT ON COLUMN CUSTOMERS.NAME IS 'Full name';\n"
           "COMMENT ON TABLE ORDERS IS '" + Doubled(LongText()) + "';\n"
           "COMMIT;\n";
}

using TRow = std::tuple<std::string, std::string, std::string>;  // KEY_TYPE, KEY, SCRIPT

// Turns the list into plain tuples so that one EXPECT_EQ compares whole vectors and prints them on
// failure. A null list gives an empty vector, so a test that gets no list fails on the comparison
// instead of crashing.
std::vector<TRow> Rows(const TStructDescription_Model_List* AList) {
    std::vector<TRow> out;
    if (AList)
        for (const auto& item : *AList) out.emplace_back(item->KEY_TYPE, item->KEY, item->SCRIPT);
    return out;
}

// The rows are in the order the reader must return them, by KEY_TYPE and then KEY, because the
// tests compare the vectors exactly. A column is keyed as FIELD and a sequence as GENERATOR, and
// every name comes back in double quotes.
const std::vector<TRow> kExpected = {
    {"DOMAIN", "D_NAME", R"(COMMENT ON DOMAIN "D_NAME" IS 'A name';)"},
    {"EXCEPTION", "E_NO_CUSTOMER", R"(COMMENT ON EXCEPTION "E_NO_CUSTOMER" IS 'Raised when missing';)"},
    {"FIELD", "CUSTOMERS.NAME", R"(COMMENT ON COLUMN "CUSTOMERS"."NAME" IS 'Full name';)"},
    {"GENERATOR", "G_CUSTOMERS", R"(COMMENT ON SEQUENCE "G_CUSTOMERS" IS 'Customer ids';)"},
    {"INDEX", "IX_CUSTOMERS_NAME", R"(COMMENT ON INDEX "IX_CUSTOMERS_NAME" IS '';)"},
    {"PROCEDURE", "P_COUNT", R"(COMMENT ON PROCEDURE "P_COUNT" IS 'Counts';)"},
    {"TABLE", "CUSTOMERS", R"(COMMENT ON TABLE "CUSTOMERS" IS 'Customer''s data';)"},
    {"TABLE", "ORDERS", R"(COMMENT ON TABLE "ORDERS" IS ')" + Doubled(std::string(LongText(), 0, LongText().size() - 1)) + "';"},
    {"TRIGGER", "TR_CUSTOMERS", R"(COMMENT ON TRIGGER "TR_CUSTOMERS" IS 'Before insert';)"},
    // A view over two relations gives one row.
    {"VIEW", "V_CUSTOMER_ORDERS", R"(COMMENT ON VIEW "V_CUSTOMER_ORDERS" IS 'Orders by customer''s name';)"},
};

class DescriptionReader : public ::testing::Test {
protected:
    // A missing server fails each test here instead of skipping it.
    void SetUp() override { ASSERT_TRUE(TestEnv::Get().HasServer()); }
    // Lives in the fixture so it outlives the connections the test body opens with it.
    fb::ClientLibraries FLibs;
};

TEST_F(DescriptionReader, AllNineKindsRunOnAFreshDatabase) {
    const std::string source = TestEnv::Get().NewDatabasePath("desc_source");
    // The objects are created before the descriptions because each COMMENT ON needs its object to
    // exist.
    CreateDatabase(source, kObjects + Descriptions());
    auto connSource = ConnectTestDatabase(FLibs, source);
    TStructDescription_DAO dao(connSource.get());

    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Rows(list.get()), kExpected);

    // On a database with the same objects the statements run, and it then
    // describes itself the same way (an empty text removes a description, so
    // the blank one of the index is gone there).
    const std::string target = TestEnv::Get().NewDatabasePath("desc_target");
    CreateDatabase(target, kObjects);
    auto connTarget = ConnectTestDatabase(FLibs, target);
    // Streaming the script into the assertion names the statement that failed to run on the
    // target.
    for (const auto& item : *list) ASSERT_NO_THROW(connTarget->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    // The same reader is pointed at the target, so the second read goes through the same code as
    // the first, on the other database.
    dao.SetConnection(connTarget.get());
    auto expected = kExpected;
    // The index row is removed because its empty text dropped the description on the target
    // instead of storing one.
    std::erase_if(expected, [](const TRow& r) { return std::get<0>(r) == "INDEX"; });
    // The load form is expected to give the same rows and statements as the save form gave on the
    // source.
    EXPECT_EQ(Rows(dao.LoadList(TTypeAction::ttaLoad).get()), expected);
}

TEST_F(DescriptionReader, DropFormKeepsTheRowsWithoutStatements) {
    const std::string path = TestEnv::Get().NewDatabasePath("desc_drop");
    CreateDatabase(path, kObjects + Descriptions());
    auto conn = ConnectTestDatabase(FLibs, path);
    TStructDescription_DAO dao(conn.get());

    // The drop form keeps the keys but gives no statement for any of them.
    auto list = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(list, nullptr);
    // Same number of rows and same key order as the save form, which is why the loop can index
    // kExpected.
    ASSERT_EQ(list->Count(), static_cast<int>(kExpected.size()));
    for (int i = 0; i < list->Count(); ++i) {
        EXPECT_EQ((*list)[i]->KEY, std::get<1>(kExpected[i]));
        EXPECT_EQ((*list)[i]->SCRIPT, "");
    }
}

TEST_F(DescriptionReader, NoDescriptionGivesNoList) {
    const std::string path = TestEnv::Get().NewDatabasePath("desc_none");
    CreateDatabase(path, kObjects);
    auto conn = ConnectTestDatabase(FLibs, path);
    TStructDescription_DAO dao(conn.get());
    // A database with objects but no descriptions gives a null list, not an empty one.
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave), nullptr);
}

TEST_F(DescriptionReader, Utf8DatabaseWithAccentedText) {
    // In a UTF8 database a cast to a long VARCHAR would exceed the server's
    // string limit and fail the whole statement.
    const std::string source = TestEnv::Get().NewDatabasePath("desc_utf8");
    // One table and one column are enough to check non-ASCII text and doubled apostrophes in a
    // UTF8 database.
    const std::string objects = "CREATE TABLE CLIENTES (ID INTEGER, NOME VARCHAR(40));\nCOMMIT;\n";
    CreateDatabase(source, objects, "UTF8");
    auto connSource = ConnectTestDatabase(FLibs, source, "UTF8");
    connSource->ExecSQL("COMMENT ON TABLE CLIENTES IS 'Dados do cliente: endereço e razão social'");
    // The stored text is Nome 'fantasia', and the expected script doubles its apostrophes again.
    connSource->ExecSQL("COMMENT ON COLUMN CLIENTES.NOME IS 'Nome ''fantasia'''");
    TStructDescription_DAO dao(connSource.get());
    auto list = dao.LoadList(TTypeAction::ttaSave);
    const std::vector<TRow> expected = {
        {"FIELD", "CLIENTES.NOME", R"(COMMENT ON COLUMN "CLIENTES"."NOME" IS 'Nome ''fantasia''';)"},
        {"TABLE", "CLIENTES", R"(COMMENT ON TABLE "CLIENTES" IS 'Dados do cliente: endereço e razão social';)"},
    };
    EXPECT_EQ(Rows(list.get()), expected);

    const std::string target = TestEnv::Get().NewDatabasePath("desc_utf8_target");
    CreateDatabase(target, objects, "UTF8");
    auto connTarget = ConnectTestDatabase(FLibs, target, "UTF8");
    // Checked only here because Rows above accepts a null list, but the loop below dereferences
    // it.
    ASSERT_NE(list, nullptr);
    for (const auto& item : *list) ASSERT_NO_THROW(connTarget->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    dao.SetConnection(connTarget.get());
    // Reading the target back with the same form shows that the accented characters and
    // apostrophes survive the round trip.
    EXPECT_EQ(Rows(dao.LoadList(TTypeAction::ttaSave).get()), expected);
}

}  // namespace
}  // namespace orvik::test
