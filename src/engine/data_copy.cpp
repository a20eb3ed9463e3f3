#include "engine/data_copy.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "framework/fb_api.h"

namespace orvik {

namespace {

constexpr int kChunkRows = 256;                 // rows of one chunk handed from the reader
constexpr std::size_t kChunkBytes = 4u << 20;   // a chunk is handed on once its texts reach this
constexpr int kChunks = 4;                      // chunks in circulation: the reader's lead
constexpr int kMaxBlockParameters = 4000;       // parameters of one EXECUTE BLOCK at most
// BLOB values travel in a block as VARCHARs of one of these sizes in bytes
// (the largest is the longest VARCHAR); a block takes the smallest size its
// values fit in, since the server handles every parameter at its declared
// size. Longer values go with the one-row INSERT.
constexpr std::size_t kInlineSizes[] = {256, 4096, 32765};
constexpr int kInlineClasses = 3;
// BLOBs of the source up to this size are read as VARCHARs cast on the
// server: reading a BLOB by itself takes round trips of its own.
constexpr std::size_t kSourceInlineBytes = 1024;
constexpr std::size_t kKeptCapacity = 64u << 10;  // larger value buffers are released after use
constexpr std::size_t kShownBytes = 200;        // of a text in the reject file

// Failures of the connection or of the database as a whole: every further
// row would fail the same way, so the copy ends instead of refusing rows.
bool IsFatal(const fb::Error& AError) {
    switch (AError.GdsCode()) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_shutdown:
        case isc_att_shutdown:
        case isc_bad_db_handle:
        case isc_bad_trans_handle:
        case isc_req_sync:
        case isc_io_error:
        case isc_virmemexh:
        case isc_read_only_database:
        case isc_cancelled:
        case isc_no_priv:
            return true;
        default:
            return false;
    }
}

std::string QuoteIdentifier(const std::string& AName) {
    std::string text = "\"";
    for (const char c : AName) {
        if (c == '"') text += '"';
        text += c;
    }
    return text + "\"";
}

// "NAME" -> NAME; a name without quotes as it stands.
std::string Unquote(const std::string& AName) {
    if (AName.size() < 2 || AName.front() != '"' || AName.back() != '"') return AName;
    std::string name;
    for (std::size_t i = 1; i + 1 < AName.size(); ++i) {
        name += AName[i];
        if (AName[i] == '"' && AName[i + 1] == '"') ++i;
    }
    return name;
}

// The quoted names after the reader's " ORDER BY " (the primary key).
std::vector<std::string> OrderByColumns(const std::string& ASelect) {
    std::vector<std::string> names;
    const auto at = ASelect.rfind(" ORDER BY ");
    if (at == std::string::npos) return names;
    const std::string rest = ASelect.substr(at + 10);
    std::size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] != '"') {
            ++i;
            continue;
        }
        std::string name;
        ++i;
        while (i < rest.size()) {
            if (rest[i] == '"') {
                if (i + 1 < rest.size() && rest[i + 1] == '"') {
                    name += '"';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            name += rest[i++];
        }
        names.push_back(name);
    }
    return names;
}

std::size_t ValueBytes(const fb::Value& AValue) {
    if (const auto* text = std::get_if<std::string>(&AValue.Data())) return text->size();
    if (const auto* blob = std::get_if<fb::Value::BlobData>(&AValue.Data())) return blob->Data.size();
    return 8;
}

std::size_t ValueCapacity(const fb::Value& AValue) {
    if (const auto* text = std::get_if<std::string>(&AValue.Data())) return text->capacity();
    if (const auto* blob = std::get_if<fb::Value::BlobData>(&AValue.Data())) return blob->Data.capacity();
    return 0;
}

std::string ShownText(const std::string& AText) {
    std::string text = "'";
    const std::size_t shown = std::min(AText.size(), kShownBytes);
    for (std::size_t i = 0; i < shown; ++i) {
        if (AText[i] == '\'') text += '\'';
        text += AText[i];
    }
    text += "'";
    if (shown < AText.size()) text += fmt::format("... ({} bytes)", AText.size());
    return text;
}

