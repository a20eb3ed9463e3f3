/*
 * Turns the record of a finished run into a summary: MakeSummary first gathers every problem from
 * the run's state, the expected create steps, the table counts and the final target check; it then
 * picks a verdict from those problems and the selected phases; last, it writes a fixed-width text
 * report. The summary keeps a copy of its input, so SummaryJson can later emit both the
 * conclusions and the raw counts as one JSON document. KindBoxes fixes the order of kinds in both
 * outputs, and the controller's RunOrder fixes the order of the object rows.
 */
#include "engine/run_report.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/run_setup.h"
#include "engine/struct_controller.h"

namespace orvik {

namespace {

using K = TTypeConvert;

// Looks the kind up in KindBoxes; a kind with no box gives an empty name.
std::string KindName(TTypeConvert AKind) {
    for (const auto& kind : KindBoxes())
        if (kind.Kind == AKind) return std::string(kind.Name);
    return {};
}

// Selected kinds in KindBoxes order, joined by ", "; when none is selected the text is "none"
// rather than empty.
std::string KindList(const TRecParams& AParams) {
    std::string list;
    for (const auto& kind : KindBoxes())
        if (AParams.TypeConverts.Contains(kind.Kind)) list += (list.empty() ? "" : ", ") + std::string(kind.Name);
    return list.empty() ? "none" : list;
}

// Only a count of exactly 1 takes the singular: Plural(1, "row", "rows") gives "1 row", while 0
// and 2 give "0 rows" and "2 rows".
std::string Plural(long long ACount, std::string_view AOne, std::string_view AMany) {
    return fmt::format("{} {}", ACount, ACount == 1 ? AOne : AMany);
}

}  // namespace

TSummary MakeSummary(const TSummaryInput& AInput) {
    const TRecParams& params = AInput.Params;
    const bool create = params.ExecSelected;
    // A table name equal to txt::AllTables counts as no name, so only a real single-table request
    // makes the copy expect just one table.
    const bool named = !params.DataTableName.empty() && params.DataTableName != txt::AllTables;
    TSummary summary;
    auto& problems = summary.Problems;

    // ---- the checks ---------------------------------------------------------
    if (!AInput.Started) problems.push_back("the run did not start (see the error log)");
    // An interrupted run is always a problem, so it can never reach the COMPLETE verdict below.
    if (AInput.Interrupted) problems.push_back("the run was stopped before its end");
    if (AInput.ErrorLines > 0)
        problems.push_back("the error log (standard error) has " + Plural(AInput.ErrorLines, "line", "lines"));

    // The caller's own problems follow the run-state ones, and the text lists them in this order.
    for (const auto& problem : AInput.Problems) problems.push_back(problem);

    const TTargetCheck& check = AInput.Check;
    // A kind count is used only when both sides were counted (neither is negative); otherwise null
    // is returned and the object row keeps its own defaults.
    auto counted = [&check](TTypeConvert AKind) -> const TKindCount* {
        for (const auto& count : check.Kinds)
            if (count.Kind == AKind && count.Source >= 0 && count.Target >= 0) return &count;
        return nullptr;
    };
    auto& objects = summary.Objects;
    // Object rows exist only when the create phase was selected and the run started; a drop-only
    // run has no object table.
    if (create && AInput.Started) {
        // A resumed run starts its create phase at the copy.
        bool beforeCopy = params.Resume;
        // Walks the controller's fixed run order rather than the steps that ran, so an expected
        // step that never ran still gets a row and is reported as not run.
        for (const TRunRow& expected : TStruct_Controller::RunOrder()) {
            if (expected.Phase != TTypeAction::ttaSave) continue;
            // This is cleared before the selection check, so rows after the data step count as
            // after the copy even when data was not selected.
            if (expected.Kind == K::ttcData) beforeCopy = false;
            if (!params.TypeConverts.Contains(expected.Kind)) continue;
            // A dry run copies no rows, so its data step is not expected at all.
            if (AInput.DryRun && expected.Kind == K::ttcData) continue;
            const TStepSummary* step = nullptr;
            // A step belongs to a row only when it points at this very RunOrder entry and is a
            // create step.
            for (const auto& candidate : AInput.Run.Steps)
                if (candidate.Row == &expected && candidate.Phase == TTypeAction::ttaSave) {
                    step = &candidate;
                    break;
                }
            TSummaryObjects row;
            row.Label = std::string(expected.Label);
            row.Kind = KindName(expected.Kind);
            if (const TKindCount* count = counted(expected.Kind)) {
                row.SourceCount = count->Source;
                row.Present = count->Target;
            }
            // On a resumed run, a step missing before the copy was done by the earlier run; it is
            // shown as "resumed", not as a fault.
            if (!step && beforeCopy) {
                row.Skipped = true;
            } else if (!step) {
                row.Bad = true;
                problems.push_back(fmt::format("{}: not run", expected.Label));
            } else {
                // With a named table the data step is expected to handle just that one table,
                // whatever it read: a step->Read of 40 still gives read 1.
                const int read = expected.Kind == K::ttcData && named ? 1 : step->Read;
                row.Ran = true;
                row.Read = read;
                row.Created = step->Done;
                if (step->Failed) {
                    row.Bad = true;
                    problems.push_back(fmt::format("{}: the step did not finish", expected.Label));
                } else if (step->Done < read) {
                    row.Bad = true;
                    problems.push_back(fmt::format("{}: {} read, {} created", expected.Label, read, step->Done));
                }
            }
            // Compared only when the target was counted; a kind with 5 objects in the source and 4
            // on the target is bad even if its step succeeded.
            if (row.Present >= 0 && row.Present < row.SourceCount) {
                row.Bad = true;
                problems.push_back(fmt::format("{}: {} in the source, {} on the target", expected.Label,
                                               row.SourceCount, row.Present));
            }
            objects.push_back(row);
        }
    }
    // Drop steps have no object rows, so a failed one is reported only here, by its step name.
    for (const auto& step : AInput.Run.Steps)
        if (step.Phase == TTypeAction::ttaDrop && step.Failed)
            problems.push_back(fmt::format("drop phase, {}: the step did not finish", step.Step));
    // Refused rows are always a problem of their own; the row counts are then checked against the
    // target if it was counted, or else against what the run copied.
    for (const auto& table : AInput.Run.Tables) {
        if (table.Refused > 0)
            problems.push_back(fmt::format("table {}: {} refused by the target", table.Table,
                                           Plural(table.Refused, "row", "rows")));
        if (table.Present >= 0) {
            // What the target holds decides, whatever this run inserted.
            if (table.Present != table.SourceRows - table.Refused)
                problems.push_back(fmt::format("table {}: {} in the source, {} in the target{}", table.Table,
                                               Plural(table.SourceRows, "row", "rows"), table.Present,
                                               table.Present > table.SourceRows ? " (rows copied twice?)" : ""));
        } else if (table.Refused == 0 && table.Before + table.Copied != table.SourceRows) {
            // Without a target count, earlier rows plus copied rows must equal the source, but
            // only when nothing was refused, since refusals are already reported: 10 before, 85
            // copied, 100 in the source is a problem.
            problems.push_back(fmt::format("table {}: {} in the source, {} copied", table.Table,
                                           Plural(table.SourceRows, "row", "rows"), table.Before + table.Copied));
        }
    }
    // At most ten trigger names are listed: 13 differing triggers give ten names followed by " and
    // 3 more".
    if (!check.Triggers.empty()) {
        std::string list;
        const std::size_t shown = std::min<std::size_t>(check.Triggers.size(), 10);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& trigger = check.Triggers[i];
            list += fmt::format("{}{} ({} on the target)", i == 0 ? "" : ", ", trigger.Trigger,
                                trigger.TargetActive ? "active" : "inactive");
        }
        if (check.Triggers.size() > shown) list += fmt::format(" and {} more", check.Triggers.size() - shown);
        // Subject and pronoun agree with the count, as in "1 trigger is not in the state the
        // source gives it".
        problems.push_back(fmt::format("{} not in the state the source gives {}: {}",
                                       Plural(static_cast<long long>(check.Triggers.size()), "trigger is",
                                              "triggers are"),
                                       check.Triggers.size() == 1 ? "it" : "them", list));
    }
    // Reported only when both states are known and they differ; a missing reading is never a
    // problem.
    if (check.ForcedWritesBefore && check.ForcedWritesAfter && *check.ForcedWritesBefore != *check.ForcedWritesAfter)
        problems.push_back(fmt::format("forced writes are {} on the target; they were {} before the run",
                                       *check.ForcedWritesAfter ? "on" : "off",
                                       *check.ForcedWritesBefore ? "on" : "off"));
    // A dry run touches no target, so a failed final check counts only for a real run that
    // started.
    if (AInput.Started && !AInput.DryRun && !check.Done && !check.Failure.empty())
        problems.push_back("the target could not be checked at the end: " + check.Failure);
    if (AInput.DryRun && AInput.Started && !AInput.ScriptWritten)
        problems.push_back("the script was not written");

