// Built-in texts from which the converter derives passwords, and the system
// short names offered for a run.
//
// Every derived password is the SHA-1 text (TStructLibrary::GetHash) of one
// of four base texts followed by the system short name of the run:
//
//   super-administrator  SYSDBA of the target (the window's system-name box
//                        and the user reader when SYSDBA's password changes)
//   administrator        ORVIKADMIN<NAME>
//   sub-administrator    ORVIKSUBADMIN<NAME>
//   user                 ORVIKUSER<NAME>
//
// The defaults live here and nowhere else. A site replaces them in the
// programs' settings file, section "Secrets" (never written by the
// program):
//
//   [Secrets]
//   SuperAdmin=<text>
//   Admin=<text>
//   SubAdmin=<text>
//   User=<text>
//
// Keys are matched without regard to letter case; a missing key or an empty
// value keeps the default; unknown keys are ignored. The base texts are
// secrets: nothing here writes them to a log or puts them into an error
// text, and neither may a caller.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvik {

struct TSecretSettings {
    static constexpr std::string_view Section = "Secrets";
    static constexpr std::string_view KeySuperAdmin = "SuperAdmin";
    static constexpr std::string_view KeyAdmin = "Admin";
    static constexpr std::string_view KeySubAdmin = "SubAdmin";
    static constexpr std::string_view KeyUser = "User";

    static constexpr std::string_view SuperAdminDefault = "OrvikConverterSuperAdmin2024";
    static constexpr std::string_view AdminDefault = "OrvikConverterAdmin2024";
    static constexpr std::string_view SubAdminDefault = "OrvikConverterSubAdmin2024";
    static constexpr std::string_view UserDefault = "OrvikConverterUser2024";

    std::string SuperAdminText{SuperAdminDefault};
    std::string AdminText{AdminDefault};
    std::string SubAdminText{SubAdminDefault};
    std::string UserText{UserDefault};

    // Applies the name=value pairs of the "Secrets" section (see above).
    void ApplyOverrides(const std::vector<std::pair<std::string, std::string>>& AValues);

    // True while any of the four texts is still the built-in one: the
    // source is published, so anyone can derive those passwords.
    bool UsesBuiltInTexts() const;

    // The derived passwords for the system short name ANAME, taken as passed.
    std::string SuperAdminPassword(const std::string& AName) const;
    std::string AdminPassword(const std::string& AName) const;
    std::string SubAdminPassword(const std::string& AName) const;
    std::string UserPassword(const std::string& AName) const;

    friend bool operator==(const TSecretSettings&, const TSecretSettings&) = default;
};

static_assert(TSecretSettings::SuperAdminDefault.size() == 28);
static_assert(TSecretSettings::AdminDefault.size() == 23);
static_assert(TSecretSettings::SubAdminDefault.size() == 26);
static_assert(TSecretSettings::UserDefault.size() == 22);

// The ten system short names of the window's system-name box, in order; the
// first is the default. A name selects the change dictionary file and enters
// the derived passwords.
const std::vector<std::string_view>& DefaultSystemShortNames();

}  // namespace orvik
