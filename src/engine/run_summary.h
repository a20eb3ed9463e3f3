// What a run did, step by step and table by table, so that a reader can tell
// at a glance whether the target is complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    std::int64_t Copied = 0;
    std::int64_t Refused = 0;
};

// A text column that holds another character set in the target than in the
// source (NONE -> ISO8859_1 included).
struct TCharsetChange {
    std::string Table;   // quoted name
    std::string Column;  // quoted name
    std::string Source;  // character set names
    std::string Target;
};

struct TRunSummary {
    std::vector<TStepSummary> Steps;
    std::vector<TTableSummary> Tables;
    // What the run did but the target still lacks outside the database (a
    // grantee user the server does not know): shown, not a problem.
    std::vector<std::string> Warnings;
    std::vector<TCharsetChange> Charsets;
    void Clear() {
        Steps.clear();
        Tables.clear();
        Warnings.clear();
        Charsets.clear();
    }
};

}  // namespace orvik
