// The whole job as its user waits for it, against gbak and isql.
//
// Data: a generated source with one table of ROWS rows of mixed columns
// (integer key, VARCHAR(40), NUMERIC(15,2), SMALLINT, TIMESTAMP, DATE,
// CHAR(1), VARCHAR(200), a text BLOB in one row of ten) goes to a fresh
// target by `orvik-convert --create-target` followed by `orvik-convert
// --process --kinds all`, at 1000 rows per batch with 1, 2 and 4 workers
// (--jobs) and at the default batch and workers, over TCP and embedded; the same source goes through gbak's backup piped
// into its restore (through the service manager, and embedded). The ways
// take turns, three rounds, and the best wall time of each counts. After
// every run the rows of every table of the target are checked against the
// source: the row count and a fingerprint of all columns, row by row in key
// order.
//
// Structure: a generated source of TABLES tables (20 columns, a primary key
// and an index each) with a tenth as many views and a fifth as many
// procedures and triggers goes to a fresh target by the runner with every
// kind but the rows, against `isql-fb -x` extracting the source's script and
// that script run on a new empty database. Both take turns, three rounds;
// after every run the target must hold every table, view, procedure,
// trigger and index of the source, by name (the runner adds procedures of
// its own for the system's roles: they are named, not counted). The steps
// of the runner's best run are listed with their seconds.
//
//   scripts/fbserver.sh start /tmp/bench-fb
//   ORVIK_TEST_HOME=/tmp/bench-fb build/bench/bench_run [ROWS [TABLES]]
//
// ROWS defaults to 1000000 and TABLES to 500; 0 leaves that part out.
// Peak memory is the resident size wait4 reports for each child (for a
// runner job the larger of its two invocations, for a pipe its larger end).
// Exit status 1 when any run failed or its target differs from the source.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "framework/fb_client.h"
#include "framework/sql_text.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvik::test::TestEnv;

constexpr int kRounds = 3;
constexpr const char* kSystem = "BENCH";

double Seconds(Clock::time_point AStart) { return std::chrono::duration<double>(Clock::now() - AStart).count(); }

