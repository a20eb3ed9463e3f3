// What the steps do in a pre-flight check: record an item whose text the
// target refused and go on (check_recorder.h).
#include "engine/check_recorder.h"
#include "engine/struct_controller.h"

namespace orvik {

namespace {

// The server's message on one line, its lines joined by " / ".
std::string OneLine(const std::string& AMessage) {
    std::string line;
    for (const char c : AMessage) {
        if (c == '\r') continue;
        if (c == '\n')
            line += " / ";
        else
            line += c;
    }
    return line;
}

// A name without the blanks some readers leave around it.
std::string Trimmed(const std::string& AName) {
    const auto first = AName.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return AName.substr(first, AName.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

void TStruct_Controller::CheckTook(const std::string& AName) {
    const std::string step = FCurrentRow ? std::string(FCurrentRow->Label) : std::string();
    FCheck->Took(TCheckItem{FParams.TypeConvert, step, Trimmed(AName)});
}

void TStruct_Controller::CheckFailed(const std::string& AName, const std::string& AMessage,
                                     TDBConnection* AConnection) {
    if (AConnection && AConnection->InTransaction()) {
        try {
            AConnection->Rollback();
        } catch (const std::exception&) {
            // The next item starts its own transaction in any case.
        }
    }
    TCheckFailure failure;
    failure.Kind = FParams.TypeConvert;
    failure.Step = FCurrentRow ? std::string(FCurrentRow->Label) : std::string();
    failure.Name = Trimmed(AName);
    failure.Statement = FCheck->LastStatement();
    failure.Message = AMessage;
    CallBackLog(TLogType::tlError, failure.Step + ": " + failure.Name + ": " + OneLine(AMessage),
                TLogActions{TLogAction::alAdd});
    FCheck->Failed(std::move(failure));
}

void TStruct_Controller::CheckStepFailed(const std::exception& AError) {
    TCheckFailure failure;
    failure.Kind = FParams.TypeConvert;
    failure.Step = FCurrentRow ? std::string(FCurrentRow->Label) : std::string();
    failure.Message = AError.what();
    FCheck->Failed(std::move(failure));
    // A lost connection would fail every later step the same way.
    if (const auto* error = dynamic_cast<const fb::Error*>(&AError); error && fb::IsFatal(*error))
        FCancelProcess = true;
}

void TStruct_Controller::CheckRefused(const std::string& ATable, const std::string& ARow,
                                      const std::string& AMessage) {
    TCheckFailure failure;
    failure.Kind = FParams.TypeConvert;
    failure.Step = FCurrentRow ? std::string(FCurrentRow->Label) : std::string();
    failure.Name = Trimmed(ATable);
    failure.Row = ARow;
    failure.Message = AMessage;
    CallBackLog(TLogType::tlError,
                failure.Step + ": " + failure.Name + ": refused row " + ARow + ": " + OneLine(AMessage),
                TLogActions{TLogAction::alAdd});
    FCheck->Failed(std::move(failure));
}

void TStruct_Controller::CheckCopied(const std::string& ATable, std::int64_t ARead, std::int64_t ACopied,
                                     std::int64_t ARefused) {
    FCheck->Copied(TCheckTable{ATable, ARead, ACopied, ARefused});
}

}  // namespace orvik
