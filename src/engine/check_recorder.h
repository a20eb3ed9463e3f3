// What a pre-flight check keeps while the engine runs the create phase on a
// scratch target: every text the steps ran, every item they took, and every
// item whose text the target refused, with the text after the change
// dictionary and the server's message. The engine only records here; the
// report (check_report.h) is made from it after the run.
//
// While an engine has a recorder a failing item no longer ends its step:
// the step records it and goes on with the next item, and later steps
// still run (struct_controller.h, SetCheckRecorder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/vocabulary.h"

namespace orvik {

// One item of a step whose text failed, or a step that failed as a whole
// (Name empty), or a row the target refused (Row set).
struct TCheckFailure {
    TTypeConvert Kind = TTypeConvert::ttcNone;
    std::string Step;       // the run order's label of the step ("Views")
    std::string Name;       // the item's name as the step shows it (quoted)
    std::string Statement;  // the text that failed, after the change dictionary
    std::string Row;        // a refused row: its key columns and values
    std::string Message;    // the server's message, unchanged
};

// One item a step took, failed or not.
struct TCheckItem {
    TTypeConvert Kind = TTypeConvert::ttcNone;
    std::string Step;
    std::string Name;
};

// The rows of one table the check copied.
struct TCheckTable {
    std::string Table;  // quoted
    std::int64_t Tried = 0;
    std::int64_t Copied = 0;
    std::int64_t Refused = 0;
};

class TCheckRecorder {
public:
    // ARowLimit: the rows copied of every table (0: none are copied).
    explicit TCheckRecorder(std::int64_t ARowLimit = 0) : FRowLimit(ARowLimit) {}

    std::int64_t RowLimit() const { return FRowLimit; }

    // The text about to run on the target.
    void Running(const std::string& AStatement) {
        FStatements.push_back(AStatement);
        FLastStatement = AStatement;
    }
    const std::string& LastStatement() const { return FLastStatement; }

    void Took(TCheckItem AItem) { FItems.push_back(std::move(AItem)); }
    void Failed(TCheckFailure AFailure) { FFailures.push_back(std::move(AFailure)); }
    void Copied(TCheckTable ATable) { FTables.push_back(std::move(ATable)); }

    const std::vector<std::string>& Statements() const { return FStatements; }
    const std::vector<TCheckItem>& Items() const { return FItems; }
    const std::vector<TCheckFailure>& Failures() const { return FFailures; }
    const std::vector<TCheckTable>& Tables() const { return FTables; }

private:
    std::int64_t FRowLimit = 0;
    std::string FLastStatement;
    std::vector<std::string> FStatements;
    std::vector<TCheckItem> FItems;
    std::vector<TCheckFailure> FFailures;
    std::vector<TCheckTable> FTables;
};

}  // namespace orvik
