// The procedure reader against real Firebird 3 databases: the marked
// parameter lists, heads with and without parameters, long sources, the
// drop form, and the texts run on a fresh database the way the engine runs
// them (empty bodies first, then the full texts).
#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/procedure_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

// What the engine's procedure step does to a text before running it when no
// domain is renamed: the position markers #000# to #299# go, and so do the
// "|" around the domain names.
std::string WithoutMarkers(std::string AText) {
    static const std::regex reMarker("#[0-2][0-9][0-9]#");
    AText = std::regex_replace(AText, reMarker, "");
    AText.erase(std::remove(AText.begin(), AText.end(), '|'), AText.end());
    return AText;
}

std::map<std::string, const TStructProcedure_Model*> ByName(const TStructProcedure_Model_List& AList) {
    std::map<std::string, const TStructProcedure_Model*> out;
    for (const auto& item : AList) out[item->PROCEDURE_NAME] = item.get();
    return out;
}

class ProcedureReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestEnv::Get().HasServer()); }

    std::unique_ptr<veltra::TDBConnection> Open(const std::string& path) { return ConnectTestDatabase(FLibs, path); }

    fb::ClientLibraries FLibs;
};

const std::string kDomains =
    "CREATE DOMAIN DM_INT AS INTEGER DEFAULT 0;\n"
    "CREATE DOMAIN DM_TXT AS VARCHAR(20);\n"
    "CREATE DOMAIN \"dm lower\" AS VARCHAR(10);\n"
    "CREATE DOMAIN DM_LONG AS VARCHAR(300);\n";

// A default far longer than a short work variable.
const std::string kLongDefault = "'" + std::string(150, 'L') + "'";

// Every parameter is declared with a named domain, so the texts run on a
// target that has the same domains. P_CALLER calls P_OUT, so P_OUT must
// exist (at least empty) before P_CALLER is created.
const std::string kProcedures =
    "SET TERM ^;\n"
    "CREATE PROCEDURE P_NOPAR AS BEGIN END^\n"
    "CREATE PROCEDURE P_IN (A DM_INT, B DM_TXT = 'x', C DM_LONG = " + kLongDefault + ")\n"
    "AS DECLARE VARIABLE V INTEGER; BEGIN V = A; END^\n"
    "CREATE PROCEDURE P_OUT RETURNS (R DM_INT, S DM_TXT) AS BEGIN R = 1; S = 'two'; SUSPEND; END^\n"
    "CREATE PROCEDURE P_CALLER (Q DM_INT, W \"dm lower\" DEFAULT 'd') RETURNS (R DM_INT)\n"
    "AS BEGIN FOR SELECT R FROM P_OUT INTO :R DO SUSPEND; END^\n"
    "CREATE PROCEDURE \"proc lower\" RETURNS (\"Out\" \"dm lower\") AS BEGIN \"Out\" = 'a'; SUSPEND; END^\n"
    "SET TERM ;^\n"
    "COMMIT;\n";

const std::string CRLF = "\r\n";

// A marked list as the reader gives it: the entries joined by "," each
// starting on a new line, a line break at the end. The server pads the empty
// first separator to one blank (IIF of '' and ',' is a CHAR(1)), so a list
// starts with a blank; the blank is harmless in a parameter list.
std::string MarkedList(std::initializer_list<std::string> AEntries) {
    std::string out = " ";
    bool blnFirst = true;
    for (const auto& entry : AEntries) {
        out += (blnFirst ? "" : ",") + CRLF + entry;
        blnFirst = false;
    }
    return out + CRLF;
}

