/*
 * Builds the report of a pre-flight check from what the run recorded. MakeCheckReport groups
 * failures into one problem per object, or per table and class for refused rows, and hangs each
 * problem under an earlier one it depends on. It then marks objects created later among the roots
 * and suggests change-dictionary lines, which it may try on the scratch target through a callback.
 * SettleCheckVerdict then writes the verdict. CheckReportText and CheckReportJson render the same
 * report. Problem ids are 1-based positions in Problems, and the parent, root and dependents links
 * rely on that.
 */
#include "engine/check_report.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/run_setup.h"
#include "engine/struct_controller.h"
#include "framework/sql_text.h"

namespace orvik {

namespace {

using K = TTypeConvert;
using C = TCheckClass;

// A name is made of letters, digits, '_' and '$'. These are the same characters MessageWords,
// StatementNames and the position scans use to cut out words.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

std::string Upper(std::string AText) {
    // Upper-cases byte by byte, so the result has exactly the length of the input. OtherPlaces and
    // CallHeads rely on that to map positions back to the original text.
    std::transform(AText.begin(), AText.end(), AText.begin(), [](unsigned char c) { return std::toupper(c); });
    return AText;
}

bool Has(const std::string& AText, std::string_view APart) { return AText.find(APart) != std::string::npos; }

bool HasIgnoringCase(const std::string& AText, std::string_view APart) {
    return Upper(AText).find(Upper(std::string(APart))) != std::string::npos;
}

// The lines of a message.
std::vector<std::string> Lines(const std::string& AText) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : AText) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string OneLine(const std::string& AText) {
    std::string line;
    // Joins the lines with " / ", so "a\nb" becomes "a / b". An empty first line adds no
    // separator.
    for (const auto& part : Lines(AText)) line += (line.empty() ? "" : " / ") + part;
    return line;
}

// The line after the first line that starts with AHEAD (the server names
// the object of "Function unknown", "Column unknown", "Token unknown ..." on
// a line of its own).
std::string LineAfter(const std::string& AMessage, std::string_view AHead) {
    const auto lines = Lines(AMessage);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind(AHead, 0) == 0) return lines[i + 1];
    return {};
}

