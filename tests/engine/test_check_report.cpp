// The pre-flight check's report without a server: the classes of the
// server's messages (as Firebird 3 writes them), the dictionary lines it
// suggests and their format, the rule that hangs a failure under its root,
// and where the scratch database goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/check_report.h"
#include "engine/scratch_target.h"
#include "engine/struct_controller.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using C = TCheckClass;
using K = TTypeConvert;

// Messages as the client library gives them (fb_interpret's lines).
const std::string kFunctionUnknown =
    "unsuccessful metadata update\nCREATE OR ALTER VIEW V_LEN failed\nDynamic SQL Error\nSQL error code = -804\n"
    "Function unknown\nSTRLEN";
const std::string kTokenUnknown = "Dynamic SQL Error\nSQL error code = -104\nToken unknown - line 3, column 25\nOFFSET";

// Each case pairs a server message with the statement that failed and whether a row (not a
// definition) was being written, and fixes the class that ClassifyFailure must return. The
// statement matters as well as the message: "Column unknown" gives UnknownColumn for NAMEX but
// Dialect for abc, because the statement writes "abc" in double quotes.
TEST(CheckClass, TheServersMessageGivesTheClass) {
    struct TCase {
        std::string Message;
        std::string Statement;
        // True only for failures while writing data; the truncation and validation cases use it to
        // reach ValueDoesNotFit and RefusedRow.
        bool Row;
        C Class;
    };
    // A "Table unknown" message with no statement to look at is expected to fall through to Other.
    const TCase cases[] = {
        {kFunctionUnknown, "CREATE VIEW V_LEN AS SELECT STRLEN(NAME) FROM T", false, C::UnknownFunction},
        {kTokenUnknown, "... DECLARE VARIABLE OFFSET INTEGER; ...", false, C::ReservedWord},
        {"unsuccessful metadata update\nCREATE VIEW V2 failed\nDynamic SQL Error\nSQL error code = -206\n"
         "Column unknown\nNAMEX\nAt line 1, column 30",
         "CREATE VIEW V2 AS SELECT NAMEX FROM T", false, C::UnknownColumn},
        // A name the server would have stored in capitals, written in double
        // quotes: a dialect 1 string.
        {"unsuccessful metadata update\nCREATE PROCEDURE P7 failed\nDynamic SQL Error\nSQL error code = -206\n"
         "Column unknown\nabc\nAt line 1, column 58",
         "CREATE PROCEDURE P7 RETURNS (R VARCHAR(10)) AS BEGIN R = \"abc\"; SUSPEND; END", false, C::Dialect},
        {"unsuccessful metadata update\nCREATE PROCEDURE P4 failed\nDynamic SQL Error\nSQL error code = -607\n"
         "scalar operator used on field NAME which is not an array",
         "SELECT NAME[1] FROM T", false, C::Array},
        {"unsuccessful metadata update\nCREATE TABLE T3 failed\nDynamic SQL Error\nSQL error code = -204\n"
         "Data type unknown\nCHARACTER SET WIN9999 is not defined",
         "CREATE TABLE T3 (A VARCHAR(10) CHARACTER SET WIN9999)", false, C::CharacterSet},
        {"unsuccessful metadata update\nCREATE VIEW V5 failed\nDynamic SQL Error\nSQL error code = -204\n"
         "COLLATION PT_BR for CHARACTER SET UTF8 is not defined",
         "", false, C::CharacterSet},
        {"arithmetic exception, numeric overflow, or string truncation\nstring right truncation\n"
         "expected length 40, actual 52",
         "", true, C::ValueDoesNotFit},
        {"validation error for column \"CUSTOMERS\".\"QTY\", value \"-1\"", "", true, C::RefusedRow},
        {"unsuccessful metadata update\nCREATE TRIGGER T1 failed\nDynamic SQL Error\nSQL error code = -204\n"
         "Table unknown\nT_MISSING\nAt line 0, column 0",
         "", false, C::Other},
    };
    for (const auto& c : cases) {
        // Puts the whole message into any failure output, so a failing case can be told apart from
        // the others in the loop.
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(ClassifyFailure(c.Message, c.Statement, c.Row), c.Class);
    }
}

