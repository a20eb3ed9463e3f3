// The constraint and index reader against real Firebird 3 databases: names
// the target gets (generated ones after their patterns and never colliding,
// designer names kept), the texts of every kind, referential actions, index
// direction and uniqueness, the texts run on a fresh database, and the drop
// form.
#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/constraint_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

// Tables without keys: the target gets these before the constraints. NOT NULL
// comes from domains, so that the server generates no constraint names here.
const char* const kTables = R"(
CREATE DOMAIN D_ID AS INTEGER NOT NULL;
CREATE DOMAIN D_CODE AS VARCHAR(10) NOT NULL;
CREATE DOMAIN D_TEXT AS VARCHAR(60) NOT NULL;
CREATE TABLE REGIONS (ID D_ID, CODE D_CODE, NAME VARCHAR(40));
CREATE TABLE CUSTOMERS (ID D_ID, REGION_ID INTEGER, REGION_CODE VARCHAR(10), HOME_REGION INTEGER,
  NAME VARCHAR(40), EMAIL D_TEXT, PHONE D_TEXT, AGE INTEGER);
CREATE TABLE CUSTOMERS_ARCHIVE (ID D_ID, AGE INTEGER);
CREATE TABLE ORDERS (ID D_ID, CUSTOMER_ID INTEGER, REGION_ID INTEGER DEFAULT 1, NOTE VARCHAR(40), AMOUNT INTEGER);
CREATE TABLE ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 (ID D_ID);
CREATE TABLE ABCDEFGHIJKLMNOPQRSTUVWXYZ0999 (ID D_ID);
CREATE TABLE LINES (B_COL D_ID, A_COL D_ID, QTY INTEGER);
CREATE TABLE LINE_NOTES (ID D_ID, LINE_A INTEGER, LINE_B INTEGER);
CREATE TABLE RECENT_FIRST (ID D_ID);
COMMIT;
)";

// Names beginning with INTEG_ stand for names the server generated; the
// others are left to the server (which skips numbers already taken: the
// explicit small numbers come before it reaches them) or named by the
// designer.
const char* const kConstraints = R"(
ALTER TABLE REGIONS ADD PRIMARY KEY (ID);
ALTER TABLE ORDERS ADD CONSTRAINT INTEG_12 PRIMARY KEY (ID);
ALTER TABLE CUSTOMERS ADD CONSTRAINT INTEG_7 FOREIGN KEY (REGION_ID) REFERENCES REGIONS (ID);
ALTER TABLE CUSTOMERS ADD PRIMARY KEY (ID);
ALTER TABLE CUSTOMERS_ARCHIVE ADD PRIMARY KEY (ID);
ALTER TABLE ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 ADD PRIMARY KEY (ID);
ALTER TABLE ABCDEFGHIJKLMNOPQRSTUVWXYZ0999 ADD PRIMARY KEY (ID);
ALTER TABLE LINES ADD PRIMARY KEY (B_COL, A_COL);
ALTER TABLE LINE_NOTES ADD PRIMARY KEY (ID);
ALTER TABLE RECENT_FIRST ADD PRIMARY KEY (ID) USING DESCENDING INDEX IX_RECENT_FIRST;
ALTER TABLE REGIONS ADD CONSTRAINT UQ_REGIONS_CODE UNIQUE (CODE);
ALTER TABLE CUSTOMERS ADD CONSTRAINT INTEG_1234 FOREIGN KEY (REGION_CODE) REFERENCES REGIONS (CODE)
  ON UPDATE CASCADE ON DELETE CASCADE;
ALTER TABLE CUSTOMERS ADD CONSTRAINT INTEG_1239 FOREIGN KEY (HOME_REGION) REFERENCES REGIONS (ID) ON DELETE SET NULL;
ALTER TABLE CUSTOMERS ADD CONSTRAINT INTEG_1301 UNIQUE (EMAIL) USING DESCENDING INDEX IX_EMAIL_DESC;
ALTER TABLE CUSTOMERS ADD CONSTRAINT INTEG_1305 UNIQUE (PHONE);
ALTER TABLE CUSTOMERS ADD CONSTRAINT INTEG_1401 CHECK (AGE >= 0);
ALTER TABLE CUSTOMERS_ARCHIVE ADD CONSTRAINT INTEG_1402 CHECK (AGE >= 0);
ALTER TABLE ORDERS ADD CHECK (AMOUNT > 0);
ALTER TABLE ORDERS ADD CONSTRAINT FK_ORDERS_CUSTOMER FOREIGN KEY (CUSTOMER_ID) REFERENCES CUSTOMERS (ID);
ALTER TABLE ORDERS ADD FOREIGN KEY (REGION_ID) REFERENCES REGIONS (ID) ON UPDATE SET DEFAULT ON DELETE SET NULL;
ALTER TABLE LINE_NOTES ADD CONSTRAINT FK_LINE_NOTES_LINES FOREIGN KEY (LINE_B, LINE_A) REFERENCES LINES (B_COL, A_COL)
  USING DESCENDING INDEX IX_LINE_NOTES_DESC;
