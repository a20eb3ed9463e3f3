// The fixed texts of the steps of external functions, the source's roles
// and its privileges.
#pragma once

#include <string_view>

namespace orvik {

namespace function_txt {
inline constexpr std::string_view Header = "*** EXTERNAL FUNCTIONS ***";
inline constexpr std::string_view Drop = "--- Drop external functions...";
inline constexpr std::string_view Save = "--- Save external functions...";
inline constexpr std::string_view LoadList = "---- Load list external functions...";
inline constexpr std::string_view Caption = "External function";
inline constexpr std::string_view Prefix = "External function: ";
}  // namespace function_txt

namespace privilege_txt {
inline constexpr std::string_view HeaderRoles = "*** ROLES OF THE SOURCE ***";
inline constexpr std::string_view DropRoles = "--- Drop roles of the source...";
inline constexpr std::string_view SaveRoles = "--- Save roles of the source...";
inline constexpr std::string_view LoadListRoles = "---- Load list roles of the source...";
inline constexpr std::string_view CaptionRole = "Role";
inline constexpr std::string_view PrefixRole = "Role: ";

inline constexpr std::string_view Header = "*** PRIVILEGES OF THE SOURCE ***";
inline constexpr std::string_view Drop = "--- Drop privileges of the source...";
inline constexpr std::string_view Save = "--- Save privileges of the source...";
inline constexpr std::string_view LoadList = "---- Load list privileges of the source...";
inline constexpr std::string_view Caption = "Privilege";
inline constexpr std::string_view Prefix = "Privilege: ";

// A grantee user the target's server does not know: a warning, not an
// error (users live in the server's security database, not in the file).
inline constexpr std::string_view UnknownUser =
    "Warning: the user {} is not known to the target's server (SEC$USERS); its privileges were given all the "
    "same, and it must be created on that server before it can log in.";
inline constexpr std::string_view UnknownUserSummary =
    "user {} is not known to the target's server: its privileges were given; create the user there";
}  // namespace privilege_txt

}  // namespace orvik
