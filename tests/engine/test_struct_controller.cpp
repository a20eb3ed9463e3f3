/*
 * Tests TStruct_Controller's progress lines from ShowLog, the cancel state set by CallBackLog, its
 * per-kind object registry, opening and testing connections, and the order and stopping of Process
 * phases. Each test builds its own controller over an fb::ClientLibraries and installs a callback
 * that captures every report, so checks read the captured lines rather than engine internals.
 * Tests under EngineOnServer skip unless a test server is configured. They create fresh databases,
 * move the current directory next to them for the change dictionary, and restore it in TearDown.
 */
#include "engine/struct_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "engine_access.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

using test::TestEnv;

// One captured report, reduced to what the tests compare; Actions holds the bit value of the
// action set, so sets compare as plain numbers.
struct LogLine {
    TLogType Type;
    std::string Message;
    uint8_t Actions;
};

// Collects every report the engine sends.
class Recorder {
public:
    // The hook captures this, so a Recorder must stay where it was built while the engine can
    // still report; copying or moving it would leave the hook writing into the old object.
    // Installing it replaces any hook set earlier on the engine.
    explicit Recorder(TStruct_Controller& engine) {
        engine.SetFunctionCallBack([this](TRecParams p) {
            // Lines keeps the compared fields and Reports the whole record, both in arrival order
            // and each growing by one per report.
            Lines.push_back({p.Log.LogType, p.Log.LogMessage, p.Log.LogActions.Value()});
            Reports.push_back(p);
        });
    }
    // Message texts in report order, for tests that check only the wording.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& l : Lines) out.push_back(l.Message);
        return out;
    }
    std::vector<LogLine> Lines;
    std::vector<TRecParams> Reports;
};

