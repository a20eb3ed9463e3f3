// What a run did, step by step and table by table, so that a reader can tell
// at a glance whether the target is complete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/dialect_source.h"
#include "engine/vocabulary.h"

namespace orvik {

struct TRunRow;  // a row of the run order (struct_controller.h)

struct TStepSummary {
    std::string Step;        // the step's header line ("Tables", "*** DOMAINS ***", ...)
    const TRunRow* Row = nullptr;  // the row of the run order that ran it
    TTypeConvert Kind = TTypeConvert::ttcNone;
    TTypeAction Phase = TTypeAction::ttaNone;  // ttaDrop or ttaSave
    int Read = 0;            // items in the list the step read
    int Done = 0;            // items whose texts all ran
    double Seconds = 0.0;
    bool Failed = false;
};

struct TTableSummary {
    std::string Table;       // quoted name
    std::int64_t SourceRows = 0;
    std::int64_t Copied = 0;   // by this run
    std::int64_t Refused = 0;
    std::int64_t Before = 0;   // rows a resumed copy found in the target and kept
    std::int64_t Present = -1; // rows the target holds at the end; -1: not counted
};

// A trigger whose state on the target is not the source's.
struct TTriggerState {
    std::string Trigger;  // its name
    bool SourceActive = false;
    bool TargetActive = false;
};

// Objects of one kind, counted in the source and in the target.
struct TKindCount {
    TTypeConvert Kind = TTypeConvert::ttcNone;
    std::int64_t Source = -1;  // -1: not counted
    std::int64_t Target = -1;
};

// The target as it is at the end of a run, against the source and against
// the target before the run.
struct TTargetCheck {
    bool Done = false;     // the target answered the check
    std::string Failure;   // why it could not be checked
    int TriggersCompared = 0;                // triggers both hold
    std::vector<TTriggerState> Triggers;     // those whose state differs
    std::vector<TKindCount> Kinds;
    // Forced writes before the run (after an earlier run's state was
    // restored) and at its end; empty when not known.
    std::optional<bool> ForcedWritesBefore;
    std::optional<bool> ForcedWritesAfter;
};

// A text column that holds another character set in the target than in the
// source (NONE -> ISO8859_1 included).
struct TCharsetChange {
    std::string Table;   // quoted name
    std::string Column;  // quoted name
    std::string Source;  // character set names
    std::string Target;
};

// What the texts and types of the source needed for a dialect 3 target.
struct TDialectSummary {
    int Source = 0;          // the source's SQL dialect; 0: not known
    int Rewrites = 0;        // double-quoted string literals written single-quoted
    int Texts = 0;           // texts that had any
    int NumericColumns = 0;  // NUMERIC/DECIMAL columns dialect 1 keeps as DOUBLE PRECISION, now NUMERIC(18,s)
    std::vector<TDialectDivision> Divisions;  // integer divisions, each also a warning
};

struct TRunSummary {
    std::vector<TStepSummary> Steps;
    std::vector<TTableSummary> Tables;
    // What the run did but the target still lacks outside the database (a
    // grantee user the server does not know): shown, not a problem.
    std::vector<std::string> Warnings;
    std::vector<TCharsetChange> Charsets;
    TDialectSummary Dialect;
    // Workers the data copy ran with; 0: the run copied no rows.
    int CopyWorkers = 0;
    void Clear() {
        Steps.clear();
        Tables.clear();
        Warnings.clear();
        Charsets.clear();
        Dialect = TDialectSummary{};
        CopyWorkers = 0;
    }
};

}  // namespace orvik
