/*
 * Keeps a run's shared state in one table on the target. A CLAIM row is locked by the run that
 * holds the target, a HOLDER row names that run and carries its heartbeat, and TRIGGER and
 * FORCED_WRITES rows record what a run switched off. TRunState opens its own attachment and makes
 * the table if it is missing; Claim then locks the CLAIM rows in a no-wait transaction kept in
 * FLock until Release. Probe refreshes the holder's SEEN time, and RestoreLeftover switches back
 * on the triggers that an earlier run left recorded. The free functions read and write the
 * forced-writes record through any attachment.
 */
#include "engine/run_state.h"

#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "catalogue/own_objects.h"
#include "framework/fb_services.h"
#include "framework/sql_text.h"

namespace orvik {

namespace {

using fb::Concat;

// Quoted once, at static initialisation, and spliced into every statement below.
const std::string kTable = fb::QuoteIdentifier(RunStateTable);

// The steady clock, so that heartbeat intervals do not move when the wall clock is changed.
std::int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string HostName() {
    char name[256] = {};
    // One byte is held back, so the zeroed array always keeps a terminating zero; a failing call
    // gives "unknown".
    if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}

std::string FormatTimestamp(const fb::Value& AValue) {
    const auto* t = std::get_if<fb::Timestamp>(&AValue.Data());
    // A value whose data holds no timestamp gives "", which Describe then leaves out; otherwise
    // the text is day first, "dd/mm/yyyy hh:mm:ss".
    if (t == nullptr) return {};
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", t->D.Day, t->D.Month, t->D.Year, t->T.Hour, t->T.Minute,
                       t->T.Second);
}

std::string Describe(const TRunHolder& AHolder) {
    // Host "" with process 412 and no start gives "host ?, process 412".
    std::string text = fmt::format("host {}, process {}", AHolder.Host.empty() ? "?" : AHolder.Host, AHolder.ProcessId);
    if (!AHolder.Started.empty()) text += ", started " + AHolder.Started;
    return text;
}

void ExecuteOn(fb::Attachment& AAttachment, const std::string& ASql, const std::vector<fb::Value>& AParams = {}) {
    fb::Transaction tr(AAttachment);
    {
        // The statement is scoped so that it is freed before the commit.
        fb::Statement st(AAttachment, tr, ASql);
        st.Execute(AParams);
    }
    tr.Commit();
}

bool TableExists(fb::Attachment& AAttachment) {
    // Looks the table up by name in RDB$RELATIONS, inside a read-only transaction.
    fb::Transaction tr(AAttachment, fb::Transaction::Mode::ReadOnly);
    fb::Statement st(AAttachment, tr,
                     "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = " + fb::QuoteLiteral(RunStateTable));
    st.Execute();
    const bool found = st.Fetch();
    st.CloseCursor();
    tr.Commit();
    return found;
}

}  // namespace

std::string TLeftover::Text() const {
    // Triggers 2, ForcedWrites Restored, MissingTriggers 1 and an empty Step give "the previous
    // run (host h, process 7) stopped during its work: 2 triggers and forced writes restored (1
    // recorded trigger is no longer on the target)".
    std::vector<std::string> parts;
    if (Triggers > 0) parts.push_back(fmt::format("{} {}", Triggers, Triggers == 1 ? "trigger" : "triggers"));
    if (ForcedWrites == TLeftWrites::Restored) parts.push_back("forced writes");
    std::string said;
    for (std::size_t i = 0; i < parts.size(); ++i) said += (i == 0 ? "" : " and ") + parts[i];
    if (!said.empty()) said += " restored";
    std::string still;
    if (ForcedWrites == TLeftWrites::AtTheEnd) still = "forced writes stay off until this run ends";
    if (ForcedWrites == TLeftWrites::StillOff) still = "forced writes are still off";
    if (!still.empty()) said += (said.empty() ? "" : ", ") + still;
    if (said.empty()) said = "nothing left to switch";
    std::string text = fmt::format("the previous run ({}) stopped during {}: {}", Describe(Run),
                                   Step.empty() ? "its work" : Step, said);
    if (MissingTriggers > 0)
        text += fmt::format(" ({} recorded {} no longer on the target)", MissingTriggers,
                            MissingTriggers == 1 ? "trigger is" : "triggers are");
    return text;
}