// For each case, ShowLog is called for items 1 to Total, and an item counts as reported when the
// recorder grew. With Salt 100, 5 data items report all five, 2500 data items report item 1 and
// then every 100th (26 lines), and 2500 table items report every one, so here the thinning applies
// only to the data kind.
TEST(ShowLog, ReportsEveryItemOfShortListsAndThinsLongDataCopies) {
    struct Case {
        const char* Name;
        TTypeConvert Kind;
        int Total;
        int Salt;
        std::vector<int> Expected;  // item indices that produce a line
    };
    std::vector<int> every5{1, 2, 3, 4, 5};
    std::vector<int> data2500{1};
    // Item 1, then 100, 200, and so on up to 2500.
    for (int i = 100; i <= 2500; i += 100) data2500.push_back(i);
    std::vector<int> every2500;
    for (int i = 1; i <= 2500; ++i) every2500.push_back(i);
    const std::vector<Case> cases{
        {"total 5, data", TTypeConvert::ttcData, 5, 100, every5},
        {"total 2500, data, spacing 100", TTypeConvert::ttcData, 2500, 100, data2500},
        {"total 2500, table", TTypeConvert::ttcTable, 2500, 100, every2500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh engine per case, so no count or parameters carry over from the previous case.
        fb::ClientLibraries libs;
        TStruct_Controller engine(libs);
        Recorder rec(engine);
        TRecParams params;
        params.TypeConvert = c.Kind;
        params.DropSelected = false;
        params.ExecSelected = false;
        // Process with no phase selected only sets the parameters.
        TStruct_ControllerTestAccess::SetParams(engine, params);
        std::vector<int> seen;
        for (int i = 1; i <= c.Total; ++i) {
            size_t before = rec.Lines.size();
            // The empty suffix and false last argument are the same in every call; only the index
            // moves.
            engine.ShowLog(c.Total, i, c.Salt, "Record: ", "", false);
            if (rec.Lines.size() > before) seen.push_back(i);
        }
        EXPECT_EQ(seen, c.Expected);
        // After the last call both counters equal Total, because the last index passed is Total.
        EXPECT_EQ(engine.Params().ProcessNumber, c.Total);
        EXPECT_EQ(engine.Params().ProcessNumberTotal, c.Total);
    }
}

// One engine is reused across cases, and each call is checked through the last captured line. The
// spinner character repeats every four indices: 12, 8, 16 and 0 give a backslash, 1 and 9 a bar,
// 6, 14 and 12345678 a slash, 7 and 15 a dash. Numbers are zero-padded to seven digits, longer
// ones appear whole, zeros appear as empty text, and the suffix follows the bracket with no space.
TEST(ShowLog, BuildsTheLineWithSpinnerAndPadding) {
    fb::ClientLibraries libs;
    TStruct_Controller engine(libs);
    Recorder rec(engine);
    struct Case {
        int Index;
        int Total;
        std::string Expected;
    };
    const std::vector<Case> cases{
        {12, 345, " -\\-  Table [0000012/0000345]T1"},
        {8, 20, " -\\-  Table [0000008/0000020]T1"},
        {16, 20, " -\\-  Table [0000016/0000020]T1"},
        {1, 20, " -|-  Table [0000001/0000020]T1"},
        {9, 20, " -|-  Table [0000009/0000020]T1"},
        {6, 20, " -/-  Table [0000006/0000020]T1"},
        {14, 20, " -/-  Table [0000014/0000020]T1"},
        {7, 20, " ---  Table [0000007/0000020]T1"},
        {15, 20, " ---  Table [0000015/0000020]T1"},
        {0, 0, " -\\-  Table [/]T1"},
        {12345678, 12345678, " -/-  Table [12345678/12345678]T1"},
    };
    for (const auto& c : cases) {
        // Salt 1, so no item is thinned out and every call yields a line.
        engine.ShowLog(c.Total, c.Index, 1, "Table", "T1", false);
        ASSERT_FALSE(rec.Lines.empty());
        EXPECT_EQ(rec.Lines.back().Message, c.Expected) << "item " << c.Index;
        // Every progress line is of process type and carries only the show-last-line action.
        EXPECT_EQ(rec.Lines.back().Type, TLogType::tlProcess);
        EXPECT_EQ(rec.Lines.back().Actions, TLogActions{TLogAction::alShowLastLine}.Value());
    }
}

// An error line turns on the cancel flag and stores tpeErrorUnknow in the engine's parameters. The
// report handed to a hook still carries tpeErrorOK, so a hook cannot read the engine's error state
// from the report's ProcessError.
TEST(CallBackLog, AnErrorLineSetsTheCancelFlagAndTheHookSeesOk) {
    fb::ClientLibraries libs;
    TStruct_Controller engine(libs);
    // Without a hook the state still changes.
    engine.CallBackLog(TLogType::tlError, "boom", TLogActions{TLogAction::alAdd});
    EXPECT_TRUE(engine.CancelProcess());
    EXPECT_EQ(engine.Params().ProcessError, TTypeProcessError::tpeErrorUnknow);

    // Installed after the first error: the engine already holds the error state, yet the next
    // report does not show it.
    Recorder rec(engine);
    engine.CallBackLog(TLogType::tlError, "again", TLogActions{TLogAction::alAdd});
    ASSERT_EQ(rec.Reports.size(), 1u);
    EXPECT_EQ(rec.Reports[0].ProcessError, TTypeProcessError::tpeErrorOK);
    EXPECT_EQ(rec.Reports[0].Log.LogMessage, "again");
    EXPECT_EQ(rec.Reports[0].Log.LogType, TLogType::tlError);
}

// The DAO readers exist before any connection is set and start with none; SetConnection hands the
// connection to them, and Clear(true) rebuilds the per-kind objects.
TEST(Registry, ClearRecreatesEveryKindObject) {
    fb::ClientLibraries libs;
    TStruct_Controller engine(libs);
    auto* domainReader = engine.StructDomain_DAO();
    auto* tableReader = engine.StructTable_DAO();
    ASSERT_NE(domainReader, nullptr);
    ASSERT_NE(tableReader, nullptr);
    EXPECT_EQ(domainReader->GetConnection(), nullptr);

    veltra::TDBConnection connection(libs);
    engine.SetConnection(&connection);
    EXPECT_EQ(engine.StructDomain_DAO()->GetConnection(), &connection);
    EXPECT_EQ(engine.StructTable_DAO()->GetConnection(), &connection);

    engine.Clear(true);
    ASSERT_NE(engine.StructDomain_DAO(), nullptr);
    // The new readers are initialised with the controller's connection.
    EXPECT_EQ(engine.StructDomain_DAO()->GetConnection(), &connection);
    // After Clear, every kind from constraint to privilege needs all three object roles; a missing
    // one would come back null from ListMVCGet.
    for (int i = __STRUCTCONSTRAINT; i <= __STRUCTPRIVILEGE; ++i) {
        EXPECT_NE(engine.ListMVCGet(i, veltra::TMVCType::mvcDAO), nullptr) << i;
        EXPECT_NE(engine.ListMVCGet(i, veltra::TMVCType::mvcModel), nullptr) << i;
        EXPECT_NE(engine.ListMVCGet(i, veltra::TMVCType::mvcModelList), nullptr) << i;
    }
    // After Clear the registry holds exactly 16 objects.
    EXPECT_EQ(engine.ListMVCCount(), 16);
}

// ---- runs against the test server ------------------------------------------

class EngineOnServer : public ::testing::Test {
protected:
    // Skips before any state changes when no server is configured, which leaves OldCwd empty for
    // TearDown.
    void SetUp() override {
        const auto& env = TestEnv::Get();
        if (!env.HasServer()) GTEST_SKIP() << "no test server";
        SourcePath = env.NewDatabasePath("spine_source");
        // A script of only COMMIT gives an empty database.
        test::CreateDatabase(SourcePath, "COMMIT;");
        // The change dictionary is read from the current directory.
        OldCwd = std::filesystem::current_path();
        WorkDir = std::filesystem::path(SourcePath).parent_path();
        std::filesystem::current_path(WorkDir);
        // A dictionary holding one comment line with a CRLF ending, so a run finds the file but no
        // entries.
        std::ofstream(WorkDir / "ChangeTypesTST.txt") << "# empty dictionary\r\n";
        // Process id modulo 100000 keeps names apart between test processes that share one server.
        System = "S" + std::to_string(::getpid() % 100000);
    }
    void TearDown() override {
        // Guarded because a skipped SetUp never stored the old directory.
        if (!OldCwd.empty()) std::filesystem::current_path(OldCwd);
    }

    // Connection settings for the source database: the Init defaults first, then the test server's
    // address, port, client library and credentials.
    TConnParams SourceParams() const {
        const auto& env = TestEnv::Get();
        TConnParams p;
        p.Init();
        p.ConnectionDefName = "FB2";
        p.DriverID = "FB2";
        p.ClientLibPath = env.ClientLibrary();
        p.Server = env.Host();
        p.Port = std::to_string(env.Port());
        p.Database = SourcePath;
        p.Username = env.User();
        p.Password = env.Password();
        return p;
    }

    std::string SourcePath;
    std::string System;  // a system name of this test process: its users are its own
    std::filesystem::path OldCwd;
    std::filesystem::path WorkDir;
};

// A refused login returns text instead of throwing: a fixed prefix followed by the server's own
// message, and the connection stays closed. TestConnection gives the same prefix for the same
// settings.
TEST_F(EngineOnServer, WrongPasswordGivesTheServersMessage) {
    fb::ClientLibraries libs;
    TStruct_Controller engine(libs);
    veltra::TDBConnection connection(libs);
    auto params = SourceParams();
    params.Password = "definitely-wrong";
    const std::string result = engine.OpenConnection(connection, params);
    // rfind at position 0 tests that the result starts with the prefix.
    EXPECT_EQ(result.rfind("Erro de conexão:  error raised, with message : ", 0), 0u) << result;
    EXPECT_NE(result.find("Your user name and password are not defined"), std::string::npos) << result;
    EXPECT_FALSE(connection.Connected());

    const std::string tested = engine.TestConnection(params);
    EXPECT_EQ(tested.rfind("Erro de conexão:  error raised, with message : ", 0), 0u) << tested;
}

// With a client library path that does not exist, the returned message names that path.
TEST_F(EngineOnServer, MissingClientLibraryIsNamedInTheMessage) {
    fb::ClientLibraries libs;
    TStruct_Controller engine(libs);
    auto params = SourceParams();
    params.ClientLibPath = "/nowhere/libfbclient-missing.so";
    const std::string tested = engine.TestConnection(params);
    EXPECT_NE(tested.find("/nowhere/libfbclient-missing.so"), std::string::npos) << tested;
}

// An empty string means success. A second OpenConnection on an already open connection switches it
// to the new database and leaves it connected, and an empty RoleName is not passed on as a
// connection parameter.
TEST_F(EngineOnServer, OpenConnectionReopensWithTheNewSettings) {
    fb::ClientLibraries libs;
    TStruct_Controller engine(libs);
    veltra::TDBConnection connection(libs);
    auto params = SourceParams();
    ASSERT_EQ(engine.OpenConnection(connection, params), "");
    ASSERT_TRUE(connection.Connected());
    EXPECT_EQ(connection.Params().Value("Database"), SourcePath);
    EXPECT_FALSE(connection.Params().Contains("RoleName"));

    const std::string other = TestEnv::Get().NewDatabasePath("spine_other");
    test::CreateDatabase(other, "COMMIT;");
    params.Database = other;
    ASSERT_EQ(engine.OpenConnection(connection, params), "");
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.Params().Value("Database"), other);
    EXPECT_EQ(engine.TestConnection(params), "");
}

