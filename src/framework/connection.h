// A database connection. What it opens is its typed settings: the client
// library, the server, the database file, the credentials, the character
// set and the dialect. Opening loads the client library through the shared
// ClientLibraries and attaches.
//
// The connection also carries a name=value parameter list, the form in which
// the engine records the parameters it was given; the connection itself
// does not read it.
//
// Opening also asks the database for its SQL dialect (DatabaseDialect): a
// database of dialect 1 answers statements of dialect 3, but its texts and
// some of its types follow the rules of dialect 1.
//
// The connection has one default transaction. Outside an explicit
// StartTransaction each ExecSQL and each query runs in a transaction of its
// own that is committed when the statement is done (auto-commit).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/fb_client.h"

namespace veltra {

// Ordered name=value list. Setting an empty value removes the entry.
class TParamList {
public:
    void SetValue(const std::string& name, const std::string& value);
    std::string Value(const std::string& name) const;  // "" when absent
    bool Contains(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return FEntries; }
    void Clear() { FEntries.clear(); }

private:
    std::vector<std::pair<std::string, std::string>> FEntries;
};

// What a connection opens.
struct TConnectionSettings {
    std::string ClientLibrary;  // path or name; empty: "fbclient.dll", the platform's library
    std::string Server;         // empty: the database file is opened here (embedded)
    std::string Port;
    std::string Database;
    std::string User;
    std::string Password;
    std::string Role;
    std::string CharacterSet;   // of the connection; empty: none sent
    int Dialect = 3;
    int ConnectTimeout = 0;     // seconds a server may take to accept it; 0: the client's default

    // "host/port:path", "host:path" or the path alone when Server is empty.
    std::string ConnectString() const;
    // The client library this connection loads.
    std::string LibraryPath() const;
    // What the client layer attaches with.
    fb::AttachOptions AttachOptions() const;
};

class TDBConnection {
public:
    explicit TDBConnection(fb::ClientLibraries& libraries);
    ~TDBConnection();
    TDBConnection(const TDBConnection&) = delete;
    TDBConnection& operator=(const TDBConnection&) = delete;

    // Settings written by the engine before opening.
    bool LoginPrompt = false;
    std::string ConnectionDefName;
    std::string DriverName;
    TParamList& Params() { return FParams; }
    const TParamList& Params() const { return FParams; }
    TConnectionSettings& Settings() { return FSettings; }
    const TConnectionSettings& Settings() const { return FSettings; }

    std::string ConnectString() const { return FSettings.ConnectString(); }
    std::string LibraryPath() const { return FSettings.LibraryPath(); }

    // Throws fb::Error with the library's or server's message; a failed open
    // leaves the connection closed.
    void Open();
    void Close();  // quiet: rolls back an open transaction, detaches
    bool Connected() const { return FAttachment != nullptr; }
    // The dialect the open database was created in, as it reported it when
    // the connection opened (3 when it reports none, or when closed).
    int DatabaseDialect() const { return FDatabaseDialect; }

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return FTransaction != nullptr && FTransaction->Active(); }

    // Runs one statement without result rows (DDL included); with no
    // explicit transaction it is committed at once.
    void ExecSQL(const std::string& sql);

    // Runs a query and hands every row to ROW (column metadata first).
    // With no explicit transaction a read transaction is used and closed.
    template <class OnColumns, class OnRow>
    void Query(const std::string& sql, const std::vector<fb::Value>& params, OnColumns&& onColumns, OnRow&& onRow);

    fb::Attachment& Attachment();            // throws when not connected
    fb::Transaction& CurrentTransaction();   // throws when no explicit transaction
    fb::ClientLibraries& Libraries() { return FLibraries; }

private:
    fb::ClientLibraries& FLibraries;
    TParamList FParams;
    TConnectionSettings FSettings;
    std::unique_ptr<fb::Attachment> FAttachment;
    std::unique_ptr<fb::Transaction> FTransaction;
    int FDatabaseDialect = 3;
};

template <class OnColumns, class OnRow>
void TDBConnection::Query(const std::string& sql, const std::vector<fb::Value>& params, OnColumns&& onColumns, OnRow&& onRow) {
    auto& att = Attachment();
    std::unique_ptr<fb::Transaction> own;
    fb::Transaction* tr = nullptr;
    if (InTransaction()) {
        tr = FTransaction.get();
    } else {
        own = std::make_unique<fb::Transaction>(att);
        tr = own.get();
    }
    {
        fb::Statement st(att, *tr, sql);
        onColumns(st.Columns());
        st.Execute(params);
        if (st.HasRows())
            while (st.Fetch()) onRow(st.Row());
    }
    if (own) own->Commit();
}

}  // namespace veltra
