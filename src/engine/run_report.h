// The summary at the end of a run: a verdict first (is the target
// complete?), then per object kind the items read from the source and
// created on the target, per table the rows in the source, copied and
// refused, the text columns whose character set changed, and every step
// with its time. The steps it expects are the rows of the run order whose
// kinds were selected.
#pragma once

#include <chrono>
#include <string>
#include <vector>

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
    std::vector<std::string> Notes;  // shown under the verdict
};

struct TSummary {
    bool Complete = false;              // the target holds everything selected
    std::string Verdict;                // one line
    std::vector<std::string> Problems;  // why it is not complete
    std::string Text;                   // the whole summary, lines ending with LF
};

TSummary MakeSummary(const TSummaryInput& AInput);

}  // namespace orvik