TRunState::TRunState(fb::ClientLibraries& ALibraries, const veltra::TConnectionSettings& ASettings)
    : FSettings(ASettings) {
    // A separate attachment made from the connection settings; the table and its CLAIM row exist
    // before any other call. FSelf.Started stays empty until WriteHolder sets it.
    FAttachment = std::make_unique<fb::Attachment>(ALibraries.Get(FSettings.LibraryPath()), FSettings.AttachOptions());
    EnsureRunStateTable(*FAttachment);
    FSelf.Host = HostName();
    FSelf.ProcessId = ::getpid();
}

TRunState::~TRunState() {
    // Release comes before the detach, because it needs the attachment to delete the holder row
    // and roll back the lock.
    Release();
    try {
        FAttachment->Detach();
    } catch (const std::exception&) {
        // A target that has gone: the client's side is closed all the same.
    }
}

void TRunState::Execute(const std::string& ASql, const std::vector<fb::Value>& AParams) {
    ExecuteOn(*FAttachment, ASql, AParams);
}

// The table and its CLAIM row. Two runs that find no table at the same time
// both try: the second one's CREATE fails and it goes on with the first
// one's table. Two CLAIM rows made at the same moment do no harm: a claim
// locks every CLAIM row.
void EnsureRunStateTable(fb::Attachment& AAttachment) {
    if (!TableExists(AAttachment)) {
        try {
            fb::Transaction tr(AAttachment);
            tr.ExecuteImmediate(Concat({
                "CREATE TABLE ", kTable, " ( ",
                R"(       ITEM VARCHAR(16) CHARACTER SET ASCII )",
                R"(     , NAME VARCHAR(63) CHARACTER SET UNICODE_FSS )",
                R"(     , STEP VARCHAR(100) CHARACTER SET UTF8 )",
                R"(     , HOST VARCHAR(255) CHARACTER SET UTF8 )",
                R"(     , PROCESS_ID BIGINT )",
                R"(     , STARTED TIMESTAMP )",
                R"(     , SEEN TIMESTAMP )",
                R"(     , ATTACHMENT_ID BIGINT )",
                R"( ) )",
            }));
            tr.Commit();
            // Any user who converts into this target may need to claim it.
            fb::Transaction grant(AAttachment);
            // The GRANT runs in its own transaction, after the CREATE is committed.
            grant.ExecuteImmediate("GRANT ALL ON " + kTable + " TO PUBLIC");
            grant.Commit();
        } catch (const fb::Error&) {
            // A failure is ignored only when the table now exists, which is the case of another
            // run's CREATE winning the race; any other failure is rethrown.
            if (!TableExists(AAttachment)) throw;
        }
    }
    bool claimRow = false;
    {
        fb::Transaction tr(AAttachment, fb::Transaction::Mode::ReadOnly);
        fb::Statement st(AAttachment, tr, "SELECT 1 FROM " + kTable + " WHERE ITEM = 'CLAIM'");
        st.Execute();
        claimRow = st.Fetch();
        st.CloseCursor();
        tr.Commit();
    }
    // A missing CLAIM row is added so that Claim has a row to lock.
    if (!claimRow) ExecuteOn(AAttachment, "INSERT INTO " + kTable + " (ITEM) VALUES ('CLAIM')");
}

// With no table, the record comes back with Found left at its default; otherwise only the newest
// FORCED_WRITES row, by STARTED, is read.
TForcedWritesRecord ReadForcedWritesRecord(fb::Attachment& AAttachment) {
    TForcedWritesRecord record;
    if (!TableExists(AAttachment)) return record;
    fb::Transaction tr(AAttachment, fb::Transaction::Mode::ReadOnly);
    fb::Statement st(AAttachment, tr,
                     Concat({
                         R"( SELECT STEP, HOST, PROCESS_ID, STARTED )",
                         R"(   FROM )", kTable,
                         R"(  WHERE ITEM = 'FORCED_WRITES' )",
                         R"(  ORDER BY STARTED DESC )",
                     }));
    st.Execute();
    if (st.Fetch()) {
        const auto& row = st.Row();
        record.Found = true;
        record.Step = row[0].AsString();
        record.Run.Host = row[1].AsString();
        record.Run.ProcessId = row[2].AsInt64();
        record.Run.Started = FormatTimestamp(row[3]);
    }
    st.CloseCursor();
    tr.Commit();
    return record;
}