    // ---- the verdict ----------------------------------------------------------
    summary.Input = AInput;
    summary.Notes = AInput.Notes;
    // A restored leftover from an earlier run is put first among the notes.
    if (AInput.Leftover.Found) summary.Notes.insert(summary.Notes.begin(), AInput.Leftover.Text());
    summary.Warnings = AInput.Warnings;
    // The run's own warnings follow the caller's.
    summary.Warnings.insert(summary.Warnings.end(), AInput.Run.Warnings.begin(), AInput.Run.Warnings.end());
    // The order of these branches matters: a dry run is judged only by its problems, and any
    // problem in a real run means INCOMPLETE before the selection is even looked at.
    if (AInput.DryRun) {
        summary.Kind = problems.empty() ? TVerdictKind::DryRun : TVerdictKind::DryRunFailed;
        summary.Verdict = problems.empty()
                              ? fmt::format("DRY RUN - no target was touched; {} holds {} for isql (rows are not "
                                            "part of it)",
                                            AInput.ScriptFile, Plural(AInput.ScriptStatements, "statement", "statements"))
                              : fmt::format("DRY RUN FAILED - {}:", Plural(static_cast<long long>(problems.size()),
                                                                            "problem", "problems"));
    } else if (!problems.empty()) {
        summary.Kind = TVerdictKind::Incomplete;
        summary.Verdict = fmt::format("TARGET INCOMPLETE - {}:",
                                      Plural(static_cast<long long>(problems.size()), "problem", "problems"));
    } else if (params.TypeConverts.SelectsNothing()) {
        summary.Kind = TVerdictKind::NothingDone;
        summary.Verdict = "NOTHING DONE - no object kind was selected";
    } else if (!create) {
        // Without the create phase, only a selected drop phase earns NOT CONVERTED; with neither
        // phase selected nothing was done.
        summary.Kind = params.DropSelected ? TVerdictKind::NotConverted : TVerdictKind::NothingDone;
        summary.Verdict = params.DropSelected ? "NOT CONVERTED - only the drop phase ran (the create phase was not "
                                                "selected)"
                                              : "NOTHING DONE - neither phase was selected";
    } else {
        // The only branch that sets Complete, so the flag is true only with no problems, some kind
        // selected and the create phase run.
        summary.Complete = true;
        summary.Kind = TVerdictKind::Complete;
        summary.Verdict = "TARGET COMPLETE - every selected object was created and every row copied";
    }

