// Forced writes of a run's target, switched only while the target is quiet.
//
// Firebird 3 switches a database's forced writes (the services API) by
// opening its file again under every thread that writes it: a page written
// meanwhile, by any attachment or by the server's own cache writer and
// garbage collector after recent commits, fails ("I/O error during "write"
// operation", "Error during savepoint backout - transaction invalidated").
// So a run switches them only when the target has no attachment at all: at
// its start, before it attaches, and at its end, after it has closed every
// attachment of its own. A quiet switch:
//
//   1. an attachment alone checks that no other user attachment exists
//      (MON$ATTACHMENTS) and that the database does not linger after its
//      last attachment (RDB$LINGER), reads forced writes and detaches: the
//      server closes the database and writes nothing more to it;
//   2. the service switches;
//   3. a second attachment alone reads forced writes again.
//
// Who may switch forced writes (the owner, SYSDBA) also sees every
// attachment in MON$ATTACHMENTS, so the check does not miss another user's.
// An embedded target is the same: its service runs in this process's engine,
// which closes the database when the run's last attachment detaches.
//
// A run that writes to the target (its drop or create phase: statements
// that each commit, and rows) keeps forced writes off for its whole length;
// measured, a structure-only run took less than half the time. The
// record FORCED_WRITES in the target (run_state.h) means "forced writes must
// be on when no run is active": it is committed before the switch off and
// removed after the switch on, so a run that dies leaves it for the next.
// When the target is not quiet nothing is switched: the copy writes every
// page through to the disk, and the run says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_state.h"
#include "engine/vocabulary.h"
#include "framework/connection.h"
#include "framework/fb_client.h"

namespace orvik {

// Texts of the forced-writes switch.
namespace writes_txt {
inline constexpr std::string_view SwitchedOff =
    "Forced writes switched off for the run (the target had no other attachment); they are switched on again when "
    "the run ends.";
inline constexpr std::string_view KeptOff =
    "Forced writes stay off for the run, as the previous run left them; they are switched on again when the run "
    "ends.";
inline constexpr std::string_view LeftOn = "Forced writes left on: {}. The run writes every page through to the disk.";
inline constexpr std::string_view SwitchedOn = "Forced writes switched on again.";
inline constexpr std::string_view StayOff =
    "Forced writes stay off on the target: {}. The target keeps the record: the next run on it switches them on; "
    "by hand, once nothing else is attached: gfix -write sync (or fbsvcmgr ... -prp_write_mode prp_wm_sync).";
}  // namespace writes_txt

class TTargetWrites {
public:
    // How long the end of a run waits for the target to become quiet
    // before it leaves forced writes off (and the record for the next run).
    static constexpr std::chrono::milliseconds kQuietWait{3000};

    using TReport = std::function<void(TLogType, const std::string&)>;

    // ATARGET: the settings the run's target connection opens with. Lines
    // for the process and error logs go to AREPORT.
    TTargetWrites(fb::ClientLibraries& ALibraries, const veltra::TConnectionSettings& ATarget, TReport AReport,
                  std::chrono::milliseconds AQuietWait = kQuietWait);

    // Before the run attaches to the target. ACOPIES: the run writes to the
    // target (statements or rows) and wants forced writes off meanwhile. An earlier run's record is
    // taken over (a copy keeps forced writes off and switches them on at its
    // end) or restored here. Never throws: a target that cannot be read is
    // left as it is, and the run's own connection says why.
    void Begin(bool ACopies);

    // After the run has closed every attachment to the target: switches
    // forced writes on again when this run switched them off or took an
    // earlier run's record over. AHELDTARGET: the run held the target (its
    // claim), so a record it found while the target was busy is a
    // leftover. ATARGETANSWERS false: a server of the run stopped
    // answering; nothing is tried and the record stays. Never throws.
    void End(bool AHeldTarget, bool ATargetAnswers);

    // Forced writes as the target has them when no run is active: on when
    // an earlier run's record says so. Empty when not read.
    std::optional<bool> Before() const { return FBefore; }
    // As End left them; empty when End did not read them.
    std::optional<bool> After() const { return FAfter; }
    // The record an earlier run left, as Begin found it, and what became of
    // the forced writes it left off.
    const TForcedWritesRecord& Found() const { return FFound; }
    TLeftWrites Left() const { return FLeft; }
    // Why a run that copies rows left forced writes on; empty when it did
    // not.
    const std::string& LeftOnBecause() const { return FLeftOnBecause; }
    // Why End could not switch them on again (the record stays); empty when
    // it did, or had nothing to do.
    const std::string& KeptOffBecause() const { return FKeptOffBecause; }

private:
    struct TLook {
        std::optional<bool> ForcedWrites;
        std::vector<std::string> Others;  // other user attachments, described
        std::int64_t Linger = 0;          // seconds the database stays open after its last attachment
        TForcedWritesRecord Record;
        bool Quiet() const { return Others.empty() && Linger <= 0; }
        std::string Why() const;  // what keeps it from being quiet
    };

    TLook Look();
    // Looks until the target is quiet or the wait is over.
    TLook WaitForQuiet(TLook ALook);
    // The service's switch, then a look that reads the result.
    std::optional<bool> Switch(bool AOn);
    void RemoveRecord();
    void WriteRecord();

    fb::ClientLibraries& FLibraries;
    veltra::TConnectionSettings FSettings;
    TReport FReport;
    std::chrono::milliseconds FQuietWait;
    std::optional<bool> FBefore, FAfter;
    TForcedWritesRecord FFound;
    TLeftWrites FLeft = TLeftWrites::None;
    bool FSwitchedOff = false;  // off for this run: its end switches them on
    bool FPending = false;      // an earlier run's record seen while the target was busy
    std::string FLeftOnBecause, FKeptOffBecause;
};

}  // namespace orvik
