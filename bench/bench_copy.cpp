// Data copy throughput: the engine's data step copying one generated table
// (mixed column types, a text BLOB in one row of ten) at 10 and 1000 rows
// per batch, over TCP and embedded, side by side with gbak's backup piped
// into its restore and with a minimal prepared-insert loop; peak memory of
// the step for a small and the large table; the cost of the per-row
// progress report.
//
//   scripts/fbserver.sh start build/fbtest
//   ORVIK_TEST_HOME=build/fbtest build/bench/bench_copy [ROWS]
//
// ROWS defaults to 1000000. Every copy runs in a child process of its own
// (this program started again with --child), so that its peak resident
// size is its own. TCP runs go through the test server; embedded runs open
// the files in the child itself, with the system's Firebird configuration.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "engine/data_copy.h"
#include "engine/isql.h"
#include "engine/run_setup.h"
#include "engine/struct_controller.h"
#include "engine/write_mode.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

// Pipe copies every entry of this environment for the gbak processes it starts, then adds the
// server's credentials after them.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvik::test::TestEnv;

// One column list for both sides, so the target's table has the same columns in the same order as
// the source's and ChildLoop's ten-parameter INSERT lines up with its SELECT.
constexpr const char* kColumns =
    "ID INTEGER NOT NULL, CODE VARCHAR(20), NAME VARCHAR(60), QTY INTEGER, PRICE NUMERIC(15,2), "
    "RATE DOUBLE PRECISION, CREATED TIMESTAMP, DAY_ DATE, FLAG SMALLINT, NOTE BLOB SUB_TYPE TEXT";

// Fills BIG in one EXECUTE BLOCK run by isql; SET TERM is needed because the block's body holds
// semicolons. NOTE is filled only where MOD(I, 10) = 0, so rows 10, 20, 30 and so on carry the
// BLOB.
std::string SourceScript(long ARows) {
    return fmt::format(
        "CREATE TABLE BIG ({}, CONSTRAINT PK_BIG PRIMARY KEY (ID));\n"
        "COMMIT;\n"
        "SET TERM ^ ;\n"
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN\n"
        "  WHILE (I <= {}) DO BEGIN\n"
        "    INSERT INTO BIG VALUES (:I, 'C' || :I, 'Name of the item number ' || :I, MOD(:I, 1000), :I * 0.01,\n"
        "      :I / 7.0, DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 00:00:00'),\n"
        "      DATEADD(MOD(:I, 3650) DAY TO DATE '2015-01-01'), MOD(:I, 2),\n"
        "      IIF(MOD(:I, 10) = 0, LPAD('', 200, 'a note of text '), NULL));\n"
        "    I = I + 1;\n"
        "  END\n"
        "END^\n"
        "SET TERM ; ^\n"
        "COMMIT;\n",
        kColumns, ARows);
}

// The target gets the columns without the primary key.
std::string TargetScript() { return fmt::format("CREATE TABLE BIG ({});\nCOMMIT;\n", kColumns); }

double Seconds(Clock::time_point AStart) { return std::chrono::duration<double>(Clock::now() - AStart).count(); }

// On Linux ru_maxrss is in kilobytes and covers this whole process, which is why each copy runs in
// a child of its own.
long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// User plus system time of this process, so a run with several threads can show more CPU seconds
// than wall seconds.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// ---- children ------------------------------------------------------------------

// Connection settings for PATH: through the server (tcp) or in this process.
orvik::TConnParams Params(const std::string& AKind, const std::string& APath, const std::string& ACharset) {
    const auto& env = TestEnv::Get();
    orvik::TConnParams p;
    p.Init();
    p.ClientLibPath = env.ClientLibrary();
    p.Database = APath;
    // Without a server and port the path is opened by the client library in this process: the
    // embedded case.
    if (AKind == "tcp") {
        p.Server = env.Host();
        p.Port = std::to_string(env.Port());
    }
    p.Username = env.User();
    p.Password = env.Password();
    p.CharacterSet = ACharset;
    p.DefCharacterSet = ACharset;
    return p;
}