// A value as the reject file shows it.
std::string ValueText(const fb::Value& AValue) {
    const auto& data = AValue.Data();
    if (AValue.IsNull()) return "NULL";
    if (const auto* text = std::get_if<std::string>(&data)) return ShownText(*text);
    if (const auto* blob = std::get_if<fb::Value::BlobData>(&data)) {
        if (blob->SubType == 1) return ShownText(blob->Data);
        return fmt::format("<BLOB {} bytes>", blob->Data.size());
    }
    if (std::holds_alternative<fb::Date>(data) || std::holds_alternative<fb::Time>(data) ||
        std::holds_alternative<fb::Timestamp>(data))
        return "'" + AValue.AsString() + "'";
    return AValue.AsString();
}

// Starts ATRANSACTION again after its commit, so that the statements
// prepared under it stay bound to it: one transaction per apply, with the
// inserts prepared once for the whole table. Same parameters as the client
// layer's read-write transactions.
void StartAgain(fb::Transaction& ATransaction) {
    static constexpr char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                    isc_tpb_wait};
    struct {
        FB_API_HANDLE* Database;
        int TpbLength;
        const char* Tpb;
    } block{ATransaction.Owner().Handle(), static_cast<int>(sizeof kTpb), kTpb};
    const fb::Api& api = ATransaction.Owner().Library().api();
    ISC_STATUS_ARRAY status{};
    api.isc_start_multiple(status, ATransaction.Handle(), 1, &block);
    fb::Check(api, status);
}

}  // namespace

// ---- the reader's thread ------------------------------------------------------

TCopyWorker::TCopyWorker() : FThread([this] { Loop(); }) {}

TCopyWorker::~TCopyWorker() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TCopyWorker::Post(std::function<void()> AJob) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FJobs.push_back(std::move(AJob));
    }
    FChanged.notify_all();
}

void TCopyWorker::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FChanged.wait(lock, [this] { return FStop || !FJobs.empty(); });
            if (FStop) return;
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        job();  // a job catches its own failures
    }
}

// ---- one table ------------------------------------------------------------------

struct TTableCopy::Impl {
    struct Chunk {
        std::vector<std::vector<fb::Value>> Rows;
        int Count = 0;
    };

    Impl(TCopyWorker& AReader, fb::Attachment& ASource, fb::Attachment& ATarget, std::string ATable,
         std::string ASelect, int ABatchRows, int ABlockRows)
        : Reader(AReader),
          Source(ASource),
          Target(ATarget),
          Table(std::move(ATable)),
          Select(std::move(ASelect)),
          BatchRows(std::max(ABatchRows, 1)),
          BlockRows(std::max(ABlockRows, 1)),
          SourceTr(ASource, fb::Transaction::Mode::ReadOnly) {
        Stats.Table = Table;
        {
            fb::Statement count(Source, SourceTr, "SELECT COUNT(*) FROM " + Table);
            count.Execute();
            if (count.Fetch()) Stats.Total = count.Row().at(0).AsInt64();
        }
        SelectSt = std::make_unique<fb::Statement>(Source, SourceTr, Select);
        for (const auto& column : SelectSt->Columns()) Columns.push_back(column.Name);
        for (const auto& key : OrderByColumns(Select)) {
            const auto found = std::find(Columns.begin(), Columns.end(), key);
            if (found == Columns.end()) {
                KeyColumns.clear();
                break;
            }
            KeyColumns.push_back(static_cast<int>(found - Columns.begin()));
        }
        ReadBlobsInline();
    }

    ~Impl() { StopReader(); }

    // Where a column's value comes from in the statement that reads the
    // source: its own place, or for a BLOB a VARCHAR cast of it (when it is
    // short) and the BLOB itself (when it is not).
    struct TSourcePart {
        int Value = 0;
        int Blob = -1;  // -1: the value is the column itself
        int SubType = 0;
    };

