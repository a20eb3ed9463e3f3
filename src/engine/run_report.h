// The summary at the end of a run: a verdict first (is the target
// complete?), then per object kind the items read from the source and
// created on the target, per table the rows in the source, copied and
// refused, the text columns whose character set changed, and every step
// with its time. The steps it expects are the rows of the run order whose
// kinds were selected.
//
// The summary is data first; the text the runner prints and the JSON
// document of --summary-json are two renderings of the same data, so the
// two never disagree.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "engine/run_summary.h"
#include "engine/vocabulary.h"

namespace orvik {

struct TSummaryInput {
    TRunSummary Run;            // the engine's account of the run
    TRecParams Params;          // what the run was asked to do
    bool Started = false;       // the connections were open and the engine ran
    bool Interrupted = false;   // stopped from the keyboard
    int ErrorLines = 0;         // lines of the error log
    std::string Source;         // connection strings, no password
    std::string Target;
    std::string StartText;      // "dd/mm/yyyy hh:nn:ss"
    std::string EndText;
    std::string TotalText;      // "hh:nn:ss"
    // Dry run: the script's file and its statements; empty: a real run.
    bool DryRun = false;
    std::string ScriptFile;
    bool ScriptWritten = false;
    int ScriptStatements = 0;
    std::vector<std::string> Notes;     // shown under the verdict
    std::vector<std::string> Warnings;  // what converted with a difference the user should know
    // Reasons the session found itself (the target held by another run, a
    // server that stopped answering, an earlier run's state not restored).
    std::vector<std::string> Problems;
    TLeftover Leftover;         // what an earlier run had left switched off
    TTargetCheck Check;         // the target as it is at the end
    int TimeoutSeconds = 0;     // the limit for a server's answer
};

// What the verdict says, for a script.
enum class TVerdictKind {
    Complete,        // TARGET COMPLETE
    Incomplete,      // TARGET INCOMPLETE
    DryRun,          // DRY RUN (the script was written)
    DryRunFailed,    // DRY RUN FAILED
    NothingDone,     // no kind or no phase was selected
    NotConverted,    // only the drop phase ran
};

// One expected step of the create phase.
struct TSummaryObjects {
    std::string Label;   // the run order's label ("Domains", "Procedures (full texts)", ...)
    std::string Kind;    // the kind's name as the runner spells it ("domains")
    bool Ran = false;
    int Read = 0;
    int Created = 0;
    bool Skipped = false;       // a resumed run leaves the steps before the copy to the run it resumes
    std::int64_t SourceCount = -1;  // objects of the kind in the source; -1: not counted
    std::int64_t Present = -1;      // ... and in the target at the end
    bool Bad = false;
};

struct TSummary {
    bool Complete = false;              // the target holds everything selected
    TVerdictKind Kind = TVerdictKind::Incomplete;
    std::string Verdict;                // one line
    std::vector<std::string> Problems;  // why it is not complete
    std::vector<std::string> Notes;
    std::vector<std::string> Warnings;
    std::vector<TSummaryObjects> Objects;  // create phase, in run order
    TSummaryInput Input;                // what it was made from
    std::string Text;                   // the whole summary, lines ending with LF
};

TSummary MakeSummary(const TSummaryInput& AInput);

// The summary as a JSON document of the documented shape (version
// SummaryJsonVersion; docs/run-summary.md and docs/run-summary.schema.json).
inline constexpr int SummaryJsonVersion = 1;
std::string SummaryJson(const TSummary& ASummary);

}  // namespace orvik