// Reads ALINE as a run reads the dictionary file.
std::pair<std::string, std::string> ReadBack(const std::string& ALine) {
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's file.
    const fs::path file = fs::temp_directory_path() / ("orvik-check-line-" + std::to_string(::getpid()) + ".txt");
    // Binary mode keeps the CR LF endings as written; the leading "# suggested" line must be
    // skipped by the loader, since the caller expects exactly one entry to come back.
    std::ofstream(file, std::ios::binary) << "# suggested\r\n" << ALine << "\r\n";
    // A controller is built only to reach LoadDictFromFile, so the line goes through the same
    // parser a run uses.
    fb::ClientLibraries libraries;
    TStruct_Controller engine(libraries);
    std::map<std::string, std::string> dictionary;
    engine.LoadDictFromFile(dictionary, file.string());
    // Removed before any result is looked at, so the temporary file does not outlive the call.
    fs::remove(file);
    // With anything other than one entry, returns a marker such as "<0 entries>", so EXPECT_EQ
    // prints the count instead of a misleading pair.
    if (dictionary.size() != 1) return {"<" + std::to_string(dictionary.size()) + " entries>", ""};
    // The map key goes through DictionaryKeyText so it can be compared with the plain text it was
    // made from.
    return {DictionaryKeyText(dictionary.begin()->first), dictionary.begin()->second};
}

// Round trip: DictionaryLine must write each pair so that reading the line back gives the same old
// and new text, including texts with quotes or a bar in them.
TEST(CheckSuggestion, ALineReadsBackAsTheReplacementItWasMadeFor) {
    const std::pair<std::string, std::string> cases[] = {
        {"STRLEN(", "CHAR_LENGTH("},
        {"OFFSET", "\"OFFSET\""},
        // A single quote would turn a plain line into the quoted form, a
        // bar would end a text early: both take the quoted form.
        {"\"abc\"", "'abc'"},
        {"A|B", "C"},
        {"LTRIM(", "TRIM(LEADING FROM "},
    };
    for (const auto& [old, replacement] : cases) {
        SCOPED_TRACE(old);
        const std::string line = DictionaryLine(old, replacement);
        // Streams the generated line, so a failure shows the exact text the loader was given.
        EXPECT_EQ(ReadBack(line), std::make_pair(old, replacement)) << line;
    }
    // Pins the plain form: a bar before, between and after the two texts, with no quoting when
    // none is needed.
    EXPECT_EQ(DictionaryLine("STRLEN(", "CHAR_LENGTH("), "|STRLEN(|CHAR_LENGTH(|");
}

