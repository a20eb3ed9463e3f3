// The mapper's operations on a table that a model declares: table structure
// from attributes, reads by key and in key order, saving through the
// UPDATE OR INSERT block, deleting, and the JSON forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace veltra {
namespace {

using nlohmann::json;
using orvik::test::TestEnv;

// CLIENTS: integer key filled by a trigger when NULL; CITY_ID refers to
// CITIES, so a 0 there has to reach the table as NULL.
class TClientModel : public TVeltraModel {
public:
    // The key column. A 0 goes to the table as NULL, so the fixture's BEFORE INSERT trigger takes
    // the next generator value; with the generator set to 100, the first new client gets 101.
    int32_t ID = 0;
    std::string NAME;
    double BALANCE = 0.0;
    bool ACTIVE = false;
    // Carries the foreign key to CITIES, so a 0 here is written as NULL (the value list below
    // shows NULL), while ORDERS, a plain number, keeps its 0.
    int32_t CITY_ID = 0;
    int64_t ORDERS = 0;
    // Carries TAttFieldRelation, so it is left out of the column and value lists used for SQL, yet
    // it still appears in the JSON forms.
    std::string CITY;  // the city's name, read with a join; no column of CLIENTS

    // A function-local static, built once and shared by every instance. The TAttTable entry gives
    // the table name and the TAttPK entry the key column.
    const TAttributes& ClassAttributes() const override {
        static const TAttributes attributes{TAttTable{"CLIENTS"}, TAttPK{"ID"}};
        return attributes;
    }
    // Each entry pairs a field name with a member. JSON by field uses these "F" names, while the
    // SQL lists and JSON by column use the names without the leading F. The entry order is the
    // column order of the SQL lists.
    const TFieldTable& Fields() const override {
        static const TFieldTable table{
            Field("FID", &TClientModel::ID),
            Field("FNAME", &TClientModel::NAME),
            Field("FBALANCE", &TClientModel::BALANCE),
            Field("FACTIVE", &TClientModel::ACTIVE),
            Field("FCITY_ID", &TClientModel::CITY_ID)
                .With(TAttFK{"FK_CLIENTS_CITY", "CITY_ID", "CITIES", "ID", TRules::trNone, TRules::trCascade}),
            Field("FORDERS", &TClientModel::ORDERS),
            Field("FCITY", &TClientModel::CITY).With(TAttFieldRelation{}),
        };
        return table;
    }
};
// A named list class, used as the DAO's list type; SaveList takes it, and its items are created
// with New() and read back by index.
class TClientList : public TVeltraModel_List<TClientModel> {};
using TClientDAO = TModulesDAO<TClientModel, TClientList>;

// CODES: a text key.
class TCodeModel : public TVeltraModel {
public:
    // A text key. The server tests show that a key longer than 100 characters, with an apostrophe,
    // survives a save and is written back whole.
    std::string CODE;
    std::string LABEL;
    const TAttributes& ClassAttributes() const override {
        static const TAttributes attributes{TAttTable{"CODES"}, TAttPK{"CODE"}};
        return attributes;
    }
    const TFieldTable& Fields() const override {
        static const TFieldTable table{Field("FCODE", &TCodeModel::CODE), Field("FLABEL", &TCodeModel::LABEL)};
        return table;
    }
};
using TCodeDAO = TModulesDAO<TCodeModel, TVeltraModel_List<TCodeModel>>;

// A compound key, declared in the order B, A; the first table counts.
class TCompoundModel : public TVeltraModel {
public:
    int64_t A = 0;
    std::string B;
    int32_t C = 0;
    // Both TAttPK entries form the key, in declared order, while only the first TAttTable names
    // it. The key types come from the members: B VARCHAR(255), A BIGINT.
    const TAttributes& ClassAttributes() const override {
        static const TAttributes attributes{TAttTable{"PAIRS"}, TAttPK{"B"}, TAttTable{"OTHER"}, TAttPK{"A"}};
        return attributes;
    }
    const TFieldTable& Fields() const override {
        // FC carries TAttNullID, so its 0 is written as NULL in the value list, and GetNullValue
        // reports it for anvNullID only.
        static const TFieldTable table{Field("FA", &TCompoundModel::A), Field("FB", &TCompoundModel::B),
                                       Field("FC", &TCompoundModel::C).With(TAttNullID{})};
        return table;
    }
};

// A double key has no SQL type here. GetTableStructure, typed GetPKName and Save all throw "Tipo
// de chave primária não implementado!", while GetPKName without types still gives "RATE".
class TDoubleKeyModel : public TVeltraModel {
public:
    double RATE = 0.0;
    const TAttributes& ClassAttributes() const override {
        static const TAttributes attributes{TAttTable{"RATES"}, TAttPK{"RATE"}};
        return attributes;
    }
    const TFieldTable& Fields() const override {
        static const TFieldTable table{Field("FRATE", &TDoubleKeyModel::RATE)};
        return table;
    }
};
using TDoubleKeyDAO = TModulesDAO<TDoubleKeyModel, TVeltraModel_List<TDoubleKeyModel>>;

// Declares no table.
class TPlainModel : public TVeltraModel {
public:
    // Without a ClassAttributes override there is no table. GetTableName gives the empty text, and
    // DAO reads and deletes throw a message naming the class.
    int32_t ID = 0;
    const TFieldTable& Fields() const override {
        static const TFieldTable table{Field("FID", &TPlainModel::ID)};
        return table;
    }
};
using TPlainDAO = TModulesDAO<TPlainModel, TVeltraModel_List<TPlainModel>>;

// Runs the call and returns the what() text of any std::exception. A call that does not throw
// returns "(no error)", so an exact comparison against an expected message still fails visibly.
template <class F>
std::string MessageOf(F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// ---- without a server -------------------------------------------------------

TEST(TableStructure, ComesFromTheClassAttributes) {
    // The member type sets the SQL type in PKFieldNameWithType: the int32_t ID becomes "ID
    // INTEGER".
    const auto client = TRTTIUtils::GetTableStructure<TClientModel>();
    EXPECT_EQ(client.TableName, "CLIENTS");
    EXPECT_EQ(client.PKFieldName, "ID");
    EXPECT_EQ(client.PKFieldNameWithType, "ID INTEGER");

    const auto pair = TRTTIUtils::GetTableStructure<TCompoundModel>();
    EXPECT_EQ(pair.TableName, "PAIRS");
    EXPECT_EQ(pair.PKFieldName, "B,A");
    // A text key gets a length that holds real keys.
    EXPECT_EQ(pair.PKFieldNameWithType, "B VARCHAR(255),A BIGINT");
    // The first argument is the separator and the second asks for types; without types the key
    // list is just the names joined by ';'.
    EXPECT_EQ(TRTTIUtils::GetPKName<TCompoundModel>(';', false), "B;A");
}

TEST(TableStructure, FailuresCarryTheirTexts) {
    EXPECT_EQ(MessageOf([] { TRTTIUtils::GetTableStructure<TDoubleKeyModel>(); }),
              "Tipo de chave primária não implementado!");
    EXPECT_EQ(MessageOf([] { TRTTIUtils::GetPKName<TDoubleKeyModel>(',', true); }),
              "Tipo de chave primária não implementado!");
    EXPECT_EQ(TRTTIUtils::GetPKName<TDoubleKeyModel>(',', false), "RATE");
    EXPECT_EQ(TRTTIUtils::GetTableName<TPlainModel>(), "");

    TPlainDAO plain;  // no connection: the structure fails before any statement
    EXPECT_EQ(MessageOf([&] { plain.LoadFirst(); }),
              "TableStructure para tabela/classe (TPlainModel) não implementada.");
    EXPECT_EQ(MessageOf([&] { plain.DeleteByWhere("ID = 1"); }),
              "TableStructure para tabela/classe (TPlainModel) não implementada.");
    TDoubleKeyDAO rates;
    TDoubleKeyModel rate;
    EXPECT_EQ(MessageOf([&] { rates.Save(rate); }), "Tipo de chave primária não implementado!");
}

// Field 0 is the int64 A, which counts 0 as null only under anvNullIsZero. Field 1 is text, never
// null by zero. Field 2 is FC, whose TAttNullID makes it null only under anvNullID.
TEST(TableStructure, NullMarkers) {
    TCompoundModel model;
    const auto& fields = model.Fields();
    EXPECT_FALSE(TRTTIUtils::GetNullValue(fields[0], TAttNullValue::anvNullID));
    EXPECT_TRUE(TRTTIUtils::GetNullValue(fields[0], TAttNullValue::anvNullIsZero));
    EXPECT_FALSE(TRTTIUtils::GetNullValue(fields[1], TAttNullValue::anvNullIsZero));  // a text
    EXPECT_TRUE(TRTTIUtils::GetNullValue(fields[2], TAttNullValue::anvNullID));
    EXPECT_FALSE(TRTTIUtils::GetNullValue(fields[2], TAttNullValue::anvNullIsZero));
}

// Text values are quoted with apostrophes doubled, so the injected statement stays inside one
// literal. The bool is written as 1, the large int64 comes out in full, and CITY is absent from
// both lists.
TEST(ListSQLFields, NamesAndSafeLiterals) {
    TClientDAO dao;
    TClientModel client;
    client.NAME = "O'Brien'); DELETE FROM CLIENTS; --";
    client.BALANCE = -12.25;
    client.ACTIVE = true;
    client.ORDERS = 9000000000LL;
    client.CITY = "not a column";
    EXPECT_EQ(dao.GetListSQLFields(client, TLocalFieldsReturn::lfrName), "ID, NAME, BALANCE, ACTIVE, CITY_ID, ORDERS");
    // The key and the foreign key hold 0: NULL.
    EXPECT_EQ(dao.GetListSQLFields(client, TLocalFieldsReturn::lfrValue),
              "NULL, 'O''Brien''); DELETE FROM CLIENTS; --', -12.25, 1, NULL, 9000000000");
    client.ID = 5;
    client.CITY_ID = 2;
    client.ORDERS = 0;  // a plain number keeps its zero
    EXPECT_EQ(dao.GetListSQLFields(client, TLocalFieldsReturn::lfrValue),
              "5, 'O''Brien''); DELETE FROM CLIENTS; --', -12.25, 1, 2, 0");

    TCompoundModel pair;  // FC carries TAttNullID
    // The static form needs no DAO. The empty text B becomes '' rather than NULL, while both A and
    // FC become NULL.
    EXPECT_EQ(TTableSQL::ListSQLFields(pair, TLocalFieldsReturn::lfrValue), "NULL, '', NULL");
}

TEST(ModelJSON, FieldsByColumnAndWholeModelsBothWays) {
    TClientDAO dao;
    TClientModel client;
    client.ID = 7;
    client.NAME = "Ana \"A\" Lima";
    client.BALANCE = 0.5;
    client.ACTIVE = true;
    client.ORDERS = 9000000000LL;
    client.CITY = "Porto";

    // Keys are the column names without the F. ACTIVE comes out as 1, CITY is included, and
    // CITY_ID stays 0 here, unlike the SQL value list.
    EXPECT_EQ(dao.FillJSONObjectFromModelObject(client),
              json::parse(R"({"ID":7,"NAME":"Ana \"A\" Lima","BALANCE":0.5,"ACTIVE":1,"CITY_ID":0,
                              "ORDERS":9000000000,"CITY":"Porto"})"));

    // The whole-model form has "type" set to the class name and "fields" keyed by the F names,
    // with ACTIVE as JSON true. Reading the dumped and parsed text back gives a model whose JSON
    // is identical.
    const json whole = dao.ModelToJSON(&client);
    EXPECT_EQ(whole["type"], "TClientModel");
    EXPECT_EQ(whole["fields"]["FACTIVE"], true);
    auto back = dao.JSONToModel(json::parse(whole.dump()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dao.ModelToJSON(back.get()), whole);

    // A null model gives JSON null and JSON null gives nullptr, but a field of the wrong JSON type
    // or a non-object throws runtime_error.
    EXPECT_TRUE(dao.ModelToJSON(nullptr).is_null());
    EXPECT_EQ(dao.JSONToModel(json(nullptr)), nullptr);
    EXPECT_THROW(dao.JSONToModel(json::parse(R"({"fields":{"FID":"seven"}})")), std::runtime_error);
    EXPECT_THROW(dao.JSONToModel(json::parse("[1]")), std::runtime_error);
}

// ---- on the test server -----------------------------------------------------

class TableMapperOnServer : public ::testing::Test {
protected:
    // Each test gets a fresh database: 3 clients (10, 20, 30), one city, and the generator at 100.
    // That way the expected keys and counts do not depend on test order.
    void SetUp() override {
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
        Path = TestEnv::Get().NewDatabasePath("tablemapper");
        orvik::test::CreateDatabase(Path, R"(
CREATE TABLE CITIES (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30));
CREATE TABLE CLIENTS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), BALANCE DOUBLE PRECISION,
                      ACTIVE SMALLINT, CITY_ID INTEGER REFERENCES CITIES (ID), ORDERS BIGINT);
CREATE GENERATOR GEN_CLIENTS;
SET GENERATOR GEN_CLIENTS TO 100;
SET TERM ^ ;
CREATE TRIGGER CLIENTS_BI FOR CLIENTS BEFORE INSERT AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_CLIENTS, 1);
END^
SET TERM ; ^
CREATE TABLE CODES (CODE VARCHAR(120) NOT NULL PRIMARY KEY, LABEL VARCHAR(40));
COMMIT;
INSERT INTO CITIES VALUES (1, 'Porto');
INSERT INTO CLIENTS VALUES (10, 'ten', 1.5, 1, 1, 3);
INSERT INTO CLIENTS VALUES (20, 'twenty', NULL, 0, NULL, NULL);
INSERT INTO CLIENTS VALUES (30, 'thirty', -2, 1, NULL, 9000000000);
COMMIT;
)");
        // The connection uses the suite's single Libraries instance, so SetUpTestSuite must have
        // run first.
        Connection = orvik::test::ConnectTestDatabase(*Libraries, Path);
    }

    // One loaded client for the whole suite: every load takes a link-map
    // namespace of the process, and there are few of them.
    static void SetUpTestSuite() { Libraries = std::make_unique<fb::ClientLibraries>(); }
    // Releases the loaded client only after every test in the suite has closed its connection.
    static void TearDownTestSuite() { Libraries.reset(); }

    // Uses its own TVeltraDatabase on the same connection, so the DAO's Database().SQL(), which
    // the tests compare, still holds the DAO's last statement. The where text is appended as
    // given.
    int Count(const std::string& where) {
        TVeltraDatabase holder(Connection.get());
        holder.SetSQL("SELECT COUNT(*) AS N FROM CLIENTS WHERE " + where);
        holder.Execute(false, true);
        return holder.ClientDataSet().FieldByName("N").AsInteger();
    }

    static std::unique_ptr<fb::ClientLibraries> Libraries;
    std::string Path;
    std::unique_ptr<TDBConnection> Connection;
};

