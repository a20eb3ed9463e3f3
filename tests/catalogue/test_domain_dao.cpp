// The domain reader: naming and statements of the domain rules, the rows the
// reader reads from a real catalogue, the fixed rows, the duplicate pass,
// domains with clauses kept apart, and the drop form.
#include "catalogue/domain_dao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/library.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

using test::TestEnv;

// ---- the rules on models built by hand ----------------------------------------

// A domain as the catalogue describes it (name in double quotes, the
// catalogue's negative scale).
struct TDomainCase {
    // Type and SubType are the catalogue's field type codes, and Scale is negative as the
    // catalogue stores it. A Flag of 1 adds NOT NULL.
    const char* Title;
    int Type;
    int SubType;
    const char* Name;
    int Length;
    int Precision;
    int Scale;
    int SegmentLength;
    int Flag;
    // Default and Validation are whole clause texts, which the statement appends as they are.
    const char* Default;
    const char* Validation;
    const char* NewName;  // with its double quotes
    // The statement expected after completion and naming; it is empty where no statement is made.
    const char* Script;
    // Texts: the character set, the collation, the length in characters.
    const char* Charset = "";
    const char* Collation = "";
    // The size a CHAR or VARCHAR is declared with. For example, D_NOME has a Length of 80 but a
    // CharLength of 20, and gives VARCHAR(20).
    int CharLength = 0;
    // Arrays: the bounds of each dimension.
    const char* Dimensions = "";
};

// The name is wrapped in double quotes as a catalogue row gives it; every other field is copied
// unchanged.
TStructDomain_Model MakeDomain(const TDomainCase& ACase) {
    TStructDomain_Model m;
    m.DM_TYPE = ACase.Type;
    m.DM_TYPESUB = ACase.SubType;
    m.DM_NAME = std::string("\"") + ACase.Name + "\"";
    m.DM_LENGTH = ACase.Length;
    m.DM_PRECISION = ACase.Precision;
    m.DM_SCALE = ACase.Scale;
    m.DM_SEGMENTLENGTH = ACase.SegmentLength;
    m.DM_FLAG = ACase.Flag;
    m.DM_DEFAULT = ACase.Default;
    m.DM_VALIDATION = ACase.Validation;
    m.DM_CHARSET = ACase.Charset;
    m.DM_COLLATION = ACase.Collation;
    m.DM_CHARLENGTH = ACase.CharLength;
    m.DM_DIMENSIONS = ACase.Dimensions;
    return m;
}

