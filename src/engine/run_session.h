// One run of the converter in one place. The session owns the client
// libraries, the source and target connections and the engine, and runs
// the whole sequence a face asks for: open both connections, process, log
// the end and the times, roll back and report a failure, close, and make
// the run's summary. The window and the headless runner only build a
// request, run it and show the reports; a stop asked by either of them
// (from any thread) reaches the steps and the data copy through one flag.
//
// The connection tests and the creation and removal of the target go
// through the session too, so that every client library is loaded once
// per session.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/secrets.h"
#include "engine/check_report.h"
#include "engine/run_report.h"
#include "engine/run_summary.h"
#include "engine/struct_controller.h"
#include "engine/vocabulary.h"
#include "framework/connection.h"
#include "framework/fb_client.h"
#include "framework/stall_watch.h"

namespace orvik {

// Texts of a run that the fixed catalogue does not have.
namespace session_txt {
inline constexpr std::string_view RunStopped = "Processamento interrompido pelo usuário.";
inline constexpr std::string_view SummaryFoundProblems = "The run summary found problems: see the summary below.";
inline constexpr std::string_view BuiltInSecrets =
    "The derived passwords (SYSDBA and the system's users) come from the built-in texts, which are published "
    "with the program: anyone can compute them. The texts can be set in the settings file's \"Secrets\" section.";
inline constexpr std::string_view BuiltInSecretsNote =
    "derived passwords from the built-in texts: the texts can be set in the settings file's \"Secrets\" section";
inline constexpr std::string_view SwitchesKept =
    "the target keeps a record of what the run switched off and could not switch on again: the next run on it "
    "restores it";
inline constexpr std::string_view ScratchCreated = "Scratch database of the check created: ";
inline constexpr std::string_view ScratchRemoved = "Scratch database of the check removed: ";
}  // namespace session_txt

// Seconds a server may take to answer before a run ends (the settings'
// "Timeout").
inline constexpr int DefaultTimeoutSeconds = 60;

// ATEXT with every PASSWORD '...' literal replaced by '********'.
std::string MaskedPasswords(const std::string& AText);

struct TRunResult;

struct TRunRequest {
    TRecParams Params;
    TConnParams Source;
    TConnParams Target;
    TSecretSettings Secrets;
    // The create phase's texts only, collected into a script instead of
    // being run: no drop phase, no rows, and the target is never opened.
    // When the run ends without errors the script is written to ScriptFile,
    // after the text ScriptHeader gives (it may read the run's dictionary).
    bool DryRun = false;
    std::string ScriptFile;
    std::function<std::string(const TRunResult&)> ScriptHeader;
    // How long a server may leave a question unanswered (also when it is
    // asked to accept a connection) before the run is ended.
    int TimeoutSeconds = DefaultTimeoutSeconds;
    // A pre-flight check: the create phase runs on a scratch target made
    // with Target's settings (scratch_target.h) and dropped at the end,
    // whatever happens; every failure is recorded and the run goes on
    // (check_recorder.h). The real target is never opened. Rows: the first
    // CheckRows rows of every table are copied; 0: none.
    bool Check = false;
    std::int64_t CheckRows = 0;
};

struct TRunResult {
    TRecParams Params;      // what the run was asked to do (a dry run's own choice applied)
    bool Started = false;   // the connections were open and the engine ran
    bool Interrupted = false;
    int ErrorLines = 0;     // lines the error log got
    std::chrono::system_clock::time_point Start, End;
    TRunSummary Run;                       // the engine's account, step by step
    std::vector<TChangePair> ChangeTypes;  // the change dictionary the run used
    // A dry run's script (isql form, without a header), its statements and
    // the users it left out (their passwords are derived, never written).
    std::string Script;
    int ScriptStatements = 0;
    int UsersNotWritten = 0;
    bool ScriptWritten = false;
    TSummary Summary;
    TCheckReport Check;  // a check's report
};

class TRunSession {
public:
    TRunSession();
    ~TRunSession();
    TRunSession(const TRunSession&) = delete;
    TRunSession& operator=(const TRunSession&) = delete;

    // Where every report of a run goes: the engine's lines and progress and
    // the session's own lines, on the thread that runs. Set it before a run.
    void SetReportHook(TProcessCallBack AHook) { FHook = std::move(AHook); }

    // Runs a conversion (or a dry run) from start to end; never throws for a
    // failure of the run itself, which is reported and counted.
    TRunResult Process(const TRunRequest& ARequest);

    // From any thread: the run stops at the next item of a step, within the
    // current batch of a table copy, or before it starts. A server that
    // does not answer meanwhile is not waited for: its connections are
    // closed after a short grace (5 s).
    void Stop();
    bool StopRequested() const { return FEngine->StopRequested(); }

    // The window's other buttons; empty on success, else the message.
    // Creating and dropping report isql's notes through the report hook and
    // end early when Stop() is called meanwhile.
    std::string TestConnection(const TConnParams& AParams);
    std::string CreateTarget(const std::string& AFolder, const TConnParams& AParams);
    std::string DropTarget(const std::string& AFolder, const TConnParams& AParams);

    TStruct_Controller& Engine() { return *FEngine; }
    fb::ClientLibraries& Libraries() { return FLibraries; }

private:
    void Report(TLogType AType, const std::string& ALine, TLogActions AActions, bool AFull = false);
    // A check's report, made while the source and the scratch target are
    // still open (run_check.cpp).
    TCheckReport CheckReportOf(const TRunRequest& ARequest, const TRunResult& AResult, const TCheckRecorder& ARecorder);
    std::string TargetDatabase(const std::function<std::string()>& AAction);

    fb::ClientLibraries FLibraries;  // first: the connections and the engine use it
    veltra::TDBConnection FSource;
    veltra::TDBConnection FTarget;
    std::unique_ptr<TStruct_Controller> FEngine;
    TProcessCallBack FHook;
    int FErrorLines = 0;
    std::mutex FWatchLock;
    fb::StallWatch* FWatch = nullptr;  // the running run's, for Stop
};

}  // namespace orvik
