// Texts written for SQL dialect 1 (defaults, checks, computed columns, view
// bodies, procedure and trigger sources) made ready for a dialect 3 target.
//
// In dialect 1 a double-quoted token is a string literal ("abc" is 'abc'),
// there are no delimited identifiers, and the division of two exact numbers
// gives DOUBLE PRECISION. In dialect 3 "abc" names a column, and 7 / 2 is 3
// (the result keeps the exact type: 1 / 3.0 is 0.3, not 0.333...).
//
// The texts are bytes in the database's character set, any single-byte set
// or UTF-8. The scanner acts only on ASCII bytes below 0x40 (quotes, '-',
// '/', '*', line feeds) and on ASCII letters and digits outside strings; a
// byte of a multi-byte UTF-8 character is 0x80 or above and is copied as it
// is, so no character is ever split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// How a scanned text ends.
enum class TDialectTextEnd : std::uint8_t {
    tdeComplete,   // outside any string or comment
    tdeInString,   // inside a quoted string that is never closed
    tdeInComment,  // inside a /* comment that is never closed
};

// A text with its double-quoted string literals written single-quoted.
struct TQuotedText {
    std::string Text;    // the new text
    int Rewrites = 0;    // double-quoted literals rewritten
    TDialectTextEnd End = TDialectTextEnd::tdeComplete;
    // When End is not tdeComplete: where the open string or comment starts
    // (byte offset and 1-based line in the given text). From there on the
    // text is copied unchanged.
    std::size_t OpenAt = 0;
    int OpenLine = 0;
};

// Rewrites every double-quoted string literal of a dialect 1 text as a
// single-quoted literal of the same characters: "it's ""x""" becomes
// 'it''s "x"', "" becomes ''. Everything else is copied byte for byte:
// blanks, line breaks, letter case, comments (/* */ and -- to the end of the
// line), single-quoted strings ('' inside them included) and q'{...}'
// strings. A string or comment left open at the end of the text is copied
// as it stands and reported in End, OpenAt and OpenLine.
TQuotedText RewriteDoubleQuotedLiterals(std::string_view AText);

// What the type of an operand of a division is known to be.
enum class TOperandKind : std::uint8_t {
    tokExact,        // an integer or fixed-point number (SMALLINT ... NUMERIC)
    tokApproximate,  // FLOAT or DOUBLE PRECISION
    tokUnknown,      // anything else, or not known
};

// Tells the kind of a name used as an operand. The name comes in upper case,
// without blanks, as the text qualifies it: "QTD", "T.QTD", "NEW.QTD",
// ":TOTAL" (a variable written with its colon), "VALUE" (the value a domain
// check tests). PSQL variables are often written without the colon, so a
// plain name may be a column or a variable. The kind should be the one the
// name will have on the dialect 3 target: a NUMERIC(15,2) that dialect 1
// keeps as DOUBLE PRECISION becomes exact there.
using TOperandResolver = std::function<TOperandKind(const std::string& AName)>;

struct TDivisionOperand {
    std::string Text;  // as written (may be empty when the text is malformed there)
    TOperandKind Kind = TOperandKind::tokUnknown;
};

// A division that may give another result on a dialect 3 target.
struct TIntegerDivision {
    int Line = 0;            // 1-based line of the '/' in the text
    std::string Expression;  // as written, from the left operand to the right one: "QTD / 2"
    TDivisionOperand Left;
    TDivisionOperand Right;

    // Both operands are known to be exact: the result changes for sure
    // whenever the division has a remainder. Otherwise at least one operand
    // is of unknown type and the division may change.
    bool Certain() const {
        return Left.Kind == TOperandKind::tokExact && Right.Kind == TOperandKind::tokExact;
    }
};

// Lists, in the order of the text, each division of a dialect 1 text whose
// meaning a dialect 3 target may change. Nothing is rewritten.
//
// A division is listed unless one of its operands is known to be
// approximate: an operand of unknown type counts as possibly exact, because
// a division left out changes results without a word while one listed in
// vain only costs the user a look (Certain() tells the two apart).
//
// The left operand is the product or quotient the '/' ends ("A * B / C"
// divides A * B), the right one the single factor after it, with its signs
// ("A / -B * C" divides A by -B). Operand kinds:
// - integer literals, literals with a decimal point (1.5 is NUMERIC(2,1) in
//   dialect 3) and hexadecimal numbers are exact; literals with an exponent
//   (1e3) are approximate; strings are unknown;
// - names as AResolver says (unknown when it is empty), array elements as
//   their array;
// - CAST(x AS type): approximate for DOUBLE PRECISION, FLOAT and REAL, exact
//   for SMALLINT, INTEGER, BIGINT, NUMERIC and DECIMAL, unknown otherwise;
// - COUNT, EXTRACT, CHAR_LENGTH, CHARACTER_LENGTH, OCTET_LENGTH,
//   BIT_LENGTH, POSITION, MOD and GEN_ID are exact; SUM, AVG, MIN, MAX, ABS,
//   COALESCE, MINVALUE and MAXVALUE take the kind of their arguments; the
//   floating-point functions (SQRT, EXP, LN, LOG, LOG10, POWER, PI, RAND and
//   the trigonometric ones) are approximate; any other function is unknown;
// - an expression in parentheses of operands joined by + - * / is
//   approximate when one of them is, exact when all are, unknown otherwise
//   (and so is anything else in parentheses, CASE included).
std::vector<TIntegerDivision> FindIntegerDivisions(std::string_view AText,
                                                   const TOperandResolver& AResolver);

}  // namespace orvik