// Built once and reused. A name with a marker such as _VARCHAR, _CH or _NUM takes the generated
// typed name: NUMERIC(9,2) with catalogue scale -2 becomes DM_NUM09_2, and a length of 123456
// names VC12345 but still declares VARCHAR(123456). SMALLINT and QUAD widen to INTEGER. A domain
// with a default, check or NOT NULL keeps a name of its own.
const std::vector<TDomainCase>& RuleCases() {
    static const std::vector<TDomainCase> cases{
        {"varchar named with _VARCHAR", 37, 0, "D_NOME_VARCHAR", 40, 0, 0, 0, 0, "", "",
         R"("DM_VC00040")", R"(CREATE DOMAIN "DM_VC00040" AS VARCHAR(40);)"},
        {"D_ name with NOT NULL", 8, 0, "D_CODE", 4, 0, 0, 0, 1, "", "",
         R"("DM_CODE")", R"(CREATE DOMAIN "DM_CODE" AS INTEGER NOT NULL;)"},
        {"D_CHAVE becomes DM_CHAVE, which holds _CH", 8, 0, "D_CHAVE", 4, 0, 0, 0, 0, "", "",
         R"("DM_INTEGER")", R"(CREATE DOMAIN "DM_INTEGER" AS INTEGER;)"},
        {"plain D_ name survives", 8, 0, "D_QTY", 4, 0, 0, 0, 0, "", "",
         R"("DM_QTY")", R"(CREATE DOMAIN "DM_QTY" AS INTEGER;)"},
        {"DM_ name with _NUM discarded", 16, 1, "DM_NUMERO", 8, 18, -2, 0, 0, "", "",
         R"("DM_NUM18_2")", R"(CREATE DOMAIN "DM_NUM18_2" AS NUMERIC(18, 2);)"},
        {"smallint", 7, 0, "SMALL_VALUE", 2, 0, 0, 0, 0, "", "",
         R"("DM_INTEGER")", R"(CREATE DOMAIN "DM_INTEGER" AS INTEGER;)"},
        {"quad", 9, 0, "OLD_QUAD", 8, 0, 0, 0, 0, "", "",
         R"("DM_INTEGER")", R"(CREATE DOMAIN "DM_INTEGER" AS INTEGER;)"},
        {"bigint", 16, 0, "BIG_VALUE", 8, 0, 0, 0, 0, "", "",
         R"("DM_BIGINT")", R"(CREATE DOMAIN "DM_BIGINT" AS BIGINT;)"},
        {"numeric(15,2)", 16, 1, "PRICE", 8, 15, -2, 0, 0, "", "",
         R"("DM_NUM15_2")", R"(CREATE DOMAIN "DM_NUM15_2" AS NUMERIC(15, 2);)"},
        {"numeric(9,2)", 8, 1, "RATE", 4, 9, -2, 0, 0, "", "",
         R"("DM_NUM09_2")", R"(CREATE DOMAIN "DM_NUM09_2" AS NUMERIC(9, 2);)"},
        {"decimal without precision", 16, 2, "AMOUNT", 8, 0, -4, 0, 0, "", "",
         R"("DM_DEC18_4")", R"(CREATE DOMAIN "DM_DEC18_4" AS DECIMAL(18, 4);)"},
        {"numeric without precision", 8, 1, "OLD_NUM", 4, 0, -3, 0, 0, "", "",
         R"("DM_NUM18_3")", R"(CREATE DOMAIN "DM_NUM18_3" AS NUMERIC(18, 3);)"},
        {"float", 10, 0, "F", 4, 0, 0, 0, 0, "", "", R"("DM_FLOAT")", R"(CREATE DOMAIN "DM_FLOAT" AS FLOAT;)"},
        {"double", 27, 0, "D", 8, 0, -2, 0, 0, "", "",
         R"("DM_DOUBLEPRECISION")", R"(CREATE DOMAIN "DM_DOUBLEPRECISION" AS DOUBLE PRECISION;)"},
        {"date", 12, 0, "DT", 4, 0, 0, 0, 0, "", "", R"("DM_DATE")", R"(CREATE DOMAIN "DM_DATE" AS DATE;)"},
        {"time", 13, 0, "TM", 4, 0, 0, 0, 0, "", "", R"("DM_TIME")", R"(CREATE DOMAIN "DM_TIME" AS TIME;)"},
        {"timestamp", 35, 0, "TS", 8, 0, 0, 0, 0, "", "",
         R"("DM_TIMESTAMP")", R"(CREATE DOMAIN "DM_TIMESTAMP" AS TIMESTAMP;)"},
        {"char(1)", 14, 0, "FLAG", 1, 0, 0, 0, 0, "", "", R"("DM_CH00001")", R"(CREATE DOMAIN "DM_CH00001" AS CHAR(1);)"},
        {"binary char", 14, 1, "RAW", 16, 0, 0, 0, 0, "", "", R"("DM_BIN00016")", R"(CREATE DOMAIN "DM_BIN00016" AS CHAR(16);)"},
        {"cstring", 40, 0, "CS", 40, 0, 0, 0, 0, "", "", R"("DM_VC00040")", R"(CREATE DOMAIN "DM_VC00040" AS VARCHAR(40);)"},
        {"length over five digits keeps the first five", 37, 0, "HUGE", 123456, 0, 0, 0, 0, "", "",
         R"("DM_VC12345")", R"(CREATE DOMAIN "DM_VC12345" AS VARCHAR(123456);)"},
        {"blob id", 45, 0, "BID", 8, 0, 0, 0, 0, "", "", R"("DM_BLOB_ID")", R"(CREATE DOMAIN "DM_BLOB_ID" AS INTEGER;)"},
        {"text blob", 261, 1, "MEMO", 8, 0, 0, 80, 0, "", "",
         R"("DM_BLOB_TXT00080")", R"(CREATE DOMAIN "DM_BLOB_TXT00080" AS BLOB SUB_TYPE 1 SEGMENT SIZE 80;)"},
        {"user blob sub-type counts as binary", 261, -5, "IMG", 8, 0, 0, 512, 0, "", "",
         R"("DM_BLOB_BIN00512")", R"(CREATE DOMAIN "DM_BLOB_BIN00512" AS BLOB SUB_TYPE 0 SEGMENT SIZE 512;)"},
        {"blob sub-type 2 counts as binary", 261, 2, "BLR", 8, 0, 0, 80, 0, "", "",
         R"("DM_BLOB_BIN00080")", R"(CREATE DOMAIN "DM_BLOB_BIN00080" AS BLOB SUB_TYPE 0 SEGMENT SIZE 80;)"},
        {"clauses in the order default, NOT NULL, check", 8, 0, "D_FULL", 4, 0, 0, 0, 1, "DEFAULT 0", "CHECK (VALUE >= 0)",
         R"("DM_FULL")", R"(CREATE DOMAIN "DM_FULL" AS INTEGER DEFAULT 0 NOT NULL CHECK (VALUE >= 0);)"},
        {"implicit domain of a column", 8, 0, "RDB$12", 4, 0, 0, 0, 0, "", "",
         R"("DM_INTEGER")", R"(CREATE DOMAIN "DM_INTEGER" AS INTEGER;)"},
        {"type without a rule", 23, 0, "RDB$13", 1, 0, 0, 0, 0, "", "", "", ""},
        {"type without a rule keeps a DM_ name but gets no statement", 23, 0, "DM_FLAG_OK", 1, 0, 0, 0, 1, "", "",
         R"("DM_FLAG_OK")", ""},
        // A domain with clauses keeps a domain of its own.
        {"check on a plain name", 8, 0, "A_LIMIT", 4, 0, 0, 0, 0, "", "CHECK (VALUE > 1000)",
         R"("DM_A_LIMIT")", R"(CREATE DOMAIN "DM_A_LIMIT" AS INTEGER CHECK (VALUE > 1000);)"},
        {"NOT NULL on a name with _CH", 8, 0, "D_CHAVE_NN", 4, 0, 0, 0, 1, "", "",
         R"("DM_CHAVE_NN")", R"(CREATE DOMAIN "DM_CHAVE_NN" AS INTEGER NOT NULL;)"},
        {"default on a name with _VARCHAR", 37, 0, "D_NOME_VARCHAR_X", 40, 0, 0, 0, 0, "DEFAULT 'X'", "",
         R"("DM_D_NOME_VARCHAR_X")", R"(CREATE DOMAIN "DM_D_NOME_VARCHAR_X" AS VARCHAR(40) DEFAULT 'X';)"},
        {"NOT NULL on a DM_ name", 16, 1, "DM_VALOR", 8, 15, -2, 0, 1, "", "",
         R"("DM_VALOR")", R"(CREATE DOMAIN "DM_VALOR" AS NUMERIC(15, 2) NOT NULL;)"},
        // Texts keep their character set and collation, which end the name;
        // CHAR and VARCHAR are sized in characters.
        {"varchar of NONE", 37, 0, "RDB$20", 40, 0, 0, 0, 0, "", "", R"("DM_VC00040")",
         R"(CREATE DOMAIN "DM_VC00040" AS VARCHAR(40);)", "NONE", "", 40},
        {"utf8 varchar", 37, 0, "RDB$21", 40, 0, 0, 0, 0, "", "", R"("DM_VC00010_UTF8")",
         R"(CREATE DOMAIN "DM_VC00010_UTF8" AS VARCHAR(10) CHARACTER SET "UTF8";)", "UTF8", "", 10},
        {"varchar with a collation", 37, 0, "RDB$22", 10, 0, 0, 0, 0, "", "", R"("DM_VC00010_ISO8859_1_PT_BR")",
         R"(CREATE DOMAIN "DM_VC00010_ISO8859_1_PT_BR" AS VARCHAR(10) CHARACTER SET "ISO8859_1" COLLATE "PT_BR";)",
         "ISO8859_1", "PT_BR", 10},
        {"char of a character set", 14, 0, "RDB$23", 1, 0, 0, 0, 0, "", "", R"("DM_CH00001_WIN1252")",
         R"(CREATE DOMAIN "DM_CH00001_WIN1252" AS CHAR(1) CHARACTER SET "WIN1252";)", "WIN1252", "", 1},
        {"binary char", 14, 1, "RDB$24", 16, 0, 0, 0, 0, "", "", R"("DM_BIN00016_OCTETS")",
         R"(CREATE DOMAIN "DM_BIN00016_OCTETS" AS CHAR(16) CHARACTER SET "OCTETS";)", "OCTETS", "", 16},
        {"text blob of a character set", 261, 1, "RDB$25", 8, 0, 0, 80, 0, "", "", R"("DM_BLOB_TXT00080_UTF8")",
         R"(CREATE DOMAIN "DM_BLOB_TXT00080_UTF8" AS BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET "UTF8";)", "UTF8",
         "", 0},
        {"a binary blob has no character set", 261, 0, "RDB$26", 8, 0, 0, 80, 0, "", "", R"("DM_BLOB_BIN00080")",
         R"(CREATE DOMAIN "DM_BLOB_BIN00080" AS BLOB SUB_TYPE 0 SEGMENT SIZE 80;)", "OCTETS", "", 0},
        {"D_ name of a character set", 37, 0, "D_NOME", 80, 0, 0, 0, 0, "", "", R"("DM_NOME")",
         R"(CREATE DOMAIN "DM_NOME" AS VARCHAR(20) CHARACTER SET "UTF8" COLLATE "UNICODE_CI_AI";)", "UTF8",
         "UNICODE_CI_AI", 20},
        {"clauses after the character set", 14, 0, "D_UF", 2, 0, 0, 0, 1, "DEFAULT 'SP'", "", R"("DM_UF")",
         R"(CREATE DOMAIN "DM_UF" AS CHAR(2) CHARACTER SET "WIN1252" DEFAULT 'SP' NOT NULL;)", "WIN1252", "", 2},
        {"a name with a double quote", 8, 0, R"(D_""Q"")", 4, 0, 0, 0, 0, "", "CHECK (VALUE > 0)", R"("DM_""Q""")",
         R"(CREATE DOMAIN "DM_""Q""" AS INTEGER CHECK (VALUE > 0);)"},
        // An array keeps its element type and bounds in a domain of its own.
        {"varchar array", 37, 0, "RDB$30", 15, 0, 0, 0, 0, "", "", R"("DM_VC00015_A1_5")",
         R"(CREATE DOMAIN "DM_VC00015_A1_5" AS VARCHAR(15)[1:5];)", "NONE", "", 15, "1:5"},
        {"two dimensions", 8, 0, "RDB$31", 4, 0, 0, 0, 0, "", "", R"("DM_INTEGER_A0_3_1_2")",
         R"(CREATE DOMAIN "DM_INTEGER_A0_3_1_2" AS INTEGER[0:3,1:2];)", "", "", 0, "0:3,1:2"},
        {"negative bounds", 35, 0, "RDB$32", 8, 0, 0, 0, 0, "", "", R"("DM_TIMESTAMP_AN1_1")",
         R"(CREATE DOMAIN "DM_TIMESTAMP_AN1_1" AS TIMESTAMP[-1:1];)", "", "", 0, "-1:1"},
        {"numeric array", 8, 1, "RDB$33", 4, 9, -2, 0, 0, "", "", R"("DM_NUM09_2_A1_2")",
         R"(CREATE DOMAIN "DM_NUM09_2_A1_2" AS NUMERIC(9, 2)[1:2];)", "", "", 0, "1:2"},
        {"bounds before the character set and collation", 37, 0, "RDB$34", 15, 0, 0, 0, 0, "", "",
         R"("DM_VC00015_ISO8859_1_PT_BR_A1_5")",
         R"(CREATE DOMAIN "DM_VC00015_ISO8859_1_PT_BR_A1_5" AS VARCHAR(15)[1:5] CHARACTER SET "ISO8859_1" COLLATE "PT_BR";)",
         "ISO8859_1", "PT_BR", 15, "1:5"},
        {"char array sized in characters", 14, 0, "RDB$35", 12, 0, 0, 0, 0, "", "", R"("DM_CH00003_UTF8_A1_2")",
         R"(CREATE DOMAIN "DM_CH00003_UTF8_A1_2" AS CHAR(3)[1:2] CHARACTER SET "UTF8";)", "UTF8", "", 3, "1:2"},
        {"D_ name of an array", 37, 0, "D_LANGS", 15, 0, 0, 0, 0, "", "", R"("DM_LANGS")",
         R"(CREATE DOMAIN "DM_LANGS" AS VARCHAR(15)[1:5];)", "", "", 0, "1:5"},
        {"array with NOT NULL", 8, 0, "SCORES", 4, 0, 0, 0, 1, "", "", R"("DM_SCORES")",
         R"(CREATE DOMAIN "DM_SCORES" AS INTEGER[0:2] NOT NULL;)", "", "", 0, "0:2"},
    };
    // The same vector is returned on every call.
    return cases;
}

