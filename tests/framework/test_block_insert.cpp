// Rows inserted many at a time, against the test server.
#include "framework/block_insert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/connect.h"
#include "support/test_env.h"

namespace {

using orvik::test::TestEnv;

// One record per call of the refusal callback: the tag given to Add, the refused row's first
// column as text, and the server's message, so a test can tell which row failed and why.
struct Refusal {
    std::int64_t Tag;
    std::string Value;  // the first column's value
    std::string Message;
};

// Each test gets a fresh database, attached in ISO8859_1 as both connection and default character
// set so single-byte texts travel byte for byte; without a server SetUp skips and the body never
// runs.
class FbBlockInsert : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
        const TestEnv& env = TestEnv::Get();
        fb::AttachOptions options;
        options.ConnectString = env.RemoteDatabase(env.NewDatabasePath("block_insert"));
        options.User = env.User();
        options.Password = env.Password();
        options.CharacterSet = "ISO8859_1";
        options.DefaultCharacterSet = "ISO8859_1";
        Att = fb::Attachment::Create(orvik::test::SharedClientLibraries().Get(env.ClientLibrary()), options);
    }

    // Runs one statement in its own transaction and commits it, so the table exists and is visible
    // before a BlockInsert opens on it.
    void Ddl(const std::string& sql) {
        fb::Transaction tr(*Att);
        tr.ExecuteImmediate(sql);
        tr.Commit();
    }

    // The callback appends to Refused; row.at(0) throws std::out_of_range on an empty row instead
    // of reading past it.
    std::unique_ptr<fb::BlockInsert> Open(const std::string& table, std::vector<std::string> columns,
                                          int blockRows) {
        return std::make_unique<fb::BlockInsert>(
            *Att, table, std::move(columns),
            [this](std::int64_t tag, const std::vector<fb::Value>& row, const std::string& message) {
                Refused.push_back({tag, row.at(0).AsString(), message});
            },
            blockRows);
    }

    // Runs a query in a read-only transaction and copies every fetched row out, so the results
    // stay usable after the statement and transaction are gone.
    std::vector<std::vector<fb::Value>> Rows(const std::string& sql) {
        fb::Transaction tr(*Att, fb::Transaction::Mode::ReadOnly);
        fb::Statement st(*Att, tr, sql);
        st.Execute();
        std::vector<std::vector<fb::Value>> rows;
        while (st.Fetch()) rows.push_back(st.Row());
        return rows;
    }
    // The table name is pasted into the SQL as given, so a name that needs quotes must be passed
    // already quoted.
    std::int64_t Count(const std::string& table) { return Rows("SELECT COUNT(*) FROM " + table)[0][0].AsInt64(); }

    std::unique_ptr<fb::Attachment> Att;
    std::vector<Refusal> Refused;
};

TEST_F(FbBlockInsert, RowsGoInBlocksAndStayOnlyWhenCommitted) {
    // A name that needs its quotes, inner quote included.
    Ddl(R"(CREATE TABLE "Items ""x""" (ID INTEGER NOT NULL, "Name" VARCHAR(20)))");
    // Open takes the name as stored, unquoted, while SQL built by Rows and Count needs the quoted
    // spelling.
    const std::string table = "Items \"x\"";
    const std::string quoted = R"("Items ""x""")";
    auto insert = Open(table, {"ID", "Name"}, 10);
    // With no array column, the block size asked for is kept; the array test gets 1 instead.
    EXPECT_EQ(insert->BlockRows(), 10);

    std::vector<fb::Value> wrong{fb::Value::Int(1)};
    // One value for two columns throws before anything is sent, and the later total of 25 shows
    // the bad row was never counted.
    EXPECT_THROW(insert->Add(wrong, 0), fb::Error) << "a row of the wrong width";

    // With a block size of 10, rows 10 and 20 complete two blocks; rows 21 to 25 are still waiting
    // when Statistics is read.
    for (int i = 1; i <= 25; ++i) {
        std::vector<fb::Value> row{fb::Value::Int(i), fb::Value::Text("name " + std::to_string(i))};
        insert->Add(row, i);
    }
    EXPECT_EQ(insert->Statistics().Blocks, 2) << "each full block is sent at once";
    insert->Commit();
    const auto& stats = insert->Statistics();
    EXPECT_EQ(stats.Inserted, 25);
    // Commit sends the five waiting rows as a third, shorter block.
    EXPECT_EQ(stats.Blocks, 3);
    EXPECT_EQ(stats.SingleRows, 0);
    EXPECT_EQ(stats.Prepared, 3);  // the one-row INSERT, the blocks of 10 and of 5
    EXPECT_TRUE(Refused.empty());
    const auto sums = Rows("SELECT COUNT(*), SUM(ID), COUNT(DISTINCT \"Name\") FROM " + quoted);
    EXPECT_EQ(sums[0][0].AsInt64(), 25);
    // IDs 1 to 25 sum to 25 × 26 / 2 = 325.
    EXPECT_EQ(sums[0][1].AsInt64(), 25 * 26 / 2);
    // 25 distinct names show each row carried its own Name.
    EXPECT_EQ(sums[0][2].AsInt64(), 25);

    // Rows sent but not committed go with the object.
    for (int i = 26; i <= 30; ++i) {
        std::vector<fb::Value> row{fb::Value::Int(i), fb::Value::Null()};
        insert->Add(row, i);
    }
    // Flush sends rows 26 to 30 without committing, and Inserted already counts them: 30, though
    // the table keeps only 25.
    insert->Flush();
    EXPECT_EQ(insert->Statistics().Inserted, 30);
    // Destroyed without Commit, the object leaves only the committed rows; Count gets the quoted
    // name because it pastes it into SQL.
    insert.reset();
    EXPECT_EQ(Count(quoted), 25);
}

