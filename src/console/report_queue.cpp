/*
 * Turns engine parameters and single log lines into TReport values, and queues them under one
 * mutex between the worker thread and the window. Push merges a report into the queued tail when
 * both only replace the last line of the same log, or when both carry progress alone. It also
 * keeps track of whether the error log holds a line. TakeAll swaps the whole queue out, and Reset
 * empties it and sets that flag from the caller.
 */
#include "console/report_queue.h"

#include <utility>

namespace orvik::console {

namespace {

bool ReplacesLastLineOnly(const TReport& AReport) {
    // Only an action set that is exactly the single show-last-line action counts. A set that also
    // adds or clears a line keeps its own place in the queue.
    return AReport.HasLog && AReport.LogActions == TLogActions{TLogAction::alShowLastLine};
}

}  // namespace

TReport TReport::FromParams(const TRecParams& AParams) {
    TReport r;
    r.HasProgress = true;
    r.ProgressMax = AParams.ProcessNumberTotal;
    r.ProgressPosition = AParams.ProcessNumber;
    r.HasLog = true;
    r.LogType = AParams.Log.LogType;
    r.LogMessage = AParams.Log.LogMessage;
    r.LogActions = AParams.Log.LogActions;
    return r;
}

TReport TReport::Line(TLogType AType, std::string AMessage, TLogActions AActions) {
    TReport r;
    r.HasLog = true;
    r.LogType = AType;
    r.LogMessage = std::move(AMessage);
    r.LogActions = AActions;
    return r;
}

bool TReportQueue::Push(TReport AReport) {
    std::lock_guard lock(FLock);
    // The flag follows error-log requests in push order. A request that both clears and adds
    // leaves the flag true, because the add is checked after the clear.
    if (AReport.HasLog && AReport.LogType == TLogType::tlError) {
        const TLogActions actions = AReport.LogActions;
        if (actions.Contains(TLogAction::alClear)) FErrorLogHasLines = false;
        if (actions.Contains(TLogAction::alAdd) || actions.Contains(TLogAction::alInsert) ||
            actions.Contains(TLogAction::alShowLastLine))
            FErrorLogHasLines = true;
    }
    if (!FReports.empty()) {
        TReport& last = FReports.back();
        const bool sameLine = ReplacesLastLineOnly(AReport) && ReplacesLastLineOnly(last) &&
                              last.LogType == AReport.LogType && last.HasProgress == AReport.HasProgress &&
                              !last.ProgressToMaximum;
        const bool progressOnly = !AReport.HasLog && !last.HasLog && AReport.HasProgress && last.HasProgress;
        if (sameLine || progressOnly) {
            last = std::move(AReport);
            return false;
        }
    }
    FReports.push_back(std::move(AReport));
    // Only the push that takes the queue from empty to one report asks for a wake-up. A merge
    // returns false because a report is already waiting.
    return FReports.size() == 1;
}

std::deque<TReport> TReportQueue::TakeAll() {
    std::lock_guard lock(FLock);
    // The deque is swapped for an empty one under the lock, so the next push starts a new batch
    // and returns true again.
    return std::exchange(FReports, {});
}

bool TReportQueue::ErrorLogHasLines() const {
    std::lock_guard lock(FLock);
    return FErrorLogHasLines;
}

void TReportQueue::Reset(bool AErrorLogHasLines) {
    std::lock_guard lock(FLock);
    FReports.clear();
    FErrorLogHasLines = AErrorLogHasLines;
}

std::size_t TReportQueue::Pending() const {
    std::lock_guard lock(FLock);
    return FReports.size();
}

}  // namespace orvik::console
