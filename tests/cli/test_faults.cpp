// orvik-convert when a run is cut short: the runner killed in the middle of a
// copy, the server killed or frozen under it, a second run on the same
// target. The tests run a Firebird server of their own
// (scripts/fbserver.sh), since they stop it, and a source with a table large
// enough to be caught in the middle of its copy. They wait for what the run
// records in the target, never for a fixed time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/write_mode.h"
#include "framework/connection.h"
#include "framework/fb_services.h"
#include "support/connect.h"
#include "support/test_env.h"

// The parent's environment is read from here because execve takes the child's environment as an
// explicit array.
extern char** environ;

namespace orvik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// Passed as argv[0] to execve, which does no PATH search, so this must be a path to the program.
constexpr const char* kProgram = ORVIK_CONVERT_PROGRAM;
const std::string kServerScript = std::string(ORVIK_SOURCE_DIR) + "/scripts/fbserver.sh";
// BIG is filled from SEQ A cross SEQ B with A.N < kBigRows / 1000: 150 × 1000 pairs give 150000
// rows with IDs 1 to 150000. The value must stay a multiple of 1000 for the count to be exact.
constexpr int kBigRows = 150000;

// A file that cannot be opened yields an empty string.
std::string ReadText(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Contains(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

// ---- a child process whose outputs are read while it runs ----------------------

class TChild {
public:
    // The child gets the parent's environment minus the three password variables and any name in
    // AENV, then AENV's entries. A password therefore reaches it only when the caller passes one,
    // and no name appears twice.
    TChild(std::vector<std::string> AArgv, const std::map<std::string, std::string>& AEnv, const std::string& ACwd) {
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (name == "ISC_PASSWORD" || name == "ORVIK_SOURCE_PASSWORD" || name == "ORVIK_TARGET_PASSWORD" ||
                AEnv.count(name))
                continue;
            env.push_back(text);
        }
        for (const auto& [name, value] : AEnv) env.push_back(name + "=" + value);
        // argv and envp point into AArgv and env, which stay alive until the constructor returns,
        // long after the child has called execve.
        std::vector<char*> argv, envp;
        for (auto& a : AArgv) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2], err[2];
        // The pipes are close-on-exec, so the child keeps only the copies placed on descriptors 1
        // and 2.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        FPid = ::fork();
        // In the child, exit code 126 means chdir failed and 127 means execve failed. Wait reports
        // these as ordinary exit statuses.
        if (FPid == 0) {
            // Standard input is /dev/null, so a program that reads it gets end of file at once
            // instead of blocking.
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (!ACwd.empty() && ::chdir(ACwd.c_str()) != 0) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent has closed the write ends first. Without that, Drain would never see end of
        // file on either pipe.
        FReader = std::thread([this, o = out[0], e = err[0]] { Drain(o, e); });
    }
    // A child not yet reaped is killed and reaped, and the reader is joined, so no thread or
    // zombie outlives the object.
    ~TChild() {
        if (!FEnded) {
            ::kill(FPid, SIGKILL);
            Wait(seconds(30));
        }
        if (FReader.joinable()) FReader.join();
    }

    pid_t Pid() const { return FPid; }
    void Signal(int ASignal) { ::kill(FPid, ASignal); }
    // The exit status once it ended within ALIMIT; -1 when it did not end
    // (or ended by a signal).
    int Wait(Clock::duration ALimit) {
        // waitpid with WNOHANG is polled every 20 ms. With a limit of 0 it checks once: if the
        // child has not ended, now is already past the deadline and -1 is returned. Once reaped,
        // later calls return FExit without calling waitpid.
        const auto deadline = Clock::now() + ALimit;
        while (!FEnded) {
            int status = 0;
            const pid_t done = ::waitpid(FPid, &status, WNOHANG);
            if (done == FPid) {
                FEnded = true;
                // An exit by signal is stored as -1, the same value as a timeout, so callers tell
                // them apart only through Ended().
                FExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Joining the reader here means Out() and Err() hold the complete output once Wait has
        // reported an end.
        if (FReader.joinable()) FReader.join();
        return FExit;
    }
    bool Ended() const { return FEnded; }
    // Returns a copy under the lock, so it can be read while the reader thread is still appending.
    std::string Out() {
        std::lock_guard lock(FLock);
        return FOut;
    }
    std::string Err() {
        std::lock_guard lock(FLock);
        return FErr;
    }

private:
    // Polls both pipes with a 200 ms timeout and appends whatever is readable. A pipe is closed
    // and marked -1, which poll then ignores, when read returns 0 or an error. The loop ends when
    // both are closed.
    void Drain(int AOut, int AErr) {
        pollfd fds[2] = {{AOut, POLLIN, 0}, {AErr, POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
            for (int i = 0; i < 2; ++i) {
                // POLLHUP is included so a pipe whose writer has gone gets its final read of 0 and
                // is closed.
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard lock(FLock);
                    (i == 0 ? FOut : FErr).append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }

    pid_t FPid = -1;
    bool FEnded = false;
    int FExit = -1;
    // Guards FOut and FErr, which the reader thread writes and the test thread reads.
    std::mutex FLock;
    std::string FOut, FErr;
    std::thread FReader;
};

// ---- the private server -----------------------------------------------------------

struct TServer {
    // The directory the script works in; Start reads its env file and Pid its firebird.pid.
    std::string Home;
    int Port = 0;
    std::string Password;

    // APort lets a restart reuse the port already written into the settings file. Without it the
    // script may choose another port.
    void Start(int APort = 0) {
        std::vector<std::string> argv{"/bin/bash", kServerScript, "start", Home};
        if (APort > 0) argv.push_back(std::to_string(APort));
        TChild start(argv, {}, "");
        // A nonzero exit, or no end within 120 s (-1), throws with the script's standard error.
        if (start.Wait(seconds(120)) != 0) throw std::runtime_error("fbserver.sh start: " + start.Err());
        std::map<std::string, std::string> values;
        std::istringstream env(ReadText(fs::path(Home) / "env"));
        for (std::string line; std::getline(env, line);)
            if (const auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        // at throws when the env file lacks either name.
        Port = std::stoi(values.at("ORVIK_TEST_FB_PORT"));
        Password = values.at("ORVIK_TEST_FB_PASSWORD");
    }
    // Read on each call, so after a restart it gives the new server's pid.
    pid_t Pid() const { return static_cast<pid_t>(std::stol(ReadText(fs::path(Home) / "firebird.pid"))); }
    void Stop() {
        ::kill(Pid(), SIGCONT);
        TChild stop({"/bin/bash", kServerScript, "stop", Home}, {}, "");
        stop.Wait(seconds(120));
    }
    std::string Remote(const std::string& APath) const { return fmt::format("127.0.0.1/{}:{}", Port, APath); }
};

// ---- the fixture: a source with a large table, converted once ----------------------

struct TFaults {
    TServer Server;
    std::string Work, Settings, Source, Target;
    // The tables whose rows ExpectRowsAsInTheSource compares; SEQ is absent because the setup
    // script drops it.
    std::vector<std::string> Tables{"BIG", "NOKEY", "SMALL"};
};

class Faults : public ::testing::Test {
protected:
    // The order matters: server, source database, empty target, files, then State, then the full
    // conversion every test starts from.
    static void SetUpTestSuite() {
        auto state = std::make_unique<TFaults>();
        auto& s = *state;
        s.Work = test::TestEnv::Get().TempDir() + "/faults";
        s.Server.Home = s.Work + "/server";
        fs::create_directories(s.Server.Home);
        s.Server.Start();
        s.Source = s.Work + "/source.fdb";
        s.Target = s.Work + "/target.fdb";
        // BIG first: its copy is the one caught halfway. It has an active
        // trigger; SMALL an inactive one.
        Isql(s.Server, fmt::format(
            "CREATE DATABASE '{}' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\n"
            "CREATE TABLE BIG (ID INTEGER NOT NULL, TXT VARCHAR(60), CHANGED INTEGER);\n"
            "CREATE TABLE NOKEY (ID INTEGER, TXT VARCHAR(20));\n"
            "CREATE TABLE SMALL (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n"
            "CREATE TABLE SEQ (N INTEGER);\n"
            "SET TERM ^ ;\n"
            "CREATE TRIGGER BIG_BI FOR BIG ACTIVE BEFORE INSERT AS BEGIN NEW.CHANGED = 1; END^\n"
            "CREATE TRIGGER SMALL_BI FOR SMALL INACTIVE BEFORE INSERT AS BEGIN NEW.NAME = 'x'; END^\n"
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
            "  WHILE (I < 1000) DO BEGIN INSERT INTO SEQ VALUES (:I); I = I + 1; END END^\n"
            "SET TERM ; ^\n"
            "COMMIT;\n"
            "INSERT INTO BIG (ID, TXT, CHANGED) SELECT A.N * 1000 + B.N + 1, 'row ' || (A.N * 1000 + B.N + 1), 0 "
            "FROM SEQ A CROSS JOIN SEQ B WHERE A.N < {};\n"
            "INSERT INTO NOKEY SELECT N, 'n' || N FROM SEQ;\n"
            "INSERT INTO SMALL SELECT N, 's' || N FROM SEQ WHERE N < 100;\n"
            "COMMIT;\n"
            "ALTER TABLE BIG ADD PRIMARY KEY (ID);\n"
            "DROP TABLE SEQ;\n"
            "COMMIT;\n",
            s.Server.Remote(s.Source), kBigRows / 1000));
        Isql(s.Server, fmt::format("CREATE DATABASE '{}' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\nCOMMIT;\n",
                                   s.Server.Remote(s.Target)));
        // Written into Work, the directory Run starts the program in.
        std::ofstream(fs::path(s.Work) / "ChangeTypesFLT.txt") << "# none\r\n";
        s.Settings = s.Work + "/convert.ini";
        // Source and target share one server, so {0} is used for both ports. No password is
        // written here; Run passes both through the environment.
        std::ofstream(s.Settings) << fmt::format(
            "[Check]\nSuperAdmin=0\n[Edit]\nHostOrigem=127.0.0.1\nPortaOrigem={0}\nPathOrigem={1}\n"
            "UsuarioOrigem=SYSDBA\nDriverOrigem=libfbclient.so.2\nHostDestino=127.0.0.1\nPortaDestino={0}\n"
            "PathDestino={2}\nUsuarioDestino=SYSDBA\nDriverDestino=libfbclient.so.2\nRecordsLog=500\n",
            s.Server.Port, s.Source, s.Target);
        // State must be set before Run, which reads the settings path, password and work directory
        // from it.
        State = std::move(state);
        // The users of the system would live in the server's security
        // database; they are no part of these tests.
        auto full = Run({"--kinds", "all,-users"});
        // On failure the suite is torn down, leaving State empty so each test's SetUp fails
        // instead of running on a partly converted target.
        if (full->Wait(seconds(600)) != 0) {
            ADD_FAILURE() << "the first conversion failed\n" << full->Out() << full->Err();
            TearDownTestSuite();
        }
    }

    // The empty check makes the framework's own call harmless after SetUpTestSuite has already
    // torn down.
    static void TearDownTestSuite() {
        if (!State) return;
        State->Server.Stop();
        State.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(State) << "the fixture could not be set up";
    }

    // The script file in Home is overwritten on each call. A nonzero exit or no end within 300 s
    // throws with isql's output.
    static void Isql(const TServer& AServer, const std::string& AScript) {
        const std::string file = AServer.Home + "/script.sql";
        std::ofstream(file) << AScript;
        TChild isql({"/usr/bin/isql-fb", "-q", "-b", "-i", file},
                    {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", AServer.Password}}, "");
        if (isql.Wait(seconds(300)) != 0) throw std::runtime_error("isql-fb: " + isql.Out() + isql.Err());
    }

    // Starts orvik-convert on the fixture with AARGS.
    static std::unique_ptr<TChild> Run(const std::vector<std::string>& AArgs) {
        // The fixed options come first, and the caller's AARGS follow them.
        std::vector<std::string> argv{kProgram, "--settings", State->Settings, "--system", "FLT"};
        argv.insert(argv.end(), AArgs.begin(), AArgs.end());
        const std::string& password = State->Server.Password;
        return std::make_unique<TChild>(argv,
                                        std::map<std::string, std::string>{{"ORVIK_SOURCE_PASSWORD", password},
                                                                           {"ORVIK_TARGET_PASSWORD", password}},
                                        State->Work);
    }

    static std::unique_ptr<veltra::TDBConnection> Connect(const std::string& APath) {
        auto connection = std::make_unique<veltra::TDBConnection>(test::SharedClientLibraries());
        auto& s = connection->Settings();
        s.ClientLibrary = "libfbclient.so.2";
        s.Server = "127.0.0.1";
        s.Port = std::to_string(State->Server.Port);
        s.Database = APath;
        s.User = "SYSDBA";
        s.Password = State->Server.Password;
        s.CharacterSet = "ISO8859_1";
        connection->Open();
        return connection;
    }

    // Columns are joined with "|" and each row ends with a space. Rows (BIG_BI,0) and (SMALL_BI,1)
    // give "BIG_BI|0 SMALL_BI|1 "; no rows give "".
    static std::string Scalar(veltra::TDBConnection& AConnection, const std::string& ASql) {
        std::string text;
        AConnection.Query(ASql, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& row) {
            for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + row[i].AsString();
            text += " ";
        });
        return text;
    }

    // Waits until the run ARUN has switched the target for its copy (its
    // forced writes record is there, and its copy's record of triggers) and
    // has committed rows of BIG, and returns a connection to the target;
    // none when the run ended before. The forced writes record is written
    // when the run starts, before the drop phase has emptied BIG. The
    // connection opens only once the run has said that forced writes are
    // off: with another attachment at its start it leaves them on.
    static std::unique_ptr<veltra::TDBConnection> WaitForTheCopy(TChild& ARun) {
        // One 300 s deadline covers both waiting loops.
        const auto deadline = Clock::now() + seconds(300);
        // Wait(0) reaps a run that has just exited. Ended() covers a run already reaped, whose
        // stored status may be -1.
        auto ended = [&] { return ARun.Wait(std::chrono::milliseconds(0)) >= 0 || ARun.Ended(); };
        while (!Contains(ARun.Out(), std::string(writes_txt::SwitchedOff))) {
            if (ended() || Clock::now() > deadline) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        auto target = Connect(State->Target);
        // RDB$DATABASE has one row, so each count is 0 or 1. The first is 1 once this pid's
        // FORCED_WRITES record exists; the second once BIG has a row and this pid's TRIGGER record
        // for "the copy" exists. Both together give "1|1 ".
        const std::string sql = fmt::format(
            "SELECT (SELECT COUNT(*) FROM ORVIK$RUN_STATE WHERE ITEM = 'FORCED_WRITES' AND PROCESS_ID = {0}), "
            "(SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM BIG) AND EXISTS (SELECT 1 FROM "
            "ORVIK$RUN_STATE WHERE ITEM = 'TRIGGER' AND STEP = 'the copy' AND PROCESS_ID = {0})) FROM RDB$DATABASE",
            ARun.Pid());
        while (Clock::now() < deadline && !ended()) {
            try {
                if (Scalar(*target, sql) == "1|1 ") return target;
            } catch (const fb::Error&) {
                // The table may not exist yet.
            }
        }
        return nullptr;
    }

    // Every table of the target holds exactly the source's rows.
    static void ExpectRowsAsInTheSource() {
        auto source = Connect(State->Source);
        auto target = Connect(State->Target);
        for (const auto& table : State->Tables) {
            // Count, distinct count and sum of ID together catch missing rows as well as rows
            // copied twice, e.g. NOKEY, which has no key.
            const std::string sql = "SELECT COUNT(*), COUNT(DISTINCT ID), SUM(ID) FROM " + table;
            EXPECT_EQ(Scalar(*target, sql), Scalar(*source, sql)) << table;
        }
    }

    static std::string TriggerStates(veltra::TDBConnection& AConnection) {
        // Only user triggers (RDB$SYSTEM_FLAG = 0), sorted by name. The source gives "BIG_BI|0
        // SMALL_BI|1 ", since BIG_BI is active and SMALL_BI is not.
        return Scalar(AConnection, "SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                                   "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1");
    }
    static bool ForcedWrites(veltra::TDBConnection& AConnection) {
        // A missing value counts as forced writes off.
        return fb::ReadDatabaseInfo(AConnection.Attachment()).ForcedWrites.value_or(false);
    }
    static std::string Records(veltra::TDBConnection& AConnection) {
        // e.g. "FORCED_WRITES| TRIGGER|BIG_BI ", where the forced writes record shows no name.
        return Scalar(AConnection, "SELECT ITEM, NAME FROM ORVIK$RUN_STATE WHERE ITEM IN ('TRIGGER', "
                                   "'FORCED_WRITES') ORDER BY 1");
    }

    // The target as a complete run leaves it: triggers as in the source,
    // forced writes on, no record of anything switched off.
    static void ExpectTargetWhole() {
        auto source = Connect(State->Source);
        auto target = Connect(State->Target);
        EXPECT_EQ(TriggerStates(*target), TriggerStates(*source));
        EXPECT_TRUE(ForcedWrites(*target));
        EXPECT_EQ(Records(*target), "");
    }

    // Shared by every test in turn. Each test ends with ExpectTargetWhole, so the next one starts
    // from a complete target.
    static std::unique_ptr<TFaults> State;
};

std::unique_ptr<TFaults> Faults::State;

TEST_F(Faults, ARunnerKilledInTheCopyIsRestoredByTheNextRunAndResumeCompletesTheRows) {
    ExpectTargetWhole();
    auto run = Run({"--kinds", "data"});
    auto target = WaitForTheCopy(*run);
    ASSERT_TRUE(target) << run->Out() << run->Err();
    // Freezing the run keeps the row count and records still while they are checked. The kill then
    // leaves the target exactly as seen.
    run->Signal(SIGSTOP);
    // Caught in the middle of BIG, with its trigger and forced writes off
    // and the record of both in the target.
    const long long copied = std::stoll(Scalar(*target, "SELECT COUNT(*) FROM BIG"));
    // A count strictly between 0 and kBigRows shows the run was caught inside BIG's copy.
    EXPECT_GT(copied, 0);
    EXPECT_LT(copied, kBigRows);
    // SMALL_BI was inactive in the source, so only BIG_BI was switched off. That is why the
    // records name only BIG_BI.
    EXPECT_EQ(TriggerStates(*target), "BIG_BI|1 SMALL_BI|1 ");
    EXPECT_FALSE(ForcedWrites(*target));
    EXPECT_EQ(Records(*target), "FORCED_WRITES| TRIGGER|BIG_BI ");
    run->Signal(SIGKILL);
    run->Wait(seconds(30));
    // The resumed run must name this pid as the previous run.
    const pid_t killed = run->Pid();
    // Closed before the resume starts, so the resume sees no other attachment at its start.
    target.reset();

    const std::string json = State->Work + "/resume.json";
    auto resume = Run({"--kinds", "data", "--resume", "--summary-json", json});
    ASSERT_EQ(resume->Wait(seconds(600)), 0) << resume->Out() << resume->Err();
    const std::string out = resume->Out();
    EXPECT_TRUE(Contains(out, fmt::format("*** The previous run (host ")) && Contains(out, fmt::format(
                                                                                            ", process {}, started ",
                                                                                            killed)))
        << out;
    // Forced writes stay off for its own copy and are on again at its end.
    EXPECT_TRUE(Contains(out, "stopped during the copy: 1 trigger restored, forced writes stay off until this run "
                              "ends ***"))
        << out;
    // The second message appears when the resumed run ends and switches forced writes back on.
    EXPECT_TRUE(Contains(out, "stopped during the copy: 1 trigger and forced writes restored\n")) << out;
    EXPECT_TRUE(Contains(out, "TARGET COMPLETE")) << out;
    EXPECT_TRUE(Contains(out, "  - the previous run (host ")) << out;
    ExpectRowsAsInTheSource();
    ExpectTargetWhole();

    // The summary counts what was there already; no drop phase ran.
    std::ifstream in(json);
    const auto summary = nlohmann::json::parse(in);
    EXPECT_TRUE(summary["run"]["resume"].get<bool>());
    EXPECT_EQ(summary["run"]["phases"], nlohmann::json::array({"create"}));
    EXPECT_EQ(summary["restored"]["process"].get<long long>(), killed);
    for (const auto& table : summary["tables"]) {
        SCOPED_TRACE(table["table"].get<std::string>());
        // For each table, rows found before plus rows copied make the source's count. For BIG, the
        // rows counted while frozen are its "before", e.g. 40000 before and 110000 copied.
        EXPECT_EQ(table["before"].get<long long>() + table["copied"].get<long long>(),
                  table["sourceRows"].get<long long>());
        EXPECT_EQ(table["present"], table["sourceRows"]);
        if (table["table"] == "\"BIG\"") {
            EXPECT_EQ(table["before"].get<long long>(), copied);
        }
    }
}

TEST_F(Faults, AServerKilledInTheCopyLeavesARecordTheNextRunRestores) {
    // A full test of a server death: the run must end with 1 and say the target is incomplete. The
    // records it committed survive the restart.
    auto run = Run({"--kinds", "data"});
    auto target = WaitForTheCopy(*run);
    ASSERT_TRUE(target) << run->Out() << run->Err();
    target.reset();
    const int port = State->Server.Port;
    ::kill(State->Server.Pid(), SIGKILL);
    EXPECT_EQ(run->Wait(seconds(120)), 1) << run->Out() << run->Err();
    EXPECT_TRUE(Contains(run->Out(), "TARGET INCOMPLETE")) << run->Out();
    // The same port, because the settings file names it.
    State->Server.Start(port);

    target = Connect(State->Target);
    EXPECT_EQ(Records(*target), "FORCED_WRITES| TRIGGER|BIG_BI ");
    target.reset();
    auto next = Run({"--kinds", "data"});
    ASSERT_EQ(next->Wait(seconds(600)), 0) << next->Out() << next->Err();
    // The next run names the dead run by its pid and puts back its trigger and forced writes.
    EXPECT_TRUE(Contains(next->Out(), fmt::format("process {}, started ", run->Pid()))) << next->Out();
    EXPECT_TRUE(Contains(next->Out(), "stopped during the copy: 1 trigger and forced writes restored")) << next->Out();
    EXPECT_TRUE(Contains(next->Out(), "TARGET COMPLETE")) << next->Out();
    ExpectRowsAsInTheSource();
    ExpectTargetWhole();
}

TEST_F(Faults, ASecondRunOnTheTargetStopsAtOnceNamingTheFirst) {
    // This attachment exists when the first run starts, so by WaitForTheCopy's rule that run
    // leaves forced writes on.
    auto target = Connect(State->Target);
    auto first = Run({"--kinds", "data"});
    const std::string holder = fmt::format(
        "SELECT COUNT(*) FROM ORVIK$RUN_STATE WHERE ITEM = 'HOLDER' AND PROCESS_ID = {}", first->Pid());
    while (!first->Ended() && Scalar(*target, holder) != "1 ") first->Wait(std::chrono::milliseconds(10));
    // Had the first run already ended, there would be no overlap to test.
    ASSERT_FALSE(first->Ended()) << first->Out() << first->Err();

    auto second = Run({"--kinds", "data", "--no-drop-phase"});
    // At once: it does not wait for the first run's locks.
    EXPECT_EQ(second->Wait(seconds(30)), 1);
    const std::string err = second->Err();
    // The error names the first run by its pid.
    EXPECT_TRUE(Contains(err, "The target is in use by another run: host ")) << err;
    EXPECT_TRUE(Contains(err, fmt::format(", process {}, started ", first->Pid()))) << err;
    EXPECT_TRUE(Contains(second->Out(), "TARGET INCOMPLETE")) << second->Out();

    // The first run is not disturbed.
    EXPECT_EQ(first->Wait(seconds(600)), 0) << first->Out() << first->Err();
    ExpectRowsAsInTheSource();
    ExpectTargetWhole();
}

TEST_F(Faults, AServerThatStopsAnsweringEndsTheRunWithinItsTimeout) {
    struct Case {
        std::string Name;
        std::string Timeout;
        bool Interrupt;        // the user presses Ctrl-C while the server is frozen
        Clock::duration Bound; // the time limit plus room for a loaded machine
    };
    // The interrupt case keeps a 600 s timeout but a 25 s bound, so only the Ctrl-C can end it in
    // time.
    const std::vector<Case> cases{
        {"the time limit", "5", false, seconds(5 + 25)},
        {"an interrupt while waiting", "600", true, seconds(25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto run = Run({"--kinds", "data", "--timeout", c.Timeout});
        auto target = WaitForTheCopy(*run);
        ASSERT_TRUE(target) << run->Out() << run->Err();
        target.reset();
        // Read before freezing the server, since the same pid is needed to continue it.
        const pid_t server = State->Server.Pid();
        ::kill(server, SIGSTOP);
        // The time taken is measured from the freeze, not from the run's start.
        const auto stopped = Clock::now();
        if (c.Interrupt) run->Signal(SIGINT);
        const int exit = run->Wait(c.Bound);
        const auto took = Clock::now() - stopped;
        ::kill(server, SIGCONT);
        // A run that overran is killed so it no longer holds the target when the next run starts
        // below.
        if (exit < 0) run->Signal(SIGKILL);
        EXPECT_EQ(exit, 1) << "ended after "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
                           << run->Out() << run->Err();
        // The error must state how long the server was silent and that the run was ended.
        EXPECT_TRUE(std::regex_search(run->Err(), std::regex("server \\(.*\\) did not answer for [0-9]+ s: the run "
                                                             "was ended")))
            << run->Err();
        EXPECT_TRUE(Contains(run->Out(), "stopped answering")) << run->Out();

        // Once the server is back, the next run puts everything back.
        auto next = Run({"--kinds", "data"});
        ASSERT_EQ(next->Wait(seconds(600)), 0) << next->Out() << next->Err();
        EXPECT_TRUE(Contains(next->Out(), "stopped during the copy: 1 trigger and forced writes restored"))
            << next->Out();
        ExpectRowsAsInTheSource();
        ExpectTargetWhole();
    }
}

}  // namespace
}  // namespace orvik