    // Replaces the reader's SELECT by one that brings short BLOBs in the
    // row, when it has BLOB columns and the reader's own form (the stored
    // columns, FROM the table, the key order). Nothing changes when the
    // source does not take it.
    void ReadBlobsInline() {
        const auto& columns = SelectSt->Columns();
        std::string names, list;
        std::vector<TSourcePart> parts;
        bool blobs = false;
        int index = 0;
        for (const auto& column : columns) {
            const std::string name = QuoteIdentifier(column.Name);
            names += (names.empty() ? "" : " , ") + name;
            if (!list.empty()) list += ", ";
            if (column.Type == fb::SqlType::Blob && (column.SubType == 0 || column.SubType == 1)) {
                list += fmt::format(
                    "CASE WHEN OCTET_LENGTH({0}) <= {1} THEN CAST({0} AS VARCHAR({1}) CHARACTER SET OCTETS) END, "
                    "CASE WHEN OCTET_LENGTH({0}) > {1} THEN {0} END",
                    name, kSourceInlineBytes);
                parts.push_back({index, index + 1, column.SubType});
                index += 2;
                blobs = true;
            } else {
                list += name;
                parts.push_back({index, -1, 0});
                ++index;
            }
        }
        if (!blobs) return;
        const auto order = Select.rfind(" ORDER BY ");
        const std::string suffix = order == std::string::npos ? std::string() : Select.substr(order);
        if (Select != " SELECT " + names + " FROM " + Table + suffix) return;
        try {
            const std::string sql = "SELECT " + list + " FROM " + Table + suffix;
            SelectSt = std::make_unique<fb::Statement>(Source, SourceTr, sql);
            SourceParts = std::move(parts);
        } catch (const fb::Error& e) {
            if (IsFatal(e)) throw;
            // An older server: BLOBs are read one by one.
        }
    }

    // The source's current row into AROW, reusing its buffers.
    void TakeRow(std::vector<fb::Value>& ARow) const {
        const auto& source = SelectSt->Row();
        if (SourceParts.empty()) {
            for (std::size_t c = 0; c < ARow.size(); ++c) ARow[c] = source[c];
            return;
        }
        for (std::size_t c = 0; c < ARow.size(); ++c) {
            const TSourcePart& part = SourceParts[c];
            const fb::Value& value = source[static_cast<std::size_t>(part.Value)];
            const auto* text = part.Blob >= 0 ? std::get_if<std::string>(&value.Data()) : nullptr;
            if (text == nullptr) {
                ARow[c] = value.IsNull() && part.Blob >= 0 ? source[static_cast<std::size_t>(part.Blob)] : value;
                continue;
            }
            auto* blob = std::get_if<fb::Value::BlobData>(&ARow[c].MutableData());
            if (blob == nullptr) blob = &ARow[c].MutableData().emplace<fb::Value::BlobData>();
            blob->Data.assign(*text);
            blob->SubType = part.SubType;
        }
    }

    // ---- target ----

    void PrepareTarget() {
        TargetTr = std::make_unique<fb::Transaction>(Target);
        std::string columns, marks;
        for (const auto& name : Columns) {
            if (!columns.empty()) {
                columns += ", ";
                marks += ", ";
            }
            columns += QuoteIdentifier(name);
            marks += "?";
        }
        ColumnList = columns;
        Insert = std::make_unique<fb::Statement>(Target, *TargetTr,
                                                 "INSERT INTO " + Table + " (" + columns + ") VALUES (" + marks + ")");
        ++Stats.Prepared;

        // How each column travels in a block: as its own type, and a BLOB
        // (binary, or text of a known character set) as a VARCHAR of the
        // same bytes, so that a block needs no BLOB round trips.
        std::map<std::string, std::pair<std::string, int>> textBlobs;  // column -> character set, bytes per character
        {
            fb::Statement charsets(
                Target, *TargetTr,
                "SELECT TRIM(TRAILING FROM RF.RDB$FIELD_NAME), TRIM(TRAILING FROM CS.RDB$CHARACTER_SET_NAME), "
                "CS.RDB$BYTES_PER_CHARACTER "
                "FROM RDB$RELATION_FIELDS RF "
                "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = COALESCE(F.RDB$CHARACTER_SET_ID, 0) "
                "WHERE RF.RDB$RELATION_NAME = ? AND F.RDB$FIELD_TYPE = 261");
            charsets.Execute({fb::Value::Text(Unquote(Table))});
            while (charsets.Fetch()) {
                const auto& row = charsets.Row();
                if (!row[1].IsNull())
                    textBlobs[row[0].AsString()] = {row[1].AsString(), std::max(1, row[2].AsInteger())};
            }
        }
        const auto& parameters = Insert->Parameters();
        Declarations.clear();
        InlineCharset.assign(Columns.size(), std::string());
        InlineBytesPerChar.assign(Columns.size(), 1);
        for (std::size_t c = 0; c < Columns.size(); ++c) {
            Declarations.push_back("TYPE OF COLUMN " + Table + "." + QuoteIdentifier(Columns[c]));
            if (c >= parameters.size() || parameters[c].Type != fb::SqlType::Blob) continue;
            if (parameters[c].SubType == 0) {
                InlineCharset[c] = "OCTETS";
            } else if (const auto found = textBlobs.find(Columns[c]);
                       parameters[c].SubType == 1 && found != textBlobs.end()) {
                InlineCharset[c] = found->second.first;
                InlineBytesPerChar[c] = found->second.second;
            }
            if (!InlineCharset[c].empty()) HasInline = true;
        }
        for (auto& limits : InlineLimit) limits.assign(Columns.size(), 0);
        BlockLimit = std::min({BlockRows, BatchRows,
                               std::max(1, kMaxBlockParameters / std::max<int>(1, static_cast<int>(Columns.size())))});
        if (BlockLimit < 2) BlocksUsable = false;
        TargetTr->Commit();
    }

