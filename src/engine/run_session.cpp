/*
 * Runs one conversion from a request to a result. Process narrows the request's parameters for a
 * dry run, a resume or a check, opens the source and then the target (a scratch target for a
 * check, nothing for a dry run), and hands the parameters to the engine. Every engine report
 * passes through one callback that counts error lines and, in a dry run, turns process lines into
 * script comments. For a real run the target is claimed through TRunState, a stall watch guards
 * both servers, and TTargetWrites switches forced writes around the run. Teardown follows a fixed
 * order, and the summary is built from what the session learned.
 */
#include "engine/run_session.h"

#include <cctype>
#include <filesystem>
#include <regex>

#include <fmt/format.h>

#include "engine/data_copy.h"
#include "engine/run_setup.h"
#include "engine/scratch_target.h"
#include "engine/script_writer.h"
#include "engine/target_check.h"
#include "engine/write_mode.h"
#include "framework/fb_services.h"
#include "framework/files.h"

namespace orvik {

namespace {

using Clock = std::chrono::system_clock;

// A separator written to the error log just before the message of an exception that ended the run.
const std::string kDashes(50, '-');

// True when the text begins, after leading white space and in any letter case, with CREATE, ALTER
// or CREATE OR ALTER followed by USER; e.g. "  create or alter user X" matches, while "GRANT R TO
// USER X" does not.
bool CreatesUser(const std::string& AText) {
    static const std::regex user(R"(^\s*(CREATE\s+OR\s+ALTER|CREATE|ALTER)\s+USER\s)", std::regex::icase);
    return std::regex_search(AText, user);
}

// The triggers an earlier run left, with the forced writes it left as the
// run found them before it attached.
TLeftover WithForcedWrites(TLeftover ALeftover, const TTargetWrites& AWrites) {
    // Without a forced-writes record the leftover is returned unchanged; when only that record
    // exists, it supplies the step and the run, so the leftover still counts as found.
    const TForcedWritesRecord& record = AWrites.Found();
    if (!record.Found) return ALeftover;
    if (!ALeftover.Found) {
        ALeftover.Found = true;
        ALeftover.Step = record.Step;
        ALeftover.Run = record.Run;
    }
    // Once a record was found, the forced writes always come from Left(), also when triggers were
    // already found.
    ALeftover.ForcedWrites = AWrites.Left();
    return ALeftover;
}

}  // namespace

// Replaces each quoted text after the word PASSWORD (any case, optional spaces) with eight
// asterisks and keeps the keyword; a doubled quote stays inside the literal, so PASSWORD 'a''b'
// becomes PASSWORD '********'.
std::string MaskedPasswords(const std::string& AText) {
    static const std::regex password(R"((PASSWORD\s*)'(?:[^']|'')*')", std::regex::icase);
    return std::regex_replace(AText, password, "$1'********'");
}

// The engine reads through the source as its general connection and is given source and target
// separately; all three share FLibraries.
TRunSession::TRunSession()
    : FSource(FLibraries), FTarget(FLibraries), FEngine(std::make_unique<TStruct_Controller>(FLibraries, nullptr, 0)) {
    FEngine->SetConnection(&FSource);
    FEngine->SetConnSource(&FSource);
    FEngine->SetConnTarget(&FTarget);
}

TRunSession::~TRunSession() {
    // The engine's readers hold the connections: they go first.
    FEngine.reset();
    FSource.Close();
    FTarget.Close();
}

// May be called while Process runs: the engine's stop request is set first, then the watch, if one
// is installed, is hurried under FWatchLock, which Process also takes whenever it sets or clears
// FWatch.
void TRunSession::Stop() {
    FEngine->RequestStop();
    std::lock_guard lock(FWatchLock);
    if (FWatch) FWatch->Hurry();
}

// A line of the session itself, with the engine's current counters (or a
// full progress bar).
void TRunSession::Report(TLogType AType, const std::string& ALine, TLogActions AActions, bool AFull) {
    // An error line counts unless its actions are exactly a clear alone, like the call that
    // empties the error log at the start; counting happens even when no hook is set.
    if (AType == TLogType::tlError && !(AActions == TLogActions{TLogAction::alClear})) ++FErrorLines;
    if (!FHook) return;
    // The line travels on a copy of the engine's current parameters, so the hook sees the counters
    // as they stand; ProcessError is set to OK on the copy whatever the engine's own state.
    TRecParams params = FEngine->Params();
    params.ProcessError = TTypeProcessError::tpeErrorOK;
    // With AFull both counters become 1 of 1, a full progress bar.
    if (AFull) {
        params.ProcessNumberTotal = 1;
        params.ProcessNumber = 1;
    }
    params.Log.LogType = AType;
    params.Log.LogMessage = ALine;
    params.Log.LogActions = AActions;
    FHook(params);
}

TRunResult TRunSession::Process(const TRunRequest& ARequest) {
    TRunResult result;
    // The request's parameters are copied and then narrowed; a check overrides the same fields a
    // resume sets, and a resume never applies to a dry run or a check.
    result.Params = ARequest.Params;
    if (ARequest.DryRun) {
        // The create phase's texts only: no drop phase, no rows.
        result.Params.DropSelected = false;
        result.Params.ExecSelected = true;
        result.Params.TypeConverts.Exclude(TTypeConvert::ttcData);
        result.Params.TypeConverts.Exclude(TTypeConvert::ttcDependencie);
    }
    if (result.Params.Resume && !ARequest.DryRun && !ARequest.Check) {
        // The run it continues has done its drop phase and the create
        // phase's steps before the copy.
        result.Params.DropSelected = false;
        result.Params.ExecSelected = true;
    }
    if (ARequest.Check) {
        // The create phase on a scratch target; rows only when asked for.
        result.Params.DropSelected = false;
        result.Params.ExecSelected = true;
        result.Params.ChangeSYSDBA = false;
        // CheckRows decides data and dependencies together: e.g. CheckRows 100 includes both
        // kinds, 0 excludes both, whatever the request selected.
        for (const auto kind : {TTypeConvert::ttcData, TTypeConvert::ttcDependencie}) {
            if (ARequest.CheckRows > 0)
                result.Params.TypeConverts.Include(kind);
            else
                result.Params.TypeConverts.Exclude(kind);
        }
    }
    // The counter is per run: Report and the engine callback both add to it, and the summary and
    // result read it at the end.
    FErrorLines = 0;
    FEngine->SetConnectTimeout(ARequest.TimeoutSeconds);
    result.Start = Clock::now();
    const TLogActions add{TLogAction::alAdd};

    // The first line clears the process log; the second empties the error log and, being a clear
    // alone, is not counted.
    Report(TLogType::tlProcess, std::string(txt::ProcessStart) + FormatDateTime(result.Start),
           TLogActions{TLogAction::alClear, TLogAction::alAdd});
    Report(TLogType::tlError, {}, TLogActions{TLogAction::alClear});
    if (ARequest.Secrets.UsesBuiltInTexts()) Report(TLogType::tlProcess, std::string(session_txt::BuiltInSecrets), add);

    // The script lives on this call's stack; the callbacks below capture it and result by
    // reference, which is why both callbacks are replaced with empty ones before Process returns.
    TIsqlScript script;
    // Every report of the engine passes here: error lines are counted, and a
    // dry run keeps the process log's lines as comments of its script.
    FEngine->SetFunctionCallBack([&](TRecParams AParams) {
        const TLogActions actions = AParams.Log.LogActions;
        // An error line counts when it adds, inserts or shows a last line; other actions, such as
        // a clear, are not counted.
        const bool adds = actions.Contains(TLogAction::alAdd) || actions.Contains(TLogAction::alInsert) ||
                          actions.Contains(TLogAction::alShowLastLine);
        if (AParams.Log.LogType == TLogType::tlError && adds) ++FErrorLines;
        // Only added, non-empty process lines become script comments.
        if (ARequest.DryRun && AParams.Log.LogType == TLogType::tlProcess && actions.Contains(TLogAction::alAdd) &&
            !AParams.Log.LogMessage.empty())
            script.Comment(AParams.Log.LogMessage);
        if (FHook) FHook(std::move(AParams));
    });
    if (ARequest.DryRun)
        FEngine->SetScriptCollector([&](const std::string& AText) {
            // During the user step, a statement creating or altering a user goes into the script
            // as a comment with its password masked and is counted for the summary's note; every
            // other statement is written as is.
            if (FEngine->Params().TypeConvert == TTypeConvert::ttcUser && CreatesUser(AText)) {
                ++result.UsersNotWritten;
                script.Comment(MaskedPasswords(AText) +
                               "\nNot run by this script: a user of the system, whose password is derived from "
                               "the system name when a run creates it.");
                return;
            }
            script.Statement(AText);
        });
    FEngine->SetSecrets(ARequest.Secrets);

    // An error message from the engine becomes an exception that reaches the outer catch; the
    // return tells whether the connection is up.
    auto open = [&](veltra::TDBConnection& AConnection, const TConnParams& AParams) {
        const std::string message = FEngine->OpenConnection(AConnection, AParams);
        if (!message.empty()) throw std::runtime_error(message);
        return AConnection.Connected();
    };
    // Set once the stop line is logged, so teardown does not write it a second time.
    bool stopLogged = false;
    // What the run learns about the target besides the engine's account.
    std::unique_ptr<TRunState> state;
    std::unique_ptr<veltra::TDBConnection> sourceProbe;
    std::unique_ptr<fb::StallWatch> watch;
    std::unique_ptr<TTargetWrites> writes;
    bool held = false;         // the run held the target (its claim)
    TLeftover leftover;
    TTargetCheck check;
    // Forced writes as they were before the run, from TTargetWrites or else read from the target;
    // stays empty for a dry run or a check.
    std::optional<bool> forcedWritesBefore;
    std::vector<std::string> problems;
    // The stall the watch found, if any; nullopt when there is no watch, as in a dry run or a
    // check.
    auto stall = [&]() -> std::optional<fb::StallWatch::TStall> {
        return watch ? watch->Stalled() : std::nullopt;
    };
    // FWatch is cleared under the lock before the watch stops, so Stop cannot reach a watch that
    // is going away; the engine is detached from it too.
    auto stopWatch = [&] {
        {
            std::lock_guard lock(FWatchLock);
            FWatch = nullptr;
        }
        FEngine->SetStallWatch(nullptr);
        if (watch) watch->Stop();
    };
    // A check's scratch target and what its steps record; the scratch
    // target goes when the run ends, whatever happens.
    std::unique_ptr<TScratchTarget> scratch;
    std::unique_ptr<TCheckRecorder> recorder;
    std::vector<std::string> checkErrors;
    // True once the check report was made from the recorder; otherwise an empty report is made
    // after teardown.
    bool checkMade = false;
    try {
        // A dry run never opens the target, a check opens its scratch
        // target instead: nothing can reach the target.
        if (open(FSource, ARequest.Source)) {
            Report(TLogType::tlProcess, std::string(txt::Connected), add);
            if (ARequest.Check) {
                // The scratch target is built from the requested target's settings, and the open
                // below uses its parameters instead of the requested ones.
                scratch = std::make_unique<TScratchTarget>(FLibraries, ARequest.Target);
                Report(TLogType::tlProcess, std::string(session_txt::ScratchCreated) + scratch->Display(), add);
                recorder = std::make_unique<TCheckRecorder>(ARequest.CheckRows);
                FEngine->SetCheckRecorder(recorder.get());
            } else if (!ARequest.DryRun) {
                // Forced writes are switched while the target has no
                // attachment: before the run opens its own.
                FEngine->SetConnectionParams(FTarget, ARequest.Target);
                // TTargetWrites reports through Report, so its error lines are counted like the
                // session's own.
                writes = std::make_unique<TTargetWrites>(
                    FLibraries, FTarget.Settings(),
                    [&](TLogType AType, const std::string& ALine) { Report(AType, ALine, add); });
                // Begin is told whether the run will change anything: some kind selected and
                // either phase selected; e.g. with neither phase selected it gets false.
                writes->Begin(!result.Params.TypeConverts.SelectsNothing() &&
                              (result.Params.ExecSelected || result.Params.DropSelected));
            }
            // A dry run skips the open entirely; a check opens the scratch target.
            if (ARequest.DryRun || open(FTarget, ARequest.Check ? scratch->Params() : ARequest.Target)) {
                if (!ARequest.DryRun && !ARequest.Check) {
                    // The target's own record: who holds it and what an
                    // earlier run left switched off there. From here on a
                    // server that stops answering ends the run.
                    state = std::make_unique<TRunState>(FLibraries, FTarget.Settings());
                    // The watch allows TimeoutSeconds for an answer; each watched server gets a
                    // probe and the attachments it covers.
                    watch = std::make_unique<fb::StallWatch>(std::chrono::seconds(ARequest.TimeoutSeconds));
                    const std::string target = FTarget.ConnectString();
                    watch->Watch(fmt::format("the target's server ({})", target), [&state] { state->Probe(); },
                                 {&FTarget.Attachment(), &state->Attachment()});
                    // A separate source attachment with the same settings is the source's probe,
                    // kept apart from the attachment the engine reads through.
                    sourceProbe = std::make_unique<veltra::TDBConnection>(FLibraries);
                    sourceProbe->Settings() = FSource.Settings();
                    sourceProbe->Open();
                    watch->Watch(fmt::format("the source's server ({})", FSource.ConnectString()),
                                 [&sourceProbe] { fb::ReadDatabaseInfo(sourceProbe->Attachment()); },
                                 {&FSource.Attachment(), &sourceProbe->Attachment()});
                    {
                        // Published under the lock so Stop can hurry it; a stop asked before this
                        // point is passed on right after the start.
                        std::lock_guard lock(FWatchLock);
                        FWatch = watch.get();
                    }
                    FEngine->SetStallWatch(watch.get());
                    watch->Start();
                    if (StopRequested()) watch->Hurry();
                    // A target held by another run ends the run here: the reason joins the
                    // problems and the exception goes on to the outer catch.
                    try {
                        state->Claim();
                    } catch (const TTargetBusy& e) {
                        problems.push_back(e.what());
                        throw;
                    }
                    // From here on the claim is this run's, and End is told so at teardown.
                    held = true;
                    try {
                        // What an earlier run left switched off is switched on again before this
                        // run starts; a failure ends the run.
                        leftover = state->RestoreLeftover();
                    } catch (const std::exception& e) {
                        problems.push_back(std::string("what an earlier run left switched off on the target could "
                                                       "not be switched on again: ") +
                                           e.what());
                        throw;
                    }
                    leftover = WithForcedWrites(leftover, *writes);
                    if (leftover.Found) {
                        // The leftover's text is shown framed by three asterisks on each side,
                        // with its first character upper-cased.
                        std::string line = leftover.Text();
                        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
                        Report(TLogType::tlProcess, "*** " + line + " ***", add);
                    }
                    forcedWritesBefore = writes->Before();
                    if (!forcedWritesBefore) forcedWritesBefore = ReadForcedWrites(FTarget.Attachment());
                    FEngine->SetRunState(state.get());
                }
                Report(TLogType::tlProcess, std::string(txt::LoadingMetadata), add, true);
                result.Started = true;
                // Only the exact selection of ttcNone alone skips the engine; a stop asked earlier
                // skips it too, though the run still counts as started.
                const bool nothingSelected = result.Params.TypeConverts == TTypeConverts{TTypeConvert::ttcNone};
                if (!nothingSelected && !StopRequested()) {
                    try {
                        FEngine->Process(result.Params);
                    } catch (const TStepCancelled&) {
                        // Stopped between two steps; the steps have put back
                        // what they changed.
                    }
                }
                // The run state is detached as soon as the engine returns, before the target is
                // read for the verdict.
                FEngine->SetRunState(nullptr);
                result.End = Clock::now();
                if (StopRequested()) {
                    Report(TLogType::tlError, std::string(session_txt::RunStopped), add);
                    stopLogged = true;
                }
                // A stall takes precedence over the target check: nothing more is asked of the
                // target, and the engine's summary is taken at teardown instead.
                if (const auto stalled = stall()) {
                    Report(TLogType::tlError,
                           fmt::format("{} did not answer for {} s: the run was ended. What the run switched off on "
                                       "the target is recorded there and is switched on again by the next run.",
                                       stalled->Server, static_cast<long long>(stalled->Seconds)),
                           add);
                    problems.push_back(fmt::format("{} stopped answering ({} s without an answer{})", stalled->Server,
                                                   static_cast<long long>(stalled->Seconds),
                                                   stalled->Hurried ? ", the run was stopped meanwhile" : ""));
                } else if (!ARequest.DryRun && !ARequest.Check) {
                    // The verdict reads the target as it is now.
                    result.Run = FEngine->Summary();
                    // CheckTarget reads the target against the source and the engine's summary;
                    // when it is done, teardown does not read the summary again.
                    check = CheckTarget(FSource, FTarget, result.Params, result.Run);
                    // A failure to read the trigger records is ignored; the problem is added only
                    // when records are known to remain.
                    try {
                        if (state->HasTriggerRecords()) problems.push_back(std::string(session_txt::SwitchesKept));
                    } catch (const std::exception&) {
                    }
                }
                if (recorder) {
                    FEngine->SetCheckRecorder(nullptr);
                    // Interrupted is set already here because the check report is made from the
                    // result before teardown.
                    result.Interrupted = StopRequested();
                    result.Check = CheckReportOf(ARequest, result, *recorder);
                    checkMade = true;
                }
                if (ARequest.DryRun) {
                    result.Script = script.Text();
                    result.ScriptStatements = script.Statements();
                    // The file is written only when no error line was counted and a file was
                    // named; the header function, when given, sees the result including
                    // ChangeTypes, and a failed write becomes an error line.
                    if (FErrorLines == 0 && !ARequest.ScriptFile.empty()) {
                        try {
                            result.ChangeTypes = FEngine->ChangeTypes();
                            const std::string header = ARequest.ScriptHeader ? ARequest.ScriptHeader(result) : "";
                            veltra::WriteWholeFile(ARequest.ScriptFile, header + result.Script);
                            result.ScriptWritten = true;
                        } catch (const std::exception& e) {
                            Report(TLogType::tlError, e.what(), add);
                        }
                    }
                }
                if (FErrorLines == 0)
                    Report(TLogType::tlProcess, std::string(txt::ProcessDoneWithoutErrors), add);
                else
                    Report(TLogType::tlProcess,
                           fmt::format("*** {} {} ***", txt::ProcessDoneWithErrors, txt::CheckErrorLog), add);
                Report(TLogType::tlProcess, std::string(txt::ProcessEnd) + FormatDateTime(result.End), add);
                Report(TLogType::tlProcess,
                       std::string(txt::ProcessTotalTime) +
                           FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(result.End -
                                                                                                result.Start)),
                       add);
            }
        }
    } catch (const std::exception& e) {
        // Every exception of the run lands here: an open target transaction is rolled back, the
        // message is logged under the dashes, a stall adds its problem, and the message is kept
        // for a check's report.
        try {
            if (FTarget.InTransaction()) FTarget.Rollback();
        } catch (const std::exception&) {
            // The connection is closed below in any case.
        }
        Report(TLogType::tlError, kDashes, add);
        Report(TLogType::tlError, e.what(), add);
        if (const auto stalled = stall())
            problems.push_back(fmt::format("{} stopped answering ({} s without an answer)", stalled->Server,
                                           static_cast<long long>(stalled->Seconds)));
        checkErrors.emplace_back(e.what());
    }
    // The engine is detached from the recorder and the run state whether or not the run reached
    // those steps.
    FEngine->SetCheckRecorder(nullptr);
    FEngine->SetRunState(nullptr);
    // The claim ends while the watch still guards the target; then the
    // connections close.
    if (state) state->Release();
    stopWatch();
    state.reset();
    if (sourceProbe) sourceProbe->Close();
    sourceProbe.reset();
    // Every attachment of the run to the target is closed before forced
    // writes are switched on again. After a server stopped answering
    // nothing more is asked of it (source and target may share it): the
    // record stays for the next run.
    FTarget.Close();
    // End gets whether the claim was held and whether the servers still answered; a reason to keep
    // forced writes off becomes a problem, a reason to leave them on becomes a note below.
    if (writes) {
        writes->End(held, !stall());
        if (!writes->KeptOffBecause().empty())
            problems.push_back("forced writes were not switched on again (" + writes->KeptOffBecause() +
                               "): " + std::string(session_txt::SwitchesKept));
        // The forced-writes state after the run is kept only when the target check was done.
        if (writes->After() && check.Done) check.ForcedWritesAfter = writes->After();
        if (leftover.Found) leftover.ForcedWrites = writes->Left();
    }
    // Read again after teardown so a stop asked meanwhile still counts; the stop line is logged
    // once at most.
    result.Interrupted = StopRequested();
    if (result.Interrupted && !stopLogged) Report(TLogType::tlError, std::string(session_txt::RunStopped), add);
    // When no target check was done, the engine's summary is taken here.
    if (!check.Done) result.Run = FEngine->Summary();
    result.ChangeTypes = FEngine->ChangeTypes();
    FEngine->SetFunctionCallBack({});
    FEngine->SetScriptCollector({});
    FSource.Close();
    FTarget.Close();
    // The scratch target is removed after both connections are closed; a failure is logged and
    // joins the check's errors.
    if (scratch) {
        try {
            scratch->Remove();
            Report(TLogType::tlProcess, std::string(session_txt::ScratchRemoved) + scratch->Display(), add);
        } catch (const std::exception& e) {
            Report(TLogType::tlError, e.what(), add);
            checkErrors.emplace_back(e.what());
        }
    }
    // End is still unset when the run never started, e.g. the source did not open; it is taken now
    // so the times below are defined.
    if (result.End == Clock::time_point{}) result.End = Clock::now();

