// The scratch target of a pre-flight check: a new, empty database made with
// the target's settings (client library, server, credentials, dialect, page
// size, character sets), which the check's create phase runs on and which
// is dropped afterwards. The real target is never opened.
//
// With a target server the scratch database is made by that server, in the
// folder of the target's file, under a name no other check uses
// ("erp.check-4711-1a2b3c.fdb" beside "erp.fdb"); a target path without a
// folder gets the bare name, which the server places as it would place the
// target. Without a server it is made here, by the embedded engine of the
// target's client library, in a temporary folder of its own that goes with
// it.
#pragma once

#include <memory>
#include <string>

#include "engine/vocabulary.h"
#include "framework/fb_client.h"

namespace orvik {

// The scratch database's path for the target path ATARGETPATH (either
// separator): its folder, its file name without the extension, ".check-",
// ATAG and ".fdb".
std::string ScratchPathFor(const std::string& ATargetPath, const std::string& ATag);

class TScratchTarget {
public:
    // Makes the database; throws fb::Error with the server's message (or
    // std::runtime_error when no temporary folder can be made), leaving
    // nothing behind.
    TScratchTarget(fb::ClientLibraries& ALibraries, const TConnParams& ATarget);
    // Drops the database quietly when Remove did not.
    ~TScratchTarget();
    TScratchTarget(const TScratchTarget&) = delete;
    TScratchTarget& operator=(const TScratchTarget&) = delete;

    // The target's parameters with the scratch database in place of the
    // target's file.
    const TConnParams& Params() const { return FParams; }
    // The database as the logs name it ("host/port:path" or the path).
    std::string Display() const;
    bool Embedded() const { return FParams.Server.empty(); }

    // Drops the database (every connection to it must be closed) and, for
    // an embedded one, its folder. Throws with the server's message when the
    // database stays; a second call does nothing.
    void Remove();
    bool Removed() const { return FRemoved; }

private:
    fb::AttachOptions Options() const;

    std::shared_ptr<fb::ClientLibrary> FLibrary;
    TConnParams FParams;
    std::string FFolder;  // embedded: the temporary folder; else empty
    bool FRemoved = false;
};

}  // namespace orvik