// The engine's data step on table TABLE, over the connections of a run
// (UTF8 both), with the target's forced writes switched off before and on
// after, as a run does. Prints: rows seconds peak-kB cpu-seconds
// forced-writes-after.
int ChildEngine(const std::string& AKind, const std::string& ASource, const std::string& ATarget,
                const std::string& ATable, int ABatch) {
    fb::ClientLibraries libraries;
    orvik::TStruct_Controller engine(libraries);
    veltra::TDBConnection source(libraries), target(libraries);
    const std::string utf8(orvik::setup_txt::CharsetUtf8);
    engine.SetConnectionParams(target, Params(AKind, ATarget, utf8));
    // Forced writes of the target are switched off here, before either connection is opened, and
    // given back only after the target is closed below.
    orvik::TTargetWrites writes(libraries, target.Settings(), [](orvik::TLogType, const std::string&) {});
    writes.Begin(true);
    // Source first, then target, both in UTF8; the first failure to open ends the child with
    // status 1 and no result line.
    for (auto [connection, path, charset] : {std::tuple{&source, ASource, utf8}, std::tuple{&target, ATarget, utf8}}) {
        const std::string failure = engine.OpenConnection(*connection, Params(AKind, path, charset));
        if (!failure.empty()) {
            fmt::print(stderr, "{}\n", failure);
            return 1;
        }
    }
    engine.SetConnSource(&source);
    engine.SetConnTarget(&target);
    engine.SetConnection(&source);
    std::ofstream("ChangeTypesBENCH.txt") << "# no entries\r\n";
    long lines = 0;
    std::string errors;
    // Counts every report and gathers the error ones; any error ends the child with status 1 after
    // the copy, so the parent finds no result line.
    engine.SetFunctionCallBack([&](orvik::TRecParams p) {
        ++lines;
        if (p.Log.LogType == orvik::TLogType::tlError) errors += p.Log.LogMessage + "\n";
    });
    orvik::TRecParams params;
    params.TypeConverts = orvik::TTypeConverts{orvik::TTypeConvert::ttcData};
    params.ShortSystemName = "BENCH";
    params.ExecSelected = true;
    params.DataTableName = ATable;
    // The batch size of the run travels as LogShowRecords.
    params.Log.LogShowRecords = ABatch;

    // The clock starts after both connections are open, so only the copy itself is timed.
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    engine.Process(params);
    const double seconds = Seconds(start);
    const double cpu = CpuSeconds() - cpuBefore;
    if (!errors.empty()) {
        fmt::print(stderr, "{}", errors);
        return 1;
    }
    const auto tables = engine.Summary().Tables;
    // Rows come from the first table of the summary; with no table the child reports 0.
    const long rows = tables.empty() ? 0 : static_cast<long>(tables.front().Copied);
    // The target is closed before End, so forced writes are given back with no attachment of this
    // process still open.
    target.Close();
    writes.End(true, true);
    // An unknown state reads as off, which the parent reports as forced writes not given back.
    const bool forced = writes.After().value_or(false);
    // Five fields separated by spaces, in the order Child parses them.
    fmt::print("{} {:.3f} {} {:.3f} {}\n", rows, seconds, PeakRssKb(), cpu, forced ? 1 : 0);
    return 0;
}

// The plainest copy: one prepared INSERT executed per row, a commit every
// 1000 rows, reading and writing on one thread.
int ChildLoop(const std::string& AKind, const std::string& ASource, const std::string& ATarget) {
    fb::ClientLibraries libraries;
    auto open = [&](const std::string& APath, const std::string& ACharset) {
        const auto p = Params(AKind, APath, ACharset);
        fb::AttachOptions options;
        // Over TCP the connect string is host/port:path, for example
        // "localhost/3050:/tmp/source.fdb"; embedded it is the path alone.
        options.ConnectString = AKind == "tcp" ? fmt::format("{}/{}:{}", p.Server, p.Port, APath) : APath;
        options.User = p.Username;
        options.Password = p.Password;
        options.CharacterSet = ACharset;
        return std::make_unique<fb::Attachment>(libraries.Get(p.ClientLibPath), options);
    };
    auto source = open(ASource, "NONE");
    auto target = open(ATarget, "ISO8859_1");
    // Timing starts after both attachments are made, as in ChildEngine.
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    fb::Transaction read(*source, fb::Transaction::Mode::ReadOnly);
    fb::Statement select(*source, read,
                         "SELECT ID, CODE, NAME, QTY, PRICE, RATE, CREATED, DAY_, FLAG, NOTE FROM BIG ORDER BY ID");
    // Held by pointer so that the transaction and its statement can be replaced after each commit.
    auto write = std::make_unique<fb::Transaction>(*target);
    auto insert = std::make_unique<fb::Statement>(*target, *write, "INSERT INTO BIG VALUES (?,?,?,?,?,?,?,?,?,?)");
    select.Execute();
    long rows = 0;
    while (select.Fetch()) {
        insert->Execute(select.Row());
        // The statement is dropped before its transaction commits and a new pair is made. With
        // 2500 rows there are commits after rows 1000 and 2000, and the last 500 rows are
        // committed after the loop.
        if (++rows % 1000 == 0) {
            insert.reset();
            write->Commit();
            write = std::make_unique<fb::Transaction>(*target);
            insert = std::make_unique<fb::Statement>(*target, *write, "INSERT INTO BIG VALUES (?,?,?,?,?,?,?,?,?,?)");
        }
    }
    insert.reset();
    write->Commit();
    read.Commit();
    // A dash stands in the forced-writes field: Child's check looks for "0" there, so a loop run
    // is never flagged.
    fmt::print("{} {:.3f} {} {:.3f} -\n", rows, Seconds(start), PeakRssKb(), CpuSeconds() - cpuBefore);
    return 0;
}

