// The converter's own record in the target: which run holds the target, and
// what a run has switched off there and must switch on again.
//
// It lives in the target itself, in the table ORVIK$RUN_STATE
// (catalogue/own_objects.h), created at the first run and left there: what
// a run records there is committed before the switch it records is made,
// so it survives a crash of the server, of this machine or of the runner,
// and the next run finds it from any machine. The table has no key, no
// index and no constraint (so no reader meets it through them), one row
// per fact:
//
//   ITEM           what the row records
//   ------------   ----------------------------------------------------------
//   CLAIM          the row a run locks for its whole duration (see Claim)
//   HOLDER         the run that holds the claim: HOST, PROCESS_ID, STARTED,
//                  SEEN (refreshed while it runs), ATTACHMENT_ID
//   TRIGGER        a trigger the run switched off (NAME), during STEP
//   FORCED_WRITES  forced writes must be on when no run is active: a run
//                  that copies rows switched them off (STEP)
//
// Times are the target server's, so that machines with different clocks
// agree. TRIGGER and FORCED_WRITES rows also carry HOST, PROCESS_ID and
// STARTED of the run that wrote them.
//
// The FORCED_WRITES row is written and removed on short attachments of
// their own, outside the claim: forced writes are switched only while the
// target has no attachment at all (engine/write_mode.h).
//
// One run per target: Claim locks the CLAIM row in a transaction of the
// state's own attachment that stays open (no wait: a second run is refused
// at once and told the holder from the HOLDER row). The lock dies with the
// attachment: when a runner is killed or its machine closes the connection,
// the server rolls the transaction back. A holder whose machine vanished
// without closing the connection stops refreshing SEEN; after
// kStaleSeconds a new run ends that attachment (MON$ATTACHMENTS) and takes
// the claim.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/connection.h"
#include "framework/fb_client.h"

namespace orvik {

// What a run was doing when it switched something off.
namespace state_txt {
inline constexpr std::string_view StepCopy = "the copy";
inline constexpr std::string_view StepEmptying = "the emptying of the tables";
}  // namespace state_txt

// The run that holds a target, from its HOLDER row.
struct TRunHolder {
    std::string Host;
    std::int64_t ProcessId = 0;
    std::string Started;                 // "dd/mm/yyyy hh:nn:ss", the server's clock
    std::int64_t SecondsSinceSeen = -1;  // -1: unknown
    std::int64_t Attachment = 0;
};

// A second run on a target: the message names the holder.
class TTargetBusy : public std::runtime_error {
public:
    TTargetBusy(const std::string& AMessage, TRunHolder AHolder)
        : std::runtime_error(AMessage), FHolder(std::move(AHolder)) {}
    const TRunHolder& Holder() const { return FHolder; }

private:
    TRunHolder FHolder;
};

// What became of the forced writes an earlier run left off.
enum class TLeftWrites {
    None,      // it left none off
    Restored,  // switched on again
    AtTheEnd,  // still off: this run switches them on when it ends
    StillOff,  // still off: the target was never quiet enough to switch them
};

// What an earlier run had left switched off, as this run found and
// switched it back.
struct TLeftover {
    bool Found = false;
    std::string Step;          // what the earlier run was doing
    TRunHolder Run;            // the earlier run (no SEEN, no attachment)
    int Triggers = 0;          // switched on again
    int MissingTriggers = 0;   // recorded, but the target no longer has them
    TLeftWrites ForcedWrites = TLeftWrites::None;

    // "the previous run stopped during the copy: 3 triggers and forced
    // writes restored"
    std::string Text() const;
};

// The FORCED_WRITES row of a target.
struct TForcedWritesRecord {
    bool Found = false;
    std::string Step;
    TRunHolder Run;  // HOST, PROCESS_ID and STARTED only
};

// The table of the record (with its CLAIM row) on AATTACHMENT, created when
// the target has none. Throws with the server's message.
void EnsureRunStateTable(fb::Attachment& AAttachment);
// The FORCED_WRITES row; none when the target has no table.
TForcedWritesRecord ReadForcedWritesRecord(fb::Attachment& AAttachment);
// Committed: forced writes must be switched on again, switched off by this
// process during ASTEP. Replaces an earlier row; creates the table when
// needed.
void WriteForcedWritesRecord(fb::Attachment& AAttachment, std::string_view AStep);
// Committed: the FORCED_WRITES row removed.
void RemoveForcedWritesRecord(fb::Attachment& AAttachment);

class TRunState {
public:
    static constexpr int kStaleSeconds = 120;    // a holder silent this long is taken for dead
    static constexpr int kHeartbeatSeconds = 10; // how often a holder refreshes SEEN

    // Attaches to the target of ASETTINGS on an attachment of its own and
    // creates the table when the target has none. Throws with the server's
    // message.
    TRunState(fb::ClientLibraries& ALibraries, const veltra::TConnectionSettings& ASettings);
    ~TRunState();  // releases the claim quietly and detaches
    TRunState(const TRunState&) = delete;
    TRunState& operator=(const TRunState&) = delete;

    // Takes the target for this run; throws TTargetBusy when another run
    // holds it.
    void Claim();
    bool Claimed() const { return FClaimed; }
    // Switches on again the triggers an earlier run left switched off, and
    // removes their record. Throws with the server's message; what could
    // not be switched stays recorded. Forced writes are not its business.
    TLeftover RestoreLeftover();

    // Committed before the switch: the triggers ANAMES (as the catalogue
    // holds them) are about to be switched off, during ASTEP.
    void RecordTriggersOff(std::string_view AStep, const std::vector<std::string>& ANames);
    void ForgetTriggers();
    // True when the target holds a record of triggers switched off.
    bool HasTriggerRecords();

    // A round trip to the target for the stall watch (from its thread);
    // every kHeartbeatSeconds it also refreshes SEEN of the claim.
    void Probe();
    // Ends the claim: the HOLDER row removed, the lock let go. Quiet: a
    // target that does not answer keeps what it has. The attachment stays
    // (for the stall watch) until the object goes.
    void Release();

    fb::Attachment& Attachment() { return *FAttachment; }
    const TRunHolder& Self() const { return FSelf; }

private:
    std::vector<TRunHolder> ReadHolders();
    void WriteHolder();
    void Execute(const std::string& ASql, const std::vector<fb::Value>& AParams = {});

    veltra::TConnectionSettings FSettings;
    std::unique_ptr<fb::Attachment> FAttachment;
    std::unique_ptr<fb::Transaction> FLock;  // holds the CLAIM row while the run lasts
    TRunHolder FSelf;
    fb::Value FStarted;  // the server's time of the claim
    std::atomic<bool> FClaimed{false};
    std::atomic<std::int64_t> FLastBeat{0};  // steady clock, seconds
};

}  // namespace orvik