// The out-of-class definition of the static member; it starts empty until SetUpTestSuite fills it.
std::unique_ptr<fb::ClientLibraries> TableMapperOnServer::Libraries;

// Empty where and order texts leave out the WHERE and ORDER BY clauses. A load that finds no row
// gives nullptr, and so does a list query with no rows; an empty list is not returned.
TEST_F(TableMapperOnServer, ReadsBuildTheirStatementsFromTheTable) {
    TClientDAO dao(Connection.get());
    auto first = dao.LoadByWhere("", "");
    EXPECT_EQ(dao.Database().SQL(), "SELECT FIRST 1 * FROM CLIENTS");
    ASSERT_NE(first, nullptr);

    auto one = dao.Load(20);
    EXPECT_EQ(dao.Database().SQL(), "SELECT FIRST 1 * FROM CLIENTS WHERE ID = 20");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->NAME, "twenty");
    EXPECT_EQ(dao.Load(99), nullptr);

    auto list = dao.LoadListByWhere("ACTIVE = 1", "ID DESC");
    EXPECT_EQ(dao.Database().SQL(), "SELECT * FROM CLIENTS WHERE ACTIVE = 1 ORDER BY ID DESC");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetItem(0)->ID, 30);
    EXPECT_EQ(list->GetItem(0)->ORDERS, 9000000000LL);
    EXPECT_EQ(dao.LoadListByWhere("ID < 0", ""), nullptr);

    // An active filter joins the condition, or stands alone.
    dao.FilterPattern().Active = true;
    dao.FilterPattern().Where = "CITY_ID IS NULL";
    auto filtered = dao.LoadListByWhere("ACTIVE = 1", "");
    EXPECT_EQ(dao.Database().SQL(), "SELECT * FROM CLIENTS WHERE ACTIVE = 1 AND CITY_ID IS NULL");
    ASSERT_NE(filtered, nullptr);
    EXPECT_EQ(filtered->Count(), 1);
    auto firstFiltered = dao.LoadFirst();
    EXPECT_EQ(dao.Database().SQL(), "SELECT FIRST 1 * FROM CLIENTS WHERE CITY_ID IS NULL ORDER BY ID");
    ASSERT_NE(firstFiltered, nullptr);
    EXPECT_EQ(firstFiltered->ID, 20);
}

