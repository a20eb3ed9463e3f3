// Dialect 1 texts for a dialect 3 target: the double-quoted literals
// rewritten, the divisions that change meaning listed. The last tests ask
// the real server: each literal, and each division left out, must give the
// same value in dialect 1 as the rewritten text gives in dialect 3.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/dialect_text.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

// ---- double-quoted literals

struct RewriteCase {
    // Rewrites is the number of double-quoted literals converted, not the number of characters
    // changed.
    const char* Name;
    std::string Text;
    std::string Expected;
    int Rewrites;
};

// A double-quoted literal becomes single-quoted: its apostrophes are doubled and its doubled
// double quotes become one. For example, "tag ""q""" becomes 'tag "q"'. Single-quoted strings,
// q-strings and both kinds of comment are copied unchanged, even when they hold double quotes or
// comment markers.
const RewriteCase kRewriteCases[] = {
    {"domain default", R"(DEFAULT "A")", R"(DEFAULT 'A')", 1},
    {"apostrophe inside", R"(CHECK (VALUE <> "x's"))", R"(CHECK (VALUE <> 'x''s'))", 1},
    {"doubled double quotes", R"("tag ""q""")", R"('tag "q"')", 1},
    {"only a doubled quote", R"("""")", R"('"')", 1},
    {"empty string", R"(IF (NEW.S IS NULL) THEN NEW.S = "";)", R"(IF (NEW.S IS NULL) THEN NEW.S = '';)", 1},
    {"two literals side by side", R"("a" "b")", R"('a' 'b')", 2},
    {"single-quoted kept", R"('it''s "x"' || "y")", R"('it''s "x"' || 'y')", 1},
    {"comments kept", "/* \"x\" it's */ S = \"z\"; -- \"y\" it's\nT = \"w\";",
     "/* \"x\" it's */ S = 'z'; -- \"y\" it's\nT = 'w';", 2},
    {"comment markers inside strings", R"("a -- b" || 'c -- d' || "/* e */" || "f")",
     R"('a -- b' || 'c -- d' || '/* e */' || 'f')", 3},
    {"q-string kept", R"(q'{it's "x"}' || Q'!"!' || "y")", R"(q'{it's "x"}' || Q'!"!' || 'y')", 1},
    {"character set introducer", R"(_ISO8859_1 "abc")", R"(_ISO8859_1 'abc')", 1},
    {"case, blanks and line breaks", "Select\r\n\t\"X\"  As  x\r\n  From RDB$DATABASE",
     "Select\r\n\t'X'  As  x\r\n  From RDB$DATABASE", 1},
    {"UTF-8 text", "\"a\xC3\xA7\xC3\xA3o \xE2\x80\x9C'\xE2\x80\x9D\"", "'a\xC3\xA7\xC3\xA3o \xE2\x80\x9C''\xE2\x80\x9D'", 1},
    {"Latin-1 text", "\"a\xE7\xE3o\" /* \xE9 */", "'a\xE7\xE3o' /* \xE9 */", 1},
    {"divisions and products untouched", R"(QTD/2*"3")", R"(QTD/2*'3')", 1},
    {"line comment at the very end", "X = \"a\"; -- it's \"open\"", "X = 'a'; -- it's \"open\"", 1},
    {"nothing to do", "SELECT ID FROM T WHERE S = 'x'", "SELECT ID FROM T WHERE S = 'x'", 0},
    {"empty text", "", "", 0},
    {"procedure body",
     "BEGIN\n  /* comment with \"quotes\" */\n  R = :X / 2; -- a \"line\" comment\n  S = \"grande\";\n  SUSPEND;\nEND",
     "BEGIN\n  /* comment with \"quotes\" */\n  R = :X / 2; -- a \"line\" comment\n  S = 'grande';\n  SUSPEND;\nEND", 1},
};

// Every text in this table is complete, so each must end in tdeComplete.
TEST(RewriteDoubleQuotedLiterals, CompleteTexts) {
    for (const auto& c : kRewriteCases) {
        const TQuotedText result = RewriteDoubleQuotedLiterals(c.Text);
        EXPECT_EQ(result.Text, c.Expected) << c.Name;
        EXPECT_EQ(result.Rewrites, c.Rewrites) << c.Name;
        EXPECT_EQ(result.End, TDialectTextEnd::tdeComplete) << c.Name;
    }
}

// OpenAt is the 0-based offset of the character that opens the unclosed string or comment, and
// OpenLine is its 1-based line.
struct OpenCase {
    const char* Name;
    std::string Text;
    std::string Expected;
    int Rewrites;
    TDialectTextEnd End;
    std::size_t OpenAt;
    int OpenLine;
};

// From the open string or comment on, the text stays as it is.
const OpenCase kOpenCases[] = {
    {"double-quoted string", R"(DEFAULT "abc)", R"(DEFAULT "abc)", 0, TDialectTextEnd::tdeInString, 8, 1},
    {"ends on an escaped quote", R"(S = "a"")", R"(S = "a"")", 0, TDialectTextEnd::tdeInString, 4, 1},
    {"after a closed literal", R"("a" || "b)", R"('a' || "b)", 1, TDialectTextEnd::tdeInString, 7, 1},
    {"single-quoted string", "S = \"a\";\nT = 'it''s \"b\"", "S = 'a';\nT = 'it''s \"b\"", 1,
     TDialectTextEnd::tdeInString, 13, 2},
    {"q-string", R"(q'{ab}  "c")", R"(q'{ab}  "c")", 0, TDialectTextEnd::tdeInString, 0, 1},
    {"q with nothing after", "S = q'", "S = q'", 0, TDialectTextEnd::tdeInString, 4, 1},
    {"comment", "\"a\"\n\n/* never closed \"x\"", "'a'\n\n/* never closed \"x\"", 1, TDialectTextEnd::tdeInComment, 5,
     3},
    {"comment whose star is the opener's", "/*/ \"x\"", "/*/ \"x\"", 0, TDialectTextEnd::tdeInComment, 0, 1},
};

TEST(RewriteDoubleQuotedLiterals, TextEndingInsideAStringOrComment) {
    for (const auto& c : kOpenCases) {
        const TQuotedText result = RewriteDoubleQuotedLiterals(c.Text);
        EXPECT_EQ(result.Text, c.Expected) << c.Name;
        EXPECT_EQ(result.Rewrites, c.Rewrites) << c.Name;
        EXPECT_EQ(result.End, c.End) << c.Name;
        EXPECT_EQ(result.OpenAt, c.OpenAt) << c.Name;
        EXPECT_EQ(result.OpenLine, c.OpenLine) << c.Name;
    }
}

// ---- divisions

constexpr auto E = TOperandKind::tokExact;
// Short kind aliases keep the expected rows of the tables readable.
constexpr auto A = TOperandKind::tokApproximate;
constexpr auto U = TOperandKind::tokUnknown;

// Names as a reader would resolve them for the target.
TOperandKind Resolve(const std::string& AName) {
    // Only upper-case names, qualified ones and ones with a colon are known here. The tests below
    // depend on the reader resolving names in that form.
    static const std::map<std::string, TOperandKind> kinds = {
        {"QTD", E},     {"N152", E},     {"PRICE", A}, {"T.QTD", E}, {"NEW.QTD", E},
        {":V", E},      {":D", A},       {"VALUE", E}, {"ARR", E},
    };
    // Any name that is not in the map resolves as unknown.
    const auto found = kinds.find(AName);
    return found == kinds.end() ? U : found->second;
}

// Line is the line of the '/' itself. Expression runs from the start of the left operand to the
// end of the right one, keeping any comments and line breaks between them.
struct Found {
    int Line;
    std::string Expression;
    std::string Left;
    TOperandKind LeftKind;
    std::string Right;
    TOperandKind RightKind;
};

// An empty Expected means no division may be listed for the text.
struct DivisionCase {
    const char* Text;
    std::vector<Found> Expected;
};

// A division is listed unless one operand is known to be approximate. For example, PRICE / 2 is
// absent because PRICE resolves approximate, while NOTE / 2 is listed with an unknown left side.
// 2.0 counts as exact and 2e0 as approximate. In "QTD / 2 / 3" the second division's left operand
// is the first division.
const DivisionCase kDivisionCases[] = {
    // literals and names
    {"QTD / 2", {{1, "QTD / 2", "QTD", E, "2", E}}},
    {"qtd/2", {{1, "qtd/2", "qtd", E, "2", E}}},
    {"PRICE / 2", {}},
    {"QTD / PRICE", {}},
    {"QTD / 2.0", {{1, "QTD / 2.0", "QTD", E, "2.0", E}}},
    {"1 / .5", {{1, "1 / .5", "1", E, ".5", E}}},
    {"QTD / 2e0", {}},
    {"QTD / 2E+1", {}},
    {"0x10 / 3", {{1, "0x10 / 3", "0x10", E, "3", E}}},
    {"NOTE / 2", {{1, "NOTE / 2", "NOTE", U, "2", E}}},
    {"'7' / 2", {{1, "'7' / 2", "'7'", U, "2", E}}},
    {":V / 2 + :D / 2", {{1, ":V / 2", ":V", E, "2", E}}},
    {"NEW.QTD / T.QTD", {{1, "NEW.QTD / T.QTD", "NEW.QTD", E, "T.QTD", E}}},
    {"ARR[2] / 2", {{1, "ARR[2] / 2", "ARR[2]", E, "2", E}}},
    {"CHECK (VALUE / 2 > 1)", {{1, "VALUE / 2", "VALUE", E, "2", E}}},
    // what belongs to each operand
    {"QTD * 3 / 2", {{1, "QTD * 3 / 2", "QTD * 3", E, "2", E}}},
    {"PRICE * QTD / 2", {}},
    {"QTD / 2 * PRICE", {{1, "QTD / 2", "QTD", E, "2", E}}},
    {"NOTE + QTD / 2", {{1, "QTD / 2", "QTD", E, "2", E}}},
    {"-QTD / -2", {{1, "-QTD / -2", "-QTD", E, "-2", E}}},
    {"1 - QTD / +2", {{1, "QTD / +2", "QTD", E, "+2", E}}},
    {"QTD * -N152 / 2", {{1, "QTD * -N152 / 2", "QTD * -N152", E, "2", E}}},
    {"QTD / 2 / 3", {{1, "QTD / 2", "QTD", E, "2", E}, {1, "QTD / 2 / 3", "QTD / 2", E, "3", E}}},
    {"QTD /* half */ / 2", {{1, "QTD /* half */ / 2", "QTD", E, "2", E}}},
    // parentheses, CASE, functions
    {"(QTD + 1) / 2", {{1, "(QTD + 1) / 2", "(QTD + 1)", E, "2", E}}},
    {"(QTD + PRICE) / 2", {}},
    {"2 / (QTD - (PRICE))", {}},
    {"WHERE (QTD) / 2 > 0", {{1, "(QTD) / 2", "(QTD)", E, "2", E}}},
    {"(SELECT MAX(QTD) FROM T) / 2", {{1, "(SELECT MAX(QTD) FROM T) / 2", "(SELECT MAX(QTD) FROM T)", U, "2", E}}},
    {"CASE WHEN QTD > 0 THEN QTD ELSE 0 END / 2",
     {{1, "CASE WHEN QTD > 0 THEN QTD ELSE 0 END / 2", "CASE WHEN QTD > 0 THEN QTD ELSE 0 END", U, "2", E}}},
    {"2 / CASE WHEN QTD > 0 THEN QTD ELSE 1 END + 1",
     {{1, "2 / CASE WHEN QTD > 0 THEN QTD ELSE 1 END", "2", E, "CASE WHEN QTD > 0 THEN QTD ELSE 1 END", U}}},
    {"CAST(QTD AS DOUBLE PRECISION) / 2", {}},
    {"CAST(PRICE AS NUMERIC(15, 2)) / CAST(PRICE AS INTEGER)",
     {{1, "CAST(PRICE AS NUMERIC(15, 2)) / CAST(PRICE AS INTEGER)", "CAST(PRICE AS NUMERIC(15, 2))", E,
       "CAST(PRICE AS INTEGER)", E}}},
    {"CAST(QTD AS VARCHAR(10)) / 2", {{1, "CAST(QTD AS VARCHAR(10)) / 2", "CAST(QTD AS VARCHAR(10))", U, "2", E}}},
    {"SUM(QTD) / COUNT(*)", {{1, "SUM(QTD) / COUNT(*)", "SUM(QTD)", E, "COUNT(*)", E}}},
    {"AVG(PRICE) / 2 + SQRT(QTD) / 2", {}},
    {"COALESCE(QTD, PRICE) / 2", {}},
    {"COALESCE(QTD, 0) / SUM(DISTINCT QTD)", {{1, "COALESCE(QTD, 0) / SUM(DISTINCT QTD)", "COALESCE(QTD, 0)", E,
                                              "SUM(DISTINCT QTD)", E}}},
    {"EXTRACT(DAY FROM D) / 7", {{1, "EXTRACT(DAY FROM D) / 7", "EXTRACT(DAY FROM D)", E, "7", E}}},
    {"MY_UDF(QTD) / 2", {{1, "MY_UDF(QTD) / 2", "MY_UDF(QTD)", U, "2", E}}},
    // not in comments or strings; where the lines are
    {"/* QTD / 2 */ 'QTD / 2' \"QTD / 2\" -- QTD / 2", {}},
    {"SELECT ID,\n  -- a / b\n  QTD\n  / 2\nFROM T", {{4, "QTD\n  / 2", "QTD", E, "2", E}}},
    // a '/' without operands is still listed
    {"/ 2", {{1, "/ 2", "", U, "2", E}}},
    {"QTD /", {{1, "QTD /", "QTD", E, "", U}}},
};

// A division is certain only when both operands are exact; an unknown operand keeps it listed but
// uncertain.
TEST(FindIntegerDivisions, OperandsAndKinds) {
    for (const auto& c : kDivisionCases) {
        const auto found = FindIntegerDivisions(c.Text, Resolve);
        ASSERT_EQ(found.size(), c.Expected.size()) << c.Text;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto& want = c.Expected[i];
            EXPECT_EQ(found[i].Line, want.Line) << c.Text;
            EXPECT_EQ(found[i].Expression, want.Expression) << c.Text;
            EXPECT_EQ(found[i].Left.Text, want.Left) << c.Text;
            EXPECT_EQ(found[i].Left.Kind, want.LeftKind) << c.Text;
            EXPECT_EQ(found[i].Right.Text, want.Right) << c.Text;
            EXPECT_EQ(found[i].Right.Kind, want.RightKind) << c.Text;
            EXPECT_EQ(found[i].Certain(), want.LeftKind == E && want.RightKind == E) << c.Text;
        }
    }
}

// The resolver receives upper-cased names, with the blanks around a dot removed and a leading
// colon kept. The literal 2 and the call f(z) are never passed to it, and so 4 divisions give 6
// names.
TEST(FindIntegerDivisions, ResolverSeesQualifiedUpperCaseNames) {
    std::vector<std::string> asked;
    const auto found = FindIntegerDivisions("new . qtd / :v + t.Qtd / Value - x / (y) + f(z) / 2",
                                            [&](const std::string& AName) {
                                                asked.push_back(AName);
                                                return E;
                                            });
    EXPECT_EQ(found.size(), 4u);
    EXPECT_EQ(asked, (std::vector<std::string>{"NEW.QTD", ":V", "T.QTD", "VALUE", "X", "Y"}));
}

TEST(FindIntegerDivisions, WithoutResolverEveryNameIsUnknown) {
    // With no resolver QTD is unknown, so only QTD / 2 remains. 7 / 2e0 is dropped for its
    // literal, and the FLOAT cast drops its division even though the other side, QTD, is unknown.
    const auto found = FindIntegerDivisions("QTD / 2 + 7 / 2e0 + CAST(QTD AS FLOAT) / QTD", {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Left.Kind, U);
    EXPECT_FALSE(found[0].Certain());
}

// ---- on the real server

class DialectOnServer : public ::testing::Test {
protected:
    // Runs once for the suite: a dialect 1 source and a dialect 3 target, both shared by every
    // test below.
    static void SetUpTestSuite() {
        ASSERT_TRUE(test::TestEnv::Get().HasServer());
        const auto& env = test::TestEnv::Get();
        const std::string source = env.NewDatabasePath("dialect1");
        // The database is created through isql because SET SQL DIALECT 1 has to come before CREATE
        // DATABASE.
        const auto created = test::RunIsql("SET SQL DIALECT 1;\nCREATE DATABASE '" + env.RemoteDatabase(source) +
                                           "';\nCOMMIT;\n");
        // On failure the isql output is shown, because the exit code alone does not say what went
        // wrong.
        ASSERT_EQ(created.ExitCode, 0) << created.Output;
        const std::string target = env.NewDatabasePath("dialect3");
        test::CreateDatabase(target, "");
        // Statements of the source connection are prepared in dialect 1.
        Dialect1 = test::ConnectTestDatabase(test::SharedClientLibraries(), source);
        // The dialect is set while the connection is closed, and the reopen below connects with
        // it.
        Dialect1->Close();
        Dialect1->Settings().Dialect = 1;
        Dialect1->Open();
        Dialect3 = test::ConnectTestDatabase(test::SharedClientLibraries(), target);
    }
    // Both connections are released once every test of the suite has run.
    static void TearDownTestSuite() {
        Dialect1.reset();
        Dialect3.reset();
    }

    // The single value of SELECT AEXPRESSION FROM RDB$DATABASE.
    static fb::Value Evaluate(veltra::TDBConnection& AConnection, const std::string& AExpression) {
        // If no row comes back, the default-constructed value is returned.
        fb::Value value;
        // The column callback is ignored, and the row callback keeps the first column.
        AConnection.Query("SELECT " + AExpression + " FROM RDB$DATABASE", {}, [](const auto&) {},
                          [&](const std::vector<fb::Value>& row) { value = row[0]; });
        return value;
    }

    static std::unique_ptr<veltra::TDBConnection> Dialect1;
    static std::unique_ptr<veltra::TDBConnection> Dialect3;
};

std::unique_ptr<veltra::TDBConnection> DialectOnServer::Dialect1;
std::unique_ptr<veltra::TDBConnection> DialectOnServer::Dialect3;

TEST_F(DialectOnServer, RewrittenLiteralsKeepTheirCharacters) {
    // In dialect 1 a double-quoted text is a string, so each text must give the same string there
    // as its rewrite gives in dialect 3.
    const std::string texts[] = {
        R"("A")",
        R"("x's")",
        R"("tag ""q""")",
        R"("")",
        R"("a -- b /* c */")",
        R"("it's" || 'x' /* "no" */ || "y""")",
        "\"a\xC3\xA7\xC3\xA3o\"",
        R"(q'{it's "x"}' || "z")",
    };
    for (const auto& text : texts) {
        const TQuotedText rewritten = RewriteDoubleQuotedLiterals(text);
        std::string before, after;
        // ASSERT_NO_THROW stops at a prepare error and names the text that caused it.
        ASSERT_NO_THROW(before = Evaluate(*Dialect1, text).AsString()) << text;
        ASSERT_NO_THROW(after = Evaluate(*Dialect3, rewritten.Text).AsString()) << rewritten.Text;
        EXPECT_EQ(after, before) << text << " -> " << rewritten.Text;
    }
}

// A division left out gives the same value on both dialects; the listed
// ones here all have a remainder and do change.
TEST_F(DialectOnServer, DivisionsLeftOutKeepTheirValue) {
    struct Case {
        const char* Expression;
        bool Listed;
    };
    // The listed cases all leave a remainder. For example, 7 / 2 gives 3.5 in dialect 1 but 3 in
    // dialect 3; the unlisted ones have an approximate operand and divide the same way in both
    // dialects.
    const Case cases[] = {
        {"7 / 2", true},
        {"1 / 3.0", true},
        {"7.5 / 2", true},
        {"(7 + 1) / 3", true},
        {"COUNT(*) / 2", true},
        {"CAST(7.9 AS INTEGER) / 3", true},
        {"EXTRACT(DAY FROM CAST('2020-01-07' AS TIMESTAMP)) / 2", true},
        {"7 / 2e0", false},
        {"7 / 1.5E0", false},
        {"CAST(7 AS DOUBLE PRECISION) / 2", false},
        {"7 / SQRT(4)", false},
        {"(7 + 1e0) / 3", false},
        {"7 * 2e0 / 4", false},
        {"COALESCE(7, 2e0) / 2", false},
    };
    for (const auto& c : cases) {
        // With no resolver every name is unknown, so only literals, casts and functions decide
        // whether a division is listed.
        const bool listed = !FindIntegerDivisions(c.Expression, {}).empty();
        EXPECT_EQ(listed, c.Listed) << c.Expression;
        double before = 0, after = 0;
        ASSERT_NO_THROW(before = Evaluate(*Dialect1, c.Expression).AsFloat()) << c.Expression;
        ASSERT_NO_THROW(after = Evaluate(*Dialect3, c.Expression).AsFloat()) << c.Expression;
        // A listed division must change its value between the dialects, and an unlisted one must
        // not; this shows that leaving it out changes nothing.
        if (listed)
            EXPECT_NE(after, before) << c.Expression;
        else
            EXPECT_EQ(after, before) << c.Expression;
    }
}

}  // namespace
}  // namespace orvik
