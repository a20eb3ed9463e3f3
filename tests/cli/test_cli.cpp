// orvik-convert as its users meet it: the built program started as a child
// process (no shell), with its exit status, its standard output (process
// log), standard error (error log) and the files it leaves. The runs use the
// sample source database on the test server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "catalogue/secrets.h"
#include "engine/isql.h"
#include "engine/script_writer.h"
#include "framework/connection.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

// The process's own environment block; ChildEnvironment walks it entry by entry to build each
// child's variables.
extern char** environ;

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::TestEnv;

// The built program's path, set by the build; it is both argv[0] and the file execve runs, so it
// must be a path, because execve does not search PATH.
constexpr const char* kProgram = ORVIK_CONVERT_PROGRAM;
// After this many seconds FinishConvert and RunOnTerminal send SIGKILL; the killed child then
// reports Exit -1.
constexpr int kTimeoutSeconds = 300;

// Reads the whole file in binary mode so CR LF pairs come back as written; a file that cannot be
// opened gives an empty string.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode keeps "\r\n" in TEXT exactly as given; an existing file is replaced.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// ---- starting the program -----------------------------------------------------

struct TChild {
    // The exit status when the child ended normally (126 when chdir failed in the child, 127 when
    // execve failed).
    int Exit = -1;  // -1: ended by a signal or killed at the time-out
    // Everything the child wrote to standard output and to standard error, in the order it was
    // read.
    std::string Out, Err;
};

using TEnv = std::map<std::string, std::string>;

// The test's environment without any password variable, with AEXTRA added.
std::vector<std::string> ChildEnvironment(const TEnv& AExtra) {
    // Built before fork, so the child only has to call execve with arrays that are already made.
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The variable's name is the text before the first '='; an entry without '=' is taken
        // whole, because substr gets npos as its length.
        const std::string name = text.substr(0, text.find('='));
        // Inherited password variables are dropped so a run sees only the passwords the test
        // passes. Names in AEXTRA are dropped too, so AEXTRA's value replaces the inherited one
        // instead of appearing twice.
        if (name == "ISC_PASSWORD" || name == "ORVIK_SOURCE_PASSWORD" || name == "ORVIK_TARGET_PASSWORD" ||
            AExtra.count(name))
            continue;
        env.push_back(text);
    }
    // Added after the filter, so each name in AEXTRA appears exactly once in the child's
    // environment.
    for (const auto& [name, value] : AExtra) env.push_back(name + "=" + value);
    return env;
}

// Points into the strings' own buffers, so TEXTS must outlive the result and must not change size.
// The final nullptr ends the array, as execve requires for both argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Repeats waitpid while a signal interrupts it, so the child is reaped. Returns the exit code for
// a normal exit and -1 for a death by signal.
int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// orvik-convert started and still running: its process and the read ends
// of its two outputs.
struct TStarted {
    // The child's process id; FinishConvert waits on it, and the tests send signals to it.
    pid_t Pid = -1;
    // Read ends of the child's standard output and standard error pipes; the parent owns them
    // until FinishConvert closes them.
    int Out = -1, Err = -1;
};

// Starts the program ARGV[0] with the rest of ARGV in the folder ACWD;
// standard input is empty.
TStarted StartProgram(std::vector<std::string> argv, const TEnv& env, const std::string& cwd) {
    // Environment and argument arrays are made before fork; after fork the child only opens,
    // duplicates, changes folder and execs.
    std::vector<std::string> envp = ChildEnvironment(env);
    auto argvp = Pointers(argv);
    auto envpp = Pointers(envp);
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the started program. dup2 clears that flag on
    // descriptors 1 and 2, so only those survive execve.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard input reads from /dev/null, so a program that asks for input gets end of file
        // at once and does not hang waiting.
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Exit codes 126 and 127 tell a failed chdir and a failed execve apart from the program's
        // own exit codes.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(argvp[0], argvp.data(), envpp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent closed its write ends above. Without that, reads would not see end of file when
    // the child exits, because the parent would still hold a writer.
    return {pid, out[0], err[0]};
}

// Starts orvik-convert with AARGS in the folder ACWD; standard input is empty.
TStarted StartConvert(const std::vector<std::string>& args, const TEnv& env, const std::string& cwd) {
    // The program comes first, then ARGS in order; StartProgram runs argv[0].
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    return StartProgram(std::move(argv), env, cwd);
}

// Collects the outputs of a started orvik-convert until it ends (KILL after
// the time-out).
TChild FinishConvert(const TStarted& started) {
    // Drains both pipes until each reports end of file, then reaps the child. Reading before
    // waiting keeps the child from blocking on a full pipe.
    const pid_t pid = started.Pid;
    TChild child;
    // Index 0 is standard output and index 1 is standard error; sinks below uses the same indices.
    pollfd fds[2] = {{started.Out, POLLIN, 0}, {started.Err, POLLIN, 0}};
    std::string* sinks[2] = {&child.Out, &child.Err};
    // Counts the streams still open; the loop ends when both have reached end of file.
    int open = 2;
    // The one time-out covers the whole run, however much output arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    while (open > 0) {
        // At the deadline the child is killed and reading stops; WaitFor below still reaps the
        // killed process and reports -1.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        // The one-second poll time-out checks the deadline at least once a second even when the
        // child is silent. An interrupted poll just loops.
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // Closed streams (fd -1, which poll ignores) and idle streams are skipped. POLLHUP is
            // included so a hang-up is read, and its zero-length read closes the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            // At most 4096 bytes per ready stream per pass, so neither stream can starve the
            // other.
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // Appends exactly the bytes read, so output without a final newline is kept too.
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                // A zero read (end of file) or an error closes this stream for good.
                --open;
            }
        }
    }
    // Closes the streams still open after a time-out or a poll failure, so no descriptor leaks.
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    // Waiting comes only after the loop; a child killed at the deadline is reaped here as well.
    child.Exit = WaitFor(pid);
    return child;
}

// Runs orvik-convert with AARGS in the folder ACWD; standard input is empty.
TChild RunConvert(const std::vector<std::string>& args, const TEnv& env, const std::string& cwd) {
    // Blocks until the program ends or the time-out kills it.
    return FinishConvert(StartConvert(args, env, cwd));
}

// Runs any program the same way.
TChild RunProgram(std::vector<std::string> argv, const TEnv& env, const std::string& cwd) {
    // ARGV[0] must be a full path, as for StartProgram; used for helpers such as python3.
    return FinishConvert(StartProgram(std::move(argv), env, cwd));
}

// Runs orvik-convert on a pseudo-terminal (standard input, output and error
// all on it); writes AINPUT once the output holds APROMPT. Returns what the
// terminal showed, in Out.
TChild RunOnTerminal(const std::vector<std::string>& args, const TEnv& env, const std::string& cwd,
                     const std::string& prompt = {}, const std::string& input = {}) {
    // The same argument and environment building as StartConvert, done before forkpty for the same
    // reason.
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = ChildEnvironment(env);
    auto argvp = Pointers(argv);
    auto envpp = Pointers(envp);
    // A 40-by-100 terminal size gives the program real dimensions when it asks for its terminal's
    // width.
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
    int master = -1;
    // forkpty makes the pseudo-terminal the child's standard input, output and error, and its
    // controlling terminal; MASTER is the test's side.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty");
    if (pid == 0) {
        // Exit code 126 marks a failed chdir, as in StartProgram.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(kProgram, argvp.data(), envpp.data());
        ::_exit(127);
    }
    TChild child;
    // With no prompt there is nothing to answer, so input is never written.
    bool answered = prompt.empty();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        // One descriptor carries all three streams, so what the terminal showed arrives as one
        // interleaved text.
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 1000) < 0 && errno != EINTR) break;
        // POLLERR is accepted too, so the read below is tried and its failure ends the loop when
        // the child's side has closed.
        if (!(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO: the program has ended
        // Everything is kept, including carriage returns and escape sequences, so the tests can
        // check how progress was redrawn.
        child.Out.append(buffer, static_cast<std::size_t>(n));
        // Searches all output gathered so far, so a prompt split across two reads is still found.
        // The answer is written once.
        if (!answered && child.Out.find(prompt) != std::string::npos) {
            // Give the program the moment to switch the echo off.
            ::usleep(200 * 1000);
            // One write of the whole input; a short or failed write shows up as a failed login in
            // the test.
            [[maybe_unused]] const ssize_t w = ::write(master, input.data(), input.size());
            answered = true;
        }
    }
    ::close(master);
    // Reaps the child once the terminal side has closed or the deadline kill has been sent.
    child.Exit = WaitFor(pid);
    return child;
}

// Substring test used throughout for messages in outputs and files.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts matches that do not overlap. For text "abab" and part "ab": found at 0, searched again
// from 2 and found at 2, then from 4 nothing, so the count is 2.
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// getline removes "\n" but keeps a "\r" before it; a final newline does not add an empty last
// line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ---- what a database holds ---------------------------------------------------

std::string Scalar(veltra::TDBConnection& c, const std::string& sql) {
    // Each row's columns are joined by '|' and rows by "\n". Rows (1,'a') and (2,'b') give
    // "1|a\n2|b"; no rows give "". The first callback ignores the column descriptions.
    std::string text;
    c.Query(sql, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& row) {
        if (!text.empty()) text += "\n";
        for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + row[i].AsString();
    });
    return text;
}