std::string ReadText(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Tail(const std::string& AText, std::size_t ALength = 1500) {
    return AText.size() <= ALength ? AText : "..." + AText.substr(AText.size() - ALength);
}

// ---- children ------------------------------------------------------------------

// The bench's environment with the server's credentials for every program.
std::vector<std::string> ChildEnvironment() {
    const auto& env = TestEnv::Get();
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("ISC_", 0) != 0 && entry.rfind("ORVIK_SOURCE_PASSWORD=", 0) != 0 &&
            entry.rfind("ORVIK_TARGET_PASSWORD=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("ISC_USER=" + env.User());
    environment.push_back("ISC_PASSWORD=" + env.Password());
    environment.push_back("ORVIK_SOURCE_PASSWORD=" + env.Password());
    environment.push_back("ORVIK_TARGET_PASSWORD=" + env.Password());
    return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& ATexts) {
    std::vector<char*> p;
    for (auto& t : ATexts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// Starts AARGS without a shell; standard input from AIN, output and error
// to AOUT and AERR (descriptors, -1: left as they are).
pid_t Spawn(std::vector<std::string> AArgs, int AIn, int AOut, int AErr, const std::vector<int>& AClose = {}) {
    static std::vector<std::string> environment = ChildEnvironment();
    auto envp = Pointers(environment);
    auto argv = Pointers(AArgs);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (AIn >= 0) posix_spawn_file_actions_adddup2(&actions, AIn, 0);
    if (AOut >= 0) posix_spawn_file_actions_adddup2(&actions, AOut, 1);
    if (AErr >= 0) posix_spawn_file_actions_adddup2(&actions, AErr, 2);
    for (int fd : AClose) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + AArgs[0]);
    return pid;
}

struct TEnded {
    bool Ok = false;
    long PeakKb = 0;
};

TEnded Wait(pid_t APid) {
    int status = 0;
    rusage usage{};
    if (wait4(APid, &status, 0, &usage) != APid) return {};
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, usage.ru_maxrss};
}

// What one timed job gave.
struct TJob {
    double Seconds = 0;
    long PeakKb = 0;
    std::string Failure;  // empty: every program ended well
};

// Programs one after the other, each with its output in ALOG (appended);
// stops at the first that fails.
TJob RunInTurn(const std::vector<std::vector<std::string>>& APrograms, const fs::path& ALog) {
    TJob job;
    const int log = open(ALog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDONLY);
    const auto start = Clock::now();
    for (const auto& program : APrograms) {
        const TEnded ended = Wait(Spawn(program, null, log, log));
        job.PeakKb = std::max(job.PeakKb, ended.PeakKb);
        if (!ended.Ok) {
            job.Failure = program[0] + " " + (program.size() > 1 ? program[1] : "") + " failed";
            break;
        }
    }
    job.Seconds = Seconds(start);
    close(log);
    close(null);
    if (!job.Failure.empty()) job.Failure += ":\n" + Tail(ReadText(ALog));
    return job;
}

// A | B.
TJob RunPipe(const std::vector<std::string>& AFirst, const std::vector<std::string>& ASecond, const fs::path& ALog) {
    TJob job;
    const int log = open(ALog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDONLY);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const auto start = Clock::now();
    const pid_t first = Spawn(AFirst, null, fds[1], log, {fds[0], fds[1]});
    const pid_t second = Spawn(ASecond, fds[0], log, log, {fds[0], fds[1]});
    close(fds[0]);
    close(fds[1]);
    const TEnded a = Wait(first), b = Wait(second);
    job.Seconds = Seconds(start);
    job.PeakKb = std::max(a.PeakKb, b.PeakKb);
    close(log);
    close(null);
    if (!a.Ok || !b.Ok) job.Failure = AFirst[0] + " pipe failed:\n" + Tail(ReadText(ALog));
    return job;
}

// ---- reading the databases -------------------------------------------------------

class TReader {
public:
    explicit TReader(fb::ClientLibraries& ALibraries) : FLibraries(ALibraries) {}

    std::unique_ptr<fb::Attachment> Open(const std::string& APath) {
        const auto& env = TestEnv::Get();
        fb::AttachOptions options;
        options.ConnectString = env.RemoteDatabase(APath);
        options.User = env.User();
        options.Password = env.Password();
        options.CharacterSet = "UTF8";
        return std::make_unique<fb::Attachment>(FLibraries.Get(env.ClientLibrary()), options);
    }

private:
    fb::ClientLibraries& FLibraries;
};

std::vector<std::vector<std::string>> Rows(fb::Attachment& AAttachment, const std::string& ASql) {
    fb::Transaction read(AAttachment, fb::Transaction::Mode::ReadOnly);
    fb::Statement statement(AAttachment, read, ASql);
    statement.Execute();
    std::vector<std::vector<std::string>> rows;
    while (statement.Fetch()) {
        std::vector<std::string> row;
        for (const auto& value : statement.Row()) row.push_back(value.AsString());
        rows.push_back(std::move(row));
    }
    read.Commit();
    return rows;
}

constexpr const char* kOwnTable = "ORVIK$RUN_STATE";

// The user tables of a database (the run's own table left out).
std::vector<std::string> Tables(fb::Attachment& AAttachment) {
    std::vector<std::string> tables;
    for (const auto& row : Rows(AAttachment, fmt::format(R"(
        SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS
        WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL AND RDB$RELATION_NAME <> '{}'
        ORDER BY 1)",
                                                            kOwnTable)))
        tables.push_back(row[0]);
    return tables;
}

// A table's rows: how many, and a hash over every column of every row in
// the order of the source's key (all columns when it has none). Texts are
// compared without their trailing blanks (a CHAR column is padded to the
// bytes of its character set), values as their text, so that a SMALLINT
// widened to INTEGER reads the same.
struct TFingerprint {
    long long Rows = 0;
    std::uint64_t Hash = 14695981039346656037ull;
    bool operator==(const TFingerprint&) const = default;
};

struct TTableShape {
    std::vector<std::string> Columns;  // quoted
    std::vector<std::string> Order;    // quoted
};

TTableShape Shape(fb::Attachment& ASource, const std::string& ATable) {
    TTableShape shape;
    const std::string name = fb::QuoteLiteral(ATable);
    for (const auto& row : Rows(ASource, fmt::format(R"(
        SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = {}
        ORDER BY RDB$FIELD_POSITION)",
                                                     name)))
        shape.Columns.push_back(fb::QuoteIdentifier(row[0]));
    for (const auto& row : Rows(ASource, fmt::format(R"(
        SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS C
        JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME
        WHERE C.RDB$RELATION_NAME = {} AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'
        ORDER BY S.RDB$FIELD_POSITION)",
                                                     name)))
        shape.Order.push_back(fb::QuoteIdentifier(row[0]));
    if (shape.Order.empty()) shape.Order = shape.Columns;
    return shape;
}

