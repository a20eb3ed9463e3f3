#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "catalogue/library.h"
#include "framework/strings.h"

using veltra::TVeltraLibrary;
using veltra::TVeltraStrings;

namespace {

struct ExtractCase {
    const char* Value;
    const char* TagStart;
    const char* TagEnd;
    int Position;
    bool WithTags;
    const char* Expected;
};

const ExtractCase kExtractCases[] = {
    // One delimiter for both tags: every delimiter closes one item and
    // opens the next.
    {"|a|b|c|", "|", "|", 1, false, "a"},
    {"|a|b|c|", "|", "|", 2, false, "b"},
    {"|a|b|c|", "|", "|", 3, false, "c"},
    {"|a|b|c|", "|", "|", -1, false, "c"},
    {"|a|b|c|", "|", "|", -3, false, "a"},
    {"|a|b|c|", "|", "|", 0, false, ""},
    {"|a|b|c|", "|", "|", 4, false, ""},
    {"|a|b|c|", "|", "|", -4, false, ""},
    {"|a|b|c|", "|", "|", 2, true, "|b|"},
    // Adjacent delimiters give an empty item.
    {"|a||c|", "|", "|", 2, false, ""},
    {"|a||c|", "|", "|", 3, false, "c"},
    // A start tag without an end tag ends the scan; earlier items remain.
    {"<a>x</a><a>y", "<a>", "</a>", 1, false, "x"},
    {"<a>x</a><a>y", "<a>", "</a>", 2, false, ""},
    {"<a>x</a><a>y", "<a>", "</a>", -1, false, "x"},
    // Distinct two-character tags.
    {"|'x'|", "|'", "'|", 1, false, "x"},
    {"|'x'|", "|'", "'|", 1, true, "|'x'|"},
    {"ab|'one'|cd|'two'|", "|'", "'|", -1, false, "two"},
    // The end tag is searched behind the start tag, not inside it.
    {"[[x]]", "[[", "]]", 1, false, "x"},
    // Case-sensitive search.
    {"<A>x</A>", "<a>", "</a>", 1, false, ""},
    // Empty tags find nothing.
    {"|a|", "", "|", 1, false, ""},
    {"|a|", "|", "", 1, false, ""},
    {"", "|", "|", 1, false, ""},
    // Multi-byte delimiters behave as single characters.
    {"§ação§b§", "§", "§", 1, false, "ação"},
    {"§ação§b§", "§", "§", 2, false, "b"},
    {"«k»«v»", "«", "»", 2, true, "«v»"},
};

}  // namespace

TEST(ExtractBetweenTags, Table) {
    for (const auto& c : kExtractCases) {
        SCOPED_TRACE(testing::Message() << c.Value << " [" << c.TagStart << "," << c.TagEnd
                                        << "] #" << c.Position << (c.WithTags ? " with tags" : ""));
        EXPECT_EQ(TVeltraStrings::ExtractBetweenTags(c.Value, c.TagStart, c.TagEnd, c.Position,
                                                     c.WithTags, false),
                  c.Expected);
        // The XML flag has no effect on extraction, and the operation with
        // an empty new value is the extraction itself.
        EXPECT_EQ(TVeltraStrings::ExtractBetweenTags(c.Value, c.TagStart, c.TagEnd, c.Position,
                                                     c.WithTags, true),
                  c.Expected);
        EXPECT_EQ(TVeltraStrings::OperationBetweenTags(c.Value, c.Position, c.TagStart, c.TagEnd,
                                                       "", c.WithTags, false),
                  c.Expected);
    }
}

TEST(ExtractBetweenTags, ReachableThroughTheConverterClass) {
    EXPECT_EQ(orvik::TStructStrings::ExtractBetweenTags("|a|b|", "|", "|", 2), "b");
}

TEST(ChangeBetweenTags, ReplacesTheChosenItem) {
    EXPECT_EQ(TVeltraStrings::OperationBetweenTags("|a|b|c|", 2, "|", "|", "X", false, false),
              "|a|X|c|");
    EXPECT_EQ(TVeltraStrings::ChangeBetweenTags("<a>x</a><a>y</a>", "<a>", "</a>", "Z", -1, true),
              "<a>x</a>Z");
    EXPECT_EQ(TVeltraStrings::ChangeBetweenTags("|a|", "|", "|", "X", 5), "|a|");
}

