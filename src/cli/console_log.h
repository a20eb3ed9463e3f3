// The window's two logs on a console: the process log on standard output,
// the error log on standard error, each line written when it comes (so the
// two streams keep their order on one terminal).
//
// A progress line (a report that replaces the last line of the log) is,
// on a terminal, drawn over the line before it and rewritten in place; while
// rows are copied it carries the rows per second and the time left. Without
// a terminal progress lines are thinned: the first of a list, then at most
// one every few seconds, and the last state before the next plain line.
// Every other line is written once, as it is.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "engine/vocabulary.h"

namespace orvik::cli {

class TConsoleLog {
public:
    using TClock = std::chrono::steady_clock;

    struct TConfig {
        int Out = 1;  // file descriptors
        int Err = 2;
        // Terminal behaviour for the process log; by default whether Out is a
        // terminal.
        std::optional<bool> Terminal;
        std::chrono::milliseconds TerminalRedraw{100};   // at most one redraw per
        std::chrono::milliseconds ThinnedInterval{5000};  // without a terminal
    };

    TConsoleLog();
    explicit TConsoleLog(TConfig AConfig);

    // A report of the engine.
    void Report(const TRecParams& AParams);
    // A line of the runner itself.
    void Process(const std::string& ALine);
    void Error(const std::string& ALine);
    // Ends an open progress line; call before writing anything else.
    void Finish();

    int ErrorLines() const { return FErrorLines; }
    bool Terminal() const { return FTerminal; }

private:
    struct TProgress {
        std::string Text;
        TRecParams Params;
    };

    void Progress(const TRecParams& AParams);
    void DrawProgress(const TProgress& AProgress);
    void FlushPending();
    void WriteOut(const std::string& AText);
    void WriteErr(const std::string& AText);
    // Rows per second and time left of the data copy, or empty.
    std::string CopyRate(const TRecParams& AParams);
    std::size_t Columns() const;

    TConfig FConfig;
    bool FTerminal = false;
    bool FSameTerminal = false;  // Err writes on the terminal of Out

    bool FOpenLine = false;          // a progress line waits for its line end
    bool FLastAddReplaceable = false;  // the last line written can be drawn over
    std::optional<TProgress> FPending;  // a progress state not yet shown
    TClock::time_point FLastDraw{};
    bool FDrawn = false;
    int FErrorLines = 0;

    // The table being copied.
    int FCopyTotal = -1;
    int FCopyLast = 0;
    int FCopyFirst = 0;
    TClock::time_point FCopyStart{};
};

// A duration as "hh:mm:ss" without the 24-hour wrap.
std::string Elapsed(std::chrono::seconds ADuration);

}  // namespace orvik::cli
