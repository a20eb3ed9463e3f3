/*
 * Sends the engine's log records to the console: permanent lines to Out, errors to Err, and
 * progress either as one line redrawn with ANSI escapes on a terminal or as thinned plain lines
 * otherwise. Process, Error, Progress and Finish share the cursor state (FOpenLine,
 * FLastAddReplaceable) and one pending progress record. Each of them flushes that record before
 * writing, and Finish must come last so that the final progress line is written and closed with a
 * newline.
 */
#include "cli/console_log.h"
#include "engine/texts.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

namespace orvik::cli {

namespace {

void WriteAll(int AFd, const std::string& AText) {
    std::size_t written = 0;
    while (written < AText.size()) {
        const ssize_t n = ::write(AFd, AText.data() + written, AText.size() - written);
        // A write interrupted by a signal is retried from the same offset.
        if (n < 0 && errno == EINTR) continue;
        // A closed pipe or a full disk must not end a run halfway.
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

// CR LF and lone CR of the engine's texts as LF.
std::string Lines(const std::string& AText) {
    // Example: "a\r\nb\rc" becomes "a\nb\nc".
    std::string text;
    text.reserve(AText.size());
    for (std::size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] == '\r') {
            text += '\n';
            if (i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
        } else {
            text += AText[i];
        }
    }
    return text;
}

// True for UTF-8 continuation bytes (10xxxxxx), which belong to the character before them.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts code points, not terminal columns.
std::size_t DisplayLength(const std::string& AText) {
    std::size_t length = 0;
    for (const char c : AText)
        if (!Continuation(c)) ++length;
    return length;
}

// At most AMAX characters of a UTF-8 text, line breaks as blanks.
std::string Clipped(const std::string& AText, std::size_t AMax) {
    std::string out;
    std::size_t length = 0;
    for (const char c : AText) {
        if (!Continuation(c)) {
            // The cut happens at the start of a character, so a multi-byte character is never
            // split.
            if (length == AMax) break;
            ++length;
        }
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return out;
}

// A line of at most AMAX characters: a longer one loses its beginning
// ("..." in its place), so that the names and counts at its end stay in
// view.
std::string Fitted(const std::string& AText, std::size_t AMax) {
    const std::size_t length = DisplayLength(AText);
    // A width below 4 leaves no room for "..." plus a character, so the text is only clipped.
    if (length <= AMax || AMax < 4) return Clipped(AText, AMax);
    // Example: 10 characters and AMax 8 give skip 5; the loop stops at the sixth character, and
    // "..." plus the last 5 characters make 8.
    std::size_t skip = length - (AMax - 3), at = 0;
    for (; at < AText.size(); ++at)
        if (!Continuation(AText[at]) && skip-- == 0) break;
    return "..." + Clipped(AText.substr(at), AMax - 3);
}

bool IsFinal(const TRecParams& AParams) {
    // With a total of 0 (unknown), no record is final.
    return AParams.ProcessNumberTotal > 0 && AParams.ProcessNumber >= AParams.ProcessNumberTotal;
}

bool SameDevice(int AOne, int ATwo) {
    struct stat one {}, two {};
    if (::fstat(AOne, &one) != 0 || ::fstat(ATwo, &two) != 0) return false;
    // Out and Err are one terminal only when both are terminals on the same device; only then must
    // an error first close the progress line.
    return one.st_rdev == two.st_rdev;
}

}  // namespace

std::string Elapsed(std::chrono::seconds ADuration) {
    const long long total = ADuration.count() < 0 ? 0 : ADuration.count();
    // Negative durations show as zero; 3725 seconds give "01:02:05".
    return fmt::format("{:02}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
}

TConsoleLog::TConsoleLog() : TConsoleLog(TConfig{}) {}

TConsoleLog::TConsoleLog(TConfig AConfig) : FConfig(AConfig) {
    // A Terminal value in the config overrides the isatty check.
    FTerminal = FConfig.Terminal.value_or(::isatty(FConfig.Out) == 1);
    FSameTerminal = FTerminal && ::isatty(FConfig.Err) == 1 && SameDevice(FConfig.Out, FConfig.Err);
}

void TConsoleLog::WriteOut(const std::string& AText) { WriteAll(FConfig.Out, AText); }
void TConsoleLog::WriteErr(const std::string& AText) { WriteAll(FConfig.Err, AText); }

std::size_t TConsoleLog::Columns() const {
    struct winsize size {};
    // Falls back to 80 when Out is not a terminal or reports no width.
    if (::ioctl(FConfig.Out, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void TConsoleLog::Report(const TRecParams& AParams) {
    const TLogActions actions = AParams.Log.LogActions;
    const bool error = AParams.Log.LogType == TLogType::tlError;
    // A console cannot take lines back: clearing a log writes nothing.
    if (actions.Contains(TLogAction::alAdd) || actions.Contains(TLogAction::alInsert)) {
        if (error) Error(AParams.Log.LogMessage);
        else Process(AParams.Log.LogMessage);
    }
    if (actions.Contains(TLogAction::alShowLastLine)) {
        if (error) Error(AParams.Log.LogMessage);
        else Progress(AParams);
    }
}

void TConsoleLog::Process(const std::string& ALine) {
    FlushPending();
    const std::string text = Lines(ALine);
    if (FOpenLine) WriteOut("\n");
    FOpenLine = false;
    WriteOut(text + "\n");
    FLastAddReplaceable =
        FTerminal && text.find('\n') == std::string::npos && DisplayLength(text) < Columns();
}

void TConsoleLog::Error(const std::string& ALine) {
    FlushPending();
    if (FSameTerminal) {
        // Ends the progress line on Out so that the error starts on a row of its own.
        if (FOpenLine) WriteOut("\n");
        FOpenLine = false;
        // The error now sits below the last added line, so that line can no longer be overwritten.
        FLastAddReplaceable = false;
    }
    WriteErr(Lines(ALine) + "\n");
    ++FErrorLines;
}

void TConsoleLog::Finish() {
    FlushPending();
    if (FOpenLine) WriteOut("\n");
    FOpenLine = false;
    FLastAddReplaceable = false;
}

void TConsoleLog::Progress(const TRecParams& AParams) {
    const auto now = TClock::now();
    if (FTerminal) {
        // The newest record always replaces the pending one; a skipped record is simply never
        // drawn.
        FPending = TProgress{AParams.Log.LogMessage, AParams};
        // The first draw, the first item of a list and the final item are drawn at once, and
        // others at most once per TerminalRedraw.
        const bool due = !FDrawn || AParams.ProcessNumber <= 1 || IsFinal(AParams) ||
                         now - FLastDraw >= FConfig.TerminalRedraw;
        if (due) FlushPending();
        return;
    }
    // The last state of a list is kept when the next list replaces it.
    if (FPending && IsFinal(FPending->Params)) FlushPending();
    FPending = TProgress{AParams.Log.LogMessage, AParams};
    // Lines between the first and the last item of a list are written at most once per
    // ThinnedInterval.
    if (AParams.ProcessNumber <= 1 || !FDrawn || now - FLastDraw >= FConfig.ThinnedInterval) FlushPending();
}

void TConsoleLog::FlushPending() {
    if (!FPending) return;
    // The record is taken out before drawing, so an empty FPending means nothing is waiting.
    const TProgress progress = std::move(*FPending);
    FPending.reset();
    FLastDraw = TClock::now();
    FDrawn = true;
    if (FTerminal) {
        DrawProgress(progress);
    } else {
        WriteOut(Lines(progress.Text) + "\n");
    }
}

void TConsoleLog::DrawProgress(const TProgress& AProgress) {
    std::string prefix;
    // A progress line that is still open is overwritten from its start.
    if (FOpenLine) prefix = "\r";
    else if (FLastAddReplaceable) prefix = "\x1b[1A\r";  // over the line the window replaces
    const std::string rate = CopyRate(AProgress.Params);
    const std::size_t width = Columns() - 1;
    const std::size_t rateLength = DisplayLength(rate);
    // The rate is appended only when more than 20 columns remain for the text; otherwise the text
    // alone fills the width. Width stays one below the terminal's so the line does not wrap.
    const std::string line = rateLength + 20 < width ? Fitted(AProgress.Text, width - rateLength) + rate
                                                     : Fitted(AProgress.Text, width);
    // \x1b[K clears what is left of a longer earlier line, and no newline is written, which keeps
    // the line open for the next draw.
    WriteOut(prefix + line + "\x1b[K");
    FOpenLine = true;
    FLastAddReplaceable = false;
}

std::string TConsoleLog::CopyRate(const TRecParams& AParams) {
    // Outside data copying there is no rate, and the -1 total forces a fresh start when copying
    // begins.
    if (AParams.TypeConvert != TTypeConvert::ttcData) {
        FCopyTotal = -1;
        return {};
    }
    const auto now = TClock::now();
    const int number = AParams.ProcessNumber;
    const int total = AParams.ProcessNumberTotal;
    // Timing restarts when a count begins at 0, when the total changes (a new table) or when the
    // number goes back.
    if (number == 0 || total != FCopyTotal || number < FCopyLast) {
        FCopyStart = now;
        FCopyFirst = number;
        FCopyTotal = total;
    }
    FCopyLast = number;
    // Only the row lines of a table carry its rate.
    if (AParams.Log.LogMessage.find(txt::Record) == std::string::npos) return {};
    const double seconds = std::chrono::duration<double>(now - FCopyStart).count();
    const int done = number - FCopyFirst;
    if (done <= 0 || seconds < 0.001) return {};
    const double rate = done / seconds;
    // Example: 500 rows in 10 s make 50 rows/s; with a total of 2000, (2000-500)/50 gives
    // "00:00:30" left, rounded to the nearest second.
    const auto left = std::chrono::seconds(static_cast<long long>((total > number ? total - number : 0) / rate + 0.5));
    return fmt::format("  {:.0f} rows/s, {} left", rate, Elapsed(left));
}

}  // namespace orvik::cli
