// The command line of orvik-convert.
//
//   orvik-convert [--settings FILE] [ACTION] [OPTIONS]
//
// ACTION is one of the window's buttons; OPTIONS override single settings
// of the settings file for this run only (the file is never written).
// Passwords never come from the command line (ORVIK_SOURCE_PASSWORD,
// ORVIK_TARGET_PASSWORD, ISC_PASSWORD, the settings file or a prompt).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/settings.h"

namespace orvik::cli {

enum class TAction {
    Process,       // "Processar"
    TestSource,    // the source's connection test
    TestTarget,    // the target's connection test
    CreateTarget,  // "Criar base de dados de destino"
    DropTarget,    // "Excluir base de dados de destino"
    Check,         // a pre-flight check on a scratch target
};

struct TOptions {
    TAction Action = TAction::Process;
    bool Help = false;
    // The lists the shell's completion asks for (options not in --help).
    bool ListOptions = false;
    bool ListKinds = false;
    std::optional<std::string> SettingsFile;
    // The system short name; selects the dictionary file and the derived
    // passwords.
    std::optional<std::string> System;
    bool DryRun = false;
    bool Resume = false;                     // continue an interrupted copy
    std::optional<std::string> ScriptFile;   // the dry run's script
    std::optional<std::string> SummaryFile;  // the run summary
    std::optional<std::string> SummaryJsonFile;  // the run summary as JSON
    bool PromptPasswords = false;
    std::int64_t CheckRows = 0;              // a check's rows per table
    std::optional<std::string> ReportFile;   // a check's report as JSON
    // Changes to the settings, applied in command-line order.
    std::vector<std::pair<std::string, std::string>> Overrides;  // option name, value
};

// A command line that cannot be run; the message names no value that could
// be a password.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. Throws TUsageError.
TOptions ParseCommandLine(const std::vector<std::string>& AArguments);

// Applies AOPTIONS' overrides to ASETTINGS. Throws TUsageError for a value
// the setting cannot take (an unknown kind, a records count that is not a
// number).
void ApplyOverrides(const TOptions& AOptions, TSettings& ASettings);

// The text of --help. ADEFAULTSETTINGS, when given, is the settings file
// used without --settings.
std::string HelpText(const std::string& ADefaultSettings = {});

// Every option name --help lists (for the tests and the usage messages).
std::vector<std::string> OptionNames();

// --list-options: one line per option of --help, its name and, for an
// option that takes one, its value's word ("--settings FILE").
std::string OptionListing();
// --list-kinds: one line per kind name of --kinds, then "all" and "none".
std::string KindListing();

}  // namespace orvik::cli
