// The table and column readers on real catalogues: the CREATE TABLE texts,
// computed columns last, key columns, COMMENT texts, the drop form, and a
// round trip that runs every generated text on a fresh Firebird 3 database.
#include "catalogue/table_dao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/domain_dao.h"
#include "catalogue/field_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

using test::TestEnv;

// FB2-style tables: D_ domains, INTEG_ constraints, computed columns between
// stored ones, lower-case defaults, descriptions with apostrophes, a key in
// another order than the columns, a view and a temporary table that are not
// tables to convert, and a name with an apostrophe.
constexpr const char* kTableFixture = R"(
CREATE DOMAIN D_CODE AS INTEGER NOT NULL;
CREATE DOMAIN D_NOME AS VARCHAR(60);
CREATE DOMAIN D_OBS AS BLOB SUB_TYPE 1 SEGMENT SIZE 80;
CREATE DOMAIN D_LIMIT AS INTEGER CHECK (VALUE > 1000);
CREATE TABLE T_ABC (A INTEGER NOT NULL PRIMARY KEY, B VARCHAR(40) DEFAULT 'X', C COMPUTED BY (A * 2));
CREATE TABLE CLIENTE (
  ID D_CODE,
  NOME D_NOME,
  TOTAL COMPUTED BY (ID * 10),
  VALOR NUMERIC(15,2) default 0,
  OBS D_OBS,
  LIMITE D_LIMIT,
  DOBRO COMPUTED BY (VALOR * 2),
  CONSTRAINT INTEG_CLIENTE_PK PRIMARY KEY (ID));
COMMENT ON TABLE CLIENTE IS 'Client''s table';
COMMENT ON COLUMN CLIENTE.NOME IS 'Client''s name';
CREATE TABLE ITEM (K1 INTEGER NOT NULL, K2 VARCHAR(10) NOT NULL, QTY SMALLINT,
  CONSTRAINT INTEG_ITEM_PK PRIMARY KEY (K2, K1));
CREATE TABLE NOKEY (N INTEGER, D DATE, T TIMESTAMP);
COMMENT ON TABLE NOKEY IS '   ';
CREATE TABLE "O'BRIEN" (Z INTEGER);
CREATE DOMAIN D_GRID AS INTEGER[0:3,-1:1];
CREATE TABLE ARRAYS (ID INTEGER, LANGS VARCHAR(15)[5], GRID D_GRID,
  LATIN CHAR(2)[3] CHARACTER SET ISO8859_1 COLLATE ES_ES);
CREATE VIEW V_CLIENTE AS SELECT ID FROM CLIENTE;
CREATE GLOBAL TEMPORARY TABLE GTT_WORK (W INTEGER);
COMMIT;
)";

// Tables whose CREATE TABLE cannot run anywhere: the column statement skips
// relations named IBE..., and BOOLEAN has no domain rule.
constexpr const char* kOddFixture = R"(
CREATE TABLE IBE$LOG (X INTEGER);
CREATE TABLE FLAGS (N INTEGER, OK BOOLEAN);
COMMIT;
)";

// Fixture for most table tests: one source database is built from kTableFixture once per suite and
// shared, and each test opens its own connection to it. No test here runs a generated text against
// the source, so every test sees the fixture as created.
class TableReader : public ::testing::Test {
protected:
    // Without a server this returns early and leaves SourcePath null. SetUp then skips each test
    // before it can dereference the pointer.
    static void SetUpTestSuite() {
        if (!TestEnv::Get().HasServer()) return;
        // Held through a static pointer so the path outlives the suite setup. TearDownTestSuite
        // frees it.
        SourcePath = new std::string(TestEnv::Get().NewDatabasePath("tables"));
        test::CreateDatabase(*SourcePath, kTableFixture);
    }
    static void TearDownTestSuite() {
        // Reset to null after the delete so the static never points at freed memory between suite
        // runs.
        delete SourcePath;
        SourcePath = nullptr;
    }
    void SetUp() override {
        // Checked again per test, because the suite setup may have returned without creating any
        // database.
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
        Source = test::ConnectTestDatabase(test::SharedClientLibraries(), *SourcePath);
    }

