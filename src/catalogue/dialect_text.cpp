/*
 * Splits dialect 1 SQL text into tokens that cover every byte, and builds two services on that
 * token list. RewriteDoubleQuotedLiterals copies the tokens back in order and turns each closed
 * double-quoted token into a single-quoted literal. FindIntegerDivisions drops blanks and comments
 * and visits each '/' symbol. It measures the left operand backward as a chain of * and / factors
 * and the right operand forward as one signed factor. Each operand is graded exact, approximate or
 * unknown from the shape of its literal, the function name tables, the CAST target type and the
 * caller's resolver.
 */
#include "catalogue/dialect_text.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace orvik {

namespace {

// ---- scanner ----------------------------------------------------------------

enum class TTokenKind : std::uint8_t {
    ttkBlank,    // spaces, tabs, line breaks
    ttkComment,  // /* ... */ or -- up to (not including) the line feed
    ttkString,   // '...' or q'{...}'
    ttkQuoted,   // "..." (a string in dialect 1)
    ttkNumber,   // 12, 1.5, .5, 1e3, 0x1F
    ttkName,     // a word: name, keyword, character set introducer
    ttkSymbol,   // one character, or the two of ||
    ttkOther,    // bytes of 0x80 and above outside strings and comments
};

struct TToken {
    // Tokenize leaves this default on any byte that no branch claims, so every unclaimed character
    // becomes a one-byte symbol token.
    TTokenKind Kind = TTokenKind::ttkSymbol;
    std::size_t Begin = 0;
    std::size_t End = 0;  // one past the last byte
    int Line = 1;         // line of the first byte
    // Set when a scanning helper returns npos; End is then the size of the text.
    bool Open = false;    // a string or comment the text never closes
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '$'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// The cast matters because plain char may be signed, and a byte of 0x80 or above would then
// compare as negative.
bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The end of a string opened by AQuote at AStart, where a doubled quote
// stands for one; npos when the text ends first.
std::size_t QuotedEnd(std::string_view AText, std::size_t AStart, char AQuote) {
    // Scanning starts after the opening quote. For 'it''s' the quote found at 3 is followed by
    // another one, so the scan resumes at 5, and the quote at 6 gives end 7.
    std::size_t pos = AStart + 1;
    while (true) {
        pos = AText.find(AQuote, pos);
        if (pos == std::string_view::npos) return pos;
        if (pos + 1 < AText.size() && AText[pos + 1] == AQuote) {
            pos += 2;
            continue;
        }
        return pos + 1;
    }
}

// The end of a q'<d>...<d>' string starting at AStart (the q); the closing
// character of ( [ { < is its mirror. npos when the text ends first.
std::size_t AlternativeQuotedEnd(std::string_view AText, std::size_t AStart) {
    // There must be a delimiter after q'; text that ends right after the quote is an open string.
    if (AStart + 2 >= AText.size()) return std::string_view::npos;
    char close = AText[AStart + 2];
    switch (close) {
        case '(': close = ')'; break;
        case '[': close = ']'; break;
        case '{': close = '}'; break;
        case '<': close = '>'; break;
        default: break;
    }
    const char ending[] = {close, '\''};
    // The search starts after the opening delimiter, so that delimiter can never close the string.
    // For q'{ab}' the pair "}'" is found at 5, so the end is 7. Any other delimiter closes itself,
    // as in q'!x!'.
    const std::size_t pos = AText.find(std::string_view(ending, 2), AStart + 3);
    return pos == std::string_view::npos ? pos : pos + 2;
}

// Called only where the text holds a digit, or a '.' followed by a digit, so AText[AStart] is
// always in range.
std::size_t NumberEnd(std::string_view AText, std::size_t AStart) {
    const std::size_t n = AText.size();
    std::size_t j = AStart;
    // The 0x form is taken only when a hex digit follows. For "0x" alone the number ends after the
    // 0, and x starts a name token.
    if (AText[j] == '0' && j + 2 < n && (AText[j + 1] == 'x' || AText[j + 1] == 'X') && IsHexDigit(AText[j + 2])) {
        j += 2;
        while (j < n && IsHexDigit(AText[j])) ++j;
        return j;
    }
    while (j < n && IsDigit(AText[j])) ++j;
    // A fractional part may be empty ("1.") or may follow no digits (".5").
    if (j < n && AText[j] == '.') {
        ++j;
        while (j < n && IsDigit(AText[j])) ++j;
    }
    // An exponent is kept only when digits follow it. "1e+3" ends after 3, while in "1e" the
    // number ends before the e, which then becomes a name.
    if (j < n && (AText[j] == 'e' || AText[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < n && (AText[k] == '+' || AText[k] == '-')) ++k;
        if (k < n && IsDigit(AText[k])) {
            while (k < n && IsDigit(AText[k])) ++k;
            j = k;
        }
    }
    return j;
}

// Splits a dialect 1 text into tokens that cover it byte for byte.
std::vector<TToken> Tokenize(std::string_view AText) {
    std::vector<TToken> tokens;
    const std::size_t n = AText.size();
    // Reads past the end as '\0', so two-character lookaheads need no bounds test.
    auto at = [&](std::size_t k) { return k < n ? AText[k] : '\0'; };
    std::size_t i = 0;
    int line = 1;
    while (i < n) {
        TToken t;
        t.Begin = i;
        t.Line = line;
        const char c = AText[i];
        // One byte is the default length; each branch below widens it or replaces it with a
        // helper's result, which may be npos.
        std::size_t end = i + 1;
        if (IsBlank(c)) {
            t.Kind = TTokenKind::ttkBlank;
            while (end < n && IsBlank(AText[end])) ++end;
        } else if (c == '-' && at(i + 1) == '-') {
            // The line feed is left out of the comment, so it becomes a blank token; a -- comment
            // therefore can never be open.
            t.Kind = TTokenKind::ttkComment;
            end = AText.find('\n', i);
            if (end == std::string_view::npos) end = n;
        } else if (c == '/' && at(i + 1) == '*') {
            t.Kind = TTokenKind::ttkComment;
            end = AText.find("*/", i + 2);
            if (end != std::string_view::npos) end += 2;
        } else if (c == '\'' || c == '"') {
            t.Kind = c == '\'' ? TTokenKind::ttkString : TTokenKind::ttkQuoted;
            end = QuotedEnd(AText, i, c);
        } else if ((c == 'q' || c == 'Q') && at(i + 1) == '\'') {
            t.Kind = TTokenKind::ttkString;
            end = AlternativeQuotedEnd(AText, i);
        } else if (IsDigit(c) || (c == '.' && IsDigit(at(i + 1)))) {
            t.Kind = TTokenKind::ttkNumber;
            end = NumberEnd(AText, i);
        } else if (IsLetter(c) || c == '_') {
            // A name starts with a letter or '_'; '$' and digits are accepted only after the first
            // byte.
            t.Kind = TTokenKind::ttkName;
            while (end < n && IsNameChar(AText[end])) ++end;
        } else if (IsHigh(c)) {
            t.Kind = TTokenKind::ttkOther;
            while (end < n && IsHigh(AText[end])) ++end;
        } else if (c == '|' && at(i + 1) == '|') {
            end = i + 2;
        }
        if (end == std::string_view::npos) {
            end = n;
            t.Open = true;
        }
        t.End = end;
        // Line feeds inside a token are counted as well, so a token after a multi-line string or
        // comment still gets its right line.
        for (std::size_t k = i; k < end; ++k)
            if (AText[k] == '\n') ++line;
        tokens.push_back(t);
        i = end;
    }
    return tokens;
}

// ---- division finder --------------------------------------------------------

// Words that neither end an operand nor name a function called with '('.
constexpr auto kClauseWords = std::to_array<std::string_view>({
    "ACTIVE",   "AFTER",     "ALL",      "AND",       "ANY",        "AS",         "ASC",       "ASCENDING",
    "BEFORE",   "BEGIN",     "BETWEEN",  "BREAK",     "BY",         "CASE",       "CHECK",     "CLOSE",
    "COLLATE",  "COMPUTED",  "CONTAINING", "CROSS",   "CURSOR",     "DECLARE",    "DEFAULT",   "DELETE",
    "DESC",     "DESCENDING", "DISTINCT", "DO",       "ELSE",       "ESCAPE",     "EXCEPTION", "EXECUTE",
    "EXISTS",   "EXIT",      "FETCH",    "FIRST",     "FOR",        "FROM",       "FULL",      "GROUP",
    "HAVING",   "IF",        "IN",       "INNER",     "INSERT",     "INTO",       "IS",        "JOIN",
    "LEAVE",    "LIKE",      "NATURAL",  "NOT",       "OF",         "ON",         "OPEN",      "OR",
    "ORDER",    "OUTER",     "PLAN",     "POST_EVENT", "PROCEDURE", "RETURN",     "RETURNING", "RETURNS",
    "ROWS",     "SELECT",    "SET",      "SIMILAR",   "SINGULAR",   "SKIP",       "SOME",      "STARTING",
    "STATEMENT", "SUSPEND",  "THEN",     "TO",        "UNION",      "UPDATE",     "USING",     "VALUES",
    "VARIABLE", "WHEN",      "WHERE",    "WHILE",     "WITH",
});
// Functions that always give an exact number.
constexpr auto kExactFunctions = std::to_array<std::string_view>({
    "BIT_LENGTH", "CHARACTER_LENGTH", "CHAR_LENGTH", "COUNT", "EXTRACT", "GEN_ID", "MOD", "OCTET_LENGTH", "POSITION",
});
// Functions whose result is of the kind of their arguments.
constexpr auto kArgumentKindFunctions = std::to_array<std::string_view>({
    "ABS", "AVG", "COALESCE", "MAX", "MAXVALUE", "MIN", "MINVALUE", "SUM",
});
// Functions that always give DOUBLE PRECISION.
constexpr auto kApproximateFunctions = std::to_array<std::string_view>({
    "ACOS", "ACOSH", "ASIN", "ASINH", "ATAN", "ATAN2", "ATANH", "COS", "COSH", "COT", "EXP",
    "LN",   "LOG",   "LOG10", "PI",  "POWER", "RAND", "SIN",   "SINH",  "SQRT", "TAN", "TANH",
});

// Linear search; the tables hold upper-case words, so callers pass Upper(i).
template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& AWords, std::string_view AWord) {
    for (auto word : AWords)
        if (word == AWord) return true;
    return false;
}

// Approximate wins over everything, then unknown; exact only when both sides are exact.
// Combine(exact, unknown) is unknown and Combine(unknown, approximate) is approximate.
TOperandKind Combine(TOperandKind A, TOperandKind B) {
    if (A == TOperandKind::tokApproximate || B == TOperandKind::tokApproximate) return TOperandKind::tokApproximate;
    if (A == TOperandKind::tokUnknown || B == TOperandKind::tokUnknown) return TOperandKind::tokUnknown;
    return TOperandKind::tokExact;
}

// Works on token indices. Every helper tests Valid before reading, so neighbours such as i - 2 may
// fall outside the list.
class TDivisionFinder {
public:
    // Only significant tokens are kept, so index neighbours are adjacent words and symbols. The
    // text and resolver are held as a view and a reference and must outlive the finder.
    TDivisionFinder(std::string_view AText, const TOperandResolver& AResolver) : FText(AText), FResolver(AResolver) {
        for (const auto& t : Tokenize(AText))
            if (t.Kind != TTokenKind::ttkBlank && t.Kind != TTokenKind::ttkComment) FTokens.push_back(t);
    }

