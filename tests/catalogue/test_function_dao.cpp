// The external function reader against real Firebird 3 databases: the
// declarations it writes give the target the very catalogue rows the source
// has (every way of passing an argument and a return value), functions that
// are not external are left out, and the drop form empties the target.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/function_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

// Declarations as Firebird 2.5 wrote them (from the ib_udf and fbudf
// libraries Firebird 3 still ships, and a few of no library, which are
// declared but never called).
const char* const kFunctions = R"(
DECLARE EXTERNAL FUNCTION STRLEN CSTRING(32767) RETURNS INTEGER BY VALUE
  ENTRY_POINT 'IB_UDF_strlen' MODULE_NAME 'ib_udf';
DECLARE EXTERNAL FUNCTION SUBSTR CSTRING(255), SMALLINT, SMALLINT RETURNS CSTRING(255) FREE_IT
  ENTRY_POINT 'IB_UDF_substr' MODULE_NAME 'ib_udf';
DECLARE EXTERNAL FUNCTION PI RETURNS DOUBLE PRECISION BY VALUE ENTRY_POINT 'IB_UDF_pi' MODULE_NAME 'ib_udf';
DECLARE EXTERNAL FUNCTION TRIM_NULL CSTRING(80) CHARACTER SET ISO8859_1 NULL RETURNS CSTRING(80) FREE_IT
  ENTRY_POINT 'IB_UDF_ltrim' MODULE_NAME 'ib_udf';
DECLARE EXTERNAL FUNCTION SRIGHT VARCHAR(100) BY DESCRIPTOR, SMALLINT, VARCHAR(100) BY DESCRIPTOR
  RETURNS PARAMETER 3 ENTRY_POINT 'right' MODULE_NAME 'fbudf';
DECLARE EXTERNAL FUNCTION I64NVL NUMERIC(18, 0) BY DESCRIPTOR, NUMERIC(18, 0) BY DESCRIPTOR
  RETURNS NUMERIC(18, 0) BY DESCRIPTOR ENTRY_POINT 'idNvl' MODULE_NAME 'fbudf';
DECLARE EXTERNAL FUNCTION ADDDAY TIMESTAMP, INTEGER RETURNS TIMESTAMP ENTRY_POINT 'addDay' MODULE_NAME 'fbudf';
DECLARE EXTERNAL FUNCTION STRING2BLOB VARCHAR(300) BY DESCRIPTOR, BLOB RETURNS PARAMETER 2
  ENTRY_POINT 'string2blob' MODULE_NAME 'fbudf';
DECLARE EXTERNAL FUNCTION BLOB_COPY BLOB RETURNS BLOB FREE_IT ENTRY_POINT 'blob_copy' MODULE_NAME 'orvik_none';
DECLARE EXTERNAL FUNCTION MIXED NUMERIC(9, 2), DECIMAL(4, 1), DATE, TIME, FLOAT, BIGINT, CHAR(3) CHARACTER SET UTF8
  RETURNS VARCHAR(10) CHARACTER SET WIN1252 BY DESCRIPTOR FREE_IT ENTRY_POINT 'mixed' MODULE_NAME 'orvik_none';
DECLARE EXTERNAL FUNCTION SCALARS INTEGER BY SCALAR_ARRAY RETURNS INTEGER BY VALUE
  ENTRY_POINT 'scalars' MODULE_NAME 'orvik_none';
DECLARE EXTERNAL FUNCTION "Quoted name" INTEGER RETURNS INTEGER BY VALUE ENTRY_POINT 'q' MODULE_NAME 'orvik_none';
COMMIT;
)";

// Everything the catalogue keeps of the external functions, one line each.
std::map<std::string, std::string> Catalogue(veltra::TDBConnection& AConnection) {
    // Each external function contributes one entry per argument row, keyed by its name and
    // argument position, so a difference shows up as one mismatched argument rather than as a
    // whole function.
    std::map<std::string, std::string> rows;
    // The LEFT JOIN keeps a function's columns even where it has no argument row. Restricting to
    // rows with a module name leaves out PSQL functions. The first callback is left empty; only
    // the row callback collects data.
    AConnection.Query(
        "SELECT TRIM(F.RDB$FUNCTION_NAME), TRIM(F.RDB$MODULE_NAME), TRIM(F.RDB$ENTRYPOINT), F.RDB$RETURN_ARGUMENT, "
        "A.RDB$ARGUMENT_POSITION, A.RDB$MECHANISM, A.RDB$FIELD_TYPE, A.RDB$FIELD_SUB_TYPE, A.RDB$FIELD_SCALE, "
        "A.RDB$FIELD_LENGTH, A.RDB$FIELD_PRECISION, A.RDB$CHARACTER_SET_ID, A.RDB$CHARACTER_LENGTH "
        "FROM RDB$FUNCTIONS F LEFT JOIN RDB$FUNCTION_ARGUMENTS A ON A.RDB$FUNCTION_NAME = F.RDB$FUNCTION_NAME "
        "WHERE F.RDB$MODULE_NAME IS NOT NULL",
        {}, [](const auto&) {},
        [&](const std::vector<fb::Value>& row) {
            std::string line;
            // Column 0, the function name, is skipped because it is already in the key. The
            // module, entry point, return argument and every type and character set column go into
            // the line, so a differing character set id alone makes two catalogues unequal.
            for (std::size_t i = 1; i < row.size(); ++i) line += (i > 1 ? "," : "") + row[i].AsString();
            // A second row with the same name and position would overwrite the first, so the map
            // holds one line per argument slot.
            rows[row[0].AsString() + "#" + row[4].AsString()] = line;
        });
    return rows;
}