    // Looks a table up by its bare name. The reader stores names double-quoted, so "CLIENTE"
    // matches RELATION_NAME "\"CLIENTE\"". Returns null when absent, and callers assert on that
    // before using the result.
    static const TStructTable_Model* Table(const TStructTable_Model_List& AList, const std::string& AName) {
        for (const auto& t : AList)
            if (t->RELATION_NAME == "\"" + AName + "\"") return t.get();
        return nullptr;
    }

    // Column names in list order, which is the reader's output order rather than catalogue
    // position: computed columns come last.
    static std::vector<std::string> FieldNames(const TStructTable_Model& ATable) {
        std::vector<std::string> names;
        for (const auto& f : *ATable.StructField_Model_List) names.push_back(f->FIELD_NAME);
        return names;
    }

    // An inline static member, so it needs no separate definition outside the class.
    static inline std::string* SourcePath = nullptr;
    std::unique_ptr<veltra::TDBConnection> Source;
};

// Of the eight relations in the fixture, only six come back. The view V_CLIENTE and the temporary
// table GTT_WORK are left out, and every table returned has SYSTEM_FLAG 0 and RELATION_TYPE 0.
TEST_F(TableReader, ReadsPersistentUserTablesOnly) {
    TStructTable_DAO reader(Source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave, true);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (const auto& t : *list) {
        names.push_back(t->RELATION_NAME);
        EXPECT_EQ(t->SYSTEM_FLAG, 0);
        EXPECT_EQ(t->RELATION_TYPE, 0);
        EXPECT_GT(t->RELATION_ID, 0);
    }
    // Sorted first, so only which tables come back is checked, not the order the reader returns
    // them in.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{R"("ARRAYS")", R"("CLIENTE")", R"("ITEM")", R"("NOKEY")", R"("O'BRIEN")", R"("T_ABC")"}));
}

