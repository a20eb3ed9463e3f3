#include "engine/data_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "catalogue/dialect_numeric.h"
#include "framework/sql_text.h"

namespace orvik {

namespace {

constexpr int kChunkRows = 256;                 // rows of one chunk handed from the reader
constexpr std::size_t kChunkBytes = 4u << 20;   // a chunk is handed on once its texts reach this
constexpr int kChunks = 4;                      // chunks in circulation: the reader's lead
// BLOBs of the source up to this size are read as VARCHARs cast on the
// server: reading a BLOB by itself takes round trips of its own.
constexpr std::size_t kSourceInlineBytes = 1024;
constexpr std::size_t kShownBytes = 200;        // of a text in the reject file
// Character set ids as every Firebird numbers them.
constexpr int kNone = 0;
constexpr int kOctets = 1;
constexpr int kIso8859_1 = 21;

std::size_t ValueBytes(const fb::Value& AValue) {
    if (const auto* text = std::get_if<std::string>(&AValue.Data())) return text->size();
    if (const auto* blob = std::get_if<fb::Value::BlobData>(&AValue.Data())) return blob->Data.size();
    return 8;
}

std::string ShownText(const std::string& AText) {
    const std::size_t shown = std::min(AText.size(), kShownBytes);
    std::string text = fb::QuoteLiteral(std::string_view(AText).substr(0, shown));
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

// The quoted names joined by ASEPARATOR.
std::string NameList(const std::vector<std::string>& ANames, std::string_view ASeparator) {
    std::string list;
    for (const auto& name : ANames) {
        if (!list.empty()) list += ASeparator;
        list += fb::QuoteIdentifier(name);
    }
    return list;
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

    Impl(TCopyWorker& AReader, fb::Attachment& ASource, fb::Attachment& ATarget, const TStructData_Model& ATable,
         int ABatchRows, int ABlockRows, const TCopyPart& APart)
        : Reader(AReader),
          Source(ASource),
          Target(ATarget),
          TableName(ATable.TABLE_NAME),
          Table(fb::QuoteIdentifier(ATable.TABLE_NAME)),
          Columns(ATable.COLUMNS),
          BatchRows(std::max(ABatchRows, 1)),
          BlockRows(std::max(ABlockRows, 1)),
          SourceTr(ASource, fb::Transaction::Mode::ReadOnly) {
        Stats.Table = Table;
        if (APart.Range) {
            RangeCondition = APart.Range->Condition();
            RangeParams = APart.Range->Params();
        }
        if (APart.Count) {
            fb::Statement count(Source, SourceTr, "SELECT COUNT(*) FROM " + Table + WhereText());
            count.Execute(WhereValues());
            if (count.Fetch()) Stats.Total = count.Row().at(0).AsInt64();
        }
        if (!ATable.KEY_COLUMNS.empty()) Order = " ORDER BY " + NameList(ATable.KEY_COLUMNS, ",");
        SelectSt = std::make_unique<fb::Statement>(
            Source, SourceTr, " SELECT " + NameList(Columns, " , ") + " FROM " + Table + WhereText() + Order);
        DescribeCharsets();
        DescribeScaledDoubles();
        for (const auto& key : ATable.KEY_COLUMNS) {
            const auto found = std::find(Columns.begin(), Columns.end(), key);
            if (found == Columns.end()) {
                KeyColumns.clear();
                break;
            }
            KeyColumns.push_back(static_cast<int>(found - Columns.begin()));
        }
        if (!KeyColumns.empty()) KeyNames = ATable.KEY_COLUMNS;
        ReadBlobsInline();
    }

    // (K1 > ?) OR (K1 = ? AND K2 > ?) OR ...: the rows after AKEY in key
    // order, and its values.
    std::pair<std::string, std::vector<fb::Value>> After(const std::vector<fb::Value>& AKey) const {
        if (KeyNames.empty() || AKey.size() != KeyNames.size())
            throw std::logic_error("A copy can continue after a key only when it reads the rows in key order");
        std::string where;
        std::vector<fb::Value> values;
        for (std::size_t i = 0; i < KeyNames.size(); ++i) {
            std::string term;
            for (std::size_t j = 0; j < i; ++j) {
                term += fb::QuoteIdentifier(KeyNames[j]) + " = ? AND ";
                values.push_back(AKey[j]);
            }
            term += fb::QuoteIdentifier(KeyNames[i]) + " > ?";
            values.push_back(AKey[i]);
            where += (i == 0 ? "(" : " OR (") + term + ")";
        }
        return {where, values};
    }

    void StartAfter(const std::vector<fb::Value>& AKey) {
        std::tie(AfterCondition, AfterParams) = After(AKey);
        SelectSt = std::make_unique<fb::Statement>(
            Source, SourceTr, " SELECT " + NameList(Columns, " , ") + " FROM " + Table + WhereText() + Order);
        SourceParts.clear();
        ReadBlobsInline();
    }

    std::int64_t RowsAfter(const std::vector<fb::Value>& AKey) {
        auto [condition, values] = After(AKey);
        std::string where = " WHERE (" + condition + ")";
        if (!RangeCondition.empty()) {
            where += " AND (" + RangeCondition + ")";
            values.insert(values.end(), RangeParams.begin(), RangeParams.end());
        }
        fb::Statement count(Source, SourceTr, "SELECT COUNT(*) FROM " + Table + where);
        count.Execute(values);
        std::int64_t rows = 0;
        if (count.Fetch()) rows = count.Row().at(0).AsInt64();
        count.CloseCursor();
        return rows;
    }

    // " WHERE " with the range's and the continuation's conditions, or
    // empty; WhereValues gives their values in the same order.
    std::string WhereText() const {
        std::string where;
        for (const std::string* condition : {&RangeCondition, &AfterCondition}) {
            if (condition->empty()) continue;
            where += (where.empty() ? " WHERE (" : " AND (") + *condition + ")";
        }
        return where;
    }
    std::vector<fb::Value> WhereValues() const {
        std::vector<fb::Value> values = RangeParams;
        values.insert(values.end(), AfterParams.begin(), AfterParams.end());
        return values;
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

    // The character set each column's texts come in, as the source
    // describes them: the connection's for columns of a character set, the
    // column's own for NONE and OCTETS, whose bytes are never converted. The
    // target converts from it into its column's character set, so every
    // text arrives as the same characters or is refused. NONE bytes are
    // taken as ISO8859_1, the character set the target gives such columns:
    // in an ISO8859_1 column they arrive unchanged.
    void DescribeCharsets() {
        for (const auto& column : SelectSt->Columns()) {
            int charset = -1;
            if (column.Type == fb::SqlType::Text || column.Type == fb::SqlType::Varying)
                charset = column.SubType & 0xFF;
            else if (column.Type == fb::SqlType::Blob && column.SubType == 1)
                charset = column.Scale & 0xFF;
            else if (column.IsArray() && column.Array &&
                     (column.Array->ElementType == fb::SqlType::Text ||
                      column.Array->ElementType == fb::SqlType::Varying))
                charset = column.Array->CharacterSet & 0xFF;  // the texts of the elements
            Charsets.push_back(charset == kNone ? kIso8859_1 : charset);
        }
    }

    // The columns a dialect 1 source keeps as DOUBLE PRECISION with a scale
    // (a dialect 3 database has none): by column, the scale, or 0.
    void DescribeScaledDoubles() {
        for (const auto& column : SelectSt->Columns()) {
            const bool scaled = column.Type == fb::SqlType::Double && column.Scale < 0;
            Scales.push_back(scaled ? -column.Scale : 0);
            HasScaledDoubles = HasScaledDoubles || scaled;
        }
        RoundedByColumn.assign(Scales.size(), 0);
    }

    // ARow's scaled doubles as the exact numbers the target takes. False,
    // with the row refused, when one cannot be one.
    bool ScaleDoubles(std::vector<fb::Value>& ARow, std::int64_t ARecord) {
        for (std::size_t c = 0; c < Scales.size() && c < ARow.size(); ++c) {
            const double* value = Scales[c] > 0 ? std::get_if<double>(&ARow[c].Data()) : nullptr;
            if (value == nullptr) continue;
            const TScaledValue scaled = ScaleToDeclared(*value, kScaledPrecision, Scales[c]);
            if (!scaled.Accepted()) {
                ++ValuesRefused;
                Reject(ARecord, ARow,
                       fmt::format("{} = {}: {} NUMERIC({},{}); the source (SQL dialect 1) keeps it as DOUBLE "
                                   "PRECISION, which does not check the range",
                                   fb::QuoteIdentifier(Columns[c]), ARow[c].AsString(),
                                   scaled.Outcome == TScaledOutcome::tsoNotANumber ? "it is no number, and cannot be"
                                                                                    : "it does not fit",
                                   kScaledPrecision, Scales[c]));
                return false;
            }
            if (scaled.Outcome == TScaledOutcome::tsoRounded) ++RoundedByColumn[c];
            ARow[c] = fb::Value(fb::Scaled{scaled.Value, -Scales[c]});
        }
        return true;
    }

    // The name of the character set AID of the source.
    std::string CharsetName(int AId) {
        fb::Statement name(Source, SourceTr,
                           "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$CHARACTER_SETS WHERE RDB$CHARACTER_SET_ID = ?");
        name.Execute({fb::Value::Int(AId)});
        if (!name.Fetch()) throw fb::Error(fmt::format("The source has no character set {}", AId));
        return name.Row().at(0).AsString();
    }

    // Replaces the SELECT by one that brings short BLOBs in the row, when
    // the table has BLOB columns. Nothing changes when the source does not
    // take it.
    void ReadBlobsInline() {
        const auto& columns = SelectSt->Columns();
        std::string list;
        std::vector<TSourcePart> parts;
        bool blobs = false;
        int index = 0;
        for (std::size_t c = 0; c < columns.size() && c < Columns.size(); ++c) {
            const auto& column = columns[c];
            const std::string name = fb::QuoteIdentifier(Columns[c]);
            if (!list.empty()) list += ", ";
            if (column.Type == fb::SqlType::Blob && (column.SubType == 0 || column.SubType == 1)) {
                // Binary BLOBs and the bytes of NONE and OCTETS come as they
                // are; a text in the character set the BLOB itself is read in.
                const int charset = column.SubType == 1 ? column.Scale & 0xFF : kOctets;
                const std::string inlineCharset = charset == kNone || charset == kOctets ? "OCTETS" : CharsetName(charset);
                list += fmt::format(
                    "CASE WHEN OCTET_LENGTH({0}) <= {1} THEN CAST({0} AS VARCHAR({1}) CHARACTER SET {2}) END, "
                    "CASE WHEN OCTET_LENGTH({0}) > {1} THEN {0} END",
                    name, kSourceInlineBytes, inlineCharset);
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
        try {
            const std::string sql = "SELECT " + list + " FROM " + Table + WhereText() + Order;
            SelectSt = std::make_unique<fb::Statement>(Source, SourceTr, sql);
            SourceParts = std::move(parts);
        } catch (const fb::Error& e) {
            if (fb::IsFatal(e)) throw;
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
        Insert = std::make_unique<fb::BlockInsert>(
            Target, TableName, Columns,
            [this](std::int64_t ARecord, const std::vector<fb::Value>& AValues, const std::string& AMessage) {
                Reject(ARecord, AValues, AMessage);
            },
            std::min(BlockRows, BatchRows), Charsets);
        TakeStats();
    }

    void Reject(std::int64_t ARecord, const std::vector<fb::Value>& AValues, const std::string& AMessage) {
        TRejectedRow row;
        row.RecordNumber = ARecord;
        auto add = [&](std::size_t c) {
            if (!row.Row.empty()) row.Row += ", ";
            row.Row += fb::QuoteIdentifier(Columns[c]) + " = " + ValueText(AValues[c]);
        };
        if (!KeyColumns.empty())
            for (const int c : KeyColumns) add(static_cast<std::size_t>(c));
        else
            for (std::size_t c = 0; c < AValues.size(); ++c) add(c);
        row.Message = AMessage;
        (*OnReject)(row);
    }

    // What the inserts counted, into the table's statistics.
    void TakeStats() {
        const auto& inserts = Insert->Statistics();
        Stats.Inserted = inserts.Inserted;
        Stats.Rejected = inserts.Rejected + ValuesRefused;
        Stats.Rounded = 0;
        Stats.RoundedColumns.clear();
        for (std::size_t c = 0; c < RoundedByColumn.size(); ++c) {
            if (RoundedByColumn[c] == 0) continue;
            Stats.Rounded += RoundedByColumn[c];
            Stats.RoundedColumns.push_back(fb::QuoteIdentifier(Columns[c]));
        }
        Stats.Blocks = inserts.Blocks;
        Stats.BlockFailures = inserts.BlockFailures;
        Stats.SingleRows = inserts.SingleRows;
        Stats.Prepared = inserts.Prepared;
    }

    // One apply: the gathered rows inserted and the transaction committed
    // (also when it holds nothing).
    void Apply(int ARows) {
        Insert->Commit();
        ++Stats.Transactions;
        Stats.LastBatchRows = ARows;
        TakeStats();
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

        SelectSt->Execute(WhereValues());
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
        bool limited = false;
        while (!stopped && !limited) {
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
                if (RowLimit > 0 && record >= RowLimit) {
                    limited = true;
                    break;
                }
                ++record;
                ++Stats.Read;
                AOnRow();
                auto& row = chunk->Rows[static_cast<std::size_t>(i)];
                if (HasScaledDoubles && !ScaleDoubles(row, record)) continue;
                Insert->Add(row, record);
                ++batch;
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
        if (limited) {
            // The rows asked for are in: the rest is not read.
            StopReader();
            Apply(batch);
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
    std::string TableName;  // as the catalogue holds it
    std::string Table;      // quoted
    std::vector<std::string> Columns;
    int BatchRows;
    int BlockRows;
    TDataCopyStats Stats;

    fb::Transaction SourceTr;
    std::string Order;  // " ORDER BY " and the key, or empty
    // The rows of a key range, and those after a key a continued copy
    // starts after; each empty when it does not apply.
    std::string RangeCondition;
    std::vector<fb::Value> RangeParams;
    std::string AfterCondition;
    std::vector<fb::Value> AfterParams;
    std::vector<std::string> KeyNames;  // the key the rows are read in the order of; empty: none
    std::unique_ptr<fb::Statement> SelectSt;
    std::vector<int> KeyColumns;
    std::vector<TSourcePart> SourceParts;  // empty: the plain SELECT
    std::vector<int> Charsets;  // by column: the character set of its texts; -1: no text
    // The scaled doubles of a dialect 1 source, declared NUMERIC(18, scale)
    // on the target.
    static constexpr int kScaledPrecision = 18;
    std::vector<int> Scales;  // by column: the scale, or 0
    bool HasScaledDoubles = false;
    std::vector<std::int64_t> RoundedByColumn;
    std::int64_t ValuesRefused = 0;  // rows refused here, not by the target

    std::unique_ptr<fb::BlockInsert> Insert;
    const std::function<void(const TRejectedRow&)>* OnReject = nullptr;
    std::function<bool()> StopCheck;
    std::int64_t RowLimit = 0;  // 0: every row

    std::vector<std::unique_ptr<Chunk>> Chunks;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<Chunk*> Full, Free;
    bool Stop = false;
    bool ReaderPosted = false;
    bool ReaderDone = false;
    std::exception_ptr ReadError;
};

TTableCopy::TTableCopy(TCopyWorker& AReader, fb::Attachment& ASource, fb::Attachment& ATarget,
                       const TStructData_Model& ATable, int ABatchRows, int ABlockRows, const TCopyPart& APart)
    : FImpl(std::make_unique<Impl>(AReader, ASource, ATarget, ATable, ABatchRows, ABlockRows, APart)) {}

TTableCopy::~TTableCopy() = default;

std::int64_t TTableCopy::Total() const { return FImpl->Stats.Total; }

bool TTableCopy::Keyed() const { return !FImpl->KeyNames.empty(); }

void TTableCopy::StartAfter(const std::vector<fb::Value>& AKey) { FImpl->StartAfter(AKey); }

std::int64_t TTableCopy::RowsAfter(const std::vector<fb::Value>& AKey) { return FImpl->RowsAfter(AKey); }

std::int64_t CountRows(fb::Attachment& AAttachment, const std::string& ATable, const TKeyRange* ARange) {
    fb::Transaction tr(AAttachment, fb::Transaction::Mode::ReadOnly);
    std::int64_t rows = 0;
    {
        fb::Statement count(AAttachment, tr,
                            "SELECT COUNT(*) FROM " + ATable + (ARange ? " WHERE " + ARange->Condition() : ""));
        count.Execute(ARange ? ARange->Params() : std::vector<fb::Value>{});
        if (count.Fetch()) rows = count.Row().at(0).AsInt64();
        count.CloseCursor();
    }
    tr.Commit();
    return rows;
}

std::vector<fb::Value> LastKey(fb::Attachment& AAttachment, const TStructData_Model& ATable, const TKeyRange* ARange) {
    std::vector<fb::Value> key;
    if (ATable.KEY_COLUMNS.empty()) return key;
    fb::Transaction tr(AAttachment, fb::Transaction::Mode::ReadOnly);
    {
        fb::Statement last(AAttachment, tr,
                           "SELECT FIRST 1 " + NameList(ATable.KEY_COLUMNS, ", ") + " FROM " +
                               fb::QuoteIdentifier(ATable.TABLE_NAME) +
                               (ARange ? " WHERE " + ARange->Condition() : "") + " ORDER BY " +
                               NameList(ATable.KEY_COLUMNS, " DESC, ") + " DESC");
        last.Execute(ARange ? ARange->Params() : std::vector<fb::Value>{});
        if (last.Fetch()) key = last.Row();
        last.CloseCursor();
    }
    tr.Commit();
    return key;
}

void DeleteRows(fb::Attachment& AAttachment, const TStructData_Model& ATable, const TKeyRange* ARange) {
    fb::Transaction tr(AAttachment);
    {
        fb::Statement remove(AAttachment, tr,
                             "DELETE FROM " + fb::QuoteIdentifier(ATable.TABLE_NAME) +
                                 (ARange ? " WHERE " + ARange->Condition() : ""));
        remove.Execute(ARange ? ARange->Params() : std::vector<fb::Value>{});
    }
    tr.Commit();
}

std::map<std::string, std::set<std::string>> ForeignKeyParents(fb::Attachment& AAttachment) {
    std::map<std::string, std::set<std::string>> parents;
    fb::Transaction tr(AAttachment, fb::Transaction::Mode::ReadOnly);
    {
        fb::Statement keys(AAttachment, tr,
                           R"( SELECT TRIM(C.RDB$RELATION_NAME), TRIM(P.RDB$RELATION_NAME) )"
                           R"(   FROM RDB$RELATION_CONSTRAINTS C )"
                           R"(  INNER JOIN RDB$REF_CONSTRAINTS R ON (R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME) )"
                           R"(  INNER JOIN RDB$RELATION_CONSTRAINTS P ON (P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ) )"
                           R"(  WHERE C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' )");
        keys.Execute();
        while (keys.Fetch()) parents[keys.Row().at(0).AsString()].insert(keys.Row().at(1).AsString());
    }
    tr.Commit();
    return parents;
}

// ---- key ranges -----------------------------------------------------------------

std::string TKeyRange::Condition() const {
    const std::string column = fb::QuoteIdentifier(Column);
    if (From && Below) return column + " >= ? AND " + column + " < ?";
    if (From) return column + " >= ?";
    if (Below && Int64) return column + " < ? OR " + column + " = -9223372036854775808";
    if (Below) return column + " < ?";
    return "1 = 1";
}

std::vector<fb::Value> TKeyRange::Params() const {
    std::vector<fb::Value> values;
    if (From) values.push_back(fb::Value::Int(*From));
    if (Below) values.push_back(fb::Value::Int(*Below));
    return values;
}

TTablePlan PlanTable(fb::Attachment& ASource, fb::Transaction& ATransaction, const TStructData_Model& ATable,
                     std::int64_t ARangeRows, int AMostRanges) {
    TTablePlan plan;
    const std::string table = fb::QuoteIdentifier(ATable.TABLE_NAME);
    auto integral = [](const fb::Column& AColumn) {
        return (AColumn.Type == fb::SqlType::Short || AColumn.Type == fb::SqlType::Long ||
                AColumn.Type == fb::SqlType::Int64) &&
               AColumn.Scale == 0;
    };
    if (!ATable.KEY_COLUMNS.empty() && AMostRanges > 1 && ARangeRows > 0) {
        const std::string key = fb::QuoteIdentifier(ATable.KEY_COLUMNS.front());
        fb::Statement bounds(ASource, ATransaction,
                             "SELECT COUNT(*), MIN(" + key + "), MAX(" + key + ") FROM " + table);
        if (integral(bounds.Columns().at(1))) {
            const bool int64 = bounds.Columns().at(1).Type == fb::SqlType::Int64;
            bounds.Execute();
            if (!bounds.Fetch()) return plan;
            const auto row = bounds.Row();
            bounds.CloseCursor();
            plan.Rows = row.at(0).AsInt64();
            if (row.at(1).IsNull() || plan.Rows < 2 * ARangeRows) return plan;
            const std::int64_t low = row.at(1).AsInt64();
            const std::int64_t high = row.at(2).AsInt64();
            const std::int64_t ranges = std::min<std::int64_t>(AMostRanges, plan.Rows / ARangeRows);
            // Boundaries spread evenly over the values the key takes; two
            // equal ones (a key of few values) make one range.
            const __int128 width = static_cast<__int128>(high) - low + 1;
            std::optional<std::int64_t> from;
            for (std::int64_t i = 1; i <= ranges; ++i) {
                std::optional<std::int64_t> below;
                if (i < ranges) below = static_cast<std::int64_t>(low + width * i / ranges);
                if (below && from && *below <= *from) continue;
                if (below && !from && *below <= low) continue;
                plan.Ranges.push_back(TKeyRange{ATable.KEY_COLUMNS.front(), from, below, int64});
                from = below;
            }
            if (plan.Ranges.size() < 2) plan.Ranges.clear();
            return plan;
        }
    }
    fb::Statement count(ASource, ATransaction, "SELECT COUNT(*) FROM " + table);
    count.Execute();
    if (count.Fetch()) plan.Rows = count.Row().at(0).AsInt64();
    count.CloseCursor();
    return plan;
}

void TTableCopy::PrepareTarget() { FImpl->PrepareTarget(); }

void TTableCopy::SetStopCheck(std::function<bool()> AStopCheck) { FImpl->StopCheck = std::move(AStopCheck); }

void TTableCopy::SetRowLimit(std::int64_t ARows) {
    FImpl->RowLimit = std::max<std::int64_t>(ARows, 0);
    if (FImpl->RowLimit > 0) FImpl->Stats.Total = std::min(FImpl->Stats.Total, FImpl->RowLimit);
}

void TTableCopy::Run(const std::function<void()>& AOnRow, const std::function<void(const TRejectedRow&)>& AOnReject) {
    FImpl->Run(AOnRow, AOnReject);
}

const TDataCopyStats& TTableCopy::Stats() const { return FImpl->Stats; }

// ---- reject file ------------------------------------------------------------------

std::string TRejectFile::FullPath() const {
    std::error_code error;
    const auto path = std::filesystem::absolute(FFileName, error);
    return error ? FFileName : path.string();
}

void TRejectFile::Write(const std::string& ATable, const TRejectedRow& ARow) {
    if (!FFile.is_open()) {
        // Created (or emptied) with the owner's rights only before a row
        // reaches it.
        const int fd = ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            throw std::runtime_error(
                fmt::format("Cannot write the reject file \"{}\": {}", FullPath(), std::strerror(error)));
        }
        ::close(fd);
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