TFingerprint Fingerprint(fb::Attachment& AAttachment, const std::string& ATable, const TTableShape& AShape) {
    std::string columns, order;
    for (const auto& c : AShape.Columns) columns += (columns.empty() ? "" : ", ") + c;
    for (const auto& c : AShape.Order) order += (order.empty() ? "" : ", ") + c;
    fb::Transaction read(AAttachment, fb::Transaction::Mode::ReadOnly);
    fb::Statement statement(AAttachment, read,
                            fmt::format("SELECT {} FROM {} ORDER BY {}", columns, fb::QuoteIdentifier(ATable), order));
    statement.Execute();
    TFingerprint print;
    auto mix = [&](const char* AData, std::size_t ALength) {
        for (std::size_t i = 0; i < ALength; ++i) {
            print.Hash ^= static_cast<unsigned char>(AData[i]);
            print.Hash *= 1099511628211ull;
        }
    };
    while (statement.Fetch()) {
        ++print.Rows;
        for (const auto& value : statement.Row()) {
            if (value.IsNull()) {
                mix("\x01N", 2);
                continue;
            }
            std::string text = value.AsString();
            if (std::holds_alternative<std::string>(value.Data()))
                text.erase(text.find_last_not_of(' ') + 1);
            mix("\x02", 1);
            mix(text.data(), text.size());
        }
        mix("\x1e", 1);
    }
    read.Commit();
    return print;
}

// The source's fingerprints, table by table.
using TFingerprints = std::map<std::string, TFingerprint>;

struct TSourceRows {
    std::map<std::string, TTableShape> Shapes;
    TFingerprints Prints;
};

TSourceRows ReadSourceRows(TReader& AReader, const std::string& ASource) {
    auto source = AReader.Open(ASource);
    TSourceRows rows;
    for (const auto& table : Tables(*source)) {
        rows.Shapes[table] = Shape(*source, table);
        rows.Prints[table] = Fingerprint(*source, table, rows.Shapes[table]);
    }
    return rows;
}

// Empty when the target holds the source's tables with the same rows.
std::string CompareRows(TReader& AReader, const TSourceRows& ASource, const std::string& ATarget) {
    auto target = AReader.Open(ATarget);
    const auto tables = Tables(*target);
    std::string differences;
    for (const auto& [table, expected] : ASource.Prints) {
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) {
            differences += fmt::format("table {} is missing; ", table);
            continue;
        }
        const TFingerprint got = Fingerprint(*target, table, ASource.Shapes.at(table));
        if (got.Rows != expected.Rows)
            differences += fmt::format("{}: {} rows, the source has {}; ", table, got.Rows, expected.Rows);
        else if (got.Hash != expected.Hash)
            differences += fmt::format("{}: the rows differ from the source's (fingerprint); ", table);
    }
    if (tables.size() != ASource.Prints.size())
        differences += fmt::format("{} tables, the source has {}; ", tables.size(), ASource.Prints.size());
    return differences;
}

// Objects by kind, by name, for the structure comparison.
using TObjects = std::map<std::string, std::set<std::string>>;

