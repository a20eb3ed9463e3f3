// Array columns through the client layer, against the real test server:
// written with the slice functions, checked element by element with the
// server's own element reads (SELECT COL[i, j]), copied between tables,
// databases and copies of the client library.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/fb_api.h"
#include "framework/fb_client.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using orvik::test::TestEnv;

// Source file that CopiedClient copies, so that a second client library exists under another path.
constexpr const char* kSystemClientFile = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";

// Every element type Firebird 3 allows in an array, bounds not starting at 1,
// two and three dimensions.
constexpr const char* kArrayTable = R"(CREATE TABLE %s (
    ID INTEGER NOT NULL PRIMARY KEY,
    A_INT INTEGER[1:5],
    A_VC VARCHAR(15)[0:3],
    A_NUM NUMERIC(9,2)[2],
    A_DBL DOUBLE PRECISION[1:2,1:3],
    A_DATE DATE[3],
    A_TS TIMESTAMP[-1:1],
    A_CH CHAR(3)[2],
    A_SI SMALLINT[0:1,1:2,-1:0],
    A_BI BIGINT[2],
    A_N18 NUMERIC(18,4)[2],
    A_DEC DECIMAL(4,1)[2],
    A_FL FLOAT[2],
    A_TM TIME[2],
    A_BOOL BOOLEAN[2]);
)";

// Column list shared by every 15-placeholder INSERT and every SELECT here. It follows the order of
// kArrayTable, so in each fetched row index 0 is ID and the array columns start at index 1.
constexpr const char* kArrayColumns =
    "ID, A_INT, A_VC, A_NUM, A_DBL, A_DATE, A_TS, A_CH, A_SI, A_BI, A_N18, A_DEC, A_FL, A_TM, A_BOOL";

// Substitutes the table name for the first "%s". kArrayTable holds exactly one, so ARRS and
// ARRS_COPY get identical columns, which lets rows be copied column for column.
std::string ArrayTable(const std::string& name) {
    std::string ddl = kArrayTable;
    ddl.replace(ddl.find("%s"), 2, name);
    return ddl;
}

// Builds attach options from the test environment's server, user and password. The default
// ISO8859_1 matches the character set the fixture database is created in; the character set test
// passes UTF8 or NONE instead to see conversions.
fb::AttachOptions Remote(const std::string& path, const std::string& charset = "ISO8859_1") {
    const TestEnv& env = TestEnv::Get();
    fb::AttachOptions options;
    options.ConnectString = env.RemoteDatabase(path);
    options.User = env.User();
    options.Password = env.Password();
    options.CharacterSet = charset;
    return options;
}

// The system client and a copy of it under another path: each is loaded
// into a namespace of its own.
std::shared_ptr<fb::ClientLibrary> SystemClient() {
    // Fetched by path from the shared set of client libraries that the test support code keeps.
    return orvik::test::SharedClientLibraries().Get(TestEnv::Get().ClientLibrary());
}

// The copy is made only when it is not already there, so later calls reuse it. Its path differs
// from the system client's, and RowsCopyThroughFetchAndBind asserts that the two attachments end
// up with different library objects.
std::shared_ptr<fb::ClientLibrary> CopiedClient() {
    const fs::path copy = fs::path(TestEnv::Get().TempDir()) / "arrays" / "libfbclient-arrays.so.2";
    if (!fs::exists(copy)) {
        fs::create_directories(copy.parent_path());
        fs::copy_file(kSystemClientFile, copy);
    }
    return orvik::test::SharedClientLibraries().Get(copy.string());
}

template <class T>
fb::Value V(T value) {
    return fb::Value(fb::Value::Storage(std::move(value)));
}
fb::Value I(int64_t v) { return fb::Value::Int(v); }
fb::Value S(std::string v) { return fb::Value::Text(std::move(v)); }
// Scaled integer: N(12345, -2) reads as 123.45, and N(-9999, -1) as -999.9.
fb::Value N(int64_t v, int scale) { return V(fb::Scaled{v, scale}); }

// Takes the element type, scale and length from SHAPE but replaces its bounds. This way a value
// can cover only part of a column's bounds (row 3 of the fixture) or wrong bounds (the refusal
// cases).
fb::Value Array(const fb::ArrayDesc& shape, std::vector<fb::ArrayBound> bounds, std::vector<fb::Value> elements) {
    fb::ArrayDesc desc = shape;
    desc.Bounds = std::move(bounds);
    return fb::Value::Array(std::move(desc), std::move(elements));
}

// The variant index goes in front of the text, so a failure message shows when two values print
// alike but are held as different types.
std::string Show(const fb::Value& value) { return fmt::format("#{} {}", value.Data().index(), value.AsString()); }

// Two values count as equal only when both the variant alternative and the printed text agree. An
// integer 1 and the text "1" therefore differ.
bool Same(const fb::Value& a, const fb::Value& b) {
    return a.Data().index() == b.Data().index() && a.AsString() == b.AsString();
}

