// Array columns carried whole: a whole run, through the run session, of a
// Firebird 2 style source whose tables hold arrays of every element type
// Firebird 2.5 had (one and two dimensions, bounds not starting at 1, texts
// of several character sets), with procedures and a view that read their
// elements. The target holds the same arrays element by element, the
// procedures return the same rows, and a second run converges.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/data_copy.h"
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

// The source: database default WIN1252; arrays declared with a domain of
// their own and in the column, of texts in WIN1252, UTF8, ISO8859_1 (with a
// collation) and NONE (RAWS: no rows, a NONE array cannot be read over
// UTF8). The rows are written through the client (SQL has no way to set an
// element).
constexpr const char* kSource = R"SQL(
CREATE DOMAIN D_LANGS AS VARCHAR(15)[1:5];
CREATE DOMAIN DM_SCORES AS NUMERIC(9,2)[0:2];
CREATE TABLE PEOPLE (
  ID INTEGER NOT NULL PRIMARY KEY,
  LANGS D_LANGS,
  GRID INTEGER[0:3,1:2],
  SCORES DM_SCORES,
  STAMPS TIMESTAMP[-1:1],
  DAYS DATE[2],
  HOURS TIME[2],
  FLAGS CHAR(3)[2],
  NAMES VARCHAR(10)[1:2] CHARACTER SET UTF8,
  LATIN VARCHAR(8)[1:2] CHARACTER SET ISO8859_1 COLLATE PT_BR,
  SMALLS SMALLINT[-2:-1],
  BIGS BIGINT[2],
  DBL DOUBLE PRECISION[2],
  FL FLOAT[2],
  DECS DECIMAL(4,1)[2],
  NOTE VARCHAR(20));
CREATE TABLE NOTES (N INTEGER, TAGS VARCHAR(5)[1:3]);
CREATE TABLE RAWS (ID INTEGER, RAW VARCHAR(6)[2] CHARACTER SET NONE);
CREATE VIEW V_FIRST (ID, FIRST_LANG, CORNER) AS SELECT ID, LANGS[1], GRID[3,2] FROM PEOPLE;
SET TERM ^ ;
CREATE PROCEDURE P_LANGS (P_ID INTEGER) RETURNS (I INTEGER, LANG VARCHAR(15)) AS
BEGIN
  I = 1;
  WHILE (I <= 5) DO BEGIN
    SELECT LANGS[:I] FROM PEOPLE WHERE ID = :P_ID INTO :LANG;
    SUSPEND;
    I = I + 1;
  END
END^
CREATE PROCEDURE P_GRID (P_ID INTEGER) RETURNS (I INTEGER, J INTEGER, V INTEGER) AS
BEGIN
  I = 0;
  WHILE (I <= 3) DO BEGIN
    J = 1;
    WHILE (J <= 2) DO BEGIN
      SELECT GRID[:I, :J] FROM PEOPLE WHERE ID = :P_ID INTO :V;
      SUSPEND;
      J = J + 1;
    END
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
)SQL";

// Every array column of PEOPLE and NOTES with its bounds.
struct TArrayColumn {
    const char* Table;
    const char* Column;
    std::vector<std::pair<int, int>> Bounds;
};
const std::vector<TArrayColumn> kArrays = {
    {"PEOPLE", "LANGS", {{1, 5}}},   {"PEOPLE", "GRID", {{0, 3}, {1, 2}}}, {"PEOPLE", "SCORES", {{0, 2}}},
    {"PEOPLE", "STAMPS", {{-1, 1}}}, {"PEOPLE", "DAYS", {{1, 2}}},         {"PEOPLE", "HOURS", {{1, 2}}},
    {"PEOPLE", "FLAGS", {{1, 2}}},   {"PEOPLE", "NAMES", {{1, 2}}},        {"PEOPLE", "LATIN", {{1, 2}}},
    {"PEOPLE", "SMALLS", {{-2, -1}}},     {"PEOPLE", "BIGS", {{1, 2}}},
    {"PEOPLE", "DBL", {{1, 2}}},     {"PEOPLE", "FL", {{1, 2}}},           {"PEOPLE", "DECS", {{1, 2}}},
    {"NOTES", "TAGS", {{1, 3}}},
};

