// Text arrives as it was: a whole run, through the run session, from a
// WIN1252 source with columns of several character sets and collations,
// accented names and names that hold a double quote, into a Firebird 3
// target. Both databases are read back through UTF8 connections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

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

// The source: database default WIN1252; every kind holds a name with a
// double quote, and accented names besides.
constexpr const char* kSource = R"SQL(
CREATE DOMAIN D_NOME_PT AS VARCHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR;
CREATE DOMAIN "D_""Q""" AS INTEGER CHECK (VALUE > 0);
CREATE GENERATOR "SEQ_Ç";
CREATE GENERATOR "g ""odd""";
SET GENERATOR "g ""odd""" TO 7;
CREATE EXCEPTION "ERRO_Ç" 'Preço inválido: €';
CREATE EXCEPTION "e ""odd""" 'odd';
CREATE TABLE "PREÇO" (
  ID INTEGER NOT NULL PRIMARY KEY,
  C_WIN VARCHAR(10) CHARACTER SET WIN1252,
  C_DEF VARCHAR(10),
  C_UTF VARCHAR(20) CHARACTER SET UTF8,
  C_PT VARCHAR(10) CHARACTER SET ISO8859_1 COLLATE PT_BR,
  C_CI VARCHAR(10) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI,
  C_DOM D_NOME_PT,
  C_DOMC D_NOME_PT COLLATE WIN1252,
  C_NONE VARCHAR(10) CHARACTER SET NONE,
  C_CHAR CHAR(4) CHARACTER SET UTF8,
  B_UTF BLOB SUB_TYPE 1 CHARACTER SET UTF8,
  B_WIN BLOB SUB_TYPE 1 CHARACTER SET WIN1252,
  B_NONE BLOB SUB_TYPE 1 CHARACTER SET NONE,
  "AÇÃO" VARCHAR(10) CHARACTER SET UTF8,
  "VALOR_€" NUMERIC(15,2)
);
CREATE TABLE "my ""odd"" table" (
  "my ""odd"" col" "D_""Q""" NOT NULL PRIMARY KEY,
  "Nome" VARCHAR(10) CHARACTER SET UTF8,
  PRECO_ID INTEGER,
  CONSTRAINT "fk ""odd""" FOREIGN KEY (PRECO_ID) REFERENCES "PREÇO" (ID),
  CONSTRAINT "ck ""odd""" CHECK ("Nome" <> 'x'));
CREATE INDEX "ix ""odd""" ON "my ""odd"" table" ("Nome");
CREATE TABLE RECUSA (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(7) CHARACTER SET UTF8);
CREATE VIEW "VISÃO ""odd""" (ID, "AÇÃO") AS SELECT ID, "AÇÃO" FROM "PREÇO";
SET TERM ^ ;
CREATE PROCEDURE "CÁLCULO ""odd""" ("a ""b""" VARCHAR(10) CHARACTER SET UTF8)
  RETURNS ("r ""s""" VARCHAR(20) CHARACTER SET UTF8)
AS BEGIN "r ""s""" = 'Ł' || "a ""b"""; SUSPEND; END^
CREATE TRIGGER "GATILHO ""odd""" FOR "my ""odd"" table" ACTIVE BEFORE INSERT AS
BEGIN IF (NEW."Nome" = 'gatilho') THEN NEW."Nome" = 'disparou'; END^
SET TERM ; ^
COMMENT ON TABLE "my ""odd"" table" IS 'Descrição €';
COMMENT ON COLUMN "PREÇO"."AÇÃO" IS 'Ação 日本';
COMMENT ON DOMAIN "D_""Q""" IS 'positivo';
COMMENT ON PROCEDURE "CÁLCULO ""odd""" IS 'Cálculo';
COMMIT;
INSERT INTO "PREÇO" VALUES (1, '€ 1', 'Ação', 'Łódź 日本', 'ação', 'Ação', 'Éclair', 'éclair',
  x'C3A980FF', '日本', 'Łódź 日本 blob', '€ blob', x'C3A980FF41', 'Ação', 1.5);
