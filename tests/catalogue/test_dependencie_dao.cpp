// The dependency reader against a real Firebird 3 database: what one object
// depends on, the check for procedures and for relations that views read,
// names with and without quotes, names that try to change the statement,
// and the drop form.
#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/dependencie_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

const char* const kSource = R"(
CREATE TABLE CUSTOMERS (ID INTEGER NOT NULL, NAME VARCHAR(40));
CREATE TABLE LONELY (A INTEGER);
CREATE VIEW V_NAMES AS SELECT ID, NAME FROM CUSTOMERS;
SET TERM ^;
CREATE PROCEDURE P_COUNT RETURNS (N INTEGER) AS BEGIN SELECT COUNT(*) FROM CUSTOMERS INTO :N; SUSPEND; END^
CREATE PROCEDURE P_TWICE RETURNS (N INTEGER) AS BEGIN EXECUTE PROCEDURE P_COUNT RETURNING_VALUES :N; N = N * 2; SUSPEND; END^
SET TERM ;^
COMMIT;
)";

// DEPENDENT_NAME, DEPENDED_ON_NAME, FIELD_NAME, DEPENDENT_TYPE, DEPENDED_ON_TYPE
using TRow = std::tuple<std::string, std::string, std::string, int, int>;

std::vector<TRow> Rows(const TStructDependencie_Model_List* AList) {
    std::vector<TRow> out;
    if (AList)
        for (const auto& item : *AList) {
            out.emplace_back(item->DEPENDENT_NAME, item->DEPENDED_ON_NAME, item->FIELD_NAME, item->DEPENDENT_TYPE,
                             item->DEPENDED_ON_TYPE);
            EXPECT_EQ(item->PACKAGE_NAME + item->PROCEDURE_NAME + item->VIEW_NAME + item->SCRIPT, "");
        }
    return out;
}

class DependencyReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(TestEnv::Get().HasServer());
        FPath = new std::string(TestEnv::Get().NewDatabasePath("dependencies"));
        CreateDatabase(*FPath, kSource);
    }
    static void TearDownTestSuite() {
        delete FPath;
        FPath = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(FPath, nullptr);
        FConn = ConnectTestDatabase(FLibs, *FPath);
        FDao = std::make_unique<TStructDependencie_DAO>(FConn.get());
    }

    static inline std::string* FPath = nullptr;
    fb::ClientLibraries FLibs;
    std::unique_ptr<veltra::TDBConnection> FConn;
    std::unique_ptr<TStructDependencie_DAO> FDao;
};

TEST_F(DependencyReader, ListsWhatAnObjectDependsOn) {
    // A view (type 1): the relation it reads (type 0) as a whole, with an
    // empty FIELD_NAME, and each column it reads.
    const std::vector<TRow> view = {
        {"\"V_NAMES\"", "\"CUSTOMERS\"", "", 1, 0},
        {"\"V_NAMES\"", "\"CUSTOMERS\"", "\"ID\"", 1, 0},
        {"\"V_NAMES\"", "\"CUSTOMERS\"", "\"NAME\"", 1, 0},
    };
    EXPECT_EQ(Rows(FDao->LoadList(TTypeAction::ttaSave, TTypeObject::toNone, "V_NAMES").get()), view);
    // The name may come in double quotes; AType does not matter.
    EXPECT_EQ(Rows(FDao->LoadList(TTypeAction::ttaLoad, TTypeObject::toProcedure, "\"V_NAMES\"").get()), view);

    // A procedure (type 5) on a whole table.
    const auto rows = Rows(FDao->LoadList(TTypeAction::ttaSave, TTypeObject::toNone, "P_COUNT").get());
    EXPECT_NE(std::find(rows.begin(), rows.end(), TRow{"\"P_COUNT\"", "\"CUSTOMERS\"", "", 5, 0}), rows.end());

    EXPECT_EQ(FDao->LoadList(TTypeAction::ttaSave, TTypeObject::toNone, "LONELY"), nullptr);
}

TEST_F(DependencyReader, DropFormKeepsEmptyModels) {
    auto list = FDao->LoadList(TTypeAction::ttaDrop, TTypeObject::toNone, "V_NAMES");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Rows(list.get()), (std::vector<TRow>(3, TRow{"", "", "", 0, 0})));
}

TEST_F(DependencyReader, CheckLooksAtWhatTheObjectDependsOn) {
    struct TCase {
        TTypeObject Type;
        const char* Name;
        bool Result;
    };
    const TCase cases[] = {
        {TTypeObject::toProcedure, "P_TWICE", true},       // depends on the procedure P_COUNT
        {TTypeObject::toProcedure, "\"P_TWICE\"", true},
        {TTypeObject::toProcedure, "V_NAMES", false},      // on a table
        {TTypeObject::toView, "P_COUNT", true},            // on CUSTOMERS, which V_NAMES reads
        {TTypeObject::toNone, "P_COUNT", true},
        {TTypeObject::toView, "P_TWICE", false},           // no view reads P_COUNT
        {TTypeObject::toView, "LONELY", false},            // depends on nothing
        {TTypeObject::toProcedure, "NO_SUCH_OBJECT", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FDao->Check(c.Type, c.Name), c.Result) << c.Name;
}

TEST_F(DependencyReader, NamesCannotChangeTheStatement) {
    const std::string strHostile = "X' OR 1=1 OR 'A'='A";
    EXPECT_EQ(FDao->LoadList(TTypeAction::ttaSave, TTypeObject::toNone, strHostile), nullptr);
    EXPECT_FALSE(FDao->Check(TTypeObject::toView, strHostile));
    EXPECT_FALSE(FDao->Check(TTypeObject::toProcedure, "O'BRIEN"));
}

}  // namespace
}  // namespace orvik::test
