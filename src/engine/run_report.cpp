#include "engine/run_report.h"

#include <fmt/format.h>

#include "engine/run_setup.h"
#include "engine/struct_controller.h"

namespace orvik {

namespace {

using K = TTypeConvert;

std::string KindList(const TRecParams& AParams) {
    std::string list;
    for (const auto& kind : KindBoxes())
        if (AParams.TypeConverts.Contains(kind.Kind)) list += (list.empty() ? "" : ", ") + std::string(kind.Name);
    return list.empty() ? "none" : list;
}

std::string Plural(long long ACount, std::string_view AOne, std::string_view AMany) {
    return fmt::format("{} {}", ACount, ACount == 1 ? AOne : AMany);
}

}  // namespace

TSummary MakeSummary(const TSummaryInput& AInput) {
    const TRecParams& params = AInput.Params;
    const bool create = params.ExecSelected;
    const bool named = !params.DataTableName.empty() && params.DataTableName != txt::AllTables;
    TSummary summary;
    auto& problems = summary.Problems;

    // ---- the checks ---------------------------------------------------------
    if (!AInput.Started) problems.push_back("the run did not start (see the error log)");
    if (AInput.Interrupted) problems.push_back("the run was stopped before its end");
    if (AInput.ErrorLines > 0)
        problems.push_back("the error log (standard error) has " + Plural(AInput.ErrorLines, "line", "lines"));

    struct TRow {
        std::string Label;
        std::string Read, Created;
        bool Bad = false;
    };
    std::vector<TRow> objects;
    if (create && AInput.Started) {
        for (const TRunRow& expected : TStruct_Controller::RunOrder()) {
            if (expected.Phase != TTypeAction::ttaSave || !params.TypeConverts.Contains(expected.Kind)) continue;
            if (AInput.DryRun && expected.Kind == K::ttcData) continue;
            const TStepSummary* step = nullptr;
            for (const auto& candidate : AInput.Run.Steps)
                if (candidate.Row == &expected && candidate.Phase == TTypeAction::ttaSave) {
                    step = &candidate;
                    break;
                }
            TRow row{std::string(expected.Label), "-", "-", false};
            if (!step) {
                row.Read = "not run";
                row.Bad = true;
                problems.push_back(fmt::format("{}: not run", expected.Label));
            } else {
                const int read = expected.Kind == K::ttcData && named ? 1 : step->Read;
                row.Read = std::to_string(read);
                row.Created = std::to_string(step->Done);
                if (step->Failed) {
                    row.Bad = true;
                    problems.push_back(fmt::format("{}: the step did not finish", expected.Label));
                } else if (step->Done < read) {
                    row.Bad = true;
                    problems.push_back(fmt::format("{}: {} read, {} created", expected.Label, read, step->Done));
                }
            }
            objects.push_back(row);
        }
    }
    for (const auto& step : AInput.Run.Steps)
        if (step.Phase == TTypeAction::ttaDrop && step.Failed)
            problems.push_back(fmt::format("drop phase, {}: the step did not finish", step.Step));
    for (const auto& table : AInput.Run.Tables) {
        if (table.Refused > 0)
            problems.push_back(fmt::format("table {}: {} refused by the target", table.Table,
                                           Plural(table.Refused, "row", "rows")));
        else if (table.Copied != table.SourceRows)
            problems.push_back(fmt::format("table {}: {} in the source, {} copied", table.Table,
                                           Plural(table.SourceRows, "row", "rows"), table.Copied));
    }
    if (AInput.DryRun && AInput.Started && !AInput.ScriptWritten)
        problems.push_back("the script was not written");

    // ---- the verdict ----------------------------------------------------------
    if (AInput.DryRun) {
        summary.Verdict = problems.empty()
                              ? fmt::format("DRY RUN - no target was touched; {} holds {} for isql (rows are not "
                                            "part of it)",
                                            AInput.ScriptFile, Plural(AInput.ScriptStatements, "statement", "statements"))
                              : fmt::format("DRY RUN FAILED - {}:", Plural(static_cast<long long>(problems.size()),
                                                                            "problem", "problems"));
    } else if (!problems.empty()) {
        summary.Verdict = fmt::format("TARGET INCOMPLETE - {}:",
                                      Plural(static_cast<long long>(problems.size()), "problem", "problems"));
    } else if (params.TypeConverts.SelectsNothing()) {
        summary.Verdict = "NOTHING DONE - no object kind was selected";
    } else if (!create) {
        summary.Verdict = params.DropSelected ? "NOT CONVERTED - only the drop phase ran (the create phase was not "
                                                "selected)"
                                              : "NOTHING DONE - neither phase was selected";
    } else {
        summary.Complete = true;
        summary.Verdict = "TARGET COMPLETE - every selected object was created and every row copied";
    }

    // ---- the text -------------------------------------------------------------
    std::string& t = summary.Text;
    const std::string rule(78, '=');
    t += fmt::format("{}\nRun summary\n{}\n", rule, rule);
    t += summary.Verdict + "\n";
    for (const auto& problem : problems) t += "  ! " + problem + "\n";
    for (const auto& note : AInput.Notes) t += "  - " + note + "\n";
    t += "\n";
    t += fmt::format("Source:  {}\n", AInput.Source);
    t += fmt::format("Target:  {}\n", AInput.DryRun ? std::string("none (dry run)") : AInput.Target);
    t += fmt::format("System:  {}   Phases: {}   Kinds: {}\n", params.ShortSystemName.empty() ? "-" : params.ShortSystemName,
                     params.DropSelected && create ? "drop, create"
                     : params.DropSelected        ? "drop"
                     : create                     ? "create"
                                                  : "none",
                     KindList(params));
    if (named) t += fmt::format("Rows of:  {} only\n", params.DataTableName);
    t += fmt::format("Started: {}   Ended: {}   Total: {}\n", AInput.StartText, AInput.EndText, AInput.TotalText);

    if (!objects.empty()) {
        t += fmt::format("\n  {:<40}{:>10}{:>10}\n", "Objects (create phase)", "read", "created");
        for (const auto& row : objects)
            t += fmt::format("{} {:<40}{:>10}{:>10}\n", row.Bad ? "!" : " ", row.Label, row.Read, row.Created);
    }
    if (!AInput.Run.Tables.empty()) {
        t += fmt::format("\n  {:<40}{:>10}{:>10}{:>10}\n", "Rows", "source", "copied", "refused");
        std::int64_t source = 0, copied = 0, refused = 0;
        for (const auto& table : AInput.Run.Tables) {
            const bool bad = table.Refused > 0 || table.Copied != table.SourceRows;
            t += fmt::format("{} {:<40}{:>10}{:>10}{:>10}\n", bad ? "!" : " ", table.Table, table.SourceRows,
                             table.Copied, table.Refused);
            source += table.SourceRows;
            copied += table.Copied;
            refused += table.Refused;
        }
        t += fmt::format("  {:<40}{:>10}{:>10}{:>10}\n", "all tables", source, copied, refused);
    }
    if (!AInput.Run.Charsets.empty()) {
        // Not a problem: what the target's text columns hold now.
        t += fmt::format("\n  {:<60}{}\n", "Columns whose character set changed", "source -> target");
        for (const auto& change : AInput.Run.Charsets)
            t += fmt::format("  {:<60}{} -> {}\n", change.Table + "." + change.Column, change.Source, change.Target);
    }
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

}  // namespace orvik