// Every subscript of BOUNDS in storage order.
std::vector<std::vector<int>> AllSubscripts(const std::vector<fb::ArrayBound>& bounds) {
    // Starts from one empty prefix and, for each dimension, extends every prefix with each index
    // from Lower to Upper, so the last subscript runs fastest. For example, bounds {1,2},{0,1}
    // give 1,0 / 1,1 / 2,0 / 2,1. Empty bounds give a single empty subscript.
    std::vector<std::vector<int>> all{{}};
    for (const fb::ArrayBound& bound : bounds) {
        std::vector<std::vector<int>> longer;
        for (const auto& prefix : all)
            for (int i = bound.Lower; i <= bound.Upper; ++i) {
                longer.push_back(prefix);
                longer.back().push_back(i);
            }
        all = std::move(longer);
    }
    return all;
}

// Comma-joined form, e.g. "0,1,0", used both in SQL element reads and in messages.
std::string Joined(const std::vector<int>& subscripts) { return fmt::format("{}", fmt::join(subscripts, ",")); }

// The server's own reading of every element of TABLE.COLUMN in row ID
// (bounds from COLUMN's description), or one NULL when the array is NULL.
std::vector<fb::Value> ServerElements(fb::Attachment& att, const std::string& table, const std::string& column,
                                      int id) {
    // The probe statement is only prepared, to learn the column's array description; it is never
    // executed.
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
    fb::Statement probe(att, tr, fmt::format("SELECT {} FROM {} WHERE ID = ?", column, table));
    const auto desc = probe.Columns().at(0).Array;
    if (!desc) throw std::runtime_error(column + " has no array description");
    // The first select item tells a NULL array apart from an array. One COLUMN[i,j] item follows
    // per element, in storage order, so element k of the result lines up with Elements[k] of the
    // client's value.
    std::string sql = fmt::format("SELECT {} IS NULL", column);
    for (const auto& subscripts : AllSubscripts(desc->Bounds))
        sql += fmt::format(", {}[{}]", column, Joined(subscripts));
    fb::Statement st(att, tr, sql + fmt::format(" FROM {} WHERE ID = ?", table));
    st.Execute({fb::Value::Int(id)});
    if (!st.Fetch()) throw std::runtime_error(fmt::format("no row {} in {}", id, table));
    // A NULL array gives a vector holding one null Value; callers recognise it by size 1 and
    // IsNull.
    if (st.Row()[0].AsBoolean()) return {fb::Value()};
    return std::vector<fb::Value>(st.Row().begin() + 1, st.Row().end());
}

// Element by element: the server's readings of two tables' rows agree.
void ExpectSameElements(fb::Attachment& from, const std::string& fromTable, fb::Attachment& to,
                        const std::string& toTable, int id, const std::vector<std::string>& columns) {
    for (const std::string& column : columns) {
        // FROM and TO may be different attachments and client libraries. Checking the size first
        // makes a NULL on one side and an array on the other fail once, instead of once per
        // element.
        const auto expected = ServerElements(from, fromTable, column, id);
        const auto actual = ServerElements(to, toTable, column, id);
        ASSERT_EQ(actual.size(), expected.size()) << column << " of row " << id;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(Same(actual[i], expected[i]))
                << column << " of row " << id << ", element " << i << ": " << Show(actual[i]) << " instead of "
                << Show(expected[i]);
    }
}

// Every array column of kArrayTable, without ID.
const std::vector<std::string> kArrays = {"A_INT", "A_VC", "A_NUM", "A_DBL", "A_DATE", "A_TS", "A_CH",
                                          "A_SI",  "A_BI", "A_N18", "A_DEC", "A_FL",   "A_TM", "A_BOOL"};

// ---- values without a server ----------------------------------------------

