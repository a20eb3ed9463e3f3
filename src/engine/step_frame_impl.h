// Definitions of the step frame's member templates, shared by the files
// that hold conversion steps.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/struct_controller.h"

namespace orvik {

// The separator lines of an error block.
inline const std::string kDashes(50, '-');

template <class TList, class TItem, class Pred, class Name, class Body>
inline void TStruct_Controller::Pass(TStepRun<TItem>& ARun, const TList* AList, std::string_view ACaption, Pred APred,
                              Name AName, Body ABody) {
    if (!AList) return;
    for (const auto& item : *AList) {
        if (!APred(*item)) continue;
        if (FCancelProcess) throw TStepCancelled{};
        ++ARun.Counter;
        ARun.Current = item.get();
        ShowLog(AList->Count(), ARun.Counter, FParams.Log.LogShowRecords, std::string(ACaption), AName(*item), false);
        ABody(*item);
        // Passes that each take some items count on; a pass over all items
        // again starts from 0: either way the counter is what was done.
        if (ARun.Summary) ARun.Summary->Done = std::max(ARun.Summary->Done, ARun.Counter);
    }
}

template <class TList, class TItem>
inline void TStruct_Controller::RunStep(const TStepDef<TList, TItem>& ADef) {
    if (!ADef.Header.empty()) LogLine(std::string(ADef.Header));
    TStepRun<TItem> run;
    run.Current = ADef.Initial;
    // Outlives the guard: the error block names the current item of it.
    std::unique_ptr<TList> list;
    const auto started = std::chrono::steady_clock::now();
    // Each phase that runs gets a line of the run's summary.
    auto summarise = [&](TTypeAction phase) {
        TStepSummary line;
        line.Step = std::string(!ADef.Name.empty() ? ADef.Name : ADef.Header);
        line.Kind = FParams.TypeConvert;
        line.Phase = phase;
        FSummary.Steps.push_back(line);
        run.Summary = &FSummary.Steps.back();
    };
    auto resetCounters = [this, &run](const TList* list) {
        FParams.ProcessNumberTotal = 0;
        FParams.ProcessNumber = 0;
        FParams.ProcessError = TTypeProcessError::tpeErrorOK;
        if (list) FParams.ProcessNumberTotal = list->Count();
        run.Counter = 0;
        if (run.Summary) run.Summary->Read = list ? list->Count() : 0;
    };
    auto finish = [&](bool failed) {
        if (!run.Summary) return;
        run.Summary->Failed = failed;
        run.Summary->Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    try {
        if (ADef.RunDrop && FParams.DropSelected) {
            LogLine(std::string(ADef.DropLine));
            LogLine(std::string(ADef.LoadLine));
            LogLine("");
            run.Action = TTypeAction::ttaDrop;
            summarise(TTypeAction::ttaDrop);
            ADef.Reader->SetConnection(FConnTarget);
            run.Connection = FConnTarget;
            list = ADef.Load(TTypeAction::ttaDrop);
            resetCounters(list.get());
            ADef.DropPasses(run, list.get());
        }
        if (ADef.RunCreate && FParams.ExecSelected) {
            LogLine(std::string(ADef.SaveLine));
            LogLine(std::string(ADef.LoadLine));
            LogLine("");
            run.Action = TTypeAction::ttaSave;
            run.Current = ADef.Initial;
            summarise(TTypeAction::ttaSave);
            ADef.Reader->SetConnection(FConnSource);
            list = ADef.Load(TTypeAction::ttaSave);
            ADef.Reader->SetConnection(FConnTarget);
            run.Connection = FConnTarget;
            resetCounters(list.get());
            ADef.CreatePasses(run, list.get());
        }
        ADef.Reader->SetConnection(FConnSource);
        finish(false);
    } catch (const TStepCancelled&) {
        ADef.Reader->SetConnection(FConnSource);
        finish(true);
    } catch (const std::exception& e) {
        finish(true);
        if (auto* connection = ADef.Reader->GetConnection(); connection && connection->InTransaction()) {
            try {
                connection->Rollback();
            } catch (const std::exception&) {
                // The block below reports the failure that matters.
            }
        }
        ADef.Reader->SetConnection(FConnSource);
        auto error = [this](const std::string& line) {
            CallBackLog(TLogType::tlError, line, TLogActions{TLogAction::alAdd});
        };
        error(run.Current ? ADef.NameLine(*run.Current) : std::string());
        error(kDashes);
        error(e.what());
        error(kDashes);
        for (const auto& line : ADef.ScriptLines(run)) error(line);
        error(kDashes);
    }
}

}  // namespace orvik
