// Where the tests find their private Firebird 3 server.
//
// scripts/fbserver.sh starts the server (ctest does it through the fixture
// tests fbserver_start/fbserver_stop, scripts/run-tests.sh does it too) and
// writes HOME/env with ORVIK_TEST_FB_HOST, ORVIK_TEST_FB_PORT,
// ORVIK_TEST_FB_PASSWORD and ORVIK_TEST_FB_HOME. TestEnv takes each value from
// the process environment and, when it is not set there, from the file
// $ORVIK_TEST_HOME/env (tests/CMakeLists.txt sets ORVIK_TEST_HOME).
//
// The server listens on 127.0.0.1, user SYSDBA. It runs as the same user as
// the tests (root in CI), so it can create and open database files anywhere
// the tests can, TempDir() included.
//
// Embedded connections (a database path without a host) need no server: the
// client library opens the file itself, with the system configuration and the
// lock directory /tmp/firebird unless FIREBIRD/FIREBIRD_LOCK say otherwise.
// The embedded engine and the server cannot have the same file open at once.
#pragma once

#include <string>

namespace orvik::test {

class TestEnv {
public:
    // Reads the values and creates a fresh temporary directory, removed with
    // everything in it when the object is destroyed.
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    // The instance of this test process, created at first use and destroyed
    // at exit (which removes its TempDir()).
    static const TestEnv& Get();

    // True when host, port and password of a server are known.
    bool HasServer() const;
    const std::string& Host() const { return FHost; }  // "127.0.0.1"
    int Port() const { return FPort; }                 // 0 when unknown
    const std::string& User() const { return FUser; }  // "SYSDBA"
    const std::string& Password() const { return FPassword; }
    const std::string& ServerHome() const { return FHome; }  // may be empty

    // The Firebird 3 client library to load: "libfbclient.so.2".
    std::string ClientLibrary() const;

    // "HOST/PORT:PATH", the connection string of PATH through the server.
    std::string RemoteDatabase(const std::string& path) const;

    // This object's temporary directory for database files.
    const std::string& TempDir() const { return FTempDir; }

    // A path under TempDir() that no other call returns and where no file
    // exists yet: TempDir()/NAME-XXXXXX/NAME, ".fdb" appended when NAME has
    // no extension. NAME must be a plain file name.
    std::string NewDatabasePath(const std::string& name) const;

private:
    std::string FHost;
    int FPort = 0;
    std::string FUser = "SYSDBA";
    std::string FPassword;
    std::string FHome;
    std::string FTempDir;
};

}  // namespace orvik::test
