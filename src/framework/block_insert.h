// Rows inserted into one table many at a time.
//
// Rows are gathered into blocks and each block goes to the server as one
// multi-row EXECUTE BLOCK statement: one round trip for up to a block's
// rows. Its parameters are declared TYPE OF COLUMN, so every value is
// converted as the column itself would convert it; a BLOB (binary, or text
// of a known character set) travels as a VARCHAR of the same bytes, in the
// smallest of a few size classes its values fit, so that a block needs no
// BLOB calls. Each block size and class is prepared once, at its first use.
// Rows whose BLOBs are longer than the largest class go with the one-row
// INSERT, and so do all rows of a table with an array column (a block
// cannot take arrays).
//
// A block fails or succeeds as a whole. When it fails, its rows are
// inserted one by one with the one-row INSERT: the good rows are kept and
// every refused row is handed to the caller with the server's message.
// Only a failure of the connection or of the database (IsFatal) is thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/fb_client.h"

namespace fb {

class BlockInsert {
public:
    static constexpr int kBlockRows = 100;

    // What the inserts did so far.
    struct Stats {
        std::int64_t Inserted = 0;    // rows the table took
        std::int64_t Rejected = 0;    // rows the table refused
        int Blocks = 0;               // blocks the table took whole
        int BlockFailures = 0;        // blocks that failed and were retried row by row
        std::int64_t SingleRows = 0;  // rows sent through the one-row INSERT
        int Prepared = 0;             // statements prepared
    };

    // A refused row: the tag it was added with, its values and the server's
    // message.
    using OnRefused =
        std::function<void(std::int64_t tag, const std::vector<Value>& row, const std::string& message)>;

    // Prepares the one-row INSERT of COLUMNS (names as the catalogue holds
    // them, unquoted) into TABLE on ATT, in a transaction of its own, and
    // reads from the table's catalogue how its BLOB columns can travel.
    // Fails with the server's message when the table or a column is
    // missing. A block holds at most BLOCKROWS rows (fewer when the table
    // has many columns); below two rows, and in a table with an array
    // column, every row goes alone.
    //
    // CHARSETS gives, by column, the character set the column's texts and
    // text BLOBs come in (Statement::SetTextCharset); a missing entry or -1:
    // the connection's. The server converts them into the column's own.
    BlockInsert(Attachment& att, std::string table, std::vector<std::string> columns, OnRefused onRefused,
                int blockRows = kBlockRows, std::vector<int> charsets = {});
    ~BlockInsert();
    BlockInsert(const BlockInsert&) = delete;
    BlockInsert& operator=(const BlockInsert&) = delete;

    // Adds a row of one value per column. Its values are taken by exchange:
    // ROW gets back the buffers of an earlier row, to be filled again. A
    // full block is sent at once.
    void Add(std::vector<Value>& row, std::int64_t tag);

    // Sends the rows added so far; the transaction is started again first
    // when it was committed.
    void Flush();

    // Sends the rows added so far and commits them (also when there are
    // none). The next row starts the transaction again; the prepared
    // statements stay.
    void Commit();

    const Stats& Statistics() const;
    // Rows of a full block; 1 when rows go one by one.
    int BlockRows() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

}  // namespace fb