namespace {

struct StrZeroCase {
    std::optional<std::string> Value;
    int Length;
    bool NotEmpty;
    const char* Expected;
};

const StrZeroCase kStrZeroCases[] = {
    {"5", 3, false, "005"},
    {"1234", 3, false, "1234"},
    {"-5", 3, false, "-5"},
    {"-5", 7, true, "-5"},
    {"0", 6, false, ""},
    {"0", 6, true, "000000"},
    {"0", 3, false, "000"},
    {"0", 1, false, ""},
    {"0", 0, true, "0"},
    {"42", 7, false, "0000042"},
    {"42", 0, false, "42"},
    // Text that is not an integer counts as 0.
    {"abc", 6, false, ""},
    {"abc", 6, true, "000000"},
    {"12.5", 3, false, "000"},
    {"12x", 4, true, "0000"},
    {"", 6, true, "000000"},
    {"99999999999999999999", 2, true, "00"},  // beyond 64 bits
    // Leading blanks and a plus sign are part of an integer text.
    {" 7", 3, false, "007"},
    {"+7", 3, false, "007"},
    // A negative text comes back unchanged.
    {" -7", 3, false, " -7"},
    {"9223372036854775807", 3, false, "9223372036854775807"},
    // Null is the empty text whatever ANotEmpty says.
    {std::nullopt, 6, false, ""},
    {std::nullopt, 6, true, ""},
    {std::nullopt, 3, true, ""},
};

}  // namespace

TEST(StrZero, TextAndNullTable) {
    for (const auto& c : kStrZeroCases) {
        SCOPED_TRACE(testing::Message() << (c.Value ? "\"" + *c.Value + "\"" : std::string("null"))
                                        << " len " << c.Length << " notEmpty " << c.NotEmpty);
        EXPECT_EQ(TVeltraStrings::StrZero(c.Value, c.Length, c.NotEmpty), c.Expected);
    }
}

TEST(StrZero, NumbersBehaveLikeTheirText) {
    EXPECT_EQ(TVeltraStrings::StrZero(std::int64_t{5}, 3), "005");
    EXPECT_EQ(TVeltraStrings::StrZero(std::int64_t{1234}, 3), "1234");
    EXPECT_EQ(TVeltraStrings::StrZero(std::int64_t{-5}, 3), "-5");
    EXPECT_EQ(TVeltraStrings::StrZero(std::int64_t{0}, 6), "");
    EXPECT_EQ(TVeltraStrings::StrZero(std::int64_t{0}, 6, true), "000000");
    EXPECT_EQ(TVeltraStrings::StrZero(std::int64_t{0}, 3), "000");
    EXPECT_EQ(TVeltraStrings::StrZero(std::int64_t{3000000000}, 7), "3000000000");
    EXPECT_EQ(TVeltraStrings::StrZero(17, 7), "0000017");
    EXPECT_EQ(TVeltraStrings::StrZero("17", 6), "000017");
    EXPECT_EQ(TVeltraStrings::StrZero(std::string("17"), 6), "000017");
    // A decimal part makes the value count as 0; a whole value is its integer.
    EXPECT_EQ(TVeltraStrings::StrZero(2.5, 3), "000");
    EXPECT_EQ(TVeltraStrings::StrZero(2.5, 6), "");
    EXPECT_EQ(TVeltraStrings::StrZero(8.0, 3), "008");
    EXPECT_EQ(TVeltraStrings::StrZero(-8.0, 3), "-8");
}

TEST(StrZero, NegativeLengthFailsOnlyWhenANumberIsFormatted) {
    EXPECT_THROW(TVeltraStrings::StrZero(std::int64_t{5}, -1), std::invalid_argument);
    EXPECT_EQ(TVeltraStrings::StrZero(std::int64_t{-5}, -1), "-5");
    EXPECT_EQ(TVeltraStrings::StrZero(std::nullopt, -1), "");
}

TEST(IIF, ChoosesByConditionForEveryValueKind) {
    EXPECT_EQ(TVeltraLibrary::IIF(true, std::string("yes"), std::string("no")), "yes");
    EXPECT_EQ(TVeltraLibrary::IIF(false, std::string("yes"), std::string("no")), "no");
    EXPECT_EQ(TVeltraLibrary::IIF(true, "a", "bc"), "a");
    EXPECT_EQ(TVeltraLibrary::IIF(false, "a", "b"), "b");
    EXPECT_EQ(TVeltraLibrary::IIF(true, 1, 2), 1);
    EXPECT_EQ(TVeltraLibrary::IIF(false, 1, 2), 2);

    using Variant = std::variant<std::monostate, std::int64_t, std::string>;
    Variant whenTrue = std::string("text");
    const Variant whenFalse = std::int64_t{7};
    Variant chosen = orvik::TStructLibrary::IIF(true, whenTrue, whenFalse);
    EXPECT_EQ(chosen, whenTrue);
    EXPECT_EQ(orvik::TStructLibrary::IIF(false, whenTrue, whenFalse), whenFalse);
    // The result is the caller's own copy.
    chosen = std::int64_t{1};
    EXPECT_EQ(std::get<std::string>(whenTrue), "text");
}
