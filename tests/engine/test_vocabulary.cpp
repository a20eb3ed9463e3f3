/*
 * Checks the plain value types and tables the engine relies on, none of which needs a server. It
 * covers the defaults TConnParams::Init writes, the bit layout of TTypeConverts and TLogActions,
 * the valid range of StarPoint, the size and uniqueness of the text catalogue, and how the isql
 * program and client library names map per platform. TTypeConverts and TLogActions are bit sets
 * whose Value is the raw mask, so the tests pin exact numbers.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/vocabulary.h"
#include "engine/texts.h"

using namespace orvik;

// Every string field is first set to other text, so the checks show that Init writes each field
// rather than relying on a freshly built object.
TEST(ConnParams, InitGivesEveryDefaultAndOverwrites) {
    TConnParams params;
    // A record that held other values: Init overwrites every field.
    for (std::string* field :
         {&params.CharacterSet, &params.CharLenMode, &params.ClientLibPath,
          &params.ConnectionDefName, &params.DefCharacterSet, &params.Database, &params.DriverID,
          &params.DriverName, &params.ExtendedMetadata, &params.IBAdvanced, &params.MonitorBy,
          &params.OpenMode, &params.OSAuthent, &params.PageSize, &params.Password,
          &params.PathISQL, &params.Pooled, &params.Port, &params.Protocol, &params.RoleName,
          &params.Server, &params.Dialect, &params.Username, &params.VendorLib})
        *field = "stale";
    params.Init();

    const struct {
        const char* Name;
        // A reference into params, so the table reads the fields as Init left them.
        const std::string& Value;
        const char* Expected;
    } expected[] = {
        {"CharacterSet", params.CharacterSet, "NONE"},
        {"CharLenMode", params.CharLenMode, "Chars"},
        {"ClientLibPath", params.ClientLibPath, "fbclient.dll"},
        {"ConnectionDefName", params.ConnectionDefName, ""},
        {"DefCharacterSet", params.DefCharacterSet, "NONE"},
        {"Database", params.Database, ""},
        {"DriverID", params.DriverID, "FB"},
        {"DriverName", params.DriverName, "FB"},
        {"ExtendedMetadata", params.ExtendedMetadata, "False"},
        {"IBAdvanced", params.IBAdvanced, ""},
        {"MonitorBy", params.MonitorBy, ""},
        {"OpenMode", params.OpenMode, "Open"},
        {"OSAuthent", params.OSAuthent, ""},
        {"PageSize", params.PageSize, "16384"},
        {"Password", params.Password, "brickfern"},
        {"PathISQL", params.PathISQL, "isql.exe"},
        {"Pooled", params.Pooled, "False"},
        {"Port", params.Port, ""},
        {"Protocol", params.Protocol, "TCPIP"},
        {"RoleName", params.RoleName, ""},
        {"Server", params.Server, ""},
        {"Dialect", params.Dialect, "3"},
        {"Username", params.Username, "SYSDBA"},
        {"VendorLib", params.VendorLib, "fbclient.dll"},
    };
    for (const auto& e : expected) EXPECT_EQ(e.Value, e.Expected) << e.Name;
}

TEST(TypeConverts, SelectionFromCheckBoxes) {
    // The window adds the kind of every checked box and ttcNone for every
    // unchecked one.
    const TTypeConvert boxes[] = {
        TTypeConvert::ttcConstraint, TTypeConvert::ttcData,      TTypeConvert::ttcDomain,
        TTypeConvert::ttcException,  TTypeConvert::ttcGenerator, TTypeConvert::ttcProcedure,
        TTypeConvert::ttcTable,      TTypeConvert::ttcTrigger,   TTypeConvert::ttcUser,
        TTypeConvert::ttcView,       TTypeConvert::ttcDescription};
    // Builds the set as the window does, with all boxes checked or all unchecked.
    auto fromBoxes = [&](bool checked) {
        TTypeConverts set;
        for (TTypeConvert kind : boxes) set.Include(checked ? kind : TTypeConvert::ttcNone);
        return set;
    };

    const TTypeConverts none = fromBoxes(false);
    // Eleven unchecked boxes collapse into a single ttcNone member with value 1, which makes
    // ttcNone bit 0.
    EXPECT_EQ(none, TTypeConverts{TTypeConvert::ttcNone});
    EXPECT_EQ(none.Value(), 1);
    // SelectsNothing holds for the empty set and for a set holding only ttcNone; any other member,
    // even beside ttcNone, makes it false.
    EXPECT_TRUE(none.SelectsNothing());

    const TTypeConverts all = fromBoxes(true);
    EXPECT_FALSE(all.Contains(TTypeConvert::ttcNone));
    EXPECT_FALSE(all.SelectsNothing());
    EXPECT_FALSE(all.Value() & 0x8000);  // bit 15 (external functions, which have no box) stays out

    const TTypeConverts one{TTypeConvert::ttcNone, TTypeConvert::ttcTable};
    EXPECT_FALSE(one.SelectsNothing());
    EXPECT_TRUE(TTypeConverts{}.SelectsNothing());
}

// Each kind's bit is its ordinal: description is bit 14, constraint bit 1 and view bit 13, so
// {description, constraint} has the value 16386.
TEST(TypeConverts, BitNumbersAreOrdinals) {
    TTypeConverts set{TTypeConvert::ttcDescription, TTypeConvert::ttcConstraint};
    EXPECT_EQ(set.Value(), (1u << 14) | (1u << 1));
    // Exclude returns the set, so calls chain.
    set.Exclude(TTypeConvert::ttcDescription).Include(TTypeConvert::ttcView);
    EXPECT_EQ(set, TTypeConverts::FromValue((1u << 13) | (1u << 1)));
    EXPECT_TRUE(set.Contains(TTypeConvert::ttcView));
    EXPECT_FALSE(set.Contains(TTypeConvert::ttcDescription));
    set.Exclude(TTypeConvert::ttcData);  // absent member: no change
    EXPECT_EQ(set.Value(), (1u << 13) | (1u << 1));
}

// Clear with Add gives 3, Insert gives 4 and ShowLastLine gives 8, so each action is one bit;
// equality compares the bits, not the order in which they were listed.
TEST(LogActions, Values) {
    EXPECT_EQ((TLogActions{TLogAction::alClear, TLogAction::alAdd}.Value()), 3);
    EXPECT_EQ(TLogActions{TLogAction::alShowLastLine}.Value(), 8);
    EXPECT_EQ(TLogActions{TLogAction::alInsert}.Value(), 4);
    EXPECT_EQ((TLogActions{TLogAction::alAdd, TLogAction::alClear}),
              (TLogActions{TLogAction::alClear, TLogAction::alAdd}));
    EXPECT_FALSE((TLogActions{TLogAction::alAdd} == TLogActions{TLogAction::alInsert}));
    EXPECT_TRUE(TLogActions{}.Empty());
}

// StarPoint accepts 1 to 8 and repeats every four, so 1 and 5 both give a backslash; anything
// outside that range throws out_of_range.
TEST(StarPoints, SpinnerTexts) {
    EXPECT_EQ(StarPoint(1), "\\");
    EXPECT_EQ(StarPoint(5), "\\");
    EXPECT_EQ(StarPoint(2), "|");
    EXPECT_EQ(StarPoint(8), "-");
    EXPECT_THROW(StarPoint(0), std::out_of_range);
    EXPECT_THROW(StarPoint(9), std::out_of_range);
}

// The catalogue holds 165 non-empty texts with no duplicates; a text used in two roles appears
// once, and connection defaults are kept out of it.
TEST(TextCatalogue, HoldsEveryTextOnce) {
    const auto all = txt::All();
    EXPECT_EQ(all.size(), 165u);
    const std::set<std::string_view> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), all.size());
    for (std::string_view text : all) EXPECT_FALSE(text.empty());
    // Texts with two roles are held once.
    EXPECT_EQ(distinct.count("Constraints"), 1u);
    EXPECT_EQ(distinct.count("Description"), 1u);
    // Defaults of the connection record that are not catalogue texts.
    EXPECT_EQ(distinct.count("fbclient.dll"), 0u);
}

// A full path comes back unchanged on every platform.
TEST(PlatformDefaults, IsqlMapping) {
    EXPECT_EQ(PlatformIsql("C:\\Firebird\\bin\\isql.exe"), "C:\\Firebird\\bin\\isql.exe");
#ifdef _WIN32
    EXPECT_EQ(PlatformIsql("isql.exe"), "isql.exe");
    EXPECT_EQ(DefaultClientLibrarySource(), "fbclient2.dll");
    EXPECT_EQ(DefaultClientLibraryTarget(), "fbclient3.dll");
#else
    // Elsewhere, the Windows program name maps to the default isql, whose path ends in /isql-fb.
    const std::string isql = PlatformIsql("isql.exe");
    EXPECT_EQ(isql, DefaultIsql());
    EXPECT_TRUE(isql.ends_with("/isql-fb")) << isql;
    EXPECT_EQ(DefaultClientLibrarySource(), "libfbclient.so.2");
    EXPECT_EQ(DefaultClientLibraryTarget(), "libfbclient.so.2");
#endif
}
