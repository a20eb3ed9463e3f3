// What a database says about itself, and the server's service manager for
// the settings a statement cannot change (the write mode).
#pragma once

#include <optional>
#include <string>

#include "framework/fb_client.h"

namespace fb {

// The database's header as the server reports it; an item the server does
// not report stays empty.
struct DatabaseInfo {
    std::optional<bool> ForcedWrites;  // true: every page is written through to the disk
    std::optional<int> SqlDialect;     // the dialect the database was created in
    std::optional<int> OdsMajor;       // on-disk structure: 11 for Firebird 2.x, 12 for Firebird 3
    std::optional<int> OdsMinor;
};

// Reads the items above in one request. Throws Error with the server's
// message when the request fails.
DatabaseInfo ReadDatabaseInfo(Attachment& att);

// The service manager of the server that holds one database, attached for
// the life of the object.
class Services {
public:
    // Attaches to the service manager that serves the database of
    // CONNECTSTRING ("host/port:path", "host:path" or a local path) with
    // the given credentials. Throws Error with the server's message, or
    // when the connect string names no service manager (a URL-style
    // protocol prefix). CONNECTTIMEOUT: seconds the server may take to
    // accept; 0: the client's default.
    Services(ClientLibrary& lib, const std::string& connectString, const std::string& user,
             const std::string& password, int connectTimeout = 0);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // The service manager's name ("host/port:service_mgr" or "service_mgr")
    // and the database's name there.
    const std::string& ServiceName() const { return FService; }
    const std::string& DatabaseName() const { return FDatabase; }

    // Switches forced writes on (synchronous writes) or off (asynchronous)
    // and returns when the service has finished. Throws Error with the
    // server's message when it refuses (the database in use elsewhere, no
    // rights ...).
    void SetForcedWrites(bool on);

private:
    ClientLibrary& FLib;
    std::string FService;
    std::string FDatabase;
    unsigned FHandle = 0;
};

}  // namespace fb