// A table of loads, each with its exact statement; an expected value of 0 means nullptr. Prior and
// last end with a blank after DESC, and the exact comparison depends on it.
TEST_F(TableMapperOnServer, NavigatesInKeyOrder) {
    TClientDAO dao(Connection.get());
    struct Step {
        const char* name;
        std::function<std::unique_ptr<TClientModel>()> load;
        int expected;  // 0: no row
        std::string sql;
    };
    const std::vector<Step> steps{
        {"first", [&] { return dao.LoadFirst(); }, 10, "SELECT FIRST 1 * FROM CLIENTS ORDER BY ID"},
        {"next of 10", [&] { return dao.LoadNext(10); }, 20, "SELECT FIRST 1 * FROM CLIENTS WHERE ID > 10 ORDER BY ID"},
        {"next of 20", [&] { return dao.LoadNext(20); }, 30, "SELECT FIRST 1 * FROM CLIENTS WHERE ID > 20 ORDER BY ID"},
        {"next of 30", [&] { return dao.LoadNext(30); }, 0, "SELECT FIRST 1 * FROM CLIENTS WHERE ID > 30 ORDER BY ID"},
        {"prior of 30", [&] { return dao.LoadPrior(30); }, 20,
         "SELECT FIRST 1 * FROM CLIENTS WHERE ID < 30 ORDER BY ID DESC "},
        {"prior of 10", [&] { return dao.LoadPrior(10); }, 0,
         "SELECT FIRST 1 * FROM CLIENTS WHERE ID < 10 ORDER BY ID DESC "},
        {"last", [&] { return dao.LoadLast(); }, 30, "SELECT FIRST 1 * FROM CLIENTS ORDER BY ID DESC "},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto record = step.load();
        EXPECT_EQ(dao.Database().SQL(), step.sql);
        if (step.expected == 0) {
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->ID, step.expected);
        }
    }
}

