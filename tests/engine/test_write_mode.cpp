// Forced writes of the target, switched only while it has no attachment,
// against real databases on the test server: the switch itself case by case,
// then whole runs through the run session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/run_session.h"
#include "engine/run_setup.h"
#include "engine/write_mode.h"
#include "framework/fb_services.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::TestEnv;

// True when APart occurs anywhere in AText; an empty APart always matches, because find of an
// empty string returns 0.
bool Contains(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

// The target's side, through connections of the test's own.
struct TTarget {
    std::string Path;

    // Each call opens a new attachment, so an expression like Connect()->Attachment() holds it
    // only until the end of that full expression, and the helpers below leave no attachment of
    // their own behind.
    std::unique_ptr<veltra::TDBConnection> Connect() const {
        return test::ConnectTestDatabase(test::SharedClientLibraries(), Path, "UTF8");
    }
    bool ForcedWrites() const {
        // A database whose info carries no forced-writes value counts as off.
        return fb::ReadDatabaseInfo(Connect()->Attachment()).ForcedWrites.value_or(false);
    }
    void SetForcedWrites(bool AOn) const {
        const auto& env = TestEnv::Get();
        auto connection = Connect();
        // The connection only supplies the client library for the services handle; it is reset
        // before the switch so that this helper's own attachment is closed when the setting
        // changes.
        fb::Services services(connection->Attachment().Library(), env.RemoteDatabase(Path), env.User(),
                              env.Password());
        connection.reset();
        services.SetForcedWrites(AOn);
    }
    bool Recorded() const { return ReadForcedWritesRecord(Connect()->Attachment()).Found; }
    // What a run leaves when it dies in its copy: the record, then forced
    // writes off (unless it died between the two).
    void LeaveRecord(bool ASwitchedOff = true) const {
        // The record names the copy step, as a run that died while copying would leave it.
        WriteForcedWritesRecord(Connect()->Attachment(), state_txt::StepCopy);
        // Passing false leaves the record with forced writes still on, the state of a run that
        // died between writing its record and switching.
        if (ASwitchedOff) SetForcedWrites(false);
    }
};

// ---- the switch --------------------------------------------------------------

class TargetWrites : public ::testing::Test {
protected:
    void SetUp() override {
        // Every case needs real databases, so without a server the test is skipped rather than
        // failed.
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
    }
};

TEST_F(TargetWrites, SwitchOnlyWhileTheTargetIsQuiet) {
    using L = TLeftWrites;
    // The defaults describe a plain copy into a quiet target that writes synchronously: off during
    // the run, on after it, no record and no messages.
    struct Case {
        std::string Name;
        // The target before the run: forced writes, an earlier run's record
        // (with forced writes off), a linger time.
        bool ForcedWrites = true;
        bool Record = false;
        int Linger = 0;
        // The run: it copies rows; another attachment at its start, at its
        // end; it held the target.
        bool Copies = true;
        bool BusyAtStart = false, BusyAtEnd = false;
        bool Held = true;
        // Expected: forced writes during the run and after it, the record
        // after it, what became of an earlier run's forced writes, and
        // whether the run said it left them on / could not switch them on.
        bool During = false, After = true, RecordAfter = false;
        L Left = L::None;
        bool LeftOn = false, KeptOff = false;
    };
    // Designated initializers must follow the field order of Case. Example, the case whose target
    // gets another attachment meanwhile: the run starts quiet and switches off; the attachment
    // arrives after the During check, so End must not switch back, keeps the record, and reports
    // why in KeptOffBecause.
    const std::vector<Case> cases{
        {.Name = "a copy into a quiet target", .During = false},
        {.Name = "a copy beside another attachment", .BusyAtStart = true, .During = true, .LeftOn = true},
        {.Name = "a copy into a target that lingers", .Linger = 2, .During = true, .LeftOn = true},
        {.Name = "a copy whose target gets another attachment meanwhile",
         .BusyAtEnd = true, .During = false, .After = false, .RecordAfter = true, .KeptOff = true},
        {.Name = "a copy into a target without forced writes",
         .ForcedWrites = false, .During = false, .After = false},
        {.Name = "a run without rows", .Copies = false, .During = true},
        {.Name = "a copy after a run that died in its copy",
         .ForcedWrites = false, .Record = true, .During = false, .Left = L::Restored},
        {.Name = "a run without rows after a run that died",
         .ForcedWrites = false, .Record = true, .Copies = false, .During = true, .Left = L::Restored},
        {.Name = "a run without rows after a run that died, busy at its start",
         .ForcedWrites = false, .Record = true, .Copies = false, .BusyAtStart = true, .During = false,
         .Left = L::Restored},
        {.Name = "a run refused by the target's holder",
         .ForcedWrites = false, .Record = true, .Copies = false, .BusyAtStart = true, .Held = false,
         .During = false, .After = false, .RecordAfter = true, .Left = L::StillOff},
        {.Name = "a copy after a run that died, busy all along",
         .ForcedWrites = false, .Record = true, .BusyAtStart = true, .BusyAtEnd = true, .During = false,
         .After = false, .RecordAfter = true, .Left = L::StillOff, .KeptOff = true},
        {.Name = "a record without forced writes off (a run that died before its switch)",
         .Record = true, .Copies = false, .During = true},
    };
    const auto& env = TestEnv::Get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new database for each case, so no case inherits another's record or setting.
        TTarget target{env.NewDatabasePath("writes")};
        test::CreateDatabase(target.Path, "CREATE TABLE T (ID INTEGER);\nCOMMIT;\n", "UTF8");
        // With ForcedWrites true, LeaveRecord(false) writes the record but leaves forced writes
        // on: the run that died before its switch.
        if (c.Record) target.LeaveRecord(!c.ForcedWrites);
        // Only forced writes off, with no record: a target an administrator set that way, not one
        // left by a run.
        if (!c.ForcedWrites && !c.Record) target.SetForcedWrites(false);
        // The linger of 2 seconds is what the expected left-on reason quotes below.
        if (c.Linger > 0) test::ExecuteScript(target.Path, fmt::format("ALTER DATABASE SET LINGER TO {};", c.Linger));

        std::vector<std::pair<TLogType, std::string>> lines;
        // The log callback collects every line with its type, so the checks below can search one
        // text.
        TTargetWrites writes(test::SharedClientLibraries(), target.Connect()->Settings(),
                             [&](TLogType AType, const std::string& ALine) { lines.emplace_back(AType, ALine); },
                             std::chrono::milliseconds(300));
        std::unique_ptr<veltra::TDBConnection> other;
        // The other attachment must exist before Begin so that Begin sees the target busy.
        if (c.BusyAtStart) other = target.Connect();
        writes.Begin(c.Copies);
        // When the case is not busy at its end, the start attachment is dropped right after Begin
        // and End finds the target quiet again.
        if (!c.BusyAtEnd) other.reset();
        // This check opens and closes its own attachment, so it is gone before End looks for
        // others.
        EXPECT_EQ(target.ForcedWrites(), c.During);
        // Busy at the end opens an attachment only if none is left from the start, so the
        // busy-all-along case keeps its single one and the count stays 1.
        if (c.BusyAtEnd && !other) other = target.Connect();
        writes.End(c.Held, true);
        // The other attachment is released only after End, so End sees it for the whole call.
        other.reset();

        EXPECT_EQ(target.ForcedWrites(), c.After);
        EXPECT_EQ(target.Recorded(), c.RecordAfter);
        EXPECT_EQ(writes.Left(), c.Left);
        EXPECT_EQ(writes.Found().Found, c.Record);
        if (c.Record) {
            // LeaveRecord ran in this same test process, so the record found carries our own
            // process id.
            EXPECT_EQ(writes.Found().Run.ProcessId, ::getpid());
        }
        // What the verdict compares: the setting a target has between runs.
        EXPECT_EQ(writes.Before(), c.Record || c.ForcedWrites);
        // A reason string must be present exactly when the case expects one; it is printed on
        // failure.
        EXPECT_EQ(!writes.LeftOnBecause().empty(), c.LeftOn) << writes.LeftOnBecause();
        EXPECT_EQ(!writes.KeptOffBecause().empty(), c.KeptOff) << writes.KeptOffBecause();
        std::string log;
        // Lines are tagged E for errors and P otherwise, the same format Run builds, so the
        // expected texts can include the tag.
        for (const auto& [type, line] : lines) log += (type == TLogType::tlError ? "E " : "P ") + line + "\n";
        if (c.LeftOn) {
            const std::string why = c.Linger > 0 ? "the target stays open 2 s after its last attachment (LINGER)"
                                                 : "the target has 1 other attachment: SYSDBA (test_engine, ";
            EXPECT_TRUE(Contains(writes.LeftOnBecause(), why)) << writes.LeftOnBecause();
            EXPECT_TRUE(Contains(log, "P Forced writes left on: " + why)) << log;
        }
        if (c.KeptOff) {
            EXPECT_TRUE(Contains(log, "E Forced writes stay off on the target: the target has 1 other attachment"))
                << log;
        }
        // The switched-off message is expected only where Begin itself turned forced writes off: a
        // copy with no earlier record into a target that had them on.
        if (!c.During && c.Copies && !c.Record && c.ForcedWrites) {
            EXPECT_TRUE(Contains(log, std::string(writes_txt::SwitchedOff))) << log;
        }
        // Whenever forced writes were off during the run and on after it, End must have logged
        // that it switched them on.
        if (c.After && !c.During) {
            EXPECT_TRUE(Contains(log, std::string(writes_txt::SwitchedOn))) << log;
        }
    }
}

