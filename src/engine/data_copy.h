// Copying the rows of one table from the source into the target.
//
// The source is read forward-only on a thread of its own, in chunks of a
// bounded size, while the calling thread inserts: memory stays flat however
// large the table is, and reading and writing use two cores. Short BLOBs of
// the source come inside the row (cast on the server), long ones through
// the BLOB calls.
//
// A source of SQL dialect 1 keeps a NUMERIC or DECIMAL of more than nine
// digits as DOUBLE PRECISION with a scale, without rounding or a range
// check on store; the target declares it NUMERIC(18, scale). Such a value
// is sent as the exact scaled number (ScaleToDeclared): rounded to the
// scale (counted in Rounded), and refused with its reason, like a row the
// target refuses, when it does not fit or is not a number.
//
// Rows go to the target in transactions of ABatchRows rows (an apply), each
// committed. Inside a transaction they are inserted in multi-row blocks of
// up to ABlockRows rows (fb::BlockInsert). When a block fails, its rows are
// inserted one by one: the good rows are kept, every refused row is handed
// to the caller with the server's message, and the copy goes on. Only a
// failure of the connection itself ends the copy.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/models.h"
#include "framework/block_insert.h"
#include "framework/connection.h"
#include "framework/fb_client.h"

namespace orvik {

// What the copy of one table did.
struct TDataCopyStats {
    std::string Table;
    std::int64_t Total = 0;        // rows the source counted before reading
    std::int64_t Read = 0;         // rows read from the source
    std::int64_t Inserted = 0;     // rows the target took
    std::int64_t Rejected = 0;     // rows the target refused
    int Transactions = 0;          // applies: transactions started and committed
    int LastBatchRows = 0;         // rows of the last apply (0: an empty apply)
    int Blocks = 0;                // multi-row blocks the target took whole
    int BlockFailures = 0;         // blocks that failed and were retried row by row
    std::int64_t SingleRows = 0;   // rows sent through the one-row INSERT
    int Prepared = 0;              // statements prepared on the target
    bool Stopped = false;          // the copy was asked to stop before the end
    int Parts = 1;                 // pieces the table was copied in: key ranges, or 1 for the whole
    // Values of a NUMERIC that a dialect 1 source keeps as DOUBLE PRECISION
    // which had digits beyond the scale and were rounded to it, and the
    // columns (quoted) they were in.
    std::int64_t Rounded = 0;
    std::vector<std::string> RoundedColumns;
};

// A piece of a table by the first column of its primary key, an integer
// (never NULL): the rows whose value is at least From (when set) and below
// Below (when set).
struct TKeyRange {
    std::string Column;  // as the catalogue holds it
    std::optional<std::int64_t> From;
    std::optional<std::int64_t> Below;
    // The column is a BIGINT. Firebird 3 files the smallest BIGINT in an
    // index between -1 and 0, so that a search of the index by a range
    // misses it; the range without a From names it apart.
    bool Int64 = false;

    // The condition, with a "?" for each bound (Params gives them in order).
    std::string Condition() const;
    std::vector<fb::Value> Params() const;
};

// What a copy takes of its table: every row, or the rows of one key range.
struct TCopyPart {
    std::optional<TKeyRange> Range;
    // False: the rows are not counted before the copy (the caller knows
    // them); Total() is then 0.
    bool Count = true;
};

// How a table is to be copied: its rows, and, when it is large enough and
// its first key column is an integer, the key ranges it is split into.
struct TTablePlan {
    std::int64_t Rows = 0;
    std::vector<TKeyRange> Ranges;  // empty: the table is copied whole
};

// Counts the rows of ATABLE in ATRANSACTION of ASOURCE. A table with at
// least twice ARANGEROWS rows whose first key column is an integer is split
// by that column's values into at most AMOSTRANGES ranges of about equal
// width, none of fewer than ARANGEROWS rows on average; one pass over the
// table gives the count and the key's bounds.
TTablePlan PlanTable(fb::Attachment& ASource, fb::Transaction& ATransaction, const TStructData_Model& ATable,
                     std::int64_t ARangeRows, int AMostRanges);

// A row the target refused.
struct TRejectedRow {
    std::int64_t RecordNumber = 0;  // 1-based, in the source's order
    std::string Row;                // "KEY" = value, ... (all columns when the table has no key)
    std::string Message;            // the server's message
};

// The thread that reads the source. One serves every table of a copy, so
// that a run starts one thread, however many tables it copies.
class TCopyWorker {
public:
    TCopyWorker();
    // Waits for the job at hand, drops the others and ends the thread.
    ~TCopyWorker();
    TCopyWorker(const TCopyWorker&) = delete;
    TCopyWorker& operator=(const TCopyWorker&) = delete;