TEST(FbArrayValue, ReadsAsBracesAndFindsElementsByTheirSubscripts) {
    // The bounds are left empty here; Array() supplies them for each value built from this shape.
    const fb::ArrayDesc ints{fb::SqlType::Long, 0, 4, 0, {}};
    const fb::Value flat = Array(ints, {{-1, 1}}, {I(7), I(-8), I(9)});
    const fb::Value grid = Array(ints, {{1, 2}, {0, 2}}, {I(1), I(2), I(3), I(4), I(5), I(6)});
    // Bounds 0:1, 1:2 and -1:0 give 2*2*2 = 8 elements.
    const fb::Value cube = Array(ints, {{0, 1}, {1, 2}, {-1, 0}}, {I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8)});
    const fb::ArrayDesc texts{fb::SqlType::Varying, 0, 5, 0, {{1, 3}}};
    // Text elements print quoted, with an apostrophe doubled. An empty text and a comma stay
    // inside their quotes.
    const fb::Value quoted = fb::Value::Array(texts, {S("it's"), S(""), S("a, b")});
    // A Date element inside a Timestamp array still prints as a date, so AsString follows each
    // element's own value rather than the description's element type.
    const fb::Value mixed = fb::Value::Array(fb::ArrayDesc{fb::SqlType::Timestamp, 0, 8, 0, {{1, 2}}},
                                             {V(fb::Timestamp{{2024, 2, 29}, {1, 2, 3, 4}}), V(fb::Date{1, 1, 1})});

    const std::pair<const fb::Value*, const char*> texts_of[] = {
        {&flat, "{7, -8, 9}"},
        {&grid, "{{1, 2, 3}, {4, 5, 6}}"},
        {&cube, "{{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}"},
        {&quoted, "{'it''s', '', 'a, b'}"},
        {&mixed, "{'2024-02-29 01:02:03.0004', '0001-01-01'}"},
    };
    for (const auto& [value, text] : texts_of) EXPECT_EQ(value->AsString(), text);

    ASSERT_NE(grid.AsArray(), nullptr);
    EXPECT_EQ(flat.AsArray()->At({-1}).AsInt64(), 7);
    EXPECT_EQ(flat.AsArray()->At({1}).AsInt64(), 9);
    // For grid, with bounds {1,2},{0,2}: [1,2] sits at offset (1-1)*3+(2-0) = 2, which is the
    // third element, 3. [2,0] sits at offset 3, which is 4.
    EXPECT_EQ(grid.AsArray()->At({1, 2}).AsInt64(), 3);  // the last subscript runs fastest
    EXPECT_EQ(grid.AsArray()->At({2, 0}).AsInt64(), 4);
    // Offset ((1-0)*2+(1-1))*2+(0-(-1)) = 5, which is the sixth element, 6.
    EXPECT_EQ(cube.AsArray()->At({1, 1, 0}).AsInt64(), 6);
    EXPECT_EQ(fb::Value::Int(3).AsArray(), nullptr);
    // 2 and -2 lie outside -1:1, and {1,1} has one subscript too many for a one-dimensional array.
    for (const std::vector<int>& wrong : {std::vector<int>{2}, {-2}, {1, 1}})
        EXPECT_THROW(flat.AsArray()->At(wrong), fb::Error) << Joined(wrong);
    EXPECT_THROW(grid.AsArray()->At({1, 3}), fb::Error);
    // The ints shape has no bounds, so a single element does not match it.
    EXPECT_THROW(fb::Value::Array(ints, {I(1)}), fb::Error) << "bounds and elements disagree";
    // An array has no scalar reading: the scalar accessors return 0 and false instead of throwing.
    EXPECT_EQ(flat.AsInt64(), 0);
    EXPECT_FALSE(flat.AsBoolean());
}

// ---- against the server ---------------------------------------------------

class FbArrays : public ::testing::Test {
protected:
    // Each test gets a fresh database holding both tables and one attachment through the system
    // client in ISO8859_1. Without a server, the whole fixture is skipped.
    void SetUp() override {
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no Firebird test server";
        Path = TestEnv::Get().NewDatabasePath("arrays");
        // The script creates ARRS and ARRS_COPY and commits.
        orvik::test::CreateDatabase(Path, ArrayTable("ARRS") + ArrayTable("ARRS_COPY") + "COMMIT;", "ISO8859_1");
        Att = std::make_unique<fb::Attachment>(SystemClient(), Remote(Path));
    }

    // The shape of COLUMN as an INSERT parameter describes it.
    const fb::ArrayDesc& Shape(const std::string& column) {
        // Works only while Insert exists, that is, inside WriteSourceRows. The reference points
        // into Insert's parameters, so it must be used before Insert.reset().
        for (size_t i = 0; i < Insert->Parameters().size(); ++i)
            if (Insert->Parameters()[i].Field == column) return *Insert->Parameters()[i].Array;
        throw std::runtime_error("no parameter for " + column);
    }