INSERT INTO "PREÇO" VALUES (2, 'Œuvre', 'São', 'ÆØÅ', 'acao', 'acao', 'eclair', 'Eclair',
  x'41', 'ab', NULL, NULL, NULL, 'x', 2);
INSERT INTO "PREÇO" (ID, C_WIN, C_PT, C_CI, C_DOM, C_DOMC) VALUES (3, 'z', 'ACAO', 'ACAO', 'zebra', 'Zebra');
INSERT INTO "PREÇO" VALUES (4, 'Ü', 'b', 'é', 'Açaí', 'AÇÃO', 'água', 'Água', x'00', 'x', '', '', '', '', 0);
INSERT INTO "PREÇO" (ID, C_WIN, C_PT, C_CI, C_DOM, C_DOMC) VALUES (5, 'ß', 'abade', 'outro', 'Ábaco', 'abaco');
UPDATE "PREÇO" SET B_UTF = LPAD('', 700, '日本Ł'), B_WIN = LPAD('', 1500, '€ç'),
  B_NONE = LPAD(x'FF', 1100, x'FF') WHERE ID = 2;
INSERT INTO "my ""odd"" table" VALUES (1, 'Ñandú', 1);
INSERT INTO "my ""odd"" table" VALUES (2, NULL, NULL);
INSERT INTO RECUSA VALUES (1, '€ ok');
INSERT INTO RECUSA VALUES (2, '日本');
INSERT INTO RECUSA VALUES (3, 'ação');
COMMIT;
)SQL";

// Runs ASQL and turns each row into strings. NULL becomes "<null>", so a NULL value and an empty
// text compare as different. The first callback's argument is ignored.
Rows Query(veltra::TDBConnection& AConnection, const std::string& ASql) {
    Rows rows;
    // The empty braces are the query's parameters. The statement text carries all its values
    // itself.
    AConnection.Query(ASql, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& ARow) {
        std::vector<std::string> row;
        for (const auto& value : ARow) row.push_back(value.IsNull() ? "<null>" : value.AsString());
        rows.push_back(std::move(row));
    });
    return rows;
}