    // The declared type of column C in a block whose BLOBs travel as
    // VARCHARs of size class ACLASS.
    std::string Declaration(std::size_t C, int AClass) const {
        if (InlineCharset[C].empty()) return Declarations[C];
        const std::size_t chars = std::max<std::size_t>(1, kInlineSizes[AClass] / InlineBytesPerChar[C]);
        return fmt::format("VARCHAR({}) CHARACTER SET {}", chars, InlineCharset[C]);
    }

    // The block statement for AROWS rows and size class ACLASS, prepared at
    // its first use; none when the target does not take blocks here.
    fb::Statement* BlockFor(int ARows, int AClass) {
        if (!BlocksUsable || ARows < 2) return nullptr;
        auto& slot = Blocks[{ARows, AClass}];
        if (slot) return slot.get();
        std::string sql = "EXECUTE BLOCK (";
        std::string body;
        for (int r = 0; r < ARows; ++r) {
            std::string values;
            for (std::size_t c = 0; c < Columns.size(); ++c) {
                const std::string name = fmt::format("P{}_{}", r, c);
                if (r > 0 || c > 0) sql += ", ";
                sql += name + " " + Declaration(c, AClass) + " = ?";
                if (c > 0) values += ", ";
                values += ":" + name;
            }
            body += "INSERT INTO " + Table + " (" + ColumnList + ") VALUES (" + values + ");\n";
        }
        sql += ")\nAS BEGIN\n" + body + "END";
        try {
            slot = std::make_unique<fb::Statement>(Target, *TargetTr, sql);
        } catch (const fb::Error& e) {
            if (IsFatal(e)) throw;
            // Not a block this server or this table takes: one row at a time.
            Blocks.erase({ARows, AClass});
            BlocksUsable = false;
            return nullptr;
        }
        ++Stats.Prepared;
        const auto& parameters = slot->Parameters();
        for (std::size_t c = 0; c < Columns.size() && c < parameters.size(); ++c)
            if (!InlineCharset[c].empty())
                InlineLimit[AClass][c] = static_cast<std::size_t>(std::max(parameters[c].Length, 0));
        return slot.get();
    }

    // Whether every BLOB value of the row fits the VARCHARs of size class
    // ACLASS (whose statement is prepared).
    bool FitsBlock(const std::vector<fb::Value>& ARow, int AClass) const {
        for (std::size_t c = 0; c < ARow.size(); ++c)
            if (!InlineCharset[c].empty() && !ARow[c].IsNull() && ValueBytes(ARow[c]) > InlineLimit[AClass][c])
                return false;
        return true;
    }

    void EnsureTransaction() {
        if (!TargetTr->Active()) StartAgain(*TargetTr);
    }

    void Reject(int AIndex, const std::string& AMessage) {
        ++Stats.Rejected;
        TRejectedRow row;
        row.RecordNumber = PendingRecord[AIndex];
        const auto& values = Pending[AIndex];
        auto add = [&](std::size_t c) {
            if (!row.Row.empty()) row.Row += ", ";
            row.Row += QuoteIdentifier(Columns[c]) + " = " + ValueText(values[c]);
        };
        if (!KeyColumns.empty())
            for (const int c : KeyColumns) add(static_cast<std::size_t>(c));
        else
            for (std::size_t c = 0; c < values.size(); ++c) add(c);
        row.Message = AMessage;
        (*OnReject)(row);
    }

