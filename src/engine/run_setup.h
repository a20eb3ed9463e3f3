// From the window's choices to the engine's parameters.
//
// The window's boxes and the settings file hold the same values (TSettings
// is the file's form of the boxes). These functions turn them into the run
// and connection parameters each action hands to the engine, so that the
// window and the headless runner drive the engine the same way.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/settings.h"
#include "engine/texts.h"
#include "engine/vocabulary.h"

namespace orvik {

// The object kinds a user chooses, by the name the runner and the run
// summary give them ("domains", "tables", ...), each with its box in the
// settings and the kind it selects. A kind without a box of its own goes
// with another kind's box (Box) and has its own choice (Own), which, when
// set, wins over the box: the window's Domains box selects external
// functions too, and the runner's "functions" selects them alone.
struct TKindBox {
    std::string_view Name;
    bool TSettings::*Box;
    TTypeConvert Kind;
    std::optional<bool> TSettings::*Own = nullptr;
};
std::span<const TKindBox> KindBoxes();

// The kinds of a run from the kind boxes: each box, in a fixed order, adds
// its kinds when checked and ttcNone when not; external functions and the
// source's privileges follow their boxes unless chosen apart. The "All" box
// is not read.
TTypeConverts RunKinds(const TSettings& ASettings);

// The run parameters: kinds, both phases, system short name (trimmed), the
// SYSDBA password change, the data table ("TODAS" when empty), the
// records per batch (1 when below 1) and the data copy's workers (0, the
// default, when below 1).
TRecParams RunParams(const TSettings& ASettings, const std::string& AShortSystemName);

// The character set of both connections of a run. Names and texts are read
// and sent as the characters they are: the catalogue holds names as UTF-8,
// and the server converts every text value between the character set of
// its column and the connection's (see TTableCopy for NONE columns).
namespace setup_txt {
inline constexpr std::string_view CharsetUtf8 = "UTF8";
}  // namespace setup_txt

// The source connection of a run (Firebird 2 client, UTF8).
TConnParams SourceConnParams(const TSettings& ASettings);
// The target connection of a run, of the target test and of creating and
// dropping the target (Firebird 3 client, UTF8, isql). A target created
// here gets ISO8859_1 as its default character set, the one columns of
// character set NONE get.
TConnParams TargetConnParams(const TSettings& ASettings);
// The source connection test (the driver's default registration).
TConnParams SourceTestConnParams(const TSettings& ASettings);

// "host/port:path", "host:path" or the path alone: a database as the logs
// and the summary name it.
std::string DisplayDatabase(const std::string& AHost, const std::string& APort, const std::string& APath);

// The system short name at position AINDEX of the window's list; the first
// one when AINDEX is outside it.
std::string ShortSystemNameAt(int AIndex);

// "dd/mm/yyyy hh:nn:ss" (mm the month, nn the minutes).
std::string FormatDateTime(const std::tm& AValue);
std::string FormatDateTime(std::chrono::system_clock::time_point AValue);  // local time
// "hh:nn:ss" of a duration, hours modulo 24.
std::string FormatDuration(std::chrono::milliseconds ADuration);

}  // namespace orvik