// Binary mode keeps the CRLF line ends, which the tests search for in the reject file.
std::string ReadText(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Shares one full run, made in SetUpTestSuite, across all the tests. SetUp gives each test its own
// UTF8 connections to the source and the target so it can read them back.
class TextArrives : public ::testing::Test {
protected:
    // One run for every test of the suite: it is the expensive part.
    static void SetUpTestSuite() {
        const auto& env = TestEnv::Get();
        // FRun stays null without a server, and SetUp then skips every test.
        if (!env.HasServer()) return;
        FRun = new TRun();
        TRun& run = *FRun;
        run.SourcePath = env.NewDatabasePath("text_source");
        // SET NAMES UTF8 makes isql read the UTF-8 literals of kSource as UTF-8 and store them in
        // the WIN1252 database.
        const test::IsqlResult made = test::RunIsql(
            fmt::format("SET NAMES UTF8;\nSET SQL DIALECT 3;\nCREATE DATABASE '{}' PAGE_SIZE 8192 DEFAULT "
                        "CHARACTER SET WIN1252;\n{}",
                        env.RemoteDatabase(run.SourcePath), kSource));
        // If the source could not be made, the output from isql explains why. FRun is already set,
        // so the tests then fail on their checks rather than skip.
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
        run.TargetPath = env.NewDatabasePath("text_target");
        // The target's default character set is ISO8859_1. Columns with character set NONE take
        // that set on the target, as ColumnsKeepTheirCharacterSetAndCollation expects.
        test::CreateDatabase(run.TargetPath, "COMMIT;", "ISO8859_1");

        run.Folder = fs::path(run.SourcePath).parent_path();
        // The process id keeps the dictionary and reject file names of concurrent test processes
        // apart within the shared folder.
        const std::string system = "U" + std::to_string(::getpid() % 100000);
        // The dictionary must exist, because a missing one is an error. A file with only a comment
        // line changes nothing.
        std::ofstream(run.Folder / ("ChangeTypes" + system + ".txt"), std::ios::binary) << "# none\r\n";

        // The run as the runner and the window make it from the settings.
        TSettings& settings = run.Settings;
        run.System = system;
        // The settings are filled as the runner fills them. Both sides use the same server and
        // account, and differ only in the database path.
        settings.Sistema = 0;
        settings.RecordsLog = 10;
        for (auto* side : {&settings.DriverOrigem, &settings.DriverDestino}) *side = env.ClientLibrary();
        settings.HostOrigem = settings.HostDestino = env.Host();
        settings.PortaOrigem = settings.PortaDestino = std::to_string(env.Port());
        settings.UsuarioOrigem = settings.UsuarioDestino = env.User();
        settings.SenhaOrigem = settings.SenhaDestino = env.Password();
        settings.PathOrigem = run.SourcePath;
        settings.PathDestino = run.TargetPath;
        // RunParams, SourceConnParams and TargetConnParams turn the settings into the request that
        // TRunSession takes.
        TRunRequest request;
        request.Params = RunParams(settings, system);
        request.Source = SourceConnParams(settings);
        request.Target = TargetConnParams(settings);

        // Errors gathers the error log lines of this run only, so TheRunIsComplete can show them.
        run.Result = Process(request, run.Errors);
        // The users of the system leave the server's security database again.
        TRunRequest users = request;
        users.Params.ExecSelected = false;
        users.Params.TypeConverts = TTypeConverts{TTypeConvert::ttcUser};
        // Error lines from this cleanup run are dropped and do not count against the main run.
        std::vector<std::string> ignored;
        Process(users, ignored);
    }

    // Runs ARUN in the source's folder (where the dictionary and the reject
    // file are); the error log's lines go to AERRORS.
    static TRunResult Process(const TRunRequest& ARequest, std::vector<std::string>& AErrors) {
        // The run reads the dictionary and writes the reject file by relative names, so it runs in
        // FRun->Folder. The old directory is put back afterwards.
        const fs::path oldCwd = fs::current_path();
        fs::current_path(FRun->Folder);
        TRunSession session;
        // Only error entries with a message are kept. Other log types and empty messages are
        // ignored.
        session.SetReportHook([&AErrors](TRecParams AParams) {
            if (AParams.Log.LogType == TLogType::tlError && !AParams.Log.LogMessage.empty())
                AErrors.push_back(AParams.Log.LogMessage);
        });
        // The hook captures AErrors by reference, and the session lives only inside this call.
        TRunResult result = session.Process(ARequest);
        fs::current_path(oldCwd);
        return result;
    }
    // Deletes the shared run after the last test of the suite.
    static void TearDownTestSuite() {
        delete FRun;
        FRun = nullptr;
    }

    // The connections are made for each test, so no test sees another test's open transaction.
    void SetUp() override {
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
        ASSERT_NE(FRun, nullptr);
        // Both sides are read through UTF8, so one text compares equal on both even though the
        // database character sets differ.
        Source = test::ConnectTestDatabase(test::SharedClientLibraries(), FRun->SourcePath, "UTF8");
        Target = test::ConnectTestDatabase(test::SharedClientLibraries(), FRun->TargetPath, "UTF8");
    }

    // ASQL on both databases.
    void ExpectSame(const std::string& ASql) {
        // Requiring source rows stops a query that matches nothing on either side from passing as
        // "the same".
        const Rows source = Query(*Source, ASql);
        EXPECT_FALSE(source.empty()) << ASql;
        EXPECT_EQ(Query(*Target, ASql), source) << ASql;
    }

    struct TRun {
        std::string SourcePath, TargetPath, System;
        fs::path Folder;
        TSettings Settings;
        TRunResult Result;
        std::vector<std::string> Errors;
    };
    // Static and inline, so the test suite's setup and every test share one run. It is null when
    // there is no server.
    static inline TRun* FRun = nullptr;
    std::unique_ptr<veltra::TDBConnection> Source, Target;
};

std::string Joined(const std::vector<std::string>& ALines) {
    std::string text;
    for (const auto& line : ALines) text += line + "\n";
    return text;
}

TEST_F(TextArrives, TheRunIsComplete) {
    ASSERT_TRUE(FRun->Result.Started) << Joined(FRun->Errors);
    EXPECT_TRUE(FRun->Result.Summary.Complete) << FRun->Result.Summary.Text << Joined(FRun->Errors);
    EXPECT_TRUE(FRun->Errors.empty()) << Joined(FRun->Errors);
}

TEST_F(TextArrives, AValueTheTargetColumnCannotHoldIsRefusedIntoTheRejectFile) {
    // The rows of RECUSA copied into a target made before, whose column is
    // WIN1252: "日本" has no place there.
    const std::string target = TestEnv::Get().NewDatabasePath("text_refusing");
    // The table is made before the run, with a WIN1252 column, so the one row holding characters
    // that WIN1252 lacks has no place there.
    test::CreateDatabase(target,
                         "CREATE TABLE RECUSA (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(7) CHARACTER SET WIN1252);\n"
                         "COMMIT;\n",
                         "ISO8859_1");
    TSettings settings = FRun->Settings;
    settings.PathDestino = target;
    // Limits the data copy to RECUSA.
    settings.DataTableName = "RECUSA";
    TRunRequest request;
    request.Params = RunParams(settings, FRun->System);
    // DropSelected false keeps the table made above, and ttcData copies rows only, without
    // creating structure.
    request.Params.DropSelected = false;
    request.Params.TypeConverts = TTypeConverts{TTypeConvert::ttcData};
    request.Source = SourceConnParams(settings);
    request.Target = TargetConnParams(settings);
    std::vector<std::string> errors;
    const TRunResult result = Process(request, errors);

    // The error log's line names the table and the reject file, which holds
    // the row's key and the server's message.
    ASSERT_EQ(errors.size(), 1u) << Joined(errors);
    // Of the three rows, only ID 2 ("日本") is refused. The other two fit WIN1252.
    EXPECT_NE(errors.front().find("\"RECUSA\": 1 of 3 records refused"), std::string::npos) << errors.front();
    // The error log line itself is counted as a problem, next to the refused row, and the run is
    // not complete.
    EXPECT_EQ(result.Summary.Problems, (std::vector<std::string>{"the error log (standard error) has 1 line",
                                                                 "table \"RECUSA\": 1 row refused by the target"}))
        << result.Summary.Text;
    const std::string rejects = ReadText(FRun->Folder / RejectFileName(FRun->System));
    // The reject file identifies the row by its primary key.
    EXPECT_NE(rejects.find("Row: \"ID\" = 2\r\n"), std::string::npos) << rejects;
    // The server's message for the refused row is kept in the reject file, so the reason can be
    // found there.
    EXPECT_NE(rejects.find("Cannot transliterate character between character sets"), std::string::npos) << rejects;
    auto connection = test::ConnectTestDatabase(test::SharedClientLibraries(), target, "UTF8");
    // The rows that fit arrive, and the refused one is missing, not truncated.
    EXPECT_EQ(Query(*connection, "SELECT ID, T FROM RECUSA ORDER BY ID"), (Rows{{"1", "€ ok"}, {"3", "ação"}}));
}

TEST_F(TextArrives, EveryValueArrivesCharacterForCharacter) {
    // Every text column, including both blobs, is compared as text through UTF8, character for
    // character.
    ExpectSame(R"(SELECT ID, C_WIN, C_DEF, C_UTF, C_PT, C_CI, C_DOM, C_DOMC, C_CHAR, B_UTF, B_WIN, "AÇÃO", "VALOR_€")"
               R"( FROM "PREÇO" ORDER BY ID)");
    // NONE: the same bytes, now in an ISO8859_1 column.
    ExpectSame(R"(SELECT ID, CAST(C_NONE AS VARCHAR(10) CHARACTER SET OCTETS),)"
               R"( CAST(B_NONE AS VARCHAR(2000) CHARACTER SET OCTETS))"
               R"( FROM "PREÇO" ORDER BY ID)");
    // SELECT * also compares the column order of the table whose names hold double quotes.
    ExpectSame(R"(SELECT * FROM "my ""odd"" table" ORDER BY 1)");
    ExpectSame(R"(SELECT * FROM "VISÃO ""odd""" ORDER BY ID)");
    // The procedure's body and its quoted parameter and result names must work on the target, with
    // the non-ASCII literal kept.
    ExpectSame(R"(SELECT "r ""s""" FROM "CÁLCULO ""odd"""('ção'))");
}

TEST_F(TextArrives, CollationsFindAndOrderTheSameRows) {
    // Matching and ordering must give the same IDs on both sides. For C_CI = 'acao' that is IDs 1
    // to 4 ('Ação', 'acao', 'ACAO', 'AÇÃO'), where a plain collation would find only ID 2.
    for (const char* sql : {
             R"(SELECT ID FROM "PREÇO" WHERE C_CI = 'acao' ORDER BY ID)",
             R"(SELECT ID FROM "PREÇO" WHERE C_PT = 'acao' ORDER BY ID)",
             R"(SELECT ID FROM "PREÇO" WHERE C_DOM = 'ECLAIR' ORDER BY ID)",
             R"(SELECT ID FROM "PREÇO" ORDER BY C_PT, ID)",
             R"(SELECT ID FROM "PREÇO" ORDER BY C_CI, ID)",
             R"(SELECT ID FROM "PREÇO" ORDER BY C_DOM, ID)",
             R"(SELECT ID FROM "PREÇO" ORDER BY C_DOMC, ID)",
         })
        ExpectSame(sql);
    // The case- and accent-insensitive collation is at work, not a plain one.
    EXPECT_EQ(Query(*Target, R"(SELECT COUNT(*) FROM "PREÇO" WHERE C_CI = 'acao')"), (Rows{{"4"}}));
}

// The columns that are NONE on the source, and the target's own ORVIK$RUN_STATE table, are left
// out, because those legitimately differ.
TEST_F(TextArrives, ColumnsKeepTheirCharacterSetAndCollation) {
    // Character set, collation and length in characters of every column,
    // as the column has them (its own collation over its domain's).
    const std::string columns = R"(
        SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), TRIM(CS.RDB$CHARACTER_SET_NAME),
               TRIM(CO.RDB$COLLATION_NAME), F.RDB$CHARACTER_LENGTH
          FROM RDB$RELATION_FIELDS RF
          JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME
          JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
          LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID
          LEFT JOIN RDB$COLLATIONS CO ON CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID
               AND CO.RDB$COLLATION_ID = COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0)
         WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND RF.RDB$FIELD_NAME NOT IN ('C_NONE', 'B_NONE')
           AND RF.RDB$RELATION_NAME <> 'ORVIK$RUN_STATE' 
           AND F.RDB$FIELD_TYPE IN (14, 37, 261) AND COALESCE(F.RDB$CHARACTER_SET_ID, 0) <> 0
         ORDER BY 1, 2)";
    // Also compares character lengths. A column with its own collation over a domain, such as
    // C_DOMC, must keep that collation.
    ExpectSame(columns);
    // Every name, and the character sets that changed: NONE's.
    ExpectSame("SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
               "WHERE RDB$SYSTEM_FLAG = 0 AND RDB$RELATION_NAME <> 'ORVIK$RUN_STATE' ORDER BY 1, 2");
    // The run reports each character set it changed, and only the two NONE columns of PREÇO may
    // appear.
    std::set<std::string> changes;
    // Each entry becomes one line, such as "\"PREÇO\".\"C_NONE\" NONE -> ISO8859_1", and the set
    // ignores the order.
    for (const auto& change : FRun->Result.Run.Charsets)
        changes.insert(change.Table + "." + change.Column + " " + change.Source + " -> " + change.Target);
    EXPECT_EQ(changes, (std::set<std::string>{"\"PREÇO\".\"C_NONE\" NONE -> ISO8859_1",
                                              "\"PREÇO\".\"B_NONE\" NONE -> ISO8859_1"}));
    // The summary text names the changed column, so the user sees the change without reading the
    // result's fields.
    EXPECT_NE(FRun->Result.Summary.Text.find("\"PREÇO\".\"C_NONE\""), std::string::npos) << FRun->Result.Summary.Text;
    // The domains tell the character sets and collations apart.
    EXPECT_EQ(Query(*Target, R"(SELECT TRIM(RF.RDB$FIELD_SOURCE) FROM RDB$RELATION_FIELDS RF
                                 WHERE RF.RDB$RELATION_NAME = 'PREÇO' AND RF.RDB$FIELD_NAME IN ('C_PT', 'C_CI', 'C_UTF')
                                 ORDER BY RF.RDB$FIELD_NAME)"),
              (Rows{{"DM_VC00010_UTF8_UNICODE_CI_AI"}, {"DM_VC00010_ISO8859_1_PT_BR"}, {"DM_VC00020_UTF8"}}));
}

