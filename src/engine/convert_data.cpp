// The data copy step.
#include "engine/struct_controller.h"

namespace orvik {

void TStruct_Controller::ConvertData() {
    CallBackLog(TLogType::tlProcess, std::string(txt::HeaderDatas), TLogActions{TLogAction::alAdd});
}

}  // namespace orvik
