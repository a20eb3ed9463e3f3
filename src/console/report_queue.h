// Reports of a run on their way from the worker thread to the window.
//
// The worker pushes; the window takes everything pending at a human rate
// (a timer) and applies it in order. A progress line that replaces the last
// line of a log, pushed right after another such line for the same log,
// takes that line's place in the queue: only the newest one would have been
// visible anyway. So a copy of a million rows keeps the queue short and the
// window smooth, while every added line arrives, in order.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "engine/vocabulary.h"

namespace orvik::console {

struct TReport {
    // Progress bar: a new maximum and position, or "position to maximum".
    bool HasProgress = false;
    int ProgressMax = 0;
    int ProgressPosition = 0;
    bool ProgressToMaximum = false;
    // Log request.
    bool HasLog = false;
    TLogType LogType = TLogType::tlProcess;
    std::string LogMessage;
    TLogActions LogActions;

    static TReport FromParams(const TRecParams& AParams);
    static TReport Line(TLogType AType, std::string AMessage, TLogActions AActions);
};

class TReportQueue {
public:
    // True when the queue was empty before: the reader must be woken.
    bool Push(TReport AReport);
    // Everything pending, oldest first; the queue is empty afterwards.
    std::deque<TReport> TakeAll();

    // Whether the error log holds a line, counting what has been pushed
    // since the last Reset: a clear empties it, any other request gives it
    // a line.
    bool ErrorLogHasLines() const;
    void Reset(bool AErrorLogHasLines);

    std::size_t Pending() const;

private:
    mutable std::mutex FLock;
    std::deque<TReport> FReports;
    bool FErrorLogHasLines = false;
};

}  // namespace orvik::console