CREATE INDEX IX_ORDERS_NOTE ON ORDERS (NOTE);
CREATE INDEX IX_LINES_QTY_B ON LINES (QTY, B_COL);
CREATE UNIQUE INDEX IX_REGIONS_NAME ON REGIONS (NAME);
CREATE DESCENDING INDEX IX_ORDERS_AMOUNT ON ORDERS (AMOUNT);
CREATE INDEX IX_CUSTOMERS_UPPER ON CUSTOMERS COMPUTED BY (UPPER(NAME));
CREATE INDEX IX_INACTIVE ON CUSTOMERS (AGE);
ALTER INDEX IX_INACTIVE INACTIVE;
COMMIT;
)";

// The table name as the referencing statement writes it: quoted untrimmed.

// What the engine does before running an index text: position markers out.
std::string WithoutMarkers(const std::string& AText) { return std::regex_replace(AText, std::regex("#[0-2][0-9][0-9]#"), ""); }

class ConstraintReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(TestEnv::Get().HasServer());
        FSourcePath = new std::string(TestEnv::Get().NewDatabasePath("constraint_source"));
        CreateDatabase(*FSourcePath, std::string(kTables) + kConstraints);
    }
    static void TearDownTestSuite() {
        delete FSourcePath;
        FSourcePath = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(FSourcePath, nullptr);
        FSource = ConnectTestDatabase(FLibs, *FSourcePath);
    }

    std::unique_ptr<TStructConstraint_Model_List> LoadSource(TTypeAction AAction = TTypeAction::ttaSave) {
        TStructConstraint_DAO dao(FSource.get());
        return dao.LoadList(AAction, TTypeConstraint::tctAll);
    }

    static const TStructConstraint_Model* Find(const TStructConstraint_Model_List& AList, const std::string& ATable,
                                               const std::string& AType, const std::string& AName = {}) {
        for (const auto& item : AList)
            if (item->RELATION_NAME == "\"" + ATable + "\"" && item->CONSTRAINT_TYPE == AType &&
                (AName.empty() || item->CONSTRAINT_NAME == "\"" + AName + "\""))
                return item.get();
        return nullptr;
    }

    static inline std::string* FSourcePath = nullptr;
    fb::ClientLibraries FLibs;
    std::unique_ptr<veltra::TDBConnection> FSource;
};

// ---- names ----------------------------------------------------------------------

struct TNameCase {
    const char* Table;
    const char* Type;
    const char* SourceName;  // empty: the only one of its kind on the table
    const char* Key;
};

TEST_F(ConstraintReader, NamesFollowThePatternsAndKeepDesignerNames) {
    const TNameCase cases[] = {
        {"ORDERS", "PRIMARY KEY", "INTEG_12", "PK_ORDERS"},
        {"REGIONS", "PRIMARY KEY", "", "PK_REGIONS"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "PRIMARY KEY", "", "PK_ABCDEFGHIJKLMNOPQRSTUVWXYZ0"},
        {"CUSTOMERS", "FOREIGN KEY", "INTEG_7", "FK_7_CUSTOME"},
        {"CUSTOMERS", "FOREIGN KEY", "INTEG_1234", "FK_123_CUSTOME"},
        {"ORDERS", "FOREIGN KEY", "FK_ORDERS_CUSTOMER", "FK_ORDERS_CUSTOMER"},
        {"LINE_NOTES", "FOREIGN KEY", "FK_LINE_NOTES_LINES", "FK_LINE_NOTES_LINES"},
        {"REGIONS", "UNIQUE", "UQ_REGIONS_CODE", "UQ_REGIONS_CODE"},
        {"CUSTOMERS", "UNIQUE", "INTEG_1301", "IX_130_CUSTOME"},
        {"CUSTOMERS", "CHECK", "INTEG_1401", "CK_140_CUSTOME"},
        {"ORDERS", "", "IX_ORDERS_NOTE", "IX_ORDERS_NOTE"},
        {"CUSTOMERS", "", "IX_CUSTOMERS_UPPER", "IX_CUSTOMERS_UPPER"},
    };
    auto list = LoadSource();
    ASSERT_NE(list, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + " " + c.Type + " " + c.SourceName);
        const auto* item = Find(*list, c.Table, c.Type, c.SourceName);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->KEY, "\"" + std::string(c.Key) + "\"");
        EXPECT_EQ(item->ID, 0);
    }

    // A check the server named on ORDERS: CK_, up to three digits, the table.
    const auto* check = Find(*list, "ORDERS", "CHECK");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(std::regex_match(check->KEY, std::regex(R"("CK_[0-9]{1,3}_ORDERS")"))) << check->KEY;
}

