/*
 * Turns the settings' values into the engine's run and connection parameters, and formats dates,
 * times and durations for the logs. RunParams gets its kind set from RunKinds, which maps each
 * settings box to a kind through a fixed table of rows. The three connection builders share
 * ConnParamsOf for the login boxes and differ in client, default character set and isql path.
 * FormatDateTime and FormatDuration both walk a catalogue pattern through FormatPattern, which
 * hands each recognised token to a callback and copies every other character unchanged.
 */
#include "engine/run_setup.h"

#include <utility>

#include <fmt/format.h>

#include "catalogue/secrets.h"

namespace orvik {

namespace {

// Strips spaces, tabs, CR and LF from both ends: "  ab\n" gives first=2, last=4, so "ab"; an
// all-blank text gives "", because first meets last.
std::string Trimmed(const std::string& AText) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t first = 0, last = AText.size();
    while (first < last && blank(AText[first])) ++first;
    while (last > first && blank(AText[last - 1])) --last;
    return AText.substr(first, last - first);
}

// Replaces the two-letter (or four-letter "yyyy") tokens of the catalogue's
// date and time patterns.
template <class Token>
std::string FormatPattern(std::string_view APattern, Token AToken) {
    std::string result;
    // "yyyy" is tried before the two-letter tokens, and a lone "yy" is no token and is copied as
    // it stands; near the end substr returns a shorter piece, which matches nothing, so "dd/mm"
    // gives dd, '/', mm.
    for (std::size_t i = 0; i < APattern.size();) {
        if (APattern.substr(i, 4) == "yyyy") {
            result += AToken("yyyy");
            i += 4;
            continue;
        }
        const std::string_view token = APattern.substr(i, 2);
        if (token == "dd" || token == "mm" || token == "hh" || token == "nn" || token == "ss") {
            result += AToken(token);
            i += 2;
            continue;
        }
        result += APattern[i];
        ++i;
    }
    return result;
}

}  // namespace

std::span<const TKindBox> KindBoxes() {
    using K = TTypeConvert;
    // A function-local static array, so the returned span stays valid for the whole program; only
    // the functions and privileges rows set Own, and they borrow the Domains and Users boxes as
    // Box.
    static constexpr TKindBox kBoxes[] = {
        {"constraints", &TSettings::Constraints, K::ttcConstraint},
        {"data", &TSettings::Dados, K::ttcData},
        {"domains", &TSettings::Dominio, K::ttcDomain},
        {"exceptions", &TSettings::Exceptions, K::ttcException},
        {"generators", &TSettings::Generators, K::ttcGenerator},
        {"procedures", &TSettings::Procedures, K::ttcProcedure},
        {"tables", &TSettings::Tables, K::ttcTable},
        {"triggers", &TSettings::Triggers, K::ttcTrigger},
        {"users", &TSettings::Usuarios, K::ttcUser},
        {"views", &TSettings::Views, K::ttcView},
        {"descriptions", &TSettings::Description, K::ttcDescription},
        {"functions", &TSettings::Dominio, K::ttcFunction, &TSettings::Functions},
        {"privileges", &TSettings::Usuarios, K::ttcPrivilege, &TSettings::Privileges},
    };
    return kBoxes;
}

TTypeConverts RunKinds(const TSettings& ASettings) {
    using K = TTypeConvert;
    // Some boxes select more than one kind: Data also selects dependencies, Tables also selects
    // fields, and the SYSDBA box selects roles. With Functions unset and Dominio true, functions
    // are selected; with Functions set to false, they are not, whatever Dominio says.
    const std::pair<bool, K> rows[] = {
        {ASettings.Constraints, K::ttcConstraint}, {ASettings.Dados, K::ttcData},
        {ASettings.Dados, K::ttcDependencie},      {ASettings.Dominio, K::ttcDomain},
        {ASettings.Exceptions, K::ttcException},   {ASettings.Generators, K::ttcGenerator},
        {ASettings.Procedures, K::ttcProcedure},   {ASettings.SuperAdmin, K::ttcRole},
        {ASettings.Tables, K::ttcField},           {ASettings.Tables, K::ttcTable},
        {ASettings.Triggers, K::ttcTrigger},       {ASettings.Usuarios, K::ttcUser},
        {ASettings.Views, K::ttcView},             {ASettings.Description, K::ttcDescription},
        {ASettings.Functions.value_or(ASettings.Dominio), K::ttcFunction},
        {ASettings.Privileges.value_or(ASettings.Usuarios), K::ttcPrivilege},
    };
    TTypeConverts kinds;
    // Each row calls Include once, with ttcNone standing in for an unchecked box.
    for (const auto& [checked, kind] : rows) kinds.Include(checked ? kind : K::ttcNone);
    return kinds;
}

TRecParams RunParams(const TSettings& ASettings, const std::string& AShortSystemName) {
    TRecParams p;
    p.TypeConverts = RunKinds(ASettings);
    p.DropSelected = ASettings.DropSelected;
    p.ExecSelected = ASettings.ExecSelected;
    p.ShortSystemName = Trimmed(AShortSystemName);
    p.ChangeSYSDBA = ASettings.SuperAdmin;
    p.DataTableName = ASettings.DataTableName.empty() ? std::string(txt::AllTables) : ASettings.DataTableName;
    // Clamped at the low end only: RecordsLog 0 gives 1 and Jobs -3 gives 0, while Jobs 4 stays 4.
    p.Log.LogShowRecords = ASettings.RecordsLog < 1 ? 1 : ASettings.RecordsLog;
    p.CopyJobs = ASettings.Jobs < 1 ? 0 : ASettings.Jobs;
    return p;
}

