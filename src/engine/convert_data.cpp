// The data copy step: in the drop phase it empties the target's tables, in
// the create phase it copies every row of the source's tables (or of the
// one table named) into the target. The target's active triggers are
// switched off meanwhile and on again afterwards, also after a failure.
//
// No row is lost silently: a row the target refuses is written to the
// reject file beside the dump file, the table gets a line in the error log
// with the count, and the copy goes on with the next rows and tables.
#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "engine/data_copy.h"
#include "engine/step_frame_impl.h"
#include "engine/struct_controller.h"
#include "framework/sql_text.h"
#include "framework/strings.h"

namespace orvik {

void TStruct_Controller::ConvertData() {
    LogLine(std::string(txt::HeaderDatas));

    // Exact, case-sensitive: "TODAS" means every table.
    std::string strTableName;
    if (!FParams.DataTableName.empty() && FParams.DataTableName != txt::AllTables)
        strTableName = fb::QuoteIdentifier(FParams.DataTableName);
    // A dry run (a script collector is set) only collects the deletes: it
    // neither switches triggers nor copies rows.
    const bool dryRun = static_cast<bool>(FScriptCollector);
    auto passes = [this, &strTableName](const TStructData_Model& AItem) {
        return strTableName.empty() || AItem.TABLE_NAME == FParams.DataTableName;
    };

    FDataCopyStats.clear();
    TStepRun<TStructData_Model> run;
    run.Current = FStructData_Model;
    TStructData_Model missing;  // the current item when the named table is not in the source
    // Outlives the guard: the error block names the current item of it.
    std::unique_ptr<TStructData_Model_List> list;

    std::unique_ptr<TStructTrigger_DAO> objStructTriggerDAO;
    std::unique_ptr<TStructTrigger_Model_List> objStructTriggerModelList;
    std::vector<std::string> activeTriggers;  // active when the list was read
    bool triggersOff = false;
    std::optional<TForcedWritesOff> forcedWrites;
    TRejectFile rejects(std::string(copy_txt::RejectFilePrefix) + FParams.ShortSystemName +
                        std::string(txt::TextFileExtension));

    // Switches the triggers that were active when the list was read. A list
    // lost to a failure halfway is built again from their names, so that
    // they are switched on again whatever happened.
    auto switchTriggers = [&](bool AActive) {
        if (!objStructTriggerDAO || dryRun) return;
        if (!objStructTriggerModelList) {
            if (activeTriggers.empty()) return;
            objStructTriggerModelList = std::make_unique<TStructTrigger_Model_List>();
            for (const auto& name : activeTriggers) {
                TStructTrigger_Model* trigger = objStructTriggerModelList->New();
                trigger->TRIGGER_NAME = name;
                trigger->TRIGGER_STATUS = 0;
            }
        }
        if (!AActive) triggersOff = true;
        objStructTriggerModelList =
            objStructTriggerDAO->TriggersGetSetStatus(std::move(objStructTriggerModelList), AActive, true);
        if (AActive) triggersOff = false;
    };
    auto resetCounters = [this, &run](const TStructData_Model_List* AList) {
        FParams.ProcessNumberTotal = 0;
        FParams.ProcessNumber = 0;
        FParams.ProcessError = TTypeProcessError::tpeErrorOK;
        if (AList) FParams.ProcessNumberTotal = AList->Count();
        run.Counter = 0;
        if (run.Summary) run.Summary->Read = AList ? AList->Count() : 0;
    };
    // Each phase that runs gets a line of the run's summary.
    const auto started = std::chrono::steady_clock::now();
    auto summarise = [&](TTypeAction APhase) {
        TStepSummary line;
        line.Step = std::string(txt::HeaderDatas);
        line.Kind = FParams.TypeConvert;
        line.Phase = APhase;
        FSummary.Steps.push_back(line);
        run.Summary = &FSummary.Steps.back();
    };
    auto finish = [&](bool AFailed) {
        if (!run.Summary) return;
        run.Summary->Failed = AFailed;
        run.Summary->Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };

    try {
        objStructTriggerDAO = std::make_unique<TStructTrigger_DAO>(FConnTarget);
        objStructTriggerModelList = objStructTriggerDAO->TriggersGetSetStatus(nullptr, false, false);
        if (objStructTriggerModelList)
            for (const auto& trigger : *objStructTriggerModelList)
                if (trigger->TRIGGER_STATUS == 0) activeTriggers.push_back(trigger->TRIGGER_NAME);

        if (FParams.DropSelected) {
            switchTriggers(false);
            LogLine(std::string(txt::DropDatas));
            LogLine(std::string(txt::LoadListTables));
            LogLine("");
            run.Action = TTypeAction::ttaDrop;
            summarise(TTypeAction::ttaDrop);
            FStructData_DAO->SetConnection(FConnTarget);
            run.Connection = FConnTarget;
            list = FStructData_DAO->LoadList(TTypeAction::ttaDrop);
            resetCounters(list.get());
            Pass(
                run, list.get(), "", passes,
                [](const TStructData_Model& AItem) { return std::string(txt::DeleteDataFromTable) + AItem.KEY; },
                [&](const TStructData_Model& AItem) { ExecuteScript(*run.Connection, AItem.SCRIPT); });
            switchTriggers(true);
        }

        if (FParams.ExecSelected) {
            switchTriggers(false);
            LogLine(std::string(txt::SaveDatas));
            LogLine(std::string(txt::LoadListTables));
            LogLine("");
            run.Action = TTypeAction::ttaSave;
            summarise(TTypeAction::ttaSave);
            FStructData_DAO->SetConnection(FConnSource);
            run.Current = FStructData_Model;
            list = FStructData_DAO->LoadList(TTypeAction::ttaSave);
            FStructData_DAO->SetConnection(FConnTarget);
            run.Connection = FConnTarget;
            resetCounters(list.get());

            if (!strTableName.empty() &&
                std::none_of(list->begin(), list->end(), [&](const auto& AItem) { return passes(*AItem); })) {
                missing.KEY = strTableName;
                run.Current = &missing;
                throw std::runtime_error(std::string(txt::CaptionTable) + " " + strTableName +
                                         std::string(copy_txt::NotFoundInSource));
            }

            if (list->Count() > 0) {
                // Like a restore, the copy does not wait for every page to
                // reach the disk; the setting is given back at the end.
                std::optional<TCopyWorker> reader;  // reads the source while this thread writes
                if (!dryRun) {
                    forcedWrites.emplace(*FConnTarget);
                    reader.emplace();
                }
                const std::string total = veltra::TVeltraStrings::StrZero(list->Count(), 5);
                for (const auto& item : *list) {
                    if (!passes(*item)) continue;
                    run.Current = item.get();
                    ++run.Counter;
                    const std::string numbers = "----- [" + veltra::TVeltraStrings::StrZero(run.Counter, 5) + "/" +
                                                total + "]";
                    CallBackLog(TLogType::tlProcess, numbers + std::string(txt::LoadRecords) + item->KEY,
                                TLogActions{TLogAction::alShowLastLine});
                    if (item->KEY.empty() || dryRun) continue;

                    TTableCopy copy(*reader, FConnSource->Attachment(), FConnTarget->Attachment(), *item,
                                    std::max(FParams.Log.LogShowRecords, 1));
                    FParams.ProcessNumber = 0;
                    FParams.ProcessNumberTotal = static_cast<int>(
                        std::min<std::int64_t>(copy.Total(), std::numeric_limits<int>::max()));
                    const std::string line = numbers + std::string(txt::CopyCommitRecords) + item->KEY;
                    CallBackLog(TLogType::tlProcess, line, TLogActions{TLogAction::alShowLastLine});
                    copy.PrepareTarget();
                    FLastMessage = line;
                    copy.Run([this] { CallBackOnNewRecord(); },
                             [&](const TRejectedRow& ARow) { rejects.Write(item->KEY, ARow); });

                    const TDataCopyStats& stats = copy.Stats();
                    FDataCopyStats.push_back(stats);
                    FSummary.Tables.push_back(TTableSummary{item->KEY, stats.Total, stats.Inserted, stats.Rejected});
                    if (run.Summary) ++run.Summary->Done;
                    if (stats.Rejected > 0)
                        CallBackLog(TLogType::tlError,
                                    std::string(txt::PrefixTable) + item->KEY + ": " + std::to_string(stats.Rejected) +
                                        " of " + std::to_string(stats.Read) + std::string(copy_txt::RecordsRefused) +
                                        rejects.FullPath(),
                                    TLogActions{TLogAction::alAdd});
                }
                if (forcedWrites) forcedWrites->Restore();
            }
            switchTriggers(true);
        }
        objStructTriggerDAO.reset();
        FStructData_DAO->SetConnection(FConnSource);
        finish(false);
    } catch (const TStepCancelled&) {
        finish(true);
        try {
            if (triggersOff) switchTriggers(true);
        } catch (const std::exception& e) {
            CallBackLog(TLogType::tlError, e.what(), TLogActions{TLogAction::alAdd});
        }
        FStructData_DAO->SetConnection(FConnSource);
    } catch (const std::exception& e) {
        finish(true);
        // The copy's own transaction on the target is already rolled back:
        // the copy object went with the failure.
        if (auto* connection = FStructData_DAO->GetConnection(); connection && connection->InTransaction()) {
            try {
                connection->Rollback();
            } catch (const std::exception&) {
                // The block below reports the failure that matters.
            }
        }
        std::vector<std::string> restoreFailures;
        if (forcedWrites) {
            try {
                forcedWrites->Restore();
            } catch (const std::exception& failure) {
                restoreFailures.push_back(failure.what());
            }
        }
        if (triggersOff) {
            try {
                switchTriggers(true);
            } catch (const std::exception& failure) {
                restoreFailures.push_back(failure.what());
            }
        }
        objStructTriggerDAO.reset();
        FStructData_DAO->SetConnection(FConnSource);

        auto error = [this](const std::string& ALine) {
            CallBackLog(TLogType::tlError, ALine, TLogActions{TLogAction::alAdd});
        };
        error(std::string(txt::PrefixTable) + run.Current->KEY);
        error(kDashes);
        error(e.what());
        for (const auto& failure : restoreFailures) error(failure);
        error(kDashes);
        error(ExecuteChanges(run.Current->SCRIPT, true, false));
        error(kDashes);
    }
    LogLine("");
}

}  // namespace orvik