TEST_F(FbBlockInsert, ARefusedRowFallsBackOneByOneWithTheServersMessage) {
    // Two rows will fail on the server: row 7 with NULL in the NOT NULL NAME, and row 13 against
    // CK_T.
    Ddl("CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(10) NOT NULL, CONSTRAINT CK_T CHECK (ID <> 13))");
    auto insert = Open("T", {"ID", "NAME"}, 10);
    for (int i = 1; i <= 25; ++i) {
        std::vector<fb::Value> row{fb::Value::Int(i), i == 7 ? fb::Value::Null() : fb::Value::Text("n")};
        // Tags are 100 + i, so the checks can tell the tag (107) from the first column's value
        // ("7").
        insert->Add(row, 100 + i);
    }
    insert->Commit();

    // Blocks 1–10 and 11–20 each hold one bad row, so both fail and are re-sent row by row; rows
    // 21–25 go as one block at Commit.
    ASSERT_EQ(Refused.size(), 2u);
    EXPECT_EQ(Refused[0].Tag, 107);
    EXPECT_EQ(Refused[0].Value, "7");
    EXPECT_NE(Refused[0].Message.find("validation error for column \"T\".\"NAME\""), std::string::npos)
        << Refused[0].Message;
    EXPECT_EQ(Refused[1].Tag, 113);
    EXPECT_EQ(Refused[1].Value, "13");
    EXPECT_NE(Refused[1].Message.find("Operation violates CHECK constraint CK_T"), std::string::npos)
        << Refused[1].Message;

    const auto& stats = insert->Statistics();
    // 25 rows less the 2 refused leaves 23; each failed block yields 9 good single rows, 9 + 9 =
    // 18.
    EXPECT_EQ(stats.Inserted, 23);
    EXPECT_EQ(stats.Rejected, 2);
    // A failed block counts in BlockFailures, never in Blocks.
    EXPECT_EQ(stats.BlockFailures, 2);
    EXPECT_EQ(stats.SingleRows, 18);  // the two failed blocks' good rows
    EXPECT_EQ(stats.Blocks, 1);       // the last five
    std::string ids;
    for (const auto& row : Rows("SELECT ID FROM T ORDER BY ID")) ids += row[0].AsString() + " ";
    // The IDs come back in order without 7 and 13, so every good row of a failed block was kept.
    EXPECT_EQ(ids, "1 2 3 4 5 6 8 9 10 11 12 14 15 16 17 18 19 20 21 22 23 24 25 ");
}