    // ---- the text -------------------------------------------------------------
    std::string& t = summary.Text;
    const std::string rule(78, '=');
    t += fmt::format("{}\nRun summary\n{}\n", rule, rule);
    t += summary.Verdict + "\n";
    // Line markers: "!" for a problem, "-" for a note, "~" for a warning.
    for (const auto& problem : problems) t += "  ! " + problem + "\n";
    for (const auto& note : summary.Notes) t += "  - " + note + "\n";
    for (const auto& warning : summary.Warnings) t += "  ~ warning: " + warning + "\n";
    t += "\n";
    t += fmt::format("Source:  {}\n", AInput.Source);
    t += fmt::format("Target:  {}\n", AInput.DryRun ? std::string("none (dry run)") : AInput.Target);
    // A dialect 1 source gets the detailed conversion line; any other positive dialect gets a
    // short line; an unknown (zero or negative) dialect gets none.
    if (const TDialectSummary& dialect = AInput.Run.Dialect; dialect.Source == 1)
        t += fmt::format("Dialect: 1 in the source, 3 in the target - {} in {} written single-quoted, {} listed "
                         "as warnings, {} declared NUMERIC(18,s)\n",
                         Plural(dialect.Rewrites, "double-quoted string", "double-quoted strings"),
                         Plural(dialect.Texts, "text", "texts"),
                         Plural(static_cast<long long>(dialect.Divisions.size()), "integer division",
                                "integer divisions"),
                         Plural(dialect.NumericColumns, "double-stored NUMERIC/DECIMAL column",
                                "double-stored NUMERIC/DECIMAL columns"));
    else if (dialect.Source > 0)
        t += fmt::format("Dialect: {} in the source\n", dialect.Source);
    // The Phases field reads "drop, create", "drop", "create" or "none", depending on the two
    // selections.
    t += fmt::format("System:  {}   Phases: {}   Kinds: {}\n", params.ShortSystemName.empty() ? "-" : params.ShortSystemName,
                     params.DropSelected && create ? "drop, create"
                     : params.DropSelected        ? "drop"
                     : create                     ? "create"
                                                  : "none",
                     KindList(params));
    if (named) t += fmt::format("Rows of:  {} only\n", params.DataTableName);
    if (params.Resume) t += "Resumed:  the copy of an interrupted run, continued\n";
    if (AInput.Run.CopyWorkers > 0)
        t += fmt::format("Copy:    {}, each table or key range read in a transaction of its own; the source is "
                         "expected not to change during the run\n",
                         Plural(AInput.Run.CopyWorkers, "worker", "workers"));
    t += fmt::format("Started: {}   Ended: {}   Total: {}\n", AInput.StartText, AInput.EndText, AInput.TotalText);