TObjects ReadObjects(TReader& AReader, const std::string& APath) {
    auto db = AReader.Open(APath);
    const std::pair<const char*, std::string> kinds[] = {
        {"tables", fmt::format(R"(
            SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS
            WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL AND RDB$RELATION_NAME <> '{}')",
                               kOwnTable)},
        {"views", R"(
            SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS
            WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NOT NULL)"},
        {"procedures", R"(
            SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0)"},
        {"triggers", R"(
            SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0)"},
        {"indexes", fmt::format(R"(
            SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES
            WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$RELATION_NAME <> '{}')",
                                kOwnTable)},
    };
    TObjects objects;
    for (const auto& [kind, sql] : kinds)
        for (const auto& row : Rows(*db, sql)) objects[kind].insert(row[0]);
    return objects;
}

// Empty when the target holds every object of the source, by kind and
// name. Objects the run adds of its own (the system's role procedures) are
// not differences: they go to AEXTRA.
std::string CompareObjects(const TObjects& ASource, const TObjects& ATarget, std::string& AExtra) {
    std::string differences;
    AExtra.clear();
    for (const auto& [kind, names] : ASource) {
        const auto found = ATarget.find(kind);
        const std::set<std::string> none;
        const auto& target = found == ATarget.end() ? none : found->second;
        std::string missing, extra;
        for (const auto& name : names)
            if (!target.count(name)) missing += " " + name;
        for (const auto& name : target)
            if (!names.count(name)) extra += " " + name;
        if (!missing.empty())
            differences += fmt::format("{} {}, the source has {}; missing:{}; ", target.size(), kind, names.size(),
                                       Tail(missing, 300));
        if (!extra.empty()) AExtra += fmt::format("{}:{}; ", kind, extra);
    }
    return differences;
}

// ---- the sources ------------------------------------------------------------------

std::string DataScript(long ARows) {
    return fmt::format(R"(
CREATE TABLE BIG (ID INTEGER NOT NULL, NAME VARCHAR(40), AMOUNT NUMERIC(15,2), QTY SMALLINT, CREATED TIMESTAMP,
                  DAY_ DATE, FLAG CHAR(1), NOTE VARCHAR(200), MEMO BLOB SUB_TYPE TEXT,
                  CONSTRAINT PK_BIG PRIMARY KEY (ID));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN
  WHILE (I <= {}) DO BEGIN
    INSERT INTO BIG VALUES (:I, 'Name of the item number ' || :I, :I * 0.37 - 5000, MOD(:I, 30000) - 15000,
      DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 00:00:00.1234'), DATEADD(MOD(:I, 3650) DAY TO DATE '2015-01-01'),
      IIF(MOD(:I, 3) = 0, NULL, IIF(MOD(:I, 2) = 0, 'Y', 'N')),
      IIF(MOD(:I, 4) = 0, NULL, LPAD('', MOD(:I, 200), 'a note ' || :I || ' ')),
      IIF(MOD(:I, 10) = 0, LPAD('', 300 + MOD(:I, 500), 'a text blob of row ' || :I || ' '), NULL));
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
)",
                       ARows);
}

