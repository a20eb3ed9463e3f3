// The settings file: the window's check boxes (section "Check") and boxes
// (section "Edit"), plus the overrides of the built-in
// password texts (section "Secrets", catalogue/secrets.h; never written by
// the program).
//
// Reading never fails: a missing file, section or key, or a value of the
// wrong type gives the key's default. Booleans are written as 1 and 0 and
// read as true for any non-zero number; integers are decimal; texts are
// written unchanged (backslashes, quotes and semicolons included).
//
// Writing keeps what else the file holds (other sections, comments, the
// order of existing keys) and appends missing keys in the documented order.
// The file is written to a temporary file and renamed over the old one, so
// it is always readable by its owner only (mode 0600): it may hold the two
// passwords.
//
// Nothing here knows about the window; the headless runner reads the same
// file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "catalogue/secrets.h"

namespace orvik {

struct TSettings {
    // Section "Check", in file order.
    bool DropSelected = true;
    bool ExecSelected = true;
    bool All = true;
    bool Constraints = true;
    bool Dados = true;
    bool Dominio = true;
    bool Exceptions = true;
    bool Generators = true;
    bool Procedures = true;
    bool SuperAdmin = false;
    bool Tables = true;
    bool Triggers = true;
    bool Usuarios = true;
    bool Views = true;
    bool Description = true;

    // Section "Edit", in file order.
    std::string HostDestino;
    std::string HostOrigem;
    std::string PathDestino;
    std::string PathOrigem;
    std::string PortaDestino;
    std::string PortaOrigem;
    std::string SenhaDestino;
    std::string SenhaOrigem;
    std::string UsuarioDestino;
    std::string UsuarioOrigem;
    std::string DataTableName;
    int RecordsLog = 10;
    // Position of the selected system short name; -1 = none.
    int Sistema = 0;
    std::string DriverOrigem;
    std::string DriverDestino;
    std::string ISQL;
    // Seconds a server may leave a run without an answer; below 1: the
    // default.
    int Timeout = 60;
    // Workers of the data copy, each with its own attachments to the source
    // and the target; below 1: the default (the cores, at most 4).
    int Jobs = 0;

    // Section "Secrets" (read only).
    TSecretSettings Secrets;

    // Kinds without a box of their own, never in the file: unset, each
    // follows the box it goes with (external functions the domains' box,
    // the source's roles and privileges the users' box); the runner can
    // choose them apart.
    std::optional<bool> Functions;
    std::optional<bool> Privileges;

    friend bool operator==(const TSettings&, const TSettings&) = default;
};

// The defaults of every key. PROGRAMFOLDER is the program's folder; the two
// database paths default to it followed by a path separator. The client
// libraries and isql default to this platform's names.
TSettings DefaultSettings(const std::string& AProgramFolder);

// The program file's path with its extension replaced by ".ini".
std::filesystem::path SettingsPathFor(const std::filesystem::path& AProgram);

// Where the settings file lives; one rule for the window and the runner.
//
// Beside the program (SettingsPathFor) when the program's folder is
// writable and is not a system folder: a copy unpacked in a folder of its
// own keeps its settings with it. Otherwise (an installed program, a
// read-only folder) the per-user file ConfigHome/orvik-converter/
// orvik-console.ini. Writability alone cannot decide it: for root every
// folder of the system is writable, /usr/bin included.
//
// The folder of the settings file is also where the programs write their
// other files of their own (the isql scripts), so it must be writable.
struct TSettingsRule {
    // Whether this process may create files in a folder.
    std::function<bool(const std::filesystem::path&)> Writable;
    // The per-user configuration folder; empty: there is none, and the file
    // stays beside the program.
    std::filesystem::path ConfigHome;

    // The real rule: access(2) for writability, and the configuration
    // folder of UserConfigHome().
    static TSettingsRule FromEnvironment();
};

// $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config ($HOME,
// or the home folder of the user database); empty when neither is known.
std::filesystem::path UserConfigHome();

// True for folders that belong to the installed system (/usr, /bin, /sbin,
// /lib*, /opt, /etc and what is below them), after symbolic links are
// resolved.
bool IsSystemFolder(const std::filesystem::path& AFolder);

// The settings file of the window's program APROGRAM.
std::filesystem::path SettingsFileFor(const std::filesystem::path& AProgram, const TSettingsRule& ARule);

// Creates the settings file's folder when it is missing, with every missing
// folder above it, readable by their owner only (mode 0700). A folder that
// exists is left as it is.
std::error_code CreateSettingsFolder(const std::filesystem::path& AFile);

// Reads AFILE; every key that is absent or unreadable keeps its value from
// ADEFAULTS.
TSettings LoadSettings(const std::filesystem::path& AFile, const TSettings& ADefaults);

struct TSaveOptions {
    // False leaves "SenhaOrigem" and "SenhaDestino" out of the file (and
    // removes them from it), for when the passwords are kept elsewhere.
    bool WritePasswords = true;
};

// Writes every key of "Check" and "Edit". Throws std::runtime_error (with
// the path and the reason) when the file cannot be written.
void SaveSettings(const std::filesystem::path& AFile, const TSettings& ASettings, TSaveOptions AOptions = {});

}  // namespace orvik
