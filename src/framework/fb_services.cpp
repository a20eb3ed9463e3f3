/*
 * Reads a database's forced-writes flag, SQL dialect and ODS version with isc_database_info, and
 * switches forced writes through the service manager. ServiceFor splits a connect string into the
 * service manager to attach to and the database's name on that server. Services attaches with a
 * parameter block of user, password and timeout and detaches in its destructor. SetForcedWrites
 * starts a properties action on that attachment, then queries output lines until none is left.
 */
#include "framework/fb_services.h"

#include "framework/fb_api.h"

namespace fb {

// ---- database information ---------------------------------------------------

DatabaseInfo ReadDatabaseInfo(Attachment& att) {
    const Api& api = att.Library().api();
    // The reply answers these items in the same tagged form, each value as many little-endian
    // bytes as its length gives.
    static constexpr char kItems[] = {isc_info_forced_writes, isc_info_db_sql_dialect, isc_info_ods_version,
                                      isc_info_ods_minor_version};
    char buffer[128] = {};
    ISC_STATUS_ARRAY status{};
    api.isc_database_info(status, att.Handle(), sizeof kItems, kItems, sizeof buffer, buffer);
    Check(api, status);

    // Reply: (item, 16-bit length, value) groups up to isc_info_end.
    DatabaseInfo info;
    const char* p = buffer;
    const char* end = buffer + sizeof buffer;
    // Parsing stops at isc_info_end, at isc_info_truncated, or when no whole header is left; an
    // item not in the reply keeps its default in DatabaseInfo.
    while (p + 3 <= end && *p != isc_info_end && *p != isc_info_truncated) {
        const char item = *p;
        const int length = ReadLe16(p + 1);
        // A length that would run past the buffer ends the parse instead of reading beyond it.
        if (p + 3 + length > end) break;
        const int value = static_cast<int>(ReadLe(p + 3, length));
        switch (item) {
            case isc_info_forced_writes: info.ForcedWrites = value != 0; break;
            case isc_info_db_sql_dialect: info.SqlDialect = value; break;
            case isc_info_ods_version: info.OdsMajor = value; break;
            case isc_info_ods_minor_version: info.OdsMinor = value; break;
            default: break;  // isc_info_error and the like: not reported
        }
        p += 3 + length;
    }
    return info;
}

// ---- service manager --------------------------------------------------------------

namespace {

// The service manager that holds the database of a connect string, and the
// database's name there.
struct ServiceTarget {
    std::string Service;
    std::string Database;
};

ServiceTarget ServiceFor(const std::string& connectString) {
    // A URL-style connect string (anything containing "://") has no services form here and is
    // refused.
    if (connectString.find("://") != std::string::npos)
        throw Error("The services API cannot be reached for " + connectString);
    const auto colon = connectString.find(':');
    // No host, or a drive letter: a local database.
    if (colon == std::string::npos || colon < 2) return {"service_mgr", connectString};
    const std::string host = connectString.substr(0, colon);
    // A "host" starting with '/' or holding a backslash is a path with a colon in it, so the
    // database is local.
    if (host.front() == '/' || host.find('\\') != std::string::npos) return {"service_mgr", connectString};
    return {host + ":service_mgr", connectString.substr(colon + 1)};
}

void AddSpbText(std::string& spb, char tag, const std::string& value) {
    // An empty value is left out of the block rather than sent with length zero.
    if (value.empty()) return;
    if (value.size() > 255) throw Error("A service parameter is longer than 255 bytes");
    spb += tag;
    // The length takes a single byte, hence the 255-byte limit.
    spb += static_cast<char>(value.size());
    spb += value;
}

}  // namespace

Services::Services(ClientLibrary& lib, const std::string& connectString, const std::string& user,
                   const std::string& password, int connectTimeout)
    : FLib(lib) {
    ServiceTarget target = ServiceFor(connectString);
    FService = std::move(target.Service);
    FDatabase = std::move(target.Database);

    std::string spb;
    spb += static_cast<char>(isc_spb_version);
    spb += static_cast<char>(isc_spb_current_version);
    AddSpbText(spb, isc_spb_user_name, user);
    AddSpbText(spb, isc_spb_password, password);
    if (connectTimeout > 0) {
        spb += static_cast<char>(isc_spb_connect_timeout);
        spb += static_cast<char>(4);
        // The timeout goes as four little-endian bytes: 180 seconds is B4 00 00 00.
        for (int i = 0; i < 4; ++i) spb += static_cast<char>((static_cast<uint32_t>(connectTimeout) >> (8 * i)) & 0xFF);
    }

    const Api& api = FLib.api();
    ISC_STATUS_ARRAY status{};
    api.isc_service_attach(status, 0, FService.c_str(), &FHandle, static_cast<unsigned short>(spb.size()),
                           spb.data());
    // The handle is reset so that a failed attach leaves no handle behind.
    if (status[0] == 1 && status[1] != 0) {
        FHandle = 0;
        ThrowStatus(api, status);
    }
}

Services::~Services() {
    if (FHandle == 0) return;
    // Errors of the detach are dropped, since a destructor cannot report them.
    ISC_STATUS_ARRAY ignored{};
    FLib.api().isc_service_detach(ignored, &FHandle);
}

void Services::SetForcedWrites(bool on) {
    if (FDatabase.size() > 65535) throw Error("The database name is too long for the services API");
    std::string request;
    request += static_cast<char>(isc_action_svc_properties);
    request += static_cast<char>(isc_spb_dbname);
    // The name's length goes as a 16-bit little-endian pair, hence the 65535 check above.
    request += static_cast<char>(FDatabase.size() & 0xFF);
    request += static_cast<char>((FDatabase.size() >> 8) & 0xFF);
    request += FDatabase;
    request += static_cast<char>(isc_spb_prp_write_mode);
    // Forced writes on means synchronous writes, off means asynchronous.
    request += static_cast<char>(on ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);

    const Api& api = FLib.api();
    ISC_STATUS_ARRAY status{};
    api.isc_service_start(status, &FHandle, nullptr, static_cast<unsigned short>(request.size()), request.data());
    Check(api, status);

    // The service is done when it has no more output.
    for (int i = 0; i < 1000; ++i) {
        const char item = isc_info_svc_line;
        char buffer[1024] = {};
        api.isc_service_query(status, &FHandle, nullptr, 0, nullptr, 1, &item, sizeof buffer, buffer);
        Check(api, status);
        if (buffer[0] != isc_info_svc_line || ReadLe16(buffer + 1) == 0) break;
    }
}

}  // namespace fb