// Each case is checked twice: by naming alone, and by the full completion and statement pass a
// reader row goes through.
TEST(DomainRules, NameAndStatementOfEachKindOfDomain) {
    for (const auto& c : RuleCases()) {
        SCOPED_TRACE(c.Title);
        const TStructDomain_Model source = MakeDomain(c);
        EXPECT_EQ(TStructDomain_DAO::GetDomainName(source), c.NewName);
        // GetDomainName must work on a copy, because the reader still needs the source name
        // afterwards.
        EXPECT_EQ(source.DM_NAME, std::string("\"") + c.Name + "\"") << "GetDomainName changed its argument";

        // The statement, on the model completed as the reader completes a
        // catalogue row.
        TStructDomain_Model_List list;
        // New() adds an item to the list and returns it, so m refers to the row the pass below
        // works on.
        TStructDomain_Model& m = *list.New();
        m = MakeDomain(c);
        // Completing comes first, as in the reader, because naming and the statement read the
        // completed fields.
        TStructDomain_DAO::CompleteRow(m);
        TStructDomain_DAO::GetCreateStructDomains(list);
        EXPECT_EQ(m.DM_NAMENEW, c.NewName);
        EXPECT_EQ(m.DM_SCRIPT, c.Script);
    }
}

// The name is in the reader's |"..."| form and the scale is positive, as in completed rows. A
// DECIMAL (subtype 2) stored with no precision must be given 18.
TEST(DomainRules, DecimalWithoutPrecisionStoresEighteen) {
    TStructDomain_Model_List list;
    TStructDomain_Model& m = *list.New();
    m.DM_TYPE = 16;
    m.DM_TYPESUB = 2;
    m.DM_NAME = R"(|"AMOUNT"|)";
    m.DM_SCALE = 4;
    TStructDomain_DAO::GetCreateStructDomains(list);
    EXPECT_EQ(m.DM_PRECISION, 18);
}