// Every object a conversion creates, with the texts and flags that define it;
// the converter's own table in the target is none of them.
std::map<std::string, std::string> Objects(veltra::TDBConnection& c) {
    // Each kind's query ends in ORDER BY, so two databases holding the same objects give identical
    // texts. System objects are filtered out, and so is ORVIK$RUN_STATE. Triggers whose names
    // start with CHECK_ are compared through "checks" instead.
    const std::pair<const char*, const char*> queries[] = {
        {"domains", "SELECT TRIM(RDB$FIELD_NAME), RDB$FIELD_TYPE, RDB$FIELD_SUB_TYPE, RDB$FIELD_LENGTH, "
                    "RDB$FIELD_SCALE, RDB$FIELD_PRECISION, COALESCE(RDB$NULL_FLAG,0), RDB$DEFAULT_SOURCE, "
                    "RDB$VALIDATION_SOURCE, RDB$DESCRIPTION FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 "
                    "AND RDB$FIELD_NAME NOT STARTING WITH 'RDB$' ORDER BY 1"},
        {"relations", "SELECT TRIM(RDB$RELATION_NAME), RDB$VIEW_SOURCE, RDB$DESCRIPTION FROM RDB$RELATIONS "
                      "WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$RELATION_NAME <> 'ORVIK$RUN_STATE' ORDER BY 1"},
        {"columns", "SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$FIELD_NAME), RDB$FIELD_POSITION, "
                    "TRIM(RDB$FIELD_SOURCE) STARTING WITH 'RDB$', COALESCE(RDB$NULL_FLAG,0), RDB$DEFAULT_SOURCE, "
                    "RDB$DESCRIPTION FROM RDB$RELATION_FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 "
                    "AND RDB$RELATION_NAME <> 'ORVIK$RUN_STATE' ORDER BY 1, 2"},
        {"procedures", "SELECT TRIM(RDB$PROCEDURE_NAME), RDB$PROCEDURE_SOURCE, RDB$DESCRIPTION FROM RDB$PROCEDURES "
                       "WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 ORDER BY 1"},
        {"parameters", "SELECT TRIM(RDB$PROCEDURE_NAME), TRIM(RDB$PARAMETER_NAME), RDB$PARAMETER_TYPE, "
                       "RDB$PARAMETER_NUMBER, TRIM(RDB$FIELD_SOURCE) FROM RDB$PROCEDURE_PARAMETERS "
                       "WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 ORDER BY 1, 3, 4"},
        {"triggers", "SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
                     "RDB$TRIGGER_SEQUENCE, COALESCE(RDB$TRIGGER_INACTIVE,0), RDB$TRIGGER_SOURCE, RDB$DESCRIPTION "
                     "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$TRIGGER_NAME NOT STARTING "
                     "WITH 'CHECK_' ORDER BY 1"},
        {"generators", "SELECT TRIM(RDB$GENERATOR_NAME), RDB$INITIAL_VALUE, RDB$DESCRIPTION FROM RDB$GENERATORS "
                       "WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 ORDER BY 1"},
        {"exceptions", "SELECT TRIM(RDB$EXCEPTION_NAME), RDB$MESSAGE, RDB$DESCRIPTION FROM RDB$EXCEPTIONS ORDER BY 1"},
        {"constraints", "SELECT TRIM(RDB$CONSTRAINT_NAME), TRIM(RDB$RELATION_NAME), TRIM(RDB$CONSTRAINT_TYPE), "
                        "TRIM(RDB$INDEX_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE <> 'NOT NULL' "
                        "ORDER BY 1"},
        {"references", "SELECT TRIM(RDB$CONSTRAINT_NAME), TRIM(RDB$CONST_NAME_UQ), RDB$UPDATE_RULE, RDB$DELETE_RULE "
                       "FROM RDB$REF_CONSTRAINTS ORDER BY 1"},
        {"indices", "SELECT TRIM(I.RDB$INDEX_NAME), TRIM(I.RDB$RELATION_NAME), COALESCE(I.RDB$UNIQUE_FLAG,0), "
                    "COALESCE(I.RDB$INDEX_TYPE,0), TRIM(S.RDB$FIELD_NAME), S.RDB$FIELD_POSITION, I.RDB$DESCRIPTION "
                    "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                    "WHERE COALESCE(I.RDB$SYSTEM_FLAG,0)=0 ORDER BY 1, 6"},
        {"checks", "SELECT TRIM(C.RDB$CONSTRAINT_NAME), T.RDB$TRIGGER_SOURCE FROM RDB$CHECK_CONSTRAINTS C JOIN "
                   "RDB$TRIGGERS T ON T.RDB$TRIGGER_NAME = C.RDB$TRIGGER_NAME WHERE T.RDB$TRIGGER_TYPE = 1 "
                   "ORDER BY 1"},
        {"roles", "SELECT TRIM(RDB$ROLE_NAME) FROM RDB$ROLES WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 ORDER BY 1"},
        {"privileges", "SELECT TRIM(RDB$USER), TRIM(RDB$PRIVILEGE), COALESCE(RDB$GRANT_OPTION,0), "
                       "TRIM(RDB$RELATION_NAME), TRIM(RDB$FIELD_NAME), RDB$USER_TYPE, RDB$OBJECT_TYPE "
                       "FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME <> 'ORVIK$RUN_STATE' "
                       // The owner's usage of the columns' own domains: their
                       // generated names follow the order tables were made in.
                       "AND NOT (RDB$OBJECT_TYPE = 9 AND RDB$RELATION_NAME STARTING WITH 'RDB$') "
                       "ORDER BY 1, 2, 4, 5, 3"},
    };
    // The map is keyed by kind, so a mismatch names the kind that differs.
    std::map<std::string, std::string> objects;
    for (const auto& [name, sql] : queries) objects[name] = Scalar(c, sql);
    return objects;
}

// ---- the fixture: the sample converted once through the runner ---------------------

struct TSuiteState {
    // Parent folder of the test databases; the settings, dictionary and summary files are written
    // here.
    std::string Work;  // the runner's current folder
    // Path of convert.ini, passed with --settings on every run.
    std::string Settings;
    std::string Source, Target;
    // "CLI" plus the process id modulo 100000, so process 1234567 gives "CLI34567"; the summary
    // and dictionary file names carry it.
    std::string System;
    // The one full conversion made in SetUpTestSuite, whose target and outputs later tests reuse.
    TChild FullRun;
};

// Suite fixture: the sample is created and converted once, and every test then works on the same
// source, target and folder. Tests that change the target put it back before they end.
class CliRun : public ::testing::Test {
protected:
    // Without a server State stays null, and SetUp then skips each test.
    static void SetUpTestSuite() {
        const auto& env = TestEnv::Get();
        if (!env.HasServer()) return;
        State = std::make_unique<TSuiteState>();
        auto& s = *State;
        // The folder that NewDatabasePath puts databases in; nothing is created by asking for the
        // path.
        s.Work = (fs::path(env.NewDatabasePath("cli_work")).parent_path()).string();
        s.Source = env.NewDatabasePath("cli_source");
        // The source comes from the sample script in the source tree.
        test::CreateDatabase(s.Source, ReadText(fs::path(ORVIK_SOURCE_DIR) / "samples" / "sample_source.sql"));
        s.Target = env.NewDatabasePath("cli_target");
        // The target starts empty, in ISO8859_1, the character set that Connect also uses.
        test::CreateDatabase(s.Target, "COMMIT;", "ISO8859_1");
        // The modulo keeps the system name at most eight characters long whatever the process id.
        s.System = "CLI" + std::to_string(::getpid() % 100000);
        // A dictionary holding only a comment line, written with CR LF, so the run finds its file
        // and changes no type.
        WriteText(fs::path(s.Work) / ("ChangeTypes" + s.System + ".txt"), "# no entries\r\n");
        // The window's file, without passwords: they come from the
        // environment.
        s.Settings = (fs::path(s.Work) / "convert.ini").string();
        // Positional arguments {0}, {1}, {3} and {4} serve both the source and target keys, so
        // both sides use the same server, user and client library; only the paths differ.
        WriteText(s.Settings, fmt::format("[Check]\nSuperAdmin=0\n[Edit]\nHostOrigem={0}\nPortaOrigem={1}\n"
                                          "PathOrigem={2}\nUsuarioOrigem={3}\nDriverOrigem={4}\nHostDestino={0}\n"
                                          "PortaDestino={1}\nPathDestino={5}\nUsuarioDestino={3}\nDriverDestino={4}\n"
                                          "RecordsLog=50\n",
                                          env.Host(), env.Port(), s.Source, env.User(), env.ClientLibrary(),
                                          s.Target));
        // The full run, with both passwords given through the environment.
        s.FullRun = RunConvert(Args({}), Passwords(), s.Work);
    }

    // Runs even when tests failed, as long as the suite was set up.
    static void TearDownTestSuite() {
        if (!State) return;
        // The run's users live in the server's security database: take them
        // away again.
        RunConvert(Args({"--kinds", "users", "--no-create-phase"}), Passwords(), State->Work);
        State.reset();
    }

    void SetUp() override {
        // Skips without failing when SetUpTestSuite found no server.
        if (!State) GTEST_SKIP() << "no test server";
    }

    // --settings and --system come first, then EXTRA in order, so later options can override the
    // settings file.
    static std::vector<std::string> Args(std::vector<std::string> extra) {
        std::vector<std::string> args{"--settings", State->Settings, "--system", State->System};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // By default both sides get the test server's password; tests pass other values to make one
    // side fail.
    static TEnv Passwords(const std::string& source = TestEnv::Get().Password(),
                          const std::string& target = TestEnv::Get().Password()) {
        // Only these two variables are passed; ChildEnvironment strips every inherited password
        // variable.
        return {{"ORVIK_SOURCE_PASSWORD", source}, {"ORVIK_TARGET_PASSWORD", target}};
    }

    // Opens in ISO8859_1 through the shared client libraries, matching the target's character set.
    static std::unique_ptr<veltra::TDBConnection> Connect(const std::string& path) {
        return test::ConnectTestDatabase(test::SharedClientLibraries(), path, "ISO8859_1");
    }

    // Reads RunSummary<System>.txt in the work folder; a missing file gives an empty string.
    std::string SummaryText() const { return ReadText(fs::path(State->Work) / ("RunSummary" + State->System + ".txt")); }

    // Null when there is no server; built in SetUpTestSuite and released in TearDownTestSuite.
    static std::unique_ptr<TSuiteState> State;
};

// The one definition of the static member.
std::unique_ptr<TSuiteState> CliRun::State;

// The number in the column COLUMN (0 = first) of the summary line that starts
// with LABEL.
std::optional<long long> SummaryNumber(const std::string& summary, const std::string& label, int column) {
    for (const auto& line : SplitLines(summary)) {
        // The size test comes first because compare at offset 2 throws std::out_of_range on a line
        // shorter than two characters.
        if (line.size() < 2 || line.compare(2, label.size(), label) != 0) continue;
        // Everything after the label is split on blanks; column 0 is the first word.
        std::stringstream rest(line.substr(2 + label.size()));
        std::string word;
        for (int i = 0; rest >> word; ++i)
            if (i == column) {
                try {
                    return std::stoll(word);
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            }
    }
    // No line starts with LABEL, or no matching line has that many words.
    return std::nullopt;
}

TEST_F(CliRun, AFullRunOfTheSampleEndsCleanAndItsSummaryMatchesTheSource) {
    // Checks the run made in SetUpTestSuite rather than starting a new one.
    const TChild& run = State->FullRun;
    ASSERT_EQ(run.Exit, 0) << run.Err << run.Out;
    EXPECT_EQ(run.Err, "");

    // The window's lines, in the window's order.
    const auto lines = SplitLines(run.Out);
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 only matches at the start, so this tests that the first line begins
    // with the text.
    EXPECT_EQ(lines[0].rfind("Início do processamento: ", 0), 0u) << lines[0];
    // Each expected line is searched from where the previous one was found, so lines out of order
    // fail.
    std::size_t at = 0;
    for (const std::string expected : {"Conectado...", "Carregando metadata atual...", "Processamento concluído sem erros.",
                                       "Fim do processamento: ", "Tempo total de processamento: "}) {
        const auto found = run.Out.find(expected, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << expected;
        at = found;
    }
    // Without a terminal every plain line comes once and progress is thinned:
    // the copy reported 760 rows to the runner, a handful reach the output.
    EXPECT_EQ(CountOf(run.Out, "--- Save tables...\n"), 1);
    EXPECT_EQ(CountOf(run.Out, "--- Save datas...\n"), 1);
    // The copy's progress is thinned: between 4 and 30 "Record: " lines reach the output.
    EXPECT_LE(CountOf(run.Out, "Record: "), 10 * 3);
    EXPECT_GE(CountOf(run.Out, "Record: "), 4);
    // No carriage return at all, because in-place redrawing is only for a terminal.
    EXPECT_EQ(run.Out.find('\r'), std::string::npos);

    // The summary, on the terminal and in its file, says the target is
    // complete, and its counts are the source's.
    const std::string summary = SummaryText();
    // The summary as printed on standard output matches the file up to the "Summary file:" line,
    // which only the printed text is checked for.
    EXPECT_TRUE(Contains(run.Out, summary.substr(0, summary.find("Summary file:"))));
    EXPECT_TRUE(Contains(summary, "TARGET COMPLETE")) << summary;
    auto source = Connect(State->Source);
    auto target = Connect(State->Target);
    // Base tables only: a relation with view BLR is a view.
    const auto tables = SplitLines(Scalar(*source, "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
                                                   "COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$VIEW_BLR IS NULL"));
    // The sample holds at least five tables, so an empty list cannot pass by accident.
    ASSERT_GE(tables.size(), 5u);
    for (const std::string& table : tables) {
        const long long rows = std::stoll(Scalar(*source, "SELECT COUNT(*) FROM " + table));
        // The summary labels a table by its double-quoted name.
        const std::string label = "\"" + table + "\"";
        // Columns 0, 1 and 2 are rows in the source, rows copied and rows refused; a complete copy
        // has copied equal to source and none refused.
        EXPECT_EQ(SummaryNumber(summary, label, 0), rows) << table;
        EXPECT_EQ(SummaryNumber(summary, label, 1), rows) << table;
        EXPECT_EQ(SummaryNumber(summary, label, 2), 0) << table;
        EXPECT_EQ(std::stoll(Scalar(*target, "SELECT COUNT(*) FROM " + table)), rows) << table;
    }
    // For each summary line, a query over the source giving the count both of its columns should
    // show. Both procedure lines count all procedures, because each pass handles every procedure.
    const std::pair<std::string, std::string> kinds[] = {
        {"Tables", "SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$VIEW_BLR IS NULL"},
        {"Views", "SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$VIEW_BLR IS NOT NULL"},
        {"Procedures (empty bodies)", "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0"},
        {"Procedures (full texts)", "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0"},
        {"Triggers", "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0"},
        {"Generators", "SELECT COUNT(*) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0"},
        {"Exceptions", "SELECT COUNT(*) FROM RDB$EXCEPTIONS"},
        {"Tables whose rows were copied",
         "SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0 AND RDB$VIEW_BLR IS NULL"},
        {"Constraints and indexes",
         "SELECT (SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = "
         "C.RDB$RELATION_NAME WHERE COALESCE(R.RDB$SYSTEM_FLAG,0)=0 AND C.RDB$CONSTRAINT_TYPE <> 'NOT NULL') + "
         "(SELECT COUNT(*) FROM RDB$INDICES I WHERE COALESCE(I.RDB$SYSTEM_FLAG,0)=0 AND NOT EXISTS (SELECT 1 FROM "
         "RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME)) FROM RDB$DATABASE"},
        {"Descriptions",
         "SELECT (SELECT COUNT(*) FROM RDB$FIELDS WHERE RDB$DESCRIPTION IS NOT NULL AND "
         "COALESCE(RDB$SYSTEM_FLAG,0)=0) + (SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$DESCRIPTION IS NOT NULL "
         "AND COALESCE(RDB$SYSTEM_FLAG,0)=0) + (SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$DESCRIPTION IS "
         "NOT NULL AND COALESCE(RDB$SYSTEM_FLAG,0)=0) + (SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$DESCRIPTION "
         "IS NOT NULL AND COALESCE(RDB$SYSTEM_FLAG,0)=0) + (SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$DESCRIPTION "
         "IS NOT NULL AND COALESCE(RDB$SYSTEM_FLAG,0)=0) + (SELECT COUNT(*) FROM RDB$GENERATORS WHERE "
         "RDB$DESCRIPTION IS NOT NULL AND COALESCE(RDB$SYSTEM_FLAG,0)=0) + (SELECT COUNT(*) FROM RDB$EXCEPTIONS "
         "WHERE RDB$DESCRIPTION IS NOT NULL AND COALESCE(RDB$SYSTEM_FLAG,0)=0) + (SELECT COUNT(*) FROM RDB$INDICES "
         "WHERE RDB$DESCRIPTION IS NOT NULL AND COALESCE(RDB$SYSTEM_FLAG,0)=0) FROM RDB$DATABASE"},
    };
    // Columns 0 and 1 of each kind's line must both equal the source's count.
    for (const auto& [label, sql] : kinds) {
        const long long expected = std::stoll(Scalar(*source, sql));
        EXPECT_EQ(SummaryNumber(summary, label, 0), expected) << label << "\n" << summary;
        EXPECT_EQ(SummaryNumber(summary, label, 1), expected) << label << "\n" << summary;
    }
    // Every step is listed with its time.
    EXPECT_TRUE(Contains(summary, "Steps")) << summary;
    EXPECT_TRUE(Contains(summary, "all steps")) << summary;

    // No password, given or derived, reaches an output or a file.
    TSecretSettings secrets;
    // Neither the server password nor any password derived for the system may appear on standard
    // output, on standard error or in the summary.
    for (const std::string& secret :
         {TestEnv::Get().Password(), secrets.AdminPassword(State->System), secrets.SubAdminPassword(State->System),
          secrets.UserPassword(State->System), secrets.SuperAdminPassword(State->System)}) {
        EXPECT_FALSE(Contains(run.Out, secret));
        EXPECT_FALSE(Contains(run.Err, secret));
        EXPECT_FALSE(Contains(summary, secret));
    }
}

TEST_F(CliRun, TheDryRunScriptBuildsTheSameObjectsAsARealRunWithoutTouchingTheTarget) {
    ASSERT_EQ(State->FullRun.Exit, 0) << State->FullRun.Err;
    const auto& env = TestEnv::Get();
    // A path that must still not exist after the run, proving the dry run did not create the
    // target.
    const std::string absentTarget = env.NewDatabasePath("cli_never");
    const std::string script = (fs::path(State->Work) / "dry.sql").string();
    // The target password is a dummy, so the dry run must manage without connecting to the target.
    const TChild dry = RunConvert(Args({"--dry-run", "--script", script, "--target-path", absentTarget}),
                           Passwords(TestEnv::Get().Password(), "not-needed"), State->Work);
    ASSERT_EQ(dry.Exit, 0) << dry.Err << dry.Out;
    EXPECT_EQ(dry.Err, "");
    EXPECT_FALSE(fs::exists(absentTarget));
    EXPECT_TRUE(Contains(dry.Out, "DRY RUN - no target was touched")) << dry.Out;

    const std::string text = ReadText(script);
    // Procedure bodies contain semicolons, so the script must switch the statement terminator.
    EXPECT_TRUE(Contains(text, "SET TERM ^ ;")) << "procedure bodies need their own terminator";
    TSecretSettings secrets;
    for (const std::string& secret : {secrets.AdminPassword(State->System), secrets.SubAdminPassword(State->System),
                                      secrets.UserPassword(State->System)})
        EXPECT_FALSE(Contains(text, secret));

    // isql runs it on an empty database, and the objects are those of the
    // run.
    const std::string replay = env.NewDatabasePath("cli_replay");
    test::CreateDatabase(replay, "COMMIT;", "ISO8859_1");
    // The script is executed the way isql would run it.
    ASSERT_NO_THROW(test::ExecuteScript(replay, text));
    auto real = Connect(State->Target);
    auto replayed = Connect(replay);
    // isql reads CR LF as a line end: the stored source texts of the replay
    // end their lines with LF alone.
    auto withoutCR = [](std::string text) {
        std::erase(text, '\r');
        return text;
    };
    // The same queries on both databases; every kind must be non-empty in the real target, so each
    // comparison tests something.
    const auto expected = Objects(*real);
    const auto actual = Objects(*replayed);
    for (const auto& [kind, list] : expected) {
        EXPECT_FALSE(list.empty()) << kind;
        EXPECT_EQ(actual.at(kind), withoutCR(list)) << kind;
    }
}

// Runs once with the source password wrong and once with the target password wrong.
TEST_F(CliRun, AWrongPasswordEndsWithTheConnectionMessageOnStandardError) {
    struct TCase {
        const char* Name;
        bool Source;
    };
    for (const TCase& c : {TCase{"source", true}, TCase{"target", false}}) {
        SCOPED_TRACE(c.Name);
        const std::string wrong = "wrong-Pw-7q";
        const std::string good = TestEnv::Get().Password();
        // The wrong password goes to one side and the good one to the other.
        const TChild run = RunConvert(Args({}), c.Source ? Passwords(wrong, good) : Passwords(good, wrong), State->Work);
        EXPECT_EQ(run.Exit, 1);
        // A line of 50 dashes opens the error block on standard error.
        EXPECT_TRUE(Contains(run.Err, std::string(50, '-') + "\n")) << run.Err;
        EXPECT_TRUE(Contains(run.Err, "Erro de conexão:  error raised, with message : ")) << run.Err;
        EXPECT_TRUE(Contains(run.Out, "Início do processamento: "));
        // "Conectado..." appears only when the source connected, which is the case where the
        // target's password was wrong.
        EXPECT_EQ(Contains(run.Out, "Conectado..."), !c.Source);
        EXPECT_FALSE(Contains(run.Out, "Carregando metadata atual..."));
        EXPECT_TRUE(Contains(run.Out, "TARGET INCOMPLETE")) << run.Out;
        // Neither the wrong nor the good password may show up anywhere the run wrote.
        EXPECT_FALSE(Contains(run.Out + run.Err + SummaryText(), wrong));
        EXPECT_FALSE(Contains(run.Out + run.Err + SummaryText(), good));
    }
}

TEST_F(CliRun, RowsTheTargetRefusesFailTheRunAndTheSummaryNamesThem) {
    // The target takes only customers below 100: the others, and the orders
    // that point at them, are refused.
    test::ExecuteScript(State->Target, "ALTER TABLE CLIENTES ADD CONSTRAINT CK_CLI_TEST CHECK (ID < 100); COMMIT;");
    // The JSON summary goes to a file in the work folder; it is validated against the schema and
    // checked against the text below.
    const std::string jsonFile = State->Work + "/refused.json";
    // Two workers copy side by side; the orders wait for the customers they
    // point at (the target's foreign keys).
    const TChild run =
        RunConvert(Args({"--kinds", "data", "--jobs", "2", "--summary-json", jsonFile}), Passwords(), State->Work);
    // Read before the repair run below, which writes the summary file again.
    const std::string summary = SummaryText();
    // The constraint is removed and the data copied again, so the shared target is complete for
    // the tests that follow.
    test::ExecuteScript(State->Target, "ALTER TABLE CLIENTES DROP CONSTRAINT CK_CLI_TEST; COMMIT;");
    const TChild again = RunConvert(Args({"--kinds", "data"}), Passwords(), State->Work);
    ASSERT_EQ(again.Exit, 0) << again.Err;

    EXPECT_EQ(run.Exit, 1);
    EXPECT_TRUE(Contains(run.Err, "records refused by the target")) << run.Err;
    EXPECT_TRUE(Contains(run.Out, "TARGET INCOMPLETE")) << run.Out;
    auto source = Connect(State->Source);
    // The source's own count of rows the check refuses; it must be positive, or the test would
    // prove nothing.
    const long long refused = std::stoll(Scalar(*source, "SELECT COUNT(*) FROM CLIENTES WHERE ID >= 100"));
    ASSERT_GT(refused, 0);
    EXPECT_TRUE(Contains(summary, fmt::format("table \"CLIENTES\": {} rows refused by the target", refused)))
        << summary;
    // A summary line that begins with "! " marks a table that did not copy whole.
    bool marked = false;
    for (const auto& line : SplitLines(summary))
        if (line.rfind("! \"CLIENTES\"", 0) == 0) marked = true;
    EXPECT_TRUE(marked) << summary;
    // Column 2 is the refused count, matching the source's count of customers from 100 up.
    EXPECT_EQ(SummaryNumber(summary, "\"CLIENTES\"", 2), refused);

    // The JSON summary has its documented shape and the text's counts.
    const std::string schema = std::string(ORVIK_SOURCE_DIR) + "/docs/run-summary.schema.json";
    // Validates the JSON against the schema with python3 and its jsonschema module, using the
    // 2020-12 draft. Exit 0 means the file is valid.
    const TChild valid = RunProgram({"/usr/bin/python3", "-c",
                                     "import json, sys, jsonschema\n"
                                     "jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])),\n"
                                     "                    cls=jsonschema.Draft202012Validator)\n",
                                     jsonFile, schema},
                                    {}, State->Work);
    EXPECT_EQ(valid.Exit, 0) << valid.Out << valid.Err;
    std::ifstream in(jsonFile);
    const auto json = nlohmann::json::parse(in);
    EXPECT_EQ(json["verdict"]["kind"], "incomplete");
    EXPECT_FALSE(json["verdict"]["complete"].get<bool>());
    EXPECT_EQ(json["run"]["copyWorkers"].get<int>(), 2);
    EXPECT_TRUE(Contains(summary, "Copy:    2 workers, ")) << summary;
    // Each reason in the JSON appears in the text summary as its own line, indented and marked
    // with "! ".
    const auto reasons = json["verdict"]["reasons"].get<std::vector<std::string>>();
    for (const auto& reason : reasons) EXPECT_TRUE(Contains(summary, "  ! " + reason + "\n")) << reason;
    EXPECT_NE(std::find(reasons.begin(), reasons.end(),
                        fmt::format("table \"CLIENTES\": {} rows refused by the target", refused)),
              reasons.end());
    // Per-table numbers summed across tables, to check the JSON's totals and the text's "all
    // tables" line.
    long long sourceRows = 0, copied = 0, refusedRows = 0;
    bool clientes = false;
    for (const auto& table : json["tables"]) {
        const std::string name = table["table"];
        // For each table the JSON's three counts equal the text summary's columns 0, 1 and 2.
        EXPECT_EQ(table["sourceRows"].get<long long>(), SummaryNumber(summary, name, 0)) << name;
        EXPECT_EQ(table["copied"].get<long long>(), SummaryNumber(summary, name, 1)) << name;
        EXPECT_EQ(table["refused"].get<long long>(), SummaryNumber(summary, name, 2)) << name;
        sourceRows += table["sourceRows"].get<long long>();
        copied += table["copied"].get<long long>();
        refusedRows += table["refused"].get<long long>();
        if (name == "\"CLIENTES\"") {
            clientes = true;
            EXPECT_EQ(table["refused"].get<long long>(), refused);
            EXPECT_FALSE(table["ok"].get<bool>());
        }
    }
    EXPECT_TRUE(clientes);
    EXPECT_EQ(json["totals"]["sourceRows"].get<long long>(), sourceRows);
    EXPECT_EQ(json["totals"]["copied"].get<long long>(), copied);
    EXPECT_EQ(json["totals"]["refused"].get<long long>(), refusedRows);
    EXPECT_EQ(json["totals"]["refused"].get<long long>(), SummaryNumber(summary, "all tables", 2));
}

TEST_F(CliRun, ADataRunWithoutTheDropPhaseIsIncompleteAndNamesTheTablesItDoubled) {
    // Without the drop phase the data is copied on top of what the full run left in the target.
    const TChild run = RunConvert(Args({"--kinds", "data", "--no-drop-phase"}), Passwords(), State->Work);
    // Read before the next run, which restores the target by running with the drop phase.
    const std::string summary = SummaryText();
    const TChild again = RunConvert(Args({"--kinds", "data"}), Passwords(), State->Work);
    ASSERT_EQ(again.Exit, 0) << again.Err;

    EXPECT_EQ(run.Exit, 1);
    EXPECT_TRUE(Contains(run.Out, "TARGET INCOMPLETE")) << run.Out;
    // The table without a key took every row a second time; the others
    // refused them.
    auto source = Connect(State->Source);
    // ETIQUETAS has no key, so it accepts every row a second time. With 40 source rows the summary
    // says "40 rows in the source, 80 in the target (rows copied twice?)".
    for (const std::string table : {"ETIQUETAS"}) {
        const long long rows = std::stoll(Scalar(*source, "SELECT COUNT(*) FROM " + table));
        ASSERT_GT(rows, 0) << table;
        EXPECT_TRUE(Contains(summary, fmt::format("  ! table \"{}\": {} rows in the source, {} in the target (rows "
                                                  "copied twice?)\n",
                                                  table, rows, 2 * rows)))
            << summary;
        // Column 3 of a table's line is the target's row count, here twice the source's.
        EXPECT_EQ(SummaryNumber(summary, "\"" + table + "\"", 3), 2 * rows) << table;
    }
    // Keyed tables refused the repeated rows, so CLIENTES is named as well.
    EXPECT_TRUE(Contains(summary, "  ! table \"CLIENTES\": ")) << summary;
}

TEST_F(CliRun, TheSummaryNamesItsFileOnlyWhenTheFileWasWritten) {
    // A file inside a folder that does not exist cannot be created, so writing the summary fails.
    const std::string unwritable = State->Work + "/no-such-folder/summary.txt";
    // --kinds none selects nothing to convert, so the run reaches the summary quickly.
    const TChild run = RunConvert(Args({"--kinds", "none", "--summary", unwritable}), Passwords(), State->Work);
    EXPECT_TRUE(Contains(run.Err, "The run summary could not be written: ")) << run.Err;
    EXPECT_TRUE(Contains(run.Out, "Run summary")) << run.Out;
    // The summary is still printed, without the line naming a file that was not written.
    EXPECT_FALSE(Contains(run.Out, "Summary file:")) << run.Out;
}

TEST_F(CliRun, TheConnectionTestsAndCreatingAndDroppingTheTarget) {
    const auto& env = TestEnv::Get();
    const std::string password = env.Password();
    const TEnv passwords = Passwords();

    // Both connection tests print exactly one success line on standard output.
    TChild test = RunConvert(Args({"--test-source"}), passwords, State->Work);
    EXPECT_EQ(test.Exit, 0) << test.Err;
    EXPECT_EQ(test.Out, "Conexão efetuado com sucesso!\n");
    test = RunConvert(Args({"--test-target"}), passwords, State->Work);
    EXPECT_EQ(test.Exit, 0) << test.Err;
    EXPECT_EQ(test.Out, "Conexão efetuado com sucesso!\n");
    // A target path with no database behind it: exit 1, nothing on standard output, and the
    // connection error on standard error.
    test = RunConvert(Args({"--test-target", "--target-path", env.NewDatabasePath("cli_missing")}), passwords, State->Work);
    EXPECT_EQ(test.Exit, 1);
    EXPECT_EQ(test.Out, "");
    EXPECT_TRUE(Contains(test.Err, "Erro de conexão: ")) << test.Err;

    // The target on the server of the settings file.
    const std::string path = env.NewDatabasePath("cli_created");
    const std::vector<std::string> where{"--target-path", path};
    // Appends the action after the settings, system and target path, so each call runs a single
    // action on PATH.
    auto with = [&](std::string action) {
        auto args = Args(where);
        args.push_back(std::move(action));
        return args;
    };
    const TChild create = RunConvert(with("--create-target"), passwords, State->Work);
    EXPECT_EQ(create.Exit, 0) << create.Err << create.Out;
    EXPECT_EQ(create.Err, "");
    // SYSDBA exists on the server: a note between the two lines.
    EXPECT_EQ(create.Out.rfind("Criando a base de dados...\nThe user SYSDBA exists already on the server", 0), 0u)
        << create.Out;
    EXPECT_TRUE(create.Out.ends_with("\nBase de dados criada...\n")) << create.Out;
    EXPECT_TRUE(fs::exists(path));
    const TChild drop = RunConvert(with("--drop-target"), passwords, State->Work);
    EXPECT_EQ(drop.Exit, 0) << drop.Err << drop.Out;
    // Dropping prints exactly these two lines and removes the file.
    EXPECT_EQ(drop.Out, "Preparando banco de dados...\nBase de dados excluida...\n");
    EXPECT_FALSE(fs::exists(path));

    // Dropping what is not there fails, on the error log, with the window's
    // block.
    const TChild again = RunConvert(with("--drop-target"), passwords, State->Work);
    EXPECT_EQ(again.Exit, 1);
    // The error block opens with a line of 50 '=' characters followed by the connection error
    // line.
    EXPECT_TRUE(Contains(again.Err, std::string(50, '=') + "\nErro ao conectar\n")) << again.Err;
    // None of the three runs may print the server password.
    for (const TChild* child : {&create, &drop, &again}) EXPECT_FALSE(Contains(child->Out + child->Err, password));
}

// The user id of the test server's process.
std::optional<uid_t> ServerUser() {
    // ServerHome is empty when the test environment has no server home; the owner check is then
    // skipped.
    const std::string home = TestEnv::Get().ServerHome();
    if (home.empty()) return std::nullopt;
    // The server's process id, as written in firebird.pid in its home folder.
    std::string pid = ReadText(fs::path(home) / "firebird.pid");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    struct stat info {};
    // /proc/<pid> is owned by the process's user, so stat gives the server's uid; nothing is
    // returned when the process is not there.
    if (pid.empty() || ::stat(("/proc/" + pid).c_str(), &info) != 0) return std::nullopt;
    return info.st_uid;
}

TEST_F(CliRun, WithAHostTheServerCreatesAndDropsAndThisMachinesFirebirdIsLeftAlone) {
    // This process's Firebird configuration is a home of its own: an embedded
    // engine at work would use its lock folder, and a user made outside the
    // server would go into its security database.
    const auto& env = TestEnv::Get();
    // A fresh Firebird home beside the test databases, given only to this test's runs.
    const fs::path home = fs::path(env.NewDatabasePath("cli_home")).parent_path() / "home";
    // The helper script builds the home; its output is shown when it fails.
    const auto built = ExecAndWait({std::string(ORVIK_SOURCE_DIR) + "/scripts/fbserver.sh", "home", home.string()}, "");
    ASSERT_EQ(built.ExitCode, 0) << built.Output;
    // The home's security database, snapshotted so any write to it by the runs can be seen.
    const fs::path security = home / "security3.fdb";
    const std::string securityBefore = ReadText(security);
    const auto securityTime = fs::last_write_time(security);
    TEnv vars = Passwords();
    // FIREBIRD and FIREBIRD_LOCK send the client's configuration and lock files to the fresh home.
    vars["FIREBIRD"] = home.string();
    vars["FIREBIRD_LOCK"] = (home / "lock").string();

    const std::string path = env.NewDatabasePath("cli_through_server");
    const TChild create = RunConvert(Args({"--target-path", path, "--create-target"}), vars, State->Work);
    EXPECT_EQ(create.Exit, 0) << create.Err << create.Out;
    ASSERT_TRUE(fs::exists(path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // When the server's user is known, the new database must belong to it, showing the server
    // created the file rather than this process.
    if (const auto server = ServerUser()) {
        EXPECT_EQ(info.st_uid, *server);
    }
    // An empty lock folder shows that no embedded engine worked from this home.
    EXPECT_TRUE(fs::is_empty(home / "lock")) << "an embedded engine made the file";
    // (A failed attachment, as the drop's closing test connection is, has
    // the client try its embedded engine after the server: that leaves an
    // empty fb_init there, and nothing else.)
    const TChild drop = RunConvert(Args({"--target-path", path, "--drop-target"}), vars, State->Work);
    EXPECT_EQ(drop.Exit, 0) << drop.Err << drop.Out;
    EXPECT_FALSE(fs::exists(path));

    // Both content and modification time must be unchanged: no user was written to the local
    // security database.
    EXPECT_TRUE(ReadText(security) == securityBefore) << "the home's security database changed";
    EXPECT_EQ(fs::last_write_time(security), securityTime);
}

TEST_F(CliRun, AnInterruptedCreateEndsIsqlAndLeavesNoPasswordOnDisk) {
    const auto& env = TestEnv::Get();
    const fs::path folder = fs::path(env.NewDatabasePath("cli_interrupt")).parent_path();
    // isql that waits for good once it gets user.sql (on its standard
    // input), after telling its process id; create.sql goes well.
    const fs::path marker = folder / "isql-waits";
    const fs::path fake = folder / "fake-isql";
    // The loop leaves the last argument in $last. Only the run fed on /dev/stdin writes its
    // process id, by writing a temporary file and renaming it so the test does not read half a
    // file. exec keeps that process id for sleep.
    WriteText(fake, fmt::format("#!/bin/sh\nfor last; do :; done\n"
                                "if [ \"$last\" = /dev/stdin ]; then\n"
                                "  echo $$ > '{0}.tmp' && mv '{0}.tmp' '{0}'\n"
                                "  exec sleep 600\n"
                                "fi\nexit 0\n",
                                marker.string()));
    // Owner read, write and execute, so the run can start the script.
    fs::permissions(fake, fs::perms::owner_all);
    // What an earlier version left: user.sql with a password in clear.
    WriteText(fs::path(State->Work) / "user.sql", "CREATE USER X PASSWORD 'old secret';\n");
    const std::string password = "Interrupt-Secret-77";
    const std::string path = env.NewDatabasePath("cli_interrupted");

    // Started without waiting, so the test can signal it while the fake isql sleeps.
    const TStarted started = StartConvert(
        Args({"--target-path", path, "--isql", fake.string(), "--create-target"}),
        Passwords(env.Password(), password), State->Work);
    // Polls every 20 ms, for up to 60 seconds, for the marker that says isql has started on
    // user.sql.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) ::usleep(20 * 1000);
    const bool waited = fs::exists(marker);
    ::kill(started.Pid, SIGTERM);
    const TChild run = FinishConvert(started);
    // Asserted after FinishConvert, so the child is reaped even when the marker never came.
    ASSERT_TRUE(waited) << run.Err << run.Out;

    EXPECT_EQ(run.Exit, 1);
    EXPECT_TRUE(Contains(run.Err, "Stopped: isql was ended while it ran user.sql")) << run.Err;
    std::string isqlPid = ReadText(marker);
    // Removes the newline that echo put after the process id.
    isqlPid.pop_back();
    // Signal 0 only tests whether the process exists; a nonzero result means the run ended isql.
    EXPECT_NE(::kill(std::stoi(isqlPid), 0), 0) << "isql still runs";
    // No user.sql remains, and no regular file in the folder holds the password.
    for (const auto& entry : fs::directory_iterator(State->Work)) {
        EXPECT_NE(entry.path().filename(), "user.sql");
        if (entry.is_regular_file()) {
            EXPECT_FALSE(Contains(ReadText(entry.path()), password)) << entry.path();
        }
    }
    EXPECT_FALSE(Contains(run.Out + run.Err, password));
}

TEST_F(CliRun, WhileTheBuiltInSecretTextsAreInUseARunSaysSoOnce) {
    const std::string settings = ReadText(State->Settings);
    const std::string own = (fs::path(State->Work) / "own-secrets.ini").string();
    // The same settings plus a Secrets section with texts of its own, so no built-in text is used.
    WriteText(own, settings + "[Secrets]\nSuperAdmin=a site's own 1\nAdmin=a site's own 2\nSubAdmin=a site's own 3\n"
                              "User=a site's own 4\n");
    struct Case {
        const char* Name;
        std::string Settings;
        int Lines;
    };
    // Built-in texts lead to one warning line on standard output and one note in the summary; the
    // site's own texts lead to none.
    for (const Case& c : {Case{"built-in texts", State->Settings, 1}, Case{"the site's own texts", own, 0}}) {
        SCOPED_TRACE(c.Name);
        // A dry run to a script file is enough for the warning to be printed.
        const TChild dry = RunConvert({"--settings", c.Settings, "--system", State->System, "--dry-run", "--script",
                                       (fs::path(State->Work) / "secrets.sql").string()},
                                      Passwords(), State->Work);
        ASSERT_EQ(dry.Exit, 0) << dry.Err << dry.Out;
        const std::string summary = SummaryText();
        EXPECT_EQ(CountOf(dry.Out, "come from the built-in texts, which are published with the program"), c.Lines)
            << dry.Out;
        EXPECT_EQ(CountOf(summary, "the texts can be set in the settings file's \"Secrets\" section"), c.Lines)
            << summary;
    }
}

TEST_F(CliRun, OnATerminalProgressIsRewrittenInPlaceWithTheRateOfTheCopy) {
    // The rows again: emptied in the drop phase, copied in the create phase.
    const TChild run = RunOnTerminal(Args({"--kinds", "data"}), Passwords(), State->Work);
    ASSERT_EQ(run.Exit, 0) << run.Out;
    // Carriage returns move back to the line's start for each redraw.
    EXPECT_TRUE(Contains(run.Out, "\r")) << run.Out;
    // The escape sequence clears to the end of the line, so a shorter progress text leaves no old
    // characters.
    EXPECT_TRUE(Contains(run.Out, "\x1b[K")) << run.Out;
    // Counters are padded to seven digits; the 300 of 300 line comes with a rate and no time left.
    EXPECT_TRUE(std::regex_search(run.Out, std::regex(R"(\[0000300/0000300\]  [0-9]+ rows/s, 00:00:00 left)")))
        << run.Out;
    EXPECT_TRUE(Contains(run.Out, "TARGET COMPLETE")) << run.Out;
    auto target = Connect(State->Target);
    // The table's 300 rows are in the target after the copy.
    EXPECT_EQ(Scalar(*target, "SELECT COUNT(*) FROM ITENS"), "300");
}

TEST_F(CliRun, APromptOnTheTerminalReadsThePasswordWithoutEcho) {
    const std::string password = TestEnv::Get().Password();
    // With no password variables the program must prompt; the answer is written once "(source): "
    // has appeared.
    const TChild run = RunOnTerminal(Args({"--test-source"}), {}, State->Work, "(source): ", password + "\n");
    EXPECT_EQ(run.Exit, 0) << run.Out;
    EXPECT_TRUE(Contains(run.Out, "Password of SYSDBA on ")) << run.Out;
    EXPECT_TRUE(Contains(run.Out, "Conexão efetuado com sucesso!")) << run.Out;
    // The password never shows on the terminal, so the prompt turned echo off before it was typed.
    EXPECT_FALSE(Contains(run.Out, password)) << run.Out;
}

// ---- the dry run's script format -------------------------------------------------------

TEST(CliScript, EveryKindOfTextRunsThroughIsqlAsTheEngineWouldRunIt) {
    const auto& env = TestEnv::Get();
    if (!env.HasServer()) GTEST_SKIP() << "no test server";
    // The statements are written as one isql script, which then runs on a fresh database.
    TIsqlScript script;
    script.Comment("A comment that tries to end itself */ early");
    // Trailing semicolons, blanks and CR LF are the text's, not a statement.
    script.Statement("CREATE TABLE T_SEMI (X INTEGER, Y VARCHAR(10));;  \r\n");
    // A body with semicolons and the usual terminator inside a literal.
    script.Statement("CREATE PROCEDURE P_CARET RETURNS (R VARCHAR(10)) AS\r\nBEGIN\r\n  R = 'a^b';\r\n  "
                     "SUSPEND;\r\nEND");
    script.Statement("EXECUTE BLOCK AS BEGIN INSERT INTO T_SEMI VALUES (1, 'x;y'); END");
    // A text that ends in a line comment keeps its terminator out of it.
    script.Statement("CREATE VIEW V_ONE (X) AS SELECT X FROM T_SEMI -- the only row");
    // A blank text adds no statement: six calls give five statements.
    script.Statement("   ");
    script.Statement("INSERT INTO T_SEMI VALUES (2, 'plain')");
    EXPECT_EQ(script.Statements(), 5);
    const std::string text = script.Text();
    // "!!" is the terminator because "^" appears inside a literal of the procedure.
    EXPECT_TRUE(Contains(text, "SET TERM !! ;")) << text;

    const std::string path = env.NewDatabasePath("cli_script");
    test::CreateDatabase(path, "COMMIT;", "ISO8859_1");
    // The whole script must run without an error in isql.
    ASSERT_NO_THROW(test::ExecuteScript(path, text)) << text;
    auto c = test::ConnectTestDatabase(test::SharedClientLibraries(), path, "ISO8859_1");
    // The literal came through whole, terminator character included.
    EXPECT_EQ(Scalar(*c, "SELECT R FROM P_CARET"), "a^b");
    // Both rows exist in ID order, and the semicolon inside the literal survived.
    EXPECT_EQ(Scalar(*c, "SELECT LIST(Y, '|') FROM (SELECT Y FROM T_SEMI ORDER BY X)"), "x;y|plain");
    // The view was created despite its trailing line comment, and sees both rows.
    EXPECT_EQ(Scalar(*c, "SELECT COUNT(*) FROM V_ONE"), "2");
}

// ---- the command line ---------------------------------------------------------------

TEST(CliCommandLine, AMistakeOnTheCommandLineExitsWithTwoAndTouchesNothing) {
    // A folder that exists, so the runs have somewhere to start; nothing should be written in it.
    const std::string folder = TestEnv::Get().TempDir();
    const std::vector<std::vector<std::string>> cases = {
        {"--no-such-option"},
        {"--process", "--test-source"},
        {"--records", "many"},
        {"--records"},
        {"--kinds", "tables,tablez"},
        {"--password=s3cr3t-value"},
        {"--target-password", "s3cr3t-value"},
        {"--script", "x.sql"},
        {"--dry-run", "--test-target"},
        {"--settings", folder + "/no-such-file.ini"},
        {"s3cr3t-value"},
        {"--help=yes"},
        {"--system", "../escape"},
        {"--timeout", "0"},
        {"--timeout", "soon"},
        {"--jobs", "x"},
        {"--resume", "--dry-run"},
        {"--resume", "--test-target"},
        {"--resume", "--kinds", "tables"},
        {"--check-rows", "3"},
        {"--check", "--check-rows", "many"},
        {"--check", "--check-rows", "-1"},
        {"--report", "check.json"},
        {"--check", "--dry-run"},
        {"--check", "--summary", "x.txt"},
        {"--check", "--process"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        // An empty extra environment: no password variables reach the program.
        const TChild run = RunConvert(args, {}, folder);
        // Every mistake exits with 2, prints nothing on standard output and points to --help.
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_TRUE(Contains(run.Err, "Try orvik-convert --help.")) << run.Err;
        // A secret given on the command line must not be echoed back in the error message.
        EXPECT_FALSE(Contains(run.Err, "s3cr3t-value")) << run.Err;
    }
}

TEST(CliCommandLine, KindsWithoutABoxOfTheirOwnFollowTheirBoxUnlessNamed) {
    const auto& env = TestEnv::Get();
    if (!env.HasServer()) GTEST_SKIP() << "no test server";
    // The same empty database serves as source and target; with both phases off, neither is
    // changed.
    const std::string source = env.NewDatabasePath("cli_kinds_source");
    test::CreateDatabase(source, "COMMIT;");
    const fs::path work = fs::path(source).parent_path();
    // "KND" plus the process id modulo 100000, so concurrent runs write different files.
    const std::string system = "KND" + std::to_string(::getpid() % 100000);
    WriteText(work / ("ChangeTypes" + system + ".txt"), "# no entries\r\n");
    const std::string settings = (work / "kinds.ini").string();
    WriteText(settings, fmt::format("[Edit]\nHostOrigem={0}\nPortaOrigem={1}\nPathOrigem={2}\nUsuarioOrigem={3}\n"
                                    "DriverOrigem={4}\nHostDestino={0}\nPortaDestino={1}\nPathDestino={2}\n"
                                    "UsuarioDestino={3}\nDriverDestino={4}\n",
                                    env.Host(), env.Port(), source, env.User(), env.ClientLibrary()));
    // The summary names the kinds a run selected; neither phase runs.
    const std::pair<std::string, std::string> cases[] = {
        {"domains", "domains, functions"},
        {"functions", "functions"},
        {"domains,-functions", "domains"},
        {"users,views", "users, views, privileges"},
        {"privileges", "privileges"},
        {"all,-domains,-users",
         "constraints, data, exceptions, generators, procedures, tables, triggers, views, descriptions"},
        {"all,-users,+privileges",
         "constraints, data, domains, exceptions, generators, procedures, tables, triggers, views, descriptions, "
         "functions, privileges"},
    };
    for (const auto& [kinds, named] : cases) {
        SCOPED_TRACE(kinds);
        const TChild run =
            RunConvert({"--settings", settings, "--system", system, "--kinds", kinds, "--no-drop-phase",
                        "--no-create-phase"},
                       {{"ORVIK_SOURCE_PASSWORD", env.Password()}, {"ORVIK_TARGET_PASSWORD", env.Password()}},
                       work.string());
        EXPECT_EQ(run.Exit, 0) << run.Err;
        const std::string summary = ReadText(work / ("RunSummary" + system + ".txt"));
        const auto at = summary.find("Kinds: ");
        ASSERT_NE(at, std::string::npos) << summary;
        // The text after "Kinds: ", which is 7 characters long, up to the end of its line.
        EXPECT_EQ(summary.substr(at + 7, summary.find('\n', at) - at - 7), named);
    }
}

TEST(CliCommandLine, HelpListsEveryActionAndOption) {
    // Help needs no server and no settings.
    const TChild run = RunConvert({"--help"}, {}, TestEnv::Get().TempDir());
    EXPECT_EQ(run.Exit, 0);
    EXPECT_EQ(run.Err, "");
    // Every action, option, password variable and the exit-status section must appear on standard
    // output.
    for (const char* option :
         {"--process", "--test-source", "--test-target", "--create-target", "--drop-target", "--settings", "--system",
          "--source-path", "--source-host", "--source-port", "--source-user", "--source-client", "--target-path",
          "--target-host", "--target-port", "--target-user", "--target-client", "--isql", "--kinds", "--drop-phase",
          "--no-drop-phase", "--create-phase", "--no-create-phase", "--change-sysdba", "--no-change-sysdba",
          "--table", "--records", "--resume", "--timeout", "--jobs", "--dry-run", "--script", "--prompt-passwords",
          "--summary", "--help",
          "--check", "--check-rows", "--report",
          "ORVIK_SOURCE_PASSWORD", "ORVIK_TARGET_PASSWORD", "ISC_PASSWORD", "Exit status"})
        EXPECT_TRUE(Contains(run.Out, option)) << option;
}

// ---- the pre-flight check ------------------------------------------------------------

// A source with three independent problems, each with objects that fail
// because of it, and rows a Firebird 3 target refuses:
// - a domain whose check reads a table, which the run creates after the
//   domains; a table of that domain, a trigger and a key on the table;
// - a view whose call the dictionary turns into an external function of
//   Firebird 2 days (STRLEN), and a procedure reading the view;
// - a procedure whose variable the dictionary renames to a word Firebird 3
//   reserves (OFFSET);
// - two rows that break a rule added to their domain after they were
//   stored.
// SMALLINT, an inactive index and text in the character set NONE convert
// with a difference.
const char* const kCheckSource = R"(
CREATE DOMAIN D_NAME AS VARCHAR(40);
CREATE DOMAIN D_QTY AS SMALLINT;
CREATE TABLE CUSTOMERS (ID INTEGER NOT NULL, NAME D_NAME, QTY D_QTY, CONSTRAINT PK_CUSTOMERS PRIMARY KEY (ID));
CREATE INDEX IX_CUSTOMERS_NAME ON CUSTOMERS (NAME);
ALTER INDEX IX_CUSTOMERS_NAME INACTIVE;
INSERT INTO CUSTOMERS VALUES (1, 'Ann', 3);
INSERT INTO CUSTOMERS VALUES (2, 'Bob with a long name', -1);
INSERT INTO CUSTOMERS VALUES (3, 'Cy', -2);
INSERT INTO CUSTOMERS VALUES (4, 'Di', 5);
COMMIT;
ALTER DOMAIN D_QTY ADD CHECK (VALUE >= 0);
CREATE DOMAIN D_CUSTOMER_REF AS INTEGER CHECK (VALUE IS NULL OR VALUE IN (SELECT ID FROM CUSTOMERS));
CREATE TABLE ORDERS (ID INTEGER NOT NULL, CUSTOMER D_CUSTOMER_REF, AMOUNT NUMERIC(15,2),
                     CONSTRAINT PK_ORDERS PRIMARY KEY (ID));
CREATE VIEW V_NAME_LEN (ID, LEN) AS SELECT ID, CHAR_LENGTH(NAME) FROM CUSTOMERS;
SET TERM ^;
CREATE TRIGGER TR_ORDERS_BI FOR ORDERS BEFORE INSERT AS BEGIN IF (NEW.AMOUNT IS NULL) THEN NEW.AMOUNT = 0; END^
CREATE PROCEDURE P_LONG_NAMES RETURNS (ID INTEGER) AS
BEGIN FOR SELECT ID FROM V_NAME_LEN WHERE LEN > 10 INTO :ID DO SUSPEND; END^
CREATE PROCEDURE P_COUNTER RETURNS (TOTAL INTEGER) AS DECLARE VARIABLE ITEM_POS INTEGER;
BEGIN ITEM_POS = 0; FOR SELECT ID FROM CUSTOMERS INTO :TOTAL DO ITEM_POS = ITEM_POS + 1; TOTAL = :ITEM_POS; SUSPEND;
END^
SET TERM ;^
COMMIT;
)";
// Firebird 2 habits, made up for the fixture.
const char* const kCheckDictionary = "# Firebird 2 habits\r\n|CHAR_LENGTH(|STRLEN(|\r\n|ITEM_POS|OFFSET|\r\n";

struct TCheckFixture {
    // Work folder, settings file, source database, target path (never created by a check), and the
    // JSON report path.
    std::string Work, Settings, Source, Target, Json;
};

// Each test builds its own source from a script and runs --check on it; the checks write reports
// and scratch databases, never a target.
class CliCheck : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
    }

    // A source from ASCRIPT, a settings file pointing at it and at a target
    // that does not exist, and the system's dictionary.
    static TCheckFixture MakeFixture(const std::string& AName, const std::string& AScript) {
        const auto& env = TestEnv::Get();
        TCheckFixture f;
        // The folder holding the test databases, which also takes the settings and dictionary
        // files.
        f.Work = fs::path(env.NewDatabasePath(AName + "_work")).parent_path().string();
        f.Source = env.NewDatabasePath(AName + "_source");
        test::CreateDatabase(f.Source, AScript);
        // Only a path: the target is not created, and the tests confirm it still does not exist.
        f.Target = env.NewDatabasePath(AName + "_target");
        f.Json = f.Work + "/check.json";
        // The dictionary for system CHK, which Args passes on every check.
        WriteText(fs::path(f.Work) / "ChangeTypesCHK.txt", kCheckDictionary);
        f.Settings = (fs::path(f.Work) / "check.ini").string();
        // RecordsLog=10 prints progress every ten rows, so a copy prints "Record: " lines early.
        WriteText(f.Settings, fmt::format("[Check]\nSuperAdmin=0\n[Edit]\nHostOrigem={0}\nPortaOrigem={1}\n"
                                          "PathOrigem={2}\nUsuarioOrigem={3}\nDriverOrigem={4}\nHostDestino={0}\n"
                                          "PortaDestino={1}\nPathDestino={5}\nUsuarioDestino={3}\nDriverDestino={4}\n"
                                          "RecordsLog=10\n",
                                          env.Host(), env.Port(), f.Source, env.User(), env.ClientLibrary(), f.Target));
        return f;
    }

    static std::vector<std::string> Args(const TCheckFixture& f, std::vector<std::string> AExtra) {
        // Every run is a check for system CHK; EXTRA follows.
        std::vector<std::string> args{"--settings", f.Settings, "--system", "CHK", "--check"};
        args.insert(args.end(), AExtra.begin(), AExtra.end());
        return args;
    }

    static TEnv Passwords() {
        return {{"ORVIK_SOURCE_PASSWORD", TestEnv::Get().Password()},
                {"ORVIK_TARGET_PASSWORD", TestEnv::Get().Password()}};
    }

    // Throws when the file is missing or not valid JSON, which fails the test.
    static nlohmann::json ReadJson(const std::string& APath) {
        std::ifstream in(APath);
        return nlohmann::json::parse(in);
    }

    // The problem of the report named ANAME (of the kind AKIND when given).
    static const nlohmann::json& Problem(const nlohmann::json& AReport, const std::string& AName,
                                         const std::string& AKind = {}) {
        // The first problem with that name, restricted to the kind when one is given; no match
        // throws.
        for (const auto& problem : AReport["problems"])
            if (problem["name"] == AName && (AKind.empty() || problem["kind"] == AKind)) return problem;
        throw std::runtime_error("no problem " + AName);
    }
    static std::string RootName(const nlohmann::json& AReport, const nlohmann::json& AProblem) {
        // "root" is a 1-based index into the problems array, so a root of 3 names problems[2].
        return AReport["problems"][AProblem["root"].get<int>() - 1]["name"];
    }

    // The file of the scratch database the run names in its process log
    // ("host/port:path", or the path when it is embedded).
    static std::string ScratchOf(const std::string& AOut) {
        // Captures everything after the message to the end of its line.
        static const std::regex created("Scratch database of the check created: ([^\n]+)");
        std::smatch m;
        if (!std::regex_search(AOut, m, created)) return {};
        const std::string database = m[1].str();
        // A path starting with '/' is kept whole; "host/3050:/data/x.fdb" gives "/data/x.fdb", the
        // text after the first ':'.
        return database[0] == '/' ? database : database.substr(database.find(':') + 1);
    }
};

TEST_F(CliCheck, OneCheckListsEveryRootWithItsClassAndEveryDependentUnderItsRoot) {
    const TCheckFixture f = MakeFixture("check_roots", kCheckSource);
    ASSERT_FALSE(fs::exists(f.Target));
    // Tries three rows per table and writes the JSON report.
    const TChild run = RunConvert(Args(f, {"--check-rows", "3", "--report", f.Json}), Passwords(), f.Work);
    EXPECT_EQ(run.Exit, 1) << run.Err << run.Out;
    const auto report = ReadJson(f.Json);
    EXPECT_EQ(report["format"], "orvik-check-report");
    EXPECT_FALSE(report["verdict"]["clean"].get<bool>());

    // Every root with its class, and nothing else a root.
    std::map<std::string, std::string> roots;
    // report["roots"] lists 1-based problem ids; each is keyed by kind and name and mapped to its
    // class.
    for (const int id : report["roots"]) {
        const auto& root = report["problems"][id - 1];
        roots[root["kind"].get<std::string>() + " " + root["name"].get<std::string>()] = root["class"];
    }
    const std::map<std::string, std::string> expectedRoots{
        {"domains DM_CUSTOMER_REF", "created-later"},
        {"views V_NAME_LEN", "unknown-function"},
        {"procedures P_COUNTER", "reserved-word"},
        {"data CUSTOMERS", "refused-row"},
    };
    // Exactly the four roots, so no dependent was reported as a root.
    EXPECT_EQ(roots, expectedRoots);

    // Every dependent under its root.
    const std::pair<const char*, const char*> dependents[] = {
        {"ORDERS", "DM_CUSTOMER_REF"}, {"TR_ORDERS_BI", "DM_CUSTOMER_REF"},
        {"PK_ORDERS", "DM_CUSTOMER_REF"}, {"P_LONG_NAMES", "V_NAME_LEN"}};
    for (const auto& [name, root] : dependents) {
        SCOPED_TRACE(name);
        // For ORDERS the kind is given, so the tables problem is the one checked; the others are
        // matched by name alone.
        const auto& problem = Problem(report, name, name == std::string("ORDERS") ? "tables" : "");
        EXPECT_EQ(problem["class"], "dependency");
        EXPECT_EQ(RootName(report, problem), root);
    }
    // The trigger hangs under the table it belongs to, not directly under the root.
    EXPECT_EQ(Problem(report, "TR_ORDERS_BI")["parent"], Problem(report, "ORDERS", "tables")["id"]);

    // The lines that fix the two roots the dictionary reaches, tried on the
    // scratch database; none for the domain, whose text runs as read.
    EXPECT_EQ(Problem(report, "V_NAME_LEN")["suggestions"][0]["line"], "|STRLEN(|CHAR_LENGTH(|");
    EXPECT_TRUE(Problem(report, "V_NAME_LEN")["verified"].get<bool>());
    EXPECT_EQ(Problem(report, "P_COUNTER")["suggestions"][0]["line"], "|OFFSET|\"OFFSET\"|");
    EXPECT_TRUE(Problem(report, "P_COUNTER")["verified"].get<bool>());
    // No line is suggested for the domain, whose text runs as read.
    EXPECT_TRUE(Problem(report, "DM_CUSTOMER_REF")["suggestions"].empty());
    EXPECT_TRUE(Contains(Problem(report, "P_COUNTER")["statement"], "DECLARE VARIABLE OFFSET INTEGER"))
        << "the statement is shown after the dictionary";

    // Three rows tried, two refused; what converts with a difference.
    EXPECT_EQ(Problem(report, "CUSTOMERS", "data")["rows"].size(), 2u);
    ASSERT_EQ(report["tables"].size(), 1u);
    EXPECT_EQ(report["tables"][0]["read"], 3);
    EXPECT_EQ(report["tables"][0]["refused"], 2);
    std::map<std::string, nlohmann::json> differences;
    // Differences are keyed by their text; each maps to its counts.
    for (const auto& difference : report["differences"]) differences[difference["what"]] = difference["counts"];
    EXPECT_EQ(differences["SMALLINT widened to INTEGER"]["columns"], 1);
    EXPECT_EQ(differences["inactive indexes left out"]["indexes"], 1);
    EXPECT_EQ(differences["character set NONE read as ISO8859_1"]["columns"], 1);

    // The text says the same on standard output.
    EXPECT_TRUE(Contains(run.Out, "WOULD FAIL - 11 objects would not convert, from 4 root problems")) << run.Out;
    EXPECT_TRUE(Contains(run.Out, "       |STRLEN(|CHAR_LENGTH(|\n")) << run.Out;
    EXPECT_TRUE(Contains(run.Out, "- Trigger TR_ORDERS_BI (Triggers): Table unknown ORDERS")) << run.Out;
    // The source's grants on a failed object hang under its root, named as
    // the grant reads.
    EXPECT_TRUE(Contains(run.Out, "- Privilege \"ORDERS\" -> USER \"SYSDBA\" (Privileges of the source): "
                                  "Table ORDERS does not exist"))
        << run.Out;

    // The target was never made, the scratch database is gone, and no file
    // of a run was written.
    EXPECT_FALSE(fs::exists(f.Target));
    const std::string scratch = ScratchOf(run.Out);
    ASSERT_FALSE(scratch.empty()) << run.Out;
    // The scratch database is made in the target's folder.
    EXPECT_EQ(fs::path(scratch).parent_path(), fs::path(f.Target).parent_path());
    EXPECT_FALSE(fs::exists(scratch));
    // Nothing is left in the target's folder once the check is done.
    EXPECT_TRUE(fs::is_empty(fs::path(f.Target).parent_path()));
    EXPECT_TRUE(report["run"]["scratchRemoved"].get<bool>());
    // A check writes none of a conversion's files.
    for (const char* file : {"RunSummaryCHK.txt", "ChangeTypesCHK01.txt", "DataRejectsCHK.txt"})
        EXPECT_FALSE(fs::exists(fs::path(f.Work) / file)) << file;
}

TEST_F(CliCheck, TheSuggestedLinesMakeTheNextCheckClean) {
    const TCheckFixture f = MakeFixture("check_clean", kCheckSource);
    // Without --check-rows, the first check reports the same roots.
    const TChild first = RunConvert(Args(f, {"--report", f.Json}), Passwords(), f.Work);
    ASSERT_EQ(first.Exit, 1) << first.Err << first.Out;
    std::string lines;
    const auto firstReport = ReadJson(f.Json);
    // Collects every suggestion's line, each ended with CR LF as in the dictionary file.
    for (const auto& problem : firstReport["problems"])
        for (const auto& suggestion : problem["suggestions"]) lines += suggestion["line"].get<std::string>() + "\r\n";
    ASSERT_EQ(lines, "|STRLEN(|CHAR_LENGTH(|\r\n|OFFSET|\"OFFSET\"|\r\n");
    // The suggested lines are added after the dictionary's own lines.
    WriteText(fs::path(f.Work) / "ChangeTypesCHK.txt", kCheckDictionary + lines);

    // The lines fixed their roots and what failed because of them; the
    // domain, which no line reaches, is left.
    const TChild second = RunConvert(Args(f, {"--report", f.Json}), Passwords(), f.Work);
    EXPECT_EQ(second.Exit, 1) << second.Err << second.Out;
    const auto report = ReadJson(f.Json);
    // Only the domain remains a root.
    ASSERT_EQ(report["roots"].size(), 1u) << report.dump(2);
    EXPECT_EQ(report["problems"][report["roots"][0].get<int>() - 1]["name"], "DM_CUSTOMER_REF");
    // Every problem now traces back to the domain; the root's own "root" refers to itself, so it
    // passes too.
    for (const auto& problem : report["problems"]) EXPECT_EQ(RootName(report, problem), "DM_CUSTOMER_REF");

    // With the domain corrected in the source the check is clean. This time
    // without a target server: the scratch database is made here, in a
    // temporary folder of its own, and goes with it.
    test::ExecuteScript(f.Source, "ALTER DOMAIN D_CUSTOMER_REF DROP CONSTRAINT; COMMIT;");
    const fs::path temporary = fs::path(f.Work) / "tmp";
    fs::create_directories(temporary);
    TEnv env = Passwords();
    // TMPDIR sends the scratch database to a folder this test can inspect.
    env["TMPDIR"] = temporary.string();
    // An empty target host, so the scratch database is made locally without a server.
    const TChild third = RunConvert(Args(f, {"--target-host=", "--report", f.Json}), env, f.Work);
    EXPECT_EQ(third.Exit, 0) << third.Err << third.Out;
    EXPECT_EQ(third.Err, "");
    EXPECT_TRUE(Contains(third.Out, "CLEAN - nothing would fail")) << third.Out;
    EXPECT_TRUE(ReadJson(f.Json)["verdict"]["clean"].get<bool>());
    // The scratch file was named inside the temporary folder, and the folder is empty afterwards.
    EXPECT_TRUE(Contains(ScratchOf(third.Out), temporary.string())) << third.Out;
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_FALSE(fs::exists(f.Target));
}

TEST_F(CliCheck, AnInterruptStopsTheCheckAndTheScratchDatabaseGoesToo) {
    // Enough rows that the copy is still running when the interrupt comes.
    const TCheckFixture f = MakeFixture("check_interrupt", R"(
CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, PAD VARCHAR(100));
SET TERM ^;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 200000) DO BEGIN
  INSERT INTO BIG VALUES (:I, 'row ' || :I); I = I + 1; END END^
SET TERM ;^
COMMIT;
)");
    // A row limit above the table's size, so the check tries every row.
    const TStarted started =
        StartConvert(Args(f, {"--check-rows", "1000000", "--report", f.Json}), Passwords(), f.Work);
    // Wait for the copy's first progress line, then interrupt.
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Reads standard output directly until the first progress line, or gives up after 120 seconds.
    while (!Contains(out, "Record: ") && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{started.Out, POLLIN, 0};
        // A time-out or an interrupted poll just tries again.
        if (::poll(&fd, 1, 1000) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(started.Out, buffer, sizeof buffer);
        // End of file means the program ended before copying; the assertion below then fails.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    const bool copying = Contains(out, "Record: ");
    ::kill(started.Pid, SIGINT);
    // FinishConvert keeps reading the same pipe, and the text read before the signal is put in
    // front.
    TChild run = FinishConvert(started);
    run.Out = out + run.Out;
    // Asserted after reaping, so no child is left running.
    ASSERT_TRUE(copying) << run.Out << run.Err;

    EXPECT_EQ(run.Exit, 1);
    EXPECT_TRUE(Contains(run.Out, "CHECK STOPPED")) << run.Out;
    const std::string scratch = ScratchOf(run.Out);
    ASSERT_FALSE(scratch.empty()) << run.Out;
    EXPECT_TRUE(Contains(run.Out, "Scratch database of the check removed: ")) << run.Out << run.Err;
    // The interrupted check still removes its scratch database and leaves the target's folder
    // empty.
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_TRUE(fs::is_empty(fs::path(f.Target).parent_path()));
    const auto report = ReadJson(f.Json);
    // The report records the interruption and the removal, and it is not clean.
    EXPECT_TRUE(report["run"]["interrupted"].get<bool>());
    EXPECT_TRUE(report["run"]["scratchRemoved"].get<bool>());
    EXPECT_FALSE(report["verdict"]["clean"].get<bool>());
}

}  // namespace
}  // namespace orvik