TEST_F(FbBlockInsert, BlobsTravelInTheSmallestSizeClassThatFitsThem) {
    Ddl("CREATE TABLE B (ID INTEGER NOT NULL, TXT BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE 0)");
    // Blocks of four rows, so each group of four Adds below makes one flush.
    auto insert = Open("B", {"ID", "TXT", "BIN"}, 4);

    std::string binary;
    // The bytes cycle through 0 to 255, zero included, so the BIN round trip covers every byte
    // value.
    for (int i = 0; binary.size() < 40000; ++i) binary += static_cast<char>(i % 256);
    // One flush of four rows each; the longest value of a flush decides its class.
    const std::vector<std::size_t> longest{100, 1000, 20000, 40000};
    std::vector<std::pair<std::string, std::string>> sent;
    int id = 0;
    for (const std::size_t size : longest) {
        for (int r = 0; r < 4; ++r) {
            // Only the third row of each group is long; the others have 10 bytes, so that row
            // alone decides the group's class.
            const std::size_t bytes = r == 2 ? size : 10;
            std::string text(bytes, static_cast<char>('a' + r));
            text[0] = '\xE9';  // an ISO8859_1 letter
            // Starting at offset r gives each row of a group different bytes.
            const std::string bin = binary.substr(static_cast<std::size_t>(r), bytes);
            sent.emplace_back(text, bin);
            // Blob's second argument matches each column's sub type: 1 for the text TXT, 0 for
            // BIN.
            std::vector<fb::Value> row{fb::Value::Int(++id), fb::Value::Blob(text, 1), fb::Value::Blob(bin, 0)};
            insert->Add(row, id);
        }
    }
    insert->Commit();

    const auto& stats = insert->Statistics();
    EXPECT_TRUE(Refused.empty());
    // Four groups of four make 16 rows, none refused.
    EXPECT_EQ(stats.Inserted, 16);
    // Classes of 256, 4096 and 32765 bytes; the last flush sends three rows
    // in a block and its 40000-byte row alone.
    EXPECT_EQ(stats.Blocks, 4);
    EXPECT_EQ(stats.SingleRows, 1);
    EXPECT_EQ(stats.BlockFailures, 0);
    EXPECT_EQ(stats.Prepared, 5);  // the INSERT, blocks of 4 in each class, a block of 3

    const auto rows = Rows("SELECT TXT, BIN FROM B ORDER BY ID");
    // Rows come back by ID, the order they were added in, so row r is compared with sent[r] in
    // both columns.
    ASSERT_EQ(rows.size(), sent.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r][0].AsString(), sent[r].first) << "row " << r + 1;
        EXPECT_EQ(rows[r][1].AsString(), sent[r].second) << "row " << r + 1;
    }
}

