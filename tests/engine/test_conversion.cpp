// Whole runs of the engine from a Firebird 2 style source into a Firebird 3
// target on the test server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "engine/struct_controller.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::TestEnv;

// Reads the whole file in binary mode, so its bytes, line ends included, reach the caller
// unchanged.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a database holds, as counts and texts that must match between the
// source and a converted target.
std::map<std::string, std::string> Inventory(veltra::TDBConnection& c) {
    std::map<std::string, std::string> result;
    // Runs one query and stores its result under NAME: the columns of a row are joined with commas
    // and the rows with semicolons, so a result of three rows (a,b) becomes "a1,b1;a2,b2;a3,b3". A
    // query that returns no row stores an empty text.
    auto scalar = [&](const std::string& name, const std::string& sql) {
        std::string text;
        c.Query(sql, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& row) {
            if (!text.empty()) text += ";";
            for (size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + row[i].AsString();
        });
        result[name] = text;
    };
    // User relations are split into tables and views by whether they have view BLR. The inner
    // ORDER BY sorts the names before LIST joins them, so both databases give comparable texts.
    scalar("tables", "SELECT LIST(TRIM(RDB$RELATION_NAME), ' ') FROM (SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
                     "WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$VIEW_BLR IS NULL ORDER BY 1)");
    scalar("views", "SELECT LIST(TRIM(RDB$RELATION_NAME), ' ') FROM (SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
                    "WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$VIEW_BLR IS NOT NULL ORDER BY 1)");
    // Columns are only counted, so a renamed column of the same count would still match.
    scalar("columns", "SELECT COUNT(*) FROM RDB$RELATION_FIELDS F JOIN RDB$RELATIONS R "
                      "ON R.RDB$RELATION_NAME = F.RDB$RELATION_NAME WHERE COALESCE(R.RDB$SYSTEM_FLAG,0)=0");
    // Procedures whose names start with SP_ROLES_ are left out of the comparison.
    scalar("procedures", "SELECT LIST(TRIM(RDB$PROCEDURE_NAME), ' ') FROM (SELECT RDB$PROCEDURE_NAME FROM "
                         "RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$PROCEDURE_NAME NOT STARTING "
                         "WITH 'SP_ROLES_' ORDER BY 1)");
    // Each trigger is compared as name:type:inactive, so a trigger that changes its kind or its
    // active state gives a different text.
    scalar("triggers", "SELECT LIST(TRIM(RDB$TRIGGER_NAME) || ':' || RDB$TRIGGER_TYPE || ':' || "
                       "COALESCE(RDB$TRIGGER_INACTIVE,0), ' ') FROM (SELECT * FROM RDB$TRIGGERS WHERE "
                       "COALESCE(RDB$SYSTEM_FLAG,0)=0 ORDER BY RDB$TRIGGER_NAME)");
    scalar("generators", "SELECT LIST(TRIM(RDB$GENERATOR_NAME), ' ') FROM (SELECT RDB$GENERATOR_NAME FROM "
                         "RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 ORDER BY 1)");
    // Exceptions are not filtered by system flag, and their messages are part of the text.
    scalar("exceptions", "SELECT LIST(TRIM(RDB$EXCEPTION_NAME) || '=' || RDB$MESSAGE, ' ') FROM (SELECT * FROM "
                         "RDB$EXCEPTIONS ORDER BY RDB$EXCEPTION_NAME)");
    // Constraints are compared as relation:type without their names, and NOT NULL ones are left
    // out.
    scalar("constraints", "SELECT LIST(T, ' ') FROM (SELECT TRIM(RDB$RELATION_NAME) || ':' || "
                          "TRIM(RDB$CONSTRAINT_TYPE) AS T FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE "
                          "<> 'NOT NULL' ORDER BY 1)");
    // Index names are left out: only the relation, uniqueness and direction of each index must
    // match.
    scalar("indices", "SELECT LIST(T, ' ') FROM (SELECT TRIM(RDB$RELATION_NAME) || ':' || COALESCE(RDB$UNIQUE_FLAG,0) "
                      "|| ':' || COALESCE(RDB$INDEX_TYPE,0) AS T FROM RDB$INDICES WHERE "
                      "COALESCE(RDB$SYSTEM_FLAG,0)=0 ORDER BY 1)");
    // Row counts of the four sample tables, joined with '/', compare the data that was copied.
    scalar("rows", "SELECT (SELECT COUNT(*) FROM CLIENTES) || '/' || (SELECT COUNT(*) FROM PRODUTOS) || '/' || "
                   "(SELECT COUNT(*) FROM PEDIDOS) || '/' || (SELECT COUNT(*) FROM ITENS) FROM RDB$DATABASE");
    // The sum, the view's first three rows and the procedure's output check that values and code
    // behave alike on both sides.
    scalar("money", "SELECT SUM(VALOR) FROM PEDIDOS");
    scalar("view", "SELECT FIRST 3 ID, TOTAL FROM V_MELHORES_CLIENTES ORDER BY ID");
    scalar("procedure", "SELECT R FROM SP_IMPARES(7)");
    return result;
}