void WriteForcedWritesRecord(fb::Attachment& AAttachment, std::string_view AStep) {
    // Ensures the table, since the attachment may belong to any caller. The delete and the insert
    // share one transaction, so this call leaves a single FORCED_WRITES row stamped with the
    // server's time.
    EnsureRunStateTable(AAttachment);
    fb::Transaction tr(AAttachment);
    tr.ExecuteImmediate("DELETE FROM " + kTable + " WHERE ITEM = 'FORCED_WRITES'");
    {
        fb::Statement st(AAttachment, tr,
                         Concat({
                             R"( INSERT INTO )", kTable, R"( (ITEM, STEP, HOST, PROCESS_ID, STARTED) )",
                             R"( VALUES ('FORCED_WRITES', ?, ?, ?, CURRENT_TIMESTAMP) )",
                         }));
        st.Execute({fb::Value::Text(std::string(AStep)), fb::Value::Text(HostName()), fb::Value::Int(::getpid())});
    }
    tr.Commit();
}

void RemoveForcedWritesRecord(fb::Attachment& AAttachment) {
    // With no table, there is nothing to remove.
    if (!TableExists(AAttachment)) return;
    ExecuteOn(AAttachment, "DELETE FROM " + kTable + " WHERE ITEM = 'FORCED_WRITES'");
}

std::vector<TRunHolder> TRunState::ReadHolders() {
    std::vector<TRunHolder> holders;
    fb::Transaction tr(*FAttachment, fb::Transaction::Mode::ReadOnly);
    // A SEEN of NULL makes DATEDIFF NULL, which becomes -1 below; rows come newest SEEN first, and
    // Claim names the front one.
    fb::Statement st(*FAttachment, tr,
                     Concat({
                         R"( SELECT HOST, PROCESS_ID, STARTED, DATEDIFF(SECOND FROM SEEN TO CURRENT_TIMESTAMP), )",
                         R"(        ATTACHMENT_ID )",
                         R"(   FROM )", kTable,
                         R"(  WHERE ITEM = 'HOLDER' )",
                         R"(  ORDER BY SEEN DESC )",
                     }));
    st.Execute();
    while (st.Fetch()) {
        const auto& row = st.Row();
        TRunHolder holder;
        holder.Host = row[0].AsString();
        holder.ProcessId = row[1].AsInt64();
        holder.Started = FormatTimestamp(row[2]);
        holder.SecondsSinceSeen = row[3].IsNull() ? -1 : row[3].AsInt64();
        holder.Attachment = row[4].AsInt64();
        holders.push_back(holder);
    }
    tr.Commit();
    return holders;
}

void TRunState::WriteHolder() {
    fb::Transaction tr(*FAttachment);
    // Replaces any holder row, this run's or another's. RETURNING keeps the server's STARTED in
    // FStarted, which RecordTriggersOff later stores on each trigger row.
    tr.ExecuteImmediate("DELETE FROM " + kTable + " WHERE ITEM = 'HOLDER'");
    {
        fb::Statement st(*FAttachment, tr,
                         Concat({
                             R"( INSERT INTO )", kTable,
                             R"(        (ITEM, HOST, PROCESS_ID, STARTED, SEEN, ATTACHMENT_ID) )",
                             R"( VALUES ('HOLDER', ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, CURRENT_CONNECTION) )",
                             R"( RETURNING STARTED )",
                         }));
        st.Execute({fb::Value::Text(FSelf.Host), fb::Value::Int(FSelf.ProcessId)});
        if (!st.Row().empty()) FStarted = st.Row()[0];
    }
    tr.Commit();
    FSelf.Started = FormatTimestamp(FStarted);
    // Starts the heartbeat interval that Probe measures.
    FLastBeat = SteadySeconds();
}