    std::vector<TIntegerDivision> Run() const {
        std::vector<TIntegerDivision> found;
        for (Index d = 0; d < Size(); ++d) {
            // Every '/' symbol is visited; a '/' inside a comment or string never appears here as
            // a symbol.
            if (!IsSymbol(d, "/")) continue;
            // d - 1 is -1 when '/' is the first token; FactorBefore then reports nothing found.
            const TSpan left = TermBefore(d - 1);
            const TSpan right = FactorAfter(d + 1, Size());
            // Only a known approximate side drops the division; unknown sides still get listed.
            if (left.Kind == TOperandKind::tokApproximate || right.Kind == TOperandKind::tokApproximate) continue;
            TIntegerDivision division;
            division.Line = FTokens[d].Line;
            division.Left = {left.Found ? Text(left.First, left.Last) : std::string(), left.Kind};
            division.Right = {right.Found ? Text(right.First, right.Last) : std::string(), right.Kind};
            // From the left operand's first token to the right one's last, falling back to the '/'
            // itself on a side not found. "A * B / -C" yields the whole text.
            division.Expression = Text(left.Found ? left.First : d, right.Found ? right.Last : d);
            found.push_back(std::move(division));
        }
        return found;
    }

private:
    using Index = std::ptrdiff_t;

    // Tokens First..Last (inclusive) of one operand.
    struct TSpan {
        // False when no operand could be read there; First and Last are then not meaningful.
        bool Found = false;
        Index First = 0;
        Index Last = 0;
        TOperandKind Kind = TOperandKind::tokUnknown;
    };