TEST_F(TableReader, CreateTableTexts) {
    TStructTable_DAO reader(Source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave, true);
    ASSERT_NE(list, nullptr);
    // Keys is PRIMARY_FIELD_NAME: the quoted key columns in key order, joined by commas.
    // ComputedBy is 1 for a table that has at least one computed column, 0 otherwise.
    struct TExpected {
        const char* Name;
        const char* Script;
        const char* Keys;
        int ComputedBy;
        const char* Description;
    };
    // Each column becomes one CR LF-ended line, and every line after the first starts with ", ".
    // Fixture domains and base types are replaced by DM_ names: D_CODE gives DM_CODE,
    // NUMERIC(15,2) gives DM_NUM15_2, VARCHAR(15)[5] gives DM_VC00015_A1_5. A computed column has
    // no domain name, so two blanks come before COMPUTED BY.
    const std::vector<TExpected> expected{
        {"T_ABC",
         "CREATE TABLE \"T_ABC\" ( \r\n"
         "\"A\" \"DM_INTEGER\" NOT NULL \r\n"
         ", \"B\" \"DM_VC00040\" DEFAULT 'X'\r\n"
         ", \"C\"  COMPUTED BY (A * 2)\r\n"
         "\r\n );",
         R"("A")", 1, ""},
        // Computed columns move after the stored ones, in position order; a
        // key column gets NOT NULL; a lower-case column default is kept.
        {"CLIENTE",
         "CREATE TABLE \"CLIENTE\" ( \r\n"
         "\"ID\" \"DM_CODE\" NOT NULL \r\n"
         ", \"NOME\" \"DM_NOME\"\r\n"
         ", \"VALOR\" \"DM_NUM15_2\" default 0\r\n"
         ", \"OBS\" \"DM_OBS\"\r\n"
         ", \"LIMITE\" \"DM_LIMIT\"\r\n"
         ", \"TOTAL\"  COMPUTED BY (ID * 10)\r\n"
         ", \"DOBRO\"  COMPUTED BY (VALOR * 2)\r\n"
         "\r\n );",
         R"("ID")", 1, "COMMENT ON TABLE \"CLIENTE\" IS 'Client''s table';"},
        {"ITEM",
         "CREATE TABLE \"ITEM\" ( \r\n"
         "\"K1\" \"DM_INTEGER\" NOT NULL \r\n"
         ", \"K2\" \"DM_VC00010\" NOT NULL \r\n"
         ", \"QTY\" \"DM_INTEGER\"\r\n"
         "\r\n );",
         R"("K2","K1")", 0, ""},
        // A description of blanks gives no COMMENT.
        {"NOKEY",
         "CREATE TABLE \"NOKEY\" ( \r\n"
         "\"N\" \"DM_INTEGER\"\r\n"
         ", \"D\" \"DM_DATE\"\r\n"
         ", \"T\" \"DM_TIMESTAMP\"\r\n"
         "\r\n );",
         "", 0, ""},
        {"O'BRIEN",
         "CREATE TABLE \"O'BRIEN\" ( \r\n"
         "\"Z\" \"DM_INTEGER\"\r\n"
         "\r\n );",
         "", 0, ""},
        // Array columns keep their dimensions through their domains.
        {"ARRAYS",
         "CREATE TABLE \"ARRAYS\" ( \r\n"
         "\"ID\" \"DM_INTEGER\"\r\n"
         ", \"LANGS\" \"DM_VC00015_A1_5\"\r\n"
         ", \"GRID\" \"DM_GRID\"\r\n"
         ", \"LATIN\" \"DM_CH00002_ISO8859_1_ES_ES_A1_3\"\r\n"
         "\r\n );",
         "", 0, ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Name);
        const auto* t = Table(*list, e.Name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->SCRIPT, e.Script);
        EXPECT_EQ(t->PRIMARY_FIELD_NAME, e.Keys);
        EXPECT_EQ(t->COMPUTED_BY, e.ComputedBy);
        EXPECT_EQ(t->SCRIPT_DESCRIPTION, e.Description);
    }
}