    // The summary; a target with a gap never passes for complete, even when
    // no step wrote to the error log.
    TSummaryInput input;
    input.Run = result.Run;
    input.Params = result.Params;
    input.Started = result.Started;
    input.Interrupted = result.Interrupted;
    input.Source = DisplayDatabase(ARequest.Source.Server, ARequest.Source.Port, ARequest.Source.Database);
    input.Target = DisplayDatabase(ARequest.Target.Server, ARequest.Target.Port, ARequest.Target.Database);
    input.StartText = FormatDateTime(result.Start);
    input.EndText = FormatDateTime(result.End);
    input.TotalText =
        FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(result.End - result.Start));
    input.DryRun = ARequest.DryRun;
    input.ScriptFile = ARequest.ScriptFile;
    input.ScriptWritten = result.ScriptWritten;
    input.ScriptStatements = result.ScriptStatements;
    if (result.UsersNotWritten > 0)
        input.Notes.push_back(fmt::format("{} user(s) of the system are in the script as comments only (their "
                                          "passwords are not written)",
                                          result.UsersNotWritten));
    if (ARequest.Secrets.UsesBuiltInTexts()) input.Notes.emplace_back(session_txt::BuiltInSecretsNote);
    // One note covers all tables: the loop stops at the first table with refused rows.
    for (const auto& table : result.Run.Tables)
        if (table.Refused > 0) {
            input.Notes.push_back(fmt::format(
                "refused rows are listed in {}",
                std::filesystem::absolute(RejectFileName(result.Params.ShortSystemName)).string()));
            break;
        }
    if (writes && !writes->LeftOnBecause().empty())
        input.Notes.push_back("forced writes were left as they were (on): " + writes->LeftOnBecause());
    input.Problems = problems;
    input.Leftover = leftover;
    check.ForcedWritesBefore = forcedWritesBefore;
    input.Check = check;
    input.TimeoutSeconds = ARequest.TimeoutSeconds;
    input.ErrorLines = FErrorLines;
    TSummary summary = MakeSummary(input);
    // For a real run, a summary with problems but no error line gets one logged error line, and
    // the summary is made again with the new count, so such a run never shows zero error lines.
    if (!summary.Problems.empty() && FErrorLines == 0 && !ARequest.DryRun && !ARequest.Check) {
        Report(TLogType::tlError, std::string(session_txt::SummaryFoundProblems), add);
        input.ErrorLines = FErrorLines;
        summary = MakeSummary(input);
    }
    if (ARequest.Check) {
        // What the report could not know when it was made.
        TCheckInput& check = result.Check.Input;
        // A check that ended before its report was made gets an empty report from the parameters,
        // source and row count, so the fields below always have a report to fill.
        if (!checkMade) {
            TCheckInput empty;
            empty.Params = result.Params;
            empty.Source = input.Source;
            empty.Rows = ARequest.CheckRows;
            result.Check = MakeCheckReport(empty);
        }
        check.Scratch = scratch ? scratch->Display() : std::string();
        check.ScratchRemoved = scratch && scratch->Removed();
        check.Interrupted = result.Interrupted;
        // The session's own errors are appended after those already in the report.
        check.Errors.insert(check.Errors.end(), checkErrors.begin(), checkErrors.end());
        check.Warnings = summary.Warnings;
        check.StartText = input.StartText;
        check.EndText = input.EndText;
        check.TotalText = input.TotalText;
        check.DictionaryFile = std::string(txt::ChangeTypesPrefix) + result.Params.ShortSystemName +
                               std::string(txt::TextFileExtension);
        // The verdict is settled only after every field above is filled.
        SettleCheckVerdict(result.Check);
    }
    result.Summary = std::move(summary);
    result.ErrorLines = FErrorLines;
    // The stop request is cleared so the next run starts without it.
    FEngine->ClearStop();
    return result;
}