// ---- the parent ------------------------------------------------------------------

struct TRun {
    std::string Name;
    long Rows = 0;
    double Seconds = 0;
    long RssKb = 0;
    double Cpu = 0;
    // Empty for a run that ended well; best skips any run with a note, and Print shows it at the
    // end of the line.
    std::string Note;
};

void Print(const TRun& ARun) {
    // Rows per second is Rows / Seconds: 1000000 rows in 4 s print 250000. With no time it prints
    // 0.
    fmt::print("{:<46} {:>9} rows {:>8.2f} s {:>9.0f} rows/s", ARun.Name, ARun.Rows, ARun.Seconds,
               ARun.Seconds > 0 ? ARun.Rows / ARun.Seconds : 0.0);
    if (ARun.RssKb > 0)
        fmt::print("  peak {:>6.1f} MB  cpu {:>4.0f}%", ARun.RssKb / 1024.0, 100.0 * ARun.Cpu / ARun.Seconds);
    if (!ARun.Note.empty()) fmt::print("  {}", ARun.Note);
    fmt::print("\n");
    std::fflush(stdout);
}

TRun Child(const std::string& AName, const std::vector<std::string>& AArguments) {
    // The child is this same program, found through /proc/self/exe, and runs in the current
    // folder.
    std::vector<std::string> args{fs::read_symlink("/proc/self/exe").string(), "--child"};
    args.insert(args.end(), AArguments.begin(), AArguments.end());
    const auto result = orvik::ExecAndWait(args, fs::current_path().string());
    TRun run;
    run.Name = AName;
    std::string forced;
    // The first four fields must parse; a failed exit, or an error child that printed nothing to
    // stdout, makes the run FAILED with the output shown.
    if (result.ExitCode != 0 ||
        std::sscanf(result.Output.c_str(), "%ld %lf %ld %lf", &run.Rows, &run.Seconds, &run.RssKb, &run.Cpu) != 4) {
        run.Note = "FAILED: " + result.Output;
    } else {
        // The output ends in a newline, so the last space comes just before the forced-writes
        // field; a "0" there means forced writes were off after the run.
        const auto last = result.Output.find_last_of(' ');
        if (last != std::string::npos && result.Output.compare(last + 1, 1, "0") == 0)
            run.Note = "target forced writes were not given back!";
    }
    return run;
}

// A | B, both started without a shell, with the test server's credentials.
double Pipe(const std::vector<std::string>& AFirst, const std::vector<std::string>& ASecond) {
    // The credentials go in as ISC_USER and ISC_PASSWORD, which gbak reads when no password is
    // given on its command line.
    const auto& env = TestEnv::Get();
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.push_back("ISC_USER=" + env.User());
    environment.push_back("ISC_PASSWORD=" + env.Password());
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> p;
        for (auto& t : texts) p.push_back(t.data());
        p.push_back(nullptr);
        return p;
    };
    auto envp = pointers(environment);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const auto start = Clock::now();
    // In the child, FROM is duplicated onto TO, then both pipe descriptors are closed, so each end
    // is held only by the process that uses it.
    auto spawn = [&](std::vector<std::string> args, int from, int to, int closed) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, from, to);
        posix_spawn_file_actions_addclose(&actions, closed);
        posix_spawn_file_actions_addclose(&actions, from);
        auto argv = pointers(args);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("cannot start " + args[0]);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    };
    // The backup writes to the pipe as its stdout; the restore reads it as its stdin.
    const pid_t first = spawn(AFirst, fds[1], 1, fds[0]);
    const pid_t second = spawn(ASecond, fds[0], 0, fds[1]);
    // The parent's copies are closed so that the restore sees end of file once the backup exits.
    close(fds[0]);
    close(fds[1]);
    int status1 = 0, status2 = 0;
    waitpid(first, &status1, 0);
    waitpid(second, &status2, 0);
    // Both are waited for before the check, so neither is left running when one fails.
    if (status1 != 0 || status2 != 0) throw std::runtime_error("gbak failed");
    return Seconds(start);
}