TEST_F(EngineOnServer, ProcessRunsUsersAndRolesInPhaseOrder) {
    // The privilege procedures of the roles are declared with the fixed
    // domains, so the domains go with them; the drop run removes the
    // procedures before their domains.
    const std::string targetPath = TestEnv::Get().NewDatabasePath("spine_target");
    // The target is created with the ISO8859_1 character set; the source was created without one.
    test::CreateDatabase(targetPath, "COMMIT;", "ISO8859_1");
    fb::ClientLibraries libs;
    TStruct_Controller engine(libs);
    veltra::TDBConnection source(libs), target(libs);
    ASSERT_EQ(engine.OpenConnection(source, SourceParams()), "");
    auto targetParams = SourceParams();
    targetParams.Database = targetPath;
    ASSERT_EQ(engine.OpenConnection(target, targetParams), "");
    // Source and target each get their own connection, and the engine's general connection is the
    // source.
    engine.SetConnSource(&source);
    engine.SetConnTarget(&target);
    engine.SetConnection(&source);

    // The header line of each step tells which step ran; errors are kept.
    std::vector<std::string> headers, errors;
    engine.SetFunctionCallBack([&](TRecParams p) {
        const auto& m = p.Log.LogMessage;
        if (p.Log.LogType == TLogType::tlError) errors.push_back(m);
        // Only the users and roles headers are kept, tagged by the action their report carries, to
        // show which phase produced each.
        if (m == "*** USERS ***" || m == "*** ROLES ***")
            headers.push_back(m + (p.TypeAction == TTypeAction::ttaDrop ? " drop" : " save"));
    });

    // The run reads the dictionary named after ShortSystemName, so a file for this process's
    // system name is written first.
    std::ofstream(WorkDir / ("ChangeTypes" + System + ".txt")) << "# empty dictionary\r\n";
    TRecParams params;
    params.TypeConverts = TTypeConverts{TTypeConvert::ttcUser, TTypeConvert::ttcDomain};
    params.ShortSystemName = System;
    params.DropSelected = false;
    params.ExecSelected = true;
    params.Log.LogShowRecords = 10;
    // With only ExecSelected set, roles come before users in the create phase.
    engine.Process(params);  // create phase only
    params.TypeConverts = TTypeConverts{TTypeConvert::ttcUser, TTypeConvert::ttcDomain, TTypeConvert::ttcProcedure};
    params.DropSelected = true;
    params.ExecSelected = false;
    // Procedures are added to the drop selection; in the drop phase users come before roles, the
    // reverse of the create order.
    engine.Process(params);  // drop phase only
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, first: " << (errors.empty() ? "" : errors[0] + " / " + errors[2]);
    const std::vector<std::string> expected{"*** ROLES *** save", "*** USERS *** save", "*** USERS *** drop",
                                            "*** ROLES *** drop"};
    EXPECT_EQ(headers, expected);
    // Each phase flag is given back after its phase.
    EXPECT_EQ(engine.Params().DropSelected, true);
    EXPECT_EQ(engine.Params().ExecSelected, false);
}

