// Whole runs into targets whose forced writes are on: RUNS runs (default 10)
// of the rows of one table of ROWS rows (default 300000), each through the
// run session as the runner makes it, each into a new target. No run may
// fail (an I/O error of the target above all), and every one must leave
// forced writes on and no record behind. Then the same runs with another
// attachment held open on the target, which makes a run leave forced writes
// on: the time the switch saves.
//
//   scripts/fbserver.sh start build/fbtest
//   ORVIK_TEST_HOME=build/fbtest build/bench/bench_forced_writes [RUNS] [ROWS]
//
// Exit status 1 when a run failed or left the target otherwise.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "engine/run_session.h"
#include "engine/run_setup.h"
#include "engine/run_state.h"
#include "framework/fb_services.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvik::test::TestEnv;

std::string SourceScript(long ARows) {
    return fmt::format(
        "CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(20), NAME VARCHAR(60), QTY INTEGER, "
        "CREATED TIMESTAMP);\n"
        "SET TERM ^ ;\n"
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN\n"
        "  WHILE (I <= {}) DO BEGIN\n"
        "    INSERT INTO BIG VALUES (:I, 'C' || :I, 'Name of the item number ' || :I, MOD(:I, 1000),\n"
        "      DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 00:00:00'));\n"
        "    I = I + 1;\n"
        "  END\n"
        "END^\n"
        "SET TERM ; ^\n"
        "COMMIT;\n",
        ARows);
}

constexpr const char* kTargetScript =
    "CREATE TABLE BIG (ID INTEGER NOT NULL, CODE VARCHAR(20), NAME VARCHAR(60), QTY INTEGER, CREATED TIMESTAMP);\n"
    "COMMIT;\n";

struct TOutcome {
    double Seconds = 0;
    bool Complete = false;
    bool ForcedWritesAfter = false;
    bool Recorded = false;
    std::string Errors;
};

// One session for every run, as the window keeps one: each session loads the
// client library into a namespace of its own, and a process has few.
TOutcome OneRun(orvik::TRunSession& ASession, const std::string& ASource, const std::string& ATarget,
                bool AHoldAnAttachment) {
    const auto& env = TestEnv::Get();
    orvik::test::CreateDatabase(ATarget, kTargetScript, "UTF8");
    orvik::TSettings settings;
    settings.Sistema = 0;
    settings.RecordsLog = 1000;
    settings.DriverOrigem = settings.DriverDestino = env.ClientLibrary();
    settings.HostOrigem = settings.HostDestino = env.Host();
    settings.PortaOrigem = settings.PortaDestino = std::to_string(env.Port());
    settings.UsuarioOrigem = settings.UsuarioDestino = env.User();
    settings.SenhaOrigem = settings.SenhaDestino = env.Password();
    settings.PathOrigem = ASource;
    settings.PathDestino = ATarget;
    orvik::TRunRequest request;
    request.Params = orvik::RunParams(settings, "BENCH");
    request.Params.TypeConverts = orvik::TTypeConverts{orvik::TTypeConvert::ttcData};
    request.Params.DropSelected = false;
    request.Params.ExecSelected = true;
    request.Params.DataTableName = "TODAS";
    request.Source = orvik::SourceConnParams(settings);
    request.Target = orvik::TargetConnParams(settings);

    TOutcome outcome;
    {
        std::unique_ptr<veltra::TDBConnection> other;
        if (AHoldAnAttachment) other = orvik::test::ConnectTestDatabase(orvik::test::SharedClientLibraries(), ATarget);
        ASession.SetReportHook([&](orvik::TRecParams AParams) {
            if (AParams.Log.LogType == orvik::TLogType::tlError && !AParams.Log.LogMessage.empty())
                outcome.Errors += "    " + AParams.Log.LogMessage + "\n";
        });
        const auto start = Clock::now();
        const orvik::TRunResult result = ASession.Process(request);
        outcome.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
        outcome.Complete = result.Summary.Kind == orvik::TVerdictKind::Complete;
    }
    auto target = orvik::test::ConnectTestDatabase(orvik::test::SharedClientLibraries(), ATarget);
    outcome.ForcedWritesAfter = fb::ReadDatabaseInfo(target->Attachment()).ForcedWrites.value_or(false);
    outcome.Recorded = orvik::ReadForcedWritesRecord(target->Attachment()).Found;
    return outcome;
}

int Bench(int ARuns, long ARows) {
    const auto& env = TestEnv::Get();
    if (!env.HasServer()) {
        fmt::print(stderr, "no test server: start one with scripts/fbserver.sh and set ORVIK_TEST_HOME\n");
        return 1;
    }
    const fs::path dir = fs::path(env.NewDatabasePath("bench_writes")).parent_path();
    fs::current_path(dir);
    std::ofstream("ChangeTypesBENCH.txt") << "# no entries\r\n";
    const std::string source = (dir / "source.fdb").string();
    fmt::print("Generating {} rows through the server...\n", ARows);
    orvik::test::CreateDatabase(source, "COMMIT;", "UTF8");
    const auto filled = orvik::test::RunIsql(SourceScript(ARows), env.RemoteDatabase(source), 7200);
    if (filled.ExitCode != 0) throw std::runtime_error(filled.Output);

    int failed = 0;
    orvik::TRunSession session;
    for (const bool hold : {false, true}) {
        fmt::print("\n{} runs of {} rows, {}\n", ARuns, ARows,
                   hold ? "another attachment held open (forced writes left on)"
                        : "the target quiet (forced writes off for the run)");
        double total = 0;
        for (int run = 1; run <= ARuns; ++run) {
            const std::string target = (dir / fmt::format("target{}.fdb", run)).string();
            const TOutcome outcome = OneRun(session, source, target, hold);
            fs::remove(target);
            const bool good = outcome.Complete && outcome.Errors.empty() && outcome.ForcedWritesAfter &&
                              !outcome.Recorded;
            if (!good) ++failed;
            total += outcome.Seconds;
            fmt::print("  run {:>2}: {:>6.2f} s  {}  forced writes {}{}\n", run, outcome.Seconds,
                       outcome.Complete ? "complete  " : "INCOMPLETE", outcome.ForcedWritesAfter ? "on" : "OFF",
                       outcome.Recorded ? ", RECORD LEFT" : "");
            if (!outcome.Errors.empty()) fmt::print("{}", outcome.Errors);
        }
        fmt::print("  mean {:.2f} s per run\n", total / ARuns);
    }
    fmt::print("\n{} of {} runs failed or left the target otherwise\n", failed, 2 * ARuns);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Bench(argc >= 2 ? std::stoi(argv[1]) : 10, argc >= 3 ? std::stol(argv[2]) : 300'000);
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", e.what());
        return 1;
    }
}