TEST_F(TableReader, ColumnsCarryTheirFactsDomainsAndKeys) {
    TStructTable_DAO reader(Source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave, false);
    ASSERT_NE(list, nullptr);

    // Reads with false as the second argument, yet columns, keys and descriptions are still
    // filled, as the checks below show.
    const auto* cliente = Table(*list, "CLIENTE");
    ASSERT_NE(cliente, nullptr);
    EXPECT_EQ(FieldNames(*cliente), (std::vector<std::string>{R"("ID")", R"("NOME")", R"("VALOR")", R"("OBS")",
                                                               R"("LIMITE")", R"("TOTAL")", R"("DOBRO")"}));
    const auto& fields = *cliente->StructField_Model_List;
    // Position is FIELD_POSITION as text and keeps the catalogue position. TOTAL is listed sixth
    // but keeps "2". In this table DM_ID runs one above the position: ID 0 gives 1, TOTAL 2 gives
    // 3, OBS 4 gives 5.
    struct TColumn {
        const char* Name;
        int DmId;
        const char* Position;
        const char* TypeName;
        bool NotNull;
        bool Key;
        const char* Default;
        const char* Computed;
        const char* Comment;
    };
    const std::vector<TColumn> columns{
        {R"("ID")", 1, "0", "LONG", true, true, "", "", ""},
        {R"("NOME")", 2, "1", "VARYING", false, false, "", "",
         "COMMENT ON COLUMN \"CLIENTE\".\"NOME\" IS 'Client''s name';"},
        {R"("VALOR")", 4, "3", "INT64", false, false, "default 0", "", ""},
        {R"("OBS")", 5, "4", "BLOB", false, false, "", "", ""},
        {R"("TOTAL")", 3, "2", "INT64", false, false, "", "(ID * 10)", ""},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.Name);
        // GetItemByID takes the quoted column name, the same form FIELD_NAME holds.
        const auto* f = fields.GetItemByID(c.Name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->DM_ID, c.DmId);
        EXPECT_EQ(f->StructDomain_Model->DM_ID, c.DmId);
        EXPECT_EQ(f->FIELD_POSITION, c.Position);
        EXPECT_EQ(f->TYPE_NAME, c.TypeName);
        EXPECT_EQ(f->NOT_NULL, c.NotNull);
        EXPECT_EQ(f->PRIMARY_KEY, c.Key);
        EXPECT_EQ(f->DEFAULT_SOURCE, c.Default);
        EXPECT_EQ(f->StructDomain_Model->DM_COMPUTED, c.Computed);
        EXPECT_EQ(f->SCRIPT_DESCRIPTION, c.Comment);
        // A column in the create form carries no SCRIPT of its own. Its text appears only inside
        // the table's SCRIPT.
        EXPECT_EQ(f->SCRIPT, "");
    }
    // DESCRIPTION holds the plain text with one apostrophe. SCRIPT_DESCRIPTION doubles it to make
    // a valid literal.
    EXPECT_EQ(fields.GetItemByID(R"("NOME")")->DESCRIPTION, "Client's name");
    // The segment size 80 is taken from the column's domain D_OBS.
    EXPECT_EQ(fields.GetItemByID(R"("OBS")")->StructDomain_Model->DM_SEGMENTLENGTH, 80);

    const auto* item = Table(*list, "ITEM");
    // ITEM's key is declared as (K2, K1), the reverse of the column order, and both columns are
    // still flagged as key columns.
    for (const auto& f : *item->StructField_Model_List)
        EXPECT_EQ(f->PRIMARY_KEY, f->FIELD_NAME != R"("QTY")") << f->FIELD_NAME;
    for (const auto& f : *Table(*list, "NOKEY")->StructField_Model_List) EXPECT_FALSE(f->PRIMARY_KEY);
}

// The column's domain name is the one the domain reader gives the same domain.
TEST_F(TableReader, ColumnDomainsAreTheDomainReadersNames) {
    TStructDomain_DAO domains(Source.get());
    auto domainList = domains.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(domainList, nullptr);
    std::map<std::string, std::string> newNames;
    // The domain reader's DM_NAME includes the surrounding "|" marks, so a column's bare domain
    // name is wrapped in them before the lookup.
    for (const auto& d : *domainList) newNames[d->DM_NAME] = d->DM_NAMENEW;

    TStructTable_DAO reader(Source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave, true);
    ASSERT_NE(list, nullptr);
    int checked = 0;
    for (const auto& t : *list)
        for (const auto& f : *t->StructField_Model_List) {
            const std::string key = "|" + f->StructDomain_Model->DM_NAME + "|";
            ASSERT_TRUE(newNames.contains(key)) << key;
            EXPECT_EQ(f->FIELD_TYPE, newNames[key]) << t->RELATION_NAME << "." << f->FIELD_NAME;
            ++checked;
        }
    // 21 is the column total over the six tables: T_ABC 3, CLIENTE 7, ITEM 3, NOKEY 3, O'BRIEN 1,
    // ARRAYS 4. Computed columns have domains too, so they are counted.
    EXPECT_EQ(checked, 21);
}

TEST_F(TableReader, FieldReaderTakesTheTableNameAsALiteral) {
    TStructField_DAO reader(Source.get());
    TStructTable_Model table;
    table.RELATION_NAME = R"("O'BRIEN")";
    // The apostrophe in the name is matched as part of a literal, and the drop action still
    // returns the one column.
    auto fields = reader.LoadList(TTypeAction::ttaDrop, table);
    ASSERT_NE(fields, nullptr);
    ASSERT_EQ(fields->Count(), 1);
    EXPECT_EQ(fields->GetItem(0)->FIELD_NAME, R"("Z")");

    // A name shaped so that pasting it into the condition would widen it matches no relation, so
    // the result is null rather than every column.
    table.RELATION_NAME = R"("X' OR 1=1 OR 'A")";
    EXPECT_EQ(reader.LoadList(TTypeAction::ttaSave, table), nullptr);
}