    // Signed, so that expressions like d - 1 or first - 2 can go negative and be rejected by
    // Valid.
    Index Size() const { return static_cast<Index>(FTokens.size()); }
    bool Valid(Index i) const { return i >= 0 && i < Size(); }
    // No bounds check; callers reach it only after Is has checked Valid.
    std::string_view Piece(Index i) const { return FText.substr(FTokens[i].Begin, FTokens[i].End - FTokens[i].Begin); }
    bool Is(Index i, TTokenKind AKind) const { return Valid(i) && FTokens[i].Kind == AKind; }
    bool IsSymbol(Index i, std::string_view ASymbol) const { return Is(i, TTokenKind::ttkSymbol) && Piece(i) == ASymbol; }
    bool IsName(Index i) const { return Is(i, TTokenKind::ttkName); }
    bool IsSign(Index i) const { return IsSymbol(i, "+") || IsSymbol(i, "-"); }
    bool IsMultiplicative(Index i) const { return IsSymbol(i, "*") || IsSymbol(i, "/"); }

    // The text from the first byte of token AFirst to the last of ALast.
    std::string Text(Index AFirst, Index ALast) const {
        // Slices the original text, so blanks and comments between the tokens are kept as written.
        return std::string(FText.substr(FTokens[AFirst].Begin, FTokens[ALast].End - FTokens[AFirst].Begin));
    }

