#include "cli/runner.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "cli/interrupt.h"
#include "cli/summary.h"
#include "console/console_texts.h"
#include "engine/run_setup.h"
#include "engine/script_writer.h"
#include "engine/struct_controller.h"
#include "framework/connection.h"

namespace orvik::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

const std::string kDashes(50, '-');
const std::string kEquals(50, '=');

std::string FolderWithSeparator(std::string AFolder) {
    if (AFolder.empty() || AFolder.back() != fs::path::preferred_separator) AFolder += fs::path::preferred_separator;
    return AFolder;
}

// ---- connection tests ---------------------------------------------------------

int RunTest(const TRunContext& AContext, TConsoleLog& ALog, bool ASource) {
    fb::ClientLibraries libraries;
    std::string result;
    {
        TStruct_Controller engine(libraries, nullptr, 0);
        result = engine.TestConnection(ASource ? SourceTestConnParams(AContext.Settings)
                                               : TargetConnParams(AContext.Settings));
    }
    if (result.empty()) {
        ALog.Process(std::string(txt::ConnectionSucceeded));
        return 0;
    }
    ALog.Error(result);
    return 1;
}

// ---- creating and dropping the target -----------------------------------------

// The window logs a failure in its process log only; here it goes to the
// error log, so that the exit status tells a script what happened.
int RunTargetDatabase(const TRunContext& AContext, TConsoleLog& ALog, bool ACreate) {
    ALog.Process(std::string(ACreate ? txt::CreatingDatabase : txt::PreparingDatabase));
    fb::ClientLibraries libraries;
    std::string result;
    {
        TStruct_Controller engine(libraries, nullptr, 0);
        const TConnParams params = TargetConnParams(AContext.Settings);
        const std::string folder = FolderWithSeparator(AContext.ProgramFolder);
        result = ACreate ? engine.CreateFirebirdDB(folder, params) : engine.DropFirebirdDB(folder, params);
    }
    if (result.empty()) {
        ALog.Process(std::string(ACreate ? txt::DatabaseCreated : txt::DatabaseDropped));
        return 0;
    }
    ALog.Error("");
    ALog.Error(kEquals);
    ALog.Error(std::string(txt::ErrorConnecting));
    ALog.Error(result);
    ALog.Error(kDashes);
    ALog.Error("");
    return 1;
}

// ---- the dry run's script ---------------------------------------------------------

bool CreatesUser(const std::string& AText) {
    static const std::regex user(R"(^\s*(CREATE\s+OR\s+ALTER|CREATE|ALTER)\s+USER\s)", std::regex::icase);
    return std::regex_search(AText, user);
}

std::string DictionaryKeyText(const std::string& AKey) {
    // File entries carry their running number in front: "|||000001|||OLD".
    if (AKey.rfind("|||", 0) == 0 && AKey.size() >= 12) return AKey.substr(12);
    return AKey;
}

std::string ScriptHeader(const TRunContext& AContext, const TStruct_Controller& AEngine, const std::string& ASource,
                         const std::string& AWritten) {
    TIsqlScript header;
    const std::string prefix = std::string(txt::ChangeTypesPrefix) + AContext.System;
    header.Comment(fmt::format(
        "Firebird 3 script converted from {}\n"
        "System {}; written by orvik-convert --dry-run on {}. No target was touched.\n"
        "Every text of the create phase in run order, the change dictionary applied, each followed by a\n"
        "commit. Table rows are not part of it; the users of the system are listed as comments without\n"
        "their passwords. Run it on a new, empty database, for example:\n"
        "  isql-fb -q -b -ch ISO8859_1 -i SCRIPT DATABASE",
        ASource, AContext.System, AWritten));
    header.Blank();
    std::string dictionary =
        fmt::format("Change dictionary, {} entries (the domains' new names, then {}{}), applied in this order:",
                    AEngine.ChangeTypes().size(), prefix, txt::TextFileExtension);
    for (const auto& [key, value] : AEngine.ChangeTypes())
        dictionary += fmt::format("\n  {} -> {}", DictionaryKeyText(key), value);
    header.Comment(dictionary);
    header.Blank();
    return header.Text() + "SET SQL DIALECT 3;\n\n";
}

// Writes ATEXT to AFILE through a temporary file, so that the file holds
// a whole script or stays as it was.
void WriteWhole(const std::string& AFile, const std::string& AText) {
    const std::string temp = AFile + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << AText;
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw std::runtime_error(fmt::format("Cannot write \"{}\"", AFile));
        }
    }
    std::error_code error;
    fs::rename(temp, AFile, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw std::runtime_error(fmt::format("Cannot write \"{}\": {}", AFile, error.message()));
    }
}