TEST_F(FbBlockInsert, TextsInAnotherCharacterSetArriveAsTheSameCharacters) {
    Ddl("CREATE TABLE C (ID INTEGER NOT NULL, LATIN VARCHAR(4), WIN VARCHAR(4) CHARACTER SET WIN1252, "
        "MEMO BLOB SUB_TYPE TEXT, CONSTRAINT CK_C CHECK (ID <> 3))");
    // Through a UTF8 connection, with the texts given in ISO8859_1 (21) and
    // WIN1252 (53): the server converts them into each column's own.
    fb::AttachOptions options;
    const TestEnv& env = TestEnv::Get();
    // Reading the database's own path through the fixture's attachment lets a second, UTF8
    // attachment open the same file.
    options.ConnectString = env.RemoteDatabase(Rows("SELECT MON$DATABASE_NAME FROM MON$DATABASE")[0][0].AsString());
    options.User = env.User();
    options.Password = env.Password();
    options.CharacterSet = "UTF8";
    fb::Attachment utf8(orvik::test::SharedClientLibraries().Get(env.ClientLibrary()), options);
    // The last argument has one entry per column in the order listed; -1 sits at the integer ID.
    fb::BlockInsert insert(
        utf8, "C", {"ID", "LATIN", "WIN", "MEMO"},
        [this](std::int64_t tag, const std::vector<fb::Value>& row, const std::string& message) {
            Refused.push_back({tag, row.at(0).AsString(), message});
        },
        10, {-1, 21, 53, 21});
    // 40001 bytes, more than the 32765-byte largest class.
    const std::string longMemo = "\xE9" + std::string(40000, 'a');  // longer than any block takes
    // Row 2's two bytes are given as ISO8859_1, so they count as two characters, as the expected
    // read shows.
    const std::vector<std::vector<fb::Value>> rows{
        {fb::Value::Int(1), fb::Value::Text("\xE9"), fb::Value::Text("\x80"), fb::Value::Blob("\xE7\xE3o", 1)},
        {fb::Value::Int(2), fb::Value::Text("\xC3\xA9"), fb::Value::Text("A"), fb::Value::Blob(longMemo, 1)},
        // The check fails the block: the rows go one by one.
        {fb::Value::Int(3), fb::Value::Text("x"), fb::Value::Null(), fb::Value::Null()},
        // Four characters, five bytes in UTF-8: too long only if misread.
        {fb::Value::Int(4), fb::Value::Text("\xE9\xE9\xE9\xE9"), fb::Value::Null(), fb::Value::Null()},
        {fb::Value::Int(5), fb::Value::Text("ABCDE"), fb::Value::Null(), fb::Value::Null()},
    };
    // Each row's ID is also its tag.
    for (auto row : rows) insert.Add(row, row[0].AsInt64());
    insert.Commit();

    // Rows 3 and 5 are refused: 3 by CK_C, and 5 because five characters do not fit VARCHAR(4).
    ASSERT_EQ(Refused.size(), 2u);
    EXPECT_NE(Refused[0].Message.find("CK_C"), std::string::npos) << Refused[0].Message;
    EXPECT_NE(Refused[1].Message.find("string right truncation"), std::string::npos) << Refused[1].Message;
    fb::Transaction tr(utf8, fb::Transaction::Mode::ReadOnly);
    fb::Statement st(utf8, tr, "SELECT ID, LATIN, WIN, MEMO FROM C ORDER BY ID");
    st.Execute();
    std::vector<std::string> read;
    while (st.Fetch()) {
        std::string line;
        // Each value is cut to its first 8 bytes of UTF-8: the memo's first character takes 2
        // bytes, leaving 6 of its a's; NULLs come out empty.
        for (const auto& value : st.Row()) line += (line.empty() ? "" : "|") + value.AsString().substr(0, 8);
        read.push_back(line);
    }
    // Read through the UTF8 attachment, so the expected strings are UTF-8; rows 3 and 5 are
    // absent.
    EXPECT_EQ(read, (std::vector<std::string>{"1|é|€|ção", "2|Ã©|A|éaaaaaa", "4|éééé||"}));
}

// Through a UTF8 connection a BLOB travels in a block as a VARCHAR of so
// many characters, described as four bytes each: a text of more characters
// than the smaller class takes, though of fewer bytes than its description,
// goes in the next class, not into a block that fails (which would send the
// whole table row by row).
TEST_F(FbBlockInsert, ThroughUtf8ALongTextGoesInTheClassItsCharactersFit) {
    Ddl("CREATE TABLE U (ID INTEGER NOT NULL, MEMO BLOB SUB_TYPE TEXT)");
    fb::AttachOptions options;
    const TestEnv& env = TestEnv::Get();
    options.ConnectString = env.RemoteDatabase(Rows("SELECT MON$DATABASE_NAME FROM MON$DATABASE")[0][0].AsString());
    options.User = env.User();
    options.Password = env.Password();
    options.CharacterSet = "UTF8";
    fb::Attachment utf8(orvik::test::SharedClientLibraries().Get(env.ClientLibrary()), options);
    fb::BlockInsert insert(
        utf8, "U", {"ID", "MEMO"},
        [this](std::int64_t tag, const std::vector<fb::Value>& row, const std::string& message) {
            Refused.push_back({tag, row.at(0).AsString(), message});
        },
        4);
    // The first flush's longest text is 1000 characters, the second's 60; both must go as whole
    // blocks for the counts below to hold.
    const std::vector<std::size_t> lengths{10, 300, 20, 1000, 30, 40, 50, 60};
    for (std::size_t r = 0; r < lengths.size(); ++r) {
        std::vector<fb::Value> row{fb::Value::Int(static_cast<int>(r) + 1),
                                   fb::Value::Blob(std::string(lengths[r], static_cast<char>('a' + r)), 1)};
        insert.Add(row, static_cast<std::int64_t>(r) + 1);
    }
    insert.Commit();

    const auto& stats = insert.Statistics();
    EXPECT_TRUE(Refused.empty());
    EXPECT_EQ(stats.Inserted, 8);
    EXPECT_EQ(stats.BlockFailures, 0);
    EXPECT_EQ(stats.SingleRows, 0);
    // 8 rows at four per flush make two blocks, neither failing, so no row goes singly.
    EXPECT_EQ(stats.Blocks, 2);
    fb::Transaction tr(utf8, fb::Transaction::Mode::ReadOnly);
    // CHAR_LENGTH counts characters, so the lengths read back must equal those sent.
    fb::Statement st(utf8, tr, "SELECT CHAR_LENGTH(MEMO) FROM U ORDER BY ID");
    st.Execute();
    std::vector<std::size_t> read;
    while (st.Fetch()) read.push_back(static_cast<std::size_t>(st.Row()[0].AsInt64()));
    EXPECT_EQ(read, lengths);
}