class FunctionReader : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body runs when no server is available.
    void SetUp() override { ASSERT_TRUE(TestEnv::Get().HasServer()); }
    // Each fixture instance binds to the same shared client libraries rather than loading its own.
    fb::ClientLibraries& FLibs = SharedClientLibraries();
};

// The source is created with WIN1252 as its default character set. The comparison with an
// ISO8859_1 target below only passes if each declaration states the character set it needs.
TEST_F(FunctionReader, DeclarationsGiveTheTargetTheSourcesCatalogue) {
    const std::string sourcePath = TestEnv::Get().NewDatabasePath("udf_source");
    // A PSQL function of Firebird 3 is no external function.
    CreateDatabase(sourcePath, std::string(kFunctions) +
                                   "SET TERM ^;\nCREATE FUNCTION PSQL_TWICE (A INTEGER) RETURNS INTEGER AS "
                                   "BEGIN RETURN 2 * A; END^\nSET TERM ;^\nCOMMIT;\n",
                   "WIN1252");
    auto source = ConnectTestDatabase(FLibs, sourcePath);
    TStructFunction_DAO dao(source.get());
    // The save form yields the create texts. A null list, not an empty one, is what the reader
    // gives when nothing is found, as the tests further down rely on.
    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);

    std::map<std::string, const TStructFunction_Model*> byName;
    // FUNCTION_NAME is stored double-quoted, so the lookups below use quoted keys.
    for (const auto& item : *list) byName[item->FUNCTION_NAME] = item.get();
    // The twelve declarations in kFunctions give twelve models and nothing more. The PSQL function
    // and the join's multiple argument rows add no extra entries.
    EXPECT_EQ(byName.size(), 12u);
    EXPECT_FALSE(byName.contains(R"("PSQL_TWICE")"));
    ASSERT_TRUE(byName.contains(R"("Quoted name")"));

    // A few texts as they read.
    const std::map<std::string, std::string> texts = {
        {R"("STRLEN")", "DECLARE EXTERNAL FUNCTION \"STRLEN\"\r\n  CSTRING(32767) CHARACTER SET WIN1252\r\n"
                        "  RETURNS INTEGER BY VALUE\r\n  ENTRY_POINT 'IB_UDF_strlen' MODULE_NAME 'ib_udf';"},
        {R"("PI")", "DECLARE EXTERNAL FUNCTION \"PI\"\r\n  RETURNS DOUBLE PRECISION BY VALUE\r\n"
                    "  ENTRY_POINT 'IB_UDF_pi' MODULE_NAME 'ib_udf';"},
        {R"("SRIGHT")", "DECLARE EXTERNAL FUNCTION \"SRIGHT\"\r\n  VARCHAR(100) CHARACTER SET WIN1252 BY DESCRIPTOR,\r\n"
                        "  SMALLINT,\r\n  VARCHAR(100) CHARACTER SET WIN1252 BY DESCRIPTOR\r\n  RETURNS PARAMETER 3\r\n"
                        "  ENTRY_POINT 'right' MODULE_NAME 'fbudf';"},
        {R"("BLOB_COPY")", "DECLARE EXTERNAL FUNCTION \"BLOB_COPY\"\r\n  BLOB\r\n  RETURNS BLOB FREE_IT\r\n"
                           "  ENTRY_POINT 'blob_copy' MODULE_NAME 'orvik_none';"},
        {R"("TRIM_NULL")", "DECLARE EXTERNAL FUNCTION \"TRIM_NULL\"\r\n  CSTRING(80) CHARACTER SET ISO8859_1 NULL\r\n"
                           "  RETURNS CSTRING(80) CHARACTER SET WIN1252 FREE_IT\r\n"
                           "  ENTRY_POINT 'IB_UDF_ltrim' MODULE_NAME 'ib_udf';"},
    };
    // The texts use CRLF line breaks. An argument declared without a character set, such as
    // STRLEN's, gets the source default WIN1252 written out. TRIM_NULL keeps ISO8859_1 on its
    // argument while its return value gets WIN1252. BLOB arguments get none. at() fails the test
    // on a missing name.
    for (const auto& [name, text] : texts) EXPECT_EQ(byName.at(name)->SCRIPT, text) << name;
    // Firebird 3 asks for a privilege Firebird 2 did not know.
    EXPECT_EQ(byName.at(R"("Quoted name")")->SCRIPT_GRANT, R"(GRANT EXECUTE ON FUNCTION "Quoted name" TO PUBLIC;)");

    // Declared on a database of another default character set, they make
    // the same catalogue rows, argument by argument.
    const std::string targetPath = TestEnv::Get().NewDatabasePath("udf_target");
    // ISO8859_1 differs from the source default, so any character set the texts left implicit
    // would end up as a different id in the target's catalogue.
    CreateDatabase(targetPath, "COMMIT;", "ISO8859_1");
    auto target = ConnectTestDatabase(FLibs, targetPath);
    for (const auto& item : *list) {
        ASSERT_NO_THROW(target->ExecSQL(item->SCRIPT)) << item->SCRIPT;
        // The grant text is run as well, so it must be valid on the target.
        ASSERT_NO_THROW(target->ExecSQL(item->SCRIPT_GRANT)) << item->SCRIPT_GRANT;
    }
    // The declarations are committed before the catalogue is compared and before the same DAO is
    // pointed at the target for the drop list.
    target->Commit();
    EXPECT_EQ(Catalogue(*target), Catalogue(*source));

    // The drop form of the target drops every one of them.
    dao.SetConnection(target.get());
    auto drop = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(drop, nullptr);
    // The target's drop list must name exactly as many functions as the source's save list.
    ASSERT_EQ(drop->Count(), list->Count());
    // ADDDAY is the alphabetically first of the twelve names, and the first drop item carries it
    // as DROP EXTERNAL FUNCTION with the name quoted.
    EXPECT_EQ((*drop)[0]->SCRIPT, R"(DROP EXTERNAL FUNCTION "ADDDAY";)");
    for (const auto& item : *drop) {
        // Drop items carry no grant text; only their SCRIPT is run.
        EXPECT_EQ(item->SCRIPT_GRANT, "");
        ASSERT_NO_THROW(target->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    }
    target->Commit();
    // Once every function is dropped and committed, both forms give no list at all.
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop), nullptr);
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave), nullptr);
}

