#include "cli/runner.h"

#include <filesystem>

#include <fmt/format.h>

#include "cli/interrupt.h"
#include "engine/run_session.h"
#include "engine/run_setup.h"
#include "engine/script_writer.h"
#include "framework/files.h"

namespace orvik::cli {

namespace {

namespace fs = std::filesystem;

const std::string kDashes(50, '-');
const std::string kEquals(50, '=');

std::string FolderWithSeparator(std::string AFolder) {
    if (AFolder.empty() || AFolder.back() != fs::path::preferred_separator) AFolder += fs::path::preferred_separator;
    return AFolder;
}

// ---- connection tests ---------------------------------------------------------

int RunTest(const TRunContext& AContext, TConsoleLog& ALog, bool ASource) {
    std::string result;
    {
        TRunSession session;
        result = session.TestConnection(ASource ? SourceTestConnParams(AContext.Settings)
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
// error log, so that the exit status tells a script what happened. An
// interrupt ends isql and the action.
int RunTargetDatabase(const TRunContext& AContext, TConsoleLog& ALog, bool ACreate) {
    ALog.Process(std::string(ACreate ? txt::CreatingDatabase : txt::PreparingDatabase));
    // First: the threads the client library starts inherit its blocked
    // signals.
    TInterruptWatch watch;
    std::string result;
    {
        TRunSession session;
        session.SetReportHook([&](TRecParams AParams) { ALog.Report(AParams); });
        watch.SetOnStop([&session] { session.Stop(); });
        if (watch.Requested()) session.Stop();
        const TConnParams params = TargetConnParams(AContext.Settings);
        const std::string folder = FolderWithSeparator(AContext.ProgramFolder);
        result = ACreate ? session.CreateTarget(folder, params) : session.DropTarget(folder, params);
        watch.SetOnStop({});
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

std::string ScriptHeader(const TRunContext& AContext, const TRunResult& AResult, const std::string& ASource) {
    TIsqlScript header;
    const std::string prefix = std::string(txt::ChangeTypesPrefix) + AContext.System;
    header.Comment(fmt::format(
        "Firebird 3 script converted from {}\n"
        "System {}; written by orvik-convert --dry-run on {}. No target was touched.\n"
        "Every text of the create phase in run order, the change dictionary applied, each followed by a\n"
        "commit. Table rows are not part of it; the users of the system are listed as comments without\n"
        "their passwords. Run it on a new, empty database, for example:\n"
        "  isql-fb -q -b -ch UTF8 -i SCRIPT DATABASE",
        ASource, AContext.System, FormatDateTime(std::chrono::system_clock::now())));
    header.Blank();
    std::string dictionary =
        fmt::format("Change dictionary, {} entries (the domains' new names, then {}{}), applied in this order:",
                    AResult.ChangeTypes.size(), prefix, txt::TextFileExtension);
    for (const auto& [key, value] : AResult.ChangeTypes)
        dictionary += fmt::format("\n  {} -> {}", DictionaryKeyText(key), value);
    header.Comment(dictionary);
    header.Blank();
    return header.Text() + "SET SQL DIALECT 3;\n\n";
}

// ---- a run -----------------------------------------------------------------------

// What every run of the settings asks: the choices, both connections, the
// secrets and how long a server may leave a question unanswered.
TRunRequest RequestOf(const TRunContext& AContext) {
    const TSettings& settings = AContext.Settings;
    TRunRequest request;
    request.Params = RunParams(settings, AContext.System);
    request.Source = SourceConnParams(settings);
    request.Target = TargetConnParams(settings);
    request.Secrets = settings.Secrets;
    request.TimeoutSeconds = settings.Timeout >= 1 ? settings.Timeout : DefaultTimeoutSeconds;
    return request;
}

// ARequest run by a session that an interrupt stops.
TRunResult ProcessStoppable(const TRunRequest& ARequest, TConsoleLog& ALog) {
    // First: the threads the client libraries and the copy start inherit
    // its blocked signals.
    TInterruptWatch watch;
    TRunSession session;
    session.SetReportHook([&](TRecParams AParams) { ALog.Report(AParams); });
    watch.SetOnStop([&session] { session.Stop(); });
    // A signal that came while the program started stops the run at once.
    if (watch.Requested()) session.Stop();
    TRunResult result = session.Process(ARequest);
    watch.SetOnStop({});
    return result;
}

int RunProcess(const TRunContext& AContext, TConsoleLog& ALog) {
    const TSettings& settings = AContext.Settings;

    TRunRequest request = RequestOf(AContext);
    request.DryRun = AContext.Options.DryRun;
    request.Params.Resume = AContext.Options.Resume;
    if (request.DryRun) {
        request.ScriptFile = AContext.Options.ScriptFile.value_or("DryRun" + request.Params.ShortSystemName + ".sql");
        const std::string source = DisplayDatabase(settings.HostOrigem, settings.PortaOrigem, settings.PathOrigem);
        request.ScriptHeader = [&AContext, source](const TRunResult& AResult) {
            return ScriptHeader(AContext, AResult, source);
        };
    }

    const TRunResult result = ProcessStoppable(request, ALog);

    const std::string summaryFile = AContext.Options.SummaryFile.value_or(
        "RunSummary" + result.Params.ShortSystemName + std::string(txt::TextFileExtension));
    ALog.Finish();
    std::string text = result.Summary.Text;
    // The line names the file only when the file holds the summary.
    const std::string fileLine = fmt::format("Summary file: {}\n", fs::absolute(summaryFile).string());
    try {
        veltra::WriteWholeFile(summaryFile, text + fileLine);
        text += fileLine;
    } catch (const std::exception& e) {
        ALog.Error(fmt::format("The run summary could not be written: {}", e.what()));
    }
    if (AContext.Options.SummaryJsonFile) {
        try {
            veltra::WriteWholeFile(*AContext.Options.SummaryJsonFile, SummaryJson(result.Summary));
        } catch (const std::exception& e) {
            ALog.Error(fmt::format("The run summary could not be written as JSON: {}", e.what()));
        }
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    ALog.Process("");
    ALog.Process(text);
    return ALog.ErrorLines() > 0 ? 1 : 0;
}

// ---- a pre-flight check ------------------------------------------------------------

// The report goes to standard output, and as JSON to --report; no file of a
// run is written. The exit status is the report's: 0 when nothing would
// fail.
int RunCheck(const TRunContext& AContext, TConsoleLog& ALog) {
    TRunRequest request = RequestOf(AContext);
    request.Check = true;
    request.CheckRows = AContext.Options.CheckRows;
    const TRunResult result = ProcessStoppable(request, ALog);
    ALog.Finish();
    bool written = true;
    if (AContext.Options.ReportFile) {
        try {
            veltra::WriteWholeFile(*AContext.Options.ReportFile, CheckReportJson(result.Check));
        } catch (const std::exception& e) {
            ALog.Error(fmt::format("The check report could not be written as JSON: {}", e.what()));
            written = false;
        }
    }
    std::string text = CheckReportText(result.Check);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    ALog.Process("");
    ALog.Process(text);
    return result.Check.Clean && written ? 0 : 1;
}

}  // namespace

int RunAction(const TRunContext& AContext, TConsoleLog& ALog) {
    int status = 0;
    switch (AContext.Options.Action) {
        case TAction::Process: status = RunProcess(AContext, ALog); break;
        case TAction::TestSource: status = RunTest(AContext, ALog, true); break;
        case TAction::TestTarget: status = RunTest(AContext, ALog, false); break;
        case TAction::CreateTarget: status = RunTargetDatabase(AContext, ALog, true); break;
        case TAction::DropTarget: status = RunTargetDatabase(AContext, ALog, false); break;
        case TAction::Check: status = RunCheck(AContext, ALog); break;
    }
    ALog.Finish();
    return status;
}

}  // namespace orvik::cli
