// The target database is created and dropped by Firebird's isql program
// running small scripts: create.sql (the database file), user.sql (the
// administrator user) and drop.sql.
//
// With a server named in the target settings every script names it
// ("host/port:path", as the connections do), so that the server creates,
// opens and drops the file and the user goes into that server's security
// database; without one isql works on the file through its own embedded
// engine.
//
// isql is started directly with an argument list, never through a shell,
// with -q (no greeting) and -m (its errors on the same stream as the rest,
// in order); it ends with exit code 1 when a statement failed. (Not -b: it
// takes the COMMIT after DROP DATABASE for a failure.) The credentials
// reach it through its environment (ISC_USER and ISC_PASSWORD), so
// create.sql and drop.sql hold no password. user.sql has to name the new
// user's password: it is never written to disk but given to isql on its
// standard input. Everything isql writes is read: a failed statement is an
// error with isql's own text, what is no failure (a user that exists
// already) a note in the process log.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/vocabulary.h"

namespace orvik {

// Texts of the target's creation and removal that the fixed catalogue does
// not have.
namespace isql_txt {
inline constexpr std::string_view Stopped =
    "Stopped: isql was ended while it ran {}; the target may be left half made.";
inline constexpr std::string_view UserExists =
    "The user {} exists already on the server: not created, its password left as it was. isql said: {}";
inline constexpr std::string_view DatabaseExists =
    "The database was not created, but it exists and accepts the connection. isql said: {}";
inline constexpr std::string_view IsqlSaid = "isql ({}) said: {}";
inline constexpr std::string_view IsqlFailed = "isql ({}) ended with exit code {}: {}";
inline constexpr std::string_view IsqlSignalled = "isql ({}) was ended by a signal. {}";
inline constexpr std::string_view StillThere =
    "The database still accepts a connection after isql's DROP DATABASE: it was not dropped.";
inline constexpr std::string_view NotConfirmed = "Could not confirm that the database is gone: {}";
inline constexpr std::string_view NoClientLibrary = "The client library \"{}\" for isql does not exist";
}  // namespace isql_txt

// The texts of the three scripts, line breaks CR LF, each ending with the
// line break of its last line. The database is named as the connections
// name it: "host/port:path" (or "host:path") when the settings name a
// server, the path alone otherwise. Values are written the way the
// statement needs them: string literals in single quotes with inner quotes
// doubled, the database of CONNECT enclosed in double quotes (single ones
// when it holds a double quote), a user name that is not a plain identifier
// quoted, a password with letters beyond ASCII as a UTF-8 literal (_UTF8
// '...'), which the server reads the same whatever the script's character
// set. A value that cannot be written so that the script means what it says
// (a line break, a dialect that is not a number, a path with both quote
// characters, a password that is not UTF-8 ...) raises TIsqlValueError.
std::string IsqlCreateScript(const TConnParams& AConnParams);
std::string IsqlUserScript(const TConnParams& AConnParams);
std::string IsqlDropScript(const TConnParams& AConnParams);

class TIsqlValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a program that ran to its end left behind.
struct TProcessResult {
    int ExitCode = -1;     // -1 when it ended by a signal
    std::string Output;    // standard output and standard error together
    bool Stopped = false;  // ended because the caller asked for a stop
};

// Runs the program AArguments[0] (searched in PATH when the name holds no
// slash) with the other entries as its arguments, in the folder ACurrentPath
// (the caller's current folder when empty), and waits for its end. Its
// environment is the caller's with every name of AEnvironment replaced by
// the given value (an empty value removes the name); its standard input is
// AInput, then its end. The program runs in a process group of its own
// (a Ctrl-C on the terminal reaches the caller only), with no signal blocked
// or ignored, and gets TERM when the caller's thread ends before it.
// AStop, when given, is asked every tenth of a second: once it answers
// true the program gets TERM (KILL after five seconds) and the result is
// marked Stopped. Throws std::runtime_error naming the program when it
// cannot be started (not found, not executable).
TProcessResult ExecAndWait(const std::vector<std::string>& AArguments, const std::string& ACurrentPath,
                           const std::vector<std::pair<std::string, std::string>>& AEnvironment = {},
                           const std::string& AInput = {}, const std::function<bool()>& AStop = {});

// The client library isql loads. isql-fb is linked against libfbclient.so.2
// and finds it the way the system's loader does. When the target names a
// library file of its own (a path), isql is started with LD_LIBRARY_PATH
// leading to a private folder whose only entry, libfbclient.so.2, links to
// that file, so that isql speaks with the server through the same client as
// the connections; the folder goes with the object. A bare name (the
// default) leaves isql to its own library. A path that does not exist
// raises TIsqlValueError.
class TIsqlClientLibrary {
public:
    explicit TIsqlClientLibrary(const TConnParams& AConnParams);
    ~TIsqlClientLibrary();
    TIsqlClientLibrary(const TIsqlClientLibrary&) = delete;
    TIsqlClientLibrary& operator=(const TIsqlClientLibrary&) = delete;

    // The names to set in isql's environment; empty for isql's own library.
    const std::vector<std::pair<std::string, std::string>>& Environment() const { return FEnvironment; }

private:
    std::string FFolder;
    std::vector<std::pair<std::string, std::string>> FEnvironment;
};

// isql's account of a script: each "Statement failed, SQLSTATE = ..." block
// (the lines up to the next block or to its "After line ..." line) and
// whatever else it wrote, lines ending with LF.
struct TIsqlFailure {
    std::string SqlState;  // "23000"
    std::string Text;      // the block's lines, as isql wrote them
};
struct TIsqlReport {
    std::vector<TIsqlFailure> Failures;
    std::string Other;
};
TIsqlReport ReadIsqlOutput(const std::string& AOutput);

// File names of the scripts. create.sql and drop.sql are written in the
// folder the caller names and stay there; user.sql is the name isql gets
// for its standard input, and an earlier file of that name (which held a
// password in clear) is removed.
inline constexpr std::string_view IsqlCreateFile = "create.sql";
inline constexpr std::string_view IsqlUserFile = "user.sql";
inline constexpr std::string_view IsqlDropFile = "drop.sql";

}  // namespace orvik