// TABLES tables of 20 columns with a key and an index each; a tenth as many
// views, a fifth as many procedures and triggers.
std::string StructureScript(int ATables) {
    static const char* const types[] = {"VARCHAR(40)", "INTEGER",     "NUMERIC(15,2)",    "SMALLINT", "TIMESTAMP",
                                        "DATE",        "CHAR(1)",     "VARCHAR(200)",     "BIGINT",   "DOUBLE PRECISION"};
    std::string script;
    for (int t = 1; t <= ATables; ++t) {
        script += fmt::format("CREATE TABLE T{0:04} (ID INTEGER NOT NULL", t);
        for (int c = 1; c < 20; ++c) script += fmt::format(", C{:02} {}", c, types[(c - 1) % 10]);
        script += fmt::format(", CONSTRAINT PK_T{0:04} PRIMARY KEY (ID));\nCREATE INDEX IX_T{0:04}_C01 ON T{0:04} (C01);\n", t);
    }
    script += "COMMIT;\n";
    for (int v = 1; v <= std::max(1, ATables / 10); ++v)
        script += fmt::format("CREATE VIEW V{0:04} (ID, C01, C02) AS SELECT ID, C01, C02 FROM T{0:04} WHERE ID > 0;\n", v);
    script += "COMMIT;\nSET TERM ^ ;\n";
    for (int p = 1; p <= std::max(1, ATables / 5); ++p)
        script += fmt::format(R"(CREATE PROCEDURE P{0:04} (A INTEGER) RETURNS (N INTEGER, TOTAL NUMERIC(15,2)) AS
BEGIN
  SELECT COUNT(*), SUM(C03) FROM T{0:04} WHERE ID > :A INTO :N, :TOTAL;
  SUSPEND;
END^
)",
                              p);
    for (int t = 1; t <= std::max(1, ATables / 5); ++t)
        script += fmt::format(R"(CREATE TRIGGER TR_T{0:04}_BI FOR T{0:04} BEFORE INSERT AS
BEGIN
  IF (NEW.C02 IS NULL) THEN NEW.C02 = 0;
  NEW.C05 = COALESCE(NEW.C05, CURRENT_TIMESTAMP);
END^
)",
                              t);
    script += "SET TERM ; ^\nCOMMIT;\n";
    return script;
}

// ---- the ways ---------------------------------------------------------------------

struct TWay {
    explicit TWay(std::string AName) : Name(std::move(AName)) {}

    std::string Name;
    std::vector<TJob> Runs;
    std::string Steps;  // the runner's steps in its best run

    const TJob* Best() const {
        const TJob* best = nullptr;
        for (const auto& run : Runs)
            if (run.Failure.empty() && (!best || run.Seconds < best->Seconds)) best = &run;
        return best;
    }
    long PeakKb() const {
        long peak = 0;
        for (const auto& run : Runs) peak = std::max(peak, run.PeakKb);
        return peak;
    }
};

void PrintRun(const std::string& AName, const TJob& AJob, const std::string& ACheck) {
    fmt::print("  {:<62} {:>7.2f} s  peak {:>6.1f} MB  {}\n", AName, AJob.Seconds, AJob.PeakKb / 1024.0,
               !AJob.Failure.empty() ? "FAILED" : ACheck.empty() ? "target checked" : "TARGET DIFFERS: " + ACheck);
    if (!AJob.Failure.empty()) fmt::print("{}\n", AJob.Failure);
    std::fflush(stdout);
}

// The steps of a run summary (JSON) that took a tenth of a second or more.
std::string StepsOf(const fs::path& AJson) {
    std::ifstream in(AJson);
    if (!in) return {};
    const auto summary = nlohmann::json::parse(in, nullptr, false);
    if (summary.is_discarded() || !summary.contains("steps")) return {};
    std::string steps;
    for (const auto& step : summary["steps"]) {
        const double seconds = step.value("seconds", 0.0);
        if (seconds >= 0.1)
            steps += fmt::format("{}{} {:.1f} s", steps.empty() ? "" : ", ", step.value("step", std::string()), seconds);
    }
    return steps;
}

struct TBench {
    fs::path Dir;
    std::string Runner;
    TReader& Reader;
    int Failed = 0;

    std::string Path(const std::string& AName) const { return (Dir / (AName + ".fdb")).string(); }

    // The runner's settings file: both sides through the server, or both
    // embedded (no host).
    std::string Settings(const std::string& AName, const std::string& ASource, const std::string& ATarget,
                         bool ATcp) const {
        const auto& env = TestEnv::Get();
        const std::string host = ATcp ? env.Host() : "";
        const std::string port = ATcp ? std::to_string(env.Port()) : "";
        const std::string path = (Dir / (AName + ".ini")).string();
        std::ofstream(path) << fmt::format(
            "[Check]\nSuperAdmin=0\n[Edit]\nHostOrigem={0}\nPortaOrigem={1}\nPathOrigem={2}\nUsuarioOrigem={3}\n"
            "DriverOrigem={4}\nHostDestino={0}\nPortaDestino={1}\nPathDestino={5}\nUsuarioDestino={3}\n"
            "DriverDestino={4}\n",
            host, port, ASource, env.User(), env.ClientLibrary(), ATarget);
        return path;
    }