// SuggestLines must take the text it replaces from the statement as written, not from the message.
// Example: the message names STRLEN, but the statement also spells "strlen (" with a space, so a
// second line is made for that spelling. Cases with no safe replacement must give no line at all.
TEST(CheckSuggestion, LinesAreMadeFromTheFailingTextAsItIsWritten) {
    struct TCase {
        const char* Name;
        C Class;
        std::string Message;
        std::string Statement;
        // Expected lines in order; the comparison is order-sensitive.
        std::vector<std::string> Lines;
    };
    // In the reserved-word case only the bare OFFSET and :offset count; the 'OFFSET' string and
    // ITEM_OFFSET must not produce lines.
    const TCase cases[] = {
        {"a call as spelled", C::UnknownFunction, kFunctionUnknown,
         "SELECT strlen (NAME), STRLEN(CODE) FROM T", {"|STRLEN(|CHAR_LENGTH(|", "|strlen (|CHAR_LENGTH(|"}},
        {"an empty call whole", C::UnknownFunction,
         "Dynamic SQL Error\nSQL error code = -804\nFunction unknown\nGETEXACTTIMESTAMP",
         "NEW.STAMP = GETEXACTTIMESTAMP();", {"|GETEXACTTIMESTAMP()|CURRENT_TIMESTAMP|"}},
        {"no built-in takes SUBSTR's arguments", C::UnknownFunction,
         "Dynamic SQL Error\nSQL error code = -804\nFunction unknown\nSUBSTR", "SELECT SUBSTR(A, 1, 2) FROM T", {}},
        {"the reserved word where it stands as a name", C::ReservedWord, kTokenUnknown,
         "DECLARE VARIABLE OFFSET INTEGER; X = 'OFFSET'; ITEM_OFFSET = :offset;",
         {"|OFFSET|\"OFFSET\"|", "|offset|\"OFFSET\"|"}},
        {"a syntax error is no name", C::ReservedWord,
         "Dynamic SQL Error\nSQL error code = -104\nToken unknown - line 1, column 9\n=", "SELECT = 1", {}},
        {"a dialect 1 string", C::Dialect,
         "Dynamic SQL Error\nSQL error code = -206\nColumn unknown\nabc\nAt line 1, column 58", "R = \"abc\";",
         {"|'\"abc\"'|''abc''|"}},
        {"an unknown column has no line", C::UnknownColumn,
         "Dynamic SQL Error\nSQL error code = -206\nColumn unknown\nNAMEX", "SELECT NAMEX FROM T", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> lines;
        // Only the Line text of each suggestion is kept; the other members are checked in the
        // report tests.
        for (const auto& line : SuggestLines(c.Class, c.Message, c.Statement)) lines.push_back(line.Line);
        EXPECT_EQ(lines, c.Lines);
    }
}

// ---- the report ----------------------------------------------------------------

TCheckFailure Failure(K AKind, std::string AStep, std::string AName, std::string AStatement, std::string AMessage) {
    // Leaves the fifth member empty, so every failure built here differs only in kind, step, name,
    // statement and message.
    return TCheckFailure{AKind, std::move(AStep), std::move(AName), std::move(AStatement), {}, std::move(AMessage)};
}

// Returns the first problem with this kind and name. It throws rather than returning a dummy, so
// an absent problem ends the test instead of letting the checks read from nothing.
const TCheckProblem& Named(const TCheckReport& AReport, K AKind, const std::string& AName) {
    for (const auto& problem : AReport.Problems)
        if (problem.Kind == AKind && problem.Name == AName) return problem;
    throw std::runtime_error("no problem " + AName);
}

// A source with three independent problems and what fails because of them,
// in run order.
TCheckInput ThreeRoots() {
    // Started is set, so the report judges the failures rather than treating the check as never
    // run.
    TCheckInput input;
    input.Started = true;
    // Items is the run order of every object, quoted as the run names them. CUSTOMERS comes after
    // DM_REF, which is what makes the domain's failure CreatedLater.
    input.Items = {{K::ttcDomain, "Domains", "\"DM_REF\""},
                   {K::ttcProcedure, "Procedures (empty bodies)", "\"P_COUNT\""},
                   {K::ttcTable, "Tables", "\"CUSTOMERS\""},
                   {K::ttcTable, "Tables", "\"ORDERS\""},
                   {K::ttcView, "Views", "\"V_LEN\""},
                   {K::ttcTrigger, "Triggers", "\"TR_ORDERS\""},
                   {K::ttcProcedure, "Procedures (full texts)", "\"P_COUNT\""},
                   {K::ttcProcedure, "Procedures (full texts)", "\"P_LONG\""},
                   {K::ttcProcedure, "Procedures (full texts)", "\"P_SUM\""},
                   {K::ttcConstraint, "Constraints and indexes", "\"IX_ORDERS\""}};
    // Eight failures: the domain, V_LEN, P_COUNT and P_SUM fail on their own, and the other four
    // fail because of them.
    input.Failures = {
        Failure(K::ttcDomain, "Domains", "\"DM_REF\"",
                "CREATE DOMAIN \"DM_REF\" AS INTEGER CHECK (VALUE IN (SELECT ID FROM CUSTOMERS));",
                "unsuccessful metadata update\nCREATE DOMAIN DM_REF failed\nDynamic SQL Error\nSQL error code = -204\n"
                "Table unknown\nCUSTOMERS"),
        Failure(K::ttcTable, "Tables", "\"ORDERS\"", "CREATE TABLE \"ORDERS\" (\"C\" \"DM_REF\");",
                "unsuccessful metadata update\nCREATE TABLE ORDERS failed\nSQL error code = -607\nInvalid command\n"
                "Specified domain or source column DM_REF does not exist"),
        Failure(K::ttcView, "Views", "\"V_LEN\"",
                "CREATE OR ALTER VIEW \"V_LEN\" AS SELECT STRLEN(NAME) AS L FROM CUSTOMERS;", kFunctionUnknown),
        Failure(K::ttcTrigger, "Triggers", "\"TR_ORDERS\"", "CREATE TRIGGER \"TR_ORDERS\" FOR \"ORDERS\" ...",
                "unsuccessful metadata update\nCREATE TRIGGER TR_ORDERS failed\nDynamic SQL Error\n"
                "SQL error code = -204\nTable unknown\nORDERS\nAt line 0, column 0"),
        // Its own syntax error comes first, whatever it reads.
        Failure(K::ttcProcedure, "Procedures (full texts)", "\"P_COUNT\"",
                "CREATE OR ALTER PROCEDURE \"P_COUNT\" AS DECLARE VARIABLE OFFSET INTEGER; BEGIN SELECT L FROM V_LEN "
                "INTO :OFFSET; END",
                kTokenUnknown),
        // Found through the source's dependencies only.
        Failure(K::ttcProcedure, "Procedures (full texts)", "\"P_LONG\"", "CREATE OR ALTER PROCEDURE \"P_LONG\" ...",
                "unsuccessful metadata update\nCREATE OR ALTER PROCEDURE P_LONG failed\nDynamic SQL Error\n"
                "SQL error code = -206\nColumn unknown\nL"),
        // Not a name the run creates: a root of its own.
        Failure(K::ttcProcedure, "Procedures (full texts)", "\"P_SUM\"", "CREATE OR ALTER PROCEDURE \"P_SUM\" ...",
                "unsuccessful metadata update\nCREATE OR ALTER PROCEDURE P_SUM failed\nDynamic SQL Error\n"
                "SQL error code = -204\nProcedure unknown\nP_GONE"),
        // The message names no table; the statement does.
        Failure(K::ttcConstraint, "Constraints and indexes", "\"IX_ORDERS\"",
                "CREATE INDEX \"IX_ORDERS\" ON \"ORDERS\" (\"C\");",
                "unsuccessful metadata update\nCREATE INDEX IX_ORDERS failed\nUnknown columns in index IX_ORDERS"),
    };
    // Stands in for the source's dependency lookup. Names are unquoted here, and only P_LONG has
    // any, so it is the only failure that can be tied to a parent this way.
    input.DependsOn = [](const std::string& AName) {
        return AName == "P_LONG" ? std::vector<std::string>{"V_LEN", "CUSTOMERS"} : std::vector<std::string>{};
    };
    return input;
}

TEST(CheckReport, EachFailureHangsUnderItsRootAndEachRootHasItsClass) {
    // One problem per failure: eight failures give eight problems, and any failure makes the
    // report not clean.
    const TCheckReport report = MakeCheckReport(ThreeRoots());
    ASSERT_EQ(report.Problems.size(), 8u);
    EXPECT_FALSE(report.Clean);

    struct TExpected {
        K Kind;
        const char* Name;
        C Class;
        // Empty means a root; otherwise the name of the problem it hangs under.
        const char* Parent;  // empty: a root
        // How the parent was found: from the message, the statement, or the dependency lookup;
        // empty for a root.
        const char* Via;
    };
    // Traced: ORDERS' message names DM_REF; TR_ORDERS' message names ORDERS; IX_ORDERS' message
    // names only the index, so the ORDERS in its statement is used; P_LONG's message names only
    // column L, so DependsOn gives V_LEN. P_COUNT reads V_LEN but stays a root because its own
    // syntax error comes first.
    const TExpected expected[] = {
        {K::ttcDomain, "\"DM_REF\"", C::CreatedLater, "", ""},
        {K::ttcTable, "\"ORDERS\"", C::Dependency, "\"DM_REF\"", "message"},
        {K::ttcView, "\"V_LEN\"", C::UnknownFunction, "", ""},
        {K::ttcTrigger, "\"TR_ORDERS\"", C::Dependency, "\"ORDERS\"", "message"},
        {K::ttcProcedure, "\"P_COUNT\"", C::ReservedWord, "", ""},
        {K::ttcProcedure, "\"P_LONG\"", C::Dependency, "\"V_LEN\"", "dependencies"},
        {K::ttcProcedure, "\"P_SUM\"", C::Other, "", ""},
        {K::ttcConstraint, "\"IX_ORDERS\"", C::Dependency, "\"ORDERS\"", "statement"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Name);
        const TCheckProblem& p = Named(report, e.Kind, e.Name);
        EXPECT_EQ(p.Class, e.Class) << CheckClassName(p.Class);
        EXPECT_EQ(p.Via, e.Via);
        if (std::string(e.Parent).empty()) {
            // Parent 0 marks a root, and a root is its own Root.
            EXPECT_EQ(p.Parent, 0);
            EXPECT_EQ(p.Root, p.Id);
        } else {
            ASSERT_NE(p.Parent, 0);
            // Parent is a 1-based position in Problems, hence the minus one.
            EXPECT_EQ(report.Problems[static_cast<std::size_t>(p.Parent - 1)].Name, e.Parent);
        }
    }
    // The trigger and the index reach the domain through the table.
    EXPECT_EQ(Named(report, K::ttcTrigger, "\"TR_ORDERS\"").Root, Named(report, K::ttcDomain, "\"DM_REF\"").Id);
    EXPECT_EQ(Named(report, K::ttcConstraint, "\"IX_ORDERS\"").Root, Named(report, K::ttcDomain, "\"DM_REF\"").Id);
    // The four roots are DM_REF, V_LEN, P_COUNT and P_SUM.
    EXPECT_EQ(report.Roots.size(), 4u);

    const std::string text = CheckReportText(report);
    EXPECT_NE(text.find("WOULD FAIL - 8 objects would not convert, from 4 root problems"), std::string::npos) << text;
    // The CreatedLater explanation names the missing object and the step that creates it.
    EXPECT_NE(text.find("It needs CUSTOMERS (Tables), which the run creates later"), std::string::npos) << text;
    // A domain's text is not changed by the dictionary: no line for it.
    EXPECT_TRUE(Named(report, K::ttcDomain, "\"DM_REF\"").Suggestions.empty());
    EXPECT_NE(text.find("No line of the change dictionary can help"), std::string::npos) << text;
}

// Duplicates are merged by kind and name: the first step that failed is kept as Step, and later
// steps go into AlsoIn, so one bad procedure is not counted twice.
TEST(CheckReport, TheSameObjectFailingInTwoStepsIsOneProblem) {
    TCheckInput input;
    input.Started = true;
    const std::string text = "CREATE OR ALTER PROCEDURE \"P\" ...";
    input.Failures = {Failure(K::ttcProcedure, "Procedures (empty bodies)", "\"P\"", text, kTokenUnknown),
                      Failure(K::ttcProcedure, "Procedures (full texts)", "\"P\"", text, kTokenUnknown)};
    const TCheckReport report = MakeCheckReport(input);
    ASSERT_EQ(report.Problems.size(), 1u);
    EXPECT_EQ(report.Problems[0].Step, "Procedures (empty bodies)");
    EXPECT_EQ(report.Problems[0].AlsoIn, std::vector<std::string>{"Procedures (full texts)"});
}

TEST(CheckReport, ALineIsTriedOnTheScratchTargetUntilTheTextRunsAndItsSideEffectsAreCounted) {
    // Failures[4] is P_COUNT. Its statement is replaced so that it holds two reserved words,
    // OFFSET and ROW.
    TCheckInput input = ThreeRoots();
    // Two reserved words: the server names one at a time.
    input.Failures[4].Statement =
        "CREATE OR ALTER PROCEDURE \"P_COUNT\" AS DECLARE VARIABLE OFFSET INTEGER; DECLARE VARIABLE ROW INTEGER; "
        "BEGIN ROW = OFFSET; END";
    // Statements are the texts the whole run would execute. The replacement lines are counted
    // against them, which is where the V_OFFSETS view comes in.
    input.Statements = {input.Failures[4].Statement, "CREATE VIEW \"V_OFFSETS\" AS SELECT ITEM_OFFSET FROM T;"};
    std::vector<std::string> tried;
    // A fake server: it answers with the first matching error while STRLEN(, an unquoted ROW or an
    // unquoted OFFSET remains, and with an empty string, meaning success, once none is left. Every
    // text tried is recorded.
    input.TryStatement = [&tried](const std::string& AStatement) -> std::string {
        tried.push_back(AStatement);
        if (AStatement.find("STRLEN(") != std::string::npos) return kFunctionUnknown;
        // Once OFFSET is quoted, the text still holds " ROW ", so the next try names ROW. This is
        // why two lines are found one at a time.
        if (AStatement.find(" ROW ") != std::string::npos)
            return "Dynamic SQL Error\nSQL error code = -104\nToken unknown - line 1, column 80\nROW";
        if (AStatement.find(" OFFSET ") != std::string::npos) return kTokenUnknown;
        return {};
    };
    const TCheckReport report = MakeCheckReport(input);

    const TCheckProblem& view = Named(report, K::ttcView, "\"V_LEN\"");
    ASSERT_EQ(view.Suggestions.size(), 1u);
    EXPECT_EQ(view.Suggestions[0].Line, "|STRLEN(|CHAR_LENGTH(|");
    // One line was enough: with CHAR_LENGTH( in place, the fake finds no STRLEN( and succeeds.
    EXPECT_TRUE(view.Verified);

    const TCheckProblem& procedure = Named(report, K::ttcProcedure, "\"P_COUNT\"");
    std::vector<std::string> lines;
    for (const auto& line : procedure.Suggestions) lines.push_back(line.Line);
    // OFFSET first, from the original message, then ROW, from the retry.
    EXPECT_EQ(lines, (std::vector<std::string>{"|OFFSET|\"OFFSET\"|", "|ROW|\"ROW\"|"}));
    EXPECT_TRUE(procedure.Verified);
    // The last text tried has both lines applied to every bare occurrence; the fake accepted it,
    // so the procedure is Verified.
    EXPECT_EQ(tried.back(),
              "CREATE OR ALTER PROCEDURE \"P_COUNT\" AS DECLARE VARIABLE \"OFFSET\" INTEGER; DECLARE VARIABLE \"ROW\" "
              "INTEGER; BEGIN \"ROW\" = \"OFFSET\"; END");
    // The view's names V_OFFSETS and ITEM_OFFSET would change too.
    EXPECT_NE(procedure.SideEffects.find("2 places in 1 text"), std::string::npos) << procedure.SideEffects;

    // A line that is not enough says what the server says then.
    input.TryStatement = [](const std::string&) -> std::string { return "lock conflict on no wait transaction"; };
    const TCheckReport notEnough = MakeCheckReport(input);
    EXPECT_FALSE(Named(notEnough, K::ttcView, "\"V_LEN\"").Verified);
    // AfterSuggestions keeps the server's answer to the last text tried with the lines applied.
    EXPECT_EQ(Named(notEnough, K::ttcView, "\"V_LEN\"").AfterSuggestions, "lock conflict on no wait transaction");
    EXPECT_NE(CheckReportText(notEnough).find("not enough alone"), std::string::npos);
}

// Clean needs all four: Started set, not Interrupted, no Errors, and no failures. Each step resets
// the previous condition, so only one condition differs at a time.
TEST(CheckReport, NothingFailedIsCleanOnlyWhenTheCheckRanToItsEnd) {
    TCheckInput input;
    input.Started = true;
    // Both Clean and the verdict text are checked for the plain case of nothing failing.
    EXPECT_TRUE(MakeCheckReport(input).Clean);
    EXPECT_EQ(MakeCheckReport(input).Verdict, "CLEAN - nothing would fail");
    input.Interrupted = true;
    EXPECT_FALSE(MakeCheckReport(input).Clean);
    input.Interrupted = false;
    input.Errors = {"The scratch database could not be dropped"};
    EXPECT_FALSE(MakeCheckReport(input).Clean);
    input.Errors.clear();
    input.Started = false;
    EXPECT_FALSE(MakeCheckReport(input).Clean);
}

// ScratchPathFor(target, tag) keeps the directory and the name up to its last dot, adds
// ".check-<tag>.fdb", and handles backslash paths and names without an extension. Examples:
// C:\Dados\ERP.FDB gives ERP.check-7-ab.fdb, with the extension lowercased. A bare directory gets
// the name "target".
TEST(CheckScratch, TheScratchDatabaseLiesBesideTheTargetsFile) {
    const std::pair<std::string, std::string> cases[] = {
        {"/data/erp.fdb", "/data/erp.check-7-ab.fdb"},
        {"C:\\Dados\\ERP.FDB", "C:\\Dados\\ERP.check-7-ab.fdb"},
        {"/data/erp.v2.fdb", "/data/erp.v2.check-7-ab.fdb"},
        {"erp", "erp.check-7-ab.fdb"},
        {"/data/", "/data/target.check-7-ab.fdb"},
    };
    // The target is streamed on failure, so the output shows which path went wrong.
    for (const auto& [target, scratch] : cases) EXPECT_EQ(ScratchPathFor(target, "7-ab"), scratch) << target;
}

}  // namespace
}  // namespace orvik