// ---- whole runs ------------------------------------------------------------------

// A source with a table large enough that the cache holds many dirty pages
// when its copy commits for the last time, and a small one.
constexpr int kBigRows = 200000;

// The source is built once for the whole suite because its big table is slow to fill; each test
// gets a new, empty target.
class QuietRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto& env = TestEnv::Get();
        // Without a server the source is left empty and SetUp skips each test.
        if (!env.HasServer()) return;
        FSource = env.NewDatabasePath("writes_source");
        // One loop fills both tables: BIG with IDs 1 to kBigRows and SMALL with IDs 1 to 100, all
        // in a single commit.
        test::CreateDatabase(FSource,
                             fmt::format("CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(60));\n"
                                         "CREATE TABLE SMALL (ID INTEGER NOT NULL PRIMARY KEY);\n"
                                         "SET TERM ^ ;\n"
                                         "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN\n"
                                         "  WHILE (I <= {}) DO BEGIN\n"
                                         "    INSERT INTO BIG VALUES (:I, 'row number ' || :I);\n"
                                         "    IF (I <= 100) THEN INSERT INTO SMALL VALUES (:I);\n"
                                         "    I = I + 1;\n"
                                         "  END\n"
                                         "END^\n"
                                         "SET TERM ; ^\n"
                                         "COMMIT;\n",
                                         kBigRows),
                             "UTF8");
    }
    static void TearDownTestSuite() {
        FSource.clear();
    }

    void SetUp() override {
        const auto& env = TestEnv::Get();
        if (!env.HasServer()) GTEST_SKIP() << "no test server";
        ASSERT_FALSE(FSource.empty());
        Target.Path = env.NewDatabasePath("writes_target");
        // The target's tables have no primary keys; OTHER exists only for the writer thread of the
        // second test and is never copied.
        test::CreateDatabase(Target.Path,
                             "CREATE TABLE BIG (ID INTEGER NOT NULL, TXT VARCHAR(60));\n"
                             "CREATE TABLE SMALL (ID INTEGER NOT NULL);\n"
                             "CREATE TABLE OTHER (ID INTEGER, TXT VARCHAR(60));\n"
                             "COMMIT;\n",
                             "UTF8");
        // The first test's expectations, on before and on after, rest on a new database starting
        // with forced writes on.
        ASSERT_TRUE(Target.ForcedWrites()) << "a new database writes synchronously";
        Folder = fs::path(Target.Path).parent_path();
        // The system name is W plus the process id modulo 100000, for example pid 1234567 gives
        // W34567, so it stays at most six characters.
        System = "W" + std::to_string(::getpid() % 100000);
        // Written in binary so the CRLF line end is kept; the file sits in Folder, which Run makes
        // the current directory.
        std::ofstream(Folder / ("ChangeTypes" + System + ".txt"), std::ios::binary) << "# none\r\n";
    }

    // The data of ATABLE copied, as the runner asks for it.
    TRunRequest Request(const std::string& ATable) const {
        // Both sides use the same server, client library and credentials; only the database paths
        // differ.
        const auto& env = TestEnv::Get();
        TSettings settings;
        settings.Sistema = 0;
        settings.RecordsLog = 1000;
        settings.DriverOrigem = settings.DriverDestino = env.ClientLibrary();
        settings.HostOrigem = settings.HostDestino = env.Host();
        settings.PortaOrigem = settings.PortaDestino = std::to_string(env.Port());
        settings.UsuarioOrigem = settings.UsuarioDestino = env.User();
        settings.SenhaOrigem = settings.SenhaDestino = env.Password();
        settings.PathOrigem = FSource;
        settings.PathDestino = Target.Path;
        TRunRequest request;
        request.Params = RunParams(settings, System);
        // Data only, with nothing dropped, executed for the one table named.
        request.Params.TypeConverts = TTypeConverts{TTypeConvert::ttcData};
        request.Params.DropSelected = false;
        request.Params.ExecSelected = true;
        request.Params.DataTableName = ATable;
        request.Source = SourceConnParams(settings);
        request.Target = TargetConnParams(settings);
        return request;
    }

    struct TRun {
        TRunResult Result;
        std::string Log;  // "P line" / "E line"
        // Forced writes when the run reads the source's metadata (after its
        // start) and when the copy of a table starts.
        std::optional<bool> AtStart, InCopy;
    };
    // The current directory is process-wide; it is switched to the target's folder for the session
    // and restored after it.
    TRun Run(const TRunRequest& ARequest) {
        TRun run;
        const fs::path oldCwd = fs::current_path();
        fs::current_path(Folder);
        TRunSession session;
        // Each sample is taken once, at the first matching line; if that line never comes the
        // optional stays empty and any comparison with true or false fails.
        session.SetReportHook([&](TRecParams AParams) {
            const std::string& line = AParams.Log.LogMessage;
            if (line.empty()) return;
            if (!run.AtStart && line == txt::LoadingMetadata) run.AtStart = Target.ForcedWrites();
            if (!run.InCopy && Contains(line, std::string(txt::CopyCommitRecords))) run.InCopy = Target.ForcedWrites();
            // Only lines marked for adding reach the kept log; other report calls only feed the
            // samples above.
            if (AParams.Log.LogActions.Contains(TLogAction::alAdd))
                run.Log += (AParams.Log.LogType == TLogType::tlError ? "E " : "P ") + line + "\n";
        });
        run.Result = session.Process(ARequest);
        fs::current_path(oldCwd);
        return run;
    }

    static void ExpectComplete(const TRun& ARun) {
        EXPECT_EQ(ARun.Result.ErrorLines, 0) << ARun.Log;
        EXPECT_EQ(ARun.Result.Summary.Kind, TVerdictKind::Complete) << ARun.Result.Summary.Verdict << "\n" << ARun.Log;
    }
    std::string Count(const std::string& ATable) const {
        std::string count;
        // COUNT(*) yields one row; the string stays empty if no row arrives.
        Target.Connect()->Query("SELECT COUNT(*) FROM " + ATable, {}, [](const auto&) {},
                                [&](const std::vector<fb::Value>& ARow) { count = ARow[0].AsString(); });
        return count;
    }

    // Inline so the static needs no separate definition; SetUpTestSuite fills it before any test
    // of the suite.
    static inline std::string FSource;  // made once for the suite
    TTarget Target;
    fs::path Folder;
    std::string System;
};