    // --create-target, then --process with KINDS; BATCH 0: the default,
    // JOBS 0: the default workers.
    TJob RunnerJob(const std::string& ASettings, const std::string& ATarget, const std::string& AKinds, int ABatch,
                   const fs::path& AJson, int AJobs = 0) {
        fs::remove(ATarget);
        fs::remove(AJson);
        const std::vector<std::string> common{Runner, "--settings", ASettings, "--system", kSystem};
        auto create = common;
        create.push_back("--create-target");
        auto process = common;
        process.insert(process.end(), {"--process", "--kinds", AKinds, "--no-change-sysdba", "--summary-json",
                                       AJson.string()});
        if (ABatch > 0) process.insert(process.end(), {"--records", std::to_string(ABatch)});
        if (AJobs > 0) process.insert(process.end(), {"--jobs", std::to_string(AJobs)});
        return RunInTurn({create, process}, Dir / "runner.log");
    }

    // The ways side by side, in turns; returns them with their runs.
    void Compare(std::vector<TWay>& AWays, const std::vector<std::function<TJob(std::string&)>>& ARuns) {
        for (int round = 1; round <= kRounds; ++round) {
            fmt::print("Round {} of {}\n", round, kRounds);
            for (std::size_t w = 0; w < AWays.size(); ++w) {
                std::string check;
                TJob job = ARuns[w](check);
                if (job.Failure.empty() && !check.empty()) job.Failure = "target differs: " + check;
                if (!job.Failure.empty()) ++Failed;
                PrintRun(AWays[w].Name, job, check);
                AWays[w].Runs.push_back(std::move(job));
            }
        }
    }