// Sums the user objects of seven kinds in one row. Domains whose names start with RDB$ are the
// ones the server makes for columns, so they are not counted. A result of 0 means the drop phase
// left nothing behind.
int CountUserObjects(veltra::TDBConnection& c) {
    int count = 0;
    c.Query(
        "SELECT (SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0)"
        " + (SELECT COUNT(*) FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0)"
        " + (SELECT COUNT(*) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0)"
        " + (SELECT COUNT(*) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0)"
        " + (SELECT COUNT(*) FROM RDB$EXCEPTIONS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0)"
        " + (SELECT COUNT(*) FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$FIELD_NAME NOT STARTING "
        "WITH 'RDB$')"
        " + (SELECT COUNT(*) FROM RDB$ROLES WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0)"
        " FROM RDB$DATABASE",
        {}, [](const auto&) {}, [&](const std::vector<fb::Value>& row) { count = row[0].AsInteger(); });
    return count;
}

// Each test gets a fresh source built from the sample script and an empty ISO8859_1 target. Its
// working folder is the databases' folder, holding an empty ChangeTypes file for this run's system
// name.
class Conversion : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& env = TestEnv::Get();
        // When the test is skipped, OldCwd stays empty, so TearDown leaves the working folder
        // alone.
        if (!env.HasServer()) GTEST_SKIP() << "no test server";
        SourcePath = env.NewDatabasePath("conv_source");
        test::CreateDatabase(SourcePath, ReadText(fs::path(ORVIK_SOURCE_DIR) / "samples" / "sample_source.sql"));
        TargetPath = env.NewDatabasePath("conv_target");
        test::CreateDatabase(TargetPath, "COMMIT;", "ISO8859_1");
        // The process id modulo 100000 keeps the name at most six characters long. For example,
        // pid 1234567 gives "T34567", which keeps the names and files of concurrent runs apart.
        System = "T" + std::to_string(::getpid() % 100000);
        OldCwd = fs::current_path();
        // The ChangeTypes file below is created relative to this folder, and TearDown restores the
        // previous one.
        fs::current_path(fs::path(SourcePath).parent_path());
        // The file is written with CRLF line ends.
        std::ofstream("ChangeTypes" + System + ".txt") << "# no entries\r\n";
    }
    void TearDown() override {
        if (!OldCwd.empty()) fs::current_path(OldCwd);
    }

    TConnParams Params(const std::string& path, const std::string& charset) const {
        const auto& env = TestEnv::Get();
        TConnParams p;
        // Init runs first so the fields set after it are not overwritten.
        p.Init();
        p.CharacterSet = charset;
        p.DefCharacterSet = charset;
        p.ClientLibPath = env.ClientLibrary();
        p.Server = env.Host();
        p.Port = std::to_string(env.Port());
        p.Database = path;
        p.Username = env.User();
        p.Password = env.Password();
        return p;
    }

    // Selects all eleven kinds of object. DROP and EXEC turn the drop phase and the create phase
    // on or off. "TODAS" as the data table name selects every table.
    TRecParams RunParams(bool drop, bool exec) const {
        TRecParams p;
        p.TypeConverts = TTypeConverts{TTypeConvert::ttcConstraint, TTypeConvert::ttcData,      TTypeConvert::ttcDomain,
                                       TTypeConvert::ttcException,  TTypeConvert::ttcGenerator, TTypeConvert::ttcProcedure,
                                       TTypeConvert::ttcTable,      TTypeConvert::ttcTrigger,   TTypeConvert::ttcUser,
                                       TTypeConvert::ttcView,       TTypeConvert::ttcDescription};
        p.ShortSystemName = System;
        p.DropSelected = drop;
        p.ExecSelected = exec;
        p.DataTableName = "TODAS";
        p.Log.LogShowRecords = 10;
        return p;
    }

    // Runs the engine once on fresh connections; returns the error log.
    std::vector<std::string> Run(const TRecParams& params, std::vector<std::string>* processLog = nullptr) {
        // A new engine and new connections for each run, so nothing carries over from an earlier
        // run in the same test.
        TStruct_Controller engine(Libraries);
        veltra::TDBConnection source(Libraries), target(Libraries);
        // An empty text means the connection opened. EXPECT rather than ASSERT records a failure
        // and the run still goes on.
        EXPECT_EQ(engine.OpenConnection(source, Params(SourcePath, "NONE")), "");
        EXPECT_EQ(engine.OpenConnection(target, Params(TargetPath, "ISO8859_1")), "");
        engine.SetConnSource(&source);
        engine.SetConnTarget(&target);
        engine.SetConnection(&source);
        std::vector<std::string> errors;
        // Error lines go to the returned list. Other lines are kept only when the caller passes
        // PROCESSLOG.
        engine.SetFunctionCallBack([&](TRecParams p) {
            if (p.Log.LogType == TLogType::tlError) errors.push_back(p.Log.LogMessage);
            else if (processLog) processLog->push_back(p.Log.LogMessage);
        });
        // Process runs to its end before the collected errors are returned.
        engine.Process(params);
        return errors;
    }

    fb::ClientLibraries Libraries;
    std::string SourcePath, TargetPath, System;
    fs::path OldCwd;
};

