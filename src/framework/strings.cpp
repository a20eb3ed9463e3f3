#include "framework/strings.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace veltra {

namespace {

// One item found between a start tag and an end tag: byte offsets of the
// start tag, of the item's text and of the end tag.
struct TTagItem {
    std::size_t TagStart;
    std::size_t TextStart;
    std::size_t TagEnd;
};

// Offset of the first byte of the last character of the tag of ATagLength
// bytes at AOffset (tags are UTF-8 text: step back over continuation bytes).
std::size_t LastCharacterOf(const std::string& AValue, std::size_t AOffset, std::size_t ATagLength) {
    std::size_t last = AOffset + ATagLength - 1;
    while (last > AOffset && (static_cast<unsigned char>(AValue[last]) & 0xC0) == 0x80) --last;
    return last;
}

std::vector<TTagItem> CollectItems(const std::string& AValue, const std::string& ATagStart,
                                   const std::string& ATagEnd) {
    std::vector<TTagItem> items;
    if (ATagStart.empty() || ATagEnd.empty()) return items;
    std::size_t search = 0;
    for (;;) {
        const std::size_t start = AValue.find(ATagStart, search);
        if (start == std::string::npos) break;
        const std::size_t text = start + ATagStart.size();
        const std::size_t end = AValue.find(ATagEnd, text);
        if (end == std::string::npos) break;
        items.push_back({start, text, end});
        // Resume at the last character of the end tag, so that a delimiter
        // used as both tags closes one item and opens the next.
        search = LastCharacterOf(AValue, end, ATagEnd.size());
    }
    return items;
}

// The chosen item, or none for position 0 or beyond the items.
const TTagItem* ChooseItem(const std::vector<TTagItem>& AItems, int APosition) {
    const auto count = static_cast<long long>(AItems.size());
    const long long position = APosition;
    if (position == 0 || position > count || -position > count) return nullptr;
    const long long index = position > 0 ? position - 1 : count + position;
    return &AItems[static_cast<std::size_t>(index)];
}

std::string ReplaceItem(const std::string& AValue, const std::string& ATagStart,
                        const std::string& ATagEnd, const std::string& ANewValue, int APosition,
                        bool AWithTags) {
    const auto items = CollectItems(AValue, ATagStart, ATagEnd);
    const TTagItem* item = ChooseItem(items, APosition);
    if (!item) return AValue;
    const std::size_t from = AWithTags ? item->TagStart : item->TextStart;
    const std::size_t to = AWithTags ? item->TagEnd + ATagEnd.size() : item->TagEnd;
    std::string result = AValue;
    result.replace(from, to - from, ANewValue);
    return result;
}

// Text read as a 64-bit integer: leading blanks, an optional sign and
// decimal digits, nothing else. Anything else (a decimal part, an
// overflow, the empty text) is not an integer.
std::optional<std::int64_t> ParseInt64(std::string_view AText) {
    std::size_t i = 0;
    while (i < AText.size() && AText[i] == ' ') ++i;
    AText.remove_prefix(i);
    if (!AText.empty() && AText.front() == '+') {
        AText.remove_prefix(1);
        if (!AText.empty() && AText.front() == '-') return std::nullopt;
    }
    if (AText.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(AText.data(), AText.data() + AText.size(), value);
    if (ec != std::errc{} || end != AText.data() + AText.size()) return std::nullopt;
    return value;
}

std::string PadNumber(const std::string& AText, int ALength) {
    const std::int64_t number = ParseInt64(AText).value_or(0);
    if (number < 0) return AText;
    if (ALength < 0)
        throw std::invalid_argument(fmt::format("Invalid zero-padding length {}", ALength));
    return fmt::format("{:0{}d}", number, ALength);
}

std::string BlankZero(std::string AResult, bool ANotEmpty) {
    if (ParseInt64(AResult).value_or(0) == 0 && AResult != "000" && !ANotEmpty) return {};
    return AResult;
}

}  // namespace

std::string TVeltraStrings::ExtractBetweenTags(const std::string& AValue,
                                               const std::string& ATagStart,
                                               const std::string& ATagEnd, int APosition,
                                               bool AWithTags, bool AModelXML) {
    return OperationBetweenTags(AValue, APosition, ATagStart, ATagEnd, std::string(), AWithTags,
                                AModelXML);
}

std::string TVeltraStrings::OperationBetweenTags(const std::string& AValue, int APosition,
                                                 const std::string& ATagStart,
                                                 const std::string& ATagEnd,
                                                 const std::string& ANewValue, bool AWithTags,
                                                 bool AModelXML) {
    if (!ANewValue.empty())
        return ReplaceItem(AValue, ATagStart, ATagEnd, ANewValue, APosition, AWithTags);
    const auto items = CollectItems(AValue, ATagStart, ATagEnd);
    const TTagItem* item = ChooseItem(items, APosition);
    if (!item) return {};
    std::string text = AValue.substr(item->TextStart, item->TagEnd - item->TextStart);
    return AWithTags ? ATagStart + text + ATagEnd : text;
}

std::string TVeltraStrings::ChangeBetweenTags(const std::string& AValue,
                                              const std::string& ATagStart,
                                              const std::string& ATagEnd,
                                              const std::string& ANewValue, int APosition,
                                              bool AWithTags, bool AModelXML) {
    return ReplaceItem(AValue, ATagStart, ATagEnd, ANewValue, APosition, AWithTags);
}

std::string TVeltraStrings::StrZero(const std::optional<std::string>& AValue, int ALength,
                                    bool ANotEmpty) {
    return BlankZero(AValue ? PadNumber(*AValue, ALength) : std::string(), ANotEmpty);
}

std::string TVeltraStrings::StrZero(const std::string& AValue, int ALength, bool ANotEmpty) {
    return BlankZero(PadNumber(AValue, ALength), ANotEmpty);
}

std::string TVeltraStrings::StrZero(const char* AValue, int ALength, bool ANotEmpty) {
    return AValue ? StrZero(std::string(AValue), ALength, ANotEmpty)
                  : StrZero(std::optional<std::string>(), ALength, ANotEmpty);
}

std::string TVeltraStrings::StrZero(std::int64_t AValue, int ALength, bool ANotEmpty) {
    return StrZero(std::to_string(AValue), ALength, ANotEmpty);
}

std::string TVeltraStrings::StrZero(double AValue, int ALength, bool ANotEmpty) {
    // A whole value reads as its integer; anything else is not an integer.
    constexpr double kLimit = 9.2e18;
    const bool whole = std::isfinite(AValue) && std::trunc(AValue) == AValue &&
                       std::fabs(AValue) < kLimit;
    return whole ? StrZero(static_cast<std::int64_t>(AValue), ALength, ANotEmpty)
                 : StrZero(std::int64_t{0}, ALength, ANotEmpty);
}

std::string TVeltraStrings::Trim(const std::string& AText) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0, last = AText.size();
    while (first < last && blank(AText[first])) ++first;
    while (last > first && blank(AText[last - 1])) --last;
    return AText.substr(first, last - first);
}

}  // namespace veltra