TEST_F(QuietRun, ACopyRunsWithForcedWritesOffAndLeavesThemOn) {
    // The run that failed with an I/O error when forced writes were switched
    // on right after the copy's last commit, under the run's attachments.
    const TRun run = Run(Request("TODAS"));
    ExpectComplete(run);
    EXPECT_EQ(Count("BIG"), std::to_string(kBigRows));
    // Off already when metadata loads and while the copy commits, both read through the test's own
    // attachment.
    EXPECT_EQ(run.AtStart, false);
    EXPECT_EQ(run.InCopy, false);
    EXPECT_TRUE(Target.ForcedWrites());
    EXPECT_FALSE(Target.Recorded());
    const TTargetCheck& check = run.Result.Summary.Input.Check;
    // Both ends of the run saw forced writes on, so the verdict compares equal settings.
    EXPECT_EQ(check.ForcedWritesBefore, true);
    EXPECT_EQ(check.ForcedWritesAfter, true);
    const auto off = run.Log.find(writes_txt::SwitchedOff);
    const auto on = run.Log.find(writes_txt::SwitchedOn);
    ASSERT_NE(off, std::string::npos) << run.Log;
    ASSERT_NE(on, std::string::npos) << run.Log;
    // The switch-off line must come before the switch-on line in the run's log.
    EXPECT_LT(off, on);
}

