// The data copy step: in the drop phase it empties the target's tables, in
// the create phase it copies every row of the source's tables (or of the
// one table named) into the target. The target's active triggers are
// switched off meanwhile and on again afterwards, also after a failure or a
// stop; forced writes are off while rows are copied.
//
// No row is lost silently: a row the target refuses is written to the
// reject file beside the dump file, the table gets a line in the error log
// with the count, and the copy goes on with the next rows and tables.
#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "engine/check_recorder.h"
#include "engine/data_copy.h"
#include "engine/step_frame_impl.h"
#include "engine/struct_controller.h"
#include "framework/sql_text.h"
#include "framework/strings.h"

namespace orvik {

std::string RejectFileName(const std::string& AShortSystemName) {
    return std::string(copy_txt::RejectFilePrefix) + AShortSystemName + std::string(txt::TextFileExtension);
}

void TStruct_Controller::ConvertData() {
    using TList = TStructData_Model_List;
    using TItem = TStructData_Model;

    // Exact, case-sensitive: "TODAS" means every table.
    std::string strTableName;
    if (!FParams.DataTableName.empty() && FParams.DataTableName != txt::AllTables)
        strTableName = fb::QuoteIdentifier(FParams.DataTableName);
    // A dry run (a script collector is set) only collects the deletes: it
    // neither switches triggers nor copies rows.
    const bool dryRun = static_cast<bool>(FScriptCollector);
    auto selected = [this, &strTableName](const TItem& AItem) {
        return strTableName.empty() || AItem.TABLE_NAME == FParams.DataTableName;
    };

    FDataCopyStats.clear();
    TItem missing;  // the current item when the named table is not in the source

    std::unique_ptr<TStructTrigger_DAO> objStructTriggerDAO;
    std::unique_ptr<TStructTrigger_Model_List> objStructTriggerModelList;
    std::vector<std::string> activeTriggers;  // active when the list was read
    bool triggersOff = false;
    std::optional<TForcedWritesOff> forcedWrites;
    TRejectFile rejects(RejectFileName(FParams.ShortSystemName));

    // Switches the triggers that were active when the list was read. A list
    // lost to a failure halfway is built again from their names, so that
    // they are switched on again whatever happened.
    auto switchTriggers = [&](bool AActive) {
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

    auto def = StepDef<TList, TItem>(TTypeConvert::ttcData, FStructData_DAO, FStructData_Model);
    def.BlankLineAtEnd = true;
    def.ItemName = [](const TItem& AItem) { return AItem.KEY; };
    def.Before = [&](TTypeAction APhase) {
        if (dryRun) return;
        if (!objStructTriggerDAO) {
            objStructTriggerDAO = std::make_unique<TStructTrigger_DAO>(FConnTarget);
            objStructTriggerModelList = objStructTriggerDAO->TriggersGetSetStatus(nullptr, false, false);
            if (objStructTriggerModelList)
                for (const auto& trigger : *objStructTriggerModelList)
                    if (trigger->TRIGGER_STATUS == 0) activeTriggers.push_back(trigger->TRIGGER_NAME);
        }
        // Recorded in the target before they are switched off: whatever ends
        // this run, the next one switches them on again.
        if (FRunState && !activeTriggers.empty()) {
            std::vector<std::string> names;
            for (const auto& name : activeTriggers) names.push_back(fb::UnquoteIdentifier(name));
            FRunState->RecordTriggersOff(APhase == TTypeAction::ttaDrop ? state_txt::StepEmptying : state_txt::StepCopy,
                                         names);
        }
        switchTriggers(false);
    };
    def.After = [&] {
        std::vector<std::string> failures;
        if (forcedWrites) {
            try {
                forcedWrites->Restore();
                if (FRunState) FRunState->ForgetForcedWrites();
            } catch (const std::exception& failure) {
                failures.push_back(failure.what());
            }
            forcedWrites.reset();
        }
        if (triggersOff) {
            try {
                switchTriggers(true);
                if (FRunState && !activeTriggers.empty()) FRunState->ForgetTriggers();
            } catch (const std::exception& failure) {
                failures.push_back(failure.what());
            }
        }
        return failures;
    };
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(
            run, list, "", selected,
            [](const TItem& AItem) { return std::string(txt::DeleteDataFromTable) + AItem.KEY; },
            [&](const TItem& AItem) { ExecuteScript(*run.Connection, AItem.SCRIPT); });
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        if (!strTableName.empty() &&
            std::none_of(list->begin(), list->end(), [&](const auto& AItem) { return selected(*AItem); })) {
            missing.KEY = strTableName;
            run.Current = &missing;
            throw std::runtime_error(std::string(txt::CaptionTable) + " " + strTableName +
                                     std::string(copy_txt::NotFoundInSource));
        }
        if (list->Count() == 0) return;

        // Like a restore, the copy does not wait for every page to reach the
        // disk; the setting is given back after the copy.
        std::optional<TCopyWorker> reader;  // reads the source while this thread writes
        if (!dryRun) {
            forcedWrites.emplace(*FConnTarget, [this] {
                if (FRunState) FRunState->RecordForcedWritesOff(state_txt::StepCopy);
            });
            reader.emplace();
        }
        auto copyTable = [&](const TItem& AItem, const std::string& ANumbers) {
            // The table's line of the summary stays whatever becomes of its
            // copy.
            FSummary.Tables.push_back(TTableSummary{AItem.KEY});
            const std::size_t tableLine = FSummary.Tables.size() - 1;
            TTableCopy copy(*reader, FConnSource->Attachment(), FConnTarget->Attachment(), AItem, BatchRows());
            copy.SetStopCheck([this] { return StopRequested(); });
            if (FCheck) copy.SetRowLimit(FCheck->RowLimit());
            FSummary.Tables[tableLine].SourceRows = copy.Total();

            // Resumed: a table the target holds whole is left alone; one with
            // a key goes on after the last key the target holds (the copy
            // commits in key order); one without a key starts again.
            std::int64_t before = 0;
            if (FParams.Resume) {
                const std::int64_t present = CountRows(FConnTarget->Attachment(), AItem.KEY);
                if (present == copy.Total()) {
                    FSummary.Tables[tableLine].Before = present;
                    CallBackLog(TLogType::tlProcess, ANumbers + std::string(copy_txt::CompleteAlready) + AItem.KEY,
                                TLogActions{TLogAction::alShowLastLine});
                    if (run.SummaryLine >= 0) ++FSummary.Steps[static_cast<std::size_t>(run.SummaryLine)].Done;
                    return;
                }
                if (present > 0 && copy.Keyed()) {
                    copy.StartAfter(LastKey(FConnTarget->Attachment(), AItem));
                    before = present;
                } else if (present > 0) {
                    ExecuteScript(*FConnTarget, "DELETE FROM " + AItem.KEY);
                }
                FSummary.Tables[tableLine].Before = before;
            }
            FParams.ProcessNumber = static_cast<int>(std::min<std::int64_t>(before, std::numeric_limits<int>::max()));
            FParams.ProcessNumberTotal =
                static_cast<int>(std::min<std::int64_t>(copy.Total(), std::numeric_limits<int>::max()));
            const std::string line = ANumbers + std::string(txt::CopyCommitRecords) + AItem.KEY;
            CallBackLog(TLogType::tlProcess, line, TLogActions{TLogAction::alShowLastLine});
            auto takeStats = [&] {
                FSummary.Tables[tableLine].Copied = copy.Stats().Inserted;
                FSummary.Tables[tableLine].Refused = copy.Stats().Rejected;
            };
            try {
                copy.PrepareTarget();
                FLastMessage = line;
                copy.Run([this] { CallBackOnNewRecord(); },
                         [&](const TRejectedRow& ARow) {
                             // A check lists refused rows in its report, not
                             // in the runs' reject file.
                             if (FCheck)
                                 CheckRefused(AItem.KEY, ARow.Row, ARow.Message);
                             else
                                 rejects.Write(AItem.KEY, ARow);
                         });
            } catch (...) {
                takeStats();
                throw;
            }
            takeStats();

            const TDataCopyStats& stats = copy.Stats();
            FDataCopyStats.push_back(stats);
            if (FCheck) CheckCopied(AItem.KEY, stats.Read, stats.Inserted, stats.Rejected);
            if (stats.Stopped) throw TStepCancelled{};
            if (run.SummaryLine >= 0) ++FSummary.Steps[static_cast<std::size_t>(run.SummaryLine)].Done;
            if (stats.Rounded > 0) {
                std::string columns;
                for (const auto& column : stats.RoundedColumns) columns += (columns.empty() ? "" : ", ") + column;
                const std::string warning = fmt::format(
                    "table {}: {} {} of {} had digits beyond the column's scale (SQL dialect 1 does not round on "
                    "store) and {} rounded to it",
                    AItem.KEY, stats.Rounded, stats.Rounded == 1 ? "value" : "values", columns,
                    stats.Rounded == 1 ? "was" : "were");
                CallBackLog(TLogType::tlProcess, "Warning: " + warning + ".", TLogActions{TLogAction::alAdd});
                FSummary.Warnings.push_back(warning);
            }
            if (stats.Rejected > 0 && !FCheck)
                CallBackLog(TLogType::tlError,
                            std::string(txt::PrefixTable) + AItem.KEY + ": " + std::to_string(stats.Rejected) +
                                " of " + std::to_string(stats.Read) + std::string(copy_txt::RecordsRefused) +
                                rejects.FullPath(),
                            TLogActions{TLogAction::alAdd});
        };
        const std::string total = veltra::TVeltraStrings::StrZero(list->Count(), 5);
        for (const auto& item : *list) {
            if (!selected(*item)) continue;
            run.Current = item.get();
            ++run.Counter;
            const std::string numbers =
                "----- [" + veltra::TVeltraStrings::StrZero(run.Counter, 5) + "/" + total + "]";
            CallBackLog(TLogType::tlProcess, numbers + std::string(txt::LoadRecords) + item->KEY,
                        TLogActions{TLogAction::alShowLastLine});
            if (item->KEY.empty() || dryRun) continue;
            if (StopRequested()) throw TStepCancelled{};
            if (!FCheck) {
                copyTable(*item, numbers);
                continue;
            }
            // A check records a table it cannot copy and goes on.
            CheckTook(item->KEY);
            try {
                copyTable(*item, numbers);
            } catch (const fb::Error& e) {
                if (fb::IsFatal(e)) throw;
                CheckFailed(item->KEY, e.what(), FConnTarget);
            } catch (const std::exception& e) {
                CheckFailed(item->KEY, e.what(), FConnTarget);
            }
        }
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

}  // namespace orvik
