// Where the runner takes the two passwords from. Never the command line;
// nothing here writes a password anywhere but into the settings it fills.
//
// For each side the first of:
//   1. ORVIK_SOURCE_PASSWORD / ORVIK_TARGET_PASSWORD (set, even empty);
//   2. ISC_PASSWORD, for both sides;
//   3. target only: the SYSDBA password derived from the system name, when
//      the command line names the system and the target user is SYSDBA (the
//      window does the same when a system is picked);
//   4. the settings file's "SenhaOrigem" / "SenhaDestino";
//   5. a prompt without echo, when standard input is a terminal;
//   6. the window's default.
// With APromptFirst the prompt comes before all of them (and needs a
// terminal).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/settings.h"

namespace orvik::cli {

// Names of the environment variables.
inline constexpr const char* kSourcePasswordVariable = "ORVIK_SOURCE_PASSWORD";
inline constexpr const char* kTargetPasswordVariable = "ORVIK_TARGET_PASSWORD";
inline constexpr const char* kBothPasswordVariable = "ISC_PASSWORD";

struct TPasswordRequest {
    bool Source = false;          // the action needs the source's password
    bool Target = false;          // ... the target's
    bool SourceInFile = false;    // the settings file holds "SenhaOrigem"
    bool TargetInFile = false;    // ... "SenhaDestino"
    bool SystemGiven = false;     // --system was on the command line
    std::string System;           // the run's system short name
    bool PromptFirst = false;     // --prompt-passwords
};

// The user pressed the interrupt key at a prompt.
struct TPromptInterrupted {};

// Fills ASETTINGS.SenhaOrigem / SenhaDestino for the sides requested.
// Throws std::runtime_error when a prompt is asked for without a terminal,
// TPromptInterrupted when the user interrupts a prompt.
void ResolvePasswords(TSettings& ASettings, const TPasswordRequest& ARequest);

// Reads one line from the terminal without echo, after writing APROMPT to
// it. Returns nothing when standard input is not a terminal.
std::optional<std::string> PromptHidden(const std::string& APrompt);

}  // namespace orvik::cli