// The cost of the per-row progress report of a long table, in nanoseconds.
void ProgressCost(const std::string& ASource) {
    fb::ClientLibraries libraries;
    orvik::TStruct_Controller engine(libraries);
    veltra::TDBConnection source(libraries);
    // Without a source connection the cost is not measured and nothing is printed.
    if (!engine.OpenConnection(source, Params("tcp", ASource, "NONE")).empty()) return;
    engine.SetConnSource(&source);
    engine.SetConnTarget(&source);
    engine.SetConnection(&source);
    std::ofstream("ChangeTypesBENCH.txt") << "# no entries\r\n";
    long lines = 0;
    engine.SetFunctionCallBack([&](orvik::TRecParams) { ++lines; });
    // A run with no phase only takes the parameters.
    orvik::TRecParams params;
    params.ShortSystemName = "BENCH";
    params.TypeConvert = orvik::TTypeConvert::ttcData;
    // The total matches the number of calls timed below.
    params.ProcessNumberTotal = 10'000'000;
    params.Log.LogShowRecords = 1000;
    engine.Process(params);
    const auto start = Clock::now();
    // Only the progress report is timed: no rows are read or written.
    for (int i = 0; i < 10'000'000; ++i) engine.CallBackOnNewRecord();
    // Seconds for 10000000 calls turned into nanoseconds per call: 0.5 s gives 50 ns.
    const double ns = Seconds(start) * 1e9 / 1e7;
    fmt::print("{:<46} {:>9.1f} ns per row, {} progress lines for 10000000 rows at 1000 rows per batch\n",
               "per-row progress (CallBackOnNewRecord)", ns, lines);
}

