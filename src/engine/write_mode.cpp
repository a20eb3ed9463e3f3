#include "engine/write_mode.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "framework/fb_services.h"
#include "framework/sql_text.h"

namespace orvik {

namespace {

using fb::Concat;

// Every other attachment a user made (the server's own cache writer and
// garbage collector carry the system flag), and whether the database stays
// open after its last attachment.
const std::string& OthersSql() {
    static const std::string sql = Concat({
        R"( SELECT TRIM(A.MON$USER), A.MON$REMOTE_PROCESS, TRIM(A.MON$REMOTE_ADDRESS) )",
        R"(   FROM MON$ATTACHMENTS A )",
        R"(  WHERE A.MON$SYSTEM_FLAG = 0 )",
        R"(    AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION )",
        R"(  ORDER BY A.MON$ATTACHMENT_ID )",
    });
    return sql;
}

const std::string& LingerSql() {
    static const std::string sql = "SELECT COALESCE(RDB$LINGER, 0) FROM RDB$DATABASE";
    return sql;
}

// "SYSDBA (isql-fb, 127.0.0.1)"
std::string DescribeAttachment(const std::vector<fb::Value>& ARow) {
    std::vector<std::string> where;
    if (!ARow[1].IsNull() && !ARow[1].AsString().empty())
        where.push_back(std::filesystem::path(ARow[1].AsString()).filename().string());
    if (!ARow[2].IsNull() && !ARow[2].AsString().empty()) where.push_back(ARow[2].AsString());
    std::string text = ARow[0].IsNull() ? "?" : ARow[0].AsString();
    for (std::size_t i = 0; i < where.size(); ++i) text += (i == 0 ? " (" : ", ") + where[i];
    if (!where.empty()) text += ")";
    return text;
}

}  // namespace

std::string TTargetWrites::TLook::Why() const {
    std::vector<std::string> reasons;
    if (!Others.empty()) {
        constexpr std::size_t kShown = 3;
        std::string list;
        for (std::size_t i = 0; i < Others.size() && i < kShown; ++i) list += (i == 0 ? "" : ", ") + Others[i];
        if (Others.size() > kShown) list += fmt::format(" and {} more", Others.size() - kShown);
        reasons.push_back(fmt::format("the target has {} other {}: {}", Others.size(),
                                      Others.size() == 1 ? "attachment" : "attachments", list));
    }
    if (Linger > 0) reasons.push_back(fmt::format("the target stays open {} s after its last attachment (LINGER)", Linger));
    std::string text;
    for (std::size_t i = 0; i < reasons.size(); ++i) text += (i == 0 ? "" : "; ") + reasons[i];
    return text;
}

TTargetWrites::TTargetWrites(fb::ClientLibraries& ALibraries, const veltra::TConnectionSettings& ATarget,
                             TReport AReport, std::chrono::milliseconds AQuietWait)
    : FLibraries(ALibraries), FSettings(ATarget), FReport(std::move(AReport)), FQuietWait(AQuietWait) {}

// One attachment alone, closed before it returns: while it is open, the
// target is not quiet for anybody else either.
TTargetWrites::TLook TTargetWrites::Look() {
    TLook look;
    veltra::TDBConnection connection(FLibraries);
    connection.Settings() = FSettings;
    connection.Open();
    fb::Attachment& attachment = connection.Attachment();
    look.ForcedWrites = fb::ReadDatabaseInfo(attachment).ForcedWrites;
    {
        fb::Transaction tr(attachment, fb::Transaction::Mode::ReadOnly);
        {
            fb::Statement st(attachment, tr, OthersSql());
            st.Execute();
            while (st.Fetch()) look.Others.push_back(DescribeAttachment(st.Row()));
        }
        {
            fb::Statement st(attachment, tr, LingerSql());
            st.Execute();
            if (st.Fetch()) look.Linger = st.Row()[0].AsInt64();
            st.CloseCursor();
        }
        tr.Commit();
    }
    look.Record = ReadForcedWritesRecord(attachment);
    attachment.Detach();
    return look;
}

TTargetWrites::TLook TTargetWrites::WaitForQuiet(TLook ALook) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + FQuietWait;
    while (!ALook.Quiet() && ALook.Linger <= 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ALook = Look();
    }
    return ALook;
}

// Through the service manager of the target's server (the local one for an
// embedded target), with the target's credentials.
std::optional<bool> TTargetWrites::Switch(bool AOn) {
    const auto library = FLibraries.Get(FSettings.LibraryPath());
    {
        fb::Services services(*library, FSettings.ConnectString(), FSettings.User, FSettings.Password,
                              FSettings.ConnectTimeout);
        services.SetForcedWrites(AOn);
    }
    return Look().ForcedWrites;
}

void TTargetWrites::WriteRecord() {
    veltra::TDBConnection connection(FLibraries);
    connection.Settings() = FSettings;
    connection.Open();
    WriteForcedWritesRecord(connection.Attachment(), state_txt::StepCopy);
    connection.Attachment().Detach();
}