// The words of a message, as the server wrote them.
std::vector<std::string> MessageWords(const std::string& AMessage) {
    std::vector<std::string> words;
    std::string word;
    // The appended space flushes the last word. Case is kept, so "Table T1 not found" gives
    // {"Table","T1","not","found"}. Callers compare these words to unquoted names exactly.
    for (const char c : AMessage + " ") {
        if (IsNameChar(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// The names a SQL text uses: quoted ones as written, plain ones in capitals;
// string literals and comments are skipped.
std::set<std::string> StatementNames(const std::string& AText) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < AText.size();) {
        const char c = AText[i];
        if (c == '\'') {
            for (++i; i < AText.size(); ++i)
                if (AText[i] == '\'') {
                    // A doubled quote inside a literal stands for one quote and does not end the
                    // literal.
                    if (i + 1 < AText.size() && AText[i + 1] == '\'') ++i;
                    else break;
                }
            // Steps past the closing quote, or past the end when the literal is never closed.
            ++i;
        } else if (c == '"') {
            std::string name;
            for (++i; i < AText.size(); ++i) {
                if (AText[i] == '"') {
                    if (i + 1 < AText.size() && AText[i + 1] == '"') {
                        name += '"';
                        ++i;
                    } else {
                        break;
                    }
                } else {
                    name += AText[i];
                }
            }
            ++i;
            // A quoted name keeps its case and its doubled quotes collapse, so "a""b" gives a"b.
            // An empty "" adds an empty name.
            names.insert(name);
        } else if (c == '-' && i + 1 < AText.size() && AText[i + 1] == '-') {
            while (i < AText.size() && AText[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < AText.size() && AText[i + 1] == '*') {
            const auto end = AText.find("*/", i + 2);
            // A block comment that is never closed runs to the end of the text.
            i = end == std::string::npos ? AText.size() : end + 2;
        } else if (IsNameChar(c)) {
            std::string word;
            while (i < AText.size() && IsNameChar(AText[i])) word += AText[i++];
            // Words that start with a digit, such as 10 or 1E5, are numbers and are not kept. For
            // example, `select "Ab", x1 from t -- y` gives {"Ab","FROM","SELECT","T","X1"}.
            if (!std::isdigit(static_cast<unsigned char>(word[0]))) names.insert(Upper(word));
        } else {
            ++i;
        }
    }
    return names;
}

// Where AWORD stands in ATEXT as a plain name of its own (not inside a
// longer name, a quoted name, a string literal or a comment), letter case
// ignored: the spellings found there.
std::set<std::string> PlainSpellings(const std::string& AText, const std::string& AWord) {
    std::set<std::string> found;
    const std::string word = Upper(AWord);
    for (std::size_t i = 0; i < AText.size();) {
        const char c = AText[i];
        // Quoted names are skipped like literals, because only bare spellings of the word are
        // wanted.
        if (c == '\'' || c == '"') {
            for (++i; i < AText.size(); ++i)
                if (AText[i] == c) {
                    if (i + 1 < AText.size() && AText[i + 1] == c) ++i;
                    else break;
                }
            ++i;
        } else if (c == '-' && i + 1 < AText.size() && AText[i + 1] == '-') {
            while (i < AText.size() && AText[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < AText.size() && AText[i + 1] == '*') {
            const auto end = AText.find("*/", i + 2);
            i = end == std::string::npos ? AText.size() : end + 2;
        } else if (IsNameChar(c)) {
            const std::size_t start = i;
            while (i < AText.size() && IsNameChar(AText[i])) ++i;
            const std::string spelled = AText.substr(start, i - start);
            // Whole words only, compared in capitals. For AWORD "row", `select Row, "ROW", arrow`
            // gives {"Row"}.
            if (Upper(spelled) == word) found.insert(spelled);
        } else {
            ++i;
        }
    }
    return found;
}

// The characters of ATEXT inside a string literal, a quoted name or a
// comment.
std::vector<bool> QuotedParts(const std::string& AText) {
    std::vector<bool> quoted(AText.size(), false);
    for (std::size_t i = 0; i < AText.size();) {
        const char c = AText[i];
        std::size_t end = i;
        if (c == '\'' || c == '"') {
            for (end = i + 1; end < AText.size(); ++end)
                if (AText[end] == c) {
                    if (end + 1 < AText.size() && AText[end + 1] == c) ++end;
                    else break;
                }
        } else if (c == '-' && i + 1 < AText.size() && AText[i + 1] == '-') {
            // A line comment is marked up to and including its newline, or to the end of the text
            // when there is no newline.
            end = AText.find('\n', i);
        } else if (c == '/' && i + 1 < AText.size() && AText[i + 1] == '*') {
            end = AText.find("*/", i + 2);
            if (end != std::string::npos) ++end;
        } else {
            ++i;
            continue;
        }
        // A literal that is never closed leaves end at the text size, and std::min keeps end + 1
        // from going past it.
        end = std::min(end == std::string::npos ? AText.size() : end + 1, AText.size());
        for (std::size_t k = i; k < end; ++k) quoted[k] = true;
        i = end;
    }
    return quoted;
}

// How often the name AOLD occurs in ATEXT other than as a plain name:
// inside a longer name, a quoted name, a string literal or a comment. A
// text that is no name (a call head) changes the same thing wherever it
// stands.
int OtherPlaces(const std::string& AText, const std::string& AOld, bool AIgnoreCase) {
    // Returns 0 when OLD holds anything other than name characters, such as a call head "STRLEN(",
    // so those lines are never flagged here.
    if (AOld.empty() || !std::all_of(AOld.begin(), AOld.end(), IsNameChar)) return 0;
    const std::string text = AIgnoreCase ? Upper(AText) : AText;
    const std::string old = AIgnoreCase ? Upper(AOld) : AOld;
    // The quoted map is taken from the original text. Because upper-casing keeps the length, its
    // positions match those in the upper-cased copy.
    const auto quoted = QuotedParts(AText);
    int places = 0;
    // Matches do not overlap. For OLD "ROW" with case ignored, "SELECT ROW_COUNT, ROW FROM T"
    // counts 1: ROW_COUNT is followed by a name character, and the bare ROW is a plain name.
    for (auto at = text.find(old); at != std::string::npos; at = text.find(old, at + old.size())) {
        const std::size_t end = at + old.size();
        if (quoted[at] || (at > 0 && IsNameChar(AText[at - 1])) || (end < AText.size() && IsNameChar(AText[end])))
            ++places;
    }
    return places;
}

// Words Firebird 3 reserves that a Firebird 2 text could use as plain names
// (most of them reserved since Firebird 3).
const std::set<std::string>& ReservedWords() {
    // Compared with the upper-cased token of a "Token unknown" message. Only a token in this set
    // gets a quoting suggestion.
    static const std::set<std::string> words{
        "BOOLEAN",     "CONNECT",        "CORR",        "COVAR_POP",      "COVAR_SAMP", "DELETING",
        "DETERMINISTIC", "DISCONNECT",   "FALSE",       "GLOBAL",         "INSERTING",  "OFFSET",
        "OVER",        "RDB$RECORD_VERSION", "RECURSIVE", "REGR_AVGX",    "REGR_AVGY",  "REGR_COUNT",
        "REGR_INTERCEPT", "REGR_R2",     "REGR_SLOPE",  "REGR_SXX",       "REGR_SXY",   "REGR_SYY",
        "RETURN",      "ROW",            "ROW_COUNT",   "SCROLL",         "SENSITIVE",  "SIMILAR",
        "SQLSTATE",    "STDDEV_POP",     "STDDEV_SAMP", "TRUE",           "UNKNOWN",    "UPDATING",
        "VAR_POP",     "VAR_SAMP",
    };
    return words;
}

// A function of the external function libraries (ib_udf, fbudf) as they
// are declared by their scripts, and the built-in function of Firebird 3
// that takes the same arguments: its call head replaces the old one. An
// empty call (NoArguments) is replaced whole.
struct TBuiltIn {
    std::string_view Name;
    std::string_view Head;
    bool NoArguments = false;
};
const std::vector<TBuiltIn>& BuiltIns() {
    // Each call head found is paired with Head, and the arguments stay in place. For example,
    // "strlen (x)" gives the line for "strlen (" -> "CHAR_LENGTH(". An entry marked NoArguments
    // replaces the whole empty call.
    static const std::vector<TBuiltIn> functions{
        {"STRLEN", "CHAR_LENGTH("},
        {"LTRIM", "TRIM(LEADING FROM "},
        {"RTRIM", "TRIM(TRAILING FROM "},
        {"SRIGHT", "RIGHT("},
        {"DPOWER", "POWER("},
        {"INVL", "COALESCE("},
        {"I64NVL", "COALESCE("},
        {"DNVL", "COALESCE("},
        {"SNVL", "COALESCE("},
        {"INULLIF", "NULLIF("},
        {"I64NULLIF", "NULLIF("},
        {"DNULLIF", "NULLIF("},
        {"SNULLIF", "NULLIF("},
        {"TRUNCATE", "TRUNC("},
        {"I64TRUNCATE", "TRUNC("},
        {"I64ROUND", "ROUND("},
        {"GETEXACTTIMESTAMP", "CURRENT_TIMESTAMP", true},
    };
    return functions;
}

// The call heads of function AFUNCTION in ATEXT as written ("strlen (",
// "STRLEN("), or its whole empty calls when ANOARGUMENTS.
std::set<std::string> CallHeads(const std::string& AText, const std::string& AFunction, bool ANoArguments) {
    std::set<std::string> heads;
    // The search runs on an upper-cased copy, while the spelling is taken from AText at the same
    // positions, so each distinct spelling becomes its own head.
    const std::string text = Upper(AText);
    const std::string name = Upper(AFunction);
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        // A name character just before the match means it is the tail of a longer name. TRUNCATE
        // is therefore not found inside I64TRUNCATE.
        if (at > 0 && IsNameChar(text[at - 1])) continue;
        std::size_t end = at + name.size();
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
        // Blanks and tabs may come before '('. Anything else, including a name character, rejects
        // the match, so STRLENX( does not count.
        if (end >= text.size() || text[end] != '(') continue;
        ++end;
        if (ANoArguments) {
            while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
            if (end >= text.size() || text[end] != ')') continue;
            ++end;
        }
        // For example, "Strlen  (a)" gives "Strlen  (". With ANOARGUMENTS, "GetExactTimestamp( )"
        // is taken whole, up to the ')'.
        heads.insert(AText.substr(at, end - at));
    }
    return heads;
}

bool IsPlainName(const std::string& AText) {
    // True only for capitals, digits, '_' and '$' not led by a digit. A name with lower case or a
    // blank, such as "Hello world", is false.
    if (AText.empty() || std::isdigit(static_cast<unsigned char>(AText[0]))) return false;
    return std::all_of(AText.begin(), AText.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    });
}

// Says that something the text uses is unknown or missing.
bool MissingObject(const std::string& AMessage) {
    // The phrases are matched with case. A message holding "Token unknown" never counts as a
    // missing object, even if it also holds one of these phrases.
    for (std::string_view part : {"unknown", "does not exist", "not found", "is not defined", "not defined",
                                  "Unknown columns"})
        if (Has(AMessage, part) && !Has(AMessage, "Token unknown")) return true;
    return false;
}

std::string KindName(TTypeConvert AKind) {
    // Looks the kind up in KindBoxes, and returns empty text for a kind that has no box there.
    for (const auto& kind : KindBoxes())
        if (kind.Kind == AKind) return std::string(kind.Name);
    return {};
}

// The object a problem is about, as the report names it.
std::string ObjectWord(const TCheckProblem& AProblem) {
    switch (AProblem.Kind) {
        case K::ttcDomain: return "Domain";
        case K::ttcTable: return "Table";
        case K::ttcView: return "View";
        case K::ttcProcedure: return "Procedure";
        case K::ttcTrigger: return "Trigger";
        case K::ttcConstraint: return "Constraint or index";
        case K::ttcGenerator: return "Generator";
        case K::ttcException: return "Exception";
        // A data problem with rows recorded is a table whose rows were refused. Without rows, it
        // is a failure of the table's copy as a whole.
        case K::ttcData: return AProblem.Rows.empty() ? "Rows of table" : "Refused rows of table";
        case K::ttcDescription: return "Description";
        case K::ttcUser: return "Role or privilege procedure";
        case K::ttcPrivilege: return "Privilege";
        default: return "Object";
    }
}

// The name shown for a problem: a privilege's name is a text of several
// quoted names ("TABLE" -> USER "NAME") and stays as it is.
std::string ShownName(const TCheckProblem& AProblem) {
    // Every other kind is shown with the quotes of its name removed.
    if (AProblem.Kind == K::ttcPrivilege) return AProblem.Name;
    return fb::UnquoteIdentifier(AProblem.Name);
}

std::string Title(const TCheckProblem& AProblem) {
    // An empty name means the step failed as a whole, not at one item.
    if (AProblem.Name.empty()) return "Step \"" + AProblem.Step + "\" as a whole";
    return ObjectWord(AProblem) + " " + ShownName(AProblem);
}

// For example, with ALater "T2 (Tables)", CreatedLater reads "It needs T2 (Tables), ...".
// Dependency and Other have no advice.
std::string Advice(const TCheckProblem& AProblem, const std::string& ALater) {
    switch (AProblem.Class) {
        case C::UnknownFunction:
            return "The target does not know the function: declare it there (an external function), or replace "
                   "the call in the source.";
        case C::UnknownColumn: return "The column does not exist where the text looks for it on the target.";
        case C::ReservedWord: return "The text holds a word or a syntax Firebird 3 does not take.";
        case C::Array: return "An array column or element: the target's column is not the array the text uses.";
        case C::CharacterSet: return "A character set or collation the target does not take.";
        case C::Dialect: return "A dialect 1 text: a dialect 3 target reads it differently.";
        case C::CreatedLater:
            return "It needs " + ALater + ", which the run creates later: the run cannot create it in its order.";
        case C::ValueDoesNotFit: return "Values the target's columns cannot hold: correct them in the source.";
        case C::RefusedRow: return "Rows the target refuses: correct them in the source.";
        default: return {};
    }
}

// For example, 1 gives "1 place" and 3 gives "3 places".
std::string Plural(long long ACount, std::string_view AOne, std::string_view AMany) {
    return fmt::format("{} {}", ACount, ACount == 1 ? AOne : AMany);
}

std::string Singular(const std::string& AKinds) {
    // A trailing 's' is dropped, so "views" becomes "view". A one-letter word, or a word without a
    // final 's', stays as it is.
    if (AKinds == "indexes") return "index";
    return AKinds.size() > 1 && AKinds.back() == 's' ? AKinds.substr(0, AKinds.size() - 1) : AKinds;
}

// What a message says beyond its frame ("unsuccessful metadata update",
// "CREATE ... failed", the error code, the position), on one line.
std::string ShortMessage(const std::string& AMessage) {
    std::string text;
    for (const auto& line : Lines(AMessage)) {
        // Frame lines are dropped. For example, "unsuccessful metadata update\nCREATE VIEW V
        // failed\nColumn unknown\nX" gives "Column unknown X".
        if (line == "unsuccessful metadata update" || line == "Dynamic SQL Error" || line == "Invalid command" ||
            line.rfind("SQL error code", 0) == 0 || line.rfind("At line", 0) == 0 ||
            (line.size() > 7 && line.compare(line.size() - 7, 7, " failed") == 0))
            continue;
        text += (text.empty() ? "" : " ") + line;
    }
    // When every line is frame, the whole message is shown on one line instead of an empty text.
    return text.empty() ? OneLine(AMessage) : text;
}

}  // namespace

// Labels for the text report, the by-class summary and the className field of the JSON. The return
// after the switch covers values outside the enumerators.
std::string_view CheckClassName(TCheckClass AClass) {
    switch (AClass) {
        case C::UnknownFunction: return "unknown function";
        case C::UnknownColumn: return "unknown column";
        case C::ReservedWord: return "token unknown / reserved word";
        case C::Array: return "array";
        case C::CharacterSet: return "character set";
        case C::Dialect: return "dialect";
        case C::CreatedLater: return "needs an object created later";
        case C::Dependency: return "dependency on a failed object";
        case C::ValueDoesNotFit: return "value does not fit";
        case C::RefusedRow: return "refused row";
        case C::Other: return "other";
    }
    return "other";
}

// Stable ids for the JSON class fields. The same fallback applies to values outside the
// enumerators.
std::string_view CheckClassId(TCheckClass AClass) {
    switch (AClass) {
        case C::UnknownFunction: return "unknown-function";
        case C::UnknownColumn: return "unknown-column";
        case C::ReservedWord: return "reserved-word";
        case C::Array: return "array";
        case C::CharacterSet: return "character-set";
        case C::Dialect: return "dialect";
        case C::CreatedLater: return "created-later";
        case C::Dependency: return "dependency";
        case C::ValueDoesNotFit: return "value-does-not-fit";
        case C::RefusedRow: return "refused-row";
        case C::Other: return "other";
    }
    return "other";
}

TCheckClass ClassifyFailure(const std::string& AMessage, const std::string& AStatement, bool ARow) {
    // The first test that matches decides. For example, a message with both "Function unknown" and
    // "character set" counts as an unknown function.
    if (Has(AMessage, "Function unknown")) return C::UnknownFunction;
    if (Has(AMessage, "Token unknown")) return C::ReservedWord;
    if (HasIgnoringCase(AMessage, "not an array") || HasIgnoringCase(AMessage, "array dimension") ||
        HasIgnoringCase(AMessage, "subscript"))
        return C::Array;
    if (HasIgnoringCase(AMessage, "character set") || HasIgnoringCase(AMessage, "collation") ||
        HasIgnoringCase(AMessage, "transliterat") || HasIgnoringCase(AMessage, "malformed string"))
        return C::CharacterSet;
    if (HasIgnoringCase(AMessage, "dialect")) return C::Dialect;
    if (Has(AMessage, "Column unknown")) {
        // A name the server could not have stored unquoted, which the text
        // holds in double quotes: a dialect 1 string.
        std::string name = LineAfter(AMessage, "Column unknown");
        // For example, "Hello world" is no plain name, so if the statement holds it in double
        // quotes, the failure counts as a dialect 1 string. A name such as ID stays an unknown
        // column.
        if (!name.empty() && !IsPlainName(name) && Has(AStatement, "\"" + name + "\"")) return C::Dialect;
        return C::UnknownColumn;
    }
    if (HasIgnoringCase(AMessage, "string right truncation") || HasIgnoringCase(AMessage, "out of range") ||
        HasIgnoringCase(AMessage, "numeric overflow"))
        return C::ValueDoesNotFit;
    // Only refused rows fall back to RefusedRow; every other failure left unmatched is Other.
    return ARow ? C::RefusedRow : C::Other;
}

std::string DictionaryLine(const std::string& AOld, const std::string& ANew) {
    const std::string plain = "|" + AOld + "|" + ANew + "|";
    std::string old, now;
    // The plain form is kept only when parsing it gives back exactly the same two texts. Otherwise
    // the quoted form |'OLD'|'NEW'| is written.
    if (ParseDictionaryLine(plain, old, now) && old == AOld && now == ANew) return plain;
    return "|'" + AOld + "'|'" + ANew + "'|";
}

std::vector<TDictionaryLine> SuggestLines(TCheckClass AClass, const std::string& AMessage,
                                          const std::string& AStatement) {
    std::vector<TDictionaryLine> lines;
    auto add = [&](const std::string& AOld, const std::string& ANew) {
        lines.push_back(TDictionaryLine{AOld, ANew, DictionaryLine(AOld, ANew)});
    };
    if (AClass == C::UnknownFunction) {
        // Only a function listed in BuiltIns gets lines, one for each spelling of its call head
        // the statement holds.
        const std::string function = Upper(LineAfter(AMessage, "Function unknown"));
        for (const TBuiltIn& builtIn : BuiltIns()) {
            if (function != builtIn.Name) continue;
            for (const auto& head : CallHeads(AStatement, function, builtIn.NoArguments))
                add(head, std::string(builtIn.Head));
        }
    } else if (AClass == C::ReservedWord) {
        const std::string token = LineAfter(AMessage, "Token unknown");
        // Each bare spelling is mapped to the token quoted in capitals. For example, "row" and
        // "Row" both become "ROW" in double quotes.
        if (ReservedWords().contains(Upper(token)))
            for (const auto& spelled : PlainSpellings(AStatement, token)) add(spelled, "\"" + Upper(token) + "\"");
    } else if (AClass == C::Dialect) {
        const std::string text = LineAfter(AMessage, "Column unknown");
        if (!text.empty() && Has(AStatement, "\"" + text + "\"")) {
            std::string literal = "'";
            // The double-quoted text becomes a string literal, with single quotes doubled. For
            // example, "it's" becomes 'it''s'.
            for (const char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
            add("\"" + text + "\"", literal + "'");
        }
    }
    return lines;
}

bool DictionaryReaches(TTypeConvert AKind) {
    // The kinds listed here get suggested lines. Every other kind gets advice saying no line can
    // help.
    switch (AKind) {
        case K::ttcView:
        case K::ttcProcedure:
        case K::ttcTrigger:
        case K::ttcConstraint:
        case K::ttcDescription:
        case K::ttcUser:  // the roles' step (privilege procedures); users are not created by a check
            return true;
        default: return false;
    }
}

TCheckReport MakeCheckReport(const TCheckInput& AInput) {
    TCheckReport report;
    report.Input = AInput;
    // The copy kept in the report has both callbacks cleared, so the report holds nothing that can
    // be called.
    report.Input.DependsOn = nullptr;
    report.Input.TryStatement = nullptr;
    auto& problems = report.Problems;

    // ---- one problem per object; refused rows per table and class -----------------
    std::map<std::pair<K, std::string>, int> byObject;
    std::map<std::tuple<std::string, C>, int> byRows;
    // Refused rows merge per table name and class. Named objects merge per kind and name, and each
    // further step is recorded once in AlsoIn. A failure with no name always becomes a new
    // problem.
    for (const TCheckFailure& failure : AInput.Failures) {
        const bool row = !failure.Row.empty();
        const C own = ClassifyFailure(failure.Message, failure.Statement, row);
        if (row) {
            const auto key = std::make_tuple(failure.Name, own);
            if (const auto found = byRows.find(key); found != byRows.end()) {
                problems[static_cast<std::size_t>(found->second - 1)].Rows.push_back({failure.Row, failure.Message});
                continue;
            }
        } else if (!failure.Name.empty()) {
            const auto key = std::make_pair(failure.Kind, failure.Name);
            if (const auto found = byObject.find(key); found != byObject.end()) {
                auto& first = problems[static_cast<std::size_t>(found->second - 1)].AlsoIn;
                if (std::find(first.begin(), first.end(), failure.Step) == first.end() &&
                    failure.Step != problems[static_cast<std::size_t>(found->second - 1)].Step)
                    first.push_back(failure.Step);
                continue;
            }
        }
        TCheckProblem problem;
        // The id is the position plus one, so problems[Id - 1] is always the problem itself.
        problem.Id = static_cast<int>(problems.size()) + 1;
        problem.Kind = failure.Kind;
        problem.Step = failure.Step;
        problem.Name = failure.Name;
        problem.Statement = failure.Statement;
        problem.Message = failure.Message;
        problem.OwnClass = own;
        // Class starts as the class the message gives. It may later become Dependency or
        // CreatedLater, while OwnClass keeps the message's class.
        problem.Class = own;
        if (row) {
            problem.Rows.push_back({failure.Row, failure.Message});
            byRows[std::make_tuple(failure.Name, own)] = problem.Id;
        } else if (!failure.Name.empty()) {
            byObject[std::make_pair(failure.Kind, failure.Name)] = problem.Id;
        }
        problems.push_back(std::move(problem));
    }

    // ---- what each failure hangs under ------------------------------------------------
    auto nameOf = [](const TCheckProblem& AProblem) { return fb::UnquoteIdentifier(AProblem.Name); };
    for (auto& problem : problems) {
        // Only named, non-row problems look for a parent. Reserved-word failures always stay
        // roots.
        if (problem.Name.empty() || !problem.Rows.empty() || problem.OwnClass == C::ReservedWord) continue;
        const std::string own = nameOf(problem);
        const auto words = MessageWords(problem.Message);
        // Only problems with a smaller id can be parents, so every link points back and no chain
        // can loop. A problem about the same kind and name is never its own parent.
        auto candidate = [&](const TCheckProblem& AEarlier) {
            return AEarlier.Id < problem.Id && !AEarlier.Name.empty() && AEarlier.Rows.empty() &&
                   !(AEarlier.Kind == problem.Kind && nameOf(AEarlier) == own);
        };
        // 1. The message names it; the last name wins.
        int parent = 0;
        std::size_t at = 0;
        for (const auto& earlier : problems) {
            if (!candidate(earlier)) continue;
            const std::string name = nameOf(earlier);
            // The candidate named latest in the message wins. For example, in "V2 ... T1", T1
            // beats V2. When two candidates share a word position, the one with the lower id keeps
            // it.
            for (std::size_t w = 0; w < words.size(); ++w)
                if (words[w] == name && (parent == 0 || w > at)) {
                    parent = earlier.Id;
                    at = w;
                }
        }
        if (parent != 0) {
            problem.Parent = parent;
            problem.Via = "message";
            continue;
        }
        // The statement and the catalogue are consulted only when the message says something is
        // missing.
        if (!MissingObject(problem.Message)) continue;
        // 2. The statement names it, or the source's dependencies do.
        const auto names = StatementNames(problem.Statement);
        for (const auto& earlier : problems)
            if (candidate(earlier) && names.contains(nameOf(earlier))) parent = earlier.Id;
        if (parent != 0) {
            problem.Parent = parent;
            problem.Via = "statement";
            continue;
        }
        if (!AInput.DependsOn) continue;
        std::vector<std::string> dependsOn;
        try {
            // The catalogue is asked with the unquoted name of the failing object.
            dependsOn = AInput.DependsOn(own);
        } catch (const std::exception&) {
            // Without the catalogue's word the failure stays a root.
        }
        // As with the statement, the last candidate in id order that the catalogue lists becomes
        // the parent.
        for (const auto& earlier : problems)
            if (candidate(earlier) && std::find(dependsOn.begin(), dependsOn.end(), nameOf(earlier)) != dependsOn.end())
                parent = earlier.Id;
        if (parent != 0) {
            problem.Parent = parent;
            problem.Via = "dependencies";
        }
    }
    auto byId = [&problems](int AId) -> TCheckProblem& { return problems[static_cast<std::size_t>(AId - 1)]; };
    for (auto& problem : problems) {
        int root = problem.Id;
        while (byId(root).Parent != 0) root = byId(root).Parent;
        problem.Root = root;
        if (problem.Parent != 0) {
            // A problem with a parent is shown as a dependency and listed under that parent.
            // Problems without a parent become roots, in id order.
            problem.Class = C::Dependency;
            byId(problem.Parent).Dependents.push_back(problem.Id);
        } else {
            report.Roots.push_back(problem.Id);
        }
    }

    // ---- roots: an object the run creates later, lines that fix them ---------------------------
    for (const int id : report.Roots) {
        TCheckProblem& problem = problems[static_cast<std::size_t>(id - 1)];
        std::string later;
        // Only named roots whose message says something is missing are checked for an object the
        // run creates later.
        if (!problem.Name.empty() && problem.Rows.empty() && MissingObject(problem.Message)) {
            // An object the message names that a later item created.
            const std::string own = nameOf(problem);
            // The position of the problem's own item among those the run took, or the end when
            // none matches, in which case no later item can be found.
            std::size_t position = AInput.Items.size();
            for (std::size_t i = 0; i < AInput.Items.size(); ++i)
                if (AInput.Items[i].Kind == problem.Kind && AInput.Items[i].Name == problem.Name) {
                    position = i;
                    break;
                }
            std::set<std::string> failed;
            for (const auto& other : problems)
                if (other.Kind != K::ttcData) failed.insert(nameOf(other));
            for (const auto& word : MessageWords(problem.Message)) {
                // The object's own name, and the names of other failed objects apart from data
                // problems, are not offered as created later.
                if (word == own || failed.contains(word)) continue;
                // The first message word that names an item after this one decides, for example
                // "T2 (Tables)". The later.empty() test stops any further search.
                for (std::size_t i = position + 1; i < AInput.Items.size() && later.empty(); ++i)
                    if (fb::UnquoteIdentifier(AInput.Items[i].Name) == word)
                        later = fmt::format("{} ({})", word, AInput.Items[i].Step);
            }
            if (!later.empty()) problem.Class = C::CreatedLater;
        }
        problem.Advice = Advice(problem, later);
        // Refused rows and whole-step failures get advice only, never lines.
        if (problem.Name.empty() || !problem.Rows.empty()) continue;
        if (!DictionaryReaches(problem.Kind)) {
            problem.Advice += (problem.Advice.empty() ? "" : " ") +
                              std::string("No line of the change dictionary can help: the texts of this kind run "
                                          "as the source gives them.");
            continue;
        }
        problem.Suggestions = SuggestLines(problem.Class, problem.Message, problem.Statement);
        if (problem.Suggestions.empty()) continue;

        // Tried on the scratch target, as the next run would run the text:
        // the lines come after the file's other entries.
        const bool ignoreCase = problem.Kind == K::ttcProcedure && Has(problem.Step, "full");
        std::string text = problem.Statement;
        // Lines apply in order, each to what the previous line left.
        for (const auto& line : problem.Suggestions) text = ReplaceEvery(text, line.Old, line.New, ignoreCase);
        if (AInput.TryStatement) {
            // At most five tries. An empty answer means the statement ran, so the lines are
            // verified. Otherwise the newest server message is kept in AfterSuggestions.
            for (int round = 0; round < 5; ++round) {
                const std::string result = AInput.TryStatement(text);
                if (result.empty()) {
                    problem.Verified = true;
                    problem.AfterSuggestions.clear();
                    break;
                }
                problem.AfterSuggestions = result;
                // One fix may uncover the next word of the same kind.
                auto more = SuggestLines(ClassifyFailure(result, text, false), result, text);
                // Only lines with an old text not already suggested are added. When a round brings
                // none, trying stops, and the last message stays as the reason.
                std::erase_if(more, [&](const TDictionaryLine& ALine) {
                    return std::any_of(problem.Suggestions.begin(), problem.Suggestions.end(),
                                       [&](const TDictionaryLine& AHad) { return AHad.Old == ALine.Old; });
                });
                if (more.empty()) break;
                for (auto& line : more) {
                    text = ReplaceEvery(text, line.Old, line.New, ignoreCase);
                    problem.Suggestions.push_back(std::move(line));
                }
            }
        }
        // What else the lines change: every text of the run.
        int places = 0, texts = 0;
        // Every recorded text of the run is searched, with case ignored, for other places the
        // suggested old texts touch. Lines whose old text is not a plain name add nothing.
        for (const auto& statement : AInput.Statements) {
            int here = 0;
            for (const auto& line : problem.Suggestions) here += OtherPlaces(statement, line.Old, true);
            if (here > 0) {
                places += here;
                ++texts;
            }
        }
        if (places > 0)
            problem.SideEffects = fmt::format(
                "the line(s) also change {} in {} of the run (inside longer names, quoted names or string "
                "literals): look at them before adding the line(s)",
                Plural(places, "place", "places"), Plural(texts, "text", "texts"));
    }

    // ---- differences, notes, the verdict ------------------------------------------------------
    const std::pair<std::string_view, std::string> differences[] = {
        {"SMALLINT", "SMALLINT widened to INTEGER"},
        {"INACTIVE_INDEX", "inactive indexes left out"},
        {"CHARSET_NONE", "character set NONE read as " +
                             (AInput.TargetCharacterSet.empty() ? std::string("the target's default character set")
                                                                : AInput.TargetCharacterSet)},
    };
    // Each difference sums the notes recorded under its key, per kind. A difference with no counts
    // is left out.
    for (const auto& [note, what] : differences) {
        TCheckDifference difference;
        difference.What = what;
        for (const auto& counted : AInput.Notes)
            if (counted.Note == note) difference.Counts.emplace_back(counted.Kind, counted.Count);
        if (!difference.Counts.empty()) report.Differences.push_back(std::move(difference));
    }
    // A run that asked for users gets a note that the check did not create them.
    if (AInput.Params.TypeConverts.Contains(K::ttcUser))
        report.Notes.emplace_back("the system's users are not created by a check: they would live in the server's "
                                  "security database");
    // When no rows were copied, a note says how to ask for some.
    if (AInput.Rows <= 0)
        report.Notes.emplace_back("no rows were copied (--check-rows N copies the first N rows of every table)");

    // The verdict comes last, because it counts the problems and roots built above.
    SettleCheckVerdict(report);
    return report;
}

void SettleCheckVerdict(TCheckReport& AReport) {
    const TCheckInput& AInput = AReport.Input;
    TCheckReport& report = AReport;
    const int failing = static_cast<int>(report.Problems.size());
    // Clean needs a started run, no interruption, no errors and no problems. The verdict tests
    // these in that order, so a stopped run reports stopped even when problems were found.
    report.Clean = AInput.Started && !AInput.Interrupted && AInput.Errors.empty() && failing == 0;
    if (!AInput.Started)
        report.Verdict = "CHECK NOT RUN - the check could not start (see below)";
    else if (AInput.Interrupted)
        report.Verdict = fmt::format("CHECK STOPPED - stopped before its end; {} so far",
                                     Plural(failing, "problem", "problems"));
    else if (failing > 0)
        report.Verdict = fmt::format("WOULD FAIL - {} would not convert, from {}", Plural(failing, "object", "objects"),
                                     Plural(std::ssize(report.Roots), "root problem", "root problems"));
    else if (!AInput.Errors.empty())
        report.Verdict = "CHECK INCOMPLETE - nothing failed, but the check did not end well (see below)";
    else
        report.Verdict = "CLEAN - nothing would fail";
}

std::string CheckReportText(const TCheckReport& AReport) {
    const TCheckInput& in = AReport.Input;
    const auto& problems = AReport.Problems;
    std::string t;
    const std::string rule(78, '=');
    t += fmt::format("{}\nPre-flight check\n{}\n{}\n", rule, rule, AReport.Verdict);
    for (const auto& error : in.Errors) t += "  ! " + OneLine(error) + "\n";
    for (const auto& note : AReport.Notes) t += "  - " + note + "\n";
    t += "\n";
    t += fmt::format("Source:  {}\n", in.Source);
    if (!in.Scratch.empty())
        t += fmt::format("Scratch: {} ({})\n", in.Scratch,
                         in.ScratchRemoved ? "removed" : "NOT REMOVED: drop it by hand");
    // Shows "-" for an empty system name and "none" when no rows were asked for.
    t += fmt::format("System:  {}   Dictionary: {}   Rows per table: {}\n",
                     in.Params.ShortSystemName.empty() ? "-" : in.Params.ShortSystemName, in.DictionaryFile,
                     in.Rows > 0 ? std::to_string(in.Rows) : std::string("none"));
    t += fmt::format("Started: {}   Ended: {}   Total: {}\n", in.StartText, in.EndText, in.TotalText);

    if (!AReport.Roots.empty()) {
        std::map<C, int> byClass;
        // Only roots are counted. std::map lists the classes in enum order.
        for (const int id : AReport.Roots) ++byClass[problems[static_cast<std::size_t>(id - 1)].Class];
        std::string classes;
        for (const auto& [kind, count] : byClass)
            classes += fmt::format("{}{} {}", classes.empty() ? "" : ", ", CheckClassName(kind), count);
        t += fmt::format("\nRoot problems by class: {}\n", classes);
        int number = 0;
        for (const int id : AReport.Roots) {
            const TCheckProblem& p = problems[static_cast<std::size_t>(id - 1)];
            // The number is right-aligned in three columns and counts roots only, not problem ids.
            t += fmt::format("\n{:>3}. {} [{}] - {}\n", ++number, Title(p), CheckClassName(p.Class), p.Step);
            for (const auto& step : p.AlsoIn) t += fmt::format("     failed again in: {}\n", step);
            if (!p.Statement.empty()) {
                t += "     Statement:\n";
                for (const auto& line : Lines(p.Statement)) t += "       " + line + "\n";
            }
            if (p.Rows.empty()) {
                t += "     Server: " + OneLine(p.Message) + "\n";
            } else {
                t += fmt::format("     {}:\n", Plural(static_cast<long long>(p.Rows.size()), "row", "rows"));
                // At most ten refused rows are printed, and the rest are given as a count.
                const std::size_t shown = std::min<std::size_t>(p.Rows.size(), 10);
                for (std::size_t r = 0; r < shown; ++r)
                    t += "       " + p.Rows[r].Row + ": " + OneLine(p.Rows[r].Message) + "\n";
                if (shown < p.Rows.size()) t += fmt::format("       ... and {} more\n", p.Rows.size() - shown);
            }
            if (!p.Suggestions.empty()) {
                // The heading notes a verified try, or points to the server's later message when
                // the lines were not enough.
                t += fmt::format("     Suggested {} for {}{}:\n", p.Suggestions.size() == 1 ? "line" : "lines",
                                 in.DictionaryFile.empty() ? std::string("the change dictionary") : in.DictionaryFile,
                                 p.Verified ? " (tried on the scratch database: the statement then runs)"
                                 : p.AfterSuggestions.empty() ? ""
                                                              : " (not enough alone, see below)");
                for (const auto& line : p.Suggestions) t += "       " + line.Line + "\n";
                if (!p.Verified && !p.AfterSuggestions.empty())
                    t += "     With the line(s) the server says: " + OneLine(p.AfterSuggestions) + "\n";
                if (!p.SideEffects.empty()) t += "     Note: " + p.SideEffects + "\n";
            }
            if (!p.Advice.empty()) t += "     " + p.Advice + "\n";
            if (!p.Dependents.empty()) {
                // Counts every problem under this root at any depth, not just the direct
                // dependents.
                int count = 0;
                for (const auto& other : problems)
                    if (other.Root == id && other.Id != id) ++count;
                t += fmt::format("     Fails because of it ({}):\n", count);
                // Depth first, each under what it hangs from.
                std::function<void(const TCheckProblem&, int)> walk = [&](const TCheckProblem& AParent, int ADepth) {
                    for (const int child : AParent.Dependents) {
                        const TCheckProblem& c = problems[static_cast<std::size_t>(child - 1)];
                        t += fmt::format("{}- {} ({}): {}\n", std::string(7 + 2 * ADepth, ' '), Title(c), c.Step,
                                         ShortMessage(c.Message));
                        walk(c, ADepth + 1);
                    }
                };
                walk(p, 0);
            }
        }
    }
    if (!in.Tables.empty()) {
        t += fmt::format("\n  {:<40}{:>10}{:>10}{:>10}\n", "Rows tried", "read", "copied", "refused");
        for (const auto& table : in.Tables)
            t += fmt::format("{} {:<40}{:>10}{:>10}{:>10}\n", table.Refused > 0 ? "!" : " ", table.Table, table.Tried,
                             table.Copied, table.Refused);
    }
    if (!AReport.Differences.empty() || !in.Warnings.empty()) {
        t += "\nConverts with a difference\n";
        for (const auto& difference : AReport.Differences) {
            std::string counts;
            for (const auto& [kind, count] : difference.Counts)
                counts += (counts.empty() ? "" : ", ") + Plural(count, Singular(kind), kind);
            t += fmt::format("  {:<44}{}\n", difference.What, counts);
        }
        for (const auto& warning : in.Warnings) t += "  ~ " + warning + "\n";
    }
    t += rule + "\n";
    return t;
}

std::string CheckReportJson(const TCheckReport& AReport) {
    using nlohmann::json;
    const TCheckInput& in = AReport.Input;
    // A parent of 0 means no parent and is written as null.
    auto id = [](int AId) { return AId == 0 ? json(nullptr) : json(AId); };
    json problems = json::array();
    for (const auto& p : AReport.Problems) {
        json rows = json::array();
        for (const auto& row : p.Rows) rows.push_back({{"row", row.Row}, {"message", row.Message}});
        json suggestions = json::array();
        for (const auto& line : p.Suggestions)
            suggestions.push_back({{"line", line.Line}, {"old", line.Old}, {"new", line.New}});
        problems.push_back({
            {"id", p.Id},
            {"kind", KindName(p.Kind)},
            {"step", p.Step},
            {"object", ObjectWord(p)},
            {"name", p.Name.empty() ? json(nullptr) : json(ShownName(p))},
            {"statement", p.Statement},
            {"message", p.Message},
            {"rows", rows},
            {"alsoFailedIn", p.AlsoIn},
            {"class", CheckClassId(p.Class)},
            {"className", CheckClassName(p.Class)},
            {"ownClass", CheckClassId(p.OwnClass)},
            {"parent", id(p.Parent)},
            {"root", p.Root},
            {"via", p.Via.empty() ? json(nullptr) : json(p.Via)},
            {"dependents", p.Dependents},
            {"suggestions", suggestions},
            {"verified", p.Verified},
            {"afterSuggestions", p.AfterSuggestions.empty() ? json(nullptr) : json(p.AfterSuggestions)},
            {"sideEffects", p.SideEffects.empty() ? json(nullptr) : json(p.SideEffects)},
            {"advice", p.Advice.empty() ? json(nullptr) : json(p.Advice)},
        });
    }
    json differences = json::array();
    for (const auto& difference : AReport.Differences) {
        json counts = json::object();
        // Counts are keyed by kind. A kind that appears twice keeps its last count.
        for (const auto& [kind, count] : difference.Counts) counts[kind] = count;
        differences.push_back({{"what", difference.What}, {"counts", counts}});
    }
    json tables = json::array();
    for (const auto& table : in.Tables)
        tables.push_back({{"table", fb::UnquoteIdentifier(table.Table)},
                          {"read", table.Tried},
                          {"copied", table.Copied},
                          {"refused", table.Refused}});
    json kinds = json::array();
    for (const auto& kind : KindBoxes())
        if (in.Params.TypeConverts.Contains(kind.Kind)) kinds.push_back(kind.Name);
    json document = {
        {"format", "orvik-check-report"},
        {"version", CheckJsonVersion},
        {"verdict", {{"clean", AReport.Clean}, {"text", AReport.Verdict}, {"errors", in.Errors}}},
        {"notes", AReport.Notes},
        {"run",
         {{"source", in.Source},
          {"scratch", in.Scratch},
          {"scratchRemoved", in.ScratchRemoved},
          {"system", in.Params.ShortSystemName},
          {"dictionary", in.DictionaryFile},
          {"kinds", kinds},
          {"rowsPerTable", in.Rows},
          {"started", in.StartText},
          {"ended", in.EndText},
          {"total", in.TotalText},
          {"interrupted", in.Interrupted}}},
        {"roots", AReport.Roots},
        {"problems", problems},
        {"tables", tables},
        {"differences", differences},
        {"warnings", in.Warnings},
    };
    // The JSON is indented by two spaces and keeps non-ASCII text as it is. The replace handler
    // writes invalid UTF-8 as the replacement character instead of throwing.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace orvik
