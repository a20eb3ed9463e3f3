// Whole runs of a Firebird 2 style source that uses external functions, its
// own roles and privileges, procedure parameters of every form and a
// descending primary key: the target behaves as the source does, the run
// summary counts the new kinds, and a second run converges.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "engine/run_report.h"
#include "engine/struct_controller.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::TestEnv;

// The source. {0} is this process's suffix of the user names, which live
// in the server's security database that every test shares.
constexpr const char* kSource = R"(
DECLARE EXTERNAL FUNCTION STRLEN CSTRING(32767) RETURNS INTEGER BY VALUE
  ENTRY_POINT 'IB_UDF_strlen' MODULE_NAME 'ib_udf';
DECLARE EXTERNAL FUNCTION SUBSTR CSTRING(255), SMALLINT, SMALLINT RETURNS CSTRING(255) FREE_IT
  ENTRY_POINT 'IB_UDF_substr' MODULE_NAME 'ib_udf';
DECLARE EXTERNAL FUNCTION SRIGHT VARCHAR(100) BY DESCRIPTOR, SMALLINT, VARCHAR(100) BY DESCRIPTOR
  RETURNS PARAMETER 3 ENTRY_POINT 'right' MODULE_NAME 'fbudf';
-- Firebird 2.5 let everyone call a declared function; a Firebird 3 source
-- says so with these grants.
GRANT EXECUTE ON FUNCTION STRLEN TO PUBLIC;
GRANT EXECUTE ON FUNCTION SUBSTR TO PUBLIC;
GRANT EXECUTE ON FUNCTION SRIGHT TO PUBLIC;
CREATE DOMAIN D_CODE AS VARCHAR(10) CHECK (STRLEN(VALUE) >= 2);
CREATE TABLE PARTS (
  ID INTEGER NOT NULL,
  CODE D_CODE,
  NAME VARCHAR(30),
  NAME_LEN COMPUTED BY (STRLEN(NAME)));
ALTER TABLE PARTS ADD CONSTRAINT PK_PARTS PRIMARY KEY (ID) USING DESCENDING INDEX PK_PARTS;
ALTER TABLE PARTS ADD CONSTRAINT CK_PARTS_NAME CHECK (STRLEN(NAME) <= 20);
CREATE VIEW V_PARTS (ID, HEAD, TAIL) AS SELECT ID, SUBSTR(NAME, 1, 3), SRIGHT(NAME, 2) FROM PARTS;
SET TERM ^;
CREATE PROCEDURE P_HEAD (P_ID INTEGER NOT NULL, P_LEN TYPE OF COLUMN PARTS.ID = 3, P_CODE TYPE OF D_CODE = 'AA')
RETURNS (HEAD VARCHAR(30), LEN INTEGER NOT NULL)
AS BEGIN
  SELECT SUBSTR(NAME, 1, :P_LEN), STRLEN(NAME) FROM PARTS WHERE ID = :P_ID INTO :HEAD, :LEN;
  SUSPEND;
END^
SET TERM ;^
COMMENT ON PARAMETER P_HEAD.P_ID IS 'The part';
COMMENT ON EXTERNAL FUNCTION SRIGHT IS 'The last characters';
COMMENT ON PARAMETER P_HEAD.HEAD IS 'Its first letters';
INSERT INTO PARTS (ID, CODE, NAME) VALUES (1, 'AB', 'sprocket');
INSERT INTO PARTS (ID, CODE, NAME) VALUES (2, 'CD', 'gear');
INSERT INTO PARTS (ID, CODE, NAME) VALUES (3, 'EF', 'flywheel');
CREATE ROLE R_READ;
GRANT SELECT ON PARTS TO ROLE R_READ;
GRANT R_READ TO USER ALICE{0};
GRANT R_READ TO USER CAROL{0} WITH ADMIN OPTION;
GRANT SELECT ON V_PARTS TO USER ALICE{0} WITH GRANT OPTION;
GRANT EXECUTE ON PROCEDURE P_HEAD TO USER ALICE{0};
GRANT SELECT ON PARTS TO PROCEDURE P_HEAD;
GRANT UPDATE (NAME) ON PARTS TO USER GHOST{0} WITH GRANT OPTION;
COMMIT;
)";