TEST_F(ProcedureReader, MarkedParameterListsAndHeads) {
    const std::string path = TestEnv::Get().NewDatabasePath("proc_lists");
    CreateDatabase(path, kDomains + kProcedures);
    auto conn = Open(path);
    TStructProcedure_DAO dao(conn.get());

    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);

    // Name order, names in double quotes, KEY a copy of the name.
    std::vector<std::string> names;
    for (const auto& item : *list) {
        names.push_back(item->PROCEDURE_NAME);
        EXPECT_EQ(item->KEY, item->PROCEDURE_NAME);
        EXPECT_EQ(item->ID, 0);
        EXPECT_TRUE(item->SOURCE.empty());
    }
    EXPECT_EQ(names, (std::vector<std::string>{R"("P_CALLER")", R"("P_IN")", R"("P_NOPAR")", R"("P_OUT")",
                                               R"("proc lower")"}));

    struct TCase {
        const char* Name;
        std::string In, Out, Source;
    };
    const TCase cases[] = {
        {R"("P_NOPAR")", "", "", "BEGIN END"},
        // The domain's own DEFAULT is not repeated; the parameter's is.
        {R"("P_IN")", MarkedList({R"(#000#"A" |"DM_INT"|)", R"(#001#"B" |"DM_TXT"| = 'x')",
                                R"(#002#"C" |"DM_LONG"| = )" + kLongDefault}), "",
         "DECLARE VARIABLE V INTEGER; BEGIN V = A; END"},
        {R"("P_OUT")", "", MarkedList({R"(#000#"R" |"DM_INT"|)", R"(#001#"S" |"DM_TXT"|)"}),
         "BEGIN R = 1; S = 'two'; SUSPEND; END"},
        {R"("P_CALLER")", MarkedList({R"(#000#"Q" |"DM_INT"|)", R"(#001#"W" |"dm lower"| DEFAULT 'd')"}),
         MarkedList({R"(#000#"R" |"DM_INT"|)"}), "BEGIN FOR SELECT R FROM P_OUT INTO :R DO SUSPEND; END"},
        {R"("proc lower")", "", MarkedList({R"(#000#"Out" |"dm lower"|)"}), R"(BEGIN "Out" = 'a'; SUSPEND; END)"},
    };
    auto byName = ByName(*list);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(byName.count(c.Name));
        const auto& item = *byName.at(c.Name);
        EXPECT_EQ(item.PARAMETER_IN_NAME, c.In);
        EXPECT_EQ(item.PARAMETER_OUT_NAME, c.Out);
        EXPECT_EQ(item.PROCEDURE_SOURCE, c.Source);

        std::string head = std::string(" CREATE OR ALTER PROCEDURE ") + c.Name;
        if (!c.In.empty()) head += " ( " + c.In + " ) ";
        if (!c.Out.empty()) head += " RETURNS ( " + c.Out + " ) ";
        head += " AS ";
        EXPECT_EQ(item.CLEAN, head + "BEGIN SUSPEND; END;");
        EXPECT_EQ(item.SCRIPT, head + c.Source);
    }
    EXPECT_EQ(byName.at(R"("P_NOPAR")")->SCRIPT, R"( CREATE OR ALTER PROCEDURE "P_NOPAR" AS BEGIN END)");
}

TEST_F(ProcedureReader, ParameterOfABaseTypeIsMarkedWithItsImplicitDomain) {
    const std::string path = TestEnv::Get().NewDatabasePath("proc_basetype");
    CreateDatabase(path,
                   "SET TERM ^;\n"
                   "CREATE PROCEDURE P_BASE (A INTEGER, B VARCHAR(5) DEFAULT 'q') AS BEGIN END^\n"
                   "SET TERM ;^\nCOMMIT;\n");
    auto conn = Open(path);
    TStructProcedure_DAO dao(conn.get());
    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    const std::regex reList(" \r\n#000#\"A\" \\|\"RDB\\$[0-9]+\"\\|,\r\n#001#\"B\" \\|\"RDB\\$[0-9]+\"\\| DEFAULT 'q'\r\n");
    EXPECT_TRUE(std::regex_match((*list)[0]->PARAMETER_IN_NAME, reList)) << (*list)[0]->PARAMETER_IN_NAME;
    EXPECT_EQ((*list)[0]->PARAMETER_OUT_NAME, "");
}

TEST_F(ProcedureReader, ParametersKeepNotNullTypeOfAndTypeOfColumn) {
    const std::string path = TestEnv::Get().NewDatabasePath("proc_forms");
    CreateDatabase(path, kDomains +
                             "CREATE TABLE T_SRC (ID INTEGER NOT NULL, NAME VARCHAR(20));\n"
                             "SET TERM ^;\n"
                             "CREATE PROCEDURE P_FORMS (A DM_INT NOT NULL, B TYPE OF DM_TXT, C TYPE OF COLUMN T_SRC.NAME "
                             "NOT NULL = 'x') RETURNS (R TYPE OF COLUMN T_SRC.ID, S DM_INT NOT NULL) AS BEGIN SUSPEND; END^\n"
                             "SET TERM ;^\nCOMMIT;\n");
    auto conn = Open(path);
    TStructProcedure_DAO dao(conn.get());
    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    const auto& item = *(*list)[0];

    // The full lists: NOT NULL before the default, TYPE OF before the marked
    // domain, TYPE OF COLUMN with the table's column.
    const std::regex reIn(R"( \r\n#000#"A" \|"DM_INT"\| NOT NULL,\r\n#001#"B" TYPE OF \|"DM_TXT"\|,)"
                          R"(\r\n#002#"C" TYPE OF COLUMN "T_SRC"."NAME" NOT NULL = 'x'\r\n)");
    EXPECT_TRUE(std::regex_match(item.PARAMETER_IN_NAME, reIn)) << item.PARAMETER_IN_NAME;
    EXPECT_EQ(item.PARAMETER_OUT_NAME,
              MarkedList({R"(#000#"R" TYPE OF COLUMN "T_SRC"."ID")", R"(#001#"S" |"DM_INT"| NOT NULL)"}));

    // The clean lists give a TYPE OF COLUMN parameter its own domain: the
    // empty procedure is made before the table exists.
    const std::regex reCleanIn(R"( \r\n#000#"A" \|"DM_INT"\| NOT NULL,\r\n#001#"B" TYPE OF \|"DM_TXT"\|,)"
                               R"(\r\n#002#"C" \|"RDB\$[0-9]+"\| NOT NULL = 'x'\r\n)");
    EXPECT_TRUE(std::regex_match(item.PARAMETER_IN_CLEAN, reCleanIn)) << item.PARAMETER_IN_CLEAN;
    const std::regex reCleanOut(R"( \r\n#000#"R" \|"RDB\$[0-9]+"\|,\r\n#001#"S" \|"DM_INT"\| NOT NULL\r\n)");
    EXPECT_TRUE(std::regex_match(item.PARAMETER_OUT_CLEAN, reCleanOut)) << item.PARAMETER_OUT_CLEAN;
    EXPECT_EQ(item.CLEAN, " CREATE OR ALTER PROCEDURE \"P_FORMS\" ( " + item.PARAMETER_IN_CLEAN + " )  RETURNS ( " +
                              item.PARAMETER_OUT_CLEAN + " )  AS BEGIN SUSPEND; END;");
    EXPECT_EQ(item.SCRIPT, " CREATE OR ALTER PROCEDURE \"P_FORMS\" ( " + item.PARAMETER_IN_NAME + " )  RETURNS ( " +
                               item.PARAMETER_OUT_NAME + " )  AS BEGIN SUSPEND; END");
}