// Three VARCHAR(40) rows share one generated name, and only the first in list order keeps the
// statement. IN_00040 is one of the fixed row names, so a fixed row gives way to a catalogue
// domain before it in the list.
TEST(DomainRules, DuplicatePassLeavesTheStatementToTheFirst) {
    TStructDomain_Model_List list;
    for (const char* name : {R"(|"A_NAME"|)", R"(|"B_NAME"|)", R"(|"IN_00040"|)"}) {
        TStructDomain_Model& m = *list.New();
        m.DM_TYPE = 37;
        m.DM_LENGTH = 40;
        m.DM_NAME = name;
    }
    TStructDomain_DAO::GetCreateStructDomains(list);
    EXPECT_EQ(list[0]->DM_SCRIPT, R"(CREATE DOMAIN "DM_VC00040" AS VARCHAR(40);)");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i]->DM_NAMENEW, R"("DM_VC00040")");
    EXPECT_EQ(list[1]->DM_SCRIPT, "");
    EXPECT_EQ(list[2]->DM_SCRIPT, "");
}

// A name of its own that would equal a generated typed name gets "_" plus six characters of a hash
// of the bare source name, and it is cut to fit 31 characters. For example,
// D_A_VERY_LONG_DOMAIN_NAME_X_234 keeps the 24-character head DM_A_VERY_LONG_DOMAIN_NA, which with
// the underscore and hash makes 31.
TEST(DomainRules, OwnNamesAreValidAndNeverAGeneratedName) {
    struct TOwnCase {
        const char* Source;
        const char* Expected;  // empty: ends in "_" + six digits of the hash
        const char* Prefix;
    };
    const std::vector<TOwnCase> cases{
        {"D_CODE", R"("DM_CODE")", ""},
        {"DM_CODE", R"("DM_CODE")", ""},
        {"LIMITE", R"("DM_LIMITE")", ""},
        {R"(|"D_CODE"|)", R"("DM_CODE")", ""},
        {"D_INTEGER", "", "DM_INTEGER_"},
        {"D_DATE", "", "DM_DATE_"},
        {"DM_VC00040", "", "DM_VC00040_"},
        {"VC00040", "", "DM_VC00040_"},
        {"D_NUM15_2", "", "DM_NUM15_2_"},
        {"D_A_VERY_LONG_DOMAIN_NAME_X_234", "", "DM_A_VERY_LONG_DOMAIN_NA"},
        {"DM_VC00010_UTF8", "", "DM_VC00010_UTF8_"},
        {R"(|"D_""Q"""|)", R"("DM_""Q""")", ""},
        {"LONG_NAME_WITHOUT_PREFIX_AT_ALL", "", "DM_LONG_NAME_WITHOUT_PRE"},
        // An array's generated name is taken too; bounds are pairs.
        {"D_INTEGER_A1_5", "", "DM_INTEGER_A1_5_"},
        {"DM_VC00015_UTF8_AN1_0_1_2", "", "DM_VC00015_UTF8_AN1_0_1__"},
        {"D_INTEGER_A1", R"("DM_INTEGER_A1")", ""},
        {"D_INTEGER_AX_1", R"("DM_INTEGER_AX_1")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        const std::string name = TStructDomain_DAO::GetOwnDomainName(c.Source);
        // An Expected text means a name with no hash; otherwise only its shape and hash are
        // checked.
        if (*c.Expected) {
            EXPECT_EQ(name, c.Expected);
            continue;
        }
        // The hash is taken over the name with its quotes and bars removed, so the three written
        // forms of one name hash the same.
        std::string bare = c.Source;
        std::erase(bare, '"');
        std::erase(bare, '|');
        const std::string prefix = c.Prefix;
        const std::string hash = TStructLibrary::GetHash(bare).substr(0, 6);
        EXPECT_EQ(name.front(), '"');
        EXPECT_EQ(name.back(), '"');
        // The name between its quotes must fit the target's 31 characters.
        EXPECT_LE(name.size() - 2, 31u);
        EXPECT_EQ(name.substr(1, prefix.size()), prefix);
        // The last eight characters are the underscore, six hash characters and the closing quote.
        EXPECT_EQ(name.substr(name.size() - 8), "_" + hash + "\"");
    }
    // The name of a name: reading the target back gives the same domains.
    for (const char* source : {"D_INTEGER", "D_A_VERY_LONG_DOMAIN_NAME_X_234", "A_LIMIT"}) {
        // Applying the naming to its own result must change nothing, so reading the target back
        // keeps the same domain names.
        const std::string once = TStructDomain_DAO::GetOwnDomainName(source);
        EXPECT_EQ(TStructDomain_DAO::GetOwnDomainName(once), once) << source;
    }
}

// DM_BLOB_TXT00080_WIN1252_ is 25 characters, and with six hash characters gives 31. The hash
// covers the whole 33-character name, so the two collations still get different names.
TEST(DomainRules, ALongTypedNameEndsInTheHashOfTheWholeName) {
    // DM_BLOB_TXT00080_WIN1252_WIN_PTBR has 33 characters: the target takes 31.
    auto name = [](const char* ACollation) {
        TStructDomain_Model m;
        m.DM_TYPE = 261;
        m.DM_TYPESUB = 1;
        m.DM_NAME = R"("RDB$1")";
        m.DM_SEGMENTLENGTH = 80;
        m.DM_CHARSET = "WIN1252";
        m.DM_COLLATION = ACollation;
        return TStructDomain_DAO::GetDomainName(m);
    };
    const std::string hash = TStructLibrary::GetHash("DM_BLOB_TXT00080_WIN1252_WIN_PTBR").substr(0, 6);
    EXPECT_EQ(name("WIN_PTBR"), "\"DM_BLOB_TXT00080_WIN1252_" + hash + "\"");
    EXPECT_NE(name("WIN_PTBR"), name("PXW_INTL850"));
}

// DM_VC00015_WIN1252_WIN_P_ is 25 characters plus the 6-character hash. The bounds 1:5 and 0:4
// change only the cut-off part of the name, yet the names differ.
TEST(DomainRules, ALongArrayNameEndsInTheHashOfTheWholeName) {
    // DM_VC00015_WIN1252_WIN_PTBR_A1_5 has 32 characters; the bounds take
    // part in the hash, so arrays of other bounds keep names apart.
    auto name = [](const char* ADimensions) {
        TStructDomain_Model m;
        m.DM_TYPE = 37;
        m.DM_NAME = R"("RDB$1")";
        m.DM_LENGTH = 15;
        m.DM_CHARLENGTH = 15;
        m.DM_CHARSET = "WIN1252";
        m.DM_COLLATION = "WIN_PTBR";
        m.DM_DIMENSIONS = ADimensions;
        return TStructDomain_DAO::GetDomainName(m);
    };
    const std::string hash = TStructLibrary::GetHash("DM_VC00015_WIN1252_WIN_PTBR_A1_5").substr(0, 6);
    EXPECT_EQ(name("1:5"), "\"DM_VC00015_WIN1252_WIN_P_" + hash + "\"");
    EXPECT_NE(name("1:5"), name("0:4"));
}

// ---- the reader on a real catalogue -------------------------------------------

// FB2-style domains: D_ names, clauses, lower-case defaults, descriptions
// with apostrophes, BLOB sub-types, and columns of plain types.
constexpr const char* kDomainFixture = R"(
CREATE DOMAIN D_NOME_VARCHAR AS VARCHAR(40);
CREATE DOMAIN D_CODE AS INTEGER NOT NULL;
CREATE DOMAIN D_CHAVE AS INTEGER;
CREATE DOMAIN SMALL_VALUE AS SMALLINT;
CREATE DOMAIN BIG_VALUE AS BIGINT;
CREATE DOMAIN PRICE AS NUMERIC(15,2);
CREATE DOMAIN RATE AS NUMERIC(9,2);
CREATE DOMAIN AMOUNT AS DECIMAL(18,4);
CREATE DOMAIN MEMO AS BLOB SUB_TYPE 1 SEGMENT SIZE 80;
CREATE DOMAIN IMG AS BLOB SUB_TYPE -5 SEGMENT SIZE 512;
CREATE DOMAIN D_FULL AS INTEGER DEFAULT 0 NOT NULL CHECK (VALUE >= 0);
CREATE DOMAIN D_X AS INTEGER;
CREATE DOMAIN DM_X AS INTEGER;
CREATE DOMAIN D_LOW AS INTEGER default 0;
CREATE DOMAIN A_LIMIT AS INTEGER CHECK (VALUE > 1000);
CREATE DOMAIN D_DATE AS DATE DEFAULT CURRENT_DATE;
CREATE DOMAIN D_GRID AS INTEGER[0:3,-1:1];
COMMENT ON DOMAIN D_CODE IS 'Client''s code';
CREATE TABLE T_MEND (QTY INTEGER, LIMIT_VALUE A_LIMIT, DAY_DATE D_DATE, PLAIN_DATE DATE);
COMMIT;
)";