    bool InsertOne(int AIndex) {
        try {
            Insert->Execute(Pending[AIndex]);
        } catch (const fb::Error& e) {
            if (IsFatal(e)) throw;
            Reject(AIndex, e.what());
            return false;
        }
        ++Stats.Inserted;
        ++Stats.SingleRows;
        return true;
    }

    void InsertBlock(fb::Statement& ABlock, const std::vector<int>& ARows) {
        const std::size_t columns = Columns.size();
        Flat.resize(ARows.size() * columns);
        auto exchange = [&] {
            for (std::size_t r = 0; r < ARows.size(); ++r)
                for (std::size_t c = 0; c < columns; ++c) std::swap(Flat[r * columns + c], Pending[ARows[r]][c]);
        };
        exchange();
        try {
            ABlock.Execute(Flat);
        } catch (const fb::Error& e) {
            exchange();
            if (IsFatal(e)) throw;
            // The block is undone as a whole: its rows go one by one, so the
            // good ones are kept and each refused one is reported.
            ++Stats.BlockFailures;
            std::size_t inserted = 0;
            for (const int r : ARows)
                if (InsertOne(r)) ++inserted;
            // Every row went in alone: the block itself is what the target
            // does not take.
            if (inserted == ARows.size()) BlocksUsable = false;
            return;
        } catch (...) {
            exchange();
            throw;
        }
        exchange();
        ++Stats.Blocks;
        Stats.Inserted += static_cast<std::int64_t>(ARows.size());
    }

    // Inserts the rows gathered so far into the open transaction: in a
    // block of the smallest size class that takes them all, or else the
    // rows the largest class takes in a block and the others one by one.
    void Flush() {
        if (PendingCount == 0) return;
        EnsureTransaction();
        std::vector<int> fitting, single;
        const int classes = HasInline ? kInlineClasses : 1;
        bool done = false;
        for (int cls = 0; cls < classes && !done; ++cls) {
            fb::Statement* block = BlockFor(PendingCount, cls);
            if (block == nullptr) break;
            bool all = true;
            for (int r = 0; r < PendingCount && all; ++r) all = FitsBlock(Pending[r], cls);
            if (all) {
                for (int r = 0; r < PendingCount; ++r) fitting.push_back(r);
                InsertBlock(*block, fitting);
                fitting.clear();
                done = true;
            } else if (cls == classes - 1) {
                for (int r = 0; r < PendingCount; ++r) (FitsBlock(Pending[r], cls) ? fitting : single).push_back(r);
                if (fb::Statement* smaller = BlockFor(static_cast<int>(fitting.size()), cls)) {
                    InsertBlock(*smaller, fitting);
                    fitting.clear();
                }
                done = true;
            }
        }
        if (!done)
            for (int r = 0; r < PendingCount; ++r) single.push_back(r);
        // The rows that did not go in a block, in source order.
        std::vector<int> rest;
        std::merge(fitting.begin(), fitting.end(), single.begin(), single.end(), std::back_inserter(rest));
        for (const int r : rest) InsertOne(r);
        // Large values do not keep their buffers.
        for (int r = 0; r < PendingCount; ++r)
            for (auto& value : Pending[r])
                if (ValueCapacity(value) > kKeptCapacity) value = fb::Value();
        PendingCount = 0;
    }

    // One apply: the gathered rows inserted and the transaction committed
    // (also when it holds nothing).
    void Apply(int ARows) {
        EnsureTransaction();
        Flush();
        TargetTr->Commit();
        ++Stats.Transactions;
        Stats.LastBatchRows = ARows;
    }

    // ---- source, on the reader thread ----

    Chunk* TakeFree() {
        std::unique_lock<std::mutex> lock(Lock);
        Changed.wait(lock, [this] { return Stop || !Free.empty(); });
        if (Stop) return nullptr;
        Chunk* chunk = Free.front();
        Free.pop_front();
        return chunk;
    }