// Rows of a query as texts, or the server's message when it fails.
std::string Rows(veltra::TDBConnection& AConnection, const std::string& ASQL) {
    // Each row becomes its values joined by commas and ended with a semicolon, for example
    // 3,R_READ; and no rows give an empty string. A failing query is rolled back, and the result
    // becomes "refused: " plus the message, so callers can test the prefix.
    std::string text;
    try {
        AConnection.Query(ASQL, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& row) {
            for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + row[i].AsString();
            text += ";";
        });
        // Ends the read transaction on success, so the next statement on the connection starts
        // afresh.
        if (AConnection.InTransaction()) AConnection.Commit();
    } catch (const std::exception& e) {
        if (AConnection.InTransaction()) AConnection.Rollback();
        text = std::string("refused: ") + e.what();
    }
    return text;
}

// A statement that should fail: the server's message, or "" when it ran
// (and was rolled back).
std::string Refusal(veltra::TDBConnection& AConnection, const std::string& ASQL) {
    // Any open transaction is rolled back whether the statement failed or ran, so the database is
    // left as it was.
    std::string message;
    try {
        AConnection.ExecSQL(ASQL);
    } catch (const std::exception& e) {
        message = e.what();
    }
    if (AConnection.InTransaction()) AConnection.Rollback();
    return message;
}

// What the target must hold as the source does, the catalogue's own names
// of domains aside.
std::map<std::string, std::string> Inventory(veltra::TDBConnection& c) {
    // Each entry is a Rows text, so two databases compare as two maps.
    std::map<std::string, std::string> result;
    // External functions with each argument, ordered by function name and argument position, plus
    // the first 50 characters of the description.
    result["functions"] = Rows(c, "SELECT TRIM(F.RDB$FUNCTION_NAME), F.RDB$RETURN_ARGUMENT, A.RDB$ARGUMENT_POSITION, "
                                  "A.RDB$MECHANISM, A.RDB$FIELD_TYPE, CAST(F.RDB$DESCRIPTION AS VARCHAR(50)) "
                                  "FROM RDB$FUNCTIONS F JOIN RDB$FUNCTION_ARGUMENTS A "
                                  "ON A.RDB$FUNCTION_NAME = F.RDB$FUNCTION_NAME ORDER BY 1, 3");
    // The parameters of P_HEAD, ordered by parameter type and then number, with the not-null flag,
    // mechanism, TYPE OF COLUMN source, default and comment.
    result["parameters"] = Rows(c, "SELECT TRIM(P.RDB$PARAMETER_NAME), P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER, "
                                   "P.RDB$NULL_FLAG, P.RDB$PARAMETER_MECHANISM, TRIM(P.RDB$RELATION_NAME), "
                                   "TRIM(P.RDB$FIELD_NAME), CAST(P.RDB$DEFAULT_SOURCE AS VARCHAR(50)), "
                                   "CAST(P.RDB$DESCRIPTION AS VARCHAR(50)) FROM RDB$PROCEDURE_PARAMETERS P "
                                   "WHERE P.RDB$PROCEDURE_NAME = 'P_HEAD' ORDER BY 2, 3");
    // The index type of the PARTS primary key; the fixture makes it descending, which the test
    // asserts as 1.
    result["key"] = Rows(c, "SELECT I.RDB$INDEX_TYPE FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDICES I "
                            "ON I.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE C.RDB$RELATION_NAME = 'PARTS' "
                            "AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'");
    result["roles"] = Rows(c, "SELECT TRIM(RDB$ROLE_NAME) FROM RDB$ROLES WHERE RDB$ROLE_NAME NOT IN "
                              "('RDB$ADMIN', 'USERS', 'SUBADMIN') ORDER BY 1");
    // The target's fixed roles and privilege procedures get privileges of
    // their own.
    result["privileges"] = Rows(c, "SELECT TRIM(RDB$USER), RDB$USER_TYPE, RDB$PRIVILEGE, RDB$GRANT_OPTION, "
                                   "TRIM(RDB$RELATION_NAME), RDB$OBJECT_TYPE, TRIM(RDB$FIELD_NAME) "
                                   "FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME IN ('PARTS', 'V_PARTS', "
                                   "'P_HEAD', 'R_READ') AND RDB$USER NOT IN ('USERS', 'SUBADMIN') "
                                   "ORDER BY 1, 2, 3, 4, 5, 6, 7");
    return result;
}

