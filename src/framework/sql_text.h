// Names and values written into SQL text, and SQL put together from pieces.
//
// A name goes into a statement as a delimited identifier: in double quotes,
// every double quote inside doubled, so that any name the catalogue holds
// (lower case, blanks, quotes, non-ASCII bytes) means itself. A value goes in
// as a string literal: in single quotes, every single quote inside doubled.
// Bytes are never interpreted: the texts pass through in the connection's
// character set unchanged.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace fb {

// NAME as a delimited identifier: "NAME", inner double quotes doubled.
std::string QuoteIdentifier(std::string_view name);

// The name a delimited identifier stands for: the enclosing double quotes
// taken off and doubled ones inside made single. A text that is not enclosed
// in double quotes is returned as it stands.
std::string UnquoteIdentifier(std::string_view identifier);

// TEXT as an SQL string literal: 'TEXT', inner single quotes doubled.
std::string QuoteLiteral(std::string_view text);

// A catalogue name as the readers hold it (a delimited identifier) put into
// a condition on the catalogue: the name it stands for, as a string literal.
std::string NameLiteral(std::string_view identifier);

// The pieces of a statement one after the other, as they are sent.
std::string Concat(std::initializer_list<std::string_view> pieces);

}  // namespace fb