// The generator is at 100, so the trigger gives 101 and Save writes that key back into the model.
// The save goes through an EXECUTE BLOCK.
TEST_F(TableMapperOnServer, SaveLoadDeleteRoundTrip) {
    TClientDAO dao(Connection.get());
    TClientModel client;  // ID 0: the table's trigger gives the key
    client.NAME = "new";
    client.BALANCE = 1234.5;
    client.ACTIVE = true;
    client.ORDERS = 7;
    client.CITY = "ignored";
    EXPECT_TRUE(dao.Save(client));
    EXPECT_EQ(client.ID, 101);  // written back
    EXPECT_NE(dao.Database().SQL().find("EXECUTE BLOCK"), std::string::npos);

    auto loaded = dao.Load(101);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->NAME, "new");
    EXPECT_DOUBLE_EQ(loaded->BALANCE, 1234.5);
    EXPECT_TRUE(loaded->ACTIVE);
    // CITY_ID 0 was stored as NULL, and a NULL read back becomes 0 again; the Count confirms NULL
    // in the table.
    EXPECT_EQ(loaded->CITY_ID, 0);  // saved as NULL: the foreign key holds
    EXPECT_EQ(Count("ID = 101 AND CITY_ID IS NULL"), 1);
    EXPECT_EQ(loaded->ORDERS, 7);

    // Saving again updates the same row.
    loaded->NAME = "changed";
    loaded->CITY_ID = 1;
    EXPECT_TRUE(dao.Save(*loaded));
    EXPECT_EQ(loaded->ID, 101);
    EXPECT_EQ(Count("ID = 101 AND NAME = 'changed' AND CITY_ID = 1"), 1);
    // Four rows, the three fixture clients plus 101, show the second save updated rather than
    // inserted.
    EXPECT_EQ(Count("1 = 1"), 4);

    // Matching on another column: the row named "ten" is updated.
    TClientModel byName;
    byName.ID = 10;
    byName.NAME = "ten";
    byName.ORDERS = 44;
    // The second argument names NAME as the match column, so the existing row "ten" is updated
    // with ORDERS 44 instead of a new row being inserted.
    EXPECT_TRUE(dao.Save(byName, "NAME"));
    EXPECT_EQ(byName.ID, 10);
    EXPECT_EQ(Count("ID = 10 AND ORDERS = 44"), 1);

    EXPECT_TRUE(dao.Delete(101));
    EXPECT_EQ(dao.Database().SQL(), "DELETE FROM CLIENTS WHERE ID = 101");
    EXPECT_EQ(dao.Load(101), nullptr);
    // 101 is already gone, so this removes 20 and 30 and leaves only client 10.
    EXPECT_TRUE(dao.DeleteByWhere("ID >= 20"));
    EXPECT_EQ(Count("1 = 1"), 1);

    // Each item is saved in order, and the generator continues after 101, so the items get 102 and
    // 103.
    TClientList list;
    list.New()->NAME = "a";
    list.New()->NAME = "b";
    EXPECT_TRUE(dao.SaveList(list));
    EXPECT_EQ(list[0]->ID, 102);
    EXPECT_EQ(list[1]->ID, 103);
}