std::string TRunSession::TestConnection(const TConnParams& AParams) { return FEngine->TestConnection(AParams); }

// Goes through TargetDatabase, which passes the engine's reports to the hook while the action
// runs.
std::string TRunSession::CreateTarget(const std::string& AFolder, const TConnParams& AParams) {
    return TargetDatabase([&] { return FEngine->CreateFirebirdDB(AFolder, AParams); });
}

std::string TRunSession::DropTarget(const std::string& AFolder, const TConnParams& AParams) {
    return TargetDatabase([&] { return FEngine->DropFirebirdDB(AFolder, AParams); });
}

// The engine's notes (what isql said) go to the report hook while it works;
// a stop asked meanwhile ends with it.
std::string TRunSession::TargetDatabase(const std::function<std::string()>& AAction) {
    // Whether the action returns or throws, the callback is cleared and the stop request reset
    // before the result or the exception leaves.
    FEngine->SetFunctionCallBack([this](TRecParams AParams) {
        if (FHook) FHook(std::move(AParams));
    });
    std::string result;
    try {
        result = AAction();
    } catch (...) {
        FEngine->SetFunctionCallBack({});
        FEngine->ClearStop();
        throw;
    }
    FEngine->SetFunctionCallBack({});
    FEngine->ClearStop();
    return result;
}

}  // namespace orvik
