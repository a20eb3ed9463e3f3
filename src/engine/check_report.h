// The report of a pre-flight check: every object that would fail to
// convert, with its statement, the server's message and a class; the
// failures caused only by an earlier failure listed under their root; the
// change-dictionary lines that would fix a root, tried on the scratch
// target; and what converts with a difference the user should know.
//
// The report is data first; the text (printed, and shown in the window)
// and the JSON document (--report) are two renderings of it.
//
// The rule for "caused by an earlier failure": a failure F hangs under an
// earlier failure R when
//   1. the server's message for F names R, or
//   2. F's message says that something is unknown or missing (not a syntax
//      error) and F's statement names R, or the source's dependency
//      catalogue (RDB$DEPENDENCIES) says F's object depends on R.
// When several earlier failures qualify, the one the message names last
// (the missing object; the message names the failing object first) or
// else the latest one wins. F's root is found by following these links.
// A syntax error ("Token unknown") is always a root: the server parses a
// text before it looks up any name in it, so such a text would fail even
// with every other object in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/conversion_notes.h"
#include "engine/check_recorder.h"
#include "engine/vocabulary.h"

namespace orvik {

enum class TCheckClass : std::uint8_t {
    UnknownFunction,
    UnknownColumn,
    ReservedWord,   // token unknown / reserved word
    Array,
    CharacterSet,
    Dialect,
    CreatedLater,   // needs an object the run creates later
    Dependency,     // caused by an earlier failure
    ValueDoesNotFit,
    RefusedRow,
    Other,
};

std::string_view CheckClassName(TCheckClass AClass);  // "unknown function"
std::string_view CheckClassId(TCheckClass AClass);    // "unknown-function"

// The class of a failure from the server's message and the failing text;
// AROW: a row the target refused.
TCheckClass ClassifyFailure(const std::string& AMessage, const std::string& AStatement, bool ARow);

// One line of the change dictionary file.
struct TDictionaryLine {
    std::string Old;
    std::string New;
    std::string Line;  // in the file's own format (see DictionaryLine)
};

// The line that replaces AOLD by ANEW, as the dictionary file writes it:
// |OLD|NEW| or, when a text holds "|" or "'", |'OLD'|'NEW'|. Reading the
// line back (ParseDictionaryLine) gives AOLD and ANEW.
std::string DictionaryLine(const std::string& AOld, const std::string& ANew);

// The dictionary lines that would fix a failure of ACLASS with AMESSAGE in
// ASTATEMENT: a function of the external function libraries replaced by the
// built-in one that takes the same arguments, a name that is a reserved word
// in Firebird 3 quoted, a dialect 1 string in double quotes put in single
// ones. Empty when no line can.
std::vector<TDictionaryLine> SuggestLines(TCheckClass AClass, const std::string& AMessage,
                                          const std::string& AStatement);

// Whether the change dictionary reaches the texts of a kind's step (domain,
// table, generator, exception and user texts run as read).
bool DictionaryReaches(TTypeConvert AKind);

struct TCheckRow {
    std::string Row;      // key columns and values
    std::string Message;  // the server's message
};

struct TCheckProblem {
    int Id = 0;  // 1-based, in the order of the run
    TTypeConvert Kind = TTypeConvert::ttcNone;
    std::string Step;  // the run order's label ("Views")
    std::string Name;  // quoted, as the step names it; empty: the step as a whole
    std::string Statement;
    std::string Message;
    std::vector<TCheckRow> Rows;  // refused rows of one table and class
    std::vector<std::string> AlsoIn;  // later steps where the same object failed again
    TCheckClass Class = TCheckClass::Other;
    TCheckClass OwnClass = TCheckClass::Other;  // from its own message (a dependent's too)
    int Parent = 0;        // the earlier failure it hangs under; 0: a root
    int Root = 0;          // its root; its own Id for a root
    std::string Via;       // how the parent was found: "message", "statement", "dependencies"
    std::vector<int> Dependents;  // direct
    // Roots: the lines, whether they were tried with success on the scratch
    // target, what the server said then, and a word of advice.
    std::vector<TDictionaryLine> Suggestions;
    bool Verified = false;
    std::string AfterSuggestions;  // the server's message with the lines applied; empty: it ran
    std::string SideEffects;       // places the lines change besides the name
    std::string Advice;
};

// A difference the user should know, counted per kind of object.
struct TCheckDifference {
    std::string What;
    std::vector<std::pair<std::string, std::int64_t>> Counts;  // kind, count
};

struct TCheckInput {
    TRecParams Params;  // what the check ran
    std::string Source;
    std::string Scratch;  // the scratch database as the logs name it
    std::string TargetCharacterSet;
    std::string DictionaryFile;
    std::int64_t Rows = 0;  // rows copied of every table
    bool Started = false;   // the scratch target was made and the engine ran
    bool Interrupted = false;
    bool ScratchRemoved = false;
    std::vector<std::string> Errors;  // what kept the check from running or ending well
    std::string StartText, EndText, TotalText;

    std::vector<TCheckFailure> Failures;
    std::vector<TCheckItem> Items;
    std::vector<std::string> Statements;
    std::vector<TCheckTable> Tables;
    std::vector<TConversionNote> Notes;
    std::vector<std::string> Warnings;

    // The names (unquoted) the source's object ANAME (unquoted) depends on;
    // none when not set.
    std::function<std::vector<std::string>(const std::string& AName)> DependsOn;
    // Runs ASTATEMENT on the scratch target: the empty text when it ran,
    // the server's message when not; when not set, no line is tried.
    std::function<std::string(const std::string& AStatement)> TryStatement;
};

struct TCheckReport {
    bool Clean = false;      // nothing would fail, and the check ran to its end
    std::string Verdict;     // one line
    std::vector<TCheckProblem> Problems;
    std::vector<int> Roots;  // ids
    std::vector<TCheckDifference> Differences;
    std::vector<std::string> Notes;
    TCheckInput Input;  // what it was made from (without the two functions)
};

TCheckReport MakeCheckReport(const TCheckInput& AInput);

// Sets Clean and Verdict from what the report holds; for a report whose
// Input changed after it was made (the scratch target removed or not).
void SettleCheckVerdict(TCheckReport& AReport);

// The report as text, lines ending with LF, and as a JSON document of
// version CheckJsonVersion.
std::string CheckReportText(const TCheckReport& AReport);
inline constexpr int CheckJsonVersion = 1;
std::string CheckReportJson(const TCheckReport& AReport);

}  // namespace orvik
