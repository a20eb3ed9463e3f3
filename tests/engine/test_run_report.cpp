// The verdict of a run's summary reads what the target holds at the end,
// not what the run did.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/run_report.h"
#include "engine/struct_controller.h"

namespace orvik {
namespace {

// A finished create phase of the given kinds: every step ran and did all
// it read; the data step copied the table T of 10 rows, which the target
// holds, and forced writes were on before and after.
TSummaryInput Finished(TTypeConverts AKinds) {
    TSummaryInput input;
    input.Started = true;
    input.Params.ExecSelected = true;
    input.Params.TypeConverts = AKinds;
    input.Params.DataTableName = "TODAS";
    for (const TRunRow& row : TStruct_Controller::RunOrder()) {
        // Rows keep the run order's sequence, and only create-phase rows whose kind was asked for
        // become steps, so the steps look like a run that did exactly the selected work.
        if (row.Phase != TTypeAction::ttaSave || !AKinds.Contains(row.Kind)) continue;
        TStepSummary step;
        step.Step = std::string(row.Label);
        step.Row = &row;
        step.Kind = row.Kind;
        step.Phase = row.Phase;
        // The data step reads and does 1 item and every other step 2; Read equals Done, so no step
        // shows a shortfall, and a test that lowers Done (for example to 1 of 2 read) makes that
        // step a problem.
        step.Read = step.Done = row.Kind == TTypeConvert::ttcData ? 1 : 2;
        input.Run.Steps.push_back(step);
    }
    // The table name keeps its quotes, which every problem text repeats as table "T"; the counts
    // leave source, copy and target at 10, with nothing refused and nothing there before.
    input.Run.Tables.push_back(TTableSummary{"\"T\"", 10, 10, 0, 0, 10});
    // Done marks that the end-of-run check ran; a check reset to its defaults leaves it false and
    // only its Failure text is reported.
    input.Check.Done = true;
    input.Check.ForcedWritesBefore = true;
    // On before and on after is the quiet case; turning only After off gives the forced-writes
    // problem.
    input.Check.ForcedWritesAfter = true;
    return input;
}

TEST(RunVerdict, TheTargetAsItIsDecides) {
    struct Case {
        std::string Name;
        std::function<void(TSummaryInput&)> Change;
        // Problems are compared as a whole list, in order, so a case that names one reason proves
        // no second reason is added.
        std::vector<std::string> Problems;  // empty: TARGET COMPLETE
    };
    const std::vector<Case> cases{
        {"rows present as in the source", [](TSummaryInput&) {}, {}},
        {"a table copied twice (a re-run without the drop phase)",
         [](TSummaryInput& in) { in.Run.Tables[0].Present = 20; },
         {"table \"T\": 10 rows in the source, 20 in the target (rows copied twice?)"}},
        {"rows copied but not in the target",
         [](TSummaryInput& in) { in.Run.Tables[0].Present = 7; },
         {"table \"T\": 10 rows in the source, 7 in the target"}},
        {"refused rows are missing, and named once",
         [](TSummaryInput& in) {
             // 7 copied plus 3 refused make the source's 10, and 7 present matches the copy, so
             // the refusal is the only problem and the shortfall is not named a second time.
             in.Run.Tables[0].Copied = 7;
             in.Run.Tables[0].Refused = 3;
             in.Run.Tables[0].Present = 7;
         },
         {"table \"T\": 3 rows refused by the target"}},
        {"a table that could not be counted falls back on the copy's count",
         [](TSummaryInput& in) {
             // Present -1 stands for a table the check could not count; the verdict then compares
             // the copy's 9 with the source's 10.
             in.Run.Tables[0].Present = -1;
             in.Run.Tables[0].Copied = 9;
         },
         {"table \"T\": 10 rows in the source, 9 copied"}},
        {"a resumed table: the rows there already and the rows copied make the source's",
         [](TSummaryInput& in) {
             // With Resume, 4 rows there before plus 6 copied make the source's 10, and the
             // target's 10 match, so nothing is missing.
             in.Params.Resume = true;
             in.Run.Tables[0].Before = 4;
             in.Run.Tables[0].Copied = 6;
         },
         {}},
        {"forced writes left off",
         [](TSummaryInput& in) { in.Check.ForcedWritesAfter = false; },
         {"forced writes are off on the target; they were on before the run"}},
        {"a trigger left in another state than the source's",
         [](TSummaryInput& in) {
             // Two triggers were compared and one differs; the message counts only the listed one
             // ("1 trigger") and names it with its state on the target.
             in.Check.TriggersCompared = 2;
             in.Check.Triggers.push_back(TTriggerState{"T_ON", true, false});
         },
         {"1 trigger is not in the state the source gives it: T_ON (inactive on the target)"}},
        {"a target that could not be checked",
         [](TSummaryInput& in) {
             // A default check has Done false and both forced-writes flags false, and Present -1
             // leaves the table uncounted; none of these adds a problem, only the Failure text
             // does.
             in.Check = TTargetCheck{};
             in.Check.Failure = "Error reading data from the connection.";
             in.Run.Tables[0].Present = -1;
         },
         {"the target could not be checked at the end: Error reading data from the connection."}},
        {"a reason the session found",
         [](TSummaryInput& in) { in.Problems.push_back("the target is in use by another run"); },
         {"the target is in use by another run"}},
    };
    // Each case starts from a fresh finished data-only input, so no change leaks into the next
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSummaryInput input = Finished(TTypeConverts{TTypeConvert::ttcData});
        c.Change(input);
        const TSummary summary = MakeSummary(input);
        EXPECT_EQ(summary.Problems, c.Problems);
        EXPECT_EQ(summary.Complete, c.Problems.empty());
        // Complete and Kind both follow from the problem list being empty; each problem must also
        // appear in the text as a line of its own prefixed by two spaces and "!".
        EXPECT_EQ(summary.Kind, c.Problems.empty() ? TVerdictKind::Complete : TVerdictKind::Incomplete);
        for (const auto& problem : c.Problems)
            EXPECT_NE(summary.Text.find("  ! " + problem + "\n"), std::string::npos) << summary.Text;
    }
}

TEST(RunVerdict, ObjectsAreCountedOnTheTargetAndAResumeLeavesTheEarlierStepsToTheRunItContinues) {
    const TTypeConverts kinds{TTypeConvert::ttcTable, TTypeConvert::ttcTrigger, TTypeConvert::ttcData,
                              TTypeConvert::ttcConstraint};
    TSummaryInput input = Finished(kinds);
    // Each count is a kind, the source's number and the target's; tables match at 2 and 2,
    // triggers are 3 against 1.
    input.Check.Kinds = {TKindCount{TTypeConvert::ttcTable, 2, 2}, TKindCount{TTypeConvert::ttcTrigger, 3, 1}};
    TSummary summary = MakeSummary(input);
    EXPECT_EQ(summary.Problems, std::vector<std::string>{"Triggers: 3 in the source, 1 on the target"});

    // Resumed: the create phase began at the copy; the steps before it did
    // not run and are no fault, and what the target holds is still checked.
    input.Params.Resume = true;
    // Dropping the table and trigger steps is how a resume that began at the copy looks: those
    // steps never ran in this run.
    std::erase_if(input.Run.Steps, [](const TStepSummary& step) {
        return step.Kind == TTypeConvert::ttcTable || step.Kind == TTypeConvert::ttcTrigger;
    });
    summary = MakeSummary(input);
    // The trigger shortfall is still the only problem, because object counts come from the target,
    // not from the steps that ran.
    EXPECT_EQ(summary.Problems, std::vector<std::string>{"Triggers: 3 in the source, 1 on the target"});
    const auto tables = std::find_if(summary.Objects.begin(), summary.Objects.end(),
                                     [](const TSummaryObjects& row) { return row.Label == "Tables"; });
    ASSERT_NE(tables, summary.Objects.end());
    // The Tables row is marked skipped rather than bad, yet still shows the 2 the target holds.
    EXPECT_TRUE(tables->Skipped);
    EXPECT_FALSE(tables->Bad);
    EXPECT_EQ(tables->Present, 2);

    // A step after the copy that did not run is a fault, resumed or not.
    std::erase_if(input.Run.Steps,
                  [](const TStepSummary& step) { return step.Kind == TTypeConvert::ttcConstraint; });
    // The constraints step comes after the copy, so its absence is reported as "not run" even
    // though Resume is set.
    summary = MakeSummary(input);
    EXPECT_NE(std::find(summary.Problems.begin(), summary.Problems.end(), "Constraints and indexes: not run"),
              summary.Problems.end());
}

TEST(RunVerdict, WhatAnEarlierRunLeftIsNotedInBothRenderings) {
    TSummaryInput input = Finished(TTypeConverts{TTypeConvert::ttcData});
    input.Leftover.Found = true;
    input.Leftover.Step = "the copy";
    // The holder is the host, the process number and the start time, in that order, as the note
    // text shows.
    input.Leftover.Run = TRunHolder{"db1", 4242, "01/02/2025 10:00:00"};
    input.Leftover.Triggers = 3;
    input.Leftover.ForcedWrites = TLeftWrites::Restored;
    const TSummary summary = MakeSummary(input);
    const std::string note =
        "the previous run (host db1, process 4242, started 01/02/2025 10:00:00) stopped during the copy: 3 "
        "triggers and forced writes restored";
    EXPECT_TRUE(summary.Complete);
    // Notes are lines prefixed by two spaces and "-", unlike problems, and the note does not stop
    // the summary from being complete.
    EXPECT_NE(summary.Text.find("  - " + note + "\n"), std::string::npos) << summary.Text;
    const std::string json = SummaryJson(summary);
    EXPECT_NE(json.find("\"text\": \"" + note + "\""), std::string::npos) << json;
    // The JSON carries the note's text and also the trigger count as a number of its own.
    EXPECT_NE(json.find("\"triggers\": 3"), std::string::npos) << json;
}

TEST(RunVerdict, TheNoteOfAnEarlierRunSaysWhatBecameOfItsForcedWrites) {
    struct Case {
        int Triggers;
        TLeftWrites Writes;
        std::string Said;
    };
    // Trigger counts and forced-writes states combine into one phrase: one trigger is singular,
    // zero triggers drops the trigger part, and zero with None says nothing is left to switch.
    const std::vector<Case> cases{
        {2, TLeftWrites::Restored, "2 triggers and forced writes restored"},
        {1, TLeftWrites::None, "1 trigger restored"},
        {1, TLeftWrites::AtTheEnd, "1 trigger restored, forced writes stay off until this run ends"},
        {0, TLeftWrites::AtTheEnd, "forced writes stay off until this run ends"},
        {0, TLeftWrites::StillOff, "forced writes are still off"},
        {0, TLeftWrites::None, "nothing left to switch"},
    };
    for (const auto& c : cases) {
        TLeftover leftover;
        leftover.Found = true;
        leftover.Step = "the copy";
        leftover.Run = TRunHolder{"db1", 7, "01/02/2025 10:00:00"};
        leftover.Triggers = c.Triggers;
        leftover.ForcedWrites = c.Writes;
        // Text is read from the leftover alone, without building a summary.
        EXPECT_EQ(leftover.Text(),
                  "the previous run (host db1, process 7, started 01/02/2025 10:00:00) stopped during the copy: " +
                      c.Said);
    }
}

// The workers of the copy are one line of the text and one member of the
// JSON, both only when rows were copied; the schema declares every member
// of "run" (it admits no other), so a run with every optional member set
// stays valid.
TEST(RunReport, TheCopyWorkersAreStatedOnlyWhenRowsWereCopied) {
    const std::string rest = ", each table or key range read in a transaction of its own; the source is expected "
                             "not to change during the run\n";
    struct Case {
        int Workers;
        std::string Said;  // empty: no line, no member
    };
    // Zero workers means no rows were copied, so neither the line nor the JSON member appears; one
    // worker is written in the singular.
    for (const Case& c : {Case{0, ""}, Case{1, "1 worker"}, Case{3, "3 workers"}}) {
        SCOPED_TRACE(c.Workers);
        TSummaryInput input = Finished(TTypeConverts{TTypeConvert::ttcData});
        input.Run.CopyWorkers = c.Workers;
        const TSummary summary = MakeSummary(input);
        EXPECT_TRUE(summary.Complete);
        const auto json = nlohmann::json::parse(SummaryJson(summary));
        if (c.Said.empty()) {
            EXPECT_EQ(summary.Text.find("Copy:"), std::string::npos) << summary.Text;
            EXPECT_FALSE(json["run"].contains("copyWorkers"));
        } else {
            // The line begins a new line with "Copy:" padded by spaces, and the worker count is
            // followed by the fixed text held in rest.
            EXPECT_NE(summary.Text.find("\nCopy:    " + c.Said + rest), std::string::npos) << summary.Text;
            EXPECT_EQ(json["run"]["copyWorkers"], c.Workers);
        }
    }

    // Resume, workers, the source dialect and a timeout are set together so that the optional
    // members of "run" are present at once.
    TSummaryInput input = Finished(TTypeConverts{TTypeConvert::ttcData});
    input.Params.Resume = true;
    input.Run.CopyWorkers = 2;
    input.Run.Dialect.Source = 3;
    input.TimeoutSeconds = 60;
    const auto run = nlohmann::json::parse(SummaryJson(MakeSummary(input)))["run"];
    std::ifstream in(std::filesystem::path(ORVIK_SOURCE_DIR) / "docs" / "run-summary.schema.json");
    const auto declared = nlohmann::json::parse(in)["properties"]["run"]["properties"];
    // Only one direction is checked: each member written under "run" must be declared by the
    // schema; declared members that are absent are allowed.
    for (const auto& [member, value] : run.items()) EXPECT_TRUE(declared.contains(member)) << member;
}

}  // namespace
}  // namespace orvik