TEST_F(QuietRun, ARunBesideAnotherWriterLeavesForcedWritesAsTheyAre) {
    // Another application writes into the target all along the run.
    std::atomic<bool> stop{false}, started{false};
    std::string writerFailure;
    // The writer keeps its own attachment open for the whole run, so the target is never quiet.
    std::thread writer([&] {
        try {
            auto connection = Target.Connect();
            // Batches of 100 inserts, each committed; started is set after the first commit, so
            // the run begins with a writer already attached.
            for (int batch = 0; !stop; ++batch) {
                connection->StartTransaction();
                for (int i = 0; i < 100; ++i)
                    connection->ExecSQL(fmt::format("INSERT INTO OTHER VALUES ({}, 'written by another')", i));
                connection->Commit();
                started = true;
            }
        } catch (const std::exception& e) {
            writerFailure = e.what();
            // started is set on failure too, so the wait below cannot spin forever; the failure
            // text is checked after the join.
            started = true;
        }
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const TRun run = Run(Request("SMALL"));
    // The writer finishes its current batch and exits, closing its attachment.
    stop = true;
    writer.join();

    EXPECT_EQ(writerFailure, "");
    ExpectComplete(run);
    EXPECT_EQ(Count("SMALL"), "100");
    // With the writer attached, the run never switches off, so the copy runs with forced writes
    // on.
    EXPECT_EQ(run.InCopy, true);
    EXPECT_TRUE(Target.ForcedWrites());
    EXPECT_FALSE(Target.Recorded());
    EXPECT_TRUE(Contains(run.Log, "P Forced writes left on: the target has 1 other attachment: SYSDBA (")) << run.Log;
    const auto& notes = run.Result.Summary.Notes;
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& ANote) {
        // rfind with position 0 succeeds only at the start of the note, so this is a prefix test.
        return ANote.rfind("forced writes were left as they were (on): the target has 1 other attachment", 0) == 0;
    }));
}