TEST_F(ProcedureReader, TextsRunOnAFreshDatabaseEmptyBodiesFirst) {
    // A source longer than any 32K work variable is read whole.
    const std::string longComment = "/*" + std::string(40000, 'c') + "*/";
    const std::string source = TestEnv::Get().NewDatabasePath("proc_source");
    CreateDatabase(source, kDomains + kProcedures +
                               "SET TERM ^;\n"
                               "CREATE PROCEDURE P_LONG RETURNS (N DM_INT) AS BEGIN N = 7; " +
                               longComment + " SUSPEND; END^\nSET TERM ;^\nCOMMIT;\n");
    auto connSource = Open(source);
    TStructProcedure_DAO dao(connSource.get());
    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    auto byName = ByName(*list);
    ASSERT_TRUE(byName.count(R"("P_LONG")"));
    EXPECT_EQ(byName.at(R"("P_LONG")")->PROCEDURE_SOURCE, "BEGIN N = 7; " + longComment + " SUSPEND; END");

    // P_CALLER comes before P_OUT in name order: it only creates because
    // every procedure first exists with an empty body.
    const std::string target = TestEnv::Get().NewDatabasePath("proc_target");
    CreateDatabase(target, kDomains);
    auto connTarget = Open(target);
    for (const auto& item : *list) ASSERT_NO_THROW(connTarget->ExecSQL(WithoutMarkers(item->CLEAN))) << item->CLEAN;
    for (const auto& item : *list)
        ASSERT_NO_THROW(connTarget->ExecSQL(WithoutMarkers(item->SCRIPT))) << item->SCRIPT;

    // Read back from the target, the procedures are the same.
    dao.SetConnection(connTarget.get());
    auto copy = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Count(), list->Count());
    for (int i = 0; i < list->Count(); ++i) {
        EXPECT_EQ((*copy)[i]->SCRIPT, (*list)[i]->SCRIPT);
        EXPECT_EQ((*copy)[i]->CLEAN, (*list)[i]->CLEAN);
    }

    // And they work.
    std::vector<std::string> rows;
    connTarget->Query("SELECT R FROM P_CALLER(1, 'x')", {}, [](const auto&) {},
                      [&](const std::vector<fb::Value>& row) { rows.push_back(row[0].AsString()); });
    EXPECT_EQ(rows, std::vector<std::string>{"1"});
}

TEST_F(ProcedureReader, DropFormKeepsCleanAndEmptiesTheTarget) {
    const std::string path = TestEnv::Get().NewDatabasePath("proc_drop");
    CreateDatabase(path, kDomains + kProcedures);
    auto conn = Open(path);
    TStructProcedure_DAO dao(conn.get());

    auto created = dao.LoadList(TTypeAction::ttaSave);
    auto list = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(list->Count(), created->Count());
    for (int i = 0; i < list->Count(); ++i) {
        const auto& item = *(*list)[i];
        SCOPED_TRACE(item.KEY);
        EXPECT_EQ(item.SCRIPT, "DROP PROCEDURE " + item.PROCEDURE_NAME + ";");
        EXPECT_EQ(item.CLEAN, (*created)[i]->CLEAN);
        EXPECT_TRUE(item.PROCEDURE_SOURCE.empty());
        EXPECT_TRUE(item.PARAMETER_IN_NAME.empty());
        EXPECT_TRUE(item.PARAMETER_OUT_NAME.empty());
        EXPECT_TRUE(item.SOURCE.empty());
    }
    EXPECT_EQ((*list)[0]->SCRIPT, R"(DROP PROCEDURE "P_CALLER";)");

    // As the engine runs them: every procedure emptied, then every one
    // dropped (P_OUT, still used by P_CALLER's body, is dropped after it is
    // no longer used). Afterwards there is no list in either phase.
    for (const auto& item : *list) ASSERT_NO_THROW(conn->ExecSQL(WithoutMarkers(item->CLEAN))) << item->CLEAN;
    for (const auto& item : *list) ASSERT_NO_THROW(conn->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop), nullptr);
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave), nullptr);
}

}  // namespace
}  // namespace orvik::test
