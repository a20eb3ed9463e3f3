#include "framework/block_insert.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "framework/sql_text.h"

namespace fb {

namespace {

constexpr int kMaxBlockParameters = 4000;  // parameters of one EXECUTE BLOCK at most
// BLOB values travel in a block as VARCHARs of one of these sizes in bytes
// (the largest is the longest VARCHAR); a block takes the smallest size its
// values fit in, since the server handles every parameter at its declared
// size. Longer values go with the one-row INSERT.
constexpr std::size_t kInlineSizes[] = {256, 4096, 32765};
constexpr int kInlineClasses = 3;
constexpr std::size_t kKeptCapacity = 64u << 10;  // larger value buffers are released after use

std::size_t ValueBytes(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value.Data())) return text->size();
    if (const auto* blob = std::get_if<Value::BlobData>(&value.Data())) return blob->Data.size();
    return 8;
}

std::size_t ValueCapacity(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value.Data())) return text->capacity();
    if (const auto* blob = std::get_if<Value::BlobData>(&value.Data())) return blob->Data.capacity();
    return 0;
}

}  // namespace

struct BlockInsert::Impl {
    Impl(Attachment& att, std::string table, std::vector<std::string> columns, OnRefused onRefused, int blockRows,
         std::vector<int> charsets)
        : Att(att),
          Table(QuoteIdentifier(table)),
          Columns(std::move(columns)),
          Refused(std::move(onRefused)),
          Charsets(std::move(charsets)),
          Tr(std::make_unique<Transaction>(att)) {
        Charsets.resize(Columns.size(), -1);
        std::string marks;
        for (const auto& name : Columns) {
            if (!ColumnList.empty()) {
                ColumnList += ", ";
                marks += ", ";
            }
            ColumnList += QuoteIdentifier(name);
            marks += "?";
        }
        Insert = std::make_unique<Statement>(Att, *Tr, "INSERT INTO " + Table + " (" + ColumnList + ") VALUES (" +
                                                           marks + ")");
        ++Counts.Prepared;
        // A character set equal to the one a parameter was described with
        // changes nothing and is left out.
        const auto& described = Insert->Parameters();
        for (std::size_t c = 0; c < Columns.size() && c < described.size(); ++c) {
            const auto& param = described[c];
            const int own = param.Type == SqlType::Blob ? param.Scale : param.SubType;
            if (Charsets[c] >= 0 && (Charsets[c] & 0xFF) == (own & 0xFF)) Charsets[c] = -1;
            if (Charsets[c] >= 0) Insert->SetTextCharset(c, Charsets[c]);
        }
        DescribeColumns(table);

        Limit = std::min(std::max(blockRows, 1),
                         std::max(1, kMaxBlockParameters / std::max<int>(1, static_cast<int>(Columns.size()))));
        // EXECUTE BLOCK takes no arrays: a table with an array column goes
        // row by row through the one-row INSERT, whose array parameters know
        // their column.
        if (std::any_of(described.begin(), described.end(), [](const Column& AParam) { return AParam.IsArray(); }))
            Limit = 1;
        if (Limit < 2) BlocksUsable = false;
        Pending.assign(static_cast<std::size_t>(Limit), std::vector<Value>(Columns.size()));
        PendingTag.assign(static_cast<std::size_t>(Limit), 0);
        Tr->Commit();
    }