// Used only to print the collected log in failure messages.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST_F(Conversion, FullRunDropAndRerunLeaveTheTargetLikeTheSource) {
    auto sourceConnection = test::ConnectTestDatabase(Libraries, SourcePath);
    // The expected inventory is taken from the source before any run touches the target.
    const auto expected = Inventory(*sourceConnection);

    // Both phases on an empty target.
    auto errors = Run(RunParams(true, true));
    // ASSERT stops the test here and prints the whole error log.
    ASSERT_TRUE(errors.empty()) << Joined(errors);
    {
        auto target = test::ConnectTestDatabase(Libraries, TargetPath, "ISO8859_1");
        EXPECT_EQ(Inventory(*target), expected);
    }

    // The drop phase alone empties the target of everything the run made.
    errors = Run(RunParams(true, false));
    ASSERT_TRUE(errors.empty()) << Joined(errors);
    {
        auto target = test::ConnectTestDatabase(Libraries, TargetPath, "ISO8859_1");
        EXPECT_EQ(CountUserObjects(*target), 0);
    }

    // And the tool runs again on its own output.
    errors = Run(RunParams(true, true));
    ASSERT_TRUE(errors.empty()) << Joined(errors);
    errors = Run(RunParams(true, true));
    ASSERT_TRUE(errors.empty()) << Joined(errors);
    {
        auto target = test::ConnectTestDatabase(Libraries, TargetPath, "ISO8859_1");
        EXPECT_EQ(Inventory(*target), expected);
    }

    // Leave no users of this test behind in the server's security database.
    errors = Run(RunParams(true, false));
    EXPECT_TRUE(errors.empty()) << Joined(errors);
}

TEST_F(Conversion, AFailingStatementEndsTheRunWithTheErrorBlock) {
    // The target already has a table of the source's name and another shape.
    test::ExecuteScript(TargetPath, "CREATE TABLE CLIENTES (X INTEGER); COMMIT;");
    TRecParams params = RunParams(false, true);
    params.TypeConverts = TTypeConverts{TTypeConvert::ttcDomain, TTypeConvert::ttcTable, TTypeConvert::ttcView};
    std::vector<std::string> process;
    const auto errors = Run(params, &process);
    // The error block has six lines: the object header, then the server's message and the failing
    // statement, each followed by a line of 50 dashes.
    ASSERT_EQ(errors.size(), 6u) << Joined(errors);
    EXPECT_EQ(errors[0], "Table: \"CLIENTES\"");
    EXPECT_EQ(errors[1], std::string(50, '-'));
    EXPECT_NE(errors[2].find("CLIENTES"), std::string::npos) << errors[2];
    EXPECT_EQ(errors[3], std::string(50, '-'));
    // rfind with position 0 tests that the line starts with the CREATE statement.
    EXPECT_EQ(errors[4].rfind("CREATE TABLE \"CLIENTES\"", 0), 0u) << errors[4];
    EXPECT_EQ(errors[5], std::string(50, '-'));
    // The views step did not run.
    EXPECT_EQ(std::find(process.begin(), process.end(), "Views"), process.end());
}

