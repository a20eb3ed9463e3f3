/*
 * Holds the four base texts and lets settings pairs replace them. Each password is derived by
 * hashing a base text followed by a system short name. The file also lists the short names offered
 * for a run.
 */
#include "catalogue/secrets.h"

#include "catalogue/library.h"

namespace orvik {

namespace {

// Compares two keys letter for letter, folding only ASCII a to z to upper case. Keys of different
// length never match, so "subadmin" matches "SubAdmin" but "SubAdmin " does not.
bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void TSecretSettings::ApplyOverrides(const std::vector<std::pair<std::string, std::string>>& AValues) {
    const std::pair<std::string_view, std::string TSecretSettings::*> keys[] = {
        {KeySuperAdmin, &TSecretSettings::SuperAdminText},
        {KeyAdmin, &TSecretSettings::AdminText},
        {KeySubAdmin, &TSecretSettings::SubAdminText},
        {KeyUser, &TSecretSettings::UserText},
    };
    for (const auto& [name, value] : AValues) {
        // An empty value is skipped, which keeps the current text; a key given twice takes its
        // last non-empty value.
        if (value.empty()) continue;
        for (const auto& [key, member] : keys)
            if (SameKey(name, key)) this->*member = value;
    }
}

bool TSecretSettings::UsesBuiltInTexts() const {
    // One text still at its default is enough to make this true.
    return SuperAdminText == SuperAdminDefault || AdminText == AdminDefault || SubAdminText == SubAdminDefault ||
           UserText == UserDefault;
}

std::string TSecretSettings::SuperAdminPassword(const std::string& AName) const {
    // No separator is added: base text "X" and name "ERP" hash the string "XERP".
    return TStructLibrary::GetHash(SuperAdminText + AName);
}

std::string TSecretSettings::AdminPassword(const std::string& AName) const {
    return TStructLibrary::GetHash(AdminText + AName);
}

std::string TSecretSettings::SubAdminPassword(const std::string& AName) const {
    return TStructLibrary::GetHash(SubAdminText + AName);
}

std::string TSecretSettings::UserPassword(const std::string& AName) const {
    return TStructLibrary::GetHash(UserText + AName);
}

const std::vector<std::string_view>& DefaultSystemShortNames() {
    static const std::vector<std::string_view> names{"ERP", "FIN", "CTB", "FIS", "EST",
                                                     "VEN", "CMP", "RH",  "PCP", "CRM"};
    return names;
}

}  // namespace orvik