TEST_F(ConstraintReader, GeneratedNamesNeverCollide) {
    auto list = LoadSource();
    ASSERT_NE(list, nullptr);

    // Two foreign keys, two unique constraints of one table, two checks of
    // two tables sharing seven letters, two primary keys of tables sharing 27:
    // the first keeps the pattern, the second gets a distinct name.
    const TNameCase cases[] = {
        {"CUSTOMERS", "FOREIGN KEY", "INTEG_1234", "FK_123_CUSTOME"},
        {"CUSTOMERS", "FOREIGN KEY", "INTEG_1239", "FK_1239_CUSTOME"},
        {"CUSTOMERS", "UNIQUE", "INTEG_1301", "IX_130_CUSTOME"},
        {"CUSTOMERS", "UNIQUE", "INTEG_1305", "IX_1305_CUSTOME"},
        {"CUSTOMERS", "CHECK", "INTEG_1401", "CK_140_CUSTOME"},
        {"CUSTOMERS_ARCHIVE", "CHECK", "INTEG_1402", "CK_1402_CUSTOME"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "PRIMARY KEY", "", "PK_ABCDEFGHIJKLMNOPQRSTUVWXYZ0"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0999", "PRIMARY KEY", "", "PK_ABCDEFGHIJKLMNOPQRSTUVWXYZ_2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + " " + c.Type + " " + c.SourceName);
        const auto* item = Find(*list, c.Table, c.Type, c.SourceName);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->KEY, "\"" + std::string(c.Key) + "\"");
        // The statement names the object by its new name.
        EXPECT_NE(item->SCRIPT.find(" ADD CONSTRAINT " + item->KEY + " "), std::string::npos) << item->SCRIPT;
    }
    EXPECT_EQ(Find(*list, "CUSTOMERS", "UNIQUE", "INTEG_1305")->SCRIPT,
              R"(ALTER TABLE "CUSTOMERS" ADD CONSTRAINT "IX_1305_CUSTOME" UNIQUE (#000#"PHONE") USING  INDEX "IX_1305_CUSTOME";)");

    std::set<std::string> keys;
    for (const auto& item : *list) {
        EXPECT_TRUE(keys.insert(item->KEY).second) << "twice: " << item->KEY;
        EXPECT_LE(item->KEY.size(), 31u + 2u) << item->KEY;
    }
}

TEST(ConstraintNames, FallBackPastNamesTheDesignerTook) {
    // The whole-number name is taken too: a running suffix follows.
    TStructConstraint_Model_List list;
    auto add = [&](const char* table, const char* type, const char* name, const char* key) {
        auto* item = list.New();
        item->RELATION_NAME = std::string("\"") + table + "\"";
        item->CONSTRAINT_TYPE = type;
        item->CONSTRAINT_NAME = std::string("\"") + name + "\"";
        item->KEY = std::string("\"") + key + "\"";
        item->SCRIPT = "ALTER TABLE " + item->RELATION_NAME + " ADD CONSTRAINT " + item->KEY + " CHECK (A > 0);";
    };
    add("CUSTOMERS", "CHECK", "INTEG_1001", "CK_100_CUSTOME");
    add("CUSTOMERS", "CHECK", "INTEG_1002", "CK_100_CUSTOME");
    add("CUSTOMERS", "CHECK", "CK_1002_CUSTOME", "CK_1002_CUSTOME");
    add("CUSTOMERS", "", "CK_100_CUSTOME_2", "CK_100_CUSTOME_2");  // an index
    TStructConstraint_DAO::MakeKeysDistinct(list);
    EXPECT_EQ(list[0]->KEY, "\"CK_100_CUSTOME\"");
    EXPECT_EQ(list[1]->KEY, "\"CK_100_CUSTOME_3\"");
    EXPECT_EQ(list[1]->SCRIPT, R"(ALTER TABLE "CUSTOMERS" ADD CONSTRAINT "CK_100_CUSTOME_3" CHECK (A > 0);)");
    EXPECT_EQ(list[2]->KEY, "\"CK_1002_CUSTOME\"");
    EXPECT_EQ(list[3]->KEY, "\"CK_100_CUSTOME_2\"");
}

