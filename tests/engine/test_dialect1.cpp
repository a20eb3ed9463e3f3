// A source of SQL dialect 1 converted into a dialect 3 target: a whole run
// through the run session. Dates that hold times, NUMERICs that dialect 1
// keeps as DOUBLE PRECISION, double-quoted string literals in every kind
// of text, integer divisions and a generator beyond 32 bits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/run_session.h"
#include "engine/run_setup.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::TestEnv;
using Rows = std::vector<std::vector<std::string>>;

// Written as a dialect 1 database of the Firebird 2 era was: double quotes
// are strings there. G_BIG ends at 5000000042, beyond 32 bits (a dialect 1
// statement cannot write so large a number).
constexpr const char* kSource = R"SQL(
CREATE DOMAIN D_STATUS AS VARCHAR(10) DEFAULT "open" CHECK (VALUE IN ("open", "closed", "it's"));
CREATE DOMAIN D_MONEY AS NUMERIC(15,2) CHECK (VALUE >= 0);
CREATE EXCEPTION E_BAD "it's bad";
CREATE GENERATOR G_SMALL;
CREATE GENERATOR G_BIG;
SET GENERATOR G_SMALL TO 7;
SELECT GEN_ID(G_BIG, 2000000000) FROM RDB$DATABASE;
SELECT GEN_ID(G_BIG, 2000000000) FROM RDB$DATABASE;
SELECT GEN_ID(G_BIG, 1000000042) FROM RDB$DATABASE;
CREATE TABLE ITEMS (
  ID INTEGER NOT NULL PRIMARY KEY,
  WHEN_AT DATE,
  PRICE NUMERIC(15,2),
  RATE NUMERIC(4,2),
  AMOUNT D_MONEY,
  WEIGHT DECIMAL(18,4),
  QTD INTEGER,
  RATIO DOUBLE PRECISION,
  STATUS D_STATUS,
  NOTE VARCHAR(20) DEFAULT "none",
  HALF COMPUTED BY (QTD / 2),
  SHARE COMPUTED BY (RATIO / 2),
  CONSTRAINT CK_NOTE CHECK (NOTE <> "bad"));
CREATE VIEW V_ITEMS (ID, HALF, LABEL, SHARE) AS
  SELECT ID,
         QTD / 2, "item " || NOTE, RATIO / 4 FROM ITEMS;
SET TERM ^;
CREATE PROCEDURE P_SIZE (N INTEGER) RETURNS (S VARCHAR(20), Q DOUBLE PRECISION) AS
DECLARE VARIABLE D INTEGER;
BEGIN
  /* "comment" stays */
  D = 4;
  IF (N > 10) THEN S = "big"; ELSE S = 'small'; -- "as written"
  Q = N / :D;
  SUSPEND;
END^
CREATE PROCEDURE P_DEFAULTS (U D_STATUS, N INTEGER = 3, T VARCHAR(10) = "dflt") RETURNS (S VARCHAR(40)) AS
BEGIN
  IF (N < 0) THEN EXCEPTION E_BAD;
  S = T || N || COALESCE(U, "-");
  SUSPEND;
END^
CREATE TRIGGER T_ITEMS FOR ITEMS BEFORE INSERT AS
BEGIN
  IF (NEW.NOTE = "trigger me") THEN NEW.NOTE = "it's ""done""";
END^
SET TERM ;^
COMMENT ON PROCEDURE P_DEFAULTS IS 'it''s described';
INSERT INTO ITEMS (ID, WHEN_AT, PRICE, RATE, AMOUNT, WEIGHT, QTD, RATIO, STATUS, NOTE)
  VALUES (1, '2024-03-01 13:45:10', 0.10, 1.25, 12345.67, 1.2345, 7, 0.5, 'closed', 'first');
INSERT INTO ITEMS (ID, WHEN_AT, PRICE, RATE, AMOUNT, WEIGHT, QTD, RATIO)
  VALUES (2, '1900-01-01 00:00:01', 9999999999999.99, -99.99, 0, -12345678901234.5678, 3, -1e300);
INSERT INTO ITEMS (ID, WHEN_AT, PRICE, QTD) VALUES (3, '2024-02-29', -0.01, 5);
INSERT INTO ITEMS (ID) VALUES (4);
COMMIT;
)SQL";

