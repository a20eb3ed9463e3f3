// Thin RAII layer over the Firebird client's legacy C API.
//
// The client library is never linked: each distinct path is loaded once into
// a link-map namespace of its own (dlmopen), so a Firebird 2 client and a
// Firebird 3 client (or two copies of one) live side by side in one process.
// Every error carries the server's message unchanged (fb_interpret).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace fb {

// A failure of the client library or the server. what() is the server's own
// text, the status vector's lines joined by "\n".
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, long sqlcode = 0, long gdscode = 0)
        : std::runtime_error(message), FSqlCode(sqlcode), FGdsCode(gdscode) {}
    long SqlCode() const { return FSqlCode; }
    long GdsCode() const { return FGdsCode; }

private:
    long FSqlCode;
    long FGdsCode;
};

// A failure of the connection or of the database as a whole (network lost,
// shutdown, I/O error, out of memory, read-only database, cancelled, no
// rights): every further statement on the attachment would meet it too, so
// it is no reason to refuse one row and go on.
bool IsFatal(const Error& error);

// The connection itself is gone (network, shut down, ended by the server):
// the attachment answers nothing more, and a call on it may wait for an
// answer that never comes.
bool IsConnectionLost(const Error& error);

// An attachment refused because the database file could not be opened (an
// I/O error on open: most often no such file), not for the login or the
// network.
bool IsMissingDatabase(const Error& error);

// A record another transaction holds (a lock conflict, an update conflict,
// a deadlock): with a no-wait transaction, the holder is still at work.
bool IsLockConflict(const Error& error);

struct Api;  // resolved entry points of one loaded copy (fb_client.cpp)

// One loaded copy of the client library. fb_shutdown runs when it is released.
class ClientLibrary {
public:
    ~ClientLibrary();
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

    const std::string& Path() const { return FPath; }
    // The entry points, made ready for the calling thread first: the C
    // library of the copy's namespace sets up its character tables only on
    // the thread that loaded it, so every other thread has them set up on
    // its first call.
    const Api& api() const;

    // Loads PATH into a new namespace. Throws Error("Cannot load the Firebird
    // client library \"PATH\": <reason>") when the file is missing or is not a
    // Firebird client.
    static std::shared_ptr<ClientLibrary> Load(const std::string& path);

private:
    ClientLibrary() = default;
    std::string FPath;
    void* FHandle = nullptr;
    void (*FCtypeInit)() = nullptr;
    std::unique_ptr<Api> FApi;
};

// One loaded library per distinct path, reused by every connection that names
// that path. The owner (the window or the runner) keeps it alive longer than
// all connections; releasing it shuts every copy down.
class ClientLibraries {
public:
    std::shared_ptr<ClientLibrary> Get(const std::string& path);

private:
    std::mutex FLock;
    std::map<std::string, std::shared_ptr<ClientLibrary>> FLoaded;
};

// Maps the Windows default names ("fbclient.dll", "fbclient2.dll",
// "fbclient3.dll") to this platform's client library; anything else is
// returned unchanged.
std::string PlatformClientLibrary(const std::string& name);

// ---- values ---------------------------------------------------------------

struct Date { int Year = 0, Month = 0, Day = 0; };
struct Time { int Hour = 0, Minute = 0, Second = 0, Fraction = 0; };  // fraction in 1/10000 s
struct Timestamp { Date D; Time T; };
struct Scaled { int64_t Value = 0; int Scale = 0; };  // Value * 10^Scale (Scale <= 0)

// Column and parameter types as the API reports them (SQL_* without the null bit).
enum class SqlType : int {
    Text = 452, Varying = 448, Short = 500, Long = 496, Float = 482, Double = 480,
    D_Float = 530, Timestamp = 510, Blob = 520, Array = 540, Quad = 550,
    TypeTime = 560, TypeDate = 570, Int64 = 580, Boolean = 32764, Null = 32766
};

// One dimension of an array: the subscripts run from Lower to Upper.
struct ArrayBound {
    int Lower = 1;
    int Upper = 1;
    bool operator==(const ArrayBound&) const = default;
};

// The shape of an array column: its element type and its dimensions.
struct ArrayDesc {
    // Short, Long, Int64, Float, Double, D_Float, Text, Varying, TypeDate,
    // TypeTime, Timestamp or Boolean.
    SqlType ElementType = SqlType::Null;
    int Scale = 0;         // numbers: the decimal scale
    int Length = 0;        // bytes of one element; texts: in the connection's character set
    int CharacterSet = 0;  // texts: the character set as the connection sees it
    std::vector<ArrayBound> Bounds;  // one per dimension

