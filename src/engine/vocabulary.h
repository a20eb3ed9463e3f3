// The run vocabulary of the converter: the enumerations that name object
// kinds, error states and log operations, the two sets built from them, the
// run parameters handed between a face (the window or the runner) and the
// engine, the connection parameters with their defaults and the progress
// spinner. The readers' own enumerations are in catalogue/kinds.h, the fixed
// texts in engine/texts.h.
//
// Nothing here holds state; the only behaviour is TConnParams::Init and a
// few lookups.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "catalogue/kinds.h"

namespace orvik {

// ---- enumerations ---------------------------------------------------------

// Object kind. The ordinals are bit numbers of TTypeConverts.
enum class TTypeConvert : std::uint8_t {
    ttcNone = 0,
    ttcConstraint = 1,
    ttcData = 2,
    ttcDependencie = 3,
    ttcDomain = 4,
    ttcException = 5,
    ttcField = 6,
    ttcGenerator = 7,
    ttcProcedure = 8,
    ttcRole = 9,
    ttcTable = 10,
    ttcTrigger = 11,
    ttcUser = 12,
    ttcView = 13,
    ttcDescription = 14,
    // Kinds without a box of their own: external functions go with the
    // domains' box, the source's roles and privileges with the users' box.
    ttcFunction = 15,
    ttcPrivilege = 16,
};

// State of a run. tpeErrorUnknow keeps its historical spelling.
enum class TTypeProcessError : std::uint8_t {
    tpeErrorOK = 0,
    tpeErrorPath = 1,
    tpeErrorSave = 2,
    tpeErrorRead = 3,
    tpeErrorDelete = 4,
    tpeErrorSend = 5,
    tpeErrorConnection = 6,
    tpeErrorSQL = 7,
    tpeErrorGeneric = 8,
    tpeErrorCanceled = 9,
    tpeErrorUnknow = 10,
};

// Which log a line goes to. A line for the error log also ends the run.
enum class TLogType : std::uint8_t {
    tlProcess = 0,
    tlError = 1,
};

// What the log does with a line. Applied in the order clear, add, insert,
// replace-last.
enum class TLogAction : std::uint8_t {
    alClear = 0,
    alAdd = 1,
    alInsert = 2,
    alShowLastLine = 3,
};

// ---- sets -----------------------------------------------------------------

// A set of enumeration members kept as a bit set: bit n stands for the
// member with ordinal n. Derived is the concrete set type, T its storage.
template <class Derived, class E, class T>
class TEnumSet {
public:
    using member_type = E;
    using value_type = T;

    constexpr TEnumSet() noexcept = default;
    constexpr TEnumSet(std::initializer_list<E> AMembers) noexcept {
        for (E m : AMembers) Include(m);
    }

    // The set whose bits are AValue.
    static constexpr Derived FromValue(T AValue) noexcept {
        Derived result;
        result.FBits = AValue;
        return result;
    }

    constexpr Derived& Include(E AMember) noexcept {
        FBits = static_cast<T>(FBits | Bit(AMember));
        return static_cast<Derived&>(*this);
    }
    constexpr Derived& Exclude(E AMember) noexcept {
        FBits = static_cast<T>(FBits & ~Bit(AMember));
        return static_cast<Derived&>(*this);
    }
    constexpr bool Contains(E AMember) const noexcept { return (FBits & Bit(AMember)) != 0; }
    constexpr bool Empty() const noexcept { return FBits == 0; }
    constexpr T Value() const noexcept { return FBits; }

    friend constexpr bool operator==(const Derived& ALeft, const Derived& ARight) noexcept {
        return ALeft.FBits == ARight.FBits;
    }

private:
    static constexpr T Bit(E AMember) noexcept {
        return static_cast<T>(T{1} << static_cast<unsigned>(Ord(AMember)));
    }
    T FBits = 0;
};

// Set of object kinds, one bit per kind (bit 0 is ttcNone). The window adds
// the kind of every checked box and ttcNone for every unchecked one.
class TTypeConverts : public TEnumSet<TTypeConverts, TTypeConvert, std::uint32_t> {
public:
    using TEnumSet::TEnumSet;