    // How each column travels in a block: as its own type, and a BLOB
    // (binary, or text of a known character set) as a VARCHAR of the same
    // bytes, so that a block needs no BLOB round trips.
    void DescribeColumns(const std::string& ATable) {
        std::map<std::string, std::pair<std::string, int>> textBlobs;  // column -> character set, bytes per character
        {
            Statement charsets(
                Att, *Tr,
                Concat({
                    "SELECT TRIM(TRAILING FROM RF.RDB$FIELD_NAME), TRIM(TRAILING FROM CS.RDB$CHARACTER_SET_NAME), ",
                    "CS.RDB$BYTES_PER_CHARACTER ",
                    "FROM RDB$RELATION_FIELDS RF ",
                    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE ",
                    "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = COALESCE(F.RDB$CHARACTER_SET_ID, 0) ",
                    "WHERE RF.RDB$RELATION_NAME = ? AND F.RDB$FIELD_TYPE = 261",
                }));
            charsets.Execute({Value::Text(ATable)});
            while (charsets.Fetch()) {
                const auto& row = charsets.Row();
                if (!row[1].IsNull())
                    textBlobs[row[0].AsString()] = {row[1].AsString(), std::max(1, row[2].AsInteger())};
            }
        }
        const auto& parameters = Insert->Parameters();
        InlineCharset.assign(Columns.size(), std::string());
        InlineBytesPerChar.assign(Columns.size(), 1);
        for (std::size_t c = 0; c < Columns.size(); ++c) {
            Declarations.push_back("TYPE OF COLUMN " + Table + "." + QuoteIdentifier(Columns[c]));
            if (c >= parameters.size() || parameters[c].Type != SqlType::Blob) continue;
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
    }

    // The declared type of column C in a block whose BLOBs travel as
    // VARCHARs of size class ACLASS.
    std::string Declaration(std::size_t C, int AClass) const {
        if (InlineCharset[C].empty()) return Declarations[C];
        return fmt::format("VARCHAR({}) CHARACTER SET {}", InlineChars(C, AClass), InlineCharset[C]);
    }

    // Characters of the VARCHAR a BLOB of column C travels as in size class
    // ACLASS.
    std::size_t InlineChars(std::size_t C, int AClass) const {
        return std::max<std::size_t>(1, kInlineSizes[AClass] / InlineBytesPerChar[C]);
    }

    // The block statement for AROWS rows and size class ACLASS, prepared at
    // its first use; none when the table does not take blocks here.
    Statement* BlockFor(int ARows, int AClass) {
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
            slot = std::make_unique<Statement>(Att, *Tr, sql);
        } catch (const Error& e) {
            if (IsFatal(e)) throw;
            // Not a block this server or this table takes: one row at a time.
            Blocks.erase({ARows, AClass});
            BlocksUsable = false;
            return nullptr;
        }
        ++Counts.Prepared;
        for (int r = 0; r < ARows; ++r)
            for (std::size_t c = 0; c < Columns.size(); ++c)
                if (Charsets[c] >= 0) slot->SetTextCharset(static_cast<std::size_t>(r) * Columns.size() + c, Charsets[c]);
        const auto& parameters = slot->Parameters();
        for (std::size_t c = 0; c < Columns.size() && c < parameters.size(); ++c) {
            if (InlineCharset[c].empty()) continue;
            // The parameter's length is in bytes of the connection's
            // character set (four per character in UTF8), while the server
            // holds the VARCHAR to its declared number of characters: a
            // value may have no more bytes than that number, so that it fits
            // whatever its character set.
            std::size_t limit = static_cast<std::size_t>(std::max(parameters[c].Length, 0));
            limit = std::min(limit, InlineChars(c, AClass));
            InlineLimit[AClass][c] = limit;
        }
        return slot.get();
    }

    // Whether every BLOB value of the row fits the VARCHARs of size class
    // ACLASS (whose statement is prepared).
    bool FitsBlock(const std::vector<Value>& ARow, int AClass) const {
        for (std::size_t c = 0; c < ARow.size(); ++c)
            if (!InlineCharset[c].empty() && !ARow[c].IsNull() && ValueBytes(ARow[c]) > InlineLimit[AClass][c])
                return false;
        return true;
    }

    void EnsureTransaction() {
        if (!Tr->Active()) Tr->Restart();
    }

    bool InsertOne(int AIndex) {
        try {
            Insert->Execute(Pending[AIndex]);
        } catch (const Error& e) {
            if (IsFatal(e)) throw;
            ++Counts.Rejected;
            if (Refused) Refused(PendingTag[AIndex], Pending[AIndex], e.what());
            return false;
        }
        ++Counts.Inserted;
        ++Counts.SingleRows;
        return true;
    }

