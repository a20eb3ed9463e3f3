// What a reader does to one text or one domain of a dialect 1 source, and
// what the run's log keeps of it. No server: the whole conversion is tested
// on the real server in the engine's tests.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/dialect_source.h"
#include "catalogue/domain_dao.h"

namespace orvik {
namespace {

TOperandKind AllExact(const std::string&) { return TOperandKind::tokExact; }

TEST(Dialect3Text, RewritesTheLiteralsAndLogsTheDivisionsOnce) {
    TDialectLog log;
    std::vector<TDialectDivision> reported;
    log.SetOnAdded([&](const std::vector<TDialectDivision>& ANew) {
        reported.insert(reported.end(), ANew.begin(), ANew.end());
    });
    const std::string text = "SELECT \"a\" || \"b\", QTD / 2\nFROM T /* \"kept\" */";
    EXPECT_EQ(Dialect3Text("the view \"V\"", text, AllExact, &log),
              "SELECT 'a' || 'b', QTD / 2\nFROM T /* \"kept\" */");
    // The same text read a second time (the procedures are read twice)
    // counts once.
    Dialect3Text("the view \"V\"", text, AllExact, &log);
    Dialect3Text("the view \"W\"", "SELECT 1 FROM T", AllExact, &log);

    EXPECT_EQ(log.Rewrites(), 2);
    EXPECT_EQ(log.Texts(), 1);
    ASSERT_EQ(log.Divisions().size(), 1u);
    EXPECT_EQ(reported.size(), 1u);
    const TDialectDivision& division = log.Divisions()[0];
    EXPECT_EQ(division.Object, "the view \"V\"");
    EXPECT_EQ(division.Line, 1);
    EXPECT_EQ(division.Expression, "QTD / 2");
    EXPECT_TRUE(division.Certain);
    EXPECT_EQ(DivisionWarning(division).substr(0, DivisionWarning(division).find(" - ")),
              "integer division in the view \"V\", line 1: QTD / 2");

    // Without a log the text is converted all the same.
    EXPECT_EQ(Dialect3Text("the default of column \"T\".\"C\"", "\"x\"", AllExact, nullptr), "'x'");
}

TEST(Dialect3Text, ATextEndingInsideAStringOrACommentIsAnErrorNamingTheObject) {
    struct TCase {
        const char* Text;
        const char* Expected;
    };
    for (const TCase& c : {TCase{"DEFAULT \"open", "ends inside a string that opens on its line 1"},
                           TCase{"BEGIN\n  X = 1; /* never closed\nEND", "ends inside a comment that opens on its line 2"}}) {
        TDialectLog log;
        try {
            Dialect3Text("the trigger \"T_ITEMS\"", c.Text, AllExact, &log);
            ADD_FAILURE() << "no error for " << c.Text;
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("The text of the trigger \"T_ITEMS\" " + std::string(c.Expected)), std::string::npos)
                << message;
        }
        EXPECT_EQ(log.Texts(), 0);
    }
}

TEST(DialectKinds, TheTargetsKindOfACatalogueType) {
    struct TCase {
        int Type, Scale;
        TOperandKind Kind;
    };
    for (const TCase& c : {TCase{7, 0, TOperandKind::tokExact}, TCase{8, -2, TOperandKind::tokExact},
                           TCase{16, 0, TOperandKind::tokExact}, TCase{27, -2, TOperandKind::tokExact},
                           TCase{27, 0, TOperandKind::tokApproximate}, TCase{10, 0, TOperandKind::tokApproximate},
                           TCase{35, 0, TOperandKind::tokUnknown}, TCase{37, 0, TOperandKind::tokUnknown}})
        EXPECT_EQ(TargetKind(c.Type, c.Scale), c.Kind) << c.Type << " scale " << c.Scale;
}

TEST(DialectDomains, ADoubleWithAScaleBecomesNumeric18AndNothingElseChanges) {
    TStructDomain_Model money;
    money.DM_TYPE = 27;
    money.DM_SCALE = -2;
    ASSERT_TRUE(TStructDomain_DAO::FromDialect1(money));
    EXPECT_EQ(money.DM_TYPE, 16);
    EXPECT_EQ(money.DM_TYPESUB, 1);
    EXPECT_EQ(money.DM_PRECISION, 18);
    EXPECT_EQ(money.DM_SCALE, -2);

    // DOUBLE PRECISION (and a NUMERIC(p>9,0), which looks the same), a
    // SMALLINT or INTEGER with a scale, a DATE (a timestamp already).
    for (const auto& [type, scale] : std::vector<std::pair<int, int>>{{27, 0}, {7, -2}, {8, -2}, {35, 0}}) {
        TStructDomain_Model other;
        other.DM_TYPE = type;
        other.DM_SCALE = scale;
        EXPECT_FALSE(TStructDomain_DAO::FromDialect1(other)) << type;
        EXPECT_EQ(other.DM_TYPE, type);
    }
}

}  // namespace
}  // namespace orvik
