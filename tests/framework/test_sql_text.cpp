// Names and values written into SQL text.
#include "framework/sql_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SqlText, QuotesNamesAndLiteralsAndUndoesTheQuoting) {
    struct Case {
        std::string Raw;
        std::string Identifier;  // QuoteIdentifier(Raw)
        std::string Literal;     // QuoteLiteral(Raw)
    };
    const std::vector<Case> cases{
        {"CLIENTE", R"("CLIENTE")", "'CLIENTE'"},
        {"", R"("")", "''"},
        {"Mixed Case", R"("Mixed Case")", "'Mixed Case'"},
        {"A\"B", R"("A""B")", "'A\"B'"},
        {"\"", R"("""")", "'\"'"},
        {"\"\"", R"("""""")", "'\"\"'"},
        {"O'BRIEN", R"("O'BRIEN")", "'O''BRIEN'"},
        {"X' OR '1'='1", R"("X' OR '1'='1")", "'X'' OR ''1''=''1'"},
        {"'", R"("'")", "''''"},
        {"it's \"both\"", R"("it's ""both""")", "'it''s \"both\"'"},
        // Bytes pass as they are: UTF-8, a lone ISO8859_1 byte, a NUL.
        {"A\xC3\xA7\xC3\xA3o \xE9", "\"A\xC3\xA7\xC3\xA3o \xE9\"", "'A\xC3\xA7\xC3\xA3o \xE9'"},
        {std::string("N\0L", 3), std::string("\"N\0L\"", 5), std::string("'N\0L'", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Raw);
        EXPECT_EQ(fb::QuoteIdentifier(c.Raw), c.Identifier);
        EXPECT_EQ(fb::QuoteLiteral(c.Raw), c.Literal);
        EXPECT_EQ(fb::UnquoteIdentifier(c.Identifier), c.Raw);
        EXPECT_EQ(fb::NameLiteral(c.Identifier), c.Literal);
    }
}

TEST(SqlText, UnquotingLeavesTextsThatAreNotDelimitedIdentifiers) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"PLAIN", "PLAIN"},
        {"", ""},
        {"\"", "\""},              // a lone quote encloses nothing
        {"\"OPEN", "\"OPEN"},      // not closed
        {"CLOSED\"", "CLOSED\""},  // not opened
        {" \"X\" ", " \"X\" "},    // blanks outside the quotes
        // The catalogue's own quoting does not double inner quotes; the
        // name still comes back whole.
        {R"("A"B")", "A\"B"},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(fb::UnquoteIdentifier(text), name) << text;
    EXPECT_EQ(fb::NameLiteral(R"("A"B")"), "'A\"B'");
}

TEST(SqlText, ConcatJoinsThePiecesInOrder) {
    EXPECT_EQ(fb::Concat({}), "");
    EXPECT_EQ(fb::Concat({" SELECT 1 ", "", " FROM RDB$DATABASE "}), " SELECT 1  FROM RDB$DATABASE ");
}

}  // namespace