    void Post(std::function<void()> AJob);

private:
    void Loop();

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FJobs;
    bool FStop = false;
    std::thread FThread;
};

class TTableCopy {
public:
    static constexpr int kBlockRows = fb::BlockInsert::kBlockRows;

    // Starts a read-only transaction on ASOURCE, counts the rows of the
    // table ATABLE names and prepares the SELECT of its columns (ATABLE's
    // COLUMNS) in the order of its key (KEY_COLUMNS). AREADER reads the rows
    // while Run inserts; it must outlive this object.
    //
    // APART chooses the rows: a key range (read in its own transaction, so
    // that several copies of one table can run at once) and whether they
    // are counted first.
    TTableCopy(TCopyWorker& AReader, fb::Attachment& ASource, fb::Attachment& ATarget,
               const TStructData_Model& ATable, int ABatchRows, int ABlockRows = kBlockRows,
               const TCopyPart& APart = {});
    ~TTableCopy();
    TTableCopy(const TTableCopy&) = delete;
    TTableCopy& operator=(const TTableCopy&) = delete;

    std::int64_t Total() const;

    // True when the rows are read in the order of a key the copy knows.
    bool Keyed() const;
    // Only the source's rows whose key comes after AKEY (one value per key
    // column, in key order) are copied: a copy that continues where an
    // earlier one stopped. Call before Run; needs Keyed().
    void StartAfter(const std::vector<fb::Value>& AKey);
    // The source's rows of this copy whose key comes after AKEY; needs
    // Keyed().
    std::int64_t RowsAfter(const std::vector<fb::Value>& AKey);

    // Prepares the one-row INSERT of the source's columns into the target's
    // table; fails with the server's message when the target lacks the table
    // or a column.
    void PrepareTarget();

    // Asked before every row: true ends the copy there. The rows taken
    // before are committed (Stats().Stopped tells such a copy).
    void SetStopCheck(std::function<bool()> AStopCheck);

    // Copies the first AROWS rows only (in the order of the key), and
    // counts no more than these in Total(); 0: every row.
    void SetRowLimit(std::int64_t ARows);

    // Copies every row. AONROW runs on the calling thread for every row taken
    // from the source, before it is inserted; AONREJECT for every row the
    // target refused. Throws on a failure of the source, of a commit or of a
    // connection; the open transaction on the target is then rolled back.
    void Run(const std::function<void()>& AOnRow, const std::function<void(const TRejectedRow&)>& AOnReject);

    const TDataCopyStats& Stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// Rows of the table ATABLE (a quoted name) in the database of AATTACHMENT;
// with ARANGE, those of the range only.
std::int64_t CountRows(fb::Attachment& AAttachment, const std::string& ATable, const TKeyRange* ARange = nullptr);

// The greatest key the table of ATABLE (its KEY_COLUMNS) holds in the
// database of AATTACHMENT (with ARANGE: in the range), one value per key
// column; empty when there is no such row or the table has no key.
std::vector<fb::Value> LastKey(fb::Attachment& AAttachment, const TStructData_Model& ATable,
                               const TKeyRange* ARange = nullptr);

// Deletes the rows of ATABLE (with ARANGE: of the range) in the database of
// AATTACHMENT, committed.
void DeleteRows(fb::Attachment& AAttachment, const TStructData_Model& ATable, const TKeyRange* ARange = nullptr);

// The tables a foreign key of the database of AATTACHMENT makes each table
// refer to (names as the catalogue holds them; a table referring to itself
// included): a row of such a table can go in only after the row it refers
// to.
std::map<std::string, std::set<std::string>> ForeignKeyParents(fb::Attachment& AAttachment);

// The file that lists the rows the target refused, one block per row. It
// is created (replacing an earlier one) at the first row it gets, readable
// by its owner only: it holds row data.
class TRejectFile {
public:
    explicit TRejectFile(std::string AFileName) : FFileName(std::move(AFileName)) {}
    const std::string& FileName() const { return FFileName; }
    // The absolute path of the file.
    std::string FullPath() const;
    void Write(const std::string& ATable, const TRejectedRow& ARow);

private:
    std::string FFileName;
    std::ofstream FFile;
};

// The file the rows refused by the target go to: "DataRejects" + system +
// ".txt", in the current folder.
std::string RejectFileName(const std::string& AShortSystemName);

// Texts of the data copy that the fixed catalogue does not have.
namespace copy_txt {
inline constexpr std::string_view RejectFilePrefix = "DataRejects";
inline constexpr std::string_view NotFoundInSource = " not found in the source";
inline constexpr std::string_view RecordsRefused = " records refused by the target, written to ";
inline constexpr std::string_view CompleteAlready = " Complete already: ";
}  // namespace copy_txt

}  // namespace orvik
