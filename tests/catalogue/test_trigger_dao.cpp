// The trigger reader: event texts decoded from the catalogue type, create
// texts of table, view and database triggers run on a fresh Firebird 3
// database, the drop form, and the switch the data copy uses.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/trigger_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

// Table-driven check of the static TriggerEvent decoder; no database is needed. Each pair gives a
// stored type and the exact event text expected. An empty string marks a type that must yield no
// header, such as 0, 7 or 8197.
TEST(TriggerEvent, DecodesEveryTableEventCombinationAndDatabaseEvent) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {1, "BEFORE INSERT"},
        {2, "AFTER INSERT"},
        {3, "BEFORE UPDATE"},
        {4, "AFTER UPDATE"},
        {5, "BEFORE DELETE"},
        {6, "AFTER DELETE"},
        {17, "BEFORE INSERT OR UPDATE"},
        {18, "AFTER INSERT OR UPDATE"},
        {25, "BEFORE INSERT OR DELETE"},
        {26, "AFTER INSERT OR DELETE"},
        {27, "BEFORE UPDATE OR DELETE"},
        {28, "AFTER UPDATE OR DELETE"},
        {113, "BEFORE INSERT OR UPDATE OR DELETE"},
        {114, "AFTER INSERT OR UPDATE OR DELETE"},
        // Events in the order they were written (types as Firebird 3 stores them).
        {11, "BEFORE UPDATE OR INSERT"},
        {12, "AFTER UPDATE OR INSERT"},
        {13, "BEFORE DELETE OR INSERT"},
        {22, "AFTER DELETE OR UPDATE"},
        {59, "BEFORE UPDATE OR DELETE OR INSERT"},
        {78, "AFTER DELETE OR INSERT OR UPDATE"},
        {89, "BEFORE INSERT OR DELETE OR UPDATE"},
        {8192, "ON CONNECT"},
        {8193, "ON DISCONNECT"},
        {8194, "ON TRANSACTION START"},
        {8195, "ON TRANSACTION COMMIT"},
        {8196, "ON TRANSACTION ROLLBACK"},
        // Not a trigger header: no event, a gap, a repeated event, beyond
        // three events, unknown database events, DDL triggers.
        {0, ""},
        {-1, ""},
        {7, ""},
        {9, ""},
        {127, ""},
        {200, ""},
        {8191, ""},
        {8197, ""},
        {16384, ""},
        {16385 + 2, ""},
    };
    // The streamed type names the failing case, since one loop covers every pair.
    for (const auto& [type, text] : cases) EXPECT_EQ(TStructTrigger_DAO::TriggerEvent(type), text) << type;
}

// Fixture for the server tests. Each test creates its own databases from TestEnv paths, so no two
// tests share catalogue state.
class TriggerReader : public ::testing::Test {
protected:
    // The ASSERT in SetUp stops the test when no server is available, so the test bodies can
    // assume that connections open.
    void SetUp() override { ASSERT_TRUE(TestEnv::Get().HasServer()); }

    std::unique_ptr<veltra::TDBConnection> Open(const std::string& path) { return ConnectTestDatabase(FLibs, path); }

    // TRIGGER_NAME -> RDB$TRIGGER_INACTIVE of the user triggers.
    static std::map<std::string, int> States(veltra::TDBConnection& AConn) {
        // Keys are wrapped in double quotes so they compare directly with TRIGGER_NAME as the
        // reader reports it, e.g. "TR_AD" with its quotes. TRIM drops the catalogue's padding, and
        // system flag 0 keeps only user triggers.
        std::map<std::string, int> out;
        AConn.Query(
            "SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0", {},
            [](const auto&) {},
            [&](const std::vector<fb::Value>& row) { out['"' + row[0].AsString() + '"'] = row[1].AsInteger(); });
        return out;
    }

    // Client libraries behind every connection that Open makes in this fixture.
    fb::ClientLibraries FLibs;
};

// Run on both source and target, so every table and view a trigger names exists before its create
// text runs. The lower-case "log t" checks that quoting is kept.
const char* const kTables =
    "CREATE TABLE T1 (ID INTEGER NOT NULL, QTY INTEGER);\n"
    "CREATE TABLE \"log t\" (MSG VARCHAR(40));\n"
    "CREATE VIEW V1 AS SELECT ID, QTY FROM T1;\n";