// The columns of all tables read at once are those read table by table:
// no column lands in another table (ID is CLIENTE's key but not ARRAYS'),
// and a view's columns are not read as a table's.
TEST_F(TableReader, AllTablesAtOnceGiveEachTableItsOwnColumns) {
    TStructField_DAO reader(Source.get());
    // Gives a map from quoted relation name to that relation's column list.
    auto lists = reader.LoadLists(TTypeAction::ttaSave);
    EXPECT_FALSE(lists.contains(R"("V_CLIENTE")"));
    // Flattens each column's facts into one string, so two lists compare entry by entry and in
    // order.
    auto describe = [](const TStructField_Model_List& AList) {
        std::vector<std::string> lines;
        for (const auto& f : AList)
            lines.push_back(f->FIELD_NAME + " " + f->FIELD_TYPE + " " + f->DEFAULT_SOURCE + " " +
                            f->FIELD_COLLATION + " " + std::to_string(f->PRIMARY_KEY) + std::to_string(f->NOT_NULL) +
                            " " + f->StructDomain_Model->DM_COMPUTED);
        return lines;
    };
    int tables = 0;
    // GTT_WORK is included here although the table reader leaves it out. The column reader returns
    // its columns, and the size check below counts it.
    for (const char* name : {"T_ABC", "CLIENTE", "ITEM", "NOKEY", "O'BRIEN", "ARRAYS", "GTT_WORK"}) {
        TStructTable_Model table;
        table.RELATION_NAME = QuoteIdentifier(name);
        auto one = reader.LoadList(TTypeAction::ttaSave, table);
        ASSERT_NE(one, nullptr) << name;
        ASSERT_TRUE(lists.contains(table.RELATION_NAME)) << name;
        EXPECT_EQ(describe(*lists.at(table.RELATION_NAME)), describe(*one)) << name;
        ++tables;
    }
    // The map holds exactly these seven relations and nothing more.
    EXPECT_EQ(lists.size(), static_cast<std::size_t>(tables));
    // Both ARRAYS and CLIENTE have a column named ID, but the key flag follows the table it
    // belongs to.
    EXPECT_FALSE(lists.at(R"("ARRAYS")")->GetItemByID(R"("ID")")->PRIMARY_KEY);
    EXPECT_TRUE(lists.at(R"("CLIENTE")")->GetItemByID(R"("ID")")->PRIMARY_KEY);
}

