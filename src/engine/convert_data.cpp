// The data copy step: in the drop phase it empties the target's tables, in
// the create phase it copies every row of the source's tables (or of the
// one table named) into the target. The target's active triggers are
// switched off meanwhile and on again afterwards, also after a failure or a
// stop. Forced writes are the run's business (engine/write_mode.h): they are
// switched only while the target has no attachment.
//
// No row is lost silently: a row the target refuses is written to the
// reject file beside the dump file, the table gets a line in the error log
// with the count, and the copy goes on with the next rows and tables.
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "engine/check_recorder.h"
#include "engine/copy_pool.h"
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

        const std::string total = veltra::TVeltraStrings::StrZero(list->Count(), 5);
        auto numbersOf = [&total](int ACounter) {
            return "----- [" + veltra::TVeltraStrings::StrZero(ACounter, 5) + "/" + total + "]";
        };
        if (dryRun) {
            for (const auto& item : *list) {
                if (!selected(*item)) continue;
                run.Current = item.get();
                ++run.Counter;
                CallBackLog(TLogType::tlProcess, numbersOf(run.Counter) + std::string(txt::LoadRecords) + item->KEY,
                            TLogActions{TLogAction::alShowLastLine});
            }
            return;
        }
        auto clamped = [](std::int64_t AValue) {
            return static_cast<int>(std::min<std::int64_t>(AValue, std::numeric_limits<int>::max()));
        };
        auto doneOne = [&] {
            if (run.SummaryLine >= 0) ++FSummary.Steps[static_cast<std::size_t>(run.SummaryLine)].Done;
        };

        // What the copy of each table comes to, gathered over its jobs.
        struct TTableRun {
            const TItem* Item = nullptr;
            std::int64_t Rows = 0;  // in the source (a check: at most its rows per table)
            int JobsLeft = 0;
            bool Started = false;
            bool Failed = false;
            std::size_t SummaryLine = 0;
            std::string Line;         // the table's "copy and commit" line
            std::int64_t Kept = 0;    // rows a resumed copy keeps
            std::int64_t Read = 0;
            TDataCopyStats Stats;
        };
        std::vector<TTableRun> tables;
        std::vector<TCopyJob> jobs;

        // The plan: every table counted (and its key's bounds read) in one
        // transaction of the source; a large table with an integer key split
        // into key ranges. A check copies a few rows of each table whole, on
        // one worker.
        const int workers = FCheck ? 1 : CopyWorkers(FParams.CopyJobs);
        const std::int64_t rangeRows = FParams.CopyRangeRows > 0 ? FParams.CopyRangeRows : kCopyRangeRows;
        const int mostRanges = workers > 1 ? workers * kRangesPerWorker : 1;
        const std::int64_t rowLimit = FCheck ? FCheck->RowLimit() : 0;
        // Foreign keys the target enforces already (a copy of the rows alone
        // into a target that has them): a table is copied after the tables
        // it refers to, and one referring to itself is never split.
        const auto parents = ForeignKeyParents(FConnTarget->Attachment());
        std::map<std::string, std::size_t> tableNumbers;
        {
            fb::Transaction plan(FConnSource->Attachment(), fb::Transaction::Mode::ReadOnly);
            for (const auto& item : *list) {
                if (!selected(*item) || item->KEY.empty()) continue;
                if (StopRequested()) throw TStepCancelled{};
                run.Current = item.get();
                const auto refers = parents.find(item->TABLE_NAME);
                const bool selfReferring = refers != parents.end() && refers->second.count(item->TABLE_NAME) > 0;
                const TTablePlan tablePlan = PlanTable(FConnSource->Attachment(), plan, *item,
                                                       rowLimit > 0 ? 0 : rangeRows, selfReferring ? 1 : mostRanges);
                const std::int64_t rows = rowLimit > 0 ? std::min(tablePlan.Rows, rowLimit) : tablePlan.Rows;
                // Resumed: a table the target holds whole is left alone; the
                // jobs of the others keep what they can (TCopyJob::Resume).
                if (FParams.Resume) {
                    const std::int64_t present = CountRows(FConnTarget->Attachment(), item->KEY);
                    if (present == rows) {
                        ++run.Counter;
                        const std::string numbers = numbersOf(run.Counter);
                        CallBackLog(TLogType::tlProcess, numbers + std::string(txt::LoadRecords) + item->KEY,
                                    TLogActions{TLogAction::alShowLastLine});
                        FSummary.Tables.push_back(TTableSummary{item->KEY, rows, 0, 0, present});
                        CallBackLog(TLogType::tlProcess, numbers + std::string(copy_txt::CompleteAlready) + item->KEY,
                                    TLogActions{TLogAction::alShowLastLine});
                        doneOne();
                        continue;
                    }
                }
                TTableRun table;
                table.Item = item.get();
                table.Rows = rows;
                table.Stats.Table = item->KEY;
                table.Stats.Total = rows;
                table.Stats.Parts = 0;
                table.Stats.Transactions = 0;
                std::vector<std::optional<TKeyRange>> ranges(tablePlan.Ranges.begin(), tablePlan.Ranges.end());
                if (ranges.empty()) ranges.emplace_back();
                for (auto& range : ranges)
                    jobs.push_back(TCopyJob{tables.size(), item.get(), std::move(range), rows, FParams.Resume, {}});
                table.JobsLeft = static_cast<int>(ranges.size());
                tableNumbers[item->TABLE_NAME] = tables.size();
                tables.push_back(std::move(table));
            }
            plan.Commit();
        }
        for (TCopyJob& job : jobs) {
            const auto refers = parents.find(job.Item->TABLE_NAME);
            if (refers == parents.end()) continue;
            for (const auto& parent : refers->second)
                if (const auto number = tableNumbers.find(parent); number != tableNumbers.end())
                    job.After.push_back(number->second);
        }
        if (jobs.empty()) return;
        // Largest tables first, so that the last ones to end are small.
        if (workers > 1)
            std::stable_sort(jobs.begin(), jobs.end(),
                             [](const TCopyJob& A, const TCopyJob& B) { return A.TableRows > B.TableRows; });

        // The first worker copies through the run's own attachments; each
        // further one opens its own pair, watched like the run's own for a
        // server that stops answering.
        TCopyAttachments attachments(FStallWatch);
        std::vector<TCopyEnds> ends{{&FConnSource->Attachment(), &FConnTarget->Attachment()}};
        const int wanted = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers), jobs.size()));
        for (int i = 1; i < wanted; ++i) {
            try {
                ends.push_back(attachments.Open(*FConnSource, *FConnTarget));
            } catch (const fb::Error& e) {
                CallBackLog(TLogType::tlProcess,
                            fmt::format("Warning: the data copy could not open the attachments of a further worker "
                                        "({}); it copies with {}.",
                                        e.what(), ends.size() == 1 ? "one worker" : fmt::format("{} workers", ends.size())),
                            TLogActions{TLogAction::alAdd});
                break;
            }
        }
        FSummary.CopyWorkers = static_cast<int>(ends.size());

        TCopyOptions options;
        options.BatchRows = BatchRows();
        options.RowLimit = rowLimit;
        options.ProgressSpacing = ProgressSpacing();
        options.StopCheck = [this] { return StopRequested(); };
        TCopyPool pool(std::move(jobs), std::move(options));

        std::exception_ptr failure;          // the first failure: it ends the copy
        const TItem* failedItem = nullptr;
        bool stopped = false;

        auto start = [&](TTableRun& ATable) {
            if (ATable.Started) return;
            ATable.Started = true;
            const TItem& item = *ATable.Item;
            ++run.Counter;
            const std::string numbers = numbersOf(run.Counter);
            CallBackLog(TLogType::tlProcess, numbers + std::string(txt::LoadRecords) + item.KEY,
                        TLogActions{TLogAction::alShowLastLine});
            if (FCheck) CheckTook(item.KEY);
            // The table's line of the summary stays whatever becomes of its
            // copy.
            FSummary.Tables.push_back(TTableSummary{item.KEY, ATable.Rows});
            ATable.SummaryLine = FSummary.Tables.size() - 1;
            ATable.Line = numbers + std::string(txt::CopyCommitRecords) + item.KEY;
            FParams.ProcessNumber = 0;
            FParams.ProcessNumberTotal = clamped(ATable.Rows);
            CallBackLog(TLogType::tlProcess, ATable.Line, TLogActions{TLogAction::alShowLastLine});
        };
        // What a job committed, into its table's figures.
        auto take = [&](TTableRun& ATable, const TDataCopyStats& AStats) {
            TDataCopyStats& stats = ATable.Stats;
            stats.Read += AStats.Read;
            stats.Inserted += AStats.Inserted;
            stats.Rejected += AStats.Rejected;
            stats.Transactions += AStats.Transactions;
            stats.LastBatchRows = AStats.LastBatchRows;
            stats.Blocks += AStats.Blocks;
            stats.BlockFailures += AStats.BlockFailures;
            stats.SingleRows += AStats.SingleRows;
            stats.Prepared += AStats.Prepared;
            stats.Stopped = stats.Stopped || AStats.Stopped;
            stats.Rounded += AStats.Rounded;
            for (const auto& column : AStats.RoundedColumns)
                if (std::find(stats.RoundedColumns.begin(), stats.RoundedColumns.end(), column) ==
                    stats.RoundedColumns.end())
                    stats.RoundedColumns.push_back(column);
            ++stats.Parts;
            --ATable.JobsLeft;
            TTableSummary& line = FSummary.Tables[ATable.SummaryLine];
            line.Copied = stats.Inserted;
            line.Refused = stats.Rejected;
        };
        // Every job of the table has ended well.
        auto finish = [&](TTableRun& ATable) {
            const TItem& item = *ATable.Item;
            const TDataCopyStats& stats = ATable.Stats;
            FDataCopyStats.push_back(stats);
            if (FCheck) CheckCopied(item.KEY, stats.Read, stats.Inserted, stats.Rejected);
            if (stats.Stopped) {
                stopped = true;
                return;
            }
            if (stats.Read + ATable.Kept != ATable.Rows) {
                // Nothing may be lost without a word: the source counted
                // other rows than the copy read.
                CallBackLog(TLogType::tlError,
                            fmt::format("{}{}: the copy read {} rows{} but the source counted {} when the copy began: "
                                        "the source changed during the run, or could not be read whole",
                                        txt::PrefixTable, item.KEY, stats.Read,
                                        ATable.Kept > 0 ? fmt::format(" and kept {}", ATable.Kept) : "", ATable.Rows),
                            TLogActions{TLogAction::alAdd});
            } else {
                doneOne();
            }
            if (stats.Rounded > 0) {
                std::string columns;
                for (const auto& column : stats.RoundedColumns) columns += (columns.empty() ? "" : ", ") + column;
                const std::string warning = fmt::format(
                    "table {}: {} {} of {} had digits beyond the column's scale (SQL dialect 1 does not round on "
                    "store) and {} rounded to it",
                    item.KEY, stats.Rounded, stats.Rounded == 1 ? "value" : "values", columns,
                    stats.Rounded == 1 ? "was" : "were");
                CallBackLog(TLogType::tlProcess, "Warning: " + warning + ".", TLogActions{TLogAction::alAdd});
                FSummary.Warnings.push_back(warning);
            }
            if (stats.Rejected > 0 && !FCheck)
                CallBackLog(TLogType::tlError,
                            std::string(txt::PrefixTable) + item.KEY + ": " + std::to_string(stats.Rejected) + " of " +
                                std::to_string(stats.Read) + std::string(copy_txt::RecordsRefused) +
                                rejects.FullPath(),
                            TLogActions{TLogAction::alAdd});
        };
        auto handle = [&](TCopyEvent& AEvent) {
            TTableRun& table = tables[pool.Jobs()[AEvent.Job].Table];
            const TItem& item = *table.Item;
            switch (AEvent.Kind) {
            case TCopyEvent::TKind::Started:
                start(table);
                break;
            case TCopyEvent::TKind::Kept:
                table.Kept += AEvent.Rows;
                FSummary.Tables[table.SummaryLine].Before = table.Kept;
                break;
            case TCopyEvent::TKind::Progress:
                table.Read += AEvent.Rows;
                FLastMessage = table.Line;
                ShowLog(clamped(table.Rows), clamped(table.Kept + table.Read), 1, std::string(txt::Record),
                        std::string(), true);
                break;
            case TCopyEvent::TKind::Rejected:
                // A check lists refused rows in its report, not in the
                // runs' reject file.
                if (FCheck)
                    CheckRefused(item.KEY, AEvent.Row.Row, AEvent.Row.Message);
                else
                    rejects.Write(item.KEY, AEvent.Row);
                break;
            case TCopyEvent::TKind::Finished:
                take(table, AEvent.Stats);
                if (table.JobsLeft == 0 && !table.Failed) finish(table);
                break;
            case TCopyEvent::TKind::Failed: {
                take(table, AEvent.Stats);
                table.Failed = true;
                if (FCheck) {
                    // A check records a table it cannot copy and goes on;
                    // a lost connection ends it.
                    try {
                        std::rethrow_exception(AEvent.Error);
                    } catch (const fb::Error& e) {
                        if (!fb::IsFatal(e)) {
                            CheckFailed(item.KEY, e.what(), FConnTarget);
                            break;
                        }
                    } catch (const std::exception& e) {
                        CheckFailed(item.KEY, e.what(), FConnTarget);
                        break;
                    } catch (...) {
                    }
                }
                if (!failure) {
                    failure = AEvent.Error;
                    failedItem = &item;
                }
                pool.Halt();
                break;
            }
            }
        };

        pool.Start(ends);
        while (!pool.Done()) {
            if (StopRequested()) pool.Halt();
            for (auto& event : pool.Take(std::chrono::milliseconds(100))) {
                try {
                    handle(event);
                } catch (...) {
                    // The reject file cannot be written, say: every worker
                    // stops, and the copy ends with it.
                    if (!failure) {
                        failure = std::current_exception();
                        failedItem = tables[pool.Jobs()[event.Job].Table].Item;
                    }
                    pool.Halt();
                }
            }
        }
        if (failure) {
            run.Current = failedItem;
            std::rethrow_exception(failure);
        }
        if (stopped || StopRequested()) throw TStepCancelled{};
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

}  // namespace orvik