    std::string Upper(Index i) const {
        // Upper-cases ASCII letters only; bytes of 0x80 and above pass unchanged.
        std::string word(Piece(i));
        for (auto& c : word)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return word;
    }
    bool IsWord(Index i, std::string_view AWord) const { return IsName(i) && Upper(i) == AWord; }
    bool IsClauseWord(Index i) const { return IsName(i) && Contains(kClauseWords, Upper(i)); }

    // True when token i can be the last one of an operand, so that a sign
    // after it is a binary operator.
    bool EndsOperand(Index i) const {
        // FactorBefore uses this to tell a unary sign from a binary one. In "B - A" the '-'
        // follows B, which ends an operand, so it is binary.
        if (!Valid(i)) return false;
        switch (FTokens[i].Kind) {
            case TTokenKind::ttkNumber:
            case TTokenKind::ttkString:
            case TTokenKind::ttkQuoted: return true;
            case TTokenKind::ttkName: return !IsClauseWord(i);
            case TTokenKind::ttkSymbol: return IsSymbol(i, ")") || IsSymbol(i, "]");
            default: return false;
        }
    }

    // The partner of the bracket (or CASE / END) at i, searching forward
    // for an opening one and backward for a closing one; -1 when missing.
    Index Match(Index i, bool AForward) const {
        // The token at i chooses the pair to match: square brackets, parentheses, or CASE/END when
        // it is a name.
        const bool square = IsSymbol(i, "[") || IsSymbol(i, "]");
        const std::string_view open = square ? "[" : "(";
        const std::string_view close = square ? "]" : ")";
        const bool words = IsName(i);
        auto isOpen = [&](Index k) { return words ? IsWord(k, "CASE") : IsSymbol(k, open); };
        auto isClose = [&](Index k) { return words ? IsWord(k, "END") : IsSymbol(k, close); };
        int depth = 0;
        // Token i itself counts, so depth becomes 1 at once and returns to 0 at its partner. For
        // "( a ( b ) )" from index 0, the last ')' is returned. A token that is no bracket yields
        // i itself.
        for (Index k = i; Valid(k); k += AForward ? 1 : -1) {
            if (isOpen(k)) depth += AForward ? 1 : -1;
            if (isClose(k)) depth += AForward ? -1 : 1;
            if (depth == 0) return k;
        }
        return -1;
    }

