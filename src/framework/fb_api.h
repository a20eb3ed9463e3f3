// Entry points of one loaded copy of the Firebird client library.
//
// Internal to the client layer and to framework code that needs a call the
// RAII types do not wrap (the services API, for instance). ibase.h gives the
// types, constants and prototypes only: every function is reached through
// the pointers below, resolved with dlsym from the copy's own namespace, and
// the library is never linked.
#pragma once

#include <ibase.h>

#include "framework/fb_client.h"

namespace fb {

// Each entry: the pointer's name equals the C function's name and its type is
// the function's own (decltype of the prototype in ibase.h).
#define FB_CLIENT_REQUIRED_ENTRIES(X) \
    X(isc_attach_database)            \
    X(isc_detach_database)            \
    X(isc_drop_database)              \
    X(isc_database_info)              \
    X(isc_start_multiple)             \
    X(isc_commit_transaction)         \
    X(isc_commit_retaining)           \
    X(isc_rollback_transaction)       \
    X(isc_dsql_allocate_statement)    \
    X(isc_dsql_prepare)               \
    X(isc_dsql_describe)              \
    X(isc_dsql_describe_bind)         \
    X(isc_dsql_execute)               \
    X(isc_dsql_execute2)              \
    X(isc_dsql_fetch)                 \
    X(isc_dsql_free_statement)        \
    X(isc_dsql_execute_immediate)     \
    X(isc_dsql_sql_info)              \
    X(isc_create_blob2)               \
    X(isc_open_blob2)                 \
    X(isc_get_segment)                \
    X(isc_put_segment)                \
    X(isc_close_blob)                 \
    X(isc_cancel_blob)                \
    X(isc_array_lookup_bounds)        \
    X(isc_array_get_slice)            \
    X(isc_array_put_slice)            \
    X(fb_interpret)                   \
    X(isc_sqlcode)                    \
    X(isc_service_attach)             \
    X(isc_service_start)              \
    X(isc_service_query)              \
    X(isc_service_detach)

// Missing from clients older than 2.5; used when present.
#define FB_CLIENT_OPTIONAL_ENTRIES(X) \
    X(fb_shutdown)                    \
    X(fb_cancel_operation)

struct Api {
#define FB_CLIENT_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
    FB_CLIENT_REQUIRED_ENTRIES(FB_CLIENT_DECLARE_ENTRY)
    FB_CLIENT_OPTIONAL_ENTRIES(FB_CLIENT_DECLARE_ENTRY)
#undef FB_CLIENT_DECLARE_ENTRY
};

static_assert(sizeof(FB_API_HANDLE) == sizeof(unsigned),
              "the handles of the client layer are FB_API_HANDLE");

// Throws Error from a failed call's status vector: the interpreted lines
// joined by "\n", SQLCODE and the first GDS code.
[[noreturn]] void ThrowStatus(const Api& api, const ISC_STATUS* status);

// Little-endian integers of the info buffers (what isc_portable_integer
// does): a signed value of LENGTH bytes (up to 8), and an unsigned 16-bit
// length.
int64_t ReadLe(const char* p, int length);
int ReadLe16(const char* p);

// Throws when STATUS reports a failure.
inline void Check(const Api& api, const ISC_STATUS* status) {
    if (status[0] == 1 && status[1] != 0) ThrowStatus(api, status);
}

}  // namespace fb