// Table, view and database triggers, active and inactive, in sequences
// that differ from name order.
const char* const kTriggers =
    "SET TERM ^;\n"
    "CREATE TRIGGER TR_BIU FOR T1 ACTIVE BEFORE INSERT OR UPDATE POSITION 3 AS BEGIN NEW.QTY = COALESCE(NEW.QTY, 0); END^\n"
    "CREATE TRIGGER TR_BUI FOR T1 ACTIVE BEFORE UPDATE OR INSERT POSITION 4 AS BEGIN END^\n"
    "CREATE TRIGGER TR_ALL FOR T1 INACTIVE AFTER DELETE OR INSERT OR UPDATE POSITION 5 AS BEGIN END^\n"
    "CREATE TRIGGER TR_AD FOR T1 ACTIVE AFTER DELETE POSITION 1 AS\n"
    "BEGIN INSERT INTO \"log t\" VALUES ('deleted ' || OLD.ID); END^\n"
    "CREATE TRIGGER \"tr view\" FOR V1 ACTIVE BEFORE INSERT POSITION 6 AS BEGIN INSERT INTO T1 VALUES (NEW.ID, NEW.QTY); END^\n"
    "CREATE TRIGGER TR_CONNECT ACTIVE ON CONNECT POSITION 2 AS BEGIN END^\n"
    "CREATE TRIGGER TR_COMMIT INACTIVE ON TRANSACTION COMMIT POSITION 7 AS BEGIN END^\n"
    "SET TERM ;^\n"
    "COMMIT;\n";

// One expected row of the save form, in the reader's order. Status is the source's
// RDB$TRIGGER_INACTIVE value, while Script always says INACTIVE, whatever that status is.
struct TExpected {
    const char* Name;
    int Status;
    const char* Script;
};

// In trigger-sequence order.
const TExpected kExpected[] = {
    {R"("TR_AD")", 0,
     "CREATE TRIGGER \"TR_AD\" FOR \"T1\" INACTIVE AFTER DELETE POSITION 1 AS\n"
     "BEGIN INSERT INTO \"log t\" VALUES ('deleted ' || OLD.ID); END"},
    {R"("TR_CONNECT")", 0, R"(CREATE TRIGGER "TR_CONNECT" INACTIVE ON CONNECT POSITION 2 AS BEGIN END)"},
    {R"("TR_BIU")", 0,
     R"(CREATE TRIGGER "TR_BIU" FOR "T1" INACTIVE BEFORE INSERT OR UPDATE POSITION 3 AS BEGIN NEW.QTY = COALESCE(NEW.QTY, 0); END)"},
    {R"("TR_BUI")", 0, R"(CREATE TRIGGER "TR_BUI" FOR "T1" INACTIVE BEFORE UPDATE OR INSERT POSITION 4 AS BEGIN END)"},
    {R"("TR_ALL")", 1,
     R"(CREATE TRIGGER "TR_ALL" FOR "T1" INACTIVE AFTER DELETE OR INSERT OR UPDATE POSITION 5 AS BEGIN END)"},
    {R"("tr view")", 0,
     R"(CREATE TRIGGER "tr view" FOR "V1" INACTIVE BEFORE INSERT POSITION 6 AS BEGIN INSERT INTO T1 VALUES (NEW.ID, NEW.QTY); END)"},
    {R"("TR_COMMIT")", 1, R"(CREATE TRIGGER "TR_COMMIT" INACTIVE ON TRANSACTION COMMIT POSITION 7 AS BEGIN END)"},
};

