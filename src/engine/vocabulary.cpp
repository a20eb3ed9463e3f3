/*
 * Implements the few behaviours of the run vocabulary: the worker count of the data copy, the
 * connection defaults, the 1-based spinner lookup, and the platform's client library and isql
 * program. On Windows the catalogue texts are returned as they are. Elsewhere the isql program is
 * looked up in PATH.
 */
#include "engine/vocabulary.h"

#include "engine/texts.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <system_error>

#include <fmt/format.h>

namespace orvik {

// Examples: AJobs 20 gives 16, AJobs 3 gives 3. With AJobs 0 on 8 cores the result is 4;
// hardware_concurrency returns 0 when the count is unknown, and the clamp then gives 1.
int CopyWorkers(int AJobs) {
    constexpr int kDefaultMost = 4;
    constexpr int kMost = 16;
    if (AJobs >= 1) return std::min(AJobs, kMost);
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kDefaultMost);
}

void TConnParams::Init() {
    CharacterSet = txt::CharsetNone;
    CharLenMode = conn_defaults::CharLenMode;
    ClientLibPath = conn_defaults::ClientLibrary;
    ConnectionDefName.clear();
    DefCharacterSet = txt::CharsetNone;
    Database.clear();
    DriverID = txt::DriverFB;
    DriverName = txt::DriverFB;
    ExtendedMetadata = conn_defaults::BoolFalse;
    IBAdvanced.clear();
    MonitorBy.clear();
    OpenMode = conn_defaults::OpenMode;
    OSAuthent.clear();
    PageSize = conn_defaults::PageSize;
    Password = txt::DefaultPassword;
    PathISQL = txt::IsqlProgram;
    Pooled = conn_defaults::BoolFalse;
    Port.clear();
    Protocol = conn_defaults::Protocol;
    RoleName.clear();
    Server.clear();
    Dialect = conn_defaults::Dialect;
    Username = txt::Sysdba;
    VendorLib = conn_defaults::ClientLibrary;
}

// The index is 1-based, so 1 reads StarPoints[0] and 8 reads StarPoints[7]; the bound comes from
// the array's size.
std::string_view StarPoint(int AIndex) {
    if (AIndex < 1 || AIndex > static_cast<int>(StarPoints.size()))
        throw std::out_of_range(fmt::format("Spinner index {} is outside 1..8", AIndex));
    return StarPoints[static_cast<std::size_t>(AIndex - 1)];
}

#ifdef _WIN32

std::string DefaultClientLibrarySource() { return std::string(txt::ClientLibSource); }
std::string DefaultClientLibraryTarget() { return std::string(txt::ClientLibTarget); }
std::string DefaultIsql() { return std::string(txt::IsqlProgram); }
std::string PlatformIsql(const std::string& APath) { return APath; }

#else

namespace {
constexpr const char* kClientLibrary = "libfbclient.so.2";
constexpr const char* kIsqlName = "isql-fb";
constexpr const char* kIsqlFallback = "/usr/bin/isql-fb";
}  // namespace

std::string DefaultClientLibrarySource() { return kClientLibrary; }
std::string DefaultClientLibraryTarget() { return kClientLibrary; }

// The first regular file named isql-fb in PATH order wins. The error_code overload keeps an
// unreadable directory from throwing, so the search just moves on.
std::string DefaultIsql() {
    namespace fs = std::filesystem;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // With no colon left the entry is the last one; rest becomes empty and the loop ends after
        // it.
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // Skips empty entries from leading, trailing or doubled colons, so "/a::/b" tries only /a
        // and /b.
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / kIsqlName;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return kIsqlFallback;
}

std::string PlatformIsql(const std::string& APath) {
    // Only the exact default name is mapped; any other path, even another isql, is returned
    // unchanged.
    return APath == txt::IsqlProgram ? DefaultIsql() : APath;
}

#endif


}  // namespace orvik