// ---- texts -----------------------------------------------------------------------

TEST_F(ConstraintReader, TextsOfEveryKind) {
    struct TTextCase {
        const char* Table;
        const char* Type;
        const char* SourceName;
        std::string Script;
    };
    const std::vector<TTextCase> cases = {
        {"ORDERS", "PRIMARY KEY", "INTEG_12", R"(ALTER TABLE "ORDERS" ADD CONSTRAINT "PK_ORDERS" PRIMARY KEY ("ID");)"},
        // Key columns in key order, not in name order.
        {"LINES", "PRIMARY KEY", "", R"(ALTER TABLE "LINES" ADD CONSTRAINT "PK_LINES" PRIMARY KEY ("B_COL","A_COL");)"},
        // A descending key stays descending, its index named as the key.
        {"RECENT_FIRST", "PRIMARY KEY", "",
         R"(ALTER TABLE "RECENT_FIRST" ADD CONSTRAINT "PK_RECENT_FIRST" PRIMARY KEY ("ID") USING DESCENDING INDEX "PK_RECENT_FIRST";)"},
        {"CUSTOMERS", "FOREIGN KEY", "INTEG_7",
         R"(ALTER TABLE "CUSTOMERS" ADD CONSTRAINT "FK_7_CUSTOME" FOREIGN KEY ("REGION_ID") REFERENCES )" + std::string(R"("REGIONS")") +
             R"(("ID"))"},
        // Referential actions: both CASCADE, update rule first ...
        {"CUSTOMERS", "FOREIGN KEY", "INTEG_1234",
         R"(ALTER TABLE "CUSTOMERS" ADD CONSTRAINT "FK_123_CUSTOME" FOREIGN KEY ("REGION_CODE") REFERENCES )" +
             std::string(R"("REGIONS")") + R"(("CODE") ON UPDATE CASCADE  ON DELETE CASCADE)"},
        // ... SET NULL and SET DEFAULT kept as well.
        {"CUSTOMERS", "FOREIGN KEY", "INTEG_1239",
         R"(ALTER TABLE "CUSTOMERS" ADD CONSTRAINT "FK_1239_CUSTOME" FOREIGN KEY ("HOME_REGION") REFERENCES )" +
             std::string(R"("REGIONS")") + R"(("ID") ON DELETE SET NULL)"},
        {"LINE_NOTES", "FOREIGN KEY", "FK_LINE_NOTES_LINES",
         R"(ALTER TABLE "LINE_NOTES" ADD CONSTRAINT "FK_LINE_NOTES_LINES" FOREIGN KEY ("LINE_B","LINE_A") REFERENCES )" +
             std::string(R"("LINES")") + R"(("B_COL","A_COL")  USING DESCENDING INDEX "FK_LINE_NOTES_LINES")"},
        // Unique constraints: descending, and ascending with two blanks.
        {"CUSTOMERS", "UNIQUE", "INTEG_1301",
         R"(ALTER TABLE "CUSTOMERS" ADD CONSTRAINT "IX_130_CUSTOME" UNIQUE (#000#"EMAIL") USING DESCENDING INDEX "IX_130_CUSTOME";)"},
        {"REGIONS", "UNIQUE", "UQ_REGIONS_CODE",
         R"(ALTER TABLE "REGIONS" ADD CONSTRAINT "UQ_REGIONS_CODE" UNIQUE (#000#"CODE") USING  INDEX "UQ_REGIONS_CODE";)"},
        {"CUSTOMERS", "CHECK", "INTEG_1401", R"(ALTER TABLE "CUSTOMERS" ADD CONSTRAINT "CK_140_CUSTOME" CHECK (AGE >= 0);)"},
        // Plain indexes: uniqueness and direction kept, marked column lists,
        // an expression index COMPUTED BY its expression.
        {"ORDERS", "", "IX_ORDERS_NOTE", R"(CREATE INDEX "IX_ORDERS_NOTE" ON "ORDERS" (#000#"NOTE");)"},
        {"LINES", "", "IX_LINES_QTY_B", R"(CREATE INDEX "IX_LINES_QTY_B" ON "LINES" (#000#"QTY",#001#"B_COL");)"},
        {"REGIONS", "", "IX_REGIONS_NAME", R"(CREATE UNIQUE INDEX "IX_REGIONS_NAME" ON "REGIONS" (#000#"NAME");)"},
        {"ORDERS", "", "IX_ORDERS_AMOUNT", R"(CREATE DESCENDING INDEX "IX_ORDERS_AMOUNT" ON "ORDERS" (#000#"AMOUNT");)"},
        {"CUSTOMERS", "", "IX_CUSTOMERS_UPPER",
         R"(CREATE INDEX "IX_CUSTOMERS_UPPER" ON "CUSTOMERS" COMPUTED BY (UPPER(NAME));)"},
    };
    auto list = LoadSource();
    ASSERT_NE(list, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + " " + c.Type + " " + c.SourceName);
        const auto* item = Find(*list, c.Table, c.Type, c.SourceName);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->SCRIPT, c.Script);
    }
    // A server-named foreign key with SET DEFAULT on update, SET NULL on delete.
    std::string strOrdersRegion;
    for (const auto& item : *list)
        if (item->RELATION_NAME == "\"ORDERS\"" && item->CONSTRAINT_TYPE == "FOREIGN KEY" &&
            item->CONSTRAINT_NAME != "\"FK_ORDERS_CUSTOMER\"")
            strOrdersRegion = item->SCRIPT;
    EXPECT_NE(strOrdersRegion.find(R"(("ID") ON UPDATE SET DEFAULT  ON DELETE SET NULL)"), std::string::npos) << strOrdersRegion;

    // The inactive index is not reported; the list is sorted by kind, table, name.
    EXPECT_EQ(Find(*list, "CUSTOMERS", "", "IX_INACTIVE"), nullptr);
    const std::vector<std::string> order = {"", "CHECK", "FOREIGN KEY", "PRIMARY KEY", "UNIQUE"};
    for (int i = 1; i < list->Count(); ++i) {
        const auto& a = *(*list)[i - 1];
        const auto& b = *(*list)[i];
        const auto ra = std::find(order.begin(), order.end(), a.CONSTRAINT_TYPE) - order.begin();
        const auto rb = std::find(order.begin(), order.end(), b.CONSTRAINT_TYPE) - order.begin();
        ASSERT_LT(rb, static_cast<long>(order.size()));
        EXPECT_TRUE(ra < rb || (ra == rb && (a.RELATION_NAME < b.RELATION_NAME ||
                                             (a.RELATION_NAME == b.RELATION_NAME && a.CONSTRAINT_NAME < b.CONSTRAINT_NAME))))
            << a.KEY << " before " << b.KEY;
    }
    EXPECT_EQ(list->Count(), 26);
}

