/*
 * Checks the data-access layer against a small database: a DAO runs a query and maps each row onto
 * a model, matching each column to the Fields entry named F plus the column name, in any letter
 * case. The fetched rows stay in the holder's client dataset until the next query, and the holder
 * also runs statements inside or outside a transaction of its own. Checks that need no server
 * cover the WHERE/AND helper, a parameter list and the connect string built from the settings.
 */
#include "framework/dao.h"

#include <gtest/gtest.h>

#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace veltra {
namespace {

using orvik::test::TestEnv;

class TSampleModel : public TVeltraModel {
public:
    int32_t ID = 0;
    std::string USER;   // field FUSER_NAME
    std::string NOTE;
    bool ACTIVE = false;
    double AMOUNT = 0.0;
    int64_t BIG = 0;
    // Starts as "kept" so a test can see that a field with no matching column is left untouched.
    std::string UNMATCHED = "kept";

    const TFieldTable& Fields() const override {
        static const TFieldTable table{
            Field("FID", &TSampleModel::ID),
            Field("FUSER_NAME", &TSampleModel::USER),
            Field("FNOTE", &TSampleModel::NOTE),
            Field("FACTIVE", &TSampleModel::ACTIVE),
            Field("FAMOUNT", &TSampleModel::AMOUNT),
            Field("FBIG", &TSampleModel::BIG),
            Field("FUNMATCHED", &TSampleModel::UNMATCHED),
        };
        return table;
    }
};

class TSampleList : public TVeltraModel_List<TSampleModel> {};
class TSampleDAO : public TModulesDAO<TSampleModel, TSampleList> {
public:
    using TModulesDAO::TModulesDAO;
};

class MapperOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
        Path = TestEnv::Get().NewDatabasePath("mapper");
        // Row 1 fills every column, row 2 has NULLs and an ACTIVE of 0, row 3 has negatives; EXTRA
        // has no field in the model.
        orvik::test::CreateDatabase(Path, R"(
CREATE TABLE T (ID INTEGER, USER_NAME VARCHAR(20), NOTE BLOB SUB_TYPE TEXT, ACTIVE SMALLINT,
                AMOUNT NUMERIC(15,2), BIG BIGINT, EXTRA VARCHAR(5));
INSERT INTO T VALUES (1, 'ana', 'first note', 1, 12.50, 9000000000, 'x');
INSERT INTO T VALUES (2, NULL, NULL, 0, NULL, NULL, NULL);
INSERT INTO T VALUES (3, 'caio', 'third', 1, -0.05, -1, 'z');
COMMIT;
)");
        Connection = orvik::test::ConnectTestDatabase(Libraries, Path);
    }

    fb::ClientLibraries Libraries;
    std::string Path;
    std::unique_ptr<TDBConnection> Connection;
};

TEST_F(MapperOnServer, LoadListSQLFillsModelsInRowOrderByColumnName) {
    TSampleDAO dao(Connection.get());
    // Lower-case column names still reach the upper-case fields.
    auto list = dao.LoadListSQL("SELECT id, user_name, note, active, amount, big, extra FROM T ORDER BY ID");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 3);
    const auto& first = *list->GetItem(0);
    EXPECT_EQ(first.ID, 1);
    EXPECT_EQ(first.USER, "ana");        // private field FUSER_NAME <- column USER_NAME
    EXPECT_EQ(first.NOTE, "first note");  // text BLOB as text
    EXPECT_TRUE(first.ACTIVE);            // 1 -> true
    // The NUMERIC(15,2) value 12.50 arrives as the double 12.5.
    EXPECT_DOUBLE_EQ(first.AMOUNT, 12.5);
    EXPECT_EQ(first.BIG, 9000000000LL);
    EXPECT_EQ(first.UNMATCHED, "kept");   // no column: the field keeps its value
    const auto& second = *list->GetItem(1);
    EXPECT_EQ(second.USER, "");           // NULL -> empty
    EXPECT_FALSE(second.ACTIVE);
    // A NULL BIGINT becomes 0.
    EXPECT_EQ(second.BIG, 0);
    EXPECT_DOUBLE_EQ(list->GetItem(2)->AMOUNT, -0.05);

    // The rows stay in the holder until the next query.
    auto& data = dao.Database().ClientDataSet();
    EXPECT_TRUE(data.Active());
    EXPECT_EQ(data.RecordCount(), 3);
    // FindField gives the 0-based column position in any case: EXTRA is the seventh column, so 6;
    // an unknown name gives -1.
    EXPECT_EQ(data.FindField("EXTRA"), 6);
    EXPECT_EQ(data.FindField("extra"), 6);
    EXPECT_EQ(data.FindField("MISSING"), -1);
}

