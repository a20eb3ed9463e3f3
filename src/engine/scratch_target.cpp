/*
 * Makes the scratch database of a pre-flight check, names it for the logs and drops it again. The
 * constructor picks the target's client library and a path: a new temporary folder for the
 * embedded engine, otherwise a tagged name beside the target's file. It then creates the database,
 * detaches, and tries to switch forced writes off through the services API. Options feeds both the
 * creation and Remove, so both use the same server, credentials, character set and dialect. Once
 * Remove succeeds it sets FRemoved, after which a second call and the destructor do nothing.
 */
#include "engine/scratch_target.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/run_setup.h"
#include "framework/connection.h"
#include "framework/fb_services.h"

namespace orvik {

namespace {

namespace fs = std::filesystem;

// A tag no other check of this machine uses at the same time.
std::string UniqueTag() {
    std::random_device random;
    // The low 24 bits of a random value give six hex digits after the process id: process 4711 and
    // 0x1a2b3c give "4711-1a2b3c".
    return fmt::format("{}-{:06x}", ::getpid(), random() & 0xFFFFFFu);
}

// A new folder of its own under the temporary folder.
std::string NewTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvik-check-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so on success pattern already holds the
    // new folder's path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error(fmt::format("No temporary folder can be made for the scratch database: {}",
                                             std::strerror(errno)));
    return pattern;
}

}  // namespace

std::string ScratchPathFor(const std::string& ATargetPath, const std::string& ATag) {
    const auto slash = ATargetPath.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : ATargetPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? ATargetPath : ATargetPath.substr(slash + 1);
    // dot > 0 keeps a name that starts with its only dot whole: "/data/erp.fdb" with tag "t" gives
    // "/data/erp.check-t.fdb", while ".fdb" stays ".fdb".
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    // A path that ends in a separator leaves an empty name, so "/data/" becomes
    // "/data/target.check-<tag>.fdb".
    if (name.empty()) name = "target";
    return folder + name + ".check-" + ATag + ".fdb";
}

TScratchTarget::TScratchTarget(fb::ClientLibraries& ALibraries, const TConnParams& ATarget) : FParams(ATarget) {
    veltra::TConnectionSettings settings;
    settings.ClientLibrary = !ATarget.ClientLibPath.empty() ? ATarget.ClientLibPath : ATarget.VendorLib;
    FLibrary = ALibraries.Get(settings.LibraryPath());
    if (Embedded()) {
        FFolder = NewTemporaryFolder();
        FParams.Database = (fs::path(FFolder) / "scratch.fdb").string();
    } else {
        FParams.Database = ScratchPathFor(ATarget.Database, UniqueTag());
    }
    try {
        fb::AttachOptions options = Options();
        // atoi gives 0 for an empty or non-numeric page size.
        options.PageSize = std::atoi(FParams.PageSize.c_str());
        options.DefaultCharacterSet = FParams.DefCharacterSet;
        auto attachment = fb::Attachment::Create(FLibrary, options);
        attachment->Detach();
    } catch (...) {
        if (!FFolder.empty()) {
            std::error_code ignored;
            fs::remove_all(FFolder, ignored);
        }
        throw;
    }
    // Nothing of it has to survive a crash of the machine: its commits need
    // not wait for the disk.
    try {
        fb::Services services(*FLibrary, DisplayDatabase(FParams.Server, FParams.Port, FParams.Database),
                              FParams.Username, FParams.Password);
        services.SetForcedWrites(false);
    } catch (const std::exception&) {
        // Slower, not wrong.
    }
}

TScratchTarget::~TScratchTarget() {
    try {
        Remove();
    } catch (const std::exception&) {
    }
}

fb::AttachOptions TScratchTarget::Options() const {
    fb::AttachOptions options;
    options.ConnectString = DisplayDatabase(FParams.Server, FParams.Port, FParams.Database);
    options.User = FParams.Username;
    options.Password = FParams.Password;
    options.CharacterSet = FParams.CharacterSet;
    // Any dialect setting other than "1" attaches as dialect 3.
    options.Dialect = FParams.Dialect == "1" ? 1 : 3;
    return options;
}

std::string TScratchTarget::Display() const { return DisplayDatabase(FParams.Server, FParams.Port, FParams.Database); }

void TScratchTarget::Remove() {
    if (FRemoved) return;
    std::string failure;
    try {
        fb::Attachment attachment(FLibrary, Options());
        attachment.Drop();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!FFolder.empty()) {
        // The folder is this check's own: what the engine left in it goes too.
        std::error_code error;
        fs::remove_all(FFolder, error);
        // For an embedded database, a failed drop is not reported when the whole folder, and the
        // file in it, could be removed.
        if (!error) failure.clear();
    }
    if (!failure.empty())
        throw std::runtime_error(
            fmt::format("The scratch database {} could not be dropped: {}", Display(), failure));
    // Set only after success, so a failed Remove can be called again, and the destructor tries
    // once more.
    FRemoved = true;
}

}  // namespace orvik