    // Negative counts mean "not counted" and print as "-".
    auto number = [](std::int64_t AValue) { return AValue >= 0 ? std::to_string(AValue) : std::string("-"); };
    if (!objects.empty()) {
        t += fmt::format("\n  {:<40}{:>10}{:>10}{:>10}\n", "Objects (create phase)", "read", "created", "present");
        // The read column shows the count when the step ran, "resumed" when it was skipped on
        // resume, and "not run" otherwise; created is "-" unless the step ran.
        for (const auto& row : objects)
            t += fmt::format("{} {:<40}{:>10}{:>10}{:>10}\n", row.Bad ? "!" : " ", row.Label,
                             row.Ran       ? std::to_string(row.Read)
                             : row.Skipped ? std::string("resumed")
                                           : std::string("not run"),
                             row.Ran ? std::to_string(row.Created) : std::string("-"), number(row.Present));
    }
    if (!AInput.Run.Tables.empty()) {
        // The "before" column, rows already there from the interrupted run, appears only on a
        // resumed run.
        const bool before = params.Resume;
        t += fmt::format("\n  {:<40}{:>10}{:>10}{:>10}{:>10}{}\n", "Rows", "source", "copied", "refused", "present",
                         before ? fmt::format("{:>10}", "before") : "");
        std::int64_t source = 0, copied = 0, refused = 0, present = 0, kept = 0;
        bool allCounted = true;
        for (const auto& table : AInput.Run.Tables) {
            // A table is marked when it has refusals, or when the target count (or, lacking it,
            // before plus copied) differs from the source rows.
            const bool bad = table.Refused > 0 || (table.Present >= 0 ? table.Present != table.SourceRows
                                                                       : table.Before + table.Copied != table.SourceRows);
            t += fmt::format("{} {:<40}{:>10}{:>10}{:>10}{:>10}{}\n", bad ? "!" : " ", table.Table, table.SourceRows,
                             table.Copied, table.Refused, number(table.Present),
                             before ? fmt::format("{:>10}", table.Before) : "");
            source += table.SourceRows;
            copied += table.Copied;
            refused += table.Refused;
            kept += table.Before;
            // The present total is printed only if every table was counted; a single uncounted
            // table turns the total into "-".
            if (table.Present >= 0)
                present += table.Present;
            else
                allCounted = false;
        }
        t += fmt::format("  {:<40}{:>10}{:>10}{:>10}{:>10}{}\n", "all tables", source, copied, refused,
                         allCounted ? std::to_string(present) : std::string("-"),
                         before ? fmt::format("{:>10}", kept) : "");
    }
    if (!AInput.Run.Charsets.empty()) {
        // Not a problem: what the target's text columns hold now.
        t += fmt::format("\n  {:<60}{}\n", "Columns whose character set changed", "source -> target");
        for (const auto& change : AInput.Run.Charsets)
            t += fmt::format("  {:<60}{} -> {}\n", change.Table + "." + change.Column, change.Source, change.Target);
    }
    // Step times are summed into an "all steps" line printed to two decimals.
    if (!AInput.Run.Steps.empty()) {
        t += fmt::format("\n  {:<40}{:>8}{:>8}{:>8}{:>10}\n", "Steps", "phase", "read", "done", "seconds");
        double seconds = 0;
        for (const auto& step : AInput.Run.Steps) {
            t += fmt::format("{} {:<40}{:>8}{:>8}{:>8}{:>10.2f}\n", step.Failed ? "!" : " ", step.Step,
                             step.Phase == TTypeAction::ttaDrop ? "drop" : "create", step.Read, step.Done,
                             step.Seconds);
            seconds += step.Seconds;
        }
        t += fmt::format("  {:<40}{:>8}{:>8}{:>8}{:>10.2f}\n", "all steps", "", "", "", seconds);
    }
    t += rule + "\n";
    return summary;
}

