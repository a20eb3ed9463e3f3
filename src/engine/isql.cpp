// Creating and dropping the target database through isql.
#include "engine/isql.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "engine/run_setup.h"
#include "engine/struct_controller.h"
#include "framework/fb_client.h"
#include "framework/sql_text.h"

extern char** environ;

namespace orvik {

namespace {

namespace fs = std::filesystem;

constexpr const char* kErrorRaised = " error raised, with message : ";
constexpr const char* kLineBreak = "\r\n";
constexpr std::size_t kMaxOutput = 1 << 20;  // kept of a program's output
// The library isql-fb is linked against.
constexpr const char* kIsqlClientName = "libfbclient.so.2";
// isql names the file it reads in its messages; standard input has this one.
constexpr const char* kStandardInput = "/dev/stdin";

// ---- values inside the scripts ----------------------------------------------

void CheckPrintable(std::string_view AWhat, const std::string& AValue) {
    for (const char c : AValue)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw TIsqlValueError(fmt::format("The {} holds a line break or another control character", AWhat));
}

void CheckNotEmpty(std::string_view AWhat, const std::string& AValue) {
    if (AValue.empty()) throw TIsqlValueError(fmt::format("The {} is empty", AWhat));
}

bool ValidUtf8(std::string_view AText) {
    for (std::size_t i = 0; i < AText.size();) {
        const auto lead = static_cast<unsigned char>(AText[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x06 ? 2
                                   : (lead >> 4) == 0x0E ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > AText.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(AText[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// A number written as it stands (dialect, page size).
std::string Number(std::string_view AWhat, const std::string& AValue) {
    CheckNotEmpty(AWhat, AValue);
    for (const char c : AValue)
        if (c < '0' || c > '9') throw TIsqlValueError(fmt::format("The {} \"{}\" is not a number", AWhat, AValue));
    return AValue;
}

// A character set name written as it stands.
std::string CharsetName(std::string_view AWhat, const std::string& AValue) {
    CheckNotEmpty(AWhat, AValue);
    for (const char c : AValue) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '$';
        if (!ok) throw TIsqlValueError(fmt::format("The {} \"{}\" is not a character set name", AWhat, AValue));
    }
    return AValue;
}

// An SQL string literal: single quotes around, inner single quotes doubled.
std::string Literal(std::string_view AWhat, const std::string& AValue) {
    CheckPrintable(AWhat, AValue);
    return fb::QuoteLiteral(AValue);
}

// The new user's password: a plain literal when it is ASCII, else a UTF-8
// literal, which the server reads as UTF-8 whatever the script's character
// set (the password the server keeps is UTF-8, and so is the one the client
// sends at login).
std::string PasswordLiteral(const std::string& AValue) {
    const std::string literal = Literal("password", AValue);
    const bool ascii = std::all_of(AValue.begin(), AValue.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) return literal;
    if (!ValidUtf8(AValue)) throw TIsqlValueError("The password is not UTF-8 text");
    return "_UTF8 " + literal;
}

bool PlainIdentifier(const std::string& AValue) {
    if (AValue.empty() || AValue.size() > 63) return false;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(AValue.front())) return false;
    for (const char c : AValue)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
    return true;
}

// isql takes the database of CONNECT up to the closing quote, without
// undoubling quotes inside: the path is enclosed in the quote it does not
// hold.
std::string ConnectDatabase(const std::string& AValue) {
    CheckNotEmpty("database path", AValue);
    CheckPrintable("database path", AValue);
    if (AValue.find('"') == std::string::npos) return "\"" + AValue + "\"";
    if (AValue.find('\'') == std::string::npos) return "'" + AValue + "'";
    throw TIsqlValueError("The database path holds both a single and a double quote; isql cannot connect to it");
}

// The user of CONNECT: as it stands when it is a plain name, else quoted the
// same way as the database.
std::string ConnectUser(const std::string& AValue) {
    CheckNotEmpty("user name", AValue);
    CheckPrintable("user name", AValue);
    if (PlainIdentifier(AValue)) return AValue;
    if (AValue.find('\'') == std::string::npos) return "'" + AValue + "'";
    if (AValue.find('"') == std::string::npos) return "\"" + AValue + "\"";
    throw TIsqlValueError("The user name holds both a single and a double quote; isql cannot connect with it");
}

// The user of CREATE USER, an SQL identifier: a plain name as it stands,
// anything else as a quoted identifier.
std::string UserIdentifier(const std::string& AValue) {
    CheckNotEmpty("user name", AValue);
    CheckPrintable("user name", AValue);
    if (PlainIdentifier(AValue)) return AValue;
    return fb::QuoteIdentifier(AValue);
}

// ---- script files -----------------------------------------------------------

// Owns a file descriptor.
class TFd {
public:
    explicit TFd(int AFd = -1) : FFd(AFd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }
    void Reset() {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

[[noreturn]] void ThrowErrno(int AError, const std::string& AWhat) {
    throw std::system_error(AError, std::generic_category(), AWhat);
}

// Writes a script for isql, readable and writable by its owner only,
// replacing an earlier file of the same name; returns its absolute path.
std::string WriteScriptFile(const std::string& AFolder, std::string_view AName, const std::string& AText) {
    const std::string path = fs::absolute(fs::path(AFolder.empty() ? "." : AFolder) / AName).string();
    TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    const auto fail = [&](int AError) {
        ::unlink(path.c_str());
        ThrowErrno(AError, fmt::format("Cannot write \"{}\"", path));
    };
    if (fd.Get() < 0) ThrowErrno(errno, fmt::format("Cannot write \"{}\"", path));
    // An earlier file keeps its mode through O_TRUNC.
    if (::fchmod(fd.Get(), 0600) != 0) fail(errno);
    // The text followed by one more line break, as a text list writes it.
    const std::string content = AText + kLineBreak;
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd.Get(), content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd.Release()) != 0) fail(errno);
    return path;
}

// Earlier versions wrote user.sql, the new user's password in clear, beside
// the other scripts and could leave it there.
void RemoveEarlierUserScript(const std::string& AFolder) {
    const fs::path path = fs::path(AFolder.empty() ? "." : AFolder) / IsqlUserFile;
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(path, error))) fs::remove(path, error);
}

// ---- processes -------------------------------------------------------------

using TClock = std::chrono::steady_clock;
constexpr int kPollMs = 100;
constexpr auto kKillAfter = std::chrono::seconds(5);

// The program to start: a name with a slash as it stands, else the first
// executable file of that name in PATH.
std::string ResolveProgram(const std::string& AName) {
    if (AName.empty()) throw std::runtime_error("Cannot start the program: no program named");
    if (AName.find('/') != std::string::npos) return AName;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + AName;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw std::runtime_error(fmt::format("Cannot start the program \"{}\": not found in PATH", AName));
}

std::vector<char*> Pointers(std::vector<std::string>& ATexts) {
    std::vector<char*> pointers;
    pointers.reserve(ATexts.size() + 1);
    for (auto& text : ATexts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A write to a pipe whose reader may have gone: SIGPIPE, which would end a
// program that keeps its default, is blocked in this thread for the write
// and taken away when it came.
ssize_t WriteToPipe(int AFd, const char* AData, std::size_t ASize) {
    sigset_t pipeSignal, saved;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
    const ssize_t n = ::write(AFd, AData, ASize);
    const int error = errno;
    if (n < 0 && error == EPIPE) {
        const timespec now{};
        ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    return n;
}

// ---- isql ------------------------------------------------------------------------

std::string TrimText(std::string AText) {
    const auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
    while (!AText.empty() && blank(AText.back())) AText.pop_back();
    std::size_t first = 0;
    while (first < AText.size() && blank(AText[first])) ++first;
    return AText.substr(first);
}

// One run of isql on one script.
struct TIsqlRun {
    std::string_view File;
    TProcessResult Result;
    TIsqlReport Report;

    bool Failed() const { return Result.ExitCode != 0 || !Report.Failures.empty(); }
    bool Said() const { return !TrimText(Result.Output).empty(); }
    // What isql wrote (already masked), with the script's name.
    std::string Text() const {
        const std::string output = TrimText(Result.Output);
        if (!Failed()) return fmt::format(fmt::runtime(isql_txt::IsqlSaid), File, output);
        if (Result.ExitCode < 0) return fmt::format(fmt::runtime(isql_txt::IsqlSignalled), File, output);
        return fmt::format(fmt::runtime(isql_txt::IsqlFailed), File, Result.ExitCode,
                           output.empty() ? std::string("no message") : output);
    }
    // Only a CREATE USER of a name the security database has already failed:
    // a unique key of the user table (SQLSTATE 23000), nothing else.
    bool OnlyUserExists() const {
        return Result.ExitCode > 0 && !Report.Failures.empty() && TrimText(Report.Other).empty() &&
               std::all_of(Report.Failures.begin(), Report.Failures.end(),
                           [](const TIsqlFailure& AFailure) { return AFailure.SqlState == "23000"; });
    }
    std::string FailureTexts() const {
        std::string text;
        for (const auto& failure : Report.Failures) text += (text.empty() ? "" : "\n") + TrimText(failure.Text);
        return text;
    }
};

// isql with the target's settings: its program, its client library, the
// login in its environment, the scripts' folder and the caller's stop.
class TIsql {
public:
    TIsql(const TConnParams& AConnParams, const std::string& AFolder, std::function<bool()> AStop)
        : FParams(AConnParams), FFolder(AFolder), FClient(AConnParams), FStop(std::move(AStop)) {}

    // A script written to its file in the folder and given with -input.
    TIsqlRun RunFile(std::string_view AName, const std::string& AText) const {
        return Run(AName, WriteScriptFile(FFolder, AName, AText), {});
    }
    // A script given on standard input only: it never reaches the disk.
    TIsqlRun RunInput(std::string_view AName, const std::string& AText) const {
        return Run(AName, kStandardInput, AText + kLineBreak);
    }

private:
    TIsqlRun Run(std::string_view AName, const std::string& APath, const std::string& AInput) const {
        // isql converts the login from its locale's character set: UTF-8,
        // as the texts are, whatever locale the caller has.
        std::vector<std::pair<std::string, std::string>> environment{
            {"ISC_USER", FParams.Username}, {"ISC_PASSWORD", FParams.Password}, {"LC_ALL", "C.UTF-8"}};
        for (const auto& entry : FClient.Environment()) environment.push_back(entry);
        TIsqlRun run;
        run.File = AName;
        run.Result = ExecAndWait({PlatformIsql(FParams.PathISQL), "-q", "-m", "-input", APath}, FFolder,
                                 environment, AInput, FStop);
        run.Result.Output = Masked(run.Result.Output);
        run.Report = ReadIsqlOutput(run.Result.Output);
        return run;
    }

    // isql does not repeat a script's text, but a statement it cannot parse
    // is quoted in part: the password never reaches a log.
    std::string Masked(std::string AText) const {
        const std::string& password = FParams.Password;
        if (password.size() < 4) return AText;
        for (auto at = AText.find(password); at != std::string::npos; at = AText.find(password, at + 8))
            AText.replace(at, password.size(), "********");
        return AText;
    }

    const TConnParams& FParams;
    std::string FFolder;
    TIsqlClientLibrary FClient;
    std::function<bool()> FStop;
};

std::string ErrorText(const std::string& AMessage) {
    return std::string(txt::ConnectionError) + kErrorRaised + AMessage;
}

std::string StoppedText(std::string_view AFile) {
    return ErrorText(fmt::format(fmt::runtime(isql_txt::Stopped), AFile));
}

}  // namespace

// ---- scripts ----------------------------------------------------------------

std::string IsqlCreateScript(const TConnParams& AConnParams) {
    CheckNotEmpty("database path", AConnParams.Database);
    const std::string database = DisplayDatabase(AConnParams.Server, AConnParams.Port, AConnParams.Database);
    std::string text;
    text += " SET SQL DIALECT " + Number("dialect", AConnParams.Dialect) + ";" + kLineBreak;
    text += " SET NAMES " + CharsetName("character set", AConnParams.CharacterSet) + ";" + kLineBreak;
    text += " CREATE DATABASE " + Literal("database path", database) + "   PAGE_SIZE " +
            Number("page size", AConnParams.PageSize) + "   DEFAULT CHARACTER SET " +
            CharsetName("default character set", AConnParams.DefCharacterSet) + ";" + kLineBreak;
    text += std::string(" COMMIT;") + kLineBreak;
    text += std::string(" QUIT;") + kLineBreak;
    return text;
}

std::string IsqlUserScript(const TConnParams& AConnParams) {
    CheckNotEmpty("database path", AConnParams.Database);
    const std::string database = DisplayDatabase(AConnParams.Server, AConnParams.Port, AConnParams.Database);
    std::string text;
    text += " CONNECT " + ConnectDatabase(database) + "   USER " + ConnectUser(AConnParams.Username) + kLineBreak;
    text += std::string(";") + " CREATE USER " + UserIdentifier(AConnParams.Username) + kLineBreak;
    text += "   PASSWORD " + PasswordLiteral(AConnParams.Password) + "   USING PLUGIN SRP;" + kLineBreak;
    text += std::string(" COMMIT;") + kLineBreak;
    text += std::string(" QUIT;") + kLineBreak;
    return text;
}

// The password is not part of the text: isql takes it from ISC_PASSWORD.
std::string IsqlDropScript(const TConnParams& AConnParams) {
    CheckNotEmpty("database path", AConnParams.Database);
    const std::string database = DisplayDatabase(AConnParams.Server, AConnParams.Port, AConnParams.Database);
    std::string text;
    text += " CONNECT " + ConnectDatabase(database) + "   USER " + ConnectUser(AConnParams.Username) + ";" +
            kLineBreak;
    text += std::string(" DROP DATABASE;") + kLineBreak;
    text += std::string(" COMMIT;") + kLineBreak;
    text += std::string(" QUIT;") + kLineBreak;
    return text;
}

// ---- isql's output ---------------------------------------------------------------

TIsqlReport ReadIsqlOutput(const std::string& AOutput) {
    static constexpr std::string_view kFailed = "Statement failed, SQLSTATE = ";
    static constexpr std::string_view kAfterLine = "After line ";
    TIsqlReport report;
    bool inBlock = false;
    std::size_t start = 0;
    while (start < AOutput.size()) {
        const std::size_t end = AOutput.find('\n', start);
        std::string line = AOutput.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? AOutput.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(kFailed, 0) == 0) {
            report.Failures.push_back({TrimText(line.substr(kFailed.size())), line + "\n"});
            inBlock = true;
        } else if (inBlock) {
            report.Failures.back().Text += line + "\n";
            if (line.rfind(kAfterLine, 0) == 0) inBlock = false;
        } else if (!TrimText(line).empty()) {
            report.Other += line + "\n";
        }
    }
    return report;
}

// ---- isql's client library ----------------------------------------------------------

TIsqlClientLibrary::TIsqlClientLibrary(const TConnParams& AConnParams) {
    // The connections' rule: the client library box, else the driver's.
    const std::string& named = !AConnParams.ClientLibPath.empty() ? AConnParams.ClientLibPath : AConnParams.VendorLib;
    const std::string chosen = fb::PlatformClientLibrary(named);
    if (chosen.find('/') == std::string::npos) return;
    std::error_code error;
    const fs::path library = fs::absolute(chosen, error);
    if (error || !fs::is_regular_file(library, error))
        throw TIsqlValueError(fmt::format(fmt::runtime(isql_txt::NoClientLibrary), chosen));
    std::string folder = (fs::temp_directory_path() / "orvik-isql-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) ThrowErrno(errno, "Cannot create a folder for isql's client library");
    FFolder = folder;
    fs::create_symlink(library, fs::path(FFolder) / kIsqlClientName, error);
    if (error) {
        fs::remove_all(FFolder, error);
        throw TIsqlValueError(fmt::format("Cannot link isql's client library to \"{}\"", library.string()));
    }
    const char* current = std::getenv("LD_LIBRARY_PATH");
    FEnvironment.emplace_back("LD_LIBRARY_PATH",
                              FFolder + (current != nullptr && *current != '\0' ? ":" + std::string(current) : ""));
}

TIsqlClientLibrary::~TIsqlClientLibrary() {
    std::error_code ignored;
    if (!FFolder.empty()) fs::remove_all(FFolder, ignored);
}

// ---- running a program ---------------------------------------------------------

TProcessResult ExecAndWait(const std::vector<std::string>& AArguments, const std::string& ACurrentPath,
                           const std::vector<std::pair<std::string, std::string>>& AEnvironment,
                           const std::string& AInput, const std::function<bool()>& AStop) {
    if (AArguments.empty()) throw std::runtime_error("Cannot start the program: no program named");
    const std::string program = ResolveProgram(AArguments.front());

    // Everything the child needs is prepared before the fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> args = AArguments;
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : AEnvironment)
            if (text.size() > name.size() && text.compare(0, name.size(), name) == 0 && text[name.size()] == '=')
                replaced = true;
        if (!replaced) environment.emplace_back(text);
    }
    for (const auto& [name, value] : AEnvironment)
        if (!value.empty()) environment.push_back(name + "=" + value);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(environment);
    const char* folder = ACurrentPath.empty() ? nullptr : ACurrentPath.c_str();
    sigset_t noSignals;
    sigemptyset(&noSignals);
    const pid_t parent = ::getpid();

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) ThrowErrno(errno, "pipe");
    TFd outputRead(output[0]), outputWrite(output[1]);
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) ThrowErrno(errno, "pipe");
    TFd inputRead(input[0]), inputWrite(input[1]);
    // Closed by a successful exec; otherwise the child writes its errno here.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) ThrowErrno(errno, "pipe");
    TFd reportRead(report[0]), reportWrite(report[1]);

    const pid_t pid = ::fork();
    if (pid < 0) ThrowErrno(errno, "fork");
    if (pid == 0) {
        int failure = 0;
        // A group of its own: a Ctrl-C on the terminal is the caller's to
        // handle. TERM when the caller goes, unless it has gone already.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        // The caller may block or ignore signals (an interrupt watch, SIGPIPE):
        // the program starts with the defaults.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(signal, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        if (::dup2(inputRead.Get(), 0) < 0 || ::dup2(outputWrite.Get(), 1) < 0 || ::dup2(outputWrite.Get(), 2) < 0)
            failure = errno;
        else if (folder != nullptr && ::chdir(folder) != 0)
            failure = -errno;  // negative: the folder, not the program
        if (failure == 0) {
            ::execve(program.c_str(), argv.data(), envp.data());
            failure = errno;
        }
        [[maybe_unused]] ssize_t ignored = ::write(reportWrite.Get(), &failure, sizeof failure);
        ::_exit(127);
    }
    outputWrite.Reset();
    inputRead.Reset();
    reportWrite.Reset();

    int status = 0;
    auto wait = [pid, &status](int AOptions) {
        pid_t done;
        while ((done = ::waitpid(pid, &status, AOptions)) < 0 && errno == EINTR) {
        }
        return done;
    };

    int failure = 0;
    ssize_t got;
    do got = ::read(reportRead.Get(), &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        wait(0);
        if (failure < 0)
            throw std::runtime_error(fmt::format("Cannot start the program \"{}\" in the folder \"{}\": {}", program,
                                                 ACurrentPath, std::strerror(-failure)));
        throw std::runtime_error(fmt::format("Cannot start the program \"{}\": {}", program, std::strerror(failure)));
    }

    TProcessResult result;
    std::size_t inputWritten = 0;
    if (AInput.empty()) inputWrite.Reset();
    else ::fcntl(inputWrite.Get(), F_SETFL, O_NONBLOCK);
    bool stopSent = false, killSent = false;
    TClock::time_point killAt;
    const bool watching = static_cast<bool>(AStop);
    for (;;) {
        if (watching && !stopSent && AStop()) {
            ::kill(-pid, SIGTERM);
            stopSent = true;
            result.Stopped = true;
            killAt = TClock::now() + kKillAfter;
        }
        if (stopSent && !killSent && TClock::now() >= killAt) {
            ::kill(-pid, SIGKILL);
            killSent = true;
        }
        if (outputRead.Get() < 0) {
            // Everything read: the end of the program itself.
            const pid_t done = wait(watching ? WNOHANG : 0);
            if (done != 0) break;
            ::poll(nullptr, 0, kPollMs);
            continue;
        }
        pollfd fds[2]{{outputRead.Get(), POLLIN, 0}, {inputWrite.Get(), POLLOUT, 0}};
        const nfds_t count = inputWrite.Get() >= 0 ? 2 : 1;
        if (::poll(fds, count, watching ? kPollMs : -1) < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "poll");
        }
        if (fds[0].revents != 0) {
            char buffer[4096];
            const ssize_t n = ::read(outputRead.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                outputRead.Reset();
                inputWrite.Reset();
            } else {
                const std::size_t room = kMaxOutput - std::min(kMaxOutput, result.Output.size());
                result.Output.append(buffer, std::min(static_cast<std::size_t>(n), room));
            }
        }
        if (count == 2 && inputWrite.Get() >= 0 && fds[1].revents != 0) {
            // The program may stop reading (or end) before all of it is taken.
            const ssize_t n = (fds[1].revents & POLLOUT) != 0
                                  ? WriteToPipe(inputWrite.Get(), AInput.data() + inputWritten,
                                                AInput.size() - inputWritten)
                                  : -1;
            if (n > 0) inputWritten += static_cast<std::size_t>(n);
            const bool retry = n < 0 && (errno == EINTR || errno == EAGAIN);
            if (inputWritten == AInput.size() || (n < 0 && !retry)) inputWrite.Reset();
        }
    }
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// ---- the engine's two operations ---------------------------------------------

// create.sql, then user.sql, then the test connection. A failure of
// create.sql is a note when the database exists all the same (it did
// before), a user that exists already is a note; every other failure of
// isql and a failed test connection make the result.
std::string TStruct_Controller::CreateFirebirdDB(const std::string& ACurrentPath, TConnParams AConnParams) {
    const auto note = [this](const std::string& ALine) {
        CallBackLog(TLogType::tlProcess, ALine, TLogActions{TLogAction::alAdd});
    };
    try {
        const std::string createScript = IsqlCreateScript(AConnParams);
        const std::string userScript = IsqlUserScript(AConnParams);
        const TIsql isql(AConnParams, ACurrentPath, [this] { return StopRequested(); });
        RemoveEarlierUserScript(ACurrentPath);
        std::vector<std::string> errors;

        if (StopRequested()) return StoppedText(IsqlCreateFile);
        const TIsqlRun created = isql.RunFile(IsqlCreateFile, createScript);
        if (created.Result.Stopped) return StoppedText(IsqlCreateFile);
        if (!created.Failed() && created.Said()) note(created.Text());

        if (StopRequested()) return StoppedText(IsqlUserFile);
        const TIsqlRun user = isql.RunInput(IsqlUserFile, userScript);
        if (user.Result.Stopped) return StoppedText(IsqlUserFile);
        if (user.OnlyUserExists())
            note(fmt::format(fmt::runtime(isql_txt::UserExists), AConnParams.Username, user.FailureTexts()));
        else if (user.Failed())
            errors.push_back(user.Text());
        else if (user.Said())
            note(user.Text());

        if (StopRequested()) return StoppedText(IsqlUserFile);
        const std::string test = TestConnection(AConnParams);
        if (created.Failed()) {
            if (test.empty())
                note(fmt::format(fmt::runtime(isql_txt::DatabaseExists), created.Text()));
            else
                errors.insert(errors.begin(), created.Text());
        }
        // The test's message leads; isql's failures follow it.
        std::string result = test;
        for (const auto& error : errors) result += result.empty() ? ErrorText(error) : "\n" + error;
        return result;
    } catch (const std::exception& e) {
        return ErrorText(e.what());
    }
}

// drop.sql, then a test connection that must find no database.
std::string TStruct_Controller::DropFirebirdDB(const std::string& ACurrentPath, TConnParams AConnParams) {
    try {
        const std::string script = IsqlDropScript(AConnParams);
        const TIsql isql(AConnParams, ACurrentPath, [this] { return StopRequested(); });
        if (StopRequested()) return StoppedText(IsqlDropFile);
        const TIsqlRun dropped = isql.RunFile(IsqlDropFile, script);
        if (dropped.Result.Stopped) return StoppedText(IsqlDropFile);
        if (dropped.Failed()) return ErrorText(dropped.Text());
        if (dropped.Said())
            CallBackLog(TLogType::tlProcess, dropped.Text(), TLogActions{TLogAction::alAdd});

        bool missing = false;
        const std::string test = TestConnection(AConnParams, missing);
        if (test.empty()) return ErrorText(std::string(isql_txt::StillThere));
        if (!missing) return ErrorText(fmt::format(fmt::runtime(isql_txt::NotConfirmed), test));
        return {};
    } catch (const std::exception& e) {
        return ErrorText(e.what());
    }
}

}  // namespace orvik