    // True when the set holds no member other than ttcNone: nothing is
    // selected and no run starts.
    constexpr bool SelectsNothing() const noexcept {
        return (Value() & ~std::uint32_t{1}) == 0;
    }
};

// Set of log operations, 8 bits: alClear = 1, alAdd = 2, alInsert = 4,
// alShowLastLine = 8.
class TLogActions : public TEnumSet<TLogActions, TLogAction, std::uint8_t> {
public:
    using TEnumSet::TEnumSet;
};

// ---- records --------------------------------------------------------------

// One log request.
struct TRecLog {
    TLogType LogType = TLogType::tlProcess;
    std::string LogMessage;
    TLogActions LogActions;
    // Records per batch of the data copy and the spacing of its progress
    // lines; never below 1 when a run starts.
    std::int32_t LogShowRecords = 0;
};

// Run parameters and run state. Passed by value: the engine keeps its own
// copy and every report to the window carries one.
struct TRecParams {
    std::int32_t ProcessNumber = 0;       // 1-based index in the current list, 0 before the first
    std::int32_t ProcessNumberTotal = 0;  // items in the current list
    std::string ProcessDetail;            // carried only
    TTypeProcessError ProcessError = TTypeProcessError::tpeErrorOK;
    TTypeConvert TypeConvert = TTypeConvert::ttcNone;
    TTypeConverts TypeConverts;
    TTypeAction TypeAction = TTypeAction::ttaNone;
    std::string ShortSystemName;
    bool ChangeSYSDBA = false;
    bool DropSelected = false;
    bool ExecSelected = false;
    TRecLog Log;
    std::string DataTableName;  // one table, or "TODAS" for all
    // Continue an interrupted copy: the create phase starts at the data
    // step; complete tables are skipped, the others continue after the
    // last key the target holds (or are emptied and copied again).
    bool Resume = false;
    // Workers of the data copy, each with an attachment of its own to the
    // source and to the target; 0: the default (CopyWorkers).
    int CopyJobs = 0;
    // A table with an integer key and at least twice this many rows is
    // copied in key ranges of about this many rows or more, spread over the
    // workers; 0: the default.
    std::int64_t CopyRangeRows = 0;
};

// The workers a data copy runs with when asked for AJOBS: below 1 the
// default, the machine's cores up to 4; never more than 16.
int CopyWorkers(int AJobs);

// The engine's report hook: receives a copy of the run parameters.
using TProcessCallBack = std::function<void(TRecParams)>;

// One connection's parameters, all text.
//
// Init keeps the Windows names "fbclient.dll" and "isql.exe" as defaults,
// as the settings file and the window know them. On other platforms the
// client layer maps the client library names to the platform's library
// when it loads one (fb::PlatformClientLibrary), and PlatformIsql maps the
// isql name before the program is started.
struct TConnParams {
    std::string CharacterSet;
    std::string CharLenMode;
    std::string ClientLibPath;
    std::string ConnectionDefName;
    std::string DefCharacterSet;
    std::string Database;
    std::string DriverID;
    std::string DriverName;
    std::string ExtendedMetadata;
    std::string IBAdvanced;
    std::string MonitorBy;
    std::string OpenMode;
    std::string OSAuthent;
    std::string PageSize;
    std::string Password;
    std::string PathISQL;
    std::string Pooled;
    std::string Port;
    std::string Protocol;
    std::string RoleName;
    std::string Server;
    std::string Dialect;
    std::string Username;
    std::string VendorLib;

    // Gives every field its default, overwriting what the record held.
    void Init();
};

// ---- progress spinner -----------------------------------------------------

// The eight texts of the progress spinner. (The historical name began with
// two underscores, which C++ reserves; hence StarPoints.)
inline constexpr std::array<std::string_view, 8> StarPoints{
    "\\", "|", "/", "-", "\\", "|", "/", "-"};

// Spinner text for AIndex 1..8; throws std::out_of_range otherwise.
std::string_view StarPoint(int AIndex);

// ---- platform defaults ----------------------------------------------------

// The client libraries and the isql program this platform uses when the
// settings name the Windows defaults.
std::string DefaultClientLibrarySource();  // Windows: "fbclient2.dll"; else "libfbclient.so.2"
std::string DefaultClientLibraryTarget();  // Windows: "fbclient3.dll"; else "libfbclient.so.2"
// Windows: "isql.exe"; else the path of "isql-fb" found in PATH, or
// "/usr/bin/isql-fb" when PATH has none.
std::string DefaultIsql();
// Maps the default name "isql.exe" to DefaultIsql(); any other path is
// returned unchanged. On Windows every name is returned unchanged.
std::string PlatformIsql(const std::string& APath);


// Defaults of TConnParams::Init that are not catalogue texts.
namespace conn_defaults {
inline constexpr std::string_view CharLenMode = "Chars";
inline constexpr std::string_view ClientLibrary = "fbclient.dll";
inline constexpr std::string_view BoolFalse = "False";
inline constexpr std::string_view OpenMode = "Open";
inline constexpr std::string_view PageSize = "16384";
inline constexpr std::string_view Protocol = "TCPIP";
inline constexpr std::string_view Dialect = "3";
}  // namespace conn_defaults

}  // namespace orvik