// A block cannot take arrays: the rows of a table with an array column go
// one by one, their arrays whole, a NULL array as NULL, and a refused array
// with the server's message.
TEST_F(FbBlockInsert, ATableWithAnArrayColumnGoesRowByRow) {
    Ddl("CREATE TABLE ARR (ID INTEGER NOT NULL, GRID INTEGER[0:1,-1:0], NOTE VARCHAR(10))");
    auto insert = Open("ARR", {"ID", "GRID", "NOTE"}, 10);
    // Asked for 10, the block size drops to 1 because of the array column.
    EXPECT_EQ(insert->BlockRows(), 1);
    // Bounds [0:1] and [-1:0], matching the column, give 2 × 2 = 4 elements.
    const fb::ArrayDesc grid{fb::SqlType::Long, 0, 4, 0, {{0, 1}, {-1, 0}}};
    const auto I = [](std::int64_t AValue) { return fb::Value::Int(AValue); };
    // Row 6's first dimension [0:2] gives 3 × 2 = 6 elements; row 3 keeps a default Value, which
    // comes back as a NULL array.
    for (int i = 1; i <= 6; ++i) {
        fb::Value array;
        if (i == 6)  // beyond the column's bounds
            array = fb::Value::Array(fb::ArrayDesc{fb::SqlType::Long, 0, 4, 0, {{0, 2}, {-1, 0}}},
                                     {I(1), I(2), I(3), I(4), I(5), I(6)});
        else if (i != 3)
            array = fb::Value::Array(grid, {I(i), I(i * 10), I(i * 100), I(-i)});
        std::vector<fb::Value> row{I(i), array, fb::Value::Text("n")};
        insert->Add(row, i);
    }
    insert->Commit();

    const auto& stats = insert->Statistics();
    EXPECT_EQ(stats.Inserted, 5);
    EXPECT_EQ(stats.Rejected, 1);
    // No block is attempted, so Blocks and BlockFailures stay 0; SingleRows counts only the five
    // rows that went in.
    EXPECT_EQ(stats.Blocks, 0);
    EXPECT_EQ(stats.BlockFailures, 0);
    EXPECT_EQ(stats.SingleRows, 5);
    ASSERT_EQ(Refused.size(), 1u);
    EXPECT_EQ(Refused[0].Tag, 6);
    std::string read;
    for (const auto& row : Rows("SELECT ID, GRID IS NULL, GRID[0,-1], GRID[0,0], GRID[1,-1], GRID[1,0] "
                                "FROM ARR ORDER BY ID")) {
        // IsNull is tested first, so a NULL prints as "null" instead of going through AsString.
        for (const auto& value : row) read += value.IsNull() ? "null " : value.AsString() + " ";
        read += "| ";
    }
    // The last subscript varies fastest: for row 2, [0,-1] = 2, [0,0] = 20, [1,-1] = 200, [1,0] =
    // -2.
    EXPECT_EQ(read,
              "1 FALSE 1 10 100 -1 | 2 FALSE 2 20 200 -2 | 3 TRUE null null null null | "
              "4 FALSE 4 40 400 -4 | 5 FALSE 5 50 500 -5 | ");
}

TEST_F(FbBlockInsert, AMissingTableOrColumnIsTheServersError) {
    Ddl("CREATE TABLE T (ID INTEGER)");
    try {
        // The constructor itself throws fb::Error naming the missing object, so nothing is
        // returned.
        Open("NO_SUCH_TABLE", {"ID"}, 10);
        // FAIL() returns from the test body rather than throwing, so the catch below cannot
        // swallow it.
        FAIL() << "a missing table must be refused";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
    }
    try {
        Open("T", {"ID", "EXTRA"}, 10);
        FAIL() << "a missing column must be refused";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("EXTRA"), std::string::npos) << e.what();
    }
}

}  // namespace