    void GiveFull(Chunk* AChunk) {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Full.push_back(AChunk);
        }
        Changed.notify_all();
    }

    void ReadRows() {
        try {
            Chunk* chunk = TakeFree();
            std::size_t bytes = 0;
            while (chunk != nullptr && SelectSt->Fetch()) {
                auto& row = chunk->Rows[static_cast<std::size_t>(chunk->Count)];
                TakeRow(row);
                for (const auto& value : row) bytes += ValueBytes(value);
                if (++chunk->Count == kChunkRows || bytes >= kChunkBytes) {
                    GiveFull(std::exchange(chunk, nullptr));
                    chunk = TakeFree();
                    bytes = 0;
                }
            }
            if (chunk != nullptr) GiveFull(chunk);
        } catch (...) {
            std::lock_guard<std::mutex> lock(Lock);
            ReadError = std::current_exception();
        }
        // Notified under the lock: once the waiter sees the flag, this
        // object may go.
        std::lock_guard<std::mutex> lock(Lock);
        ReaderDone = true;
        Changed.notify_all();
    }

    // Asks the reader to stop and waits until it has let the source go.
    void StopReader() {
        std::unique_lock<std::mutex> lock(Lock);
        Stop = true;
        Changed.notify_all();
        Changed.wait(lock, [this] { return !ReaderPosted || ReaderDone; });
    }

    // ---- the copy, on the calling thread ----

    void Run(const std::function<void()>& AOnRow, const std::function<void(const TRejectedRow&)>& AOnReject) {
        if (!Insert) PrepareTarget();
        OnReject = &AOnReject;
        const std::size_t columns = Columns.size();
        Pending.assign(static_cast<std::size_t>(BlockLimit), std::vector<fb::Value>(columns));
        PendingRecord.assign(static_cast<std::size_t>(BlockLimit), 0);
        PendingCount = 0;

        SelectSt->Execute();
        for (int i = 0; i < kChunks; ++i) {
            auto chunk = std::make_unique<Chunk>();
            chunk->Rows.assign(kChunkRows, std::vector<fb::Value>(columns));
            Free.push_back(chunk.get());
            Chunks.push_back(std::move(chunk));
        }
        ReaderPosted = true;
        Reader.Post([this] { ReadRows(); });

        int countdown = BatchRows;
        int batch = 0;
        std::int64_t record = 0;
        bool stopped = false;
        while (!stopped) {
            Chunk* chunk = nullptr;
            {
                std::unique_lock<std::mutex> lock(Lock);
                Changed.wait(lock, [this] { return ReaderDone || !Full.empty(); });
                if (Full.empty()) break;
                chunk = Full.front();
                Full.pop_front();
            }
            for (int i = 0; i < chunk->Count; ++i) {
                if (StopCheck && StopCheck()) {
                    stopped = true;
                    break;
                }
                ++record;
                ++Stats.Read;
                AOnRow();
                Pending[PendingCount].swap(chunk->Rows[static_cast<std::size_t>(i)]);
                PendingRecord[PendingCount] = record;
                ++PendingCount;
                ++batch;
                if (PendingCount == BlockLimit) Flush();
                if (--countdown <= 0) {
                    Apply(batch);
                    batch = 0;
                    countdown = BatchRows;
                }
            }
            chunk->Count = 0;
            {
                std::lock_guard<std::mutex> lock(Lock);
                Free.push_back(chunk);
            }
            Changed.notify_all();
        }
        if (stopped) {
            // Asked to stop: the rows taken so far are committed, so that
            // the counts say what the target holds; the rest is not read.
            StopReader();
            Apply(batch);
            Stats.Stopped = true;
            return;
        }
        if (ReadError) std::rethrow_exception(ReadError);
        // The last, partial batch; an empty one is an apply all the same.
        Apply(batch);
        SourceTr.Commit();
    }

    TCopyWorker& Reader;
    fb::Attachment& Source;
    fb::Attachment& Target;
    std::string Table;
    std::string Select;
    int BatchRows;
    int BlockRows;
    TDataCopyStats Stats;

    fb::Transaction SourceTr;
    std::unique_ptr<fb::Statement> SelectSt;
    std::vector<std::string> Columns;
    std::vector<int> KeyColumns;
    std::vector<TSourcePart> SourceParts;  // empty: the reader's own SELECT

    std::unique_ptr<fb::Transaction> TargetTr;
    std::unique_ptr<fb::Statement> Insert;
    std::map<std::pair<int, int>, std::unique_ptr<fb::Statement>> Blocks;  // by rows and size class
    std::string ColumnList;
    std::vector<std::string> Declarations;   // by column, when not a BLOB that travels as a VARCHAR
    std::vector<std::string> InlineCharset;  // by column: the VARCHAR's character set; empty: not inline
    std::vector<int> InlineBytesPerChar;
    bool HasInline = false;
    std::vector<std::size_t> InlineLimit[kInlineClasses];  // by class and column: bytes a value may have
    int BlockLimit = 1;
    bool BlocksUsable = true;

    const std::function<void(const TRejectedRow&)>* OnReject = nullptr;
    std::function<bool()> StopCheck;
    std::vector<std::vector<fb::Value>> Pending;
    std::vector<std::int64_t> PendingRecord;
    int PendingCount = 0;
    std::vector<fb::Value> Flat;

    std::vector<std::unique_ptr<Chunk>> Chunks;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<Chunk*> Full, Free;
    bool Stop = false;
    bool ReaderPosted = false;
    bool ReaderDone = false;
    std::exception_ptr ReadError;
};