void TRunState::Claim() {
    if (Claimed()) return;
    // A few rounds: an ended holder's transaction takes the server a moment
    // to roll back.
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        // No-wait mode: a CLAIM row that another transaction has locked raises a lock conflict at
        // once, instead of waiting.
        auto lock = std::make_unique<fb::Transaction>(*FAttachment, fb::Transaction::Mode::ReadWriteNoWait);
        try {
            int rows = 0;
            {
                fb::Statement st(*FAttachment, *lock, "SELECT ITEM FROM " + kTable + " WHERE ITEM = 'CLAIM' WITH LOCK");
                st.Execute();
                while (st.Fetch()) ++rows;
            }
            // No CLAIM row to lock: one is inserted, and the next round tries again.
            if (rows == 0) {
                lock.reset();
                Execute("INSERT INTO " + kTable + " (ITEM) VALUES ('CLAIM')");
                continue;
            }
            // The lock transaction stays open in FLock, so the row locks hold the claim until
            // Release rolls it back or the attachment ends.
            FLock = std::move(lock);
            WriteHolder();
            FClaimed = true;
            return;
        } catch (const fb::Error& e) {
            // Only a lock conflict leads on to naming the holder; every other error propagates.
            lock.reset();
            if (!fb::IsLockConflict(e)) throw;
        }
        // Held. The holder writes its row just after it took the lock:
        // give it that moment before naming it.
        std::vector<TRunHolder> holders = ReadHolders();
        // Up to ten waits of 200 ms, about 2 s, for the holder to write its row.
        for (int wait = 0; wait < 10 && holders.empty(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            holders = ReadHolders();
        }
        const TRunHolder holder = holders.empty() ? TRunHolder{} : holders.front();
        // A holder with a known attachment whose SEEN is older than kStaleSeconds has that
        // attachment deleted from MON$ATTACHMENTS, which ends it on the server; after 500 ms the
        // next round tries again.
        if (holder.Attachment != 0 && holder.SecondsSinceSeen > kStaleSeconds) {
            // Silent for too long: its machine is gone, but the server has
            // not noticed. Its attachment is ended, which frees the claim.
            try {
                Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?", {fb::Value::Int(holder.Attachment)});
            } catch (const fb::Error& e) {
                throw TTargetBusy(fmt::format("The target is held by another run ({}), silent for {} s; its "
                                              "connection could not be ended: {}",
                                              Describe(holder), holder.SecondsSinceSeen, e.what()),
                                  holder);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        std::string message = holders.empty()
                                  ? std::string("The target is in use by another run, which has not said who it is.")
                                  : fmt::format("The target is in use by another run: {}.", Describe(holder));
        if (holder.SecondsSinceSeen >= 0)
            message += fmt::format(" It last answered {} s ago.", holder.SecondsSinceSeen);
        message += " One run at a time converts into a target: wait for it to end, or end it.";
        throw TTargetBusy(message, holder);
    }
    // Reached when every round ended in a retry, for example when a stale holder was ended each
    // time but the claim was still not taken.
    throw TTargetBusy("The target is in use by another run, whose claim could not be taken over.", {});
}

TLeftover TRunState::RestoreLeftover() {
    TLeftover leftover;
    {
        fb::Transaction tr(*FAttachment, fb::Transaction::Mode::ReadOnly);
        // The newest trigger record supplies the step and the run that TLeftover::Text names.
        fb::Statement st(*FAttachment, tr,
                         Concat({
                             R"( SELECT STEP, HOST, PROCESS_ID, STARTED )",
                             R"(   FROM )", kTable,
                             R"(  WHERE ITEM = 'TRIGGER' )",
                             R"(  ORDER BY STARTED DESC )",
                         }));
        st.Execute();
        if (st.Fetch()) {
            const auto& row = st.Row();
            leftover.Found = true;
            leftover.Step = row[0].AsString();
            leftover.Run.Host = row[1].AsString();
            leftover.Run.ProcessId = row[2].AsInt64();
            leftover.Run.Started = FormatTimestamp(row[3]);
        }
        st.CloseCursor();
        tr.Commit();
    }
    if (!leftover.Found) return leftover;

    // On the server, so that the names never pass through the connection's
    // character set; the triggers and the removal of their record are
    // committed together.
    fb::Transaction tr(*FAttachment);
    {
        // Each recorded name that still exists in RDB$TRIGGERS is made ACTIVE, with its trailing
        // blanks trimmed and its double quotes doubled inside the quoted identifier. Names that do
        // not exist are only counted; every TRIGGER row is then deleted, and SUSPEND returns both
        // counts as one row.
        fb::Statement st(*FAttachment, tr,
                         Concat({
                             R"( EXECUTE BLOCK RETURNS (SWITCHED INTEGER, MISSING INTEGER) AS )",
                             R"(   DECLARE N VARCHAR(63) CHARACTER SET UNICODE_FSS; )",
                             R"( BEGIN )",
                             R"(   SWITCHED = 0; )",
                             R"(   MISSING = 0; )",
                             R"(   FOR SELECT NAME FROM )", kTable, R"( WHERE ITEM = 'TRIGGER' INTO :N DO )",
                             R"(     IF (EXISTS(SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :N)) THEN )",
                             R"(     BEGIN )",
                             R"(       EXECUTE STATEMENT 'ALTER TRIGGER "' || REPLACE(TRIM(TRAILING FROM N), '"', '""') || '" ACTIVE'; )",
                             R"(       SWITCHED = SWITCHED + 1; )",
                             R"(     END )",
                             R"(     ELSE MISSING = MISSING + 1; )",
                             R"(   DELETE FROM )", kTable, R"( WHERE ITEM = 'TRIGGER'; )",
                             R"(   SUSPEND; )",
                             R"( END )",
                         }));
        st.Execute();
        if (st.Fetch()) {
            leftover.Triggers = static_cast<int>(st.Row()[0].AsInt64());
            leftover.MissingTriggers = static_cast<int>(st.Row()[1].AsInt64());
        }
        st.CloseCursor();
    }
    tr.Commit();
    return leftover;
}

void TRunState::RecordTriggersOff(std::string_view AStep, const std::vector<std::string>& ANames) {
    // An empty list writes nothing, and not even a transaction is opened.
    if (ANames.empty()) return;
    fb::Transaction tr(*FAttachment);
    {
        // MATCHING (ITEM, NAME) keeps one row for each trigger: a name recorded again has its step
        // and run overwritten. All names are committed together.
        fb::Statement st(*FAttachment, tr,
                         Concat({
                             R"( UPDATE OR INSERT INTO )", kTable,
                             R"(        (ITEM, NAME, STEP, HOST, PROCESS_ID, STARTED) )",
                             R"( VALUES ('TRIGGER', ?, ?, ?, ?, ?) )",
                             R"( MATCHING (ITEM, NAME) )",
                         }));
        for (const auto& name : ANames)
            st.Execute({fb::Value::Text(name), fb::Value::Text(std::string(AStep)), fb::Value::Text(FSelf.Host),
                        fb::Value::Int(FSelf.ProcessId), FStarted});
    }
    tr.Commit();
}

// Removes every trigger row, whichever run wrote it.
void TRunState::ForgetTriggers() { Execute("DELETE FROM " + kTable + " WHERE ITEM = 'TRIGGER'"); }

bool TRunState::HasTriggerRecords() {
    fb::Transaction tr(*FAttachment, fb::Transaction::Mode::ReadOnly);
    // ROWS 1: one row is enough to answer.
    fb::Statement st(*FAttachment, tr, "SELECT 1 FROM " + kTable + " WHERE ITEM = 'TRIGGER' ROWS 1");
    st.Execute();
    const bool found = st.Fetch();
    st.CloseCursor();
    tr.Commit();
    return found;
}

void TRunState::Probe() {
    // Every call asks the server for database information. SEEN is updated only while claimed and
    // once kHeartbeatSeconds have passed since the last beat, and only on this attachment's holder
    // row.
    fb::ReadDatabaseInfo(*FAttachment);
    if (!Claimed() || SteadySeconds() - FLastBeat < kHeartbeatSeconds) return;
    FLastBeat = SteadySeconds();
    Execute("UPDATE " + kTable +
            " SET SEEN = CURRENT_TIMESTAMP WHERE ITEM = 'HOLDER' AND ATTACHMENT_ID = CURRENT_CONNECTION");
}

void TRunState::Release() {
    // FClaimed is cleared first, so a second call, such as the destructor's after an explicit
    // Release, does nothing.
    if (!FClaimed) return;
    FClaimed = false;
    try {
        Execute("DELETE FROM " + kTable + " WHERE ITEM = 'HOLDER' AND ATTACHMENT_ID = CURRENT_CONNECTION");
    } catch (const std::exception&) {
        // The lock goes with the attachment in any case.
    }
    try {
        if (FLock && FLock->Active()) FLock->Rollback();
    } catch (const std::exception&) {
    }
    FLock.reset();
}

}  // namespace orvik
