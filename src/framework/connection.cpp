/*
 * Implements the case-insensitive parameter list, the translation of typed settings into attach
 * options, and the lifetime of one attachment with at most one explicit transaction. Open must
 * succeed before Attachment, StartTransaction, ExecSQL or Query can work, since each goes through
 * Attachment(), which throws while closed. A transaction object that is no longer active counts as
 * no transaction, so StartTransaction may replace it. Close undoes both quietly and resets the
 * dialect to 3.
 */
#include "framework/connection.h"

#include <algorithm>
#include <cctype>

#include "framework/fb_services.h"

namespace veltra {

namespace {
// Lengths are compared first, then each byte through tolower on unsigned char, which keeps bytes
// above 127 valid for tolower; "Role" and "ROLE" match.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

void TParamList::SetValue(const std::string& name, const std::string& value) {
    auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& e) { return SameName(e.first, name); });
    // An empty value only deletes: setting an absent name to "" adds nothing. An existing name
    // keeps its position and first spelling; a new one is appended, so the list stays in insertion
    // order.
    if (value.empty()) {
        if (it != FEntries.end()) FEntries.erase(it);
        return;
    }
    if (it != FEntries.end())
        it->second = value;
    else
        FEntries.emplace_back(name, value);
}

std::string TParamList::Value(const std::string& name) const {
    auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& e) { return SameName(e.first, name); });
    return it == FEntries.end() ? std::string() : it->second;
}

bool TParamList::Contains(const std::string& name) const {
    return std::any_of(FEntries.begin(), FEntries.end(), [&](const auto& e) { return SameName(e.first, name); });
}

std::string TConnectionSettings::ConnectString() const {
    if (Server.empty()) return Database;
    // Server "db1", Port "3050", Database "/data/a.fdb" gives "db1/3050:/data/a.fdb"; with no
    // port, "db1:/data/a.fdb".
    return Port.empty() ? Server + ":" + Database : Server + "/" + Port + ":" + Database;
}

std::string TConnectionSettings::LibraryPath() const {
    return fb::PlatformClientLibrary(ClientLibrary.empty() ? std::string("fbclient.dll") : ClientLibrary);
}

fb::AttachOptions TConnectionSettings::AttachOptions() const {
    fb::AttachOptions options;
    options.ConnectString = ConnectString();
    options.User = User;
    options.Password = Password;
    options.Role = Role;
    options.CharacterSet = CharacterSet;
    options.Dialect = Dialect;
    options.ConnectTimeout = ConnectTimeout;
    return options;
}

TDBConnection::TDBConnection(fb::ClientLibraries& libraries) : FLibraries(libraries) {}

TDBConnection::~TDBConnection() { Close(); }

void TDBConnection::Open() {
    // Settings changed while open take effect only after Close and a new Open.
    if (Connected()) return;
    auto library = FLibraries.Get(FSettings.LibraryPath());
    auto attachment = std::make_unique<fb::Attachment>(std::move(library), FSettings.AttachOptions());
    // The attachment stays in a local until the dialect is read: if that read throws, the local is
    // destroyed and FAttachment stays null, so the connection remains closed.
    FDatabaseDialect = fb::ReadDatabaseInfo(*attachment).SqlDialect.value_or(3);
    FAttachment = std::move(attachment);
}

void TDBConnection::Close() {
    if (FTransaction) {
        try {
            // Errors are swallowed so Close can run from the destructor; the transaction is
            // dropped before the detach.
            if (FTransaction->Active()) FTransaction->Rollback();
        } catch (const fb::Error&) {
        }
        FTransaction.reset();
    }
    if (FAttachment) {
        try {
            FAttachment->Detach();
        } catch (const fb::Error&) {
        }
        FAttachment.reset();
    }
    FDatabaseDialect = 3;
}

fb::Attachment& TDBConnection::Attachment() {
    if (!FAttachment) throw fb::Error("The connection is not open.");
    return *FAttachment;
}

fb::Transaction& TDBConnection::CurrentTransaction() {
    if (!InTransaction()) throw fb::Error("No transaction is active on the connection.");
    return *FTransaction;
}

void TDBConnection::StartTransaction() {
    auto& att = Attachment();
    // Attachment() runs first, so a closed connection reports that rather than the transaction
    // state.
    if (InTransaction()) throw fb::Error("A transaction is already active on the connection.");
    FTransaction = std::make_unique<fb::Transaction>(att);
}

void TDBConnection::Commit() {
    if (!InTransaction()) return;
    // If the commit throws, the transaction object is kept and still counts as active.
    FTransaction->Commit();
    FTransaction.reset();
}

void TDBConnection::Rollback() {
    if (!InTransaction()) return;
    FTransaction->Rollback();
    FTransaction.reset();
}

void TDBConnection::ExecSQL(const std::string& sql) {
    auto& att = Attachment();
    if (InTransaction()) {
        FTransaction->ExecuteImmediate(sql);
        return;
    }
    // Without an explicit transaction, the statement gets its own one, committed only once the
    // statement has run.
    fb::Transaction tr(att);
    tr.ExecuteImmediate(sql);
    tr.Commit();
}

}  // namespace veltra