// ---- a run -----------------------------------------------------------------------

int RunProcess(const TRunContext& AContext, TConsoleLog& ALog) {
    const TSettings& settings = AContext.Settings;
    const bool dryRun = AContext.Options.DryRun;
    const auto start = Clock::now();
    const std::string startText = FormatDateTime(start);

    TRecParams params = RunParams(settings, AContext.System);
    if (dryRun) {
        // The create phase's texts only: no drop phase, no rows.
        params.DropSelected = false;
        params.ExecSelected = true;
        params.TypeConverts.Exclude(TTypeConvert::ttcData);
        params.TypeConverts.Exclude(TTypeConvert::ttcDependencie);
    }
    const std::string sourceText = DisplayDatabase(settings.HostOrigem, settings.PortaOrigem, settings.PathOrigem);
    const std::string targetText = DisplayDatabase(settings.HostDestino, settings.PortaDestino, settings.PathDestino);
    const std::string scriptFile =
        AContext.Options.ScriptFile.value_or("DryRun" + params.ShortSystemName + ".sql");

    ALog.Process(std::string(txt::ProcessStart) + startText);

    // First: the threads the client libraries and the copy start inherit
    // its blocked signals.
    TInterruptWatch watch;
    fb::ClientLibraries libraries;
    veltra::TDBConnection source(libraries);
    // A dry run never opens it: nothing can reach a target.
    veltra::TDBConnection target(libraries);
    TRunSummary runSummary;
    bool started = false;
    bool stopLogged = false;
    bool scriptWritten = false;
    int scriptStatements = 0;
    int usersNotWritten = 0;
    Clock::time_point end = start;
    bool interrupted = false;
    {
        TStruct_Controller engine(libraries, nullptr, 0);
        engine.SetConnection(&source);
        engine.SetConnSource(&source);
        engine.SetConnTarget(&target);
        engine.SetSecrets(settings.Secrets);

        TIsqlScript script;
        watch.SetOnStop([&engine] { engine.SetCancelProcess(true); });
        bool copyStopped = false;
        engine.SetFunctionCallBack([&](TRecParams AParams) {
            if (watch.Requested()) engine.SetCancelProcess(true);
            // The steps stop at their next item by themselves; a table copy
            // is stopped at its next row from here.
            if (watch.Requested() && !copyStopped && AParams.TypeConvert == TTypeConvert::ttcData &&
                AParams.Log.LogType == TLogType::tlProcess &&
                AParams.Log.LogActions.Contains(TLogAction::alShowLastLine)) {
                copyStopped = true;
                engine.SetCancelProcess(true);
                throw TStepCancelled{};
            }
            if (dryRun && AParams.Log.LogType == TLogType::tlProcess &&
                AParams.Log.LogActions.Contains(TLogAction::alAdd) && !AParams.Log.LogMessage.empty())
                script.Comment(AParams.Log.LogMessage);
            ALog.Report(AParams);
        });
        if (dryRun)
            engine.SetScriptCollector([&](const std::string& AText) {
                if (engine.Params().TypeConvert == TTypeConvert::ttcUser && CreatesUser(AText)) {
                    ++usersNotWritten;
                    script.Comment(MaskedPasswords(AText) +
                                   "\nNot run by this script: a user of the system, whose password is derived from "
                                   "the system name when a run creates it.");
                    return;
                }
                script.Statement(AText);
            });

        auto open = [&](veltra::TDBConnection& AConnection, const TConnParams& AParams) {
            const std::string message = engine.OpenConnection(AConnection, AParams);
            if (!message.empty()) throw std::runtime_error(message);
            return AConnection.Connected();
        };
        try {
            if (open(source, SourceConnParams(settings))) {
                ALog.Process(std::string(txt::Connected));
                if (dryRun || open(target, TargetConnParams(settings))) {
                    ALog.Process(std::string(txt::LoadingMetadata));
                    started = true;
                    const bool nothingSelected = params.TypeConverts == TTypeConverts{TTypeConvert::ttcNone};
                    if (!nothingSelected && !watch.Requested()) {
                        try {
                            engine.Process(params);
                        } catch (const TStepCancelled&) {
                            // Stopped between two steps' reports; the steps
                            // have put back what they changed.
                        }
                    }
                    end = Clock::now();
                    if (watch.Requested()) {
                        ALog.Error(std::string(console::texts::RunStopped));
                        stopLogged = true;
                    }
                    if (dryRun && ALog.ErrorLines() == 0) {
                        try {
                            WriteWhole(scriptFile, ScriptHeader(AContext, engine, sourceText, FormatDateTime(end)) +
                                                       script.Text());
                            scriptWritten = true;
                            scriptStatements = script.Statements();
                        } catch (const std::exception& e) {
                            ALog.Error(e.what());
                        }
                    }
                    if (ALog.ErrorLines() == 0)
                        ALog.Process(std::string(txt::ProcessDoneWithoutErrors));
                    else
                        ALog.Process(fmt::format("*** {} {} ***", txt::ProcessDoneWithErrors, txt::CheckErrorLog));
                    ALog.Process(std::string(txt::ProcessEnd) + FormatDateTime(end));
                    ALog.Process(std::string(txt::ProcessTotalTime) +
                                 FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(end - start)));
                }
            }
        } catch (const std::exception& e) {
            try {
                if (target.InTransaction()) target.Rollback();
            } catch (const std::exception&) {
                // The connection is closed below in any case.
            }
            ALog.Error(kDashes);
            ALog.Error(e.what());
        }
        watch.SetOnStop({});
        interrupted = watch.Requested();
        if (interrupted && !stopLogged) ALog.Error(std::string(console::texts::RunStopped));
        runSummary = engine.Summary();
        engine.SetFunctionCallBack({});
        engine.SetScriptCollector({});
    }
    source.Close();
    target.Close();
    if (end == start) end = Clock::now();

    TSummaryInput input;
    input.Run = runSummary;
    input.Params = params;
    input.Started = started;
    input.Interrupted = interrupted;
    input.ErrorLines = ALog.ErrorLines();
    input.Source = sourceText;
    input.Target = targetText;
    input.StartText = startText;
    input.EndText = FormatDateTime(end);
    input.TotalText = FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(end - start));
    input.DryRun = dryRun;
    input.ScriptFile = scriptFile;
    input.ScriptWritten = scriptWritten;
    input.ScriptStatements = scriptStatements;
    if (usersNotWritten > 0)
        input.Notes.push_back(fmt::format("{} user(s) of the system are in the script as comments only (their "
                                          "passwords are not written)",
                                          usersNotWritten));
    for (const auto& table : runSummary.Tables)
        if (table.Refused > 0) {
            input.Notes.push_back(fmt::format("refused rows are listed in {}",
                                              fs::absolute(std::string("DataRejects") + params.ShortSystemName +
                                                           std::string(txt::TextFileExtension))
                                                  .string()));
            break;
        }

    TSummary summary = MakeSummary(input);
    // A target with a gap never passes for complete, even when no step wrote
    // to the error log.
    if (!summary.Problems.empty() && ALog.ErrorLines() == 0) {
        ALog.Error("The run summary found problems: see the summary below.");
        input.ErrorLines = ALog.ErrorLines();
        summary = MakeSummary(input);
    }

    const std::string summaryFile = AContext.Options.SummaryFile.value_or(
        "RunSummary" + params.ShortSystemName + std::string(txt::TextFileExtension));
    ALog.Finish();
    std::string text = summary.Text;
    text += fmt::format("Summary file: {}\n", fs::absolute(summaryFile).string());
    try {
        WriteWhole(summaryFile, text);
    } catch (const std::exception& e) {
        ALog.Error(fmt::format("The run summary could not be written: {}", e.what()));
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    ALog.Process("");
    ALog.Process(text);
    return ALog.ErrorLines() > 0 ? 1 : 0;
}

}  // namespace

std::string DisplayDatabase(const std::string& AHost, const std::string& APort, const std::string& APath) {
    if (AHost.empty()) return APath;
    return AHost + (APort.empty() ? "" : "/" + APort) + ":" + APath;
}

std::string MaskedPasswords(const std::string& AText) {
    static const std::regex password(R"((PASSWORD\s*)'(?:[^']|'')*')", std::regex::icase);
    return std::regex_replace(AText, password, "$1'********'");
}

int RunAction(const TRunContext& AContext, TConsoleLog& ALog) {
    int status = 0;
    switch (AContext.Options.Action) {
        case TAction::Process: status = RunProcess(AContext, ALog); break;
        case TAction::TestSource: status = RunTest(AContext, ALog, true); break;
        case TAction::TestTarget: status = RunTest(AContext, ALog, false); break;
        case TAction::CreateTarget: status = RunTargetDatabase(AContext, ALog, true); break;
        case TAction::DropTarget: status = RunTargetDatabase(AContext, ALog, false); break;
    }
    ALog.Finish();
    return status;
}

}  // namespace orvik::cli
