/*
 * Builds SQL text by enclosing a text in a quote character and doubling that character inside:
 * double quotes for identifiers, single quotes for literals. UnquoteIdentifier undoes the
 * identifier form, NameLiteral chains it with QuoteLiteral, and Concat joins the pieces of a
 * statement.
 */
#include "framework/sql_text.h"

namespace fb {

namespace {

// TEXT enclosed in QUOTE, every QUOTE inside doubled.
std::string Enclose(std::string_view text, char quote) {
    std::string out;
    // Two extra characters cover the enclosing quotes; each doubled quote may still grow the
    // string.
    out.reserve(text.size() + 2);
    out += quote;
    for (const char c : text) {
        if (c == quote) out += quote;
        out += c;
    }
    out += quote;
    return out;
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) { return Enclose(name, '"'); }

std::string UnquoteIdentifier(std::string_view identifier) {
    if (identifier.size() < 2 || identifier.front() != '"' || identifier.back() != '"')
        return std::string(identifier);
    const std::string_view inner = identifier.substr(1, identifier.size() - 2);
    std::string name;
    name.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        name += inner[i];
        // A quote followed by another is kept once and the second is skipped, so the identifier
        // "a""b" gives a"b; a lone inner quote is kept.
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return name;
}

std::string QuoteLiteral(std::string_view text) { return Enclose(text, '\''); }

// The identifier "O'X" gives the literal 'O''X'.
std::string NameLiteral(std::string_view identifier) { return QuoteLiteral(UnquoteIdentifier(identifier)); }

std::string Concat(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    // The total length is summed first so that the text is allocated once.
    for (const std::string_view piece : pieces) size += piece.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view piece : pieces) text += piece;
    return text;
}

}  // namespace fb