    void Data(long ARows) {
        const auto& env = TestEnv::Get();
        const std::string source = Path("data_source");
        fmt::print("\n== The whole job: one table of {} mixed rows ==\nGenerating the source...\n", ARows);
        auto start = Clock::now();
        orvik::test::CreateDatabase(source, "COMMIT;", "ISO8859_1");
        const auto filled = orvik::test::RunIsql(DataScript(ARows), env.RemoteDatabase(source), 7200);
        if (filled.ExitCode != 0) throw std::runtime_error(filled.Output);
        const TSourceRows sourceRows = ReadSourceRows(Reader, source);
        fmt::print("  done in {:.1f} s; {} rows\n", Seconds(start), sourceRows.Prints.at("BIG").Rows);

        const std::string target = Path("data_target");
        const std::string service = fmt::format("{}/{}:service_mgr", env.Host(), env.Port());
        const std::string tcpSettings = Settings("data_tcp", source, target, true);
        const std::string embeddedSettings = Settings("data_embedded", source, target, false);
        const fs::path json = Dir / "data_summary.json";

        auto gbak = [&, this](bool AService) {
            return [&, this, AService](std::string& ACheck) {
                fs::remove(target);
                std::vector<std::string> backup{"gbak", "-b", "-g", "-user", env.User()};
                std::vector<std::string> restore{"gbak", "-c", "-user", env.User()};
                if (AService) {
                    backup.insert(backup.end(), {"-se", service});
                    restore.insert(restore.end(), {"-se", service});
                }
                backup.insert(backup.end(), {source, "stdout"});
                restore.insert(restore.end(), {"stdin", target});
                TJob job = RunPipe(backup, restore, Dir / "gbak.log");
                if (job.Failure.empty()) ACheck = CompareRows(Reader, sourceRows, target);
                return job;
            };
        };
        auto runner = [&, this](const std::string& ASettings, int ABatch, int AJobs) {
            return [&, this, ABatch, AJobs](std::string& ACheck) {
                TJob job = RunnerJob(ASettings, target, "all", ABatch, json, AJobs);
                if (job.Failure.empty()) ACheck = CompareRows(Reader, sourceRows, target);
                return job;
            };
        };
        std::vector<TWay> ways{TWay("gbak -b -se | gbak -c -se (service manager, TCP)"),
                               TWay("orvik-convert over TCP, 1000 rows per batch, 1 worker"),
                               TWay("orvik-convert over TCP, 1000 rows per batch, 2 workers"),
                               TWay("orvik-convert over TCP, 1000 rows per batch, 4 workers"),
                               TWay("orvik-convert over TCP, default batch (10 rows) and workers"),
                               TWay("gbak -b | gbak -c (embedded)"),
                               TWay("orvik-convert embedded, 1000 rows per batch, 1 worker"),
                               TWay("orvik-convert embedded, 1000 rows per batch, 2 workers"),
                               TWay("orvik-convert embedded, 1000 rows per batch, 4 workers"),
                               TWay("orvik-convert embedded, default batch (10 rows) and workers")};
        constexpr std::size_t kEmbedded = 5;  // the first embedded way: gbak's
        Compare(ways, {gbak(true), runner(tcpSettings, 1000, 1), runner(tcpSettings, 1000, 2),
                       runner(tcpSettings, 1000, 4), runner(tcpSettings, 0, 0), gbak(false),
                       runner(embeddedSettings, 1000, 1), runner(embeddedSettings, 1000, 2),
                       runner(embeddedSettings, 1000, 4), runner(embeddedSettings, 0, 0)});
        fs::remove(target);

        fmt::print("\nBest of {} ({} rows; against gbak = gbak's time / this way's time, above 1 is faster)\n",
                   kRounds, ARows);
        for (std::size_t w = 0; w < ways.size(); ++w) {
            const TWay& gbakWay = ways[w < kEmbedded ? 0 : kEmbedded];
            const TJob* best = ways[w].Best();
            const TJob* reference = gbakWay.Best();
            fmt::print("  {:<62} {:>7} s  {:>6}  peak {:>6.1f} MB\n", ways[w].Name,
                       best ? fmt::format("{:.2f}", best->Seconds) : "-",
                       best && reference ? fmt::format("{:.2f}x", reference->Seconds / best->Seconds) : "-",
                       ways[w].PeakKb() / 1024.0);
        }
    }