TEST_F(MapperOnServer, EmptyResultGivesNoListAndAnOpenEmptyDataSet) {
    TSampleDAO dao(Connection.get());
    // With no rows, both loaders return nullptr, yet the dataset is open and empty.
    EXPECT_EQ(dao.LoadListSQL("SELECT ID FROM T WHERE ID < 0"), nullptr);
    EXPECT_TRUE(dao.Database().ClientDataSet().Active());
    EXPECT_TRUE(dao.Database().ClientDataSet().IsEmpty());
    EXPECT_EQ(dao.LoadSQL("SELECT ID FROM T WHERE ID < 0"), nullptr);
    // LoadSQL keeps the first row in query order, ID 3 under DESC.
    auto one = dao.LoadSQL("SELECT ID, USER_NAME FROM T ORDER BY ID DESC");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->ID, 3);
}

TEST_F(MapperOnServer, ServerErrorsReachTheCallerWithTheirText) {
    TSampleDAO dao(Connection.get());
    try {
        dao.LoadListSQL("SELECT NOPE FROM T");
        // FAIL() returns from the test rather than throwing, so the catch cannot hide it.
        FAIL() << "no error";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("NOPE"), std::string::npos) << e.what();
    }
    // The holder stays usable.
    EXPECT_NE(dao.LoadListSQL("SELECT ID FROM T"), nullptr);
}

TEST_F(MapperOnServer, HolderRunsStatementsAndTransactions) {
    TVeltraDatabase holder(nullptr);
    // Without a connection the transaction operations do nothing.
    holder.TransactionStart();
    holder.TransactionCommit();
    holder.TransactionRollback();

    holder.SetConnection(Connection.get());
    holder.SetSQL("INSERT INTO T (ID) VALUES (10)");
    holder.TransactionStart();
    holder.Execute(true, false);
    // The rollback undoes the INSERT made inside the transaction, so the count that follows reads
    // 0.
    holder.TransactionRollback();
    holder.SetSQL("SELECT COUNT(*) AS N FROM T WHERE ID = 10");
    holder.Execute(false, true);
    EXPECT_EQ(holder.ClientDataSet().FieldByName("N").AsInteger(), 0);

    holder.SetSQL("INSERT INTO T (ID) VALUES (11)");
    holder.Execute(true, false);  // outside a transaction: committed at once
    // A second connection sees row 11 only if it was committed.
    auto other = orvik::test::ConnectTestDatabase(Libraries, Path);
    TVeltraDatabase second(other.get());
    second.SetSQL("SELECT COUNT(*) AS N FROM T WHERE ID = 11");
    second.Execute(false, true);
    EXPECT_EQ(second.ClientDataSet().FieldByName("N").AsInteger(), 1);
}

TEST(Holder, WhereOrAnd) {
    // " AND " when the text already holds WHERE in any case, even after leading blanks; otherwise,
    // empty text included, " WHERE ".
    EXPECT_EQ(TVeltraDatabase::SQLAddWhereOrAnd("select * from t where a = 1"), " AND ");
    EXPECT_EQ(TVeltraDatabase::SQLAddWhereOrAnd("  Where x"), " AND ");
    EXPECT_EQ(TVeltraDatabase::SQLAddWhereOrAnd("select * from t"), " WHERE ");
    EXPECT_EQ(TVeltraDatabase::SQLAddWhereOrAnd(""), " WHERE ");
}

TEST(ParamList, EmptyValueRemovesTheEntry) {
    TParamList list;
    list.SetValue("Server", "localhost");
    list.SetValue("Port", "3050");
    // Keys match without regard to case: "server" overwrites "Server", leaving two entries.
    list.SetValue("server", "db1");
    EXPECT_EQ(list.Value("Server"), "db1");
    EXPECT_EQ(list.Entries().size(), 2u);
    list.SetValue("Port", "");
    EXPECT_FALSE(list.Contains("Port"));
    EXPECT_EQ(list.Entries().size(), 1u);
}

TEST(Connection, ConnectStringFollowsServerAndPort) {
    fb::ClientLibraries libs;
    TDBConnection c(libs);
    c.Settings().Database = "/data/x.fdb";
    // Database alone; with a server, server:database; with a port as well, server/port:database.
    EXPECT_EQ(c.ConnectString(), "/data/x.fdb");
    c.Settings().Server = "db1";
    EXPECT_EQ(c.ConnectString(), "db1:/data/x.fdb");
    c.Settings().Port = "3051";
    EXPECT_EQ(c.ConnectString(), "db1/3051:/data/x.fdb");
    // The library defaults to the platform form of the default name, and ClientLibrary replaces
    // that name.
    EXPECT_EQ(c.LibraryPath(), fb::PlatformClientLibrary("fbclient.dll"));
    c.Settings().ClientLibrary = "fbclient2.dll";
    EXPECT_EQ(c.LibraryPath(), fb::PlatformClientLibrary("fbclient2.dll"));
}

}  // namespace
}  // namespace veltra