namespace {

// One side's boxes: the database, its server and the login.
TConnParams ConnParamsOf(const std::string& AClientLibrary, const std::string& ADatabase,
                         const std::string& AServer, const std::string& APort, const std::string& AUser,
                         const std::string& APassword) {
    TConnParams p;
    // Init runs first, so every field not set below keeps its defaults; both sides get dialect 3
    // and page size 16384.
    p.Init();
    p.ClientLibPath = AClientLibrary;
    p.Database = ADatabase;
    p.Server = AServer;
    p.Port = APort;
    p.Username = AUser;
    p.Password = APassword;
    p.Dialect = "3";
    p.PageSize = "16384";
    return p;
}

TConnParams SourceBoxes(const TSettings& ASettings) {
    // Shared by the run's source and the source test: the run clears PathISQL, while the test sets
    // VendorLib and another DriverID.
    TConnParams p = ConnParamsOf(ASettings.DriverOrigem, ASettings.PathOrigem, ASettings.HostOrigem,
                                 ASettings.PortaOrigem, ASettings.UsuarioOrigem, ASettings.SenhaOrigem);
    p.CharacterSet = setup_txt::CharsetUtf8;
    p.DefCharacterSet = txt::CharsetNone;
    p.ConnectionDefName = txt::DriverFB2;
    return p;
}

}  // namespace

TConnParams SourceConnParams(const TSettings& ASettings) {
    TConnParams p = SourceBoxes(ASettings);
    p.DriverID = txt::DriverFB2;
    p.PathISQL.clear();
    return p;
}

TConnParams TargetConnParams(const TSettings& ASettings) {
    // The only side that gets the isql path from the settings and ISO8859_1 as its default
    // character set.
    TConnParams p = ConnParamsOf(ASettings.DriverDestino, ASettings.PathDestino, ASettings.HostDestino,
                                 ASettings.PortaDestino, ASettings.UsuarioDestino, ASettings.SenhaDestino);
    p.CharacterSet = setup_txt::CharsetUtf8;
    p.DefCharacterSet = txt::CharsetISO8859_1;
    p.ConnectionDefName = txt::DriverFB3;
    p.DriverID = txt::DriverFB3;
    p.PathISQL = ASettings.ISQL;
    return p;
}

TConnParams SourceTestConnParams(const TSettings& ASettings) {
    TConnParams p = SourceBoxes(ASettings);
    p.VendorLib = ASettings.DriverOrigem;
    p.DriverID = txt::DriverFB;
    return p;
}

std::string DisplayDatabase(const std::string& AHost, const std::string& APort, const std::string& APath) {
    // A host-less database is shown as its path alone, and the port is then ignored; ("srv",
    // "3050", "/db/a.fdb") gives "srv/3050:/db/a.fdb", and an empty port gives "srv:/db/a.fdb".
    if (AHost.empty()) return APath;
    return AHost + (APort.empty() ? "" : "/" + APort) + ":" + APath;
}

std::string ShortSystemNameAt(int AIndex) {
    const auto& names = DefaultSystemShortNames();
    // front() requires the default list to be non-empty; -1 and any index past the end both give
    // its first name.
    if (AIndex < 0 || AIndex >= static_cast<int>(names.size())) return std::string(names.front());
    return std::string(names[static_cast<std::size_t>(AIndex)]);
}

std::string FormatDateTime(const std::tm& AValue) {
    return FormatPattern(txt::DateTimeFormat, [&](std::string_view AToken) -> std::string {
        // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1; any other token
        // FormatPattern passes is "ss".
        if (AToken == "yyyy") return fmt::format("{:04}", AValue.tm_year + 1900);
        if (AToken == "dd") return fmt::format("{:02}", AValue.tm_mday);
        if (AToken == "mm") return fmt::format("{:02}", AValue.tm_mon + 1);
        if (AToken == "hh") return fmt::format("{:02}", AValue.tm_hour);
        if (AToken == "nn") return fmt::format("{:02}", AValue.tm_min);
        return fmt::format("{:02}", AValue.tm_sec);
    });
}

std::string FormatDateTime(std::chrono::system_clock::time_point AValue) {
    // to_time_t drops the part below a second; localtime_r fills the caller's own tm, rather than
    // a shared one.
    const std::time_t time = std::chrono::system_clock::to_time_t(AValue);
    std::tm local{};
    localtime_r(&time, &local);
    return FormatDateTime(local);
}

std::string FormatDuration(std::chrono::milliseconds ADuration) {
    const long long total = std::chrono::duration_cast<std::chrono::seconds>(ADuration).count();
    // duration_cast truncates toward zero, so 1999 ms is 1 s. The double modulo keeps negatives in
    // a day: 90061 s gives 3661, so "01:01:01", and -1 s gives 86399, so "23:59:59".
    const long long secondsOfDay = ((total % 86400) + 86400) % 86400;
    return FormatPattern(txt::TimeFormat, [&](std::string_view AToken) -> std::string {
        if (AToken == "hh") return fmt::format("{:02}", secondsOfDay / 3600);
        if (AToken == "nn") return fmt::format("{:02}", secondsOfDay / 60 % 60);
        return fmt::format("{:02}", secondsOfDay % 60);
    });
}

}  // namespace orvik