TEST_F(ConstraintReader, EveryKindWhateverTheConstraintArgument) {
    TStructConstraint_DAO dao(FSource.get());
    const int intAll = dao.LoadList(TTypeAction::ttaSave, TTypeConstraint::tctAll)->Count();
    for (auto kind : {TTypeConstraint::tctPrimaryKey, TTypeConstraint::tctForeignKey, TTypeConstraint::tctIndex,
                      TTypeConstraint::tctUnique, TTypeConstraint::tctCheck}) {
        auto list = dao.LoadList(TTypeAction::ttaLoad, kind);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Count(), intAll);
    }
}

// ---- on a fresh database, and back ------------------------------------------------

TEST_F(ConstraintReader, CreateTextsRunOnAFreshDatabaseAndDropFormRemovesThem) {
    auto source = LoadSource();
    ASSERT_NE(source, nullptr);

    const std::string targetPath = TestEnv::Get().NewDatabasePath("constraint_target");
    CreateDatabase(targetPath, kTables);
    auto target = ConnectTestDatabase(FLibs, targetPath);

    // Primary keys, unique constraints (a foreign key may reference one),
    // foreign keys, then checks and indexes.
    auto runPass = [&](auto AAccept) {
        for (const auto& item : *source) {
            if (AAccept(item->CONSTRAINT_TYPE)) {
                ASSERT_NO_THROW(target->ExecSQL(WithoutMarkers(item->SCRIPT))) << item->SCRIPT;
            }
        }
    };
    runPass([](const std::string& t) { return t == "PRIMARY KEY"; });
    runPass([](const std::string& t) { return t == "UNIQUE"; });
    runPass([](const std::string& t) { return t == "FOREIGN KEY"; });
    runPass([](const std::string& t) { return t == "CHECK" || t.empty(); });

    // Read back from the target: the objects carry the new names, so the
    // target describes itself with the same names and the same texts
    // (directions, uniqueness, rules and column order survived).
    TStructConstraint_DAO dao(target.get());
    auto back = dao.LoadList(TTypeAction::ttaSave, TTypeConstraint::tctAll);
    ASSERT_NE(back, nullptr);
    std::map<std::string, std::string> want, got;
    for (const auto& item : *source) want[item->KEY] = item->CONSTRAINT_TYPE + " " + item->SCRIPT;
    for (const auto& item : *back) {
        EXPECT_EQ(item->KEY, item->CONSTRAINT_NAME);
        got[item->KEY] = item->CONSTRAINT_TYPE + " " + item->SCRIPT;
    }
    EXPECT_EQ(got, want);

    // Drop form of the target.
    auto drop = dao.LoadList(TTypeAction::ttaDrop, TTypeConstraint::tctAll);
    ASSERT_NE(drop, nullptr);
    const std::map<std::string, std::string> dropCases = {
        {"\"PK_ORDERS\"", R"(ALTER TABLE"ORDERS" DROP CONSTRAINT "PK_ORDERS";)"},
        {"\"FK_1239_CUSTOME\"", R"(ALTER TABLE"CUSTOMERS" DROP CONSTRAINT "FK_1239_CUSTOME";)"},
        {"\"IX_130_CUSTOME\"", R"(ALTER TABLE"CUSTOMERS" DROP CONSTRAINT "IX_130_CUSTOME";)"},
        {"\"CK_140_CUSTOME\"", R"(ALTER TABLE"CUSTOMERS" DROP CONSTRAINT "CK_140_CUSTOME";)"},
        {"\"IX_ORDERS_NOTE\"", R"(DROP INDEX "IX_ORDERS_NOTE";)"},
        {"\"IX_CUSTOMERS_UPPER\"", R"(DROP INDEX "IX_CUSTOMERS_UPPER";)"},
    };
    for (const auto& [key, script] : dropCases) {
        auto it = std::find_if(drop->begin(), drop->end(), [&](const auto& item) { return item->KEY == key; });
        ASSERT_NE(it, drop->end()) << key;
        EXPECT_EQ((*it)->SCRIPT, script);
    }
    // Foreign keys first (one references a unique constraint), then indexes,
    // checks and uniques, then primary keys. Afterwards nothing is left.
    auto dropPass = [&](auto AAccept) {
        for (const auto& item : *drop) {
            if (AAccept(item->CONSTRAINT_TYPE)) {
                ASSERT_NO_THROW(target->ExecSQL(item->SCRIPT)) << item->SCRIPT;
            }
        }
    };
    dropPass([](const std::string& t) { return t == "FOREIGN KEY"; });
    dropPass([](const std::string& t) { return t != "PRIMARY KEY" && t != "FOREIGN KEY"; });
    dropPass([](const std::string& t) { return t == "PRIMARY KEY"; });
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop, TTypeConstraint::tctAll), nullptr);
}

TEST_F(ConstraintReader, NothingToReportGivesNoList) {
    const std::string path = TestEnv::Get().NewDatabasePath("constraint_empty");
    CreateDatabase(path, "CREATE TABLE T (A INTEGER NOT NULL);\nCOMMIT;\n");
    auto conn = ConnectTestDatabase(FLibs, path);
    TStructConstraint_DAO dao(conn.get());
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave, TTypeConstraint::tctAll), nullptr);
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop, TTypeConstraint::tctAll), nullptr);
}

}  // namespace
}  // namespace orvik::test