// Runs ASql and turns every row into strings, writing SQL NULL as "<null>" so tests can compare
// rows with literal expectations; the column-description callback does nothing. If the connection
// is still in a transaction afterwards it is committed, so each call ends with no transaction
// open.
Rows Query(veltra::TDBConnection& AConnection, const std::string& ASql) {
    Rows rows;
    AConnection.Query(ASql, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& ARow) {
        std::vector<std::string> row;
        for (const auto& value : ARow) row.push_back(value.IsNull() ? "<null>" : value.AsString());
        rows.push_back(std::move(row));
    });
    if (AConnection.InTransaction()) AConnection.Commit();
    return rows;
}

// Puts a newline after each line, including the last; an empty vector gives an empty string. Used
// to print errors, logs and warnings in assertion messages.
std::string Joined(const std::vector<std::string>& ALines) {
    std::string text;
    for (const auto& line : ALines) text += line + "\n";
    return text;
}

// Binary mode keeps the CRLF line ends that the reject-file test searches for.
std::string ReadText(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A whole run of the source at ASOURCEPATH into the new database
// ATARGETPATH, as the runner makes it from the settings, in the source's
// folder (where the dictionary and the reject file are).
struct TRun {
    // The system name given to the runner; it also names the ChangeTypes file written below and
    // the reject file read by the last test.
    std::string System;
    // The source database's folder; each session runs with it as the working directory.
    fs::path Folder;
    TRunResult Result;
    // Messages the main run reported as tlError; Log below collects the tlProcess ones. The
    // second, user-only run fills neither.
    std::vector<std::string> Errors;
    std::vector<std::string> Log;
};

// Both sides get the same client library, host, port and credentials from the test environment,
// and only the database paths differ. The request's three parts are derived from one TSettings,
// then AAdjust may change them before the two session runs.
TRun RunSession(const std::string& ASourcePath, const std::string& ATargetPath, const std::string& ASystem,
               const std::function<void(TRunRequest&)>& AAdjust = {}) {
    const auto& env = TestEnv::Get();
    TRun run;
    run.System = ASystem;
    run.Folder = fs::path(ASourcePath).parent_path();
    // Writes this system's ChangeTypes file with the single line "# none" and a CRLF end, so the
    // run finds the file in its folder before it starts.
    std::ofstream(run.Folder / ("ChangeTypes" + ASystem + ".txt"), std::ios::binary) << "# none\r\n";
    TSettings settings;
    settings.Sistema = 0;
    settings.RecordsLog = 10;
    // The loop over the two member pointers gives the source and target driver the same client
    // library.
    for (auto* side : {&settings.DriverOrigem, &settings.DriverDestino}) *side = env.ClientLibrary();
    settings.HostOrigem = settings.HostDestino = env.Host();
    settings.PortaOrigem = settings.PortaDestino = std::to_string(env.Port());
    settings.UsuarioOrigem = settings.UsuarioDestino = env.User();
    settings.SenhaOrigem = settings.SenhaDestino = env.Password();
    settings.PathOrigem = ASourcePath;
    settings.PathDestino = ATargetPath;
    TRunRequest request;
    request.Params = RunParams(settings, ASystem);
    request.Source = SourceConnParams(settings);
    request.Target = TargetConnParams(settings);
    // AAdjust runs after all three parts are derived, so nothing overwrites its changes; an empty
    // std::function is skipped.
    if (AAdjust) AAdjust(request);

    // Runs one session in run.Folder and restores the previous working directory afterwards. The
    // report hook drops messages with empty text and sends the rest to AErrors or ALog by type; a
    // null pointer discards that kind.
    auto process = [&](const TRunRequest& ARequest, std::vector<std::string>* AErrors,
                       std::vector<std::string>* ALog) {
        const fs::path oldCwd = fs::current_path();
        fs::current_path(run.Folder);
        TRunSession session;
        session.SetReportHook([&](TRecParams AParams) {
            if (AParams.Log.LogMessage.empty()) return;
            if (AParams.Log.LogType == TLogType::tlError && AErrors) AErrors->push_back(AParams.Log.LogMessage);
            if (AParams.Log.LogType == TLogType::tlProcess && ALog) ALog->push_back(AParams.Log.LogMessage);
        });
        TRunResult result = session.Process(ARequest);
        fs::current_path(oldCwd);
        return result;
    };
    // Only the first run's result and messages are kept in the TRun; the second run's result is
    // ignored.
    run.Result = process(request, &run.Errors, &run.Log);
    // The users of the system leave the server's security database again.
    TRunRequest users = request;
    // A copy of the request with ExecSelected off and ttcUser as the only conversion; it runs
    // silently.
    users.Params.ExecSelected = false;
    users.Params.TypeConverts = TTypeConverts{TTypeConvert::ttcUser};
    process(users, nullptr, nullptr);
    return run;
}

// Shares one source, one target and one run across every test of the suite; each test opens its
// own UTF8 connections to both databases.
class Dialect1Source : public ::testing::Test {
protected:
    // One run for every test of the suite: it is the expensive part.
    static void SetUpTestSuite() {
        const auto& env = TestEnv::Get();
        // Without a server FShared stays null; SetUp then skips each test before its ASSERT_NE is
        // reached.
        if (!env.HasServer()) return;
        FShared = new TShared();
        FShared->SourcePath = env.NewDatabasePath("dialect1_source");
        // Builds the source from kSource with character set NONE and dialect 1 as the last
        // argument. The target holds nothing but a COMMIT, so the run creates every object in it.
        test::CreateDatabase(FShared->SourcePath, kSource, "NONE", 1);
        FShared->TargetPath = env.NewDatabasePath("dialect1_target");
        test::CreateDatabase(FShared->TargetPath, "COMMIT;", "ISO8859_1");
        // The system name is "D" plus the pid modulo 100000, e.g. pid 1234567 gives "D34567".
        // Processes whose pids differ in those digits therefore get separate ChangeTypes and
        // reject files.
        FShared->Run = RunSession(FShared->SourcePath, FShared->TargetPath, "D" + std::to_string(::getpid() % 100000));
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when no server was found.
        delete FShared;
        FShared = nullptr;
    }

    void SetUp() override {
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
        ASSERT_NE(FShared, nullptr);
        Source = test::ConnectTestDatabase(test::SharedClientLibraries(), FShared->SourcePath, "UTF8");
        Target = test::ConnectTestDatabase(test::SharedClientLibraries(), FShared->TargetPath, "UTF8");
    }

    const TRun& Run() const { return FShared->Run; }
    // The summary's warning list; the division test filters it.
    const std::vector<std::string>& Warnings() const { return Run().Result.Summary.Warnings; }

    struct TShared {
        std::string SourcePath, TargetPath;
        TRun Run;
    };
    // An inline static needs no definition outside the class; the suite's setup and teardown own
    // the object.
    static inline TShared* FShared = nullptr;
    std::unique_ptr<veltra::TDBConnection> Source, Target;
};

TEST_F(Dialect1Source, TheRunIsCompleteAndTheSummaryStatesTheDialect) {
    const TRunResult& result = Run().Result;
    // ASSERT, so nothing further is checked on a run that never started.
    ASSERT_TRUE(result.Started) << Joined(Run().Errors);
    EXPECT_EQ(result.ErrorLines, 0) << Joined(Run().Errors);
    EXPECT_TRUE(result.Summary.Complete) << result.Summary.Text << Joined(Run().Errors);

    const TDialectSummary& dialect = result.Run.Dialect;
    EXPECT_EQ(dialect.Source, 1);
    // The domain's default and check (1 + 3), the column default, the
    // check constraint, the view, the procedures (the strings in comments
    // stay) and a parameter's default, and the trigger (2).
    EXPECT_EQ(dialect.Rewrites, 1 + 3 + 1 + 1 + 1 + 1 + 1 + 1 + 2);
    EXPECT_EQ(dialect.Texts, 9);
    // PRICE, AMOUNT and WEIGHT; RATE is a SMALLINT with a scale already.
    EXPECT_EQ(dialect.NumericColumns, 3);
    // The whole summary line must appear, with its trailing newline, and its counts must agree
    // with the fields checked above.
    EXPECT_NE(result.Summary.Text.find("Dialect: 1 in the source, 3 in the target - 12 double-quoted strings in 9 "
                                       "texts written single-quoted, 3 integer divisions listed as warnings, 3 "
                                       "double-stored NUMERIC/DECIMAL columns declared NUMERIC(18,s)\n"),
              std::string::npos)
        << result.Summary.Text;

    // The same figures are checked again through the JSON form of the summary.
    const auto json = nlohmann::json::parse(SummaryJson(result.Summary));
    EXPECT_EQ(json["run"]["sourceDialect"], 1);
    EXPECT_EQ(json["dialect"]["rewrites"], 12);
    EXPECT_EQ(json["dialect"]["numericColumns"], 3);
    ASSERT_EQ(json["dialect"]["divisions"].size(), 3u) << json["dialect"].dump(2);
    // The find compares whole JSON objects, so all four keys and their values must match one entry
    // exactly.
    const nlohmann::json computed{
        {"object", "the computed column \"ITEMS\".\"HALF\""}, {"line", 1}, {"expression", "QTD / 2"}, {"certain", true}};
    EXPECT_NE(std::find(json["dialect"]["divisions"].begin(), json["dialect"]["divisions"].end(), computed),
              json["dialect"]["divisions"].end())
        << json["dialect"].dump(2);
}

TEST_F(Dialect1Source, EachIntegerDivisionIsAWarningAndTheApproximateOnesAreNot) {
    const std::vector<std::string> expected{
        "integer division in the computed column \"ITEMS\".\"HALF\", line 1: QTD / 2",
        "integer division in the procedure \"P_SIZE\", line 6: N / :D",
        "integer division in the view \"V_ITEMS\", line 2: QTD / 2",
    };
    std::vector<std::string> divisions;
    // Keeps the warnings that mention "division" and cuts each at its first " - ", so only the
    // object, line and expression are compared. SHARE and the view's RATIO / 4 divide a DOUBLE
    // PRECISION column, so they must not appear.
    for (const auto& warning : Warnings())
        if (warning.find("division") != std::string::npos) divisions.push_back(warning.substr(0, warning.find(" - ")));
    // Sorting makes the check independent of report order; expected is already listed in sorted
    // order (computed, procedure, view).
    std::sort(divisions.begin(), divisions.end());
    EXPECT_EQ(divisions, expected) << Joined(Warnings());
    // Each division must also appear in the process log as a line that begins with "Warning: " and
    // the text; rfind with position 0 tests for that prefix.
    for (const auto& division : expected)
        EXPECT_TRUE(std::any_of(Run().Log.begin(), Run().Log.end(),
                                [&](const std::string& line) { return line.rfind("Warning: " + division, 0) == 0; }))
            << division << "\n"
            << Joined(Run().Log);
}

TEST_F(Dialect1Source, EveryValueArrivesEqualByValue) {
    // Source values as the dialect 3 client reads them: NUMERIC(15,2) as a
    // double, DATE as a timestamp; the target's are exact at their scale.
    const Rows source = Query(*Source, "SELECT ID, WHEN_AT, PRICE, RATE, AMOUNT, WEIGHT, QTD, RATIO, STATUS, NOTE "
                                       "FROM ITEMS ORDER BY ID");
    const Rows target = Query(*Target, "SELECT ID, WHEN_AT, PRICE, RATE, AMOUNT, WEIGHT, QTD, RATIO, STATUS, NOTE "
                                       "FROM ITEMS ORDER BY ID");
    ASSERT_EQ(source.size(), 4u);
    ASSERT_EQ(target.size(), source.size());
    // Maps column index to scale: PRICE at 2, AMOUNT at 4 and WEIGHT at 5. RATE at index 3 is
    // compared as read. The source's double text is formatted to that scale; for example "0.1" at
    // scale 2 gives "0.10".
    const std::map<std::size_t, int> scales{{2, 2}, {4, 2}, {5, 4}};
    for (std::size_t r = 0; r < source.size(); ++r)
        for (std::size_t c = 0; c < source[r].size(); ++c) {
            std::string expected = source[r][c];
            if (const auto scale = scales.find(c); scale != scales.end() && expected != "<null>")
                expected = fmt::format("{:.{}f}", std::stod(expected), scale->second);
            EXPECT_EQ(target[r][c], expected) << "row " << r + 1 << ", column " << c + 1;
        }
    // The time of day survives because the target column holds a timestamp; the client prints four
    // fractional digits.
    EXPECT_EQ(target[0][1], "2024-03-01 13:45:10.0000");
    // Fifteen significant digits read back exactly from a double, so the largest NUMERIC(15,2)
    // arrives unchanged.
    EXPECT_EQ(target[1][2], "9999999999999.99");
    EXPECT_EQ(target[0][2], "0.10");

    // The types the target declares.
    EXPECT_EQ(Query(*Target, "SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$FIELD_PRECISION, "
                             "F.RDB$FIELD_SCALE, F.RDB$FIELD_SUB_TYPE FROM RDB$RELATION_FIELDS RF "
                             "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                             "WHERE RF.RDB$RELATION_NAME = 'ITEMS' AND RF.RDB$FIELD_NAME IN "
                             "('WHEN_AT', 'PRICE', 'AMOUNT', 'WEIGHT', 'RATIO') ORDER BY 1"),
              (Rows{{"AMOUNT", "16", "18", "-2", "1"},
                    {"PRICE", "16", "18", "-2", "1"},
                    {"RATIO", "27", "<null>", "0", "<null>"},
                    {"WEIGHT", "16", "18", "-4", "1"},
                    {"WHEN_AT", "35", "<null>", "0", "<null>"}}));

    // The generators, the one beyond 32 bits exact.
    EXPECT_EQ(Query(*Target, "SELECT GEN_ID(G_BIG, 0), GEN_ID(G_SMALL, 0) FROM RDB$DATABASE"),
              (Rows{{"5000000042", "7"}}));
}

TEST_F(Dialect1Source, ViewsAndProceduresGiveTheSameRowsButWhereADivisionIsListed) {
    // HALF is the listed division: 3.5 in the source, 3 in the target.
    const std::string columns = "SELECT ID, LABEL, SHARE FROM V_ITEMS ORDER BY ID";
    // LABEL and SHARE must match; SHARE divides a double, so nothing is truncated.
    EXPECT_EQ(Query(*Target, columns), Query(*Source, columns));
    EXPECT_EQ(Query(*Source, "SELECT HALF FROM V_ITEMS WHERE ID = 1"), (Rows{{"3.5"}}));
    EXPECT_EQ(Query(*Target, "SELECT HALF FROM V_ITEMS WHERE ID = 1"), (Rows{{"3"}}));
    EXPECT_EQ(Query(*Target, "SELECT ID, SHARE FROM ITEMS ORDER BY ID"),
              Query(*Source, "SELECT ID, SHARE FROM ITEMS ORDER BY ID"));

    // P_SIZE(8) gives 2 in both because 8 / 4 is exact; P_SIZE(10) below shows where they differ.
    for (const char* call : {"SELECT S FROM P_SIZE(20)", "SELECT S FROM P_SIZE(2)", "SELECT Q FROM P_SIZE(8)"})
        EXPECT_EQ(Query(*Target, call), Query(*Source, call)) << call;
    // Defaults of parameters, the exception's message.
    for (const char* call : {"SELECT S FROM P_DEFAULTS(NULL)", "SELECT S FROM P_DEFAULTS('open', 4, 'x')"})
        EXPECT_EQ(Query(*Target, call), Query(*Source, call)) << call;
    // Only U is given, so N takes 3 and T takes "dflt", and COALESCE(NULL, "-") gives "-": "dflt"
    // || 3 || "-" is "dflt3-".
    EXPECT_EQ(Query(*Target, "SELECT S FROM P_DEFAULTS(NULL)"), (Rows{{"dflt3-"}}));
    // N = -1 makes P_DEFAULTS raise E_BAD. The lambda returns the message up to "\nAt procedure",
    // or "not raised" if no error came.
    auto raised = [](veltra::TDBConnection& AConnection) {
        try {
            Query(AConnection, "SELECT S FROM P_DEFAULTS(NULL, -1)");
        } catch (const fb::Error& e) {
            // Rolls back the transaction the failed query left open, so later queries on this
            // connection start fresh.
            if (AConnection.InTransaction()) AConnection.Rollback();
            // The line of the raising statement differs: the target's
            // procedure is written with a head of its own layout.
            const std::string message = e.what();
            return message.substr(0, message.find("\nAt procedure"));
        }
        return std::string("not raised");
    };
    EXPECT_EQ(raised(*Target), raised(*Source));
    // The exception's text must arrive with its apostrophe after the double quotes were rewritten.
    EXPECT_NE(raised(*Target).find("it's bad"), std::string::npos) << raised(*Target);
    // The COMMENT ON was already single-quoted with a doubled apostrophe; it must read back as one
    // apostrophe.
    EXPECT_EQ(Query(*Target, "SELECT RDB$DESCRIPTION FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = 'P_DEFAULTS'"),
              (Rows{{"it's described"}}));

    // The listed division: 10 / 4 is 2.5 in the source, 2 in the target.
    EXPECT_EQ(Query(*Source, "SELECT Q FROM P_SIZE(10)"), (Rows{{"2.5"}}));
    EXPECT_EQ(Query(*Target, "SELECT Q FROM P_SIZE(10)"), (Rows{{"2"}}));

    // Strings in comments are left as they were written.
    const Rows body = Query(*Target, "SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = 'P_SIZE'");
    ASSERT_EQ(body.size(), 1u);
    EXPECT_NE(body[0][0].find("/* \"comment\" stays */"), std::string::npos) << body[0][0];
    // The double-quoted "big" became 'big', while the double quotes in the line comment after it
    // stay as written.
    EXPECT_NE(body[0][0].find("S = 'big'; ELSE S = 'small'; -- \"as written\""), std::string::npos) << body[0][0];
}

TEST_F(Dialect1Source, DefaultsChecksAndTriggersBehaveAsInTheSource) {
    // Each statement in a transaction of its own that is rolled back: the
    // row it leaves, or that it was refused and by what.
    auto behaviour = [](veltra::TDBConnection& AConnection) {
        std::map<std::string, std::string> result;
        // Runs the insert and then the read in a fresh transaction, and joins the read row with
        // "|". On an error it records CK_NOTE, a domain "validation error" or else the full
        // message. It always rolls back, so IDs 10 to 15 leave no rows and each connection starts
        // from the same data.
        auto attempt = [&](const std::string& AName, const std::string& AInsert, const std::string& ARead) {
            AConnection.StartTransaction();
            try {
                AConnection.ExecSQL(AInsert);
                std::string row;
                AConnection.Query(ARead, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& AValues) {
                    for (const auto& value : AValues) row += (row.empty() ? "" : "|") + value.AsString();
                });
                result[AName] = row;
            } catch (const fb::Error& e) {
                const std::string message = e.what();
                result[AName] = message.find("CK_NOTE") != std::string::npos       ? "refused by CK_NOTE"
                                : message.find("validation error") != std::string::npos ? "refused by the domain"
                                                                                      : message;
            }
            AConnection.Rollback();
        };
        attempt("defaults", "INSERT INTO ITEMS (ID) VALUES (10)", "SELECT STATUS, NOTE FROM ITEMS WHERE ID = 10");
        // 'other' is not one of the domain's allowed values.
        attempt("domain check", "INSERT INTO ITEMS (ID, STATUS) VALUES (11, 'other')", "SELECT 1 FROM RDB$DATABASE");
        // Succeeds only if the domain check's "it's" literal still matches after the rewrite.
        attempt("domain check's apostrophe", "INSERT INTO ITEMS (ID, STATUS) VALUES (12, 'it''s')",
                "SELECT STATUS FROM ITEMS WHERE ID = 12");
        attempt("check constraint", "INSERT INTO ITEMS (ID, NOTE) VALUES (13, 'bad')", "SELECT 1 FROM RDB$DATABASE");
        // The trigger's literal doubles the inner double quotes; it must be stored as it's "done"
        // with single double quotes.
        attempt("trigger", "INSERT INTO ITEMS (ID, NOTE) VALUES (14, 'trigger me')",
                "SELECT NOTE FROM ITEMS WHERE ID = 14");
        // -1 fails the D_MONEY check VALUE >= 0.
        attempt("money check", "INSERT INTO ITEMS (ID, AMOUNT) VALUES (15, -1)", "SELECT 1 FROM RDB$DATABASE");
        return result;
    };
    const auto source = behaviour(*Source);
    // The source's behaviour is fixed first, so a source that behaves wrongly fails here instead
    // of matching an equally wrong target.
    ASSERT_EQ(source.at("defaults"), "open|none");
    ASSERT_EQ(source.at("trigger"), "it's \"done\"");
    ASSERT_EQ(source.at("check constraint"), "refused by CK_NOTE");
    EXPECT_EQ(behaviour(*Target), source);
}