// Round trip: read the create texts from a source, replay them on a target that has only the
// tables, switch each trigger to its source state, then read back and make the triggers fire.
TEST_F(TriggerReader, EveryTriggerIsCreatedInactiveAndSwitchedAsInTheSource) {
    const std::string source = TestEnv::Get().NewDatabasePath("trg_source");
    CreateDatabase(source, std::string(kTables) + kTriggers);
    auto connSource = Open(source);
    TStructTrigger_DAO dao(connSource.get());

    // The save form returns triggers in POSITION order, not name order. That is why TR_AD
    // (position 1) comes first and TR_CONNECT (2) sits between table triggers.
    auto list = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), static_cast<int>(std::size(kExpected)));
    for (int i = 0; i < list->Count(); ++i) {
        const auto& item = *(*list)[i];
        const auto& expected = kExpected[i];
        SCOPED_TRACE(expected.Name);
        EXPECT_EQ(item.TRIGGER_NAME, expected.Name);
        EXPECT_EQ(item.TRIGGER_STATUS, expected.Status);
        EXPECT_EQ(item.SCRIPT, expected.Script);
        // Save-form switch texts end in ";" with no trailing space, unlike the texts
        // TriggersGetSetStatus builds.
        EXPECT_EQ(item.SCRIPT_ACTIVE, "ALTER TRIGGER " + item.TRIGGER_NAME + " ACTIVE;");
        EXPECT_EQ(item.SCRIPT_INACTIVE, "ALTER TRIGGER " + item.TRIGGER_NAME + " INACTIVE;");
    }

    // As the engine runs them on a target that has the tables: each trigger
    // created inactive, then given its state in the source.
    const std::string target = TestEnv::Get().NewDatabasePath("trg_target");
    // The target gets only the tables, so every trigger in it comes from the reader's texts.
    CreateDatabase(target, kTables);
    auto connTarget = Open(target);
    // Each create runs before its switch, and the state is checked in between. This proves the
    // create text alone leaves the trigger inactive (state 1).
    for (const auto& item : *list) {
        ASSERT_NO_THROW(connTarget->ExecSQL(item->SCRIPT)) << item->SCRIPT;
        EXPECT_EQ(States(*connTarget).at(item->TRIGGER_NAME), 1) << item->TRIGGER_NAME;
        // Status 0 picks SCRIPT_ACTIVE and any other value picks SCRIPT_INACTIVE, so TR_ALL and
        // TR_COMMIT end up off, as in the source.
        const std::string& strSwitch = item->TRIGGER_STATUS == 0 ? item->SCRIPT_ACTIVE : item->SCRIPT_INACTIVE;
        ASSERT_NO_THROW(connTarget->ExecSQL(strSwitch)) << strSwitch;
    }
    // Comparing whole maps checks both the set of names and every state at once.
    EXPECT_EQ(States(*connTarget), States(*connSource));

    // Read back from the target, the triggers are the same; and they fire.
    dao.SetConnection(connTarget.get());
    // The same DAO is pointed at the target. The texts read back must equal the source's exactly,
    // position by position.
    auto copy = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Count(), list->Count());
    for (int i = 0; i < list->Count(); ++i) EXPECT_EQ((*copy)[i]->SCRIPT, (*list)[i]->SCRIPT);

    // Inserting ID 5 through the view fires "tr view", which writes the row to T1. The delete then
    // fires TR_AD, which logs "deleted 5". TR_ALL is inactive, so exactly one log row is expected.
    connTarget->ExecSQL("INSERT INTO V1 (ID) VALUES (5)");
    connTarget->ExecSQL("DELETE FROM T1");
    std::vector<std::string> rows;
    connTarget->Query("SELECT MSG FROM \"log t\"", {}, [](const auto&) {},
                      [&](const std::vector<fb::Value>& row) { rows.push_back(row[0].AsString()); });
    EXPECT_EQ(rows, std::vector<std::string>{"deleted 5"});
}

// The drop form lists every trigger and runs each DROP text. Afterwards every loader reports the
// empty catalogue as nullptr, not as an empty list.
TEST_F(TriggerReader, DropFormRemovesEveryTrigger) {
    const std::string path = TestEnv::Get().NewDatabasePath("trg_drop");
    CreateDatabase(path, std::string(kTables) + kTriggers);
    auto conn = Open(path);
    TStructTrigger_DAO dao(conn.get());

    auto list = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), static_cast<int>(std::size(kExpected)));
    for (const auto& item : *list) {
        // The drop text carries only the quoted name, so it has the same shape for table, view and
        // database triggers.
        EXPECT_EQ(item->SCRIPT, "DROP TRIGGER " + item->TRIGGER_NAME + ";");
        ASSERT_NO_THROW(conn->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    }
    // The drop form keeps POSITION order too.
    EXPECT_EQ((*list)[0]->SCRIPT, R"(DROP TRIGGER "TR_AD";)");
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop), nullptr);
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave), nullptr);
    // With a null list and the third argument true, the call has no triggers to read and returns
    // nullptr.
    EXPECT_EQ(dao.TriggersGetSetStatus(nullptr, false, true), nullptr);
}

