// The frame every conversion step shares: header line, drop block on the
// target, create block read on the source and run on the target, the reader
// pointed back at the source, and the error block when anything fails.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_summary.h"
#include "engine/vocabulary.h"
#include "framework/controller.h"

namespace orvik {

// Thrown between two items when the run was asked to stop.
struct TStepCancelled {};

// The state of one running step: its current action, item counter and item.
template <class TItem>
struct TStepRun {
    TTypeAction Action = TTypeAction::ttaNone;
    int Counter = 0;
    const TItem* Current = nullptr;
    veltra::TDBConnection* Connection = nullptr;  // where the texts run (the target)
    TStepSummary* Summary = nullptr;              // the run summary's line of this phase
};

template <class TList, class TItem>
struct TStepDef {
    std::string_view Header;                    // empty: no header line
    std::string_view Name;                      // the step in the run summary; empty: Header
    std::string_view DropLine, SaveLine, LoadLine;
    bool RunDrop = true;                        // the kind has a drop block
    bool RunCreate = true;                      // the kind has a create block
    veltra::IDAO* Reader = nullptr;
    const TItem* Initial = nullptr;             // the current item before the first one
    std::function<std::unique_ptr<TList>(TTypeAction)> Load;
    std::function<void(TStepRun<TItem>&, const TList*)> DropPasses;
    std::function<void(TStepRun<TItem>&, const TList*)> CreatePasses;
    std::function<std::string(const TItem&)> NameLine;
    std::function<std::vector<std::string>(const TStepRun<TItem>&)> ScriptLines;
};

}  // namespace orvik
