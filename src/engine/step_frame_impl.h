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

// Runs ABody on each item that APred accepts, after counting it and showing its progress line
// against the full list count. A stop request is checked only between items and leaves through
// TStepCancelled, which RunStep catches. A null list does nothing.
template <class TList, class TItem, class Pred, class Name, class Body>
inline void TStruct_Controller::Pass(TStepRun<TItem>& ARun, const TList* AList, std::string_view ACaption, Pred APred,
                                     Name AName, Body ABody) {
    if (!AList) return;
    for (const auto& item : *AList) {
        if (!APred(*item)) continue;
        if (Stopping()) throw TStepCancelled{};
        ++ARun.Counter;
        ARun.Current = item.get();
        ShowLog(AList->Count(), ARun.Counter, ProgressSpacing(), std::string(ACaption), AName(*item), false);
        // In a check, a fatal fb error still propagates and ends the step; any other failure is
        // recorded under the item's name and the loop moves on.
        if (FCheck) {
            // A check records the item whose text failed and goes on; a
            // lost connection still ends the step.
            const std::string name = ARun.ItemName ? ARun.ItemName(*item) : AName(*item);
            CheckTook(name);
            try {
                ABody(*item);
            } catch (const fb::Error& e) {
                if (fb::IsFatal(e)) throw;
                CheckFailed(name, e.what(), ARun.Connection);
                continue;
            } catch (const std::exception& e) {
                CheckFailed(name, e.what(), ARun.Connection);
                continue;
            }
        } else {
            ABody(*item);
        }
        // Passes that each take some items count on; a pass over all items
        // again starts from 0: either way the counter is what was done.
        if (ARun.SummaryLine >= 0) {
            // max keeps Done from going down when a later pass in the same phase counts from a
            // lower value.
            TStepSummary& line = FSummary.Steps[static_cast<std::size_t>(ARun.SummaryLine)];
            line.Done = std::max(line.Done, ARun.Counter);
        }
    }
}

// Fills in the parts every step shares; StepTexts throws std::out_of_range for a kind without a
// step. The caller must set the passes, ItemName and ScriptLines, and also Load when the reader
// has no LoadList(TTypeAction).
template <class TList, class TItem, class TReader>
inline TStepDef<TList, TItem> TStruct_Controller::StepDef(TTypeConvert AKind, TReader* AReader,
                                                            const TItem* AInitial) {
    TStepDef<TList, TItem> def;
    def.Texts = StepTexts(AKind);
    def.Reader = AReader;
    def.Initial = AInitial;
    // Readers whose list needs more than the action set Load themselves.
    if constexpr (requires { AReader->LoadList(TTypeAction::ttaNone); })
        def.Load = [AReader](TTypeAction AAction) { return AReader->LoadList(AAction); };
    return def;
}

