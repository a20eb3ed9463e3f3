// Lets the engine tests set the run parameters without a run.
#pragma once

#include "engine/struct_controller.h"

namespace orvik {

class TStruct_ControllerTestAccess {
public:
    static void SetParams(TStruct_Controller& engine, const TRecParams& params) { engine.FParams = params; }
};

}  // namespace orvik