TEST_F(Conversion, DropPhaseOnAFreshTargetRunsClean) {
    // Nothing of the kinds exists in the target: every drop block logs its
    // lines and runs nothing, and nothing fails.
    std::vector<std::string> process;
    const auto errors = Run(RunParams(true, false), &process);
    EXPECT_TRUE(errors.empty()) << Joined(errors);
    auto target = test::ConnectTestDatabase(Libraries, TargetPath, "ISO8859_1");
    EXPECT_EQ(CountUserObjects(*target), 0);
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

// Drives the engine by hand with the system name TRN and checks every log line it sends, in order.
TEST(Transcript, ACreateRunLogsHeadersPhaseLinesAndProgressLines) {
    const auto& env = TestEnv::Get();
    if (!env.HasServer()) GTEST_SKIP() << "no test server";
    const std::string source = env.NewDatabasePath("transcript_source");
    test::CreateDatabase(source,
                         "CREATE DOMAIN D_NOME AS VARCHAR(40);\n"
                         "CREATE TABLE T1 (ID INTEGER NOT NULL, NOME D_NOME);\n"
                         "CREATE GENERATOR G1; SET GENERATOR G1 TO 5;\nCOMMIT;\n");
    const std::string targetPath = env.NewDatabasePath("transcript_target");
    test::CreateDatabase(targetPath, "COMMIT;", "ISO8859_1");
    const fs::path dir = fs::path(source).parent_path();
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir);
    // Maps VARCHAR(40) to itself. The run then writes what it applied to ChangeTypesTRN01.txt in
    // the same folder.
    std::ofstream("ChangeTypesTRN.txt") << "|VARCHAR(40)|VARCHAR(40)|\r\n";

    fb::ClientLibraries libs;
    TStruct_Controller engine(libs);
    veltra::TDBConnection s(libs), t(libs);
    auto params = [&](const std::string& path, const std::string& charset) {
        TConnParams p;
        p.Init();
        // Unlike the fixture's Params, DefCharacterSet is left as Init set it.
        p.CharacterSet = charset;
        p.ClientLibPath = env.ClientLibrary();
        p.Server = env.Host();
        p.Port = std::to_string(env.Port());
        p.Database = path;
        p.Username = env.User();
        p.Password = env.Password();
        return p;
    };
    ASSERT_EQ(engine.OpenConnection(s, params(source, "NONE")), "");
    ASSERT_EQ(engine.OpenConnection(t, params(targetPath, "ISO8859_1")), "");
    engine.SetConnSource(&s);
    engine.SetConnTarget(&t);
    engine.SetConnection(&s);
    std::vector<std::string> lines;
    engine.SetFunctionCallBack([&](TRecParams p) {
        // Each line becomes type, actions and message: for example, an added process line "Tables"
        // is recorded as "P2|Tables".
        lines.push_back(std::string(p.Log.LogType == TLogType::tlError ? "E" : "P") + std::to_string(p.Log.LogActions.Value()) + "|" +
                        p.Log.LogMessage);
    });
    TRecParams run;
    run.TypeConverts = TTypeConverts{TTypeConvert::ttcDomain, TTypeConvert::ttcTable, TTypeConvert::ttcGenerator};
    run.ShortSystemName = "TRN";
    run.DropSelected = false;
    run.ExecSelected = true;
    run.Log.LogShowRecords = 10;
    engine.Process(run);
    // The working folder is restored before the checks. The dump file is then read by its full
    // path.
    fs::current_path(oldCwd);
    // P/E: process or error log; the number: the log actions (2 add, 8
    // replace the last line).
    const std::vector<std::string> expected{
        "P2|*** DOMAINS ***",
        "P2|--- Save domains...",
        "P2|---- Load list domains...",
        "P2|",
        "P8| -|-  Domain [0000001/0000008] Old: |\"D_NOME\"|--> New: \"DM_NOME\"",
        "P8| -/-  Domain [0000002/0000008] Old: |\"RDB$1\"|--> New: \"DM_INTEGER\"",
        "P8| ---  Domain [0000003/0000008] Old: |\"IN_00001\"|--> New: \"DM_CH00001\"",
        "P8| -\\-  Domain [0000004/0000008] Old: |\"IN_00020\"|--> New: \"DM_VC00020\"",
        "P8| -|-  Domain [0000005/0000008] Old: |\"IN_00040\"|--> New: \"DM_VC00040\"",
        "P8| -/-  Domain [0000006/0000008] Old: |\"IN_00100\"|--> New: \"DM_VC00100\"",
        "P8| ---  Domain [0000007/0000008] Old: |\"IN_01200\"|--> New: \"DM_VC01200\"",
        "P8| -\\-  Domain [0000008/0000008] Old: |\"IN_INTEGER\"|--> New: \"DM_INTEGER\"",
        "P2|Generators",
        "P2|--- Save generators...",
        "P2|---- Load list generators...",
        "P2|",
        "P8| -|-  Generator [0000001/0000001]\"G1\"",
        "P2|Tables",
        "P2|--- Save tables...",
        "P2|---- Load list tables...",
        "P2|",
        "P8| -|-  Table [0000001/0000001]\"T1\"",
    };
    // The progress lines replace one another, and their marker cycles through "|", "/", "-" and
    // "\" for each item, as the expected list shows.
    EXPECT_EQ(lines, expected);
    // The dump file lists what the run applied.
    std::ifstream dump(dir / "ChangeTypesTRN01.txt", std::ios::binary);
    std::stringstream text;
    text << dump.rdbuf();
    // The dump records each applied change as a key and value line ending in CRLF.
    EXPECT_NE(text.str().find("Key: |||000001|||VARCHAR(40) *** Value: VARCHAR(40)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace orvik