// The quoted name with its DELETE text is stored as a plain value. The count of 4 shows no row was
// deleted, and QuotedText makes a matching literal for a handwritten WHERE.
TEST_F(TableMapperOnServer, QuotesInValuesStayValues) {
    TClientDAO dao(Connection.get());
    TClientModel client;
    client.NAME = "O'Brien'); DELETE FROM CLIENTS; --";
    ASSERT_TRUE(dao.Save(client));
    EXPECT_EQ(Count("1 = 1"), 4);
    auto loaded = dao.Load(client.ID);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->NAME, client.NAME);
    auto byWhere = dao.LoadByWhere("NAME = " + TTableSQL::QuotedText(client.NAME), "");
    ASSERT_NE(byWhere, nullptr);
    EXPECT_EQ(byWhere->ID, client.ID);

    // A text key longer than a pointer: written back whole.
    TCodeDAO codes(Connection.get());
    TCodeModel code;
    // A 102-character key that ends with an apostrophe.
    code.CODE = std::string(100, 'k') + "'s";
    code.LABEL = "it's";
    ASSERT_TRUE(codes.Save(code));
    EXPECT_EQ(code.CODE, std::string(100, 'k') + "'s");
    code.LABEL = "again";
    // The second save matches the same key, so the table still holds one row, with the new label.
    ASSERT_TRUE(codes.Save(code));
    auto all = codes.LoadListByWhere("", "");
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->Count(), 1);
    EXPECT_EQ(all->GetItem(0)->LABEL, "again");
}

