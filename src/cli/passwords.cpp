/*
 * Fills the source and target passwords in the settings, trying for each side in turn the
 * environment, a derived SYSDBA password, the settings file, a hidden terminal prompt and finally
 * a default text. A prompt relies on three scoped helpers. TTerminal picks the descriptors to read
 * from and write to. TInterruptibleRead makes the interrupt keys end the read instead of the
 * process, and TNoEcho turns echo off. All of them are restored when the inner block closes,
 * before an interrupt is thrown.
 */
#include "cli/passwords.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "engine/vocabulary.h"
#include "engine/texts.h"

namespace orvik::cli {

namespace {

// Returns nothing only when the variable is unset, so a variable set to an empty string still
// yields an empty password and ends the search.
std::optional<std::string> Environment(const char* AName) {
    const char* value = std::getenv(AName);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The terminal for a prompt: /dev/tty when standard input is one.
class TTerminal {
public:
    // If standard input is not a terminal, FFd stays -1 and Valid is false. If /dev/tty cannot be
    // opened, it falls back to descriptor 0 without owning it, and the prompt text then goes to
    // standard error.
    TTerminal() {
        if (::isatty(0) != 1) return;
        FFd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (FFd < 0) {
            FFd = 0;
            FOwn = false;
        }
    }
    ~TTerminal() {
        if (FOwn && FFd >= 0) ::close(FFd);
    }
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;
    bool Valid() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    int OutFd() const { return FOwn ? FFd : 2; }

private:
    int FFd = -1;
    bool FOwn = true;
};

// Echo off for the life of the object.
class TNoEcho {
public:
    explicit TNoEcho(int AFd) : FFd(AFd) {
        if (::tcgetattr(FFd, &FSaved) != 0) return;
        termios quiet = FSaved;
        // Only the echo flags are cleared. TCSAFLUSH also discards input typed before the prompt,
        // so earlier keystrokes do not end up in the password.
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        FActive = ::tcsetattr(FFd, TCSAFLUSH, &quiet) == 0;
    }
    ~TNoEcho() {
        if (FActive) ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    int FFd;
    termios FSaved{};
    bool FActive = false;
};

void NoAction(int) {}

// The interrupt key ends a blocking read (instead of the program, which
// would leave the terminal without echo) for the life of the object.
class TInterruptibleRead {
public:
    TInterruptibleRead() {
        struct sigaction action {};
        action.sa_handler = NoAction;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no restart: read returns EINTR
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &FSaved[i]);
    }
    ~TInterruptibleRead() {
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &FSaved[i], nullptr);
    }
    TInterruptibleRead(const TInterruptibleRead&) = delete;
    TInterruptibleRead& operator=(const TInterruptibleRead&) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGQUIT};
    struct sigaction FSaved[3] {};
};

// Retries after EINTR and continues after a partial write. Any other failure, or a write of zero
// bytes, quietly gives up.
void Write(int AFd, const std::string& AText) {
    std::size_t written = 0;
    while (written < AText.size()) {
        const ssize_t n = ::write(AFd, AText.data() + written, AText.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

std::string Where(const std::string& AUser, const std::string& AHost, const std::string& APort,
                  const std::string& APath) {
    // For example, user SYSDBA, host db, port 3050 and path /data/x.fdb give "SYSDBA on
    // db/3050:/data/x.fdb". With no host the result is only "SYSDBA on /data/x.fdb".
    std::string where = AHost.empty() ? std::string() : AHost + (APort.empty() ? "" : "/" + APort) + ":";
    return fmt::format("{} on {}{}", AUser, where, APath);
}

std::string Prompted(const std::string& APrompt) {
    auto answer = PromptHidden(APrompt);
    if (!answer) throw std::runtime_error("--prompt-passwords needs a terminal on standard input");
    return *answer;
}

}  // namespace

std::optional<std::string> PromptHidden(const std::string& APrompt) {
    TTerminal terminal;
    if (!terminal.Valid()) return std::nullopt;
    Write(terminal.OutFd(), APrompt);
    std::string line;
    bool interrupted = false;
    {
        // The handlers are installed before echo goes off and restored only after echo is back, so
        // a signal never ends the process while echo is off.
        TInterruptibleRead interruptible;
        TNoEcho quiet(terminal.Fd());
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(terminal.Fd(), &c, 1);
            if (n < 0 && errno == EINTR) {
                interrupted = true;
                break;
            }
            if (n <= 0 || c == '\n') break;
            // Carriage returns are dropped and the line stops growing at 4096 characters. Further
            // characters are still read and discarded until the newline.
            if (c != '\r' && line.size() < 4096) line += c;
        }
    }
    // Written even after an interrupt or end of input, because the user's Enter was not echoed.
    Write(terminal.OutFd(), "\n");
    if (interrupted) throw TPromptInterrupted{};
    return line;
}

// ISC_PASSWORD is read once and serves either side whose own variable is unset.
void ResolvePasswords(TSettings& ASettings, const TPasswordRequest& ARequest) {
    const auto both = Environment(kBothPasswordVariable);
    if (ARequest.Source) {
        const std::string prompt = fmt::format(
            "Password of {} (source): ",
            Where(ASettings.UsuarioOrigem, ASettings.HostOrigem, ASettings.PortaOrigem, ASettings.PathOrigem));
        // The empty branch keeps the value already loaded from the settings file. Without a
        // terminal, the chain ends in the default text rather than an error, unless PromptFirst
        // asked for the prompt.
        if (ARequest.PromptFirst) ASettings.SenhaOrigem = Prompted(prompt);
        else if (auto own = Environment(kSourcePasswordVariable)) ASettings.SenhaOrigem = *own;
        else if (both) ASettings.SenhaOrigem = *both;
        else if (ARequest.SourceInFile) {
        } else if (auto typed = PromptHidden(prompt)) ASettings.SenhaOrigem = *typed;
        else ASettings.SenhaOrigem = std::string(txt::DefaultPassword);
    }
    if (ARequest.Target) {
        const std::string prompt = fmt::format(
            "Password of {} (target): ",
            Where(ASettings.UsuarioDestino, ASettings.HostDestino, ASettings.PortaDestino, ASettings.PathDestino));
        // Same chain as the source side, except that the SYSDBA password derived from the system
        // name comes before the file's value, and only when --system was given.
        if (ARequest.PromptFirst) ASettings.SenhaDestino = Prompted(prompt);
        else if (auto own = Environment(kTargetPasswordVariable)) ASettings.SenhaDestino = *own;
        else if (both) ASettings.SenhaDestino = *both;
        else if (ARequest.SystemGiven && ASettings.UsuarioDestino == txt::Sysdba)
            ASettings.SenhaDestino = ASettings.Secrets.SuperAdminPassword(ARequest.System);
        else if (ARequest.TargetInFile) {
        } else if (auto typed = PromptHidden(prompt)) ASettings.SenhaDestino = *typed;
        else ASettings.SenhaDestino = std::string(txt::DefaultPassword);
    }
}

}  // namespace orvik::cli