// "COL[0,1], COL[0,2], ..." over every subscript of the column's bounds.
std::string Elements(const TArrayColumn& AArray) {
    std::vector<std::vector<int>> all{{}};
    for (const auto& [lower, upper] : AArray.Bounds) {
        std::vector<std::vector<int>> longer;
        for (const auto& prefix : all)
            for (int i = lower; i <= upper; ++i) {
                longer.push_back(prefix);
                longer.back().push_back(i);
            }
        all = std::move(longer);
    }
    std::string list;
    for (const auto& subscripts : all) {
        std::string element = fmt::format("{}[{}]", AArray.Column, fmt::join(subscripts, ","));
        list += (list.empty() ? "" : ", ") + element;
    }
    return list;
}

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

std::string ReadText(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Joined(const std::vector<std::string>& ALines) {
    std::string text;
    for (const auto& line : ALines) text += line + "\n";
    return text;
}

fb::Value I(std::int64_t AValue) { return fb::Value::Int(AValue); }
fb::Value S(std::string AText) { return fb::Value::Text(std::move(AText)); }
template <class T>
fb::Value V(T AValue) {
    return fb::Value(fb::Value::Storage(std::move(AValue)));
}

// The rows of the source: 1 every element set, texts beyond ASCII in the
// UTF8 column (the only one the run's UTF8 connection can write them into);
// 2 every array NULL; 3 only some elements set (the others read as the
// server fills them). Written over UTF8.
void WriteRows(veltra::TDBConnection& ASource) {
    fb::Attachment& att = ASource.Attachment();
    fb::Transaction tr(att);
    {
        fb::Statement insert(att, tr,
                             "INSERT INTO PEOPLE (ID, LANGS, GRID, SCORES, STAMPS, DAYS, HOURS, FLAGS, NAMES, LATIN, "
                             "SMALLS, BIGS, DBL, FL, DECS, NOTE) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const auto shape = [&](std::size_t AIndex) { return *insert.Parameters().at(AIndex).Array; };
        const auto full = [&](std::size_t AIndex, std::vector<fb::Value> AElements) {
            return fb::Value::Array(shape(AIndex), std::move(AElements));
        };
        const auto part = [&](std::size_t AIndex, std::vector<fb::ArrayBound> ABounds,
                              std::vector<fb::Value> AElements) {
            fb::ArrayDesc desc = shape(AIndex);
            desc.Bounds = std::move(ABounds);
            return fb::Value::Array(std::move(desc), std::move(AElements));
        };
        insert.Execute({
            I(1),
            full(1, {S("Portugues"), S("English"), S(""), S("Nandu"), S("it's 5")}),
            full(2, {I(1), I(-2), I(2147483647), I(-2147483647 - 1), I(0), I(5), I(6), I(7)}),
            full(3, {V(fb::Scaled{12345, -2}), V(fb::Scaled{-1, -2}), V(fb::Scaled{9999999, -2})}),
            full(4, {V(fb::Timestamp{{1999, 12, 31}, {23, 59, 59, 9999}}), V(fb::Timestamp{{1858, 11, 17}, {}}),
                     V(fb::Timestamp{{2000, 1, 1}, {12, 0, 0, 1}})}),
            full(5, {V(fb::Date{2024, 2, 29}), V(fb::Date{1, 1, 1})}),
            full(6, {V(fb::Time{0, 0, 0, 1}), V(fb::Time{23, 59, 59, 9999})}),
            full(7, {S("ca"), S("E")}),
            full(8, {S("Łódź 日本"), S("ok")}),
            full(9, {S("acao"), S("Abaco")}),
            full(10, {I(-32768), I(32767)}),
            full(11, {I(INT64_MIN), I(INT64_MAX)}),
            full(12, {V(3.141592653589793), V(-1e300)}),
            full(13, {V(0.5), V(-1e10)}),
            full(14, {V(fb::Scaled{-9999, -1}), V(fb::Scaled{5, -1})}),
            S("full"),
        });
        insert.Execute({I(2), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, S("null")});
        insert.Execute({
            I(3),
            part(1, {{2, 3}}, {S("Deutsch"), S("Francais")}),
            part(2, {{1, 2}, {2, 2}}, {I(12), I(22)}),
            {},
            part(4, {{0, 0}}, {V(fb::Date{2020, 5, 6})}),
            {},
            {},
            part(7, {{2, 2}}, {S("x")}),
            part(8, {{2, 2}}, {S("ü")}),
            {},
            part(10, {{-1, -1}}, {I(7)}),
            {},
            {},
            {},
            {},
            S("part"),
        });
    }
    {
        fb::Statement notes(att, tr, "INSERT INTO NOTES (N, TAGS) VALUES (?, ?)");
        notes.Execute({I(1), fb::Value::Array(*notes.Parameters().at(1).Array, {S("a"), S("b"), S("c")})});
        notes.Execute({I(2), {}});
    }
    tr.Commit();
}

class ArraysArrive : public ::testing::Test {
protected:
    // One run for every test of the suite: it is the expensive part.
    static void SetUpTestSuite() {
        const auto& env = TestEnv::Get();
        if (!env.HasServer()) return;
        FRun = new TRun();
        TRun& run = *FRun;
        run.SourcePath = env.NewDatabasePath("arrays_source");
        const test::IsqlResult made = test::RunIsql(
            fmt::format("SET NAMES UTF8;\nSET SQL DIALECT 3;\nCREATE DATABASE '{}' PAGE_SIZE 8192 DEFAULT "
                        "CHARACTER SET WIN1252;\n{}",
                        env.RemoteDatabase(run.SourcePath), kSource));
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
        WriteRows(*test::ConnectTestDatabase(test::SharedClientLibraries(), run.SourcePath, "UTF8"));
        run.TargetPath = env.NewDatabasePath("arrays_target");
        test::CreateDatabase(run.TargetPath, "COMMIT;", "ISO8859_1");

        run.Folder = fs::path(run.SourcePath).parent_path();
        run.System = "A" + std::to_string(::getpid() % 100000);
        std::ofstream(run.Folder / ("ChangeTypes" + run.System + ".txt"), std::ios::binary) << "# none\r\n";

        // The run as the runner and the window make it from the settings.
        TSettings& settings = run.Settings;
        settings.Sistema = 0;
        settings.RecordsLog = 10;
        for (auto* side : {&settings.DriverOrigem, &settings.DriverDestino}) *side = env.ClientLibrary();
        settings.HostOrigem = settings.HostDestino = env.Host();
        settings.PortaOrigem = settings.PortaDestino = std::to_string(env.Port());
        settings.UsuarioOrigem = settings.UsuarioDestino = env.User();
        settings.SenhaOrigem = settings.SenhaDestino = env.Password();
        settings.PathOrigem = run.SourcePath;
        settings.PathDestino = run.TargetPath;
        run.First = Process(Request(), run.FirstErrors);
        // A second run on the same target: drop phase, then create phase.
        run.Second = Process(Request(), run.SecondErrors);
        // The users of the system leave the server's security database again.
        TRunRequest users = Request();
        users.Params.ExecSelected = false;
        users.Params.TypeConverts = TTypeConverts{TTypeConvert::ttcUser};
        std::vector<std::string> ignored;
        Process(users, ignored);
    }
    static void TearDownTestSuite() {
        delete FRun;
        FRun = nullptr;
    }

    static TRunRequest Request(const TSettings* ASettings = nullptr) {
        const TSettings& settings = ASettings ? *ASettings : FRun->Settings;
        TRunRequest request;
        request.Params = RunParams(settings, FRun->System);
        request.Source = SourceConnParams(settings);
        request.Target = TargetConnParams(settings);
        return request;
    }

    // Runs ARUN in the source's folder (where the dictionary and the reject
    // file are); the error log's lines go to AERRORS.
    static TRunResult Process(const TRunRequest& ARequest, std::vector<std::string>& AErrors) {
        const fs::path oldCwd = fs::current_path();
        fs::current_path(FRun->Folder);
        TRunSession session;
        session.SetReportHook([&AErrors](TRecParams AParams) {
            if (AParams.Log.LogType == TLogType::tlError && !AParams.Log.LogMessage.empty())
                AErrors.push_back(AParams.Log.LogMessage);
        });
        TRunResult result = session.Process(ARequest);
        fs::current_path(oldCwd);
        return result;
    }

    void SetUp() override {
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
        ASSERT_NE(FRun, nullptr);
        Source = test::ConnectTestDatabase(test::SharedClientLibraries(), FRun->SourcePath, "UTF8");
        Target = test::ConnectTestDatabase(test::SharedClientLibraries(), FRun->TargetPath, "UTF8");
    }

    // ASQL on both databases.
    void ExpectSame(const std::string& ASql) {
        const Rows source = Query(*Source, ASql);
        EXPECT_FALSE(source.empty()) << ASql;
        EXPECT_EQ(Query(*Target, ASql), source) << ASql;
    }

    struct TRun {
        std::string SourcePath, TargetPath, System;
        fs::path Folder;
        TSettings Settings;
        TRunResult First, Second;
        std::vector<std::string> FirstErrors, SecondErrors;
    };
    static inline TRun* FRun = nullptr;
    std::unique_ptr<veltra::TDBConnection> Source, Target;
};

TEST_F(ArraysArrive, BothRunsAreComplete) {
    ASSERT_TRUE(FRun->First.Started) << Joined(FRun->FirstErrors);
    EXPECT_TRUE(FRun->FirstErrors.empty()) << Joined(FRun->FirstErrors);
    EXPECT_TRUE(FRun->First.Summary.Complete) << FRun->First.Summary.Text;
    EXPECT_TRUE(FRun->SecondErrors.empty()) << Joined(FRun->SecondErrors);
    EXPECT_TRUE(FRun->Second.Summary.Complete) << FRun->Second.Summary.Text;
}

// The fixture holds what the test means it to hold (a CHAR element read
// over UTF8 is padded to four bytes a character).
TEST_F(ArraysArrive, TheSourceHoldsTheWrittenElements) {
    EXPECT_EQ(Query(*Source, "SELECT LANGS[1], LANGS[5], FLAGS[1], NAMES[1], LATIN[1], GRID[3,2], SMALLS[-2] "
                             "FROM PEOPLE WHERE ID = 1"),
              (Rows{{"Portugues", "it's 5", "ca          ", "Łódź 日本", "acao", "7", "-32768"}}));
    EXPECT_EQ(Query(*Source, "SELECT LANGS[2], LANGS[3], GRID[2,2], NAMES[2], SMALLS[-1] FROM PEOPLE WHERE ID = 3"),
              (Rows{{"Deutsch", "Francais", "22", "ü", "7"}}));
}

TEST_F(ArraysArrive, ColumnsKeepTheirElementTypeDimensionsAndBounds) {
    // Every array column's element type, length, scale, character set,
    // collation and bounds.
    ExpectSame(R"(
        SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE,
               F.RDB$FIELD_LENGTH, F.RDB$FIELD_SCALE, F.RDB$CHARACTER_LENGTH, F.RDB$DIMENSIONS,
               TRIM(CS.RDB$CHARACTER_SET_NAME), TRIM(CO.RDB$COLLATION_NAME),
               D.RDB$DIMENSION, D.RDB$LOWER_BOUND, D.RDB$UPPER_BOUND
          FROM RDB$RELATION_FIELDS RF
          JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
          JOIN RDB$FIELD_DIMENSIONS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_NAME
          LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID
          LEFT JOIN RDB$COLLATIONS CO ON CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID
               AND CO.RDB$COLLATION_ID = COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0)
         WHERE RF.RDB$FIELD_NAME NOT IN ('RAW', 'SMALLS')
         ORDER BY 1, 2, 11)");
    // The bounds of every array; SMALLINT elements become INTEGER ones as
    // SMALLINT columns do, and NONE texts take the target's ISO8859_1 as
    // plain columns do.
    ExpectSame("SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), D.RDB$DIMENSION, D.RDB$LOWER_BOUND, "
               "D.RDB$UPPER_BOUND FROM RDB$RELATION_FIELDS RF "
               "JOIN RDB$FIELD_DIMENSIONS D ON D.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE ORDER BY 1, 2, 3");
    EXPECT_EQ(Query(*Target, "SELECT TRIM(CS.RDB$CHARACTER_SET_NAME), D.RDB$LOWER_BOUND, D.RDB$UPPER_BOUND "
                             "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                             "JOIN RDB$FIELD_DIMENSIONS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_NAME "
                             "JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                             "WHERE RF.RDB$FIELD_NAME = 'RAW'"),
              (Rows{{"ISO8859_1", "1", "2"}}));
    // Each array type has a domain of its own.
    EXPECT_EQ(Query(*Target, "SELECT TRIM(RDB$FIELD_NAME), TRIM(RDB$FIELD_SOURCE) FROM RDB$RELATION_FIELDS "
                             "WHERE RDB$RELATION_NAME = 'PEOPLE' AND RDB$FIELD_NAME IN ('FLAGS', 'LANGS', 'GRID', 'SCORES', "
                             "'STAMPS', 'NAMES', 'LATIN') ORDER BY 1"),
              (Rows{{"FLAGS", "DM_CH00003_WIN1252_A1_2"},
                    {"GRID", "DM_INTEGER_A0_3_1_2"},
                    {"LANGS", "DM_LANGS"},
                    {"LATIN", "DM_VC00008_ISO8859_1_PT_BR_A1_2"},
                    {"NAMES", "DM_VC00010_UTF8_A1_2"},
                    {"SCORES", "DM_SCORES"},
                    {"STAMPS", "DM_TIMESTAMP_AN1_1"}}));
}

TEST_F(ArraysArrive, EveryElementArrives) {
    for (const auto& array : kArrays) {
        SCOPED_TRACE(array.Column);
        const std::string key = std::string(array.Table) == "PEOPLE" ? "ID" : "N";
        ExpectSame(fmt::format("SELECT {0}, {1} IS NULL, {2} FROM {3} ORDER BY {0}", key, array.Column,
                               Elements(array), array.Table));
    }
    ExpectSame("SELECT ID, NOTE FROM PEOPLE ORDER BY ID");
}

TEST_F(ArraysArrive, ProceduresAndViewsReadTheElements) {
    for (int id = 1; id <= 3; ++id) {
        ExpectSame(fmt::format("SELECT I, LANG FROM P_LANGS({})", id));
        ExpectSame(fmt::format("SELECT I, J, V FROM P_GRID({})", id));
    }
    EXPECT_EQ(Query(*Target, "SELECT LANG FROM P_LANGS(1) WHERE I = 4"), (Rows{{"Nandu"}}));
    ExpectSame("SELECT ID, FIRST_LANG, CORNER FROM V_FIRST ORDER BY ID");
}

// A table whose array the target cannot take is no complete target: the
// rows are refused into the reject file, which shows the array.
TEST_F(ArraysArrive, AnArrayTheTargetCannotHoldIsRefused) {
    const std::string target = TestEnv::Get().NewDatabasePath("arrays_refusing");
    test::CreateDatabase(target, "CREATE TABLE NOTES (N INTEGER, TAGS VARCHAR(5)[1:2]);\nCOMMIT;\n", "ISO8859_1");
    TSettings settings = FRun->Settings;
    settings.PathDestino = target;
    settings.DataTableName = "NOTES";
    TRunRequest request = Request(&settings);
    request.Params.DropSelected = false;
    request.Params.TypeConverts = TTypeConverts{TTypeConvert::ttcData};
    std::vector<std::string> errors;
    const TRunResult result = Process(request, errors);

    EXPECT_FALSE(result.Summary.Complete) << result.Summary.Text;
    EXPECT_NE(std::find(result.Summary.Problems.begin(), result.Summary.Problems.end(),
                        "table \"NOTES\": 1 row refused by the target"),
              result.Summary.Problems.end())
        << result.Summary.Text;
    const std::string rejects = ReadText(FRun->Folder / RejectFileName(FRun->System));
    EXPECT_NE(rejects.find("Row: \"N\" = 1, \"TAGS\" = {'a', 'b', 'c'}\r\n"), std::string::npos) << rejects;
    auto connection = test::ConnectTestDatabase(test::SharedClientLibraries(), target, "UTF8");
    EXPECT_EQ(Query(*connection, "SELECT N, TAGS IS NULL FROM NOTES"), (Rows{{"2", "TRUE"}}));
}

}  // namespace
}  // namespace orvik
