// The target database is created and dropped by Firebird's isql program
// running small scripts: create.sql (the database file), user.sql (the
// administrator user) and drop.sql.
//
// isql is started directly with an argument list, never through a shell.
// The credentials reach it through its environment (ISC_USER and
// ISC_PASSWORD), so create.sql and drop.sql hold no password; user.sql has
// to name the new user's password, so it is readable by its owner only and
// removed as soon as isql has run it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/vocabulary.h"

namespace orvik {

// The texts of the three scripts, line breaks CR LF, each ending with the
// line break of its last line. Values are written the way the statement
// needs them: string literals in single quotes with inner quotes doubled,
// the database of CONNECT enclosed in double quotes (single ones when the
// path holds a double quote), a user name that is not a plain identifier
// quoted. A value that cannot be written so that the script means what it
// says (a line break, a dialect that is not a number, a path with both
// quote characters ...) raises TIsqlValueError.
std::string IsqlCreateScript(const TConnParams& AConnParams);
std::string IsqlUserScript(const TConnParams& AConnParams);
std::string IsqlDropScript(const TConnParams& AConnParams);

class TIsqlValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a program that ran to its end left behind.
struct TProcessResult {
    int ExitCode = -1;   // -1 when it ended by a signal
    std::string Output;  // standard output and standard error together
};

// Runs the program AArguments[0] (searched in PATH when the name holds no
// slash) with the other entries as its arguments, in the folder ACurrentPath
// (the caller's current folder when empty), and waits for its end. Its
// environment is the caller's with every name of AEnvironment replaced by
// the given value (an empty value removes the name); its standard input is
// empty. Throws std::runtime_error
// naming the program when it cannot be started (not found, not executable).
TProcessResult ExecAndWait(const std::vector<std::string>& AArguments, const std::string& ACurrentPath,
                           const std::vector<std::pair<std::string, std::string>>& AEnvironment = {});

// File names of the scripts, written in the folder the caller names.
inline constexpr std::string_view IsqlCreateFile = "create.sql";
inline constexpr std::string_view IsqlUserFile = "user.sql";
inline constexpr std::string_view IsqlDropFile = "drop.sql";

}  // namespace orvik