TTableCopy::TTableCopy(TCopyWorker& AReader, fb::Attachment& ASource, fb::Attachment& ATarget, std::string ATable,
                       std::string ASelect, int ABatchRows, int ABlockRows)
    : FImpl(std::make_unique<Impl>(AReader, ASource, ATarget, std::move(ATable), std::move(ASelect), ABatchRows,
                                   ABlockRows)) {}

TTableCopy::~TTableCopy() = default;

std::int64_t TTableCopy::Total() const { return FImpl->Stats.Total; }

void TTableCopy::PrepareTarget() { FImpl->PrepareTarget(); }

void TTableCopy::SetStopCheck(std::function<bool()> AStopCheck) { FImpl->StopCheck = std::move(AStopCheck); }

void TTableCopy::Run(const std::function<void()>& AOnRow, const std::function<void(const TRejectedRow&)>& AOnReject) {
    FImpl->Run(AOnRow, AOnReject);
}

const TDataCopyStats& TTableCopy::Stats() const { return FImpl->Stats; }

// ---- forced writes -------------------------------------------------------------

namespace {

int ReadLe(const char* p, int length) {
    unsigned value = 0;
    for (int i = 0; i < length && i < 4; ++i)
        value |= static_cast<unsigned>(static_cast<unsigned char>(p[i])) << (8 * i);
    return static_cast<int>(value);
}

// The service manager that holds the database of a connect string, and the
// database's name there.
struct TServiceTarget {
    std::string Service;
    std::string Database;
};

std::optional<TServiceTarget> ServiceFor(const std::string& AConnectString) {
    if (AConnectString.find("://") != std::string::npos) return std::nullopt;
    const auto colon = AConnectString.find(':');
    // No host, or a drive letter: a local database.
    if (colon == std::string::npos || colon < 2) return TServiceTarget{"service_mgr", AConnectString};
    const std::string host = AConnectString.substr(0, colon);
    if (host.front() == '/' || host.find('\\') != std::string::npos)
        return TServiceTarget{"service_mgr", AConnectString};
    return TServiceTarget{host + ":service_mgr", AConnectString.substr(colon + 1)};
}

void AddSpbText(std::string& ASpb, char ATag, const std::string& AValue) {
    if (AValue.empty()) return;
    if (AValue.size() > 255) throw fb::Error("A service parameter is longer than 255 bytes");
    ASpb += ATag;
    ASpb += static_cast<char>(AValue.size());
    ASpb += AValue;
}

// Sets the database's write mode through the services API and waits for
// the service to finish.
void SetWriteMode(veltra::TDBConnection& ATarget, bool ASynchronous) {
    const auto target = ServiceFor(ATarget.ConnectString());
    if (!target) throw fb::Error("The services API cannot be reached for " + ATarget.ConnectString());
    const fb::Api& api = ATarget.Attachment().Library().api();

    std::string spb;
    spb += static_cast<char>(isc_spb_version);
    spb += static_cast<char>(isc_spb_current_version);
    AddSpbText(spb, isc_spb_user_name, ATarget.Settings().User);
    AddSpbText(spb, isc_spb_password, ATarget.Settings().Password);

    ISC_STATUS_ARRAY status{};
    isc_svc_handle service = 0;
    api.isc_service_attach(status, 0, target->Service.c_str(), &service, static_cast<unsigned short>(spb.size()),
                           spb.data());
    fb::Check(api, status);
    struct Detach {
        const fb::Api& Api;
        isc_svc_handle& Handle;
        ~Detach() {
            ISC_STATUS_ARRAY ignored{};
            Api.isc_service_detach(ignored, &Handle);
        }
    } detach{api, service};

    if (target->Database.size() > 65535) throw fb::Error("The database name is too long for the services API");
    std::string request;
    request += static_cast<char>(isc_action_svc_properties);
    request += static_cast<char>(isc_spb_dbname);
    request += static_cast<char>(target->Database.size() & 0xFF);
    request += static_cast<char>((target->Database.size() >> 8) & 0xFF);
    request += target->Database;
    request += static_cast<char>(isc_spb_prp_write_mode);
    request += static_cast<char>(ASynchronous ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);
    api.isc_service_start(status, &service, nullptr, static_cast<unsigned short>(request.size()), request.data());
    fb::Check(api, status);

    // The service is done when it has no more output.
    for (int i = 0; i < 1000; ++i) {
        const char item = isc_info_svc_line;
        char buffer[1024] = {};
        api.isc_service_query(status, &service, nullptr, 0, nullptr, 1, &item, sizeof buffer, buffer);
        fb::Check(api, status);
        if (buffer[0] != isc_info_svc_line || ReadLe(buffer + 1, 2) == 0) break;
    }
}

}  // namespace