    void Structure(int ATables) {
        const auto& env = TestEnv::Get();
        const std::string source = Path("structure_source");
        fmt::print("\n== Structure only: {} tables, {} views, {} procedures, {} triggers ==\nGenerating the source...\n",
                   ATables, std::max(1, ATables / 10), std::max(1, ATables / 5), std::max(1, ATables / 5));
        auto start = Clock::now();
        orvik::test::CreateDatabase(source, StructureScript(ATables), "ISO8859_1");
        const TObjects sourceObjects = ReadObjects(Reader, source);
        fmt::print("  done in {:.1f} s;", Seconds(start));
        for (const auto& [kind, names] : sourceObjects) fmt::print(" {} {}", names.size(), kind);
        fmt::print("\n");

        const std::string target = Path("structure_target");
        const std::string settings = Settings("structure_tcp", source, target, true);
        const fs::path json = Dir / "structure_summary.json";
        const fs::path script = Dir / "extracted.sql";
        const fs::path createScript = Dir / "create_empty.sql";
        std::ofstream(createScript) << fmt::format("CREATE DATABASE '{}' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\n",
                                                   env.RemoteDatabase(target));
        std::vector<TWay> ways{TWay("isql-fb -x, the script run on an empty database"),
                               TWay("orvik-convert over TCP, every kind but the rows")};
        std::optional<double> bestRunner;
        std::string extra;
        auto isql = [&, this](std::string& ACheck) {
            fs::remove(target);
            const auto start = Clock::now();
            TJob job;
            // Extract to a file, create the empty database, run the script.
            const int out = open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = open("/dev/null", O_RDONLY);
            const TEnded extracted = Wait(Spawn({"isql-fb", "-x", env.RemoteDatabase(source)}, null, out, -1));
            close(out);
            close(null);
            job.PeakKb = extracted.PeakKb;
            if (!extracted.Ok) job.Failure = "isql-fb -x failed";
            if (job.Failure.empty()) {
                TJob rest = RunInTurn({{"isql-fb", "-q", "-b", "-i", createScript.string()},
                                       {"isql-fb", "-q", "-b", "-i", script.string(), env.RemoteDatabase(target)}},
                                      Dir / "isql.log");
                job.PeakKb = std::max(job.PeakKb, rest.PeakKb);
                job.Failure = rest.Failure;
            }
            job.Seconds = Seconds(start);
            std::string added;
            if (job.Failure.empty()) ACheck = CompareObjects(sourceObjects, ReadObjects(Reader, target), added);
            return job;
        };
        auto runner = [&, this](std::string& ACheck) {
            TJob job = RunnerJob(settings, target, "all,-data", 0, json);
            if (job.Failure.empty()) {
                std::string added;
                ACheck = CompareObjects(sourceObjects, ReadObjects(Reader, target), added);
                if (!added.empty()) extra = added;
                if (!bestRunner || job.Seconds < *bestRunner) {
                    bestRunner = job.Seconds;
                    ways[1].Steps = StepsOf(json);
                }
            }
            return job;
        };
        Compare(ways, {isql, runner});
        fs::remove(target);

        const TJob* reference = ways[0].Best();
        const TJob* best = ways[1].Best();
        fmt::print("\nBest of {} ({} tables; against isql = this way's time / isql's time, at most 1 is the goal)\n",
                   kRounds, ATables);
        for (const auto& way : ways) {
            const TJob* b = way.Best();
            fmt::print("  {:<52} {:>7} s  {:>6}  peak {:>6.1f} MB\n", way.Name, b ? fmt::format("{:.2f}", b->Seconds) : "-",
                       b && reference ? fmt::format("{:.2f}x", b->Seconds / reference->Seconds) : "-",
                       way.PeakKb() / 1024.0);
        }
        if (best) fmt::print("  steps of the runner's best run (0.1 s or more): {}\n", ways[1].Steps);
        if (!extra.empty()) fmt::print("  the runner's target also holds objects of the run's own: {}\n", extra);
    }
};

int Bench(long ARows, int ATables) {
    const auto& env = TestEnv::Get();
    if (!env.HasServer()) {
        fmt::print(stderr, "no test server: start one with scripts/fbserver.sh and set ORVIK_TEST_HOME\n");
        return 1;
    }
    const fs::path dir = fs::path(env.NewDatabasePath("bench_run")).parent_path();
    fs::current_path(dir);
    std::ofstream(dir / (std::string("ChangeTypes") + kSystem + ".txt")) << "# no entries\r\n";
    fb::ClientLibraries libraries;
    TReader reader(libraries);
    TBench bench{dir, ORVIK_CONVERT_PROGRAM, reader, 0};
    fmt::print("orvik-convert: {}\nwork folder: {}\n", bench.Runner, dir.string());
    if (ARows > 0) bench.Data(ARows);
    if (ATables > 0) bench.Structure(ATables);
    // The system's users live in the server's security database: take them
    // away again.
    if (ARows > 0 || ATables > 0) {
        const std::string target = bench.Path("users_target");
        orvik::test::CreateDatabase(target, "COMMIT;");
        const std::string settings = bench.Settings("users", target, target, true);
        RunInTurn({{bench.Runner, "--settings", settings, "--system", kSystem, "--kinds", "users",
                    "--no-create-phase", "--no-change-sysdba"}},
                  dir / "users.log");
        fs::remove(target);
    }
    fmt::print("\n{}\n", bench.Failed == 0 ? "Every run ended well and every target matched its source."
                                            : fmt::format("{} runs failed or left a target unlike its source.",
                                                          bench.Failed));
    return bench.Failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Bench(argc >= 2 ? std::stol(argv[1]) : 1'000'000, argc >= 3 ? std::stoi(argv[2]) : 500);
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", e.what());
        return 1;
    }
}