void TTargetWrites::RemoveRecord() {
    veltra::TDBConnection connection(FLibraries);
    connection.Settings() = FSettings;
    connection.Open();
    RemoveForcedWritesRecord(connection.Attachment());
    connection.Attachment().Detach();
}

void TTargetWrites::Begin(bool ACopies) {
    TLook look;
    try {
        // No wait here: another run that holds the target keeps it busy,
        // and this run must be told so by its claim at once.
        look = Look();
    } catch (const std::exception&) {
        return;
    }
    FFound = look.Record;
    FBefore = FFound.Found ? std::optional<bool>(true) : look.ForcedWrites;
    const bool leftOff = FFound.Found && look.ForcedWrites == false;
    if (leftOff) FLeft = TLeftWrites::AtTheEnd;

    if (!look.Quiet()) {
        // Nothing is switched under another attachment. A record seen now may
        // be a live run's: it is the run's business only once it holds the
        // target.
        FPending = leftOff;
        if (ACopies && look.ForcedWrites == true) {
            FLeftOnBecause = look.Why();
            FReport(TLogType::tlProcess, fmt::format(fmt::runtime(writes_txt::LeftOn), FLeftOnBecause));
        }
        return;
    }

    try {
        if (ACopies && look.ForcedWrites == true) {
            // Recorded before the switch: whatever ends this run, the next
            // one switches them on again.
            try {
                WriteRecord();
            } catch (const std::exception& e) {
                FLeftOnBecause = std::string("the target's record could not be written: ") + e.what();
                FReport(TLogType::tlProcess, fmt::format(fmt::runtime(writes_txt::LeftOn), FLeftOnBecause));
                return;
            }
            std::optional<bool> now;
            std::string failure;
            try {
                now = Switch(false);
            } catch (const std::exception& e) {
                failure = e.what();
                try {
                    now = Look().ForcedWrites;
                } catch (const std::exception&) {
                }
            }
            if (now == false) {
                FSwitchedOff = true;
                FReport(TLogType::tlProcess, std::string(writes_txt::SwitchedOff));
                return;
            }
            FLeftOnBecause = failure.empty() ? "the service did not switch them" : "the service refused: " + failure;
            FReport(TLogType::tlProcess, fmt::format(fmt::runtime(writes_txt::LeftOn), FLeftOnBecause));
            if (now == true) RemoveRecord();
            else FSwitchedOff = true;  // unknown: the end looks again
            return;
        }
        if (ACopies && leftOff) {
            // The earlier run's record is this run's now: it keeps forced
            // writes off and switches them on at its end.
            WriteRecord();
            FSwitchedOff = true;
            return;
        }
        if (FFound.Found) {
            if (leftOff) {
                if (Switch(true) != true) {
                    FPending = true;
                    return;
                }
                FLeft = TLeftWrites::Restored;
            }
            RemoveRecord();
        }
    } catch (const std::exception&) {
        // Left for the end of the run, which looks again.
        FPending = FPending || leftOff;
    }
}

void TTargetWrites::End(bool AHeldTarget, bool ATargetAnswers) {
    const bool owed = FSwitchedOff || (FPending && AHeldTarget);
    if (!owed) {
        if (FLeft == TLeftWrites::AtTheEnd) FLeft = TLeftWrites::StillOff;
        return;
    }
    auto keep = [&](const std::string& AWhy) {
        FKeptOffBecause = AWhy;
        if (FLeft == TLeftWrites::AtTheEnd) FLeft = TLeftWrites::StillOff;
        FReport(TLogType::tlError, fmt::format(fmt::runtime(writes_txt::StayOff), AWhy));
    };
    if (!ATargetAnswers) {
        FKeptOffBecause = "a server of the run stopped answering";
        if (FLeft == TLeftWrites::AtTheEnd) FLeft = TLeftWrites::StillOff;
        return;
    }
    try {
        TLook look = WaitForQuiet(Look());
        FAfter = look.ForcedWrites;
        if (!look.Quiet()) {
            keep(look.Why());
            return;
        }
        if (look.ForcedWrites == false) {
            if (!look.Record.Found) {
                // Somebody else took the record away and left them off:
                // theirs to keep.
                if (FLeft == TLeftWrites::AtTheEnd) FLeft = TLeftWrites::StillOff;
                return;
            }
            FAfter = Switch(true);
            if (FAfter != true) {
                keep("the service did not switch them");
                return;
            }
            FReport(TLogType::tlProcess, std::string(writes_txt::SwitchedOn));
        }
        if (look.Record.Found) RemoveRecord();
        if (FLeft == TLeftWrites::AtTheEnd) FLeft = TLeftWrites::Restored;
    } catch (const std::exception& e) {
        keep(e.what());
    }
}

}  // namespace orvik
