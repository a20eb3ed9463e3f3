/*
 * Runs isql-fb as a child process for the test fixtures. RunIsql writes the script to a temporary
 * file, builds argv and an environment carrying the server credentials, then forks and execs
 * isql-fb with standard output and standard error joined on one pipe. It reads that pipe until a
 * deadline and then reaps the child. CreateDatabase and ExecuteScript wrap RunIsql: each first
 * checks that TestEnv knows a server and turns a nonzero exit status into std::runtime_error
 * carrying the collected output. TestEnv::Get() supplies the temporary directory, credentials and
 * connection strings for every run.
 */
#include "support/fixture_db.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include "support/test_env.h"

// Declared here because ChildEnvironment walks the process's own environment array directly.
extern char** environ;

namespace orvik::test {
namespace {

// An absolute path because execve does no PATH search.
constexpr const char* kIsql = "/usr/bin/isql-fb";

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : FFd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return FFd; }
    // Setting -1 after closing makes a second Reset, or the destructor after a Reset, do nothing.
    void Reset() {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

// A script file under the temporary directory, removed when released.
class ScriptFile {
public:
    ScriptFile(const std::string& dir, const std::string& text) {
        std::string pattern = dir + "/script-XXXXXX.sql";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // The 4 keeps the ".sql" suffix out of the template, so mkstemps fills in only the six X's
        // before it and creates the file exclusively. The descriptor is then closed and the name
        // reopened as a stream.
        const int fd = ::mkstemps(buffer.data(), 4);
        if (fd < 0) {
            throw std::system_error(errno, std::generic_category(),
                                    fmt::format("cannot create {}", pattern));
        }
        ::close(fd);
        FPath = buffer.data();
        std::ofstream out(FPath, std::ios::binary | std::ios::trunc);
        out << text;
        // Makes the file end with a newline: "SELECT 1;" is written as "SELECT 1;\n", while empty
        // text stays an empty file.
        if (!text.empty() && text.back() != '\n') out << '\n';
        out.close();
        // Checked after close so that a failed flush is reported too.
        if (!out) throw std::runtime_error(fmt::format("cannot write {}", FPath));
    }
    // RunIsql holds the file as a local, so the script is removed on success and on every
    // exception path alike.
    ~ScriptFile() { ::unlink(FPath.c_str()); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// The current environment without ISC_USER/ISC_PASSWORD, plus both set to
// the test server's credentials.
std::vector<std::string> ChildEnvironment(const TestEnv& env) {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Every inherited ISC_USER and ISC_PASSWORD entry is dropped, so the two appended below
        // are the only ones the child sees.
        if (text.rfind("ISC_USER=", 0) == 0 || text.rfind("ISC_PASSWORD=", 0) == 0) continue;
        result.push_back(text);
    }
    result.push_back("ISC_USER=" + env.User());
    result.push_back("ISC_PASSWORD=" + env.Password());
    return result;
}

// The pointers point into the buffers of TEXTS, so TEXTS must stay alive and unchanged until
// execve. The trailing nullptr ends the array as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

IsqlResult RunIsql(const std::string& script, const std::string& database, int timeoutSeconds) {
    const TestEnv& env = TestEnv::Get();
    const ScriptFile file(env.TempDir(), script);

    std::vector<std::string> args = {kIsql, "-q", "-b", "-i", file.Path()};
    if (!database.empty()) args.push_back(database);
    std::vector<std::string> environment = ChildEnvironment(env);
    // argv and envp are built before fork, so the child only hands ready arrays to execve.
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(environment);

    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd isql-fb. The dup2 calls below give the
    // child descriptors 1 and 2 without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        const int devnull = ::open("/dev/null", O_RDONLY);
        // If /dev/null cannot be opened, the inherited standard input stays.
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        ::dup2(writeEnd.Get(), STDOUT_FILENO);
        ::dup2(writeEnd.Get(), STDERR_FILENO);
        ::execve(kIsql, argv.data(), envp.data());
        // Reached only when execve failed. The message goes into the pipe, and status 127 becomes
        // ExitCode.
        const char message[] = "cannot execute /usr/bin/isql-fb\n";
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(127);
    }
    // The parent must drop its write end, or read would never see end of file after isql-fb exits.
    writeEnd.Reset();

    IsqlResult result;
    // With the default of 120, the loop stops 120 s from now whether or not output is still
    // arriving.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{readEnd.Get(), POLLIN, 0};
        // Waits at most the remaining milliseconds, so a silent child cannot hold the loop past
        // the deadline.
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // timeout is detected at the top of the loop
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means every write end is closed, normally because isql-fb has exited.
        if (n <= 0) break;  // end of output
        result.Output.append(buffer, static_cast<size_t>(n));
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
        result.Output += fmt::format("\n[isql-fb killed after {} s]\n", timeoutSeconds);
    }
    int status = 0;
    // Retried on EINTR, so the child is always reaped before returning.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout and a child ended by a signal both give -1. A normal exit gives its status, such
    // as 0, or 127 after a failed execve.
    result.ExitCode = (!timedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

void CreateDatabase(const std::string& path, const std::string& sqlScript,
                    const std::string& charset, int dialect) {
    const TestEnv& env = TestEnv::Get();
    if (!env.HasServer()) {
        throw std::runtime_error(
            "no test server: ORVIK_TEST_FB_* are not set and $ORVIK_TEST_HOME/env is missing "
            "(start one with scripts/fbserver.sh start build/fbtest)");
    }
    const std::string script =
        fmt::format("SET SQL DIALECT {};\nCREATE DATABASE '{}' PAGE_SIZE 8192 DEFAULT CHARACTER SET {};\n{}\n",
                    dialect, env.RemoteDatabase(path), charset, sqlScript);
    // No DATABASE argument is passed: the CREATE DATABASE statement opens the new database for the
    // rest of the script.
    const IsqlResult result = RunIsql(script);
    if (result.ExitCode != 0) {
        throw std::runtime_error(fmt::format("isql-fb failed (exit {}) creating {}:\n{}",
                                             result.ExitCode, path, result.Output));
    }
}

std::string ExecuteScript(const std::string& path, const std::string& sqlScript) {
    const TestEnv& env = TestEnv::Get();
    if (!env.HasServer()) throw std::runtime_error("no test server is known");
    // Unlike in CreateDatabase, isql-fb connects to PATH on the server before the script runs.
    const IsqlResult result = RunIsql(sqlScript, env.RemoteDatabase(path));
    if (result.ExitCode != 0) {
        throw std::runtime_error(fmt::format("isql-fb failed (exit {}) on {}:\n{}",
                                             result.ExitCode, path, result.Output));
    }
    return result.Output;
}

}  // namespace orvik::test
