// The window's start: where its settings file and its own files go.
#pragma once

#include <filesystem>

#include "console/conversor.h"
#include "engine/settings.h"

namespace orvik::console {

// The options of the window of the program APROGRAM: the settings file by
// ARULE (engine/settings.h), its folder created when missing, and that
// folder as the program's folder (the isql scripts and the default database
// paths), so that the window never writes where it may not. Dialogs and the
// keychain are left to the caller.
TConsoleOptions StartOptions(const std::filesystem::path& AProgram, const TSettingsRule& ARule);

}  // namespace orvik::console