// What the functions, the checks and the procedure answer.
std::map<std::string, std::string> Behaviour(veltra::TDBConnection& c) {
    std::map<std::string, std::string> result;
    result["computed"] = Rows(c, "SELECT ID, NAME_LEN FROM PARTS ORDER BY ID");
    result["view"] = Rows(c, "SELECT ID, HEAD, TAIL FROM V_PARTS ORDER BY ID");
    // P_HEAD(1, 4) takes 4 letters of sprocket together with its length, giving spro,8;
    result["procedure"] = Rows(c, "SELECT HEAD, LEN FROM P_HEAD(1, 4)");
    // Only P_ID is given, so P_LEN falls back to its default of 3, giving fly from flywheel.
    result["default"] = Rows(c, "SELECT HEAD FROM P_HEAD(3)");
    // The name has 25 characters, which is over the CK_PARTS_NAME limit of 20.
    const std::string longName = Refusal(c, "INSERT INTO PARTS (ID, CODE, NAME) VALUES (9, 'ZZ', 'a name longer than twenty')");
    // A known refusal becomes fixed words, so source and target compare equal whatever else their
    // messages say; any other outcome keeps the raw text so a mismatch shows it.
    result["check"] = longName.find("CK_PARTS_NAME") != std::string::npos ? "refused by the check" : longName;
    // The code Z has length 1, below the domain check of at least 2.
    const std::string shortCode = Refusal(c, "INSERT INTO PARTS (ID, CODE, NAME) VALUES (9, 'Z', 'x')");
    result["domain"] = shortCode.find("validation error") != std::string::npos ? "refused by the domain" : shortCode;
    // NULL for the NOT NULL input P_ID.
    const std::string nullParameter = Refusal(c, "EXECUTE PROCEDURE P_HEAD(NULL)");
    result["not null"] =
        nullParameter.find("validation error for variable P_ID") != std::string::npos ? "refused" : nullParameter;
    return result;
}

class WholeDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& env = TestEnv::Get();
        if (!env.HasServer()) GTEST_SKIP() << "no test server";
        Suffix = std::to_string(::getpid() % 100000);
        SourcePath = env.NewDatabasePath("whole_source");
        // fmt::runtime is needed because kSource is not a compile-time format string; {0} becomes
        // the suffix.
        test::CreateDatabase(SourcePath, fmt::format(fmt::runtime(kSource), Suffix));
        TargetPath = env.NewDatabasePath("whole_target");
        // The target gets ISO8859_1, while the source is created without a character set argument.
        test::CreateDatabase(TargetPath, "COMMIT;", "ISO8859_1");
        System = "W" + Suffix;
        OldCwd = fs::current_path();
        fs::current_path(fs::path(SourcePath).parent_path());
        // Written in the new current directory, where a run reads the dictionary named after
        // System.
        std::ofstream("ChangeTypes" + System + ".txt") << "# no entries\r\n";
        // ALICE reads through the role, CAROL may hand the role on, BOB has
        // nothing; GHOST is granted but never made.
        auto admin = test::ConnectTestDatabase(test::SharedClientLibraries(), SourcePath);
        for (const char* user : {"ALICE", "BOB", "CAROL"})
            admin->ExecSQL(fmt::format("CREATE OR ALTER USER {}{} PASSWORD 'pw-{}'", user, Suffix, user));
        admin->Commit();
    }
    void TearDown() override {
        // Suffix is empty when SetUp skipped, in which case no users were made.
        if (!Suffix.empty()) {
            auto admin = test::ConnectTestDatabase(test::SharedClientLibraries(), SourcePath);
            for (const char* user : {"ALICE", "BOB", "CAROL"}) {
                // Refusal swallows the error for a user that is already missing.
                Refusal(*admin, fmt::format("DROP USER {}{}", user, Suffix));
                if (admin->InTransaction()) admin->Commit();
            }
        }
        if (!OldCwd.empty()) fs::current_path(OldCwd);
    }

    // The source runs with NONE and the target with ISO8859_1, set both as the character set and
    // as the default character set.
    TConnParams Params(const std::string& path, const std::string& charset) const {
        const auto& env = TestEnv::Get();
        TConnParams p;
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

    // Selects every kind, including external functions and privileges; drop and exec choose the
    // phases.
    TRecParams RunParams(bool drop, bool exec) const {
        using K = TTypeConvert;
        TRecParams p;
        p.TypeConverts = TTypeConverts{K::ttcConstraint, K::ttcData,      K::ttcDomain, K::ttcException,
                                       K::ttcGenerator,  K::ttcProcedure, K::ttcTable,  K::ttcTrigger,
                                       K::ttcUser,       K::ttcView,      K::ttcDescription, K::ttcFunction,
                                       K::ttcPrivilege};
        p.ShortSystemName = System;
        p.DropSelected = drop;
        p.ExecSelected = exec;
        // DataTableName is passed as it stands.
        p.DataTableName = "TODAS";
        p.Log.LogShowRecords = 10;
        return p;
    }

    struct TRun {
        std::vector<std::string> Errors;
        std::vector<std::string> Log;
        TSummary Summary;
    };
    // Each run gets a fresh engine and fresh connections, so only the databases carry over from
    // one run to the next. The opens use EXPECT, so a failed open is recorded and the run still
    // goes on.
    TRun Run(const TRecParams& params) {
        TRun run;
        auto& libraries = test::SharedClientLibraries();
        TStruct_Controller engine(libraries);
        veltra::TDBConnection source(libraries), target(libraries);
        EXPECT_EQ(engine.OpenConnection(source, Params(SourcePath, "NONE")), "");
        EXPECT_EQ(engine.OpenConnection(target, Params(TargetPath, "ISO8859_1")), "");
        engine.SetConnSource(&source);
        engine.SetConnTarget(&target);
        engine.SetConnection(&source);
        // Error lines go to Errors and all other lines to Log.
        engine.SetFunctionCallBack([&](TRecParams p) {
            (p.Log.LogType == TLogType::tlError ? run.Errors : run.Log).push_back(p.Log.LogMessage);
        });
        engine.Process(params);
        // The summary is built from the engine's run record, the parameters and the count of error
        // lines.
        TSummaryInput input;
        input.Run = engine.Summary();
        input.Params = params;
        input.Started = true;
        input.ErrorLines = static_cast<int>(run.Errors.size());
        run.Summary = MakeSummary(input);
        return run;
    }

    // A connection as USER (SYSDBA when empty) with ROLE.
    std::unique_ptr<veltra::TDBConnection> Login(const std::string& path, const std::string& user = {},
                                                 const std::string& role = {}) {
        const auto& env = TestEnv::Get();
        auto c = std::make_unique<veltra::TDBConnection>(test::SharedClientLibraries());
        auto& s = c->Settings();
        s.ClientLibrary = env.ClientLibrary();
        s.Server = env.Host();
        s.Port = std::to_string(env.Port());
        s.Database = path;
        // Named users get the process suffix and the pw- password set in SetUp; an empty name logs
        // in with the test server's credentials.
        s.User = user.empty() ? env.User() : user + Suffix;
        s.Password = user.empty() ? env.Password() : "pw-" + user;
        s.Role = role;
        c->Open();
        return c;
    }

    // What each user may do, through the role or without it.
    std::map<std::string, std::string> Access(const std::string& path) {
        std::map<std::string, std::string> result;
        // Any refusal becomes the single word refused, so different messages from source and
        // target do not matter.
        auto granted = [](const std::string& rows) { return rows.rfind("refused", 0) == 0 ? "refused" : rows; };
        // Each Login connection is a temporary that ends with its statement.
        result["alice with the role"] = granted(Rows(*Login(path, "ALICE", "R_READ"), "SELECT COUNT(*), CURRENT_ROLE FROM PARTS"));
        result["alice without it"] = granted(Rows(*Login(path, "ALICE"), "SELECT COUNT(*) FROM PARTS"));
        result["alice's view"] = granted(Rows(*Login(path, "ALICE"), "SELECT COUNT(*) FROM V_PARTS"));
        result["alice's procedure"] = granted(Rows(*Login(path, "ALICE"), "SELECT LEN FROM P_HEAD(2)"));
        // BOB has no grant, so he is refused with or without the role.
        result["bob"] = granted(Rows(*Login(path, "BOB"), "SELECT COUNT(*) FROM PARTS"));
        result["bob's function"] = granted(Rows(*Login(path, "BOB"), "SELECT STRLEN('abc') FROM RDB$DATABASE"));
        result["bob with the role"] = granted(Rows(*Login(path, "BOB", "R_READ"), "SELECT COUNT(*) FROM PARTS"));
        result["carol with the role"] = granted(Rows(*Login(path, "CAROL", "R_READ"), "SELECT COUNT(*) FROM PARTS"));
        return result;
    }

    std::string Suffix, SourcePath, TargetPath, System;
    fs::path OldCwd;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Records what the source holds, answers and allows, then checks what a full run, a rerun and a
// drop-only run leave in the target.
TEST_F(WholeDatabase, TheTargetBehavesAsTheSourceAndARerunConverges) {
    auto source = Login(SourcePath);
    const auto inventory = Inventory(*source);
    const auto behaviour = Behaviour(*source);
    const auto access = Access(SourcePath);
    // The fixture is what the test means it to be.
    ASSERT_EQ(behaviour.at("check"), "refused by the check");
    ASSERT_EQ(behaviour.at("domain"), "refused by the domain");
    ASSERT_EQ(behaviour.at("not null"), "refused");
    ASSERT_EQ(behaviour.at("procedure"), "spro,8;");
    ASSERT_EQ(inventory.at("key"), "1;");
    // Through the role, ALICE sees all three rows and CURRENT_ROLE names the role.
    ASSERT_EQ(access.at("alice with the role"), "3,R_READ;");
    ASSERT_EQ(access.at("alice without it"), "refused");
    ASSERT_EQ(access.at("bob"), "refused");
    ASSERT_EQ(access.at("bob with the role"), "refused");
    ASSERT_EQ(access.at("alice's procedure"), "4;");
    ASSERT_EQ(access.at("bob's function"), "3;");

    // Drop phase then create phase, on a target that starts empty.
    auto run = Run(RunParams(true, true));
    ASSERT_TRUE(run.Errors.empty()) << Joined(run.Errors);
    {
        auto target = Login(TargetPath);
        EXPECT_EQ(Inventory(*target), inventory);
        EXPECT_EQ(Behaviour(*target), behaviour);
    }
    EXPECT_EQ(Access(TargetPath), access);

    // The summary counts the new kinds and names the unknown grantee; the
    // target is complete all the same.
    const std::string& summary = run.Summary.Text;
    EXPECT_TRUE(run.Summary.Complete) << summary;
    for (const char* line : {"External functions", "Roles of the source", "Privileges of the source"})
        EXPECT_NE(summary.find(line), std::string::npos) << line << "\n" << summary;
    // The label, then 31 spaces (40 minus the 18 letters of the label, plus 9), the count 3, then
    // 9 more spaces and 3 again.
    EXPECT_NE(summary.find(fmt::format(" External functions{}3{}3", std::string(40 - 18 + 9, ' '), std::string(9, ' '))),
              std::string::npos)
        << summary;
    // GHOST was granted but never created, so the summary warns about that user; ALICE was created
    // and must not be named.
    EXPECT_NE(summary.find(fmt::format("warning: user \"GHOST{}\" is not known", Suffix)), std::string::npos) << summary;
    EXPECT_EQ(summary.find(fmt::format("\"ALICE{}\" is not known", Suffix)), std::string::npos) << summary;
    const std::string warning = fmt::format("Warning: the user \"GHOST{}\" is not known", Suffix);
    // A log line must start with the warning; what follows it is not checked.
    EXPECT_TRUE(std::any_of(run.Log.begin(), run.Log.end(), [&](const std::string& l) { return l.rfind(warning, 0) == 0; }))
        << Joined(run.Log);

    // A second run, drop phase then create phase, gives the same target.
    run = Run(RunParams(true, true));
    // The rerun must also produce no error lines.
    ASSERT_TRUE(run.Errors.empty()) << Joined(run.Errors);
    {
        auto target = Login(TargetPath);
        EXPECT_EQ(Inventory(*target), inventory);
        EXPECT_EQ(Behaviour(*target), behaviour);
    }
    EXPECT_EQ(Access(TargetPath), access);

    // The drop phase alone takes the source's roles and the functions away
    // (and the system's users out of the security database).
    run = Run(RunParams(true, false));
    ASSERT_TRUE(run.Errors.empty()) << Joined(run.Errors);
    auto target = Login(TargetPath);
    // RDB$ADMIN stays, and every other role must be gone.
    EXPECT_EQ(Rows(*target, "SELECT COUNT(*) FROM RDB$ROLES WHERE RDB$ROLE_NAME <> 'RDB$ADMIN'"), "0;");
    EXPECT_EQ(Rows(*target, "SELECT COUNT(*) FROM RDB$FUNCTIONS"), "0;");
}

}  // namespace
}  // namespace orvik
