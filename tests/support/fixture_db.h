// Building fixture databases from SQL with isql-fb, independently of the
// project's own client layer.
//
// isql-fb runs as a child process (no shell) with ISC_USER=SYSDBA and
// ISC_PASSWORD set to the test server's password, options -q -b (stop at the
// first failing statement; the exit status is then 1) and -i on a script file
// written to TestEnv::Get().TempDir(). Standard output and standard error are
// returned together.
#pragma once

#include <string>

namespace orvik::test {

struct IsqlResult {
    int ExitCode = -1;   // isql-fb's exit status; -1 when it did not end normally
    std::string Output;  // standard output and standard error, interleaved
};

// Runs SCRIPT with isql-fb. DATABASE is the connection string isql-fb opens
// before the script ("127.0.0.1/PORT:/path", or a bare path for the embedded
// engine); empty when the script connects or creates a database itself.
// Kills isql-fb after TIMEOUT_SECONDS and reports that in Output.
IsqlResult RunIsql(const std::string& script, const std::string& database = {},
                   int timeoutSeconds = 120);

// Creates the database file PATH through the test server and runs SQL_SCRIPT
// on it. The script may be empty; it should end with COMMIT (isql-fb commits
// on exit anyway). The database is created as
//   SET SQL DIALECT DIALECT;
//   CREATE DATABASE '127.0.0.1/PORT:PATH' PAGE_SIZE 8192
//     DEFAULT CHARACTER SET CHARSET;
// so that the script runs in that dialect too. Throws std::runtime_error
// with isql-fb's output when anything fails, or when no test server is
// known.
void CreateDatabase(const std::string& path, const std::string& sqlScript,
                    const std::string& charset = "NONE", int dialect = 3);

// Runs SQL_SCRIPT on the existing database PATH through the test server.
// Returns isql-fb's output; throws std::runtime_error when a statement fails.
std::string ExecuteScript(const std::string& path, const std::string& sqlScript);

}  // namespace orvik::test