// An error logged while the first create step reports its header sets the cancel flag. The run
// stops before any later step prints its header, even though generators, tables, users and
// descriptions were selected.
TEST_F(EngineOnServer, AnErrorLineEndsTheRunAtTheNextStep) {
    fb::ClientLibraries libs;
    TStruct_Controller engine(libs);
    veltra::TDBConnection source(libs);
    ASSERT_EQ(engine.OpenConnection(source, SourceParams()), "");
    engine.SetConnSource(&source);
    engine.SetConnTarget(&source);
    engine.SetConnection(&source);

    std::vector<std::string> headers;
    // The header text of every step, used to record which steps started.
    const std::vector<std::string> all{"*** DOMAINS ***", "Generators", "Procedures", "Exceptions", "Tables", "Views",
                                       "Triggers", "*** DATAS ***", "*** ROLES ***", "*** USERS ***", "Constraints",
                                       "*** DESCRIPTIONS ***"};
    // The hook calls back into the engine while the engine is still reporting, the way a failing
    // step would log its error.
    engine.SetFunctionCallBack([&](TRecParams p) {
        const auto& m = p.Log.LogMessage;
        if (std::find(all.begin(), all.end(), m) != all.end()) {
            headers.push_back(m);
            // The first step of the create phase fails.
            if (m == "*** DOMAINS ***") engine.CallBackLog(TLogType::tlError, "failure", TLogActions{TLogAction::alAdd});
        }
    });
    TRecParams params;
    params.TypeConverts = TTypeConverts{TTypeConvert::ttcDomain, TTypeConvert::ttcGenerator, TTypeConvert::ttcTable,
                                        TTypeConvert::ttcUser, TTypeConvert::ttcDescription};
    params.ShortSystemName = "TST";
    params.DropSelected = false;
    params.ExecSelected = true;
    params.Log.LogShowRecords = 10;
    engine.Process(params);
    EXPECT_TRUE(engine.CancelProcess());
    // Only the domains header was seen.
    EXPECT_EQ(headers, std::vector<std::string>{"*** DOMAINS ***"});
}

}  // namespace
}  // namespace orvik