TEST_F(QuietRun, ForcedWritesAnEarlierRunLeftOffAreSwitchedOnAgain) {
    // The default switches forced writes off after writing the record, as a run that died mid-copy
    // leaves the target.
    Target.LeaveRecord();
    const TRun run = Run(Request("SMALL"));
    ExpectComplete(run);
    // Off for this run's copy too, on at its end.
    EXPECT_EQ(run.InCopy, false);
    EXPECT_TRUE(Target.ForcedWrites());
    EXPECT_FALSE(Target.Recorded());
    EXPECT_TRUE(Contains(run.Log, "stopped during the copy: forced writes stay off until this run ends ***"))
        << run.Log;
    const auto& notes = run.Result.Summary.Notes;
    ASSERT_FALSE(notes.empty());
    // The record was written by this test process, so the note names our own process id.
    EXPECT_TRUE(Contains(notes.front(), fmt::format("process {}, started ", ::getpid()))) << notes.front();
    EXPECT_TRUE(Contains(notes.front(), "stopped during the copy: forced writes restored")) << notes.front();
    // Before is true although the target was off at the start, because the record shows the
    // setting it had between runs.
    EXPECT_EQ(run.Result.Summary.Input.Check.ForcedWritesBefore, true);
    EXPECT_EQ(run.Result.Summary.Input.Check.ForcedWritesAfter, true);
}

}  // namespace
}  // namespace orvik