// Every create text runs on a fresh Firebird 3 database; reading that
// database back gives the same tables and columns; the drop form then
// removes every table.
TEST_F(TableReader, GeneratedTextsRunOnAFreshDatabaseAndDropFormRemovesThem) {
    TStructDomain_DAO domains(Source.get());
    auto domainList = domains.LoadList(TTypeAction::ttaSave);
    TStructTable_DAO reader(Source.get());
    auto tables = reader.LoadList(TTypeAction::ttaSave, true);
    ASSERT_NE(domainList, nullptr);
    ASSERT_NE(tables, nullptr);

    const std::string targetPath = TestEnv::Get().NewDatabasePath("tables_target");
    // An empty script gives a blank database to receive the texts.
    test::CreateDatabase(targetPath, "");
    auto target = test::ConnectTestDatabase(test::SharedClientLibraries(), targetPath);
    // Domains are created first because the column lines name them. A domain with an empty
    // DM_SCRIPT produces no statement.
    for (const auto& d : *domainList)
        if (!d->DM_SCRIPT.empty()) {
            ASSERT_NO_THROW(target->ExecSQL(d->DM_SCRIPT)) << d->DM_SCRIPT;
        }
    // Pass 0 creates the tables without computed columns and pass 1 those with them: the test is
    // (COMPUTED_BY == 1) == (pass == 1).
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& t : *tables)
            if ((t->COMPUTED_BY == 1) == (pass == 1)) {
                ASSERT_NO_THROW(target->ExecSQL(t->SCRIPT)) << t->SCRIPT;
            }
    int comments = 0;
    for (const auto& t : *tables) {
        if (!t->SCRIPT_DESCRIPTION.empty()) {
            ASSERT_NO_THROW(target->ExecSQL(t->SCRIPT_DESCRIPTION)) << t->SCRIPT_DESCRIPTION;
            ++comments;
        }
        for (const auto& f : *t->StructField_Model_List)
            if (!f->SCRIPT_DESCRIPTION.empty()) {
                ASSERT_NO_THROW(target->ExecSQL(f->SCRIPT_DESCRIPTION)) << f->SCRIPT_DESCRIPTION;
                ++comments;
            }
    }
    // Two comments are expected: CLIENTE's table comment and its NOME column comment. NOKEY's
    // all-blank description produced none.
    EXPECT_EQ(comments, 2);

    // The same reader object is pointed at the target. Later LoadList calls read the target
    // database.
    reader.SetConnection(target.get());
    auto copies = reader.LoadList(TTypeAction::ttaSave, true);
    ASSERT_NE(copies, nullptr);
    ASSERT_EQ(copies->Count(), tables->Count());
    for (const auto& t : *tables) {
        SCOPED_TRACE(t->RELATION_NAME);
        // The surrounding quotes are stripped, because Table adds them back.
        const auto* copy = Table(*copies, t->RELATION_NAME.substr(1, t->RELATION_NAME.size() - 2));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->SCRIPT, t->SCRIPT);
        EXPECT_EQ(copy->PRIMARY_FIELD_NAME, "");  // keys are the constraint reader's part
        EXPECT_EQ(copy->SCRIPT_DESCRIPTION, t->SCRIPT_DESCRIPTION);
    }

    // The drop form is read from the target, which the create texts have just filled.
    auto drops = reader.LoadList(TTypeAction::ttaDrop, false);
    ASSERT_NE(drops, nullptr);
    for (const auto& t : *drops) {
        EXPECT_EQ(t->SCRIPT, "DROP TABLE " + t->RELATION_NAME + ";");
        EXPECT_EQ(t->PRIMARY_FIELD_NAME, "");
        EXPECT_EQ(t->SCRIPT_DESCRIPTION, "");
        EXPECT_EQ(t->RELATION_TYPE, 0);
        // Even in the drop form, each table still comes with its loaded columns.
        EXPECT_FALSE(t->StructField_Model_List->Empty());
    }
    // The drop order is the reverse of the create order: pass 0 drops the tables with computed
    // columns, pass 1 the rest.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& t : *drops)
            if ((t->COMPUTED_BY == 1) == (pass == 0)) {
                ASSERT_NO_THROW(target->ExecSQL(t->SCRIPT)) << t->SCRIPT;
            }
    // Once every table is gone, the reader returns null rather than an empty list.
    EXPECT_EQ(reader.LoadList(TTypeAction::ttaSave, true), nullptr);
}

TEST_F(TableReader, EveryActionButDropGivesTheCreateForm) {
    TStructTable_DAO reader(Source.get());
    // The second argument is true only for ttaSave. The three texts of each table are joined into
    // one value, so a single map comparison covers all three.
    auto scripts = [&](TTypeAction AAction) {
        std::map<std::string, std::string> texts;
        auto list = reader.LoadList(AAction, AAction == TTypeAction::ttaSave);
        for (const auto& t : *list) texts[t->RELATION_NAME] = t->SCRIPT + t->PRIMARY_FIELD_NAME + t->SCRIPT_DESCRIPTION;
        return texts;
    };
    const auto created = scripts(TTypeAction::ttaSave);
    for (TTypeAction action : {TTypeAction::ttaNone, TTypeAction::ttaLoad, TTypeAction::ttaSaveConstraints,
                               TTypeAction::ttaSaveDescriptions, TTypeAction::ttaSaveFields, TTypeAction::ttaActive,
                               TTypeAction::ttaClean})
        EXPECT_EQ(scripts(action), created) << static_cast<int>(action);
}