    // Writes the fixture rows into ARRS through array parameters:
    // 1: every element set; 2: every array NULL; 3: only some elements set.
    void WriteSourceRows() {
        // Insert is kept as a member so that Shape can reach its parameter descriptions. The full
        // lambda uses the column's own bounds, so each element list must hold exactly the product
        // of its dimension lengths.
        fb::Transaction tr(*Att);
        Insert = std::make_unique<fb::Statement>(
            *Att, tr, fmt::format("INSERT INTO ARRS ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                  kArrayColumns));
        const auto full = [&](const std::string& column, std::vector<fb::Value> elements) {
            return fb::Value::Array(Shape(column), std::move(elements));
        };
        std::vector<fb::Value> cube;
        // Gives -32768, -31768 … -26768 for i = 0..6. For i = 7, 7000-32768+58535 = 32767, so both
        // SMALLINT limits are stored.
        for (int i = 0; i < 8; ++i) cube.push_back(I(i * 1000 - 32768 + (i == 7 ? 65535 - 7000 : 0)));
        Insert->Execute({
            I(1),
            full("A_INT", {I(1), I(-2), I(2147483647), I(-2147483647 - 1), I(0)}),
            full("A_VC", {S("zero"), S(""), S("it's  "), S("fifteen chars!!")}),
            full("A_NUM", {N(12345, -2), N(-1, -2)}),
            full("A_DBL", {V(1.5), V(-2.25), V(3.141592653589793), V(1e300), V(-0.0), V(6.0)}),
            full("A_DATE", {V(fb::Date{2024, 2, 29}), V(fb::Date{1, 1, 1}), V(fb::Date{9999, 12, 31})}),
            full("A_TS", {V(fb::Timestamp{{1999, 12, 31}, {23, 59, 59, 9999}}), V(fb::Timestamp{{1858, 11, 17}, {}}),
                          V(fb::Timestamp{{2000, 1, 1}, {12, 0, 0, 1}})}),
            full("A_CH", {S("ab"), S("xyz")}),
            full("A_SI", std::move(cube)),
            full("A_BI", {I(INT64_MIN), I(INT64_MAX)}),
            full("A_N18", {N(INT64_MAX, -4), N(-5, -4)}),
            full("A_DEC", {N(-9999, -1), N(5, -1)}),
            full("A_FL", {V(0.5), V(-1e10)}),
            full("A_TM", {V(fb::Time{0, 0, 0, 1}), V(fb::Time{23, 59, 59, 9999})}),
            full("A_BOOL", {V(true), V(false)}),
        });
        // Default-constructed Values are NULL, so row 2 has only its ID and every array NULL.
        Insert->Execute({I(2), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
        // Values of other shapes, converted to the element types; arrays
        // over part of the bounds.
        Insert->Execute({
            I(3),
            Array(Shape("A_INT"), {{2, 3}}, {S("22"), N(330, -1)}),
            Array(Shape("A_VC"), {{1, 1}}, {I(42)}),
            Array(Shape("A_NUM"), {{2, 2}}, {S("-7.5")}),
            Array(Shape("A_DBL"), {{1, 1}, {1, 3}}, {I(1), N(25, -1), S("3e2")}),
            Array(Shape("A_DATE"), {{2, 2}}, {V(fb::Timestamp{{2001, 2, 3}, {4, 5, 6, 7}})}),
            Array(Shape("A_TS"), {{0, 0}}, {V(fb::Date{2020, 5, 6})}),
            Array(Shape("A_CH"), {{1, 1}}, {S("q")}),
            {},
            {},
            {},
            {},
            {},
            Array(Shape("A_TM"), {{2, 2}}, {V(fb::Timestamp{{2001, 2, 3}, {4, 5, 6, 7}})}),
            Array(Shape("A_BOOL"), {{2, 2}}, {I(1)}),
        });
        // The statement is destroyed before its transaction commits; Shape cannot be called after
        // this line.
        Insert.reset();
        tr.Commit();
    }

    // Database path, kept so that tests can attach again in other character sets.
    std::string Path;
    // Main attachment, made through the system client in ISO8859_1.
    std::unique_ptr<fb::Attachment> Att;
    // Set only during WriteSourceRows.
    std::unique_ptr<fb::Statement> Insert;
};

// No rows are written: preparing the statements alone must yield the descriptions. The alias on
// A_INT shows that Name follows the alias while Field keeps the column's name. NUMERIC(9,2)
// elements report Long with scale -2.
TEST_F(FbArrays, ColumnsAndParametersDescribeTheirArrays) {
    fb::Transaction tr(*Att, fb::Transaction::Mode::ReadOnly);
    fb::Statement select(*Att, tr, "SELECT ID, A_INT AS NUMBERS, A_VC, A_NUM, A_DBL, A_TS, A_CH, A_SI FROM ARRS");
    struct Expected {
        const char* Name;
        const char* Field;
        fb::SqlType Element;
        int Scale, Length;
        std::vector<fb::ArrayBound> Bounds;
    };
    const Expected expected[] = {
        {"NUMBERS", "A_INT", fb::SqlType::Long, 0, 4, {{1, 5}}},
        {"A_VC", "A_VC", fb::SqlType::Varying, 0, 15, {{0, 3}}},
        {"A_NUM", "A_NUM", fb::SqlType::Long, -2, 4, {{1, 2}}},
        {"A_DBL", "A_DBL", fb::SqlType::Double, 0, 8, {{1, 2}, {1, 3}}},
        {"A_TS", "A_TS", fb::SqlType::Timestamp, 0, 8, {{-1, 1}}},
        {"A_CH", "A_CH", fb::SqlType::Text, 0, 3, {{1, 2}}},
        {"A_SI", "A_SI", fb::SqlType::Short, 0, 2, {{0, 1}, {1, 2}, {-1, 0}}},
    };
    // ID plus the seven array columns; ID carries no array description.
    ASSERT_EQ(select.Columns().size(), std::size(expected) + 1);
    EXPECT_FALSE(select.Columns()[0].IsArray());
    EXPECT_EQ(select.Columns()[0].Array, nullptr);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const fb::Column& column = select.Columns()[i + 1];
        SCOPED_TRACE(column.Name);
        EXPECT_EQ(column.Name, expected[i].Name);
        EXPECT_EQ(column.Field, expected[i].Field);
        EXPECT_EQ(column.Relation, "ARRS");
        ASSERT_TRUE(column.IsArray());
        ASSERT_NE(column.Array, nullptr);
        EXPECT_EQ(column.Array->ElementType, expected[i].Element);
        EXPECT_EQ(column.Array->Scale, expected[i].Scale);
        EXPECT_EQ(column.Array->Length, expected[i].Length);
        EXPECT_EQ(column.Array->Bounds, expected[i].Bounds);
    }

    // The statements a copy writes with name the column behind each array
    // parameter, so the parameter knows its shape.
    for (const char* sql : {"INSERT INTO ARRS (ID, A_DBL) VALUES (?, ?)", "UPDATE ARRS SET A_DBL = ? WHERE ID = ?",
                            "MERGE INTO ARRS USING RDB$DATABASE ON ID = ? "
                            "WHEN NOT MATCHED THEN INSERT (ID, A_DBL) VALUES (1, ?)"}) {
        // find_if takes the first array parameter wherever it stands. In the MERGE, it comes after
        // the ON key.
        fb::Statement st(*Att, tr, sql);
        const auto array = std::find_if(st.Parameters().begin(), st.Parameters().end(),
                                        [](const fb::Column& p) { return p.IsArray(); });
        ASSERT_NE(array, st.Parameters().end()) << sql;
        EXPECT_EQ(array->Field, "A_DBL") << sql;
        ASSERT_NE(array->Array, nullptr) << sql;
        EXPECT_EQ(array->Array->Bounds, (std::vector<fb::ArrayBound>{{1, 2}, {1, 3}})) << sql;
    }
}

// Column names come from the select's own Columns, which match the table's since this SELECT uses
// no aliases. That lets ServerElements read each element by name.
TEST_F(FbArrays, WrittenArraysReadBackAsTheServerReadsTheirElements) {
    WriteSourceRows();

    // What the client reads is what the server reads element by element.
    fb::Transaction tr(*Att, fb::Transaction::Mode::ReadOnly);
    fb::Statement select(*Att, tr, fmt::format("SELECT {} FROM ARRS ORDER BY ID", kArrayColumns));
    select.Execute();
    for (int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(select.Fetch());
        for (size_t c = 1; c < select.Columns().size(); ++c) {
            const std::string& column = select.Columns()[c].Name;
            const fb::Value& value = select.Row()[c];
            const auto server = ServerElements(*Att, "ARRS", column, id);
            // The server reads IS NULL as true, so the client must hand back a null value, not an
            // empty array.
            if (server.size() == 1 && server[0].IsNull()) {
                EXPECT_TRUE(value.IsNull()) << column << " of row " << id << ": " << value.AsString();
                continue;
            }
            ASSERT_NE(value.AsArray(), nullptr) << column << " of row " << id;
            const auto& elements = value.AsArray()->Elements;
            ASSERT_EQ(elements.size(), server.size()) << column;
            for (size_t i = 0; i < server.size(); ++i)
                EXPECT_TRUE(Same(elements[i], server[i]))
                    << column << " of row " << id << ", element " << i << ": " << Show(elements[i])
                    << " where the server reads " << Show(server[i]);
        }
    }
    EXPECT_FALSE(select.Fetch());

    // The server's readings spelled out, so the check above compares the
    // values that were written.
    const auto elements = [&](int id, const std::string& column) {
        std::vector<std::string> texts;
        for (const auto& e : ServerElements(*Att, "ARRS", column, id)) texts.push_back(e.AsString());
        return fmt::format("{}", fmt::join(texts, "|"));
    };
    // Row 3 traced: A_INT got "22" and N(330,-1) = 33.0 at [2] and [3], giving 0|22|33|0|0.
    // Unwritten DATE and TIMESTAMP elements read as 1858-11-17. Unwritten CHAR elements read as
    // three zero bytes, hence the 7-byte std::string built with an explicit length.
    const std::tuple<int, const char*, std::string> expected[] = {
        {1, "A_INT", "1|-2|2147483647|-2147483648|0"},
        {1, "A_VC", "zero||it's  |fifteen chars!!"},
        {1, "A_NUM", "123.45|-0.01"},
        {1, "A_DBL", "1.5|-2.25|3.141592653589793|1e+300|-0|6"},
        {1, "A_DATE", "2024-02-29|0001-01-01|9999-12-31"},
        {1, "A_TS", "1999-12-31 23:59:59.9999|1858-11-17 00:00:00.0000|2000-01-01 12:00:00.0001"},
        {1, "A_CH", "ab |xyz"},
        {1, "A_SI", "-32768|-31768|-30768|-29768|-28768|-27768|-26768|32767"},
        {1, "A_BI", "-9223372036854775808|9223372036854775807"},
        {1, "A_N18", "922337203685477.5807|-0.0005"},
        {1, "A_DEC", "-999.9|0.5"},
        {1, "A_FL", "0.5|-10000000000"},
        {1, "A_TM", "00:00:00.0001|23:59:59.9999"},
        {1, "A_BOOL", "TRUE|FALSE"},
        {2, "A_INT", ""},  // NULL
        // Converted values; elements outside the written part read as the
        // server fills them.
        {3, "A_INT", "0|22|33|0|0"},
        {3, "A_VC", "|42||"},
        {3, "A_NUM", "0.00|-7.50"},
        {3, "A_DBL", "1|2.5|300|0|0|0"},
        {3, "A_DATE", "1858-11-17|2001-02-03|1858-11-17"},
        {3, "A_TS", "1858-11-17 00:00:00.0000|2020-05-06 00:00:00.0000|1858-11-17 00:00:00.0000"},
        {3, "A_CH", std::string("q  |\0\0\0", 7)},
        {3, "A_TM", "00:00:00.0000|04:05:06.0007"},
        {3, "A_BOOL", "FALSE|TRUE"},
    };
    // Each row is fetched again through ServerElements, so the table holds what the server stores,
    // independent of the client's read above.
    for (const auto& [id, column, text] : expected) EXPECT_EQ(elements(id, column), text) << column << " of row " << id;
}

// Each case puts one bad value among otherwise valid ones. Messages are matched as substrings,
// since some expectations leave out the "Parameter N:" prefix. Parameters are counted from 1, so
// A_INT at index 1 is "Parameter 2".
TEST_F(FbArrays, ValuesThatDoNotFitAreRefusedWithTheReason) {
    fb::Transaction tr(*Att);
    fb::Statement insert(*Att, tr, "INSERT INTO ARRS (ID, A_INT, A_VC, A_SI, A_DBL) VALUES (?, ?, ?, ?, ?)");
    // Returns a copy of the parameter's description.
    const auto shape = [&](size_t i) { return *insert.Parameters().at(i).Array; };
    const fb::Value ints = Array(shape(1), {{1, 2}}, {I(1), I(2)});
    const fb::Value texts = Array(shape(2), {{0, 0}}, {S("ok")});
    // One element at [0,1,0], inside A_SI's bounds 0:1, 1:2, -1:0.
    const fb::Value smalls = Array(shape(3), {{0, 0}, {1, 1}, {0, 0}}, {I(1)});
    const fb::Value doubles = Array(shape(4), {{1, 1}, {1, 1}}, {V(1.0)});
    struct Case {
        const char* What;
        std::vector<fb::Value> Values;
        const char* Message;
    };
    const Case cases[] = {
        {"bounds beyond the column's", {I(1), Array(shape(1), {{4, 6}}, {I(4), I(5), I(6)}), texts, smalls, doubles},
         "out of bounds"},
        {"a text that is no number", {I(1), Array(shape(1), {{1, 2}}, {I(1), S("abc")}), texts, smalls, doubles},
         "Parameter 2: element [2] of the array for ARRS.A_INT: 'abc' is not a number"},
        {"a number beyond SMALLINT", {I(1), ints, texts, Array(shape(3), {{0, 0}, {1, 1}, {0, 0}}, {I(40000)}), doubles},
         "Parameter 4: element [0,1,0] of the array for ARRS.A_SI: 40000 is out of the element type's range"},
        {"a text longer than the element", {I(1), ints, Array(shape(2), {{3, 3}}, {S("sixteen chars!!!")}), smalls, doubles},
         "element [3] of the array for ARRS.A_VC: a text of 16 bytes is longer than the element's 15 bytes"},
        {"a zero byte in a VARCHAR element",
         {I(1), ints, Array(shape(2), {{0, 0}}, {S(std::string("a\0b", 3))}), smalls, doubles},
         "a VARCHAR array element cannot hold a zero byte"},
        {"a NULL element", {I(1), Array(shape(1), {{1, 1}}, {fb::Value()}), texts, smalls, doubles},
         "an array element cannot be NULL"},
        {"too few dimensions", {I(1), ints, texts, smalls, Array(shape(4), {{1, 1}}, {V(1.0)})},
         "Parameter 5: an array of 1 dimensions cannot be stored in ARRS.A_DBL, which has 2"},
        {"a scalar for an array", {I(1), S("{1, 2}"), texts, smalls, doubles},
         "Parameter 2: {1, 2} is no array, and the parameter takes only arrays"},
        {"an array for a scalar", {ints, ints, texts, smalls, doubles},
         "Parameter 1: an array cannot be bound to a parameter of type INTEGER"},
    };
    // Only fb::Error is caught; any other exception escapes and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            insert.Execute(c.Values);
            ADD_FAILURE() << "accepted";
        } catch (const fb::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    // After the nine refusals, the same prepared statement still inserts. ServerElements index 1
    // is A_INT[2], written as 2.
    insert.Execute({I(1), ints, texts, smalls, doubles});  // the statement is still usable
    tr.Commit();
    EXPECT_EQ(ServerElements(*Att, "ARRS", "A_INT", 1).at(1).AsInt64(), 2);
}

// A VARCHAR element stops at a zero byte on its way through the client:
// reading one is an error, never a shortened text.
TEST_F(FbArrays, AVarcharElementWithAZeroByteIsAnErrorWhenRead) {
    // The only way to store one: a CHAR slice written into the VARCHAR array.
    const fb::Api& api = Att->Library().api();
    // This test works below the client's value layer, with raw calls into the library the
    // attachment loaded.
    fb::Transaction tr(*Att);
    ISC_STATUS_ARRAY status{};
    ISC_ARRAY_DESC desc{};
    // Fills desc with A_VC's real description. The next lines then turn it into CHAR(3) elements
    // over bounds 1:2, so the slice becomes two 3-byte elements: "ok " at [1] and "a", zero byte,
    // "b" at [2].
    api.isc_array_lookup_bounds(status, Att->Handle(), tr.Handle(), "ARRS", "A_VC", &desc);
    fb::Check(api, status);
    desc.array_desc_dtype = blr_text;
    desc.array_desc_length = 3;
    desc.array_desc_bounds[0] = {1, 2};
    char slice[] = {'o', 'k', ' ', 'a', '\0', 'b'};
    // Zeroed, so put_slice stores a new array and writes its id back here.
    ISC_QUAD id{};
    ISC_LONG length = sizeof slice;
    api.isc_array_put_slice(status, Att->Handle(), tr.Handle(), &id, &desc, slice, &length);
    fb::Check(api, status);
    XSQLDA in{};
    in.version = SQLDA_VERSION1;
    in.sqln = in.sqld = 1;
    short present = 0;
    XSQLVAR& var = in.sqlvar[0];
    // The added 1 marks the parameter as nullable, so sqlind is read; present = 0 means not NULL.
    var.sqltype = SQL_ARRAY + 1;
    var.sqllen = sizeof id;
    var.sqldata = reinterpret_cast<char*>(&id);
    var.sqlind = &present;
    // Executed in SQL dialect 3, with the array id bound as the single parameter.
    api.isc_dsql_execute_immediate(status, Att->Handle(), tr.Handle(), 0, "INSERT INTO ARRS (ID, A_VC) VALUES (1, ?)",
                                   3, &in);
    fb::Check(api, status);
    tr.Commit();
    // ServerElements index 2 is A_VC[2], since the bounds start at 0. Its length of 3 shows that
    // the server kept every byte.
    EXPECT_EQ(ServerElements(*Att, "ARRS", "A_VC", 1).at(2).AsString().size(), 3u);

    fb::Transaction read(*Att, fb::Transaction::Mode::ReadOnly);
    fb::Statement select(*Att, read, "SELECT A_VC FROM ARRS");
    select.Execute();
    // The Fetch must throw; a returned row would have a shortened text.
    try {
        select.Fetch();
        ADD_FAILURE() << "read as " << select.Row()[0].AsString();
    } catch (const fb::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Column A_VC: the VARCHAR array element [2] holds a zero byte, which the client cannot read");
    }
}

// Rows fetched from ARRS and bound to an INSERT: into a second table of the
// same database, and into another database through a second copy of the
// client library.
TEST_F(FbArrays, RowsCopyThroughFetchAndBind) {
    // The source rows are written once; ARRS_COPY is filled first in the same database, then in
    // the other one.
    WriteSourceRows();
    const std::string otherPath = TestEnv::Get().NewDatabasePath("arrays_target");
    orvik::test::CreateDatabase(otherPath, ArrayTable("ARRS_COPY") + "COMMIT;", "ISO8859_1");
    fb::Attachment other(CopiedClient(), Remote(otherPath));
    // Two library objects, so the second copy really runs through another client.
    ASSERT_NE(&other.Library(), &Att->Library());

    // Reads always come from Att. Only the attachment that receives the INSERT changes between the
    // two passes.
    for (fb::Attachment* target : {Att.get(), &other}) {
        {
            fb::Transaction read(*Att, fb::Transaction::Mode::ReadOnly);
            fb::Transaction write(*target);
            fb::Statement select(*Att, read, fmt::format("SELECT {} FROM ARRS ORDER BY ID", kArrayColumns));
            fb::Statement insert(*target, write,
                                 fmt::format("INSERT INTO ARRS_COPY ({}) VALUES "
                                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                             kArrayColumns));
            select.Execute();
            int rows = 0;
            while (select.Fetch()) {
                // Each fetched row, arrays included, is bound unchanged as the INSERT's
                // parameters.
                insert.Execute(select.Row());
                ++rows;
            }
            EXPECT_EQ(rows, 3);
            write.Commit();
        }
        // Compared only after the commit, through each side's own element reads.
        for (int id = 1; id <= 3; ++id) ExpectSameElements(*Att, "ARRS", *target, "ARRS_COPY", id, kArrays);
    }
}

// Texts travel in the connection's character set: an ISO8859_1 array read
// over UTF8 takes more bytes than the column declares. Written back over
// UTF8 only ASCII goes into it (the server would store some elements
// unconverted); a UTF8 column takes every text, texts bound in another
// character set (SetTextCharset) converted. Over NONE the bytes go as they
// are.
TEST_F(FbArrays, TextElementsTravelInTheConnectionsCharacterSet) {
    {
        // The tables are created and committed in a transaction of their own before any statement
        // uses them.
        fb::Transaction tr(*Att);
        tr.ExecuteImmediate("CREATE TABLE LATIN (ID INTEGER, C CHAR(3)[2], V VARCHAR(3)[1:2])");
        tr.ExecuteImmediate("CREATE TABLE UNI (ID INTEGER, V VARCHAR(3)[2] CHARACTER SET UTF8)");
        tr.Commit();
    }
    {
        fb::Transaction tr(*Att);
        fb::Statement insert(*Att, tr, "INSERT INTO LATIN (ID, C, V) VALUES (1, ?, ?)");
        // Over the ISO8859_1 attachment, the non-ASCII bytes are written into the ISO8859_1
        // columns.
        insert.Execute({fb::Value::Array(*insert.Parameters()[0].Array, {S("\xe9\xe9\xe9"), S("ab")}),
                        fb::Value::Array(*insert.Parameters()[1].Array, {S("x"), S("a\xe9")})});
        tr.Commit();
    }
    // Subscripts are 1-based here, matching the 1:2 bounds of C and V, so subscript i is result
    // index i-1.
    const auto serverText = [&](int id, const char* column, int i) {
        return ServerElements(*Att, "LATIN", column, id).at(static_cast<size_t>(i - 1)).AsString();
    };

    fb::Attachment utf8(SystemClient(), Remote(Path, "UTF8"));
    {
        fb::Transaction tr(utf8);
        fb::Statement select(utf8, tr, "SELECT C, V FROM LATIN WHERE ID = 1");
        // 3 characters times 4 bytes gives 12.
        EXPECT_EQ(select.Columns()[0].Array->Length, 12);  // 3 characters of up to 4 bytes
        select.Execute();
        ASSERT_TRUE(select.Fetch());
        const std::vector<fb::Value> row = select.Row();
        // Three characters of 2 bytes each take 6 bytes. Blank padding to the 12-byte length adds
        // 6 spaces.
        EXPECT_EQ(row[0].AsArray()->At({1}).AsString(), "\xc3\xa9\xc3\xa9\xc3\xa9      ");
        EXPECT_EQ(row[1].AsArray()->At({2}).AsString(), "a\xc3\xa9");
        // The cursor is closed before the same transaction prepares and runs the INSERTs.
        select.CloseCursor();

        // Into a column of another character set only ASCII goes: the
        // server would store some elements unconverted.
        fb::Statement insert(utf8, tr, "INSERT INTO LATIN (ID, C, V) VALUES (?, ?, ?)");
        // Each refused row carries one UTF8 array with non-ASCII text and NULL for the other array
        // column.
        for (const auto& refused : {std::vector<fb::Value>{I(2), row[0], {}}, std::vector<fb::Value>{I(2), {}, row[1]}}) {
            try {
                insert.Execute(refused);
                ADD_FAILURE() << "a text beyond ASCII went into an ISO8859_1 array over UTF8";
            } catch (const fb::Error& e) {
                EXPECT_NE(std::string(e.what()).find(
                              ": the server does not store texts beyond ASCII in array "
                              "elements of a column in character set ISO8859_1 reliably from a connection in UTF8"),
                          std::string::npos)
                    << e.what();
            }
        }
        // ASCII-only arrays pass. They are checked after the commit, where CHAR "x" reads back
        // padded to "x  ".
        insert.Execute({I(2), fb::Value::Array(*insert.Parameters()[1].Array, {S("x"), S("ab")}),
                        fb::Value::Array(*insert.Parameters()[2].Array, {S("y"), S("cd")})});

        // A UTF8 column takes the connection's texts as they come, and texts
        // bound in another character set converted into it; a character the
        // connection's set does not have is refused with the server's message.
        fb::Statement uni(utf8, tr, "INSERT INTO UNI (ID, V) VALUES (?, ?)");
        // Texts already in the connection's UTF8 are stored as they are.
        uni.Execute({I(1), fb::Value::Array(*uni.Parameters()[1].Array, {S("\xc3\xa7"), S("\xe6\x97\xa5")})});
        // Binds the parameter at index 1 of Parameters(), the V array, in the character set with
        // that id. Its two single-byte characters arrive as two 2-byte UTF8 characters, as the
        // check below expects.
        uni.SetTextCharset(1, 21);
        uni.Execute({I(2), fb::Value::Array(*uni.Parameters()[1].Array, {S("\xe7\xe3"), S("ok")})});
        // Read back over the same UTF8 attachment, element by element.
        fb::Statement read(utf8, tr, "SELECT V[1], V[2] FROM UNI ORDER BY ID");
        read.Execute();
        std::string texts;
        while (read.Fetch()) texts += read.Row()[0].AsString() + "|" + read.Row()[1].AsString() + ";";
        EXPECT_EQ(texts, "\xc3\xa7|\xe6\x97\xa5;\xc3\xa7\xc3\xa3|ok;");
        tr.Commit();
    }
    EXPECT_EQ(serverText(2, "C", 1), "x  ");
    EXPECT_EQ(serverText(2, "V", 2), "cd");

    // Over NONE no conversion happens: row 1 is copied to row 5 with its bytes unchanged.
    fb::Attachment none(SystemClient(), Remote(Path, "NONE"));
    {
        fb::Transaction tr(none);
        fb::Statement select(none, tr, "SELECT C, V FROM LATIN WHERE ID = 1");
        select.Execute();
        ASSERT_TRUE(select.Fetch());
        const std::vector<fb::Value> row = select.Row();
        select.CloseCursor();
        // A temporary statement, prepared and run once with the fetched row as its parameters.
        fb::Statement(none, tr, "INSERT INTO LATIN (ID, C, V) VALUES (5, ?, ?)").Execute(row);
        tr.Commit();
    }
    // The same bytes as written over ISO8859_1 in row 1.
    EXPECT_EQ(serverText(5, "C", 1), "\xe9\xe9\xe9");
    EXPECT_EQ(serverText(5, "V", 2), "a\xe9");
}

}  // namespace