TEST_F(Dialect1Source, APreFlightCheckFindsNothingToFail) {
    // The check reads the same catalogue and copies rows into a scratch
    // target: the notes and counts it reads must work on dialect 1 too.
    const TRun check = RunSession(FShared->SourcePath, FShared->TargetPath, "C" + std::to_string(::getpid() % 100000),
                                  [](TRunRequest& ARequest) {
                                      ARequest.Check = true;
                                      ARequest.CheckRows = 10;
                                  });
    EXPECT_TRUE(check.Result.Check.Clean) << CheckReportText(check.Result.Check) << Joined(check.Errors);
    EXPECT_EQ(check.Result.ErrorLines, 0) << Joined(check.Errors);
    // ITEMS is the only table. Copied 4 means all four source rows, fewer than the limit of 10.
    ASSERT_EQ(check.Result.Run.Tables.size(), 1u);
    EXPECT_EQ(check.Result.Run.Tables[0].Copied, 4);
}

TEST(Dialect1Values, ANumericThatDoesNotFitGoesToTheRejectFileAndARoundedOneIsAWarning) {
    const auto& env = TestEnv::Get();
    if (!env.HasServer()) GTEST_SKIP() << "no test server";
    const std::string sourcePath = env.NewDatabasePath("dialect1_values");
    // 12.5 fits. 1e300 is far beyond the range, and -1e16 needs 17 digits before the point plus 2
    // after, 19 in all, more than the 18 of NUMERIC(18,2). 1.23456 has more digits than scale 2.
    test::CreateDatabase(sourcePath, R"SQL(
CREATE TABLE AMOUNTS (ID INTEGER NOT NULL PRIMARY KEY, AMOUNT NUMERIC(15,2), NOTE VARCHAR(10));
INSERT INTO AMOUNTS VALUES (1, 12.5, "kept");
INSERT INTO AMOUNTS VALUES (2, 1e300, "too big");
INSERT INTO AMOUNTS VALUES (3, 1.23456, "rounded");
INSERT INTO AMOUNTS VALUES (4, -1e16, "too big");
COMMIT;
)SQL",
                         "NONE", 1);
    const std::string targetPath = env.NewDatabasePath("dialect1_values_target");
    test::CreateDatabase(targetPath, "COMMIT;", "ISO8859_1");
    const TRun run = RunSession(sourcePath, targetPath, "V" + std::to_string(::getpid() % 100000));

    const TSummary& summary = run.Result.Summary;
    // The two refused rows make the summary incomplete.
    EXPECT_FALSE(summary.Complete);
    EXPECT_NE(std::find(summary.Problems.begin(), summary.Problems.end(),
                        "table \"AMOUNTS\": 2 rows refused by the target"),
              summary.Problems.end())
        << summary.Text;
    EXPECT_NE(std::find(summary.Warnings.begin(), summary.Warnings.end(),
                        "table \"AMOUNTS\": 1 value of \"AMOUNT\" had digits beyond the column's scale (SQL dialect 1 "
                        "does not round on store) and was rounded to it"),
              summary.Warnings.end())
        << summary.Text;

    // The reject file for this system sits in the run's folder, and its entries end lines with
    // CRLF.
    const std::string rejects = ReadText(run.Folder / RejectFileName(run.System));
    EXPECT_NE(rejects.find("Row: \"ID\" = 2\r\nMessage: \"AMOUNT\" = 1e+300: it does not fit NUMERIC(18,2); the "
                           "source (SQL dialect 1) keeps it as DOUBLE PRECISION, which does not check the range\r\n"),
              std::string::npos)
        << rejects;
    EXPECT_NE(rejects.find("Row: \"ID\" = 4\r\nMessage: \"AMOUNT\" = -1e+16: it does not fit"), std::string::npos)
        << rejects;
    auto target = test::ConnectTestDatabase(test::SharedClientLibraries(), targetPath, "UTF8");
    // Rows 2 and 4 are absent, and row 3 holds 1.23 after rounding to scale 2.
    EXPECT_EQ(Query(*target, "SELECT ID, AMOUNT, NOTE FROM AMOUNTS ORDER BY ID"),
              (Rows{{"1", "12.50", "kept"}, {"3", "1.23", "rounded"}}));
}

}  // namespace
}  // namespace orvik
