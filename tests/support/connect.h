// Opening a project connection (the engine's own TDBConnection) on a test
// database through the test server.
#pragma once

#include <memory>
#include <string>

#include "framework/connection.h"
#include "support/test_env.h"

namespace orvik::test {

// One set of client libraries for the whole test program. Every
// fb::ClientLibraries loads its own copy of the client library into a link
// namespace of its own, and a process has only a few of them: tests that
// need no private copy share this one.
inline fb::ClientLibraries& SharedClientLibraries() {
    TestEnv::Get();  // created first, so it outlives the libraries
    static fb::ClientLibraries libraries;
    return libraries;
}

// Sets the connection's parameters the way the engine does for a target
// over TCP and opens it. CHARSET is sent as the connection character set.
inline std::unique_ptr<veltra::TDBConnection> ConnectTestDatabase(fb::ClientLibraries& libraries,
                                                                  const std::string& path,
                                                                  const std::string& charset = "NONE") {
    const auto& env = TestEnv::Get();
    auto connection = std::make_unique<veltra::TDBConnection>(libraries);
    auto& s = connection->Settings();
    s.ClientLibrary = env.ClientLibrary();
    s.Server = env.Host();
    s.Port = std::to_string(env.Port());
    s.Database = path;
    s.User = env.User();
    s.Password = env.Password();
    s.CharacterSet = charset;
    connection->Open();
    return connection;
}

}  // namespace orvik::test