int Parent(long ARows) {
    const auto& env = TestEnv::Get();
    if (!env.HasServer()) {
        fmt::print(stderr, "no test server: start one with scripts/fbserver.sh and set ORVIK_TEST_HOME\n");
        return 1;
    }
    // Every database goes into the folder of the test server's database paths, and it becomes the
    // current folder so the children, which start in the current folder, find the files they write
    // there.
    const fs::path dir = fs::path(env.NewDatabasePath("bench_copy")).parent_path();
    fs::current_path(dir);
    auto path = [&](const std::string& AName) { return (dir / (AName + ".fdb")).string(); };

    fmt::print("Generating {} rows (mixed columns, a text BLOB in one row of ten) through the server...\n", ARows);
    auto start = Clock::now();
    // The large source and a 10000-row one are both filled through the server by isql.
    orvik::test::CreateDatabase(path("source"), "COMMIT;", "ISO8859_1");
    auto filled = orvik::test::RunIsql(SourceScript(ARows), env.RemoteDatabase(path("source")), 7200);
    if (filled.ExitCode != 0) throw std::runtime_error(filled.Output);
    orvik::test::CreateDatabase(path("small"), "COMMIT;", "ISO8859_1");
    filled = orvik::test::RunIsql(SourceScript(10'000), env.RemoteDatabase(path("small")), 600);
    if (filled.ExitCode != 0) throw std::runtime_error(filled.Output);
    fmt::print("  done in {:.1f} s\n\n", Seconds(start));

    const std::string service = fmt::format("{}/{}:service_mgr", env.Host(), env.Port());
    const std::string gbak = "/usr/bin/gbak";
    auto target = [&](const std::string& AName) {
        orvik::test::CreateDatabase(path(AName), TargetScript(), "ISO8859_1");
        return path(AName);
    };
    // gbak reports no row count, so the run is credited with all rows of the source; the restored
    // file is removed before and after so each restore creates it anew.
    auto gbakRun = [&](const std::string& AName, bool AService) {
        TRun run;
        run.Name = AName;
        run.Rows = ARows;
        const std::string restored = path("gbak_restored");
        fs::remove(restored);
        std::vector<std::string> backup{gbak, "-b", "-g", "-user", env.User()};
        std::vector<std::string> restore{gbak, "-c", "-user", env.User()};
        if (AService) {
            backup.insert(backup.end(), {"-se", service});
            restore.insert(restore.end(), {"-se", service});
        }
        backup.insert(backup.end(), {path("source"), "stdout"});
        restore.insert(restore.end(), {"stdin", restored});
        try {
            run.Seconds = Pipe(backup, restore);
        } catch (const std::exception& e) {
            run.Note = std::string("FAILED: ") + e.what();
        }
        fs::remove(restored);
        Print(run);
        return run;
    };
    // A data step or loop run into a new target, removed afterwards.
    auto childRun = [&](const std::string& AName, std::vector<std::string> AArguments) {
        const std::string copied = target("copied");
        // The new target goes in after the source path: {"engine", kind, source, "BIG", "1000"}
        // becomes {"engine", kind, source, copied, "BIG", "1000"}, the six arguments main expects
        // for "engine"; a "loop" list grows from three to four.
        AArguments.insert(AArguments.begin() + 3, copied);
        TRun run = Child(AName, AArguments);
        fs::remove(copied);
        Print(run);
        return run;
    };
    // The highest rows per second among runs that ended well; 0 when none did.
    auto best = [](const std::vector<TRun>& ARuns) {
        double rate = 0;
        for (const auto& run : ARuns)
            if (run.Note.empty() && run.Seconds > 0) rate = std::max(rate, run.Rows / run.Seconds);
        return rate;
    };

    // gbak and the data step at 1000 rows per batch take turns, three times
    // each: the machine may be shared, and the best of three is compared.
    constexpr int kRepeats = 3;
    std::vector<std::string> summary;
    TRun large;
    for (const std::string kind : {"tcp", "embedded"}) {
        const bool tcp = kind == "tcp";
        if (tcp)
            fmt::print("TCP (test server on {}:{})\n", env.Host(), env.Port());
        else
            fmt::print("\nEmbedded (in-process engine, system configuration)\n");
        const std::string pipeName =
            tcp ? "gbak -b -se | gbak -c -se (service pipe)" : "gbak -b | gbak -c (embedded pipe)";
        std::vector<TRun> pipes, steps;
        for (int r = 0; r < kRepeats; ++r) {
            pipes.push_back(gbakRun(pipeName, tcp));
            steps.push_back(
                childRun("data step, 1000 rows per batch", {"engine", kind, path("source"), "BIG", "1000"}));
        }
        // The first TCP run at 1000 rows per batch is kept as the large table's memory figure, so
        // the large copy is not run again.
        if (tcp) large = steps.front();
        // The 10-row batch and the loop run once each, so their best is their only run.
        const TRun batch10 = childRun("data step, 10 rows per batch", {"engine", kind, path("source"), "BIG", "10"});
        const TRun loop = childRun("plain prepared INSERT per row, commit/1000", {"loop", kind, path("source")});
        // The ratio is the data step's best rate over gbak's, 0 when gbak had no good run; above 1
        // means the data step copied faster.
        summary.push_back(fmt::format(
            "{:<9} gbak pipe {:>7.0f}  data step/1000 {:>7.0f} ({:.2f}x)  data step/10 {:>7.0f}  plain loop {:>7.0f}",
            kind, best(pipes), best(steps), best(pipes) > 0 ? best(steps) / best(pipes) : 0.0, best({batch10}),
            best({loop})));
    }

    fmt::print("\nMemory: the data step over TCP at 1000 rows per batch, small and large table\n");
    // Only the small table is copied here; the large figure is reprinted from the kept TCP run
    // under the row count.
    childRun("10000 rows", {"engine", "tcp", path("small"), "BIG", "1000"});
    large.Name = fmt::format("{} rows", ARows);
    Print(large);

    fmt::print("\nBest rows/s of each ({} rows; gbak and the data step at 1000 best of {})\n", ARows, kRepeats);
    for (const auto& line : summary) fmt::print("{}\n", line);

    fmt::print("\n");
    // Measured on the large source through the server.
    ProgressCost(path("source"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // A child needs exactly six arguments for "engine" or four for "loop"; any other list
        // exits with status 2. A batch that is not a number makes stoi throw, which ends with
        // status 1.
        if (argc >= 2 && std::string(argv[1]) == "--child") {
            const std::vector<std::string> a(argv + 2, argv + argc);
            if (a.size() == 6 && a[0] == "engine") return ChildEngine(a[1], a[2], a[3], a[4], std::stoi(a[5]));
            if (a.size() == 4 && a[0] == "loop") return ChildLoop(a[1], a[2], a[3]);
            fmt::print(stderr, "bad child arguments\n");
            return 2;
        }
        return Parent(argc >= 2 ? std::stol(argv[1]) : 1'000'000);
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", e.what());
        return 1;
    }
}