// Both databases use the default character set here, and only SCRIPT is run on the target, not the
// grant texts. A function declared from a text must compute the same results as the original.
TEST_F(FunctionReader, ADeclaredFunctionWorksOnTheTarget) {
    const std::string sourcePath = TestEnv::Get().NewDatabasePath("udf_call_source");
    CreateDatabase(sourcePath, kFunctions);
    const std::string targetPath = TestEnv::Get().NewDatabasePath("udf_call_target");
    CreateDatabase(targetPath, "COMMIT;");
    auto source = ConnectTestDatabase(FLibs, sourcePath);
    auto target = ConnectTestDatabase(FLibs, targetPath);
    TStructFunction_DAO dao(source.get());
    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    for (const auto& item : *list) ASSERT_NO_THROW(target->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    target->Commit();

    // Only functions from ib_udf and fbudf are called. The declarations whose module is orvik_none
    // are created but never executed.
    const std::string sql = "SELECT STRLEN('four'), SUBSTR('converter', 4, 6), TRIM_NULL(NULL), "
                            "SRIGHT('firebird', 4), I64NVL(NULL, 7), ADDDAY(TIMESTAMP '2024-02-28 10:00', 2) "
                            "FROM RDB$DATABASE";
    // A null result is recorded as "<null>", so it cannot be confused with an empty string.
    auto row = [&](veltra::TDBConnection& AConnection) {
        std::vector<std::string> values;
        AConnection.Query(sql, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& r) {
            for (const auto& v : r) values.push_back(v.IsNull() ? "<null>" : v.AsString());
        });
        return values;
    };
    const auto expected = row(*source);
    // The source results are pinned first. STRLEN('four') is 4. SUBSTR from 4 to 6 of 'converter'
    // is "ver". TRIM_NULL passes the null through. The last 4 characters of 'firebird' are "bird".
    // I64NVL falls back to 7. Adding 2 days to February 28 of a leap year lands on March 1.
    EXPECT_EQ(expected, (std::vector<std::string>{"4", "ver", "<null>", "bird", "7", "2024-03-01 10:00:00.0000"}));
    // The target must give the same six values the source gave.
    EXPECT_EQ(row(*target), expected);
}

// A database with no external functions gives a null list for both the save and the drop form.
TEST_F(FunctionReader, ADatabaseWithoutExternalFunctionsGivesNoList) {
    const std::string path = TestEnv::Get().NewDatabasePath("udf_none");
    CreateDatabase(path, "COMMIT;");
    auto conn = ConnectTestDatabase(FLibs, path);
    TStructFunction_DAO dao(conn.get());
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave), nullptr);
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop), nullptr);
}

}  // namespace
}  // namespace orvik::test