// The fixture database is made once per suite and reused by each test, and each test gets its own
// connection.
class DomainReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // With no server SourcePath stays null, and SetUp skips every test before dereferencing
        // it.
        if (!TestEnv::Get().HasServer()) return;
        SourcePath = new std::string(TestEnv::Get().NewDatabasePath("domains"));
        test::CreateDatabase(*SourcePath, kDomainFixture);
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when no server was found.
        delete SourcePath;
        SourcePath = nullptr;
    }
    void SetUp() override {
        // Each test gets a new connection, so a test that closes its connection leaves the others
        // untouched.
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
        Source = test::ConnectTestDatabase(test::SharedClientLibraries(), *SourcePath);
    }

    // The reader keeps names as |"NAME"|, so the lookup builds that form from the plain name.
    static const TStructDomain_Model* Find(const TStructDomain_Model_List& AList, const std::string& AName) {
        for (const auto& m : AList)
            if (m->DM_NAME == "|\"" + AName + "\"|") return m.get();
        return nullptr;
    }

    // Counts user domains, with a null or 0 system flag, including the implicit RDB$ domains the
    // catalogue makes for columns of plain types. It stays -1 if no row comes back.
    int CatalogueDomainCount() {
        int count = -1;
        Source->Query(
            "SELECT COUNT(*) FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0", {},
            [](const std::vector<fb::Column>&) {}, [&](const std::vector<fb::Value>& r) { count = r[0].AsInteger(); });
        return count;
    }

    static inline std::string* SourcePath = nullptr;
    std::unique_ptr<veltra::TDBConnection> Source;
};