// With a log directory set, a failed save throws the server's message and writes a ".err" file.
// Its name starts "Erro-DAO-Save-CLIENTS-" and it holds the statement and its parameters; P$5 is
// CITY_ID, the fifth column, with the value 5.
TEST_F(TableMapperOnServer, FailedSaveReportsTheServerAndLeavesItsStatement) {
    TClientDAO dao(Connection.get());
    const std::filesystem::path dir = std::filesystem::path(Path).parent_path();
    dao.SetSaveErrorLog(dir.string());
    TClientModel client;
    client.CITY_ID = 5;  // no such city
    const std::string message = MessageOf([&] { dao.Save(client); });
    EXPECT_NE(message.find("FOREIGN KEY"), std::string::npos) << message;

    std::string logged;
    // The test fixes only the file name's prefix and extension, so it scans the directory; if
    // several files match, the last one read wins.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Erro-DAO-Save-CLIENTS-", 0) == 0 && entry.path().extension() == ".err") {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            logged = text.str();
        }
    }
    EXPECT_NE(logged.find("UPDATE OR INSERT INTO CLIENTS"), std::string::npos) << logged;
    EXPECT_NE(logged.find("P$5 = 5"), std::string::npos) << logged;
    // The mapper stays usable.
    EXPECT_NE(dao.LoadFirst(), nullptr);
}

