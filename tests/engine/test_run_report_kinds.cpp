// The run summary's verdict over the kinds without a box of their own:
// external functions and the source's roles and privileges count like any
// other kind, and a warning does not make a target incomplete.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_report.h"
#include "engine/struct_controller.h"

namespace orvik {
namespace {

// The create-phase steps of AKINDS as a run that did everything would
// report them, READ items each.
TRunSummary EveryStepDone(TTypeConverts AKinds, int ARead) {
    TRunSummary run;
    for (const TRunRow& row : TStruct_Controller::RunOrder()) {
        if (row.Phase != TTypeAction::ttaSave || !AKinds.Contains(row.Kind)) continue;
        TStepSummary step;
        step.Step = std::string(row.Label);
        step.Row = &row;
        step.Kind = row.Kind;
        step.Phase = TTypeAction::ttaSave;
        step.Read = ARead;
        step.Done = ARead;
        run.Steps.push_back(step);
    }
    return run;
}

TStepSummary& StepOf(TRunSummary& ARun, std::string_view ALabel) {
    for (auto& step : ARun.Steps)
        if (step.Step == ALabel) return step;
    throw std::runtime_error("no step " + std::string(ALabel));
}

TEST(RunReport, TheNewKindsCountInTheVerdict) {
    using K = TTypeConvert;
    const TTypeConverts kinds{K::ttcDomain, K::ttcFunction, K::ttcUser, K::ttcPrivilege};
    struct TCase {
        const char* Name;
        void (*Change)(TRunSummary&);
        bool Complete;
        std::string Problem;  // empty: none
    };
    const TCase cases[] = {
        {"everything done", [](TRunSummary&) {}, true, ""},
        {"a warning only",
         [](TRunSummary& r) { r.Warnings.push_back("user \"GHOST\" is not known to the target's server"); }, true, ""},
        {"functions not run",
         [](TRunSummary& r) { std::erase_if(r.Steps, [](const auto& s) { return s.Kind == K::ttcFunction; }); },
         false, "External functions: not run"},
        {"a role missing", [](TRunSummary& r) { StepOf(r, "Roles of the source").Done = 1; }, false,
         "Roles of the source: 2 read, 1 created"},
        {"privileges failed", [](TRunSummary& r) { StepOf(r, "Privileges of the source").Failed = true; }, false,
         "Privileges of the source: the step did not finish"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSummaryInput input;
        input.Params.TypeConverts = kinds;
        input.Params.ExecSelected = true;
        input.Started = true;
        input.Run = EveryStepDone(kinds, 2);
        c.Change(input.Run);
        const TSummary summary = MakeSummary(input);
        EXPECT_EQ(summary.Complete, c.Complete) << summary.Text;
        if (!c.Problem.empty()) {
            EXPECT_EQ(summary.Problems, std::vector<std::string>{c.Problem}) << summary.Text;
        }
        for (const auto& warning : input.Run.Warnings)
            EXPECT_NE(summary.Text.find("warning: " + warning), std::string::npos) << summary.Text;
    }
}

}  // namespace
}  // namespace orvik