TEST_F(DomainReader, EveryRowComesBackNumberedInNameOrderWithTheFixedRowsLast) {
    TStructDomain_DAO reader(Source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    const int catalogue = CatalogueDomainCount();
    // The list is every user domain of the catalogue plus six fixed rows.
    ASSERT_EQ(list->Count(), catalogue + 6);

    for (int i = 0; i < list->Count(); ++i) EXPECT_EQ(list->GetItem(i)->DM_ID, i + 1);
    // Strictly increasing names, so the catalogue part has no duplicates and is in name order.
    for (int i = 1; i < catalogue; ++i) EXPECT_LT(list->GetItem(i - 1)->DM_NAME, list->GetItem(i)->DM_NAME);
    const std::vector<std::string> fixed{R"(|"IN_00001"|)", R"(|"IN_00020"|)", R"(|"IN_00040"|)",
                                         R"(|"IN_00100"|)", R"(|"IN_01200"|)", R"(|"IN_INTEGER"|)"};
    for (int i = 0; i < 6; ++i) {
        const auto* m = list->GetItem(catalogue + i);
        EXPECT_EQ(m->DM_NAME, fixed[i]);
        EXPECT_EQ(m->DM_INSERT, 1);
    }
    // Only the fixed rows are marked with DM_INSERT 1.
    for (int i = 0; i < catalogue; ++i) EXPECT_EQ(list->GetItem(i)->DM_INSERT, 0);
}

TEST_F(DomainReader, CatalogueDomainsGetTheirNamesAndStatements) {
    TStructDomain_DAO reader(Source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    struct TExpected {
        const char* Name;
        const char* NewName;
        const char* Script;
    };
    // DM_X sorts before D_X because 'M' comes before '_', so it keeps the statement. SMALL_VALUE
    // and IN_INTEGER get no statement because D_CHAVE, which sorts before both, already made
    // DM_INTEGER.
    const std::vector<TExpected> expected{
        {"D_NOME_VARCHAR", R"("DM_VC00040")", R"(CREATE DOMAIN "DM_VC00040" AS VARCHAR(40);)"},
        {"D_CODE", R"("DM_CODE")", R"(CREATE DOMAIN "DM_CODE" AS INTEGER NOT NULL;)"},
        {"D_CHAVE", R"("DM_INTEGER")", R"(CREATE DOMAIN "DM_INTEGER" AS INTEGER;)"},
        {"SMALL_VALUE", R"("DM_INTEGER")", ""},
        {"BIG_VALUE", R"("DM_BIGINT")", R"(CREATE DOMAIN "DM_BIGINT" AS BIGINT;)"},
        {"PRICE", R"("DM_NUM15_2")", R"(CREATE DOMAIN "DM_NUM15_2" AS NUMERIC(15, 2);)"},
        {"RATE", R"("DM_NUM09_2")", R"(CREATE DOMAIN "DM_NUM09_2" AS NUMERIC(9, 2);)"},
        {"AMOUNT", R"("DM_DEC18_4")", R"(CREATE DOMAIN "DM_DEC18_4" AS DECIMAL(18, 4);)"},
        {"MEMO", R"("DM_BLOB_TXT00080")", R"(CREATE DOMAIN "DM_BLOB_TXT00080" AS BLOB SUB_TYPE 1 SEGMENT SIZE 80;)"},
        {"IMG", R"("DM_BLOB_BIN00512")", R"(CREATE DOMAIN "DM_BLOB_BIN00512" AS BLOB SUB_TYPE 0 SEGMENT SIZE 512;)"},
        {"D_FULL", R"("DM_FULL")", R"(CREATE DOMAIN "DM_FULL" AS INTEGER DEFAULT 0 NOT NULL CHECK (VALUE >= 0);)"},
        // DM_X sorts before D_X and keeps the statement.
        {"DM_X", R"("DM_X")", R"(CREATE DOMAIN "DM_X" AS INTEGER;)"},
        {"D_X", R"("DM_X")", ""},
        // A lower-case default is not taken.
        {"D_LOW", R"("DM_LOW")", R"(CREATE DOMAIN "DM_LOW" AS INTEGER;)"},
        {"A_LIMIT", R"("DM_A_LIMIT")", R"(CREATE DOMAIN "DM_A_LIMIT" AS INTEGER CHECK (VALUE > 1000);)"},
        // The bounds in the order of their dimensions.
        {"D_GRID", R"("DM_GRID")", R"(CREATE DOMAIN "DM_GRID" AS INTEGER[0:3,-1:1];)"},
        // The catalogue's VARCHAR(40) takes the place of the fixed row.
        {"IN_00040", R"("DM_VC00040")", ""},
        {"IN_INTEGER", R"("DM_INTEGER")", ""},
        {"IN_00001", R"("DM_CH00001")", R"(CREATE DOMAIN "DM_CH00001" AS CHAR(1);)"},
        {"IN_00020", R"("DM_VC00020")", R"(CREATE DOMAIN "DM_VC00020" AS VARCHAR(20);)"},
        {"IN_00100", R"("DM_VC00100")", R"(CREATE DOMAIN "DM_VC00100" AS VARCHAR(100);)"},
        {"IN_01200", R"("DM_VC01200")", R"(CREATE DOMAIN "DM_VC01200" AS VARCHAR(1200);)"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Name);
        const auto* m = Find(*list, e.Name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->DM_NAMENEW, e.NewName);
        EXPECT_EQ(m->DM_SCRIPT, e.Script);
        // Completed rows hold the scale as a positive number.
        EXPECT_GE(m->DM_SCALE, 0);
    }

    const auto* low = Find(*list, "D_LOW");
    // The lowercase default clause is dropped, so the domain's statement has no DEFAULT.
    EXPECT_EQ(low->DM_DEFAULT, "");
    const auto* code = Find(*list, "D_CODE");
    // The doubled apostrophe of the COMMENT ON comes back single.
    EXPECT_EQ(code->DM_DESCRIPTION, "Client's code");
    EXPECT_EQ(code->DM_FLAG, 1);
    const auto* img = Find(*list, "IMG");
    // The user subtype -5 is read as binary, 0.
    EXPECT_EQ(img->DM_TYPESUB, 0);
    const auto* price = Find(*list, "PRICE");
    EXPECT_EQ(price->DM_SCALE, 2);
    EXPECT_EQ(price->DM_PRECISION, 15);

    // A clause-carrying domain whose name would be a generated one.
    const auto* date = Find(*list, "D_DATE");
    EXPECT_EQ(date->DM_NAMENEW, TStructDomain_DAO::GetOwnDomainName("D_DATE"));
    EXPECT_NE(date->DM_NAMENEW, R"("DM_DATE")");
    EXPECT_EQ(date->DM_SCRIPT, "CREATE DOMAIN " + date->DM_NAMENEW + " AS DATE DEFAULT CURRENT_DATE;");

    // Every domain the reader names gets that name from GetDomainName too.
    for (const auto& m : *list) {
        if (m->DM_INSERT == 1) continue;
        TStructDomain_Model raw = *m;
        raw.DM_NAME = m->DM_NAME.substr(1, m->DM_NAME.size() - 2);
        EXPECT_EQ(TStructDomain_DAO::GetDomainName(raw), m->DM_NAMENEW) << m->DM_NAME;
    }
}

// A domain's clauses never reach columns that did not carry them: the plain
// INTEGER and DATE columns are created with clause-free domains and take
// values the source's checked or defaulted domains would refuse or fill.
TEST_F(DomainReader, EveryActionButDropGivesTheCreateForm) {
    TStructDomain_DAO reader(Source.get());
    // Joins name, new name and statement per row, so any difference between actions shows up in
    // the comparison.
    auto scripts = [&](TTypeAction AAction) {
        std::vector<std::string> texts;
        const auto list = reader.LoadList(AAction);
        for (const auto& m : *list) texts.push_back(m->DM_NAME + m->DM_NAMENEW + m->DM_SCRIPT);
        return texts;
    };
    const auto created = scripts(TTypeAction::ttaSave);
    // Every other action gives the same rows and statements as the save form.
    for (TTypeAction action : {TTypeAction::ttaNone, TTypeAction::ttaLoad, TTypeAction::ttaSaveConstraints,
                               TTypeAction::ttaSaveDescriptions, TTypeAction::ttaSaveFields, TTypeAction::ttaActive,
                               TTypeAction::ttaClean})
        EXPECT_EQ(scripts(action), created) << static_cast<int>(action);
}

TEST_F(DomainReader, ClausesStayWithTheirOwnDomainOnTheTarget) {
    TStructDomain_DAO reader(Source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);

    const std::string targetPath = TestEnv::Get().NewDatabasePath("mend_target");
    test::CreateDatabase(targetPath, "");
    auto target = test::ConnectTestDatabase(test::SharedClientLibraries(), targetPath);
    // Runs every create statement on an empty database; any one failing stops the test.
    for (const auto& m : *list)
        if (!m->DM_SCRIPT.empty()) {
            ASSERT_NO_THROW(target->ExecSQL(m->DM_SCRIPT)) << m->DM_SCRIPT;
        }

    const std::string limit = Find(*list, "A_LIMIT")->DM_NAMENEW;
    const std::string day = Find(*list, "D_DATE")->DM_NAMENEW;
    // QTY and PLAIN_DATE use the clause-free DM_INTEGER and DM_DATE, as the source's plain columns
    // would.
    target->ExecSQL("CREATE TABLE T_MEND (QTY \"DM_INTEGER\", LIMIT_VALUE " + limit + ", DAY_DATE " + day +
                    ", PLAIN_DATE \"DM_DATE\")");
    EXPECT_NO_THROW(target->ExecSQL("INSERT INTO T_MEND (QTY) VALUES (5)"));
    // 5 fails A_LIMIT's check for values above 1000, so this insert is refused and leaves no row.
    EXPECT_THROW(target->ExecSQL("INSERT INTO T_MEND (LIMIT_VALUE) VALUES (5)"), fb::Error);
    int plainDates = -1, dayDates = -1;
    target->Query(
        "SELECT COUNT(PLAIN_DATE), COUNT(DAY_DATE) FROM T_MEND", {}, [](const std::vector<fb::Column>&) {},
        [&](const std::vector<fb::Value>& r) {
            plainDates = r[0].AsInteger();
            dayDates = r[1].AsInteger();
        });
    // Only the first insert stored a row: its PLAIN_DATE stayed null, and its DAY_DATE took the
    // domain's default.
    EXPECT_EQ(plainDates, 0);
    EXPECT_EQ(dayDates, 1);
}

TEST_F(DomainReader, DropFormDropsEachTargetDomainOnceAndNeverAFixedRow) {
    TStructDomain_DAO reader(Source.get());
    auto created = reader.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(created, nullptr);
    const std::string targetPath = TestEnv::Get().NewDatabasePath("drop_target");
    test::CreateDatabase(targetPath, "");
    auto target = test::ConnectTestDatabase(test::SharedClientLibraries(), targetPath);
    // Counts the statements run, which the drop form must match one for one.
    int statements = 0;
    for (const auto& m : *created)
        if (!m->DM_SCRIPT.empty()) {
            target->ExecSQL(m->DM_SCRIPT);
            ++statements;
        }

    // The same reader, switched to the target, describes the target only.
    reader.SetConnection(target.get());
    auto dropped = reader.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(dropped, nullptr);
    // One row for each domain created plus the six fixed rows.
    EXPECT_EQ(dropped->Count(), statements + 6);
    int drops = 0;
    for (const auto& m : *dropped) {
        SCOPED_TRACE(m->DM_NAME);
        if (m->DM_INSERT == 1) {
            EXPECT_EQ(m->DM_SCRIPT, "");
        } else {
            // Reading the target back gives every domain the name it has there.
            EXPECT_EQ("|" + m->DM_NAMENEW + "|", m->DM_NAME);
            EXPECT_EQ(m->DM_SCRIPT, "DROP DOMAIN " + m->DM_NAMENEW + ";");
            ++drops;
        }
        // The drop form leaves type, lengths, flag, clauses and description empty.
        EXPECT_EQ(m->DM_TYPE, 0);
        EXPECT_EQ(m->DM_LENGTH, 0);
        EXPECT_EQ(m->DM_SEGMENTLENGTH, 0);
        EXPECT_EQ(m->DM_FLAG, 0);
        EXPECT_EQ(m->DM_VALIDATION, "");
        EXPECT_EQ(m->DM_DEFAULT, "");
        EXPECT_EQ(m->DM_DESCRIPTION, "");
    }
    EXPECT_EQ(drops, statements);
    // With no tables on the target, each drop runs on its own.
    for (const auto& m : *dropped)
        if (!m->DM_SCRIPT.empty()) {
            ASSERT_NO_THROW(target->ExecSQL(m->DM_SCRIPT)) << m->DM_SCRIPT;
        }

    // Only the fixed rows remain, and their drop form is still empty.
    auto after = reader.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(after, nullptr);
    // Only the six fixed rows remain, and they have no drop statement.
    EXPECT_EQ(after->Count(), 6);
    for (const auto& m : *after) EXPECT_EQ(m->DM_SCRIPT, "");
}

// A database of SQL dialect 1 (as many FB2 databases still are) keeps
// NUMERIC(15,2) as DOUBLE PRECISION with no precision at all: the target
// declares it NUMERIC(18,2), named as such a domain is.
TEST(DomainReaderDialect1, NumericWithoutPrecision) {
    if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
    const std::string path = TestEnv::Get().NewDatabasePath("dialect1");
    // Created through isql, because the dialect must be set before CREATE DATABASE.
    const auto created = test::RunIsql("SET SQL DIALECT 1;\nCREATE DATABASE '" + TestEnv::Get().RemoteDatabase(path) +
                                       "' PAGE_SIZE 8192;\n"
                                       "CREATE DOMAIN D_PRECO AS NUMERIC(15,2);\n"
                                       "CREATE TABLE PRODUTO (ID INTEGER NOT NULL PRIMARY KEY, PRECO D_PRECO,\n"
                                       "  VALOR NUMERIC(15,2), PESO NUMERIC(4,1));\n"
                                       "COMMIT;\n");
    ASSERT_EQ(created.ExitCode, 0) << created.Output;
    auto source = test::ConnectTestDatabase(test::SharedClientLibraries(), path);

    TStructDomain_DAO reader(source.get());
    auto list = reader.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    std::map<std::string, std::pair<std::string, std::string>> byName;
    // Keyed by source name, so the check below does not depend on row order.
    for (const auto& m : *list) byName[m->DM_NAME] = {m->DM_NAMENEW, m->DM_SCRIPT};
    EXPECT_EQ(byName[R"(|"D_PRECO"|)"],
              std::make_pair(std::string(R"("DM_PRECO")"), std::string(R"(CREATE DOMAIN "DM_PRECO" AS NUMERIC(18, 2);)")));
    std::vector<std::string> implicit;
    // The implicit RDB$ domains of the four columns. VALOR becomes DM_NUM18_2, as D_PRECO does,
    // while PESO keeps its precision as DM_NUM04_1.
    for (const auto& m : *list)
        if (m->DM_NAME.rfind(R"(|"RDB$)", 0) == 0) implicit.push_back(m->DM_NAMENEW);
    std::sort(implicit.begin(), implicit.end());
    EXPECT_EQ(implicit, (std::vector<std::string>{R"("DM_INTEGER")", R"("DM_NUM04_1")", R"("DM_NUM18_2")"}));
}

TEST_F(DomainReader, ServerErrorsReachTheCaller) {
    // On a closed connection LoadList must throw, not return a null or empty list.
    Source->Close();
    TStructDomain_DAO reader(Source.get());
    EXPECT_ANY_THROW(reader.LoadList(TTypeAction::ttaSave));
}

}  // namespace
}  // namespace orvik