// A type that decodes to no event text makes the save form throw, naming the trigger. The drop
// form needs no event text, so it still lists and drops that trigger.
TEST_F(TriggerReader, TriggerWithoutACreateFormStopsTheCreatePhaseButIsDropped) {
    // A DDL trigger (Firebird 3 only) has a type no table or database
    // event gives: it is reported, never skipped silently.
    const std::string path = TestEnv::Get().NewDatabasePath("trg_ddl");
    CreateDatabase(path,
                   "SET TERM ^;\n"
                   "CREATE TRIGGER TR_DDL BEFORE ANY DDL STATEMENT AS BEGIN END^\n"
                   "SET TERM ;^\nCOMMIT;\n");
    auto conn = Open(path);
    TStructTrigger_DAO dao(conn.get());
    // The save form must throw std::runtime_error; FAIL marks the test failed if the call returns
    // normally.
    try {
        dao.LoadList(TTypeAction::ttaSave);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // Only the part of the message that names the trigger is checked.
        EXPECT_NE(std::string(e.what()).find(R"(Trigger "TR_DDL" cannot be converted)"), std::string::npos)
            << e.what();
    }

    // The DAO that threw still serves the drop form.
    auto list = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ((*list)[0]->SCRIPT, R"(DROP TRIGGER "TR_DDL";)");
    ASSERT_NO_THROW(conn->ExecSQL((*list)[0]->SCRIPT));
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop), nullptr);
}

// Reads, switches everything off, then switches on again. The final states must equal the starting
// ones, so triggers that started inactive stay inactive.
TEST_F(TriggerReader, GetSetStatusSwitchesOnlyTheActiveTriggersOffAndOnAgain) {
    const std::string path = TestEnv::Get().NewDatabasePath("trg_switch");
    CreateDatabase(path, std::string(kTables) + kTriggers);
    auto conn = Open(path);
    TStructTrigger_DAO dao(conn.get());
    const auto before = States(*conn);

    // Read without executing: the texts are filled, nothing is run.
    auto list = dao.TriggersGetSetStatus(nullptr, false, false);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), static_cast<int>(std::size(kExpected)));
    for (int i = 0; i < list->Count(); ++i) {
        const auto& item = *(*list)[i];
        EXPECT_EQ(item.TRIGGER_NAME, kExpected[i].Name);
        EXPECT_EQ(item.TRIGGER_STATUS, kExpected[i].Status);
        // These texts end in "; " with a trailing space, unlike the save-form switch texts.
        EXPECT_EQ(item.SCRIPT_ACTIVE, "ALTER TRIGGER " + item.TRIGGER_NAME + " ACTIVE; ");
        EXPECT_EQ(item.SCRIPT_INACTIVE, "ALTER TRIGGER " + item.TRIGGER_NAME + " INACTIVE; ");
        // With the second argument false, SCRIPT holds the inactive text.
        EXPECT_EQ(item.SCRIPT, item.SCRIPT_INACTIVE);
    }
    EXPECT_EQ(States(*conn), before);

    // Off: every trigger is inactive.
    const auto* pList = list.get();
    // The list is moved in and the same object comes back, checked by address, so the switch runs
    // over the items already read.
    list = dao.TriggersGetSetStatus(std::move(list), false, true);
    ASSERT_EQ(list.get(), pList);
    // After the off pass every user trigger is inactive, including those that were active before.
    for (const auto& [name, state] : States(*conn)) EXPECT_EQ(state, 1) << name;

    // On again: exactly the triggers that were active before.
    list = dao.TriggersGetSetStatus(std::move(list), true, true);
    ASSERT_EQ(list.get(), pList);
    // Every SCRIPT now holds the active text, yet the states match the start. TR_ALL and TR_COMMIT
    // were not turned on.
    for (const auto& item : *list) EXPECT_EQ(item->SCRIPT, item->SCRIPT_ACTIVE);
    EXPECT_EQ(States(*conn), before);
}

}  // namespace
}  // namespace orvik::test
