// From the command line to a run's parameters, in this process: an option
// changes its setting, and the setting reaches what the engine is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/run_setup.h"
#include "engine/settings.h"

namespace orvik::cli {
namespace {

// The workers of the copy: --jobs overrides the file's "Jobs"; below 1 is
// the default (0 in the parameters, for the engine to choose).
TEST(CliOptions, JobsChooseTheWorkersOfTheCopy) {
    struct Case {
        int FileJobs;
        std::vector<std::string> Arguments;
        int Expected;  // TRecParams::CopyJobs
    };
    const Case cases[] = {
        {0, {}, 0},
        {6, {}, 6},
        {-3, {}, 0},
        {0, {"--jobs", "3"}, 3},
        {0, {"--jobs=5"}, 5},
        {6, {"--jobs", "0"}, 0},
        {6, {"--jobs", "-1"}, 0},
        {0, {"--jobs", "2", "--jobs", "4"}, 4},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& argument : c.Arguments) line += argument + " ";
        SCOPED_TRACE("Jobs=" + std::to_string(c.FileJobs) + " " + line);
        TSettings settings = DefaultSettings("/opt/conv");
        settings.Jobs = c.FileJobs;
        ApplyOverrides(ParseCommandLine(c.Arguments), settings);
        EXPECT_EQ(RunParams(settings, "ERP").CopyJobs, c.Expected);
    }
}

TEST(CliOptions, JobsThatAreNotANumberAreAUsageError) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--jobs", "x"}, {"--jobs", "2x"}, {"--jobs="}, {"--jobs", "99999999999"}, {"--jobs"}}) {
        SCOPED_TRACE(arguments.back());
        EXPECT_THROW(ParseCommandLine(arguments), TUsageError);
    }
}

}  // namespace
}  // namespace orvik::cli
