/*
 * Gathers the test server's settings and owns a scratch directory for the process. The constructor
 * reads $ORVIK_TEST_HOME/env into a map. It takes host, password, server home and port from the
 * environment first and from that map second. It also creates a unique directory under the system
 * temporary directory, which the destructor deletes recursively. Get hands out the single
 * instance, and the path helpers build connection strings and fresh database locations inside that
 * directory.
 */
#include "support/test_env.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fmt/core.h>
#include <stdlib.h>

namespace orvik::test {
namespace {

namespace fs = std::filesystem;

// KEY=VALUE lines of the env file written by scripts/fbserver.sh.
std::map<std::string, std::string> ReadEnvFile(const std::string& path) {
    std::map<std::string, std::string> values;
    // A missing or unreadable file yields an empty map, because the first getline fails.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Strips a trailing CR so that files with CRLF line ends give the same values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        // Skips lines with no '=', an empty key or a leading '#'. Only the first '=' splits, so
        // "A=b=c" gives key A the value "b=c", and a later duplicate key overwrites an earlier
        // one.
        if (eq == std::string::npos || eq == 0 || line[0] == '#') continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string Lookup(const std::map<std::string, std::string>& file, const char* key) {
    // A set, non-empty environment variable wins. An empty one falls through to the file, and a
    // key found in neither gives an empty string.
    if (const char* value = std::getenv(key); value != nullptr && *value != '\0') return value;
    const auto it = file.find(key);
    return it == file.end() ? std::string() : it->second;
}

// mkdtemp on "PREFIX" + "XXXXXX".
std::string MakeUniqueDir(const std::string& prefix) {
    std::vector<char> buffer(prefix.begin(), prefix.end());
    for (int i = 0; i < 6; ++i) buffer.push_back('X');
    buffer.push_back('\0');
    // mkdtemp fills in the X's and creates the directory, so no two calls return the same name.
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(),
                                fmt::format("cannot create a directory {}XXXXXX", prefix));
    }
    return buffer.data();
}

}  // namespace

TestEnv::TestEnv() {
    std::map<std::string, std::string> file;
    if (const char* home = std::getenv("ORVIK_TEST_HOME"); home != nullptr && *home != '\0') {
        file = ReadEnvFile(std::string(home) + "/env");
    }
    FHost = Lookup(file, "ORVIK_TEST_FB_HOST");
    FPassword = Lookup(file, "ORVIK_TEST_FB_PASSWORD");
    FHome = Lookup(file, "ORVIK_TEST_FB_HOME");
    const std::string port = Lookup(file, "ORVIK_TEST_FB_PORT");
    try {
        // A non-numeric port makes stoi throw and leaves 0, which HasServer treats as unknown.
        // "3050x" still parses as 3050.
        FPort = port.empty() ? 0 : std::stoi(port);
    } catch (const std::exception&) {
        FPort = 0;
    }
    FTempDir = MakeUniqueDir((fs::temp_directory_path() / "orvik-test-").string());
}

TestEnv::~TestEnv() {
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(FTempDir, ignored);
}

const TestEnv& TestEnv::Get() {
    // A function-local static is built on the first call and destroyed at exit.
    static const TestEnv instance;
    return instance;
}

bool TestEnv::HasServer() const {
    return !FHost.empty() && FPort > 0 && !FPassword.empty();
}

std::string TestEnv::ClientLibrary() const {
    return "libfbclient.so.2";
}

std::string TestEnv::RemoteDatabase(const std::string& path) const {
    return fmt::format("{}/{}:{}", FHost, FPort, path);
}

std::string TestEnv::NewDatabasePath(const std::string& name) const {
    // Rejecting '/' keeps NAME from naming anything outside its own new directory.
    if (name.empty() || name.find('/') != std::string::npos) {
        throw std::invalid_argument(fmt::format("not a plain file name: \"{}\"", name));
    }
    // The fresh directory made on each call is what makes the path unique, even for a repeated
    // name. "orders" gives TempDir/orders-XXXXXX/orders.fdb with the X's filled in, while "a.gdb"
    // keeps its own extension.
    const std::string dir = MakeUniqueDir(FTempDir + "/" + name + "-");
    const std::string file = fs::path(name).has_extension() ? name : name + ".fdb";
    return dir + "/" + file;
}

}  // namespace orvik::test