namespace {

// The fallback after the switch covers a value outside the listed kinds and maps it to
// "incomplete".
std::string_view VerdictName(TVerdictKind AKind) {
    switch (AKind) {
        case TVerdictKind::Complete: return "complete";
        case TVerdictKind::Incomplete: return "incomplete";
        case TVerdictKind::DryRun: return "dry-run";
        case TVerdictKind::DryRunFailed: return "dry-run-failed";
        case TVerdictKind::NothingDone: return "nothing-done";
        case TVerdictKind::NotConverted: return "not-converted";
    }
    return "incomplete";
}

}  // namespace

// Builds the JSON from the summary and its stored input; wherever the text prints "-", a null is
// written instead.
std::string SummaryJson(const TSummary& ASummary) {
    using nlohmann::json;
    const TSummaryInput& in = ASummary.Input;
    const TRecParams& params = in.Params;
    const bool named = !params.DataTableName.empty() && params.DataTableName != txt::AllTables;

    // Phases are listed in run order, drop before create.
    json phases = json::array();
    if (params.DropSelected) phases.push_back("drop");
    if (params.ExecSelected) phases.push_back("create");
    json kinds = json::array();
    for (const auto& kind : KindBoxes())
        if (params.TypeConverts.Contains(kind.Kind)) kinds.push_back(kind.Name);

    json objects = json::array();
    for (const auto& row : ASummary.Objects)
        objects.push_back({{"step", row.Label},
                           {"kind", row.Kind},
                           {"ran", row.Ran},
                           {"read", row.Ran ? json(row.Read) : json(nullptr)},
                           {"created", row.Ran ? json(row.Created) : json(nullptr)},
                           {"skipped", row.Skipped},
                           {"sourceCount", row.SourceCount >= 0 ? json(row.SourceCount) : json(nullptr)},
                           {"present", row.Present >= 0 ? json(row.Present) : json(nullptr)},
                           {"ok", !row.Bad}});

    json tables = json::array();
    std::int64_t source = 0, copied = 0, refused = 0, present = 0;
    bool allCounted = true;
    for (const auto& table : in.Run.Tables) {
        // Same rule as the text's "!" mark: ok needs no refusals and a target count equal to the
        // source, or before plus copied equal to it when the target was not counted.
        const bool whole = table.Present >= 0 ? table.Present == table.SourceRows
                                              : table.Before + table.Copied == table.SourceRows;
        tables.push_back({{"table", table.Table},
                          {"sourceRows", table.SourceRows},
                          {"copied", table.Copied},
                          {"refused", table.Refused},
                          {"before", table.Before},
                          {"present", table.Present >= 0 ? json(table.Present) : json(nullptr)},
                          {"ok", table.Refused == 0 && whole}});
        source += table.SourceRows;
        copied += table.Copied;
        refused += table.Refused;
        if (table.Present >= 0)
            present += table.Present;
        else
            allCounted = false;
    }

    json steps = json::array();
    for (const auto& step : in.Run.Steps)
        steps.push_back({{"step", step.Step},
                         {"phase", step.Phase == TTypeAction::ttaDrop ? "drop" : "create"},
                         {"read", step.Read},
                         {"done", step.Done},
                         {"seconds", step.Seconds},
                         {"failed", step.Failed}});

    // The core document is built first; the fields below are added to it through operator[].
    json document = {
        {"format", "orvik-run-summary"},
        {"version", SummaryJsonVersion},
        {"verdict",
         {{"kind", VerdictName(ASummary.Kind)},
          {"complete", ASummary.Complete},
          {"text", ASummary.Verdict},
          {"reasons", ASummary.Problems}}},
        {"notes", ASummary.Notes},
        {"warnings", ASummary.Warnings},
        {"run",
         {{"source", in.Source},
          {"target", in.DryRun ? json(nullptr) : json(in.Target)},
          {"system", params.ShortSystemName},
          {"phases", phases},
          {"kinds", kinds},
          {"table", named ? json(params.DataTableName) : json(nullptr)},
          {"started", in.StartText},
          {"ended", in.EndText},
          {"total", in.TotalText},
          {"dryRun", in.DryRun},
          {"interrupted", in.Interrupted},
          {"errorLines", in.ErrorLines}}},
        {"objects", objects},
        {"tables", tables},
        {"totals",
         {{"sourceRows", source},
          {"copied", copied},
          {"refused", refused},
          {"present", allCounted ? json(present) : json(nullptr)}}},
        {"steps", steps},
    };
    document["run"]["resume"] = params.Resume;
    const TDialectSummary& dialect = in.Run.Dialect;
    // An unknown source dialect (zero or less) is written as null in both the run section and the
    // dialect section.
    document["run"]["sourceDialect"] = dialect.Source > 0 ? json(dialect.Source) : json(nullptr);
    json divisions = json::array();
    for (const auto& division : dialect.Divisions)
        divisions.push_back({{"object", division.Object},
                             {"line", division.Line},
                             {"expression", division.Expression},
                             {"certain", division.Certain}});
    document["dialect"] = {{"source", dialect.Source > 0 ? json(dialect.Source) : json(nullptr)},
                           {"rewrites", dialect.Rewrites},
                           {"texts", dialect.Texts},
                           {"numericColumns", dialect.NumericColumns},
                           {"divisions", divisions}};
    document["run"]["timeoutSeconds"] = in.TimeoutSeconds;
    // copyWorkers is written only when the copy used workers; otherwise the key is absent.
    if (in.Run.CopyWorkers > 0) document["run"]["copyWorkers"] = in.Run.CopyWorkers;
    const TLeftover& leftover = in.Leftover;
    // "restored" is null when no leftover of an earlier run was found.
    document["restored"] = leftover.Found ? json{{"step", leftover.Step},
                                                 {"host", leftover.Run.Host},
                                                 {"process", leftover.Run.ProcessId},
                                                 {"started", leftover.Run.Started},
                                                 {"triggers", leftover.Triggers},
                                                 {"missingTriggers", leftover.MissingTriggers},
                                                 {"forcedWrites", leftover.ForcedWrites == TLeftWrites::Restored},
                                                 {"text", leftover.Text()}}
                                          : json(nullptr);
    const TTargetCheck& check = in.Check;
    json differing = json::array();
    for (const auto& trigger : check.Triggers)
        differing.push_back({{"trigger", trigger.Trigger},
                             {"sourceActive", trigger.SourceActive},
                             {"targetActive", trigger.TargetActive}});
    // An unknown forced-writes state becomes null rather than false.
    auto optional = [](const std::optional<bool>& AValue) { return AValue ? json(*AValue) : json(nullptr); };
    document["targetCheck"] = {{"checked", check.Done},
                               {"failure", check.Failure.empty() ? json(nullptr) : json(check.Failure)},
                               {"forcedWritesBefore", optional(check.ForcedWritesBefore)},
                               {"forcedWritesAfter", optional(check.ForcedWritesAfter)},
                               {"triggersCompared", check.TriggersCompared},
                               {"triggersDiffering", differing}};
    // The script section exists only for a dry run.
    if (in.DryRun)
        document["script"] = {{"file", in.ScriptFile}, {"written", in.ScriptWritten}, {"statements", in.ScriptStatements}};
    // Texts from the catalogue are bytes: one that is not UTF-8 is replaced
    // character by character rather than refused.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace orvik