    size_t Count() const;  // elements in all dimensions
    bool operator==(const ArrayDesc&) const = default;
};

class Value {
public:
    using Bytes = std::string;
    struct BlobData { Bytes Data; int SubType = 0; };
    // A whole array. The elements are in storage order, the last subscript
    // running fastest: [1,1], [1,2], ... [2,1], ... An element the array
    // never had a value for reads as the server reads it in SQL (0, an empty
    // or zero-filled text, 1858-11-17).
    struct ArrayData {
        std::shared_ptr<const ArrayDesc> Desc;
        std::vector<Value> Elements;

        // The element at SUBSCRIPTS, one per dimension. Throws Error when
        // their number or one of them is outside the bounds.
        const Value& At(std::initializer_list<int> subscripts) const;
        const Value& At(const std::vector<int>& subscripts) const;
    };
    using Storage = std::variant<std::monostate, int64_t, Scaled, double, std::string, BlobData,
                                 Date, Time, Timestamp, bool, ArrayData>;

    Value() = default;
    Value(Storage s) : FData(std::move(s)) {}
    static Value Null() { return Value(); }
    static Value Int(int64_t v) { return Value(Storage(v)); }
    static Value Text(std::string v) { return Value(Storage(std::move(v))); }
    static Value Blob(std::string v, int subType) { return Value(Storage(BlobData{std::move(v), subType})); }
    // Throws Error when DESC has no dimension or ELEMENTS does not hold
    // DESC.Count() values.
    static Value Array(ArrayDesc desc, std::vector<Value> elements);

    bool IsNull() const { return std::holds_alternative<std::monostate>(FData); }
    const Storage& Data() const { return FData; }
    // In-place access, so a fetch can reuse a string's buffer from row to row.
    Storage& MutableData() { return FData; }

    // Conversions as the mapper needs them. NULL gives 0 / "" / 0.0 / false.
    // A text that is not a number gives 0 for AsInt64/AsInteger.
    int64_t AsInt64() const;
    int32_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    // Numbers in decimal (scaled numbers with their decimals, doubles in the
    // shortest form that reads back exactly), dates as YYYY-MM-DD, times as
    // HH:MM:SS.ffff, timestamps "date time", booleans TRUE/FALSE, BLOBs and
    // texts as their bytes. Arrays in braces, one pair per dimension, texts,
    // dates and times quoted: {{1, 2}, {3, 4}}, {'a', 'b''c'}. An array is
    // 0 / 0.0 / false for the other conversions.
    std::string AsString() const;
    // The array, or nullptr when the value is no array.
    const ArrayData* AsArray() const { return std::get_if<ArrayData>(&FData); }

private:
    Storage FData;
};

struct Column {
    std::string Name;       // alias as the statement gives it (trailing blanks removed)
    std::string Relation;   // table of the column, when the server knows it
    std::string Field;      // the column's own name in Relation, whatever its alias
    SqlType Type = SqlType::Null;
    int SubType = 0;        // blobs: the subtype; texts: the character set
    int Scale = 0;          // numbers: the decimal scale; text blobs: the character set
    int Length = 0;         // bytes
    bool Nullable = true;
    // Arrays (Type Array): element type and bounds, looked up when the
    // statement is prepared. The server names table and field of an array
    // column of a SELECT and of an array parameter of INSERT, UPDATE and
    // MERGE; where it does not, this stays empty and the array can be
    // neither read nor written.
    std::shared_ptr<const ArrayDesc> Array;
    bool IsArray() const { return Type == SqlType::Array; }
};

// ---- attachment, transaction, statement -----------------------------------

struct AttachOptions {
    std::string ConnectString;  // "host/port:path", "host:path" or a path (embedded)
    std::string User;
    std::string Password;
    std::string Role;
    std::string CharacterSet;   // lc_ctype; empty = none sent
    int Dialect = 3;
    int PageSize = 0;           // only used by Create
    std::string DefaultCharacterSet;  // only used by Create
    // Seconds a remote server may take to accept the attachment; 0: the
    // client's default (three minutes).
    int ConnectTimeout = 0;
};

class Transaction;
class Statement;

class Attachment {
public:
    // Opens a database; on failure nothing is left open.
    Attachment(std::shared_ptr<ClientLibrary> lib, const AttachOptions& options);
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // Creates a database (CREATE DATABASE through isc_dsql_execute_immediate).
    static std::unique_ptr<Attachment> Create(std::shared_ptr<ClientLibrary> lib,
                                              const AttachOptions& options);

