// The frame every conversion step shares: header line, drop block on the
// target, create block read on the source and run on the target, the reader
// pointed back at the source, and the error block when anything fails.
//
// A step is data: its texts come from one table by kind (StepTexts), and
// what is left to the step is its passes over the list it read, how an item
// is named, which texts its error block shows and, for the data copy, what
// it switches on the target before and gives back after each phase.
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

// The fixed texts of one kind's step.
struct TStepTexts {
    std::string_view Header;    // the step's first line; empty: none
    std::string_view DropLine;  // first line of the drop block
    std::string_view SaveLine;  // first line of the create block
    std::string_view LoadLine;  // second line of either block
    std::string_view Caption;   // of the step's progress lines
    std::string_view Prefix;    // in front of an item's name in the error block
};

// The texts of the step of AKIND (ttcRole: the roles and privilege
// procedures); throws std::out_of_range for a kind without a step.
const TStepTexts& StepTexts(TTypeConvert AKind);

// The state of one running step: its current action, item counter and item.
template <class TItem>
struct TStepRun {
    TTypeAction Action = TTypeAction::ttaNone;
    int Counter = 0;
    const TItem* Current = nullptr;
    veltra::TDBConnection* Connection = nullptr;  // where the texts run (the target)
    int SummaryLine = -1;                         // the run summary's line of this phase
    // The item's name (the step's ItemName), for a check's record.
    std::function<std::string(const TItem&)> ItemName;
};

template <class TList, class TItem>
struct TStepDef {
    TStepTexts Texts;
    std::string_view Name;                      // the step in the run summary; empty: Texts.Header
    bool RunDrop = true;                        // the kind has a drop block
    bool RunCreate = true;                      // the kind has a create block
    bool BlankLineAtEnd = false;                // an empty line closes the step
    veltra::IDAO* Reader = nullptr;
    const TItem* Initial = nullptr;             // the current item before the first one
    std::function<std::unique_ptr<TList>(TTypeAction)> Load;
    std::function<void(TStepRun<TItem>&, const TList*)> DropPasses;
    std::function<void(TStepRun<TItem>&, const TList*)> CreatePasses;
    // The item's name: in its progress line, and after Texts.Prefix in the
    // error block unless NameLine says otherwise.
    std::function<std::string(const TItem&)> ItemName;
    std::function<std::string(const TItem&)> NameLine;
    std::function<std::vector<std::string>(const TStepRun<TItem>&)> ScriptLines;
    // Before a phase reads its list (the phase is the argument), and after
    // its passes, after a failure or after a stop: what After could not give
    // back, one message each (it throws nothing).
    std::function<void(TTypeAction)> Before;
    std::function<std::vector<std::string>()> After;
};

}  // namespace orvik
