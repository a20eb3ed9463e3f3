// orvik-convert: the window's actions from a command line, for servers
// without a display and for scripts. See --help.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/console_log.h"
#include "cli/options.h"
#include "cli/passwords.h"
#include "cli/runner.h"
#include "engine/run_setup.h"
#include "engine/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace orvik;
using namespace orvik::cli;

// A settings value no file holds: tells a missing password key from the
// window's default.
constexpr const char* kAbsent = "\x01(absent)\x01";

// The window's settings file, by the window's rule: its program,
// orvik-console, is built and installed beside this one.
fs::path DefaultSettingsFile() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) self = fs::current_path() / "orvik-convert";
    return SettingsFileFor(self.parent_path() / "orvik-console", TSettingsRule::FromEnvironment());
}

int Usage(const std::string& AMessage) {
    TConsoleLog log(TConsoleLog::TConfig{.Terminal = false});
    log.Error("orvik-convert: " + AMessage);
    log.Error("Try orvik-convert --help.");
    return 2;
}

int Main(const std::vector<std::string>& AArguments) {
    TOptions options;
    try {
        options = ParseCommandLine(AArguments);
    } catch (const TUsageError& e) {
        return Usage(e.what());
    }
    if (options.Help || options.ListOptions || options.ListKinds) {
        TConsoleLog log(TConsoleLog::TConfig{.Terminal = false});
        std::string text = options.Help          ? HelpText(DefaultSettingsFile().string())
                           : options.ListOptions ? OptionListing()
                                                 : KindListing();
        if (!text.empty() && text.back() == '\n') text.pop_back();
        log.Process(text);
        return 0;
    }

    fs::path settingsFile = options.SettingsFile ? fs::path(*options.SettingsFile) : DefaultSettingsFile();
    if (options.SettingsFile && !std::ifstream(settingsFile))
        return Usage("cannot read the settings file " + settingsFile.string());
    settingsFile = fs::absolute(settingsFile);
    // The isql scripts go to the settings file's folder; a folder that
    // cannot be made shows when they are written.
    if (!options.SettingsFile) CreateSettingsFolder(settingsFile);

    TRunContext context;
    context.Options = options;
    context.ProgramFolder = settingsFile.parent_path().string();
    TSettings defaults = DefaultSettings(context.ProgramFolder);
    TSettings probe = defaults;
    probe.SenhaOrigem = kAbsent;
    probe.SenhaDestino = kAbsent;
    TSettings settings = LoadSettings(settingsFile, probe);
    const bool sourceInFile = settings.SenhaOrigem != kAbsent;
    const bool targetInFile = settings.SenhaDestino != kAbsent;
    if (!sourceInFile) settings.SenhaOrigem = defaults.SenhaOrigem;
    if (!targetInFile) settings.SenhaDestino = defaults.SenhaDestino;
    try {
        ApplyOverrides(options, settings);
    } catch (const TUsageError& e) {
        return Usage(e.what());
    }
    if (options.Resume && !settings.Dados)
        return Usage("--resume continues the copy of the rows: the kinds must include data");
    // The window's list position, or any name from the command line.
    context.System =
        RunParams(settings, options.System ? *options.System : ShortSystemNameAt(settings.Sistema)).ShortSystemName;

    TPasswordRequest request;
    const TAction action = options.Action;
    request.Source = action == TAction::Process || action == TAction::TestSource || action == TAction::Check;
    // A check makes its scratch database with the target's credentials.
    request.Target = (action == TAction::Process && !options.DryRun) || action == TAction::TestTarget ||
                     action == TAction::CreateTarget || action == TAction::DropTarget || action == TAction::Check;
    request.SourceInFile = sourceInFile;
    request.TargetInFile = targetInFile;
    request.SystemGiven = options.System.has_value();
    request.System = context.System;
    request.PromptFirst = options.PromptPasswords;
    try {
        ResolvePasswords(settings, request);
    } catch (const TPromptInterrupted&) {
        return 130;
    } catch (const std::exception& e) {
        return Usage(e.what());
    }
    context.Settings = settings;

    TConsoleLog log;
    return RunAction(context, log);
}

}  // namespace

int main(int argc, char* argv[]) {
    // A closed output pipe must not end a run halfway.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        return Main(arguments);
    } catch (const std::exception& e) {
        TConsoleLog log(TConsoleLog::TConfig{.Terminal = false});
        log.Error(std::string("orvik-convert: ") + e.what());
        return 1;
    }
}