    TOperandKind NumberKind(Index i) const {
        const std::string word = Upper(i);
        // Tested before the E rule because hex digits include E: "0X1E" is exact, while "1E3" is
        // approximate and "1.5" exact.
        if (word.size() > 1 && word[1] == 'X') return TOperandKind::tokExact;
        return word.find('E') == std::string::npos ? TOperandKind::tokExact : TOperandKind::tokApproximate;
    }

    // A (qualified) name made of tokens AFirst..ALast: "NEW.QTD", ":V".
    TOperandKind NameKind(Index AFirst, Index ALast) const {
        // An empty std::function leaves every name unknown.
        if (!FResolver) return TOperandKind::tokUnknown;
        std::string name;
        // Names are upper-cased and symbols kept, with blanks dropped: "new . qtd" gives "NEW.QTD"
        // and ": v" gives ":V".
        for (Index k = AFirst; k <= ALast; ++k) name += IsName(k) ? Upper(k) : std::string(Piece(k));
        return FResolver(name);
    }

    // The kind of the result of function AName called with the tokens
    // AFirst up to (not including) ALimit.
    TOperandKind FunctionKind(Index AName, Index AFirst, Index ALimit) const {
        const std::string name = Upper(AName);
        // The first AS at the call's own depth decides. In CAST(A AS NUMERIC(15,2)) the word after
        // AS is NUMERIC, so the result is exact; an AS inside nested parentheses is ignored.
        if (name == "CAST") {
            int depth = 0;
            for (Index k = AFirst; k < ALimit; ++k) {
                if (IsSymbol(k, "(")) ++depth;
                if (IsSymbol(k, ")")) --depth;
                if (depth != 0 || !IsWord(k, "AS") || !IsName(k + 1)) continue;
                const std::string type = Upper(k + 1);
                if (type == "DOUBLE" || type == "FLOAT" || type == "REAL") return TOperandKind::tokApproximate;
                if (type == "SMALLINT" || type == "INTEGER" || type == "INT" || type == "BIGINT" || type == "NUMERIC" ||
                    type == "DECIMAL")
                    return TOperandKind::tokExact;
                // Any other type word, VARCHAR for example, leaves the kind unknown.
                return TOperandKind::tokUnknown;
            }
            return TOperandKind::tokUnknown;
        }
        if (Contains(kExactFunctions, name)) return TOperandKind::tokExact;
        if (Contains(kApproximateFunctions, name)) return TOperandKind::tokApproximate;
        // An empty argument list, or a function in none of the tables, is unknown.
        if (!Contains(kArgumentKindFunctions, name) || AFirst >= ALimit) return TOperandKind::tokUnknown;
        // Each argument between the commas at the call's own level.
        TOperandKind kind = TOperandKind::tokExact;
        Index start = AFirst;
        int depth = 0;
        // The loop runs to ALimit inclusive, so the last argument is closed at k == ALimit, which
        // needs no comma.
        for (Index k = AFirst; k <= ALimit; ++k) {
            if (k < ALimit && IsSymbol(k, "(")) ++depth;
            if (k < ALimit && IsSymbol(k, ")")) --depth;
            if (k < ALimit && !(depth == 0 && IsSymbol(k, ","))) continue;
            Index first = start;
            // Skips DISTINCT or ALL, as in SUM(DISTINCT X). For COALESCE(A, 1e0) the 1e0 makes the
            // result approximate whatever A is.
            if (IsWord(first, "DISTINCT") || IsWord(first, "ALL")) ++first;
            kind = Combine(kind, ExpressionKind(first, k));
            start = k + 1;
        }
        return kind;
    }

    // The kind of the tokens AFirst up to (not including) ALimit when they
    // are operands joined by + - * /; unknown for anything else.
    TOperandKind ExpressionKind(Index AFirst, Index ALimit) const {
        // Empty parentheses, or nothing left after an operator, are unknown.
        if (AFirst >= ALimit) return TOperandKind::tokUnknown;
        TOperandKind kind = TOperandKind::tokExact;
        // Alternates operand and operator until exactly ALimit is consumed. "A + 2 * B" combines
        // A, 2 and B.
        for (Index i = AFirst;;) {
            const TSpan operand = FactorAfter(i, ALimit);
            if (!operand.Found) return TOperandKind::tokUnknown;
            kind = Combine(kind, operand.Kind);
            i = operand.Last + 1;
            if (i == ALimit) return kind;
            // A comma, ||, a clause word or any other token between operands makes the whole
            // expression unknown.
            if (!IsSign(i) && !IsMultiplicative(i)) return TOperandKind::tokUnknown;
            ++i;
        }
    }