// Runs the drop phase on the target, then the create phase, which reads its list on the source and
// runs its texts on the target. A phase is skipped when the kind lacks it or the run did not
// select it. A failure or a stop ends only this step and is not rethrown, and the reader ends up
// pointed at the source.
template <class TList, class TItem>
inline void TStruct_Controller::RunStep(const TStepDef<TList, TItem>& ADef) {
    const TStepTexts& texts = ADef.Texts;
    if (!texts.Header.empty()) LogLine(std::string(texts.Header));
    TStepRun<TItem> run;
    run.Current = ADef.Initial;
    run.ItemName = ADef.ItemName;
    // Outlives the guard: the error block names the current item of it.
    std::unique_ptr<TList> list;
    const auto started = std::chrono::steady_clock::now();
    // Each phase that runs gets a line of the run's summary.
    auto summarise = [&](TTypeAction APhase) {
        TStepSummary line;
        line.Step = std::string(!ADef.Name.empty() ? ADef.Name : texts.Header);
        line.Row = FCurrentRow;
        line.Kind = FParams.TypeConvert;
        line.Phase = APhase;
        FSummary.Steps.push_back(line);
        run.SummaryLine = static_cast<int>(FSummary.Steps.size()) - 1;
    };
    auto summary = [&]() -> TStepSummary* {
        return run.SummaryLine >= 0 ? &FSummary.Steps[static_cast<std::size_t>(run.SummaryLine)] : nullptr;
    };
    // Counters restart for each phase, so the create phase does not carry the drop phase's counts.
    auto resetCounters = [&](const TList* AList) {
        FParams.ProcessNumberTotal = 0;
        FParams.ProcessNumber = 0;
        FParams.ProcessError = TTypeProcessError::tpeErrorOK;
        if (AList) FParams.ProcessNumberTotal = AList->Count();
        run.Counter = 0;
        if (auto* line = summary()) line->Read = AList ? AList->Count() : 0;
    };
    auto finish = [&](bool AFailed) {
        if (auto* line = summary()) {
            line->Failed = AFailed;
            line->Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
    };
    // What After could not give back; a phase that ends well but leaves
    // something switched is a failed phase.
    bool switched = false;
    // After runs at most once for each Before: the flag is cleared before the call, so the catch
    // paths never give back twice.
    auto giveBack = [&]() -> std::vector<std::string> {
        if (!switched || !ADef.After) return {};
        switched = false;
        return ADef.After();
    };
    // Failures from After, joined one per line, turn a phase that ran well into a thrown
    // runtime_error, which is reported like any other failure.
    auto endPhase = [&] {
        const auto failures = giveBack();
        if (!failures.empty()) {
            std::string message;
            for (const auto& failure : failures) message += (message.empty() ? "" : "\n") + failure;
            throw std::runtime_error(message);
        }
    };
    auto block = [&](TTypeAction APhase, std::string_view AFirstLine) {
        LogLine(std::string(AFirstLine));
        LogLine(std::string(texts.LoadLine));
        LogLine("");
        run.Action = APhase;
        run.Current = ADef.Initial;
        summarise(APhase);
        // The flag is set before Before runs, so a Before that throws partway is still given back
        // on the error path.
        if (ADef.Before) {
            switched = true;
            ADef.Before(APhase);
        }
    };
    try {
        if (ADef.RunDrop && FParams.DropSelected) {
            block(TTypeAction::ttaDrop, texts.DropLine);
            ADef.Reader->SetConnection(FConnTarget);
            run.Connection = FConnTarget;
            list = ADef.Load(TTypeAction::ttaDrop);
            resetCounters(list.get());
            ADef.DropPasses(run, list.get());
            endPhase();
        }
        if (ADef.RunCreate && FParams.ExecSelected) {
            block(TTypeAction::ttaSave, texts.SaveLine);
            ADef.Reader->SetConnection(FConnSource);
            // The list is read on the source; the reader then moves to the target before the
            // passes run the texts there.
            list = ADef.Load(TTypeAction::ttaSave);
            ADef.Reader->SetConnection(FConnTarget);
            run.Connection = FConnTarget;
            resetCounters(list.get());
            ADef.CreatePasses(run, list.get());
            endPhase();
        }
        ADef.Reader->SetConnection(FConnSource);
        finish(false);
    } catch (const TStepCancelled&) {
        ADef.Reader->SetConnection(FConnSource);
        finish(true);
        // A stop writes no error block; only what After could not give back is logged.
        for (const auto& failure : giveBack()) CallBackLog(TLogType::tlError, failure, TLogActions{TLogAction::alAdd});
    } catch (const std::exception& e) {
        finish(true);
        if (FCheck) CheckStepFailed(e);
        // Rolls back an open transaction on whichever connection the reader held when the failure
        // happened; an error from the rollback itself is swallowed.
        if (auto* connection = ADef.Reader->GetConnection(); connection && connection->InTransaction()) {
            try {
                connection->Rollback();
            } catch (const std::exception&) {
                // The block below reports the failure that matters.
            }
        }
        const auto failures = giveBack();
        ADef.Reader->SetConnection(FConnSource);
        auto error = [this](const std::string& ALine) {
            CallBackLog(TLogType::tlError, ALine, TLogActions{TLogAction::alAdd});
        };
        // Block layout: the name line (empty without a current item), dashes, the error, After's
        // failures, dashes, the script lines, dashes.
        if (!run.Current)
            error(std::string());
        else if (ADef.NameLine)
            error(ADef.NameLine(*run.Current));
        else
            error(std::string(texts.Prefix) + ADef.ItemName(*run.Current));
        error(kDashes);
        error(e.what());
        for (const auto& failure : failures) error(failure);
        error(kDashes);
        for (const auto& line : ADef.ScriptLines(run)) error(line);
        error(kDashes);
    }
    if (ADef.BlankLineAtEnd) LogLine("");
}

// Every item is one script: both phases run its SCRIPT on the run's connection, each item is named
// by the member that AName points to, and the error block shows ExecuteChanges of the current
// item's script.
template <class TList, class TItem, class TReader>
inline void TStruct_Controller::ConvertEachScript(TTypeConvert AKind, TReader* AReader, const TItem* AInitial,
                                                  std::string TItem::*AName) {
    auto def = StepDef<TList, TItem>(AKind, AReader, AInitial);
    def.ItemName = [AName](const TItem& AItem) { return AItem.*AName; };
    // Captures def by reference, which holds because the lambda is called only inside RunStep(def)
    // below.
    auto passes = [this, &def](TStepRun<TItem>& ARun, const TList* AList) {
        Pass(ARun, AList, def.Texts.Caption, [](const TItem&) { return true; }, def.ItemName,
             [&](const TItem& AItem) { ExecuteScript(*ARun.Connection, AItem.SCRIPT); });
    };
    def.DropPasses = passes;
    def.CreatePasses = passes;
    def.ScriptLines = [this](const TStepRun<TItem>& ARun) {
        return std::vector<std::string>{ExecuteChanges(ARun.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

}  // namespace orvik