// Even in the drop form, T_ABC keeps COMPUTED_BY 1 and its column keeps the PRIMARY_KEY flag. The
// key list and the COMMENT text are empty.
TEST_F(TableReader, DropFormOfTheSourceKeepsComputedFlagAndKeys) {
    TStructTable_DAO reader(Source.get());
    auto list = reader.LoadList(TTypeAction::ttaDrop, false);
    ASSERT_NE(list, nullptr);
    const auto* abc = Table(*list, "T_ABC");
    EXPECT_EQ(abc->SCRIPT, "DROP TABLE \"T_ABC\";");
    EXPECT_EQ(abc->COMPUTED_BY, 1);
    EXPECT_EQ(abc->PRIMARY_FIELD_NAME, "");
    EXPECT_EQ(Table(*list, "CLIENTE")->SCRIPT_DESCRIPTION, "");
    EXPECT_TRUE(Table(*list, "T_ABC")->StructField_Model_List->GetItemByID(R"("A")")->PRIMARY_KEY);
}

// Uses a database of its own. IBE$LOG gets no columns, so its CREATE TABLE has an empty column
// list. The BOOLEAN column gets an empty FIELD_TYPE, so its line is just the name and a blank,
// while TYPE_NAME still reads BOOLEAN.
TEST(TableReaderOdd, IbeTablesGetNoColumnsAndUnknownTypesNoDomain) {
    if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
    const std::string path = TestEnv::Get().NewDatabasePath("odd_tables");
    test::CreateDatabase(path, kOddFixture);
    auto source = test::ConnectTestDatabase(test::SharedClientLibraries(), path);

    TStructTable_DAO reader(source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave, true);
    ASSERT_NE(list, nullptr);
    // Exactly these two tables: IBE$LOG is still read as a table, only its columns are skipped.
    ASSERT_EQ(list->Count(), 2);
    for (const auto& t : *list) {
        if (t->RELATION_NAME == R"("IBE$LOG")") {
            EXPECT_TRUE(t->StructField_Model_List->Empty());
            EXPECT_EQ(t->SCRIPT, "CREATE TABLE \"IBE$LOG\" ( \r\n\r\n );");
        } else {
            EXPECT_EQ(t->SCRIPT, "CREATE TABLE \"FLAGS\" ( \r\n\"N\" \"DM_INTEGER\"\r\n, \"OK\" \r\n\r\n );");
            EXPECT_EQ(t->StructField_Model_List->GetItemByID(R"("OK")")->FIELD_TYPE, "");
            EXPECT_EQ(t->StructField_Model_List->GetItemByID(R"("OK")")->TYPE_NAME, "BOOLEAN");
        }
    }
}

// A database holding only a domain gives null in both the create and the drop form, not an empty
// list.
TEST(TableReaderEmpty, ADatabaseWithoutTablesGivesNoList) {
    if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
    const std::string path = TestEnv::Get().NewDatabasePath("no_tables");
    test::CreateDatabase(path, "CREATE DOMAIN D_ONLY AS INTEGER;\nCOMMIT;");
    auto source = test::ConnectTestDatabase(test::SharedClientLibraries(), path);
    TStructTable_DAO reader(source.get());
    EXPECT_EQ(reader.LoadList(TTypeAction::ttaSave, true), nullptr);
    EXPECT_EQ(reader.LoadList(TTypeAction::ttaDrop, false), nullptr);
}

}  // namespace
}  // namespace orvik