// Procedures whose names start with SP_ROLES_ are left out on both sides. The domain named D_"Q"
// is expected as DM_"Q" on the target, keeping its quotes, its check and its comment.
TEST_F(TextArrives, NamesArriveAsTheyAreInEveryKind) {
    // GEN_ID with step 0 reads the generator's value, 7 from SET GENERATOR, without changing it on
    // either side.
    for (const char* sql : {
             "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
             "AND RDB$RELATION_NAME <> 'ORVIK$RUN_STATE' ORDER BY 1",
             "SELECT TRIM(RDB$PROCEDURE_NAME), TRIM(RDB$DESCRIPTION) FROM RDB$PROCEDURES "
             "WHERE RDB$PROCEDURE_NAME NOT STARTING WITH 'SP_ROLES_' ORDER BY 1",
             "SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS "
             "WHERE RDB$PROCEDURE_NAME NOT STARTING WITH 'SP_ROLES_' ORDER BY 1",
             "SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 "
             "ORDER BY 1",
             "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1",
             R"(SELECT GEN_ID("g ""odd""", 0) FROM RDB$DATABASE)",
             "SELECT TRIM(RDB$EXCEPTION_NAME), RDB$MESSAGE FROM RDB$EXCEPTIONS ORDER BY 1",
             "SELECT TRIM(RDB$CONSTRAINT_NAME), TRIM(RDB$CONSTRAINT_TYPE) FROM RDB$RELATION_CONSTRAINTS "
             "WHERE TRIM(RDB$CONSTRAINT_NAME) LIKE '%\"odd\"' ORDER BY 1",
             "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE TRIM(RDB$INDEX_NAME) LIKE '%\"odd\"' ORDER BY 1",
             "SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$DESCRIPTION) FROM RDB$RELATIONS "
             "WHERE RDB$DESCRIPTION IS NOT NULL ORDER BY 1",
             "SELECT TRIM(RDB$FIELD_NAME), TRIM(RDB$DESCRIPTION) FROM RDB$RELATION_FIELDS "
             "WHERE RDB$DESCRIPTION IS NOT NULL ORDER BY 1",
         })
        ExpectSame(sql);
    // The domain with a double quote in its name keeps a domain of its own,
    // its check and its description.
    EXPECT_EQ(Query(*Target, R"(SELECT TRIM(RDB$FIELD_NAME), RDB$DESCRIPTION FROM RDB$FIELDS
                                 WHERE RDB$VALIDATION_SOURCE IS NOT NULL AND RDB$SYSTEM_FLAG = 0)"),
              (Rows{{"DM_\"Q\"", "positivo"}}));
}

}  // namespace
}  // namespace orvik
