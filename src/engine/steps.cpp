// Conversion steps. Each step logs its header line; the phases of each kind
// are added step by step.
#include "engine/struct_controller.h"

namespace orvik {

namespace {
// Shared action set for every header line below, so each step logs with alAdd alone.
const TLogActions kAdd{TLogAction::alAdd};
}

// Empties the pairs that ChangeTypes returns; Process calls this before either phase, so a run
// never starts with pairs left from an earlier one.
void TStruct_Controller::ConfigChanges() { FChangeTypes.clear(); }

// Each step sends one tlProcess line through CallBackLog. That kind never sets the cancel flag,
// and the line reaches the report hook only when a hook is set.
void TStruct_Controller::ConvertDomain() { CallBackLog(TLogType::tlProcess, "*** DOMAINS ***", kAdd); }
void TStruct_Controller::ConvertTable() { CallBackLog(TLogType::tlProcess, "Tables", kAdd); }
void TStruct_Controller::ConvertView() { CallBackLog(TLogType::tlProcess, "Views", kAdd); }
// The flag separating the empty-body and full-text procedure rows is not read here, so both rows
// log the same header.
void TStruct_Controller::ConvertProcedure(bool) { CallBackLog(TLogType::tlProcess, "Procedures", kAdd); }
void TStruct_Controller::ConvertTrigger() { CallBackLog(TLogType::tlProcess, "Triggers", kAdd); }
void TStruct_Controller::ConvertConstraint() { CallBackLog(TLogType::tlProcess, "Constraints", kAdd); }
void TStruct_Controller::ConvertGenerator() { CallBackLog(TLogType::tlProcess, "Generators", kAdd); }
void TStruct_Controller::ConvertException() { CallBackLog(TLogType::tlProcess, "Exceptions", kAdd); }
void TStruct_Controller::ConvertRole() { CallBackLog(TLogType::tlProcess, "*** ROLES ***", kAdd); }
void TStruct_Controller::ConvertUser() { CallBackLog(TLogType::tlProcess, "*** USERS ***", kAdd); }
void TStruct_Controller::ConvertDescription() { CallBackLog(TLogType::tlProcess, "*** DESCRIPTIONS ***", kAdd); }
void TStruct_Controller::ConvertData() { CallBackLog(TLogType::tlProcess, "*** DATAS ***", kAdd); }

}  // namespace orvik