// LoadListSQL runs any SELECT, and the JSON keys come from the result's column names and aliases.
// The NUMERIC cast comes out as a number.
TEST_F(TableMapperOnServer, RowsAsJSON) {
    TClientDAO dao(Connection.get());
    ASSERT_NE(dao.LoadListSQL("SELECT c.ID, c.NAME, c.BALANCE, c.ORDERS, c.CITY_ID, "
                              "CAST(c.BALANCE AS NUMERIC(15,2)) AS FIXED, ci.NAME AS CITY "
                              "FROM CLIENTS c LEFT JOIN CITIES ci ON ci.ID = c.CITY_ID ORDER BY c.ID"),
              nullptr);
    auto& data = dao.Database().ClientDataSet();
    data.First();
    EXPECT_EQ(dao.FillJSONObjectFromClientDataSet(data),
              json::parse(R"({"ID":10,"NAME":"ten","BALANCE":1.5,"ORDERS":3,"CITY_ID":1,"FIXED":1.5,"CITY":"Porto"})"));
    // Started on the first row, this returns all three rows and leaves the cursor at Eof. Client
    // 20's NULL numbers become JSON null, but its missing joined city name comes out as "".
    const json rows = dao.RegistroArray(data);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], json::parse(R"({"ID":20,"NAME":"twenty","BALANCE":null,"ORDERS":null,"CITY_ID":null,
                                       "FIXED":null,"CITY":""})"));
    EXPECT_EQ(rows[2]["ORDERS"], 9000000000LL);
    EXPECT_EQ(rows[2]["FIXED"], -2.0);
    EXPECT_TRUE(data.Eof());
    // A second call at Eof yields a one-element array holding null, and reading a single row at
    // Eof throws a message that starts with "Erro no FillJSONObject." and CRLF.
    EXPECT_EQ(dao.RegistroArray(data), json::parse("[null]"));
    EXPECT_EQ(MessageOf([&] { dao.FillJSONObjectFromClientDataSet(data); }).rfind("Erro no FillJSONObject.\r\n", 0),
              0u);
}

}  // namespace
}  // namespace veltra
