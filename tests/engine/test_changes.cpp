/*
 * Tests the change dictionary that TStruct_Controller reads from the current directory and applies
 * to metadata text. Each test first points the engine at a system name through
 * TStruct_ControllerTestAccess, then calls ConfigChanges, and only then ChangeTypes or
 * ExecuteChanges. ConfigChanges reads ChangeTypes<name>.txt, combines its entries with the domain
 * renames from a TStructDomain_Model_List, and writes the resulting pairs to
 * ChangeTypes<name>01.txt. ExecuteChanges applies those pairs in order to a text. Its two flags
 * remove position markers and ignore case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/struct_controller.h"
#include "engine/text_encoding.h"
#include "engine_access.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// Runs each case in a fresh folder that is the current directory, the way
// the program reads its dictionary file.
class Dictionary : public ::testing::Test {
protected:
    void SetUp() override {
        OldCwd = fs::current_path();
        // The process id and the test's name go into the folder name, so parallel test processes
        // and different tests in one process never share a dictionary file.
        Dir = fs::temp_directory_path() / fs::path("orvik-dict-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that stopped before TearDown, so each test starts
        // with an empty folder.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        // ConfigChanges finds the dictionary by a relative name, so the folder must be the current
        // directory before Build is called.
        fs::current_path(Dir);
        TRecParams params;
        // The file names follow from this name: ChangeTypesABC.txt is read and
        // ChangeTypesABC01.txt is the dump.
        params.ShortSystemName = "ABC";
        TStruct_ControllerTestAccess::SetParams(Engine, params);
    }
    void TearDown() override {
        fs::current_path(OldCwd);
        fs::remove_all(Dir);
    }
    // Binary mode writes the bytes exactly as given, so each test decides whether lines end in
    // CRLF or LF and which encoding the file has.
    void WriteDictionary(const std::string& bytes) {
        std::ofstream(Dir / "ChangeTypesABC.txt", std::ios::binary) << bytes;
    }
    // Reads back the dump that ConfigChanges writes next to the dictionary, as the expected text
    // in KeysCarryRunningNumbersAndTheDumpListsThem shows.
    std::string ReadDump() {
        std::ifstream in(Dir / "ChangeTypesABC01.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Builds the dictionary from DOMAINS (old, new) and the file's text.
    void Build(const std::string& fileText, std::vector<std::pair<std::string, std::string>> domains = {}) {
        // Overwrites the file on every call, so a loop can rebuild the dictionary for each case
        // with the same Engine.
        WriteDictionary(fileText);
        TStructDomain_Model_List list;
        for (const auto& [oldName, newName] : domains) {
            auto* d = list.New();
            d->DM_NAME = oldName;
            d->DM_NAMENEW = newName;
        }
        // Rebuilds the pairs from the list and the file that were just written; pairs from an
        // earlier Build must not carry over.
        Engine.ConfigChanges(&list);
    }

    fb::ClientLibraries Libraries;
    // Libraries is declared before Engine, so it is constructed first and is alive when Engine is
    // built from it.
    TStruct_Controller Engine{Libraries};
    fs::path OldCwd;
    fs::path Dir;
};

TEST_F(Dictionary, FileEntriesApplyInFileOrder) {
    struct Case {
        const char* Name;
        std::string File;
        std::string Source;
        std::string Expected;
    };
    // Worked example for the first case: "A INTEGER" first becomes "A BIGINT" through entry 1,
    // then "A NUMERIC(18,0)" through entry 2, because each entry acts on the output of the ones
    // before it.
    const std::vector<Case> cases{
        {"chained entries", "|INTEGER|BIGINT|\r\n|BIGINT|NUMERIC(18,0)|\r\n", "A INTEGER, B BIGINT",
         "A NUMERIC(18,0), B NUMERIC(18,0)"},
        {"an entry matches what an earlier one wrote", "|A|Z1|\r\n|Z1|Q|\r\n", "A", "Q"},
        {"comments and lines without a bar", "# |A|B|\r\n   # |A|B|\r\nno bar here\r\n", "A", "A"},
        {"text before the first bar", "x|A|B|\r\n", "xAx", "xBx"},
        {"missing new text deletes", "|A|\r\n", "ABA", "B"},
        {"quoted form keeps a bar", "|'A|B'|'C'|\r\n", "xA|By", "xCy"},
        {"quote makes the quoted form", "|A|'B'|\r\n", "ABA", "AA"},
        {"empty old text changes nothing", "abc|\r\n", "abc", "abc"},
        {"same old text twice", "|A|B|\r\n|A|C|\r\n|B|D|\r\n", "A", "D"},
        {"blanks are part of the text", "| A| B|\r\n", "X A", "X B"},
        {"plain substring, not identifier", "|ID|KEY|\r\n", "ID, IDADE, 'ID'", "KEY, KEYADE, 'KEY'"},
        {"LF line ends", "|A|B|\n|B|C|\n", "A", "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Build(c.File);
        // Position markers are removed and case is kept, so only the file's entries decide the
        // result.
        EXPECT_EQ(Engine.ExecuteChanges(c.Source, true, false), c.Expected);
    }
}

TEST_F(Dictionary, KeysCarryRunningNumbersAndTheDumpListsThem) {
    // The comment line takes no number, so INTEGER is entry 000001. The line "abc|" has no text
    // after its bar and still takes number 000002, with an empty key remainder and an empty value.
    Build("# comment\r\n|INTEGER|BIGINT|\r\nabc|\r\n|'A|B'|'C'|\r\n", {{"|\"D_X\"|", "\"DM_X\""}});
    // The domain pair keeps its key exactly as given, while each file entry's key gets the prefix
    // "|||" plus a six-digit running number plus "|||". Because of that prefix, two entries with
    // the same old text still have keys of their own.
    const std::vector<TChangePair> expected{
        {"|\"D_X\"|", "\"DM_X\""},
        {"|||000001|||INTEGER", "BIGINT"},
        {"|||000002|||", ""},
        {"|||000003|||A|B", "C"},
    };
    EXPECT_EQ(Engine.ChangeTypes(), expected);
    // Each pair becomes one CRLF-ended line, in the same order as ChangeTypes.
    EXPECT_EQ(ReadDump(),
              "Key: |\"D_X\"| *** Value: \"DM_X\"\r\n"
              "Key: |||000001|||INTEGER *** Value: BIGINT\r\n"
              "Key: |||000002||| *** Value: \r\n"
              "Key: |||000003|||A|B *** Value: C\r\n");
}

TEST_F(Dictionary, DomainRenamesComeFirstAndTheFirstDomainWins) {
    // D_X is given twice and only its first new name is kept. That leaves three pairs: two domain
    // pairs and the one file entry.
    Build("|\"DM_X\"|\"DM_Y\"|\r\n", {{"|\"D_X\"|", "\"DM_X\""}, {"|\"D_X\"|", "\"DM_OTHER\""}, {"|\"A\"|", "\"DM_A\""}});
    ASSERT_EQ(Engine.ChangeTypes().size(), 3u);
    // The pair for "A" comes first even though it was listed after D_X, so domain pairs are not
    // kept in the order they were given.
    EXPECT_EQ(Engine.ChangeTypes()[0].first, "|\"A\"|");
    // Traced: "|\"D_X\"|" first becomes "\"DM_X\"" through the domain pair, and the file entry
    // then turns that into "\"DM_Y\"".
    EXPECT_EQ(Engine.ChangeTypes()[1].second, "\"DM_X\"");
    // The marked parameter domain is renamed; a bare quoted name in a body is not.
    EXPECT_EQ(Engine.ExecuteChanges("(P |\"D_X\"|) AS BEGIN CAST(1 AS \"D_X\") END", true, false),
              "(P \"DM_Y\") AS BEGIN CAST(1 AS \"D_X\") END");
}

TEST_F(Dictionary, CaseIsIgnoredOnlyWhenAsked) {
    Build("|VARCHAR|CHAR|\r\n");
    // With the third argument false, only the exact spelling VARCHAR is replaced.
    EXPECT_EQ(Engine.ExecuteChanges("varchar(10) VarChar VARCHAR", true, false), "varchar(10) VarChar CHAR");
    // With it true, all three spellings are matched, and each match is replaced by the file's
    // text, so the result is upper case.
    EXPECT_EQ(Engine.ExecuteChanges("varchar(10) VarChar VARCHAR", true, true), "CHAR(10) CHAR CHAR");
    EXPECT_EQ(Engine.ExecuteChanges("varchar(10)", true, true), "CHAR(10)");
}

// A marker is # followed by exactly three digits and another #. Only the values 000 to 299 are
// removed, and only when the second argument is true.
TEST_F(Dictionary, PositionMarkersUpTo299AreRemoved) {
    Build("");
    EXPECT_EQ(Engine.ExecuteChanges("(#001#A,#002#B)", true, false), "(A,B)");
    // #300# is above the range and stays. #000# is in range and goes.
    EXPECT_EQ(Engine.ExecuteChanges("(#299#A,#300#B,#000#C)", true, false), "(A,#300#B,C)");
    EXPECT_EQ(Engine.ExecuteChanges("(#001#A)", false, false), "(#001#A)");
    // Markers with fewer digits, with no digits, or with a letter among the digits are left alone.
    EXPECT_EQ(Engine.ExecuteChanges("#1# ## #12a#", true, false), "#1# ## #12a#");
}

TEST_F(Dictionary, EveryEncodingOfTheFileMatchesTheTextsInUtf8) {
    // "|ção€|x|" as a user's editor may save it; the texts it is applied to
    // come from UTF8 connections.
    auto utf16 = [](bool ABigEndian) {
        // A byte order mark first, then each UTF-16 code unit written in the chosen byte order.
        // The characters here all fit in one code unit.
        std::string text = ABigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t ch : std::u16string(u"|ção€|x|\r\n")) {
            const char high = static_cast<char>(ch >> 8), low = static_cast<char>(ch & 0xFF);
            text += ABigEndian ? high : low;
            text += ABigEndian ? low : high;
        }
        return text;
    };
    // The same entry in five encodings. Each must be decoded to UTF-8 before matching, or the
    // UTF-8 text below would not change.
    const std::pair<const char*, std::string> files[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF|ção€|x|\r\n"},
        {"UTF-8 without a mark", "|ção€|x|\r\n"},
        {"UTF-16 LE", utf16(false)},
        {"UTF-16 BE", utf16(true)},
        {"Windows-1252", "|\xE7\xE3o\x80|x|\r\n"},
    };
    for (const auto& [name, file] : files) {
        Build(file);
        EXPECT_EQ(Engine.ExecuteChanges("a ção€ b", true, false), "a x b") << name;
    }
    // A byte Windows-1252 leaves unused is no character.
    Build("|\x81\xE7|y|\r\n");
    // The unused byte is read as "?", so the old text of the entry is "?ç", which replaces the
    // whole source text.
    EXPECT_EQ(Engine.ExecuteChanges("?ç", true, false), "y");
}

TEST_F(Dictionary, AFileThatCannotBeReadIsAnErrorNamingTheFileTheFolderAndTheReason) {
    struct Case {
        std::string Name;
        std::function<void()> Make;  // what stands where the file should be
        std::string Reason;
    };
    // This path is the dictionary ConfigChanges looks for. Each case puts something else at this
    // path, or nothing.
    const fs::path file = Dir / "ChangeTypesABC.txt";
    const std::vector<Case> cases{
        {"missing", [] {}, "was not found in the folder"},
        // Never an empty dictionary.
        {"a folder", [&] { fs::create_directory(file); }, "is a folder, not a file"},
        // Unreadable whoever runs the test, root included.
        {"a link to itself", [&] { fs::create_symlink(file, file); },
         "cannot be read: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes what the previous case left, including a folder or a dangling link that an
        // ofstream could not overwrite.
        fs::remove_all(file);
        c.Make();
        // An empty list, so the only possible source of an error is the file.
        TStructDomain_Model_List list;
        try {
            // Each case must end in an exception. A call that returns counts as a failure, because
            // it would have produced an empty dictionary.
            Engine.ConfigChanges(&list);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("ChangeTypesABC.txt"), std::string::npos) << message;
            EXPECT_NE(message.find(Dir.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
        }
        // Leaves no folder or self-link behind for TearDown or for the next case.
        fs::remove_all(file);
    }
}

}  // namespace
}  // namespace orvik