    void Detach();  // throws on failure; the destructor detaches quietly
    // Deletes the database file and detaches. Fails (and leaves the
    // attachment open) while another attachment uses the database.
    void Drop();
    bool IsOpen() const { return FHandle != 0; }
    int Dialect() const { return FDialect; }
    ClientLibrary& Library() const { return *FLib; }
    unsigned* Handle() { return &FHandle; }

    // ODS major version (12 on Firebird 3) and the server's version text.
    int OdsMajor();
    std::string ServerVersion();

    // From another thread: closes the client's side of the connection at
    // once, so that a call waiting for a server that does not answer
    // returns with a network error; every later call fails the same way
    // (the server rolls back what was open). False when the client has no
    // such call (before 2.5). The attachment must outlive this call.
    bool Abort();

private:
    Attachment() = default;
    std::shared_ptr<ClientLibrary> FLib;
    unsigned FHandle = 0;
    int FDialect = 3;
    friend class Transaction;
    friend class Statement;
};

// A transaction rolls back in its destructor unless it was committed.
class Transaction {
public:
    // ReadWriteNoWait: as ReadWrite, but a record another transaction has
    // locked is an error at once instead of a wait.
    enum class Mode { ReadWrite, ReadOnly, ReadWriteNoWait };
    explicit Transaction(Attachment& att, Mode mode = Mode::ReadWrite);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();
    void CommitRetaining();
    void Rollback();
    // Starts the transaction again after a Commit or Rollback, with the
    // parameters it was first started with. Statements prepared under it
    // stay bound to it and run in the new transaction, so a statement is
    // prepared once for many transactions. Throws Error when it is still
    // active.
    void Restart();
    bool Active() const { return FHandle != 0; }
    unsigned* Handle() { return &FHandle; }
    Attachment& Owner() { return FAtt; }

    // Runs one statement without result rows (DDL included).
    void ExecuteImmediate(const std::string& sql);

private:
    void Start();

    Attachment& FAtt;
    Mode FMode;
    unsigned FHandle = 0;
};

// A prepared statement. Rows are fetched one at a time (Fetch), or
// the statement is executed without rows (Execute).
class Statement {
public:
    Statement(Attachment& att, Transaction& tr, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::vector<Column>& Columns() const { return FColumns; }
    const std::vector<Column>& Parameters() const { return FParams; }
    bool HasRows() const { return !FColumns.empty(); }
    int StatementType() const { return FType; }  // isc_info_sql_stmt_*

    // Executes with the given parameters (one per '?', converted to the
    // parameter's type). For a SELECT this opens the cursor; for EXECUTE
    // PROCEDURE with outputs the single row is available through Row().
    // An array is written into a new array of the parameter's column, its
    // elements converted to the column's element type, over its own bounds;
    // the server converts its texts into the column's character set or
    // refuses them with its message. A text beyond ASCII is refused for a
    // column whose character set (other than NONE and OCTETS) is not the
    // connection's: the server stores such elements unreliably.
    void Execute(const std::vector<Value>& params = {});
    // From now on, texts and text BLOBs bound to parameter INDEX travel in
    // character set CHARSET (an id as Column::SubType gives it for texts and
    // Column::Scale for text BLOBs; only its low byte counts) instead of the
    // connection's: the server converts them into the parameter's own
    // character set, or refuses them with its message. Values read from one
    // database go to another this way with the character set they were read
    // in, NONE and OCTETS bytes unchanged. For an array parameter the texts
    // of its elements come in CHARSET: each text beyond ASCII is converted
    // into the connection's character set by the server as the array is
    // written.
    // Other parameters are not touched; throws Error when INDEX is no
    // parameter.
    void SetTextCharset(size_t index, int charset);
    // Moves to the next row; false at the end (the cursor is then closed).
    // After an EXECUTE PROCEDURE with outputs the first Fetch gives that
    // single row (already in Row() after Execute), the second gives false.
    bool Fetch();
    const std::vector<Value>& Row() const { return FRow; }
    // Rows changed by the last Execute (insert/update/delete), -1 if unknown.
    int64_t AffectedRows();
    void CloseCursor();
    Transaction& Owner() { return FTr; }

private:
    struct Impl;
    Attachment& FAtt;
    Transaction& FTr;
    unsigned FHandle = 0;
    int FType = 0;
    bool FCursorOpen = false;
    std::vector<Column> FColumns;
    std::vector<Column> FParams;
    std::vector<Value> FRow;
    std::unique_ptr<Impl> FImpl;
};

}  // namespace fb
