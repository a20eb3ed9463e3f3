// The window's actions without the window: a conversion run (or its dry
// run), the two connection tests, creating and dropping the target. Each
// drives the engine with the parameters the window would send and writes
// the window's texts to the console log.
#pragma once

#include <string>

#include "cli/console_log.h"
#include "cli/options.h"
#include "engine/settings.h"

namespace orvik::cli {

struct TRunContext {
    TOptions Options;
    TSettings Settings;         // the file's values, the overrides and the passwords applied
    std::string System;         // the run's system short name
    std::string ProgramFolder;  // where isql's scripts go (the settings file's folder)
};

// Runs the action of AContext.Options; returns the exit status (0: the error
// log stayed empty, 1: it has lines).
int RunAction(const TRunContext& AContext, TConsoleLog& ALog);

}  // namespace orvik::cli