std::optional<bool> TForcedWritesOff::Query(fb::Attachment& AAttachment) {
    const fb::Api& api = AAttachment.Library().api();
    const char item = isc_info_forced_writes;
    char buffer[32] = {};
    ISC_STATUS_ARRAY status{};
    api.isc_database_info(status, AAttachment.Handle(), 1, &item, sizeof buffer, buffer);
    fb::Check(api, status);
    if (buffer[0] != item) return std::nullopt;
    return ReadLe(buffer + 3, ReadLe(buffer + 1, 2)) != 0;
}

TForcedWritesOff::TForcedWritesOff(veltra::TDBConnection& ATarget) : FTarget(ATarget) {
    try {
        const auto forced = Query(FTarget.Attachment());
        if (!forced || !*forced) return;
        FSwitchedOff = true;
        SetWriteMode(FTarget, false);
    } catch (const std::exception&) {
        // Not switched (the copy runs with synchronous writes) unless the
        // service did its part before failing.
        try {
            const auto forced = Query(FTarget.Attachment());
            FSwitchedOff = forced && !*forced;
        } catch (const std::exception&) {
        }
    }
}

TForcedWritesOff::~TForcedWritesOff() {
    try {
        Restore();
    } catch (const std::exception&) {
    }
}

void TForcedWritesOff::Restore() {
    if (!FSwitchedOff) return;
    SetWriteMode(FTarget, true);
    FSwitchedOff = false;
}

// ---- reject file ------------------------------------------------------------------

std::string TRejectFile::FullPath() const {
    std::error_code error;
    const auto path = std::filesystem::absolute(FFileName, error);
    return error ? FFileName : path.string();
}

void TRejectFile::Write(const std::string& ATable, const TRejectedRow& ARow) {
    if (!FFile.is_open()) {
        FFile.open(FFileName, std::ios::binary | std::ios::trunc);
        if (!FFile) throw std::runtime_error(fmt::format("Cannot write the reject file \"{}\"", FullPath()));
    }
    std::string message;
    for (const char c : ARow.Message) {
        if (c == '\n')
            message += "\r\n         ";
        else
            message += c;
    }
    FFile << "Table: " << ATable << "\r\n"
          << "Record: " << ARow.RecordNumber << "\r\n"
          << "Row: " << ARow.Row << "\r\n"
          << "Message: " << message << "\r\n"
          << std::string(50, '-') << "\r\n";
    FFile.flush();
    if (!FFile) throw std::runtime_error(fmt::format("Cannot write the reject file \"{}\"", FullPath()));
}

}  // namespace orvik
