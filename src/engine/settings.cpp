/*
 * Reads and writes the program's INI settings file and decides where that file lives. A single key
 * table drives both LoadSettings and SaveSettings, so a key added to it is read and written alike.
 * Each row names a section, a key name and a bool, string or int member of TSettings.
 * SettingsFileFor chooses between the file beside the program and a per-user file below
 * UserConfigHome, and CreateSettingsFolder makes that file's folder. SaveSettings creates no
 * folders itself: with the folder missing, opening the temporary file fails and it throws.
 */
#include "engine/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <variant>

#include <SimpleIni.h>
#include <fmt/format.h>

#include "engine/vocabulary.h"
#include "engine/texts.h"

namespace orvik {

namespace {

namespace fs = std::filesystem;

using TBoolField = bool TSettings::*;
using TTextField = std::string TSettings::*;
using TIntField = int TSettings::*;

// Keys the window's original file did not have.
constexpr std::string_view KeyTimeout = "Timeout";
constexpr std::string_view KeyJobs = "Jobs";

// One row of the key table: where the key sits in the file and which TSettings member holds it;
// the alternative held in Field decides how the value is parsed and formatted.
struct TKey {
    std::string_view Section;
    std::string_view Name;
    std::variant<TBoolField, TTextField, TIntField> Field;
};

// Every key the program writes, in file order.
const std::vector<TKey>& Keys() {
    // Built once on the first call; its order is the order in which SaveSettings appends keys the
    // file does not have yet.
    static const std::vector<TKey> keys{
        {txt::SectionCheck, txt::KeyDropSelected, &TSettings::DropSelected},
        {txt::SectionCheck, txt::KeyExecSelected, &TSettings::ExecSelected},
        {txt::SectionCheck, txt::KeyAll, &TSettings::All},
        {txt::SectionCheck, txt::Constraints, &TSettings::Constraints},
        {txt::SectionCheck, txt::KeyDados, &TSettings::Dados},
        {txt::SectionCheck, txt::KeyDominio, &TSettings::Dominio},
        {txt::SectionCheck, txt::Exceptions, &TSettings::Exceptions},
        {txt::SectionCheck, txt::Generators, &TSettings::Generators},
        {txt::SectionCheck, txt::Procedures, &TSettings::Procedures},
        {txt::SectionCheck, txt::KeySuperAdmin, &TSettings::SuperAdmin},
        {txt::SectionCheck, txt::Tables, &TSettings::Tables},
        {txt::SectionCheck, txt::Triggers, &TSettings::Triggers},
        {txt::SectionCheck, txt::KeyUsuarios, &TSettings::Usuarios},
        {txt::SectionCheck, txt::Views, &TSettings::Views},
        {txt::SectionCheck, txt::Description, &TSettings::Description},
        {txt::SectionEdit, txt::KeyHostDestino, &TSettings::HostDestino},
        {txt::SectionEdit, txt::KeyHostOrigem, &TSettings::HostOrigem},
        {txt::SectionEdit, txt::KeyPathDestino, &TSettings::PathDestino},
        {txt::SectionEdit, txt::KeyPathOrigem, &TSettings::PathOrigem},
        {txt::SectionEdit, txt::KeyPortaDestino, &TSettings::PortaDestino},
        {txt::SectionEdit, txt::KeyPortaOrigem, &TSettings::PortaOrigem},
        {txt::SectionEdit, txt::KeySenhaDestino, &TSettings::SenhaDestino},
        {txt::SectionEdit, txt::KeySenhaOrigem, &TSettings::SenhaOrigem},
        {txt::SectionEdit, txt::KeyUsuarioDestino, &TSettings::UsuarioDestino},
        {txt::SectionEdit, txt::KeyUsuarioOrigem, &TSettings::UsuarioOrigem},
        {txt::SectionEdit, txt::KeyDataTableName, &TSettings::DataTableName},
        {txt::SectionEdit, txt::KeyRecordsLog, &TSettings::RecordsLog},
        {txt::SectionEdit, txt::KeySistema, &TSettings::Sistema},
        {txt::SectionEdit, txt::KeyDriverOrigem, &TSettings::DriverOrigem},
        {txt::SectionEdit, txt::KeyDriverDestino, &TSettings::DriverDestino},
        {txt::SectionEdit, txt::KeyISQL, &TSettings::ISQL},
        {txt::SectionEdit, KeyTimeout, &TSettings::Timeout},
        {txt::SectionEdit, KeyJobs, &TSettings::Jobs},
    };
    return keys;
}

bool IsPasswordKey(const TKey& AKey) {
    return AKey.Name == txt::KeySenhaOrigem || AKey.Name == txt::KeySenhaDestino;
}

// An integer as INI files store it: optional blanks and sign, decimal digits
// or "0x" and hexadecimal digits, nothing after them.
std::optional<int> ParseInteger(std::string_view AText) {
    while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t')) AText.remove_prefix(1);
    while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t')) AText.remove_suffix(1);
    // Example: " -0x1F " is trimmed to "-0x1F", the sign sets negative, the prefix switches to
    // base 16, and "1F" parses to 31, giving -31.
    bool negative = false;
    if (!AText.empty() && (AText.front() == '-' || AText.front() == '+')) {
        negative = AText.front() == '-';
        AText.remove_prefix(1);
    }
    int base = 10;
    // The length test asks for at least one digit after the prefix; "0x" alone stays in base 10,
    // where from_chars stops after the 0 and the left-over x rejects it.
    if (AText.size() > 2 && AText[0] == '0' && (AText[1] == 'x' || AText[1] == 'X')) {
        base = 16;
        AText.remove_prefix(2);
    }
    if (AText.empty()) return std::nullopt;
    long long value = 0;
    // Values past the range of long long make from_chars report result_out_of_range, and any
    // character it does not consume fails the end test, so "12ab" and "1.5" both give nullopt.
    const auto [end, ec] = std::from_chars(AText.data(), AText.data() + AText.size(), value, base);
    if (ec != std::errc() || end != AText.data() + AText.size()) return std::nullopt;
    if (negative) value = -value;
    // The range is checked after negation, so -2147483648 is accepted and 2147483648 is not.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

std::string Str(std::string_view AText) { return std::string(AText); }

// Writes ACONTENT to AFILE through a temporary file created with mode 0600
// in the same folder, then renames it over AFILE.
void WriteOwnerOnly(const fs::path& AFile, const std::string& AContent) {
    // The temporary sits in the same folder, so rename stays within one file system and replaces
    // the file in one step: a reader sees either the old content or the new.
    const fs::path temp = AFile.string() + ".tmp";
    auto fail = [&](const char* AWhat, int AErr) {
        throw std::runtime_error(
            fmt::format("Cannot write the settings file \"{}\": {} ({})", AFile.string(), AWhat, std::strerror(AErr)));
    };
    ::unlink(temp.c_str());
    // A temporary left by an interrupted save was unlinked just above, because O_EXCL fails when
    // the name exists; O_EXCL also refuses a link at that name, and the file has mode 0600 before
    // any content is written.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) fail("create", errno);
    // The mode given to open is filtered by the umask only towards fewer
    // rights, but make it exact all the same.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    // write may store fewer bytes than asked, so the loop goes on from the count written so far;
    // EINTR retries the same write.
    std::size_t written = 0;
    while (written < AContent.size()) {
        const ssize_t n = ::write(fd, AContent.data() + written, AContent.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            fail("write", err);
        }
        written += static_cast<std::size_t>(n);
    }
    // fsync runs before the rename, so the new name never points at content still unwritten; close
    // can also report a delayed write error.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail("write", err);
    }
    if (::rename(temp.c_str(), AFile.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail("rename", err);
    }
}

}  // namespace

TSettings DefaultSettings(const std::string& AProgramFolder) {
    TSettings s;
    std::string folder = AProgramFolder;
    if (folder.empty() || folder.back() != fs::path::preferred_separator) folder += fs::path::preferred_separator;
    s.HostDestino = Str(txt::Localhost);
    s.HostOrigem = Str(txt::Localhost);
    s.PathDestino = folder;
    s.PathOrigem = folder;
    s.PortaDestino = "3053";
    s.PortaOrigem = "3052";
    s.SenhaDestino = Str(txt::DefaultPassword);
    s.SenhaOrigem = Str(txt::DefaultPassword);
    s.UsuarioDestino = Str(txt::Sysdba);
    s.UsuarioOrigem = Str(txt::Sysdba);
    s.DataTableName = Str(txt::AllTables);
    s.RecordsLog = 10;
    s.Sistema = 0;
    s.DriverOrigem = DefaultClientLibrarySource();
    s.DriverDestino = DefaultClientLibraryTarget();
    s.ISQL = DefaultIsql();
    s.Timeout = 60;
    s.Jobs = 0;
    return s;
}

// Example: "/usr/bin/orvik" gives "/usr/bin/orvik.ini"; a name without an extension gets one
// appended.
fs::path SettingsPathFor(const fs::path& AProgram) {
    fs::path result = AProgram;
    result.replace_extension(fs::path(Str(txt::IniExtension)));
    return result;
}

// ---- where the file lives ------------------------------------------------------

namespace {

// The per-user place: ConfigHome/orvik-converter/orvik-console.ini.
constexpr std::string_view kConfigFolderName = "orvik-converter";
constexpr std::string_view kConfigFileName = "orvik-console.ini";

// Top-level folders whose contents belong to the installed system.
constexpr std::string_view kSystemFolders[] = {"usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "opt", "etc"};

// access(2) checks the real user and group IDs, not the effective ones; W_OK is needed to create
// entries and X_OK to search the folder.
bool CanCreateFilesIn(const fs::path& AFolder) { return ::access(AFolder.c_str(), W_OK | X_OK) == 0; }

// The home folder the user database gives the real user; empty when none.
std::string PasswdHome() {
    // sysconf returns -1 when the system sets no limit; a 16384-byte buffer then holds the strings
    // getpwuid_r stores.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

}  // namespace

// UserConfigHome is read once, when the rule is made; later changes to the environment do not
// affect this rule.
TSettingsRule TSettingsRule::FromEnvironment() { return TSettingsRule{&CanCreateFilesIn, UserConfigHome()}; }

fs::path UserConfigHome() {
    // The base directory specification ignores relative paths.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    // HOME is used only when it is absolute; unset, empty or relative falls back to the user
    // database. Example: HOME=/home/u gives /home/u/.config.
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr) home = env;
    if (!fs::path(home).is_absolute()) home = PasswdHome();
    if (!fs::path(home).is_absolute()) return {};
    return fs::path(home) / ".config";
}

bool IsSystemFolder(const fs::path& AFolder) {
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists; on error only the
    // lexical form is kept, and a link is then judged by where it sits.
    fs::path folder = fs::weakly_canonical(fs::absolute(AFolder, error), error);
    if (error) folder = fs::absolute(AFolder, error).lexically_normal();
    auto part = folder.begin();
    if (part == folder.end() || *part != "/") return false;
    // Only the first component below the root counts: "/usr/local/bin" has top "usr" and is a
    // system folder, "/home/u/bin" is not, and "/" alone has no top and is not.
    if (++part == folder.end()) return false;
    const std::string top = part->string();
    for (const std::string_view name : kSystemFolders)
        if (top == name) return true;
    return false;
}

fs::path SettingsFileFor(const fs::path& AProgram, const TSettingsRule& ARule) {
    const fs::path beside = SettingsPathFor(AProgram);
    const fs::path folder = AProgram.has_parent_path() ? AProgram.parent_path() : fs::path(".");
    if (ARule.ConfigHome.empty()) return beside;
    // The system-folder test comes first because root can write everywhere; an unset Writable also
    // sends the file to the per-user place.
    if (!IsSystemFolder(folder) && ARule.Writable && ARule.Writable(folder)) return beside;
    return ARule.ConfigHome / kConfigFolderName / kConfigFileName;
}

std::error_code CreateSettingsFolder(const fs::path& AFile) {
    std::error_code error;
    const fs::path folder = fs::absolute(AFile, error).parent_path();
    if (error) return error;
    if (fs::is_directory(folder, error)) return {};
    // One level at a time, so that every folder made here gets mode 0700.
    fs::path path;
    // Walks down from the root, e.g. "/", "/home", "/home/u", "/home/u/.config", then
    // "/home/u/.config/orvik-converter", creating each one that is missing.
    for (const fs::path& part : folder) {
        path /= part;
        if (fs::is_directory(path, error)) continue;
        // EEXIST is accepted, so a folder another process creates between the check and mkdir does
        // not fail the call.
        if (::mkdir(path.c_str(), S_IRWXU) == 0) {
            // The umask may have taken the owner's rights away.
            ::chmod(path.c_str(), S_IRWXU);
        } else if (errno != EEXIST) {
            return {errno, std::generic_category()};
        }
    }
    return {};
}

// ---- reading and writing --------------------------------------------------------

TSettings LoadSettings(const fs::path& AFile, const TSettings& ADefaults) {
    // Starts from the defaults; a key the file lacks, or whose value does not parse, keeps its
    // default, and a missing file gives the defaults unchanged.
    TSettings s = ADefaults;
    CSimpleIniA ini;
    ini.SetUnicode(false);
    ini.SetSpaces(false);
    if (ini.LoadFile(AFile.c_str()) < 0) return s;

    for (const TKey& key : Keys()) {
        const std::string section = Str(key.Section);
        const std::string name = Str(key.Name);
        const char* value = ini.GetValue(section.c_str(), name.c_str(), nullptr);
        if (value == nullptr) continue;
        std::visit(
            [&](auto field) {
                using T = std::remove_reference_t<decltype(s.*field)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    s.*field = value;
                } else if (const auto number = ParseInteger(value)) {
                    if constexpr (std::is_same_v<T, bool>)
                        s.*field = *number != 0;
                    else
                        s.*field = *number;
                }
            },
            key.Field);
    }
    CSimpleIniA::TNamesDepend names;
    const std::string section = Str(TSecretSettings::Section);
    if (ini.GetAllKeys(section.c_str(), names)) {
        names.sort(CSimpleIniA::Entry::LoadOrder());
        std::vector<std::pair<std::string, std::string>> values;
        for (const auto& name : names)
            values.emplace_back(name.pItem, ini.GetValue(section.c_str(), name.pItem, ""));
        s.Secrets.ApplyOverrides(values);
    }
    return s;
}

void SaveSettings(const fs::path& AFile, const TSettings& ASettings, TSaveOptions AOptions) {
    CSimpleIniA ini;
    ini.SetUnicode(false);
    ini.SetSpaces(false);
    // Keep what the file holds besides our keys; an unreadable or missing
    // file starts empty.
    if (ini.LoadFile(AFile.c_str()) < 0) ini.Reset();

    // The file was loaded first, so other sections such as the overrides and unknown keys survive;
    // each table key is set in place or appended.
    for (const TKey& key : Keys()) {
        const std::string section = Str(key.Section);
        const std::string name = Str(key.Name);
        // Deleting rather than skipping also removes passwords that an earlier save wrote.
        if (!AOptions.WritePasswords && IsPasswordKey(key)) {
            ini.Delete(section.c_str(), name.c_str());
            continue;
        }
        const std::string value = std::visit(
            [&](auto field) -> std::string {
                using T = std::remove_cvref_t<decltype(ASettings.*field)>;
                if constexpr (std::is_same_v<T, std::string>)
                    return ASettings.*field;
                else if constexpr (std::is_same_v<T, bool>)
                    return ASettings.*field ? "1" : "0";
                else
                    return std::to_string(ASettings.*field);
            },
            key.Field);
        if (ini.SetValue(section.c_str(), name.c_str(), value.c_str()) < 0)
            throw std::runtime_error(fmt::format("Cannot write the settings file \"{}\": out of memory", AFile.string()));
    }

    std::string content;
    // The whole file is formatted in memory first, so a formatting failure leaves the file on disk
    // untouched.
    if (ini.Save(content) < 0)
        throw std::runtime_error(fmt::format("Cannot write the settings file \"{}\"", AFile.string()));
    WriteOwnerOnly(AFile, content);
}

}  // namespace orvik