    void InsertBlock(Statement& ABlock, const std::vector<int>& ARows) {
        const std::size_t columns = Columns.size();
        Flat.resize(ARows.size() * columns);
        auto exchange = [&] {
            for (std::size_t r = 0; r < ARows.size(); ++r)
                for (std::size_t c = 0; c < columns; ++c) std::swap(Flat[r * columns + c], Pending[ARows[r]][c]);
        };
        exchange();
        try {
            ABlock.Execute(Flat);
        } catch (const Error& e) {
            exchange();
            if (IsFatal(e)) throw;
            // The block is undone as a whole: its rows go one by one, so the
            // good ones are kept and each refused one is reported.
            ++Counts.BlockFailures;
            std::size_t inserted = 0;
            for (const int r : ARows)
                if (InsertOne(r)) ++inserted;
            // Every row went in alone: the block itself is what the table
            // does not take.
            if (inserted == ARows.size()) BlocksUsable = false;
            return;
        } catch (...) {
            exchange();
            throw;
        }
        exchange();
        ++Counts.Blocks;
        Counts.Inserted += static_cast<std::int64_t>(ARows.size());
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
            Statement* block = BlockFor(PendingCount, cls);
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
                if (Statement* smaller = BlockFor(static_cast<int>(fitting.size()), cls)) {
                    InsertBlock(*smaller, fitting);
                    fitting.clear();
                }
                done = true;
            }
        }
        if (!done)
            for (int r = 0; r < PendingCount; ++r) single.push_back(r);
        // The rows that did not go in a block, in the order they came.
        std::vector<int> rest;
        std::merge(fitting.begin(), fitting.end(), single.begin(), single.end(), std::back_inserter(rest));
        for (const int r : rest) InsertOne(r);
        // Large values do not keep their buffers.
        for (int r = 0; r < PendingCount; ++r)
            for (auto& value : Pending[r])
                if (ValueCapacity(value) > kKeptCapacity) value = Value();
        PendingCount = 0;
    }

    Attachment& Att;
    std::string Table;  // quoted
    std::vector<std::string> Columns;
    OnRefused Refused;
    std::vector<int> Charsets;  // by column: the character set its texts come in; -1: the connection's
    Stats Counts;

    // The statements go before the transaction they are bound to.
    std::unique_ptr<Transaction> Tr;
    std::unique_ptr<Statement> Insert;
    std::map<std::pair<int, int>, std::unique_ptr<Statement>> Blocks;  // by rows and size class
    std::string ColumnList;
    std::vector<std::string> Declarations;   // by column, when not a BLOB that travels as a VARCHAR
    std::vector<std::string> InlineCharset;  // by column: the VARCHAR's character set; empty: not inline
    std::vector<int> InlineBytesPerChar;
    bool HasInline = false;
    std::vector<std::size_t> InlineLimit[kInlineClasses];  // by class and column: bytes a value may have
    int Limit = 1;
    bool BlocksUsable = true;

    std::vector<std::vector<Value>> Pending;
    std::vector<std::int64_t> PendingTag;
    int PendingCount = 0;
    std::vector<Value> Flat;
};

BlockInsert::BlockInsert(Attachment& att, std::string table, std::vector<std::string> columns, OnRefused onRefused,
                         int blockRows, std::vector<int> charsets)
    : FImpl(std::make_unique<Impl>(att, std::move(table), std::move(columns), std::move(onRefused), blockRows,
                                   std::move(charsets))) {}

BlockInsert::~BlockInsert() = default;

void BlockInsert::Add(std::vector<Value>& row, std::int64_t tag) {
    Impl& impl = *FImpl;
    if (row.size() != impl.Columns.size())
        throw Error(fmt::format("A row of {} values for the {} columns of {}", row.size(), impl.Columns.size(),
                                impl.Table));
    impl.Pending[impl.PendingCount].swap(row);
    impl.PendingTag[impl.PendingCount] = tag;
    if (++impl.PendingCount == impl.Limit) impl.Flush();
}

void BlockInsert::Flush() { FImpl->Flush(); }

void BlockInsert::Commit() {
    FImpl->EnsureTransaction();
    FImpl->Flush();
    FImpl->Tr->Commit();
}

const BlockInsert::Stats& BlockInsert::Statistics() const { return FImpl->Counts; }

int BlockInsert::BlockRows() const { return FImpl->Limit; }

}  // namespace fb
