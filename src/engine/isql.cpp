// Creating and dropping the target database through isql.
#include "engine/isql.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "engine/struct_controller.h"
#include "framework/sql_text.h"

extern char** environ;

namespace orvik {

namespace {

constexpr const char* kErrorRaised = " error raised, with message : ";
constexpr const char* kLineBreak = "\r\n";
constexpr std::size_t kMaxOutput = 1 << 20;  // kept of a program's output

// ---- values inside the scripts ----------------------------------------------

void CheckPrintable(std::string_view AWhat, const std::string& AValue) {
    for (const char c : AValue)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw TIsqlValueError(fmt::format("The {} holds a line break or another control character", AWhat));
}

void CheckNotEmpty(std::string_view AWhat, const std::string& AValue) {
    if (AValue.empty()) throw TIsqlValueError(fmt::format("The {} is empty", AWhat));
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

// A script written for isql, readable and writable by its owner only. It
// replaces an earlier file of the same name; with ARemove it is deleted when
// the object goes, also after a failure.
class TScriptFile {
public:
    TScriptFile(const std::string& AFolder, std::string_view AName, const std::string& AText, bool ARemove)
        : FRemove(ARemove) {
        std::filesystem::path path = std::filesystem::path(AFolder.empty() ? "." : AFolder) / AName;
        FPath = std::filesystem::absolute(path).string();
        TFd fd(::open(FPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.Get() < 0) Fail(errno);
        FCreated = true;
        // An earlier file keeps its mode through O_TRUNC.
        if (::fchmod(fd.Get(), 0600) != 0) Fail(errno);
        // The text followed by one more line break, as a text list writes it.
        const std::string content = AText + kLineBreak;
        std::size_t written = 0;
        while (written < content.size()) {
            const ssize_t n = ::write(fd.Get(), content.data() + written, content.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail(errno);
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd.Release()) != 0) Fail(errno);
    }
    ~TScriptFile() {
        if (FRemove && FCreated) ::unlink(FPath.c_str());
    }
    TScriptFile(const TScriptFile&) = delete;
    TScriptFile& operator=(const TScriptFile&) = delete;
    const std::string& Path() const { return FPath; }

private:
    [[noreturn]] void Fail(int AError) {
        if (FCreated) ::unlink(FPath.c_str());
        FCreated = false;
        throw std::system_error(AError, std::generic_category(), fmt::format("Cannot write \"{}\"", FPath));
    }

    std::string FPath;
    bool FRemove;
    bool FCreated = false;
};

std::vector<std::pair<std::string, std::string>> IsqlEnvironment(const TConnParams& AConnParams) {
    return {{"ISC_USER", AConnParams.Username}, {"ISC_PASSWORD", AConnParams.Password}};
}

TProcessResult RunIsql(const TConnParams& AConnParams, const std::string& ACurrentPath, const TScriptFile& AScript) {
    return ExecAndWait({PlatformIsql(AConnParams.PathISQL), "-input", AScript.Path()}, ACurrentPath,
                       IsqlEnvironment(AConnParams));
}

std::string TrimText(std::string AText) {
    const auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
    while (!AText.empty() && blank(AText.back())) AText.pop_back();
    std::size_t first = 0;
    while (first < AText.size() && blank(AText[first])) ++first;
    return AText.substr(first);
}

// What isql said about a script it could not run.
std::string IsqlFailure(std::string_view AFile, const TProcessResult& ARun) {
    const std::string output = TrimText(ARun.Output);
    if (ARun.ExitCode < 0) return fmt::format("isql ({}) was ended by a signal. {}", AFile, output);
    return fmt::format("isql ({}) ended with exit code {}: {}", AFile, ARun.ExitCode,
                       output.empty() ? std::string("no message") : output);
}

// ---- processes -------------------------------------------------------------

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

}  // namespace

// ---- scripts ----------------------------------------------------------------

std::string IsqlCreateScript(const TConnParams& AConnParams) {
    CheckNotEmpty("database path", AConnParams.Database);
    std::string text;
    text += " SET SQL DIALECT " + Number("dialect", AConnParams.Dialect) + ";" + kLineBreak;
    text += " SET NAMES " + CharsetName("character set", AConnParams.CharacterSet) + ";" + kLineBreak;
    text += " SET CLIENTLIB " + Literal("client library path", AConnParams.ClientLibPath) + ";" + kLineBreak;
    text += " CREATE DATABASE " + Literal("database path", AConnParams.Database) + "   PAGE_SIZE " +
            Number("page size", AConnParams.PageSize) + "   DEFAULT CHARACTER SET " +
            CharsetName("default character set", AConnParams.DefCharacterSet) + ";" + kLineBreak;
    text += std::string(" COMMIT;") + kLineBreak;
    text += std::string(" QUIT;") + kLineBreak;
    return text;
}

std::string IsqlUserScript(const TConnParams& AConnParams) {
    std::string text;
    text += " CONNECT " + ConnectDatabase(AConnParams.Database) + "   USER " + ConnectUser(AConnParams.Username) +
            kLineBreak;
    text += std::string(";") + " CREATE USER " + UserIdentifier(AConnParams.Username) + kLineBreak;
    text += "   PASSWORD " + Literal("password", AConnParams.Password) + "   USING PLUGIN SRP;" + kLineBreak;
    text += std::string(" COMMIT;") + kLineBreak;
    text += std::string(" QUIT;") + kLineBreak;
    return text;
}

// The password is not part of the text: isql takes it from ISC_PASSWORD.
std::string IsqlDropScript(const TConnParams& AConnParams) {
    std::string text;
    text += " CONNECT " + ConnectDatabase(AConnParams.Database) + "   USER " + ConnectUser(AConnParams.Username) +
            ";" + kLineBreak;
    text += std::string(" DROP DATABASE;") + kLineBreak;
    text += std::string(" COMMIT;") + kLineBreak;
    text += std::string(" QUIT;") + kLineBreak;
    return text;
}

// ---- running a program ---------------------------------------------------------

TProcessResult ExecAndWait(const std::vector<std::string>& AArguments, const std::string& ACurrentPath,
                           const std::vector<std::pair<std::string, std::string>>& AEnvironment) {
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

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    TFd outputRead(output[0]), outputWrite(output[1]);
    // Closed by a successful exec; otherwise the child writes its errno here.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    TFd reportRead(report[0]), reportWrite(report[1]);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        int failure = 0;
        if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(outputWrite.Get(), 1) < 0 || ::dup2(outputWrite.Get(), 2) < 0)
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
    reportWrite.Reset();

    auto wait = [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    };

    int failure = 0;
    ssize_t got;
    do got = ::read(reportRead.Get(), &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        wait();
        if (failure < 0)
            throw std::runtime_error(fmt::format("Cannot start the program \"{}\" in the folder \"{}\": {}", program,
                                                 ACurrentPath, std::strerror(-failure)));
        throw std::runtime_error(fmt::format("Cannot start the program \"{}\": {}", program, std::strerror(failure)));
    }

    TProcessResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(outputRead.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::size_t room = kMaxOutput - std::min(kMaxOutput, result.Output.size());
        result.Output.append(buffer, std::min(static_cast<std::size_t>(n), room));
    }
    const int status = wait();
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// ---- the engine's two operations ---------------------------------------------

// The verdict is the test connection; when it fails, what isql said about
// its scripts is added to the message.
std::string TStruct_Controller::CreateFirebirdDB(const std::string& ACurrentPath, TConnParams AConnParams) {
    std::string result;
    try {
        std::vector<std::string> failures;
        {
            const TScriptFile script(ACurrentPath, IsqlCreateFile, IsqlCreateScript(AConnParams), false);
            const TProcessResult run = RunIsql(AConnParams, ACurrentPath, script);
            if (run.ExitCode != 0) failures.push_back(IsqlFailure(IsqlCreateFile, run));
        }
        {
            // Holds the new user's password: removed as soon as isql is done.
            const TScriptFile script(ACurrentPath, IsqlUserFile, IsqlUserScript(AConnParams), true);
            const TProcessResult run = RunIsql(AConnParams, ACurrentPath, script);
            if (run.ExitCode != 0) failures.push_back(IsqlFailure(IsqlUserFile, run));
        }
        result = TestConnection(AConnParams);
        if (!result.empty())
            for (const auto& failure : failures) result += "\n" + failure;
    } catch (const std::exception& e) {
        result = std::string(txt::ConnectionError) + kErrorRaised + e.what();
    }
    return result;
}

// Succeeds only when isql ran the script to its end without an error.
std::string TStruct_Controller::DropFirebirdDB(const std::string& ACurrentPath, TConnParams AConnParams) {
    std::string result;
    try {
        const TScriptFile script(ACurrentPath, IsqlDropFile, IsqlDropScript(AConnParams), false);
        const TProcessResult run = RunIsql(AConnParams, ACurrentPath, script);
        if (run.ExitCode != 0)
            result = std::string(txt::ConnectionError) + kErrorRaised + IsqlFailure(IsqlDropFile, run);
    } catch (const std::exception& e) {
        result = std::string(txt::ConnectionError) + kErrorRaised + e.what();
    }
    return result;
}

}  // namespace orvik