    // The operand that starts at AFirst, with its signs: a number, a string,
    // a name, a function call, an expression in parentheses or a CASE.
    // Only tokens before ALimit belong to it.
    TSpan FactorAfter(Index AFirst, Index ALimit) const {
        TSpan span;
        // First includes any leading signs, so "-+5" spans all three tokens.
        span.First = AFirst;
        Index i = AFirst;
        while (i < ALimit && IsSign(i)) ++i;
        // Signs alone, or reaching the limit, give no operand.
        if (i >= ALimit) return span;
        Index last = i;
        TOperandKind kind = TOperandKind::tokUnknown;
        switch (FTokens[i].Kind) {
            case TTokenKind::ttkNumber: kind = NumberKind(i); break;
            case TTokenKind::ttkString:
            case TTokenKind::ttkQuoted: break;
            case TTokenKind::ttkSymbol:
                if (IsSymbol(i, "(")) {
                    last = Match(i, true);
                    // An unmatched '(' or one that closes beyond ALimit gives no operand.
                    if (last < 0 || last >= ALimit) return span;
                    kind = ExpressionKind(i + 1, last);
                    break;
                }
                // The only other symbol accepted is ':' directly followed by a name within the
                // limit, as in a variable :V.
                if (!IsSymbol(i, ":") || !IsName(i + 1) || i + 1 >= ALimit) return span;
                [[fallthrough]];
            case TTokenKind::ttkName: {
                // name skips the colon; i still points at it, so the colon stays in the span and
                // in the resolver's name.
                const Index name = IsSymbol(i, ":") ? i + 1 : i;
                // CASE ... END counts as one operand of unknown kind.
                if (IsWord(name, "CASE")) {
                    last = Match(name, true);
                    if (last < 0 || last >= ALimit) return span;
                    break;
                }
                // A clause word is never an operand, so in "X / SELECT" the right side is not
                // found.
                if (IsClauseWord(name)) return span;
                // Only a bare name before '(' is a call; ":F(" is not read as one.
                if (IsSymbol(name + 1, "(") && name + 1 < ALimit && name == i) {
                    last = Match(name + 1, true);
                    if (last < 0 || last >= ALimit) return span;
                    kind = FunctionKind(name, name + 2, last);
                    break;
                }
                // Extends over ". name" pairs within the limit: T.X, NEW.QTD.
                last = name;
                while (last + 2 < ALimit && IsSymbol(last + 1, ".") && IsName(last + 2)) last += 2;
                kind = NameKind(i, last);
                // An array element keeps the kind of its array: A[1] is graded as A.
                if (last + 1 < ALimit && IsSymbol(last + 1, "[")) {
                    last = Match(last + 1, true);
                    if (last < 0 || last >= ALimit) return span;
                }
                break;
            }
            default: return span;
        }
        span.Found = true;
        span.Last = last;
        span.Kind = kind;
        return span;
    }

