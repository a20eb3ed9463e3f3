// The data copy step against real source and target databases on the test
// server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/data_copy.h"
#include "engine/run_state.h"
#include "engine/struct_controller.h"
#include "framework/fb_services.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {

// Runs the data step the way Process does when only data is selected, and
// shows what it counted.
class TDataCopyTestAccess {
public:
    static void Run(TStruct_Controller& AEngine, const TRecParams& AParams) {
        AEngine.FParams = AParams;
        AEngine.FParams.TypeConvert = TTypeConvert::ttcData;
        AEngine.FCancelProcess = false;
        AEngine.ConvertData();
    }
    static const std::vector<TDataCopyStats>& Stats(const TStruct_Controller& AEngine) {
        return AEngine.FDataCopyStats;
    }
};

namespace {

namespace fs = std::filesystem;
using test::TestEnv;

const std::string kDashes(50, '-');

// One loaded client library for every test of this file: each load takes a
// link-map namespace of its own, and a process has few of them.
fb::ClientLibraries& Libraries() {
    static fb::ClientLibraries libraries;
    return libraries;
}

// ROWS rows inserted into TABLE by the server, I running from 1.
std::string Fill(const std::string& ATable, int ARows, const std::string& AColumns, const std::string& AValues) {
    if (ARows == 0) return "";
    return fmt::format(
        "SET TERM ^ ;\n"
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN\n"
        "  WHILE (I <= {}) DO BEGIN INSERT INTO {} ({}) VALUES ({}); I = I + 1; END\n"
        "END^\n"
        "SET TERM ; ^\n"
        "COMMIT;\n",
        ARows, ATable, AColumns, AValues);
}

struct TLine {
    TLogType Type;
    std::string Message;
    TLogActions Actions;
};

class DataCopy : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& env = TestEnv::Get();
        if (!env.HasServer()) GTEST_SKIP() << "no test server";
        SourcePath = env.NewDatabasePath("copy_source");
        TargetPath = env.NewDatabasePath("copy_target");
        // The reject file goes beside the dump file, in the current folder.
        OldCwd = fs::current_path();
        WorkDir = fs::path(SourcePath).parent_path();
        fs::current_path(WorkDir);
    }
    void TearDown() override {
        Engine.reset();
        Source.reset();
        Target.reset();
        if (!OldCwd.empty()) fs::current_path(OldCwd);
    }

    void Open(const std::string& ASourceSql, const std::string& ATargetSql) {
        test::CreateDatabase(SourcePath, ASourceSql, "ISO8859_1");
        test::CreateDatabase(TargetPath, ATargetSql, "ISO8859_1");
        // As the window connects them: the source without a character set,
        // the target in ISO8859_1.
        Source = test::ConnectTestDatabase(Libs, SourcePath, "NONE");
        Target = test::ConnectTestDatabase(Libs, TargetPath, "ISO8859_1");
        Engine = std::make_unique<TStruct_Controller>(Libs);
        Engine->SetConnSource(Source.get());
        Engine->SetConnTarget(Target.get());
        Engine->SetConnection(Source.get());
        Engine->SetFunctionCallBack([this](TRecParams p) {
            Lines.push_back({p.Log.LogType, p.Log.LogMessage, p.Log.LogActions});
            if (OnReport) OnReport(p);
        });
    }

    void Copy(const std::string& ATable = "TODAS", int ABatch = 10, bool ADrop = false) {
        TRecParams p;
        p.TypeConverts = TTypeConverts{TTypeConvert::ttcData};
        p.ShortSystemName = "TST";
        p.DataTableName = ATable;
        p.Log.LogShowRecords = ABatch;
        p.DropSelected = ADrop;
        p.ExecSelected = !ADrop;
        p.TypeAction = ADrop ? TTypeAction::ttaDrop : TTypeAction::ttaSave;
        p.Resume = Resume;
        p.CopyJobs = Jobs;
        p.CopyRangeRows = RangeRows;
        Lines.clear();
        TDataCopyTestAccess::Run(*Engine, p);
    }

    std::vector<std::string> Messages(TLogType AType) const {
        std::vector<std::string> out;
        for (const auto& line : Lines)
            if (line.Type == AType) out.push_back(line.Message);
        return out;
    }
    std::vector<std::string> Errors() const { return Messages(TLogType::tlError); }

    const TDataCopyStats& StatsOf(const std::string& ATable) const {
        for (const auto& stats : TDataCopyTestAccess::Stats(*Engine))
            if (stats.Table == ATable) return stats;
        throw std::runtime_error("no statistics for " + ATable);
    }

    // Every row of SQL on a database, through a connection of its own.
    std::vector<std::vector<fb::Value>> Rows(const std::string& APath, const std::string& ASql,
                                             const std::string& ACharset = "NONE") {
        auto connection = test::ConnectTestDatabase(Libs, APath, ACharset);
        std::vector<std::vector<fb::Value>> rows;
        connection->Query(
            ASql, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& row) { rows.push_back(row); });
        return rows;
    }
    std::int64_t TargetCount(const std::string& ATable) {
        return Rows(TargetPath, "SELECT COUNT(*) FROM " + ATable).at(0).at(0).AsInt64();
    }
    bool TargetForcedWrites() {
        auto connection = test::ConnectTestDatabase(Libs, TargetPath);
        return fb::ReadDatabaseInfo(connection->Attachment()).ForcedWrites.value_or(false);
    }
    std::string TriggerStates() {
        std::string states;
        for (const auto& row : Rows(TargetPath,
                                    "SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                                    "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1"))
            states += row[0].AsString() + "=" + row[1].AsString() + " ";
        return states;
    }

    fb::ClientLibraries& Libs = Libraries();
    std::unique_ptr<veltra::TDBConnection> Source, Target;
    std::unique_ptr<TStruct_Controller> Engine;
    std::vector<TLine> Lines;
    std::function<void(const TRecParams&)> OnReport;
    bool Resume = false;         // the copy continues an interrupted one
    int Jobs = 0;                // workers of the copy; 0: the default
    std::int64_t RangeRows = 0;  // rows of a key range; 0: the default
    std::string SourcePath, TargetPath;
    fs::path OldCwd, WorkDir;
};

TEST_F(DataCopy, EachBatchIsOneTransactionAndTheLastOneMayBeEmpty) {
    struct Case {
        std::string Table;
        int Rows;
        int Transactions;
        int LastBatchRows;
        int Prepared;  // the INSERT and one block per block size
    };
    const std::vector<Case> cases{
        {"\"T0\"", 0, 1, 0, 1},
        {"\"T20\"", 20, 3, 0, 2},
        {"\"T25\"", 25, 3, 5, 3},
        {"\"T1000\"", 1000, 101, 0, 2},
    };
    std::string source, target;
    for (const auto& c : cases) {
        source += "CREATE TABLE " + c.Table + " (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n";
        source += Fill(c.Table, c.Rows, "ID, NAME", ":I, 'name ' || :I");
        target += "CREATE TABLE " + c.Table + " (ID INTEGER NOT NULL, NAME VARCHAR(20));\n";
    }
    Open(source, target);
    Copy("TODAS", 10);
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(Engine->CancelProcess());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        const auto& stats = StatsOf(c.Table);
        EXPECT_EQ(stats.Total, c.Rows);
        EXPECT_EQ(stats.Read, c.Rows);
        EXPECT_EQ(stats.Inserted, c.Rows);
        EXPECT_EQ(stats.Rejected, 0);
        EXPECT_EQ(stats.Transactions, c.Transactions);
        EXPECT_EQ(stats.LastBatchRows, c.LastBatchRows);
        EXPECT_EQ(stats.Prepared, c.Prepared);

        // The rows of one batch share the transaction that wrote them.
        std::vector<std::int64_t> batches, expected;
        for (const auto& row : Rows(TargetPath, "SELECT COUNT(*), MIN(ID), MAX(ID) FROM " + c.Table +
                                                    " GROUP BY RDB$RECORD_VERSION ORDER BY 2")) {
            batches.push_back(row[0].AsInt64());
            EXPECT_EQ(row[2].AsInt64() - row[1].AsInt64() + 1, row[0].AsInt64()) << "a batch of consecutive rows";
        }
        for (int left = c.Rows; left > 0; left -= 10) expected.push_back(std::min(left, 10));
        EXPECT_EQ(batches, expected);
        const auto sums = Rows(TargetPath, "SELECT COALESCE(SUM(ID), 0), COUNT(DISTINCT NAME) FROM " + c.Table);
        EXPECT_EQ(sums[0][0].AsInt64(), std::int64_t{c.Rows} * (c.Rows + 1) / 2);
        EXPECT_EQ(sums[0][1].AsInt64(), c.Rows);
    }
}