    // The operand that ends at ALast, with its signs.
    TSpan FactorBefore(Index ALast) const {
        // The mirror of FactorAfter, read right to left. Signs are taken in only while the token
        // before a sign cannot end an operand: in "= -A / 2" the left side is "-A", in "B - A / 2"
        // just A.
        TSpan span;
        span.Last = ALast;
        if (!Valid(ALast)) return span;
        Index first = ALast;
        TOperandKind kind = TOperandKind::tokUnknown;
        switch (FTokens[ALast].Kind) {
            case TTokenKind::ttkNumber: kind = NumberKind(ALast); break;
            case TTokenKind::ttkString:
            case TTokenKind::ttkQuoted: break;
            case TTokenKind::ttkSymbol: {
                // A ']' is an array element, valid only when a name stands before its '['.
                const bool element = IsSymbol(ALast, "]");
                if (!element && !IsSymbol(ALast, ")")) return span;
                const Index open = Match(ALast, false);
                if (open < 0) return span;
                if (element) {
                    if (!IsName(open - 1)) return span;
                    first = NameStart(open - 1);
                    kind = NameKind(first, open - 1);
                } else if (IsName(open - 1) && !IsClauseWord(open - 1)) {
                    first = open - 1;
                    kind = FunctionKind(first, open + 1, ALast);
                } else {
                    first = open;
                    kind = ExpressionKind(open + 1, ALast);
                }
                break;
            }
            case TTokenKind::ttkName:
                // END is matched back to its CASE, and the span's kind stays unknown.
                if (IsWord(ALast, "END")) {
                    first = Match(ALast, false);
                    if (first < 0) return span;
                    break;
                }
                if (IsClauseWord(ALast)) return span;
                first = NameStart(ALast);
                kind = NameKind(first, ALast);
                break;
            default: return span;
        }
        while (IsSign(first - 1) && !EndsOperand(first - 2)) --first;
        span.Found = true;
        span.First = first;
        span.Kind = kind;
        return span;
    }

    // The first token of the qualified name that ends with the name ALast:
    // T.X, NEW.X, :V.
    Index NameStart(Index ALast) const {
        // Walks back over ". name" pairs, then over one colon: from QTD in "NEW.QTD" to NEW, from
        // V in ":V" to ':'.
        Index first = ALast;
        while (IsSymbol(first - 1, ".") && IsName(first - 2)) first -= 2;
        if (IsSymbol(first - 1, ":")) --first;
        return first;
    }

    // The product or quotient that ends at ALast: A * B / C.
    TSpan TermBefore(Index ALast) const {
        // Grows the left side across * and /. In "A * B / C" the left of '/' is A * B; in "A / B /
        // C" the second division's left is "A / B", so both are listed.
        TSpan term = FactorBefore(ALast);
        while (term.Found && IsMultiplicative(term.First - 1)) {
            const TSpan factor = FactorBefore(term.First - 2);
            // Stops when the operator has no factor before it, keeping the part found so far.
            if (!factor.Found) break;
            term.First = factor.First;
            term.Kind = Combine(factor.Kind, term.Kind);
        }
        return term;
    }

    std::string_view FText;
    // A reference, so the resolver passed in must stay alive while Run works.
    const TOperandResolver& FResolver;
    std::vector<TToken> FTokens;  // without blanks and comments
};

}  // namespace

TQuotedText RewriteDoubleQuotedLiterals(std::string_view AText) {
    TQuotedText result;
    result.Text.reserve(AText.size() + 16);
    // Only the final token can be open, since an open token runs to the end of the text; End,
    // OpenAt and OpenLine are thus set at most once.
    for (const auto& t : Tokenize(AText)) {
        const std::string_view piece = AText.substr(t.Begin, t.End - t.Begin);
        if (t.Open) {
            result.End = t.Kind == TTokenKind::ttkComment ? TDialectTextEnd::tdeInComment : TDialectTextEnd::tdeInString;
            result.OpenAt = t.Begin;
            result.OpenLine = t.Line;
        }
        // An open double-quoted token is copied unchanged with the rest of the text.
        if (t.Kind != TTokenKind::ttkQuoted || t.Open) {
            result.Text += piece;
            continue;
        }
        // Inside the quotes a double quote only comes doubled.
        result.Text += '\'';
        // Visits only the bytes between the outer quotes; for "" the loop does not run and the
        // result is ''.
        for (std::size_t k = 1; k + 1 < piece.size(); ++k) {
            // QuotedEnd consumes inner double quotes in pairs, so each one here is the first of a
            // pair: one is written and the second skipped, as "a""b" gives 'a"b'.
            if (piece[k] == '"') {
                result.Text += '"';
                ++k;
            } else if (piece[k] == '\'') {
                result.Text += "''";
            } else {
                result.Text += piece[k];
            }
        }
        result.Text += '\'';
        ++result.Rewrites;
    }
    return result;
}

std::vector<TIntegerDivision> FindIntegerDivisions(std::string_view AText, const TOperandResolver& AResolver) {
    // The finder is a temporary that lives only through Run, so AText and AResolver need to last
    // only for this call.
    return TDivisionFinder(AText, AResolver).Run();
}

}  // namespace orvik