TEST_F(DataCopy, NamesThatNeedTheirQuotesAreCopied) {
    const std::string table = R"("Odd ""Name""")";
    const std::string create =
        "CREATE TABLE " + table + R"( ("Key" INTEGER NOT NULL PRIMARY KEY, "a""b" VARCHAR(10));)" + "\n";
    Open(create + Fill(table, 15, R"("Key", "a""b")", ":I, 'v' || :I"), create);

    Copy("Odd \"Name\"", 10);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(TargetCount(table), 15);
    EXPECT_EQ(StatsOf(table).Inserted, 15);
    const auto rows = Rows(TargetPath, "SELECT MIN(\"a\"\"b\"), MAX(\"a\"\"b\") FROM " + table);
    EXPECT_EQ(rows[0][0].AsString() + " " + rows[0][1].AsString(), "v1 v9");
}

TEST_F(DataCopy, ProgressLinesReplaceTheLastLine) {
    Open("CREATE TABLE A1 (ID INTEGER NOT NULL PRIMARY KEY);\n" + Fill("A1", 2, "ID", ":I") +
             "CREATE TABLE B2 (ID INTEGER);\n"
             "CREATE TABLE C3 (ID INTEGER NOT NULL PRIMARY KEY);\n" +
             Fill("C3", 3, "ID", ":I"),
         "CREATE TABLE A1 (ID INTEGER); CREATE TABLE B2 (ID INTEGER); CREATE TABLE C3 (ID INTEGER);");
    // One worker: the lines of each table follow each other, in the order
    // of the tables.
    Jobs = 1;
    Copy("TODAS", 10);

    const TLogActions add{TLogAction::alAdd}, last{TLogAction::alShowLastLine};
    const std::string a1 = "----- [00001/00003] Copy/commit records: \"A1\"";
    const std::string c3 = "----- [00003/00003] Copy/commit records: \"C3\"";
    const std::vector<std::pair<std::string, TLogActions>> expected{
        {"*** DATAS ***", add},
        {"--- Save datas...", add},
        {"---- Load list tables...", add},
        {"", add},
        {"----- [00001/00003] Load records: \"A1\"", last},
        {a1, last},
        {a1 + " -|-  Record:  [0000001/0000002]", last},
        {a1 + " -/-  Record:  [0000002/0000002]", last},
        {"----- [00002/00003] Load records: \"B2\"", last},
        {"----- [00002/00003] Copy/commit records: \"B2\"", last},
        {"----- [00003/00003] Load records: \"C3\"", last},
        {c3, last},
        {c3 + " -|-  Record:  [0000001/0000003]", last},
        {c3 + " -/-  Record:  [0000002/0000003]", last},
        {c3 + " ---  Record:  [0000003/0000003]", last},
        {"", add},
    };
    ASSERT_EQ(Lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Lines[i].Type, TLogType::tlProcess) << i;
        EXPECT_EQ(Lines[i].Message, expected[i].first) << i;
        EXPECT_EQ(Lines[i].Actions, expected[i].second) << i;
    }
}

TEST_F(DataCopy, TheTableBoxSelectsOneTableByItsExactName) {
    std::string source, target;
    for (const char* table : {"A1", "B2", "C3"}) {
        source += fmt::format("CREATE TABLE {} (ID INTEGER);\n", table) + Fill(table, 4, "ID", ":I");
        target += fmt::format("CREATE TABLE {} (ID INTEGER);\n", table);
    }
    Open(source, target);

    struct Case {
        std::string Box;
        std::vector<std::int64_t> Counts;  // A1, B2, C3 afterwards
        bool Fails;
    };
    const std::vector<Case> cases{
        {"TODAS", {4, 4, 4}, false},
        {"", {4, 4, 4}, false},
        {"B2", {0, 4, 0}, false},
        {"b2", {0, 0, 0}, true},
        {"Todas", {0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("table box \"" + c.Box + "\"");
        for (const char* table : {"A1", "B2", "C3"}) Target->ExecSQL(std::string("DELETE FROM ") + table);
        Copy(c.Box);
        EXPECT_EQ((std::vector<std::int64_t>{TargetCount("A1"), TargetCount("B2"), TargetCount("C3")}), c.Counts);
        EXPECT_EQ(Engine->CancelProcess(), c.Fails);
        if (c.Fails) {
            const std::vector<std::string> block{"Table: \"" + c.Box + "\"", kDashes,
                                                 "Table \"" + c.Box + "\" not found in the source", kDashes, "",
                                                 kDashes};
            EXPECT_EQ(Errors(), block);
        } else {
            EXPECT_TRUE(Errors().empty());
        }
    }
}

TEST_F(DataCopy, RefusedRowsAreReportedAndEveryGoodRowIsKept) {
    Open(
        // Row 7 has no name, row 13 breaks the table's check, row 21 the
        // domain's; the second row of NOKEY has no B.
        "CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), QTY INTEGER);\n" +
            Fill("ITEMS", 30, "ID, NAME, QTY", ":I, IIF(:I = 7, NULL, 'n' || :I), IIF(:I = 21, -1, :I)") +
            "CREATE TABLE NOKEY (A INTEGER, B VARCHAR(10));\n" +
            Fill("NOKEY", 2, "A, B", ":I, IIF(:I = 2, NULL, 'x')") +
            "CREATE TABLE ZLATER (ID INTEGER);\n" + Fill("ZLATER", 5, "ID", ":I"),
        "CREATE DOMAIN DM_QTY AS INTEGER CHECK (VALUE >= 0);\n"
        "CREATE TABLE ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(20) NOT NULL, QTY DM_QTY,\n"
        "  CONSTRAINT CK_ITEMS CHECK (ID <> 13));\n"
        "CREATE TABLE NOKEY (A INTEGER, B VARCHAR(10) NOT NULL);\n"
        "CREATE TABLE ZLATER (ID INTEGER);\n");
    Copy("TODAS", 10);

    // The good rows are all there, and the copy went on to the last table.
    std::vector<std::int64_t> ids;
    for (const auto& row : Rows(TargetPath, "SELECT ID FROM ITEMS ORDER BY ID")) ids.push_back(row[0].AsInt64());
    std::vector<std::int64_t> expected;
    for (int i = 1; i <= 30; ++i)
        if (i != 7 && i != 13 && i != 21) expected.push_back(i);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(TargetCount("NOKEY"), 1);
    EXPECT_EQ(TargetCount("ZLATER"), 5);

    const auto& items = StatsOf("\"ITEMS\"");
    EXPECT_EQ(items.Rejected, 3);
    EXPECT_EQ(items.Inserted, 27);
    EXPECT_EQ(items.BlockFailures, 3);
    EXPECT_EQ(items.Transactions, 4);

    // One error line per table with refused rows, in the order the tables
    // end (the workers copy them side by side); the run ends with errors.
    const std::string file = (WorkDir / "DataRejectsTST.txt").string();
    auto errors = Errors();
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{
                            "Table: \"ITEMS\": 3 of 30 records refused by the target, written to " + file,
                            "Table: \"NOKEY\": 1 of 2 records refused by the target, written to " + file}));
    EXPECT_TRUE(Engine->CancelProcess());

    // The file holds row data: its owner alone may read it.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string rejects = text.str();
    for (const std::string part : {
             "Table: \"ITEMS\"\r\nRecord: 7\r\nRow: \"ID\" = 7\r\n"
             "Message: validation error for column \"ITEMS\".\"NAME\"",
             "Table: \"ITEMS\"\r\nRecord: 13\r\nRow: \"ID\" = 13\r\n"
             "Message: Operation violates CHECK constraint CK_ITEMS",
             "Table: \"ITEMS\"\r\nRecord: 21\r\nRow: \"ID\" = 21\r\n"
             "Message: validation error for column \"ITEMS\".\"QTY\"",
             "Table: \"NOKEY\"\r\nRecord: 2\r\nRow: \"A\" = 2, \"B\" = NULL\r\nMessage: validation error",
         })
        EXPECT_NE(rejects.find(part), std::string::npos) << part << "\n---\n" << rejects;
}

TEST_F(DataCopy, TargetTriggersAreOffWhileCopyingAndComeBackAsTheyWere) {
    Open("CREATE TABLE T (ID INTEGER, NAME VARCHAR(20));\n" + Fill("T", 15, "ID, NAME", ":I, 'n'") +
             "CREATE TABLE U (ID INTEGER, EXTRA INTEGER);\n" + Fill("U", 3, "ID, EXTRA", ":I, :I"),
         "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20));\n"
         "CREATE TABLE U (ID INTEGER);\n"
         "CREATE TABLE FIRED (NAME VARCHAR(31));\n"
         "SET TERM ^ ;\n"
         "CREATE TRIGGER T_ON FOR T ACTIVE BEFORE INSERT AS BEGIN INSERT INTO FIRED VALUES ('T_ON'); END^\n"
         "CREATE TRIGGER T_OFF FOR T INACTIVE BEFORE INSERT AS BEGIN INSERT INTO FIRED VALUES ('T_OFF'); END^\n"
         "CREATE TRIGGER T_GONE FOR T ACTIVE AFTER DELETE AS BEGIN INSERT INTO FIRED VALUES ('T_GONE'); END^\n"
         "SET TERM ; ^\n");
    const std::string before = "T_GONE=0 T_OFF=1 T_ON=0 ";
    ASSERT_EQ(TriggerStates(), before);

    std::string during;
    OnReport = [&](const TRecParams& p) {
        if (during.empty() && p.Log.LogMessage.find("Record:") != std::string::npos) during = TriggerStates();
    };
    Copy("T", 10);
    OnReport = nullptr;
    EXPECT_EQ(during, "T_GONE=1 T_OFF=1 T_ON=1 ");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(TargetCount("T"), 15);
    EXPECT_EQ(TargetCount("FIRED"), 0);
    EXPECT_EQ(TriggerStates(), before);

    // The drop phase deletes without the delete trigger.
    Copy("T", 10, true);
    EXPECT_EQ(TargetCount("T"), 0);
    EXPECT_EQ(TargetCount("FIRED"), 0);
    EXPECT_EQ(TriggerStates(), before);

    // A table the target cannot take ends the step; the triggers come back.
    Copy("U", 10);
    const auto errors = Errors();
    ASSERT_GE(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Table: \"U\"");
    EXPECT_NE(errors[2].find("EXTRA"), std::string::npos) << errors[2];
    EXPECT_EQ(errors[errors.size() - 2], " SELECT \"ID\" , \"EXTRA\" FROM \"U\"");
    EXPECT_EQ(TriggerStates(), before);
    // Its line of the summary stays, with the source's rows.
    ASSERT_FALSE(Engine->Summary().Tables.empty());
    EXPECT_EQ(Engine->Summary().Tables.back().Table, "\"U\"");
    EXPECT_EQ(Engine->Summary().Tables.back().SourceRows, 3);
    EXPECT_EQ(Engine->Summary().Tables.back().Copied, 0);
}

TEST_F(DataCopy, TheCopyNeverSwitchesForcedWrites) {
    // Its attachments are open: a switch now could fail their writes. The
    // run switches them while the target is quiet (engine/write_mode.h).
    Open("CREATE TABLE T (ID INTEGER);\n" + Fill("T", 5, "ID", ":I"), "CREATE TABLE T (ID INTEGER);\n");
    ASSERT_TRUE(TargetForcedWrites()) << "a new database writes synchronously";

    std::optional<bool> during;
    OnReport = [&](const TRecParams& p) {
        if (!during && p.Log.LogMessage.find("Record:") != std::string::npos) during = TargetForcedWrites();
    };
    Copy("T", 10);
    OnReport = nullptr;
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(during, true);
    EXPECT_TRUE(TargetForcedWrites());
    EXPECT_EQ(TargetCount("T"), 5);
}

TEST_F(DataCopy, ValuesArriveUnchangedInBlocksAndOneByOne) {
    const std::string columns =
        "ID INTEGER NOT NULL PRIMARY KEY, SI SMALLINT, BI BIGINT, NU NUMERIC(15,2), DP DOUBLE PRECISION, FL FLOAT, "
        "DT DATE, TM TIME, TS TIMESTAMP, CH CHAR(5), VC VARCHAR(40), TB BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE 0";
    // Texts in ISO8859_1 bytes; a text BLOB longer than any VARCHAR in row 2.
    const std::string source =
        "CREATE TABLE MIX (" + columns + ", VU VARCHAR(40), TU BLOB SUB_TYPE TEXT);\n" +
        Fill("MIX", 60, "ID, SI, BI, NU, DP, FL, DT, TM, TS, CH, VC, TB, BB, VU, TU",
             ":I, -:I, 9000000000000 + :I, :I * 1.25, :I / 3.0, 0.5, DATE '2024-02-29' + :I, TIME '13:14:15.1234', "
             "TIMESTAMP '1899-12-31 23:59:59.9999', 'c' || :I, 'a\xE7\xE3o '' ; ' || :I, 'memo \xE9 ' || :I, "
             "x'00FF7F80' || :I, 'uni \xFC ' || :I, 'blob \xF1 ' || :I") +
        "UPDATE MIX SET SI = NULL, BI = NULL, NU = NULL, DP = NULL, FL = NULL, DT = NULL, TM = NULL, TS = NULL, "
        "CH = NULL, VC = NULL, TB = NULL, BB = NULL, VU = NULL, TU = NULL WHERE ID = 1;\n"
        "SET TERM ^ ;\n"
        "EXECUTE BLOCK AS DECLARE V VARCHAR(30000); DECLARE B BLOB SUB_TYPE TEXT; BEGIN\n"
        "  V = LPAD('', 30000, 'abcdefghijklmnopqrstuvwxyz0123456789\xE0-');\n"
        "  B = CAST(V AS BLOB SUB_TYPE TEXT) || V;\n"
        "  UPDATE MIX SET TB = :B, BB = :B WHERE ID = 2;\n"
        "END^\n"
        "SET TERM ; ^\n"
        "COMMIT;\n";
    // The target keeps two columns in UTF8: their texts are converted.
    const std::string target = "CREATE TABLE MIX (" + columns +
                               ", VU VARCHAR(40) CHARACTER SET UTF8, TU BLOB SUB_TYPE TEXT CHARACTER SET UTF8);\n";
    Open(source, target);
    Copy("MIX", 25);
    ASSERT_TRUE(Errors().empty()) << Errors().front();

    const auto& stats = StatsOf("\"MIX\"");
    EXPECT_EQ(stats.Inserted, 60);
    EXPECT_GE(stats.Blocks, 2);
    EXPECT_GE(stats.SingleRows, 1);  // the long BLOB
    EXPECT_EQ(stats.BlockFailures, 0);

    // Read back in the source's own bytes.
    const std::string select = "SELECT * FROM MIX ORDER BY ID";
    const auto expected = Rows(SourcePath, select, "NONE");
    const auto copied = Rows(TargetPath, select, "ISO8859_1");
    ASSERT_EQ(copied.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r)
        for (std::size_t c = 0; c < expected[r].size(); ++c) {
            EXPECT_EQ(copied[r][c].IsNull(), expected[r][c].IsNull()) << "row " << r + 1 << " column " << c;
            EXPECT_EQ(copied[r][c].AsString(), expected[r][c].AsString()) << "row " << r + 1 << " column " << c;
        }
    EXPECT_EQ(expected[1][11].AsString().size(), 60000u);
}

TEST_F(DataCopy, ADryRunCollectsTheDeletesAndWritesNothing) {
    Open("CREATE TABLE T (ID INTEGER);\n" + Fill("T", 5, "ID", ":I"),
         "CREATE TABLE T (ID INTEGER);\n" + Fill("T", 2, "ID", ":I") +
             "SET TERM ^ ;\n"
             "CREATE TRIGGER T_ON FOR T ACTIVE BEFORE INSERT AS BEGIN END^\n"
             "SET TERM ; ^\n");
    std::vector<std::string> collected;
    Engine->SetScriptCollector([&](const std::string& AScript) { collected.push_back(AScript); });
    std::string during;
    OnReport = [&](const TRecParams&) {
        if (during.empty()) during = TriggerStates();
    };
    Copy("TODAS", 10, true);
    Copy("TODAS", 10);
    Engine->SetScriptCollector(nullptr);
    EXPECT_EQ(collected, std::vector<std::string>{"DELETE FROM \"T\";"});
    EXPECT_EQ(during, "T_ON=0 ");
    EXPECT_EQ(TriggerStates(), "T_ON=0 ");
    EXPECT_EQ(TargetCount("T"), 2);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DataCopy, TheDropPhaseEmptiesTheSelectedTables) {
    std::string target;
    for (const char* table : {"A1", "B2", "C3"})
        target += fmt::format("CREATE TABLE {} (ID INTEGER);\n", table) + Fill(table, 3, "ID", ":I");
    Open("CREATE TABLE A1 (ID INTEGER);\n", target);

    Copy("B2", 10, true);
    EXPECT_EQ((std::vector<std::int64_t>{TargetCount("A1"), TargetCount("B2"), TargetCount("C3")}),
              (std::vector<std::int64_t>{3, 0, 3}));
    const std::vector<std::string> lines{"*** DATAS ***", "--- Drop datas...", "---- Load list tables...", "",
                                         " -|-   [0000001/0000003] Delete data from table: \"B2\"", ""};
    EXPECT_EQ(Messages(TLogType::tlProcess), lines);

    // A table the target does not have leaves nothing to empty.
    Copy("NOWHERE", 10, true);
    EXPECT_TRUE(Errors().empty());

    Copy("TODAS", 10, true);
    EXPECT_EQ((std::vector<std::int64_t>{TargetCount("A1"), TargetCount("B2"), TargetCount("C3")}),
              (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DataCopy, AResumedCopyKeepsWhatTheTargetHoldsAndCopiesTheRest) {
    // The target as an interrupted copy left it: KEYED and PAIRS hold their
    // first rows in key order, NOKEY some rows, WHOLE every row (with a
    // mark the source does not have), EMPTY nothing.
    struct Case {
        std::string Table;
        std::int64_t Before;  // rows the summary counts as there already
        std::int64_t Copied;
    };
    const std::vector<Case> cases{
        {"\"KEYED\"", 12, 13},
        {"\"PAIRS\"", 7, 5},
        {"\"NOKEY\"", 0, 20},
        {"\"WHOLE\"", 10, 0},
        {"\"EMPTY\"", 0, 6},
    };
    const std::string tables =
        "CREATE TABLE KEYED (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n"
        "CREATE TABLE PAIRS (A INTEGER NOT NULL, B VARCHAR(5) NOT NULL, V INTEGER, PRIMARY KEY (A, B));\n"
        "CREATE TABLE NOKEY (ID INTEGER, NAME VARCHAR(20));\n"
        "CREATE TABLE WHOLE (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n"
        "CREATE TABLE EMPTY (ID INTEGER NOT NULL PRIMARY KEY);\n";
    // PAIRS: A runs 1..6, B 'x', 'y', 'z' for odd A and 'y' for even A.
    const std::string pairs = "SET TERM ^ ;\n"
                              "EXECUTE BLOCK AS DECLARE A INTEGER = 1; BEGIN\n"
                              "  WHILE (A <= 6) DO BEGIN\n"
                              "    INSERT INTO PAIRS VALUES (:A, 'y', :A);\n"
                              "    IF (MOD(A, 2) = 1) THEN BEGIN INSERT INTO PAIRS VALUES (:A, 'x', :A);\n"
                              "      INSERT INTO PAIRS VALUES (:A, 'z', :A); END\n"
                              "    A = A + 1; END\n"
                              "END^\n"
                              "SET TERM ; ^\nCOMMIT;\n";
    Open(tables + Fill("KEYED", 25, "ID, NAME", ":I, 'k' || :I") + pairs + Fill("NOKEY", 20, "ID, NAME", ":I, 'n' || :I") +
             Fill("WHOLE", 10, "ID, NAME", ":I, 'w' || :I") + Fill("EMPTY", 6, "ID", ":I"),
         tables + Fill("KEYED", 12, "ID, NAME", ":I, 'k' || :I") +
             "INSERT INTO PAIRS VALUES (1, 'x', 1); INSERT INTO PAIRS VALUES (1, 'y', 1);\n"
             "INSERT INTO PAIRS VALUES (1, 'z', 1); INSERT INTO PAIRS VALUES (2, 'y', 2);\n"
             "INSERT INTO PAIRS VALUES (3, 'x', 3); INSERT INTO PAIRS VALUES (3, 'y', 3);\n"
             "INSERT INTO PAIRS VALUES (3, 'z', 3); COMMIT;\n" +
             Fill("NOKEY", 7, "ID, NAME", ":I, 'n' || :I") + Fill("WHOLE", 10, "ID, NAME", ":I, 'kept'"));

    Resume = true;
    Copy("TODAS", 4);
    EXPECT_TRUE(Errors().empty()) << Errors().front();

    const auto& summary = Engine->Summary().Tables;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        // Every row of the source, once.
        const std::string rows = "SELECT COUNT(*), COUNT(DISTINCT LIST_KEY) FROM (SELECT " +
                                 std::string(c.Table == "\"PAIRS\"" ? "A || B" : "ID") + " AS LIST_KEY FROM " +
                                 c.Table + ")";
        const auto source = Rows(SourcePath, rows);
        const auto target = Rows(TargetPath, rows);
        EXPECT_EQ(target[0][0].AsInt64(), source[0][0].AsInt64());
        EXPECT_EQ(target[0][1].AsInt64(), source[0][1].AsInt64());
        const auto line = std::find_if(summary.begin(), summary.end(), [&](const auto& t) { return t.Table == c.Table; });
        ASSERT_NE(line, summary.end());
        EXPECT_EQ(line->SourceRows, source[0][0].AsInt64());
        EXPECT_EQ(line->Before, c.Before);
        EXPECT_EQ(line->Copied, c.Copied);
    }
    // A table the target held whole is left as it was.
    EXPECT_EQ(Rows(TargetPath, "SELECT COUNT(*) FROM WHOLE WHERE NAME = 'kept'")[0][0].AsInt64(), 10);
    // The rest of a keyed table came in key order after the last key held.
    EXPECT_EQ(Rows(TargetPath, "SELECT LIST(A || B, ',') FROM (SELECT A, B FROM PAIRS ORDER BY A, B)")[0][0].AsString(),
              "1x,1y,1z,2y,3x,3y,3z,4y,5x,5y,5z,6y");
}

TEST_F(DataCopy, WhatTheCopySwitchesOffIsRecordedInTheTargetUntilItIsBack) {
    Open("CREATE TABLE T (ID INTEGER);\n" + Fill("T", 5, "ID", ":I"),
         "CREATE TABLE T (ID INTEGER);\n"
         "SET TERM ^ ;\n"
         "CREATE TRIGGER T_ON FOR T ACTIVE BEFORE INSERT AS BEGIN END^\n"
         "CREATE TRIGGER T_OFF FOR T INACTIVE BEFORE INSERT AS BEGIN END^\n"
         "SET TERM ; ^\n");
    TRunState state(Libs, Target->Settings());
    state.Claim();
    Engine->SetRunState(&state);
    auto records = [this] {
        std::string text;
        for (const auto& row : Rows(TargetPath, "SELECT ITEM, NAME, STEP FROM ORVIK$RUN_STATE "
                                                "WHERE ITEM IN ('TRIGGER', 'FORCED_WRITES') ORDER BY 1, 2"))
            text += row[0].AsString() + ":" + row[1].AsString() + ":" + row[2].AsString() + " ";
        return text;
    };
    std::string during;
    OnReport = [&](const TRecParams& p) {
        if (during.empty() && p.Log.LogMessage.find("Record:") != std::string::npos) during = records();
    };
    Copy("T", 10);
    // Forced writes are the run's, switched while the target is quiet.
    EXPECT_EQ(during, "TRIGGER:T_ON:the copy ");
    EXPECT_EQ(records(), "");

    // The drop phase records its triggers too.
    during.clear();
    OnReport = [&](const TRecParams& p) {
        if (during.empty() && p.Log.LogMessage.find("Delete data") != std::string::npos) during = records();
    };
    Copy("T", 10, true);
    EXPECT_EQ(during, "TRIGGER:T_ON:the emptying of the tables ");
    EXPECT_EQ(records(), "");
    Engine->SetRunState(nullptr);
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

// Rows, distinct keys and a fingerprint of every column of TABLE.
std::string Fingerprint(const std::string& ATable, const std::string& AKey, const std::string& AColumns) {
    return "SELECT COUNT(*), COUNT(DISTINCT " + AKey + "), SUM(HASH(" + AColumns + ")) FROM " + ATable;
}

TEST_F(DataCopy, KeyRangesSplitALargeTableAndEveryRowIsCopiedOnce) {
    // Each table has 100 rows; ranges of at least 10 rows, two workers: at
    // most four ranges, spread evenly over the values of the first key
    // column.
    struct Case {
        std::string Table;
        std::string Create;  // the source's table
        std::string Fill;    // its 100 rows, I running from 1
        std::string Key;     // what is distinct in every row
        int Parts;
    };
    const std::string blockOf100 = "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN\n"
                                   "  WHILE (I <= 100) DO BEGIN {} I = I + 1; END\nEND^\nSET TERM ; ^\nCOMMIT;\n";
    const std::vector<Case> cases{
        // Keys 0..99: boundaries 25, 50 and 75 fall on rows; each is copied
        // by the range that starts there.
        {"INTS", "CREATE TABLE INTS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));",
         "INSERT INTO INTS VALUES (:I - 1, 'i' || :I);", "ID", 4},
        // The widest key there is: the bounds' difference overflows 64 bits,
        // and the server's index files the smallest BIGINT between -1 and 0.
        {"WIDE", "CREATE TABLE WIDE (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(20));",
         "INSERT INTO WIDE VALUES (CASE :I WHEN 1 THEN -9223372036854775808 WHEN 100 THEN 9223372036854775807 "
         "ELSE :I - 50 END, 'w' || :I);",
         "ID", 4},
        // The first column of a two-column key takes two values: two ranges.
        {"PAIRS", "CREATE TABLE PAIRS (A SMALLINT NOT NULL, B INTEGER NOT NULL, PRIMARY KEY (A, B));",
         "INSERT INTO PAIRS VALUES (MOD(:I, 2), :I);", "A || '-' || B", 2},
        // Keys that are not integers, and no key at all: copied whole by one
        // worker.
        {"TEXTS", "CREATE TABLE TEXTS (CODE VARCHAR(10) NOT NULL PRIMARY KEY, N INTEGER);",
         "INSERT INTO TEXTS VALUES ('c' || :I, :I);", "CODE", 1},
        {"NOKEY", "CREATE TABLE NOKEY (ID INTEGER, NAME VARCHAR(20));",
         "INSERT INTO NOKEY VALUES (:I, 'n' || :I);", "ID", 1},
    };
    std::string source, target;
    for (const auto& c : cases) {
        source += c.Create + "\n" + fmt::format(fmt::runtime(blockOf100), c.Fill);
        std::string create = c.Create;
        const auto key = create.find(" PRIMARY KEY");
        if (c.Table == "PAIRS")
            create = "CREATE TABLE PAIRS (A INTEGER NOT NULL, B INTEGER NOT NULL);";
        else if (key != std::string::npos)
            create.erase(key, std::string(" PRIMARY KEY").size());
        target += create + "\n";
    }
    Open(source, target);
    Jobs = 2;
    RangeRows = 10;
    Copy("TODAS", 7);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(Engine->Summary().CopyWorkers, 2);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string all = c.Table == "PAIRS"   ? "A || '|' || B"
                                : c.Table == "TEXTS" ? "CODE || '|' || N"
                                                     : "ID || '|' || NAME";
        const auto source = Rows(SourcePath, Fingerprint(c.Table, c.Key, all));
        const auto target = Rows(TargetPath, Fingerprint(c.Table, c.Key, all));
        EXPECT_EQ(source[0][0].AsInt64(), 100);
        EXPECT_EQ(target[0][0].AsInt64(), 100);
        EXPECT_EQ(target[0][1].AsInt64(), 100) << "a row copied twice";

        EXPECT_EQ(target[0][2].AsInt64(), source[0][2].AsInt64());
        const auto& stats = StatsOf("\"" + c.Table + "\"");
        EXPECT_EQ(stats.Parts, c.Parts);
        EXPECT_EQ(stats.Read, 100);
        EXPECT_EQ(stats.Inserted, 100);
        const auto line = std::find_if(Engine->Summary().Tables.begin(), Engine->Summary().Tables.end(),
                                       [&](const auto& t) { return t.Table == "\"" + c.Table + "\""; });
        ASSERT_NE(line, Engine->Summary().Tables.end());
        EXPECT_EQ(line->SourceRows, 100);
        EXPECT_EQ(line->Copied, 100);
    }
    // The boundaries of INTS: the rows on them are there once.
    EXPECT_EQ(Rows(TargetPath, "SELECT COUNT(*) FROM INTS WHERE ID IN (24, 25, 49, 50, 74, 75)")[0][0].AsInt64(), 6);
}

TEST_F(DataCopy, AResumedCopyOfKeyRangesKeepsOnlyWhatHasNoGapBeforeIt) {
    // An earlier run left rows 1..10 and 51..61 of 1..100: a copy split
    // otherwise, or rows refused. One worker copies the table whole: the
    // rows up to 61 have a gap, so it starts again. Two workers split it at
    // 26, 51 and 76 (keys 1..100): the first and the third range have no
    // gap before their last key and continue after it.
    struct Case {
        int Jobs;
        std::int64_t Before;
        std::int64_t Copied;
    };
    for (const Case c : {Case{1, 0, 100}, Case{2, 21, 79}}) {
        SCOPED_TRACE(c.Jobs);
        const std::string table = "CREATE TABLE KEYED (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n";
        SourcePath = TestEnv::Get().NewDatabasePath("resume_source");
        TargetPath = TestEnv::Get().NewDatabasePath("resume_target");
        Open(table + Fill("KEYED", 100, "ID, NAME", ":I, 'k' || :I"),
             table + Fill("KEYED", 10, "ID, NAME", ":I, 'k' || :I") +
                 Fill("KEYED", 11, "ID, NAME", ":I + 50, 'k' || (:I + 50)"));
        Resume = true;
        Jobs = c.Jobs;
        RangeRows = 10;
        Copy("TODAS", 4);
        EXPECT_TRUE(Errors().empty()) << Errors().front();

        const auto rows = Rows(TargetPath, Fingerprint("KEYED", "ID", "ID || '|' || NAME"));
        const auto source = Rows(SourcePath, Fingerprint("KEYED", "ID", "ID || '|' || NAME"));
        EXPECT_EQ(rows[0][0].AsInt64(), 100);
        EXPECT_EQ(rows[0][1].AsInt64(), 100);
        EXPECT_EQ(rows[0][2].AsInt64(), source[0][2].AsInt64());
        const auto& line = Engine->Summary().Tables.at(0);
        EXPECT_EQ(line.Before, c.Before);
        EXPECT_EQ(line.Copied, c.Copied);
        EXPECT_EQ(StatsOf("\"KEYED\"").Parts, c.Jobs == 1 ? 1 : 4);
        Engine.reset();
        Source.reset();
        Target.reset();
    }
}

TEST_F(DataCopy, AWorkerFailingInTheMiddleOfItsRangeEndsTheCopyWithTheCountsTheTargetHolds) {
    // Two ranges of 5000 rows, one per worker, ten rows per batch. Once both
    // workers are well into their ranges, the server ends the second
    // worker's attachment to the target (as a server going down, or an
    // administrator, would): that worker fails in the middle of its range.
    const std::string table = "CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n";
    Open(table + Fill("BIG", 10000, "ID, NAME", ":I, 'b' || :I") + "CREATE TABLE SMALL (ID INTEGER);\n" +
             Fill("SMALL", 5, "ID", ":I"),
         "CREATE TABLE BIG (ID INTEGER NOT NULL, NAME VARCHAR(20));\nCREATE TABLE SMALL (ID INTEGER);\n");
    bool ended = false;
    OnReport = [&](const TRecParams& AParams) {
        if (ended || AParams.Log.LogMessage.find("\"BIG\" -") == std::string::npos || AParams.ProcessNumber < 400)
            return;
        ended = true;
        // The newest attachment but this one: the second worker's.
        auto connection = test::ConnectTestDatabase(Libs, TargetPath);
        connection->ExecSQL(
            "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = (SELECT MAX(MON$ATTACHMENT_ID) FROM "
            "MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0)");
    };
    Jobs = 2;
    RangeRows = 5000;
    Copy("TODAS", 10);
    ASSERT_TRUE(ended);

    // The step failed with the server's message, naming the table.
    const auto errors = Errors();
    const auto joined = std::accumulate(errors.begin(), errors.end(), std::string(),
                                        [](std::string A, const std::string& B) { return A + B + "\n"; });
    EXPECT_NE(joined.find("BIG"), std::string::npos) << joined;
    EXPECT_NE(joined.find("shutdown"), std::string::npos) << joined;
    EXPECT_TRUE(Engine->CancelProcess());

    // What the summary counts as copied is what the target holds, table by
    // table, and the failing worker had copied part of its range.
    const auto& tables = Engine->Summary().Tables;
    ASSERT_FALSE(tables.empty());
    for (const auto& line : tables) {
        SCOPED_TRACE(line.Table);
        EXPECT_EQ(line.Copied, TargetCount(line.Table));
    }
    EXPECT_EQ(tables.front().Table, "\"BIG\"");
    EXPECT_EQ(tables.front().SourceRows, 10000);
    const auto second = Rows(TargetPath, "SELECT COUNT(*) FROM BIG WHERE ID > 5000")[0][0].AsInt64();
    EXPECT_GT(second, 0);
    EXPECT_LT(second, 5000);
    EXPECT_EQ(Rows(TargetPath, "SELECT COUNT(DISTINCT ID) FROM BIG")[0][0].AsInt64(), TargetCount("BIG"));
}

}  // namespace
}  // namespace orvik
