// The converter's record in the target (ORVIK$RUN_STATE) against real
// databases on the test server: one run holds a target at a time, what a run
// recorded as switched off is switched on again by the next one, and no
// reader ever meets the table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/data_dao.h"
#include "catalogue/domain_dao.h"
#include "catalogue/table_dao.h"
#include "engine/run_state.h"
#include "framework/fb_services.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

using test::TestEnv;

fb::ClientLibraries& Libraries() {
    static fb::ClientLibraries libraries;
    return libraries;
}

class RunStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& env = TestEnv::Get();
        if (!env.HasServer()) GTEST_SKIP() << "no test server";
        Path = env.NewDatabasePath("run_state");
        test::CreateDatabase(Path,
                             "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n"
                             "SET TERM ^ ;\n"
                             "CREATE TRIGGER TRG_A FOR T ACTIVE BEFORE INSERT AS BEGIN END^\n"
                             "CREATE TRIGGER \"Trg \"\"b\"\"\" FOR T ACTIVE AFTER INSERT AS BEGIN END^\n"
                             "CREATE TRIGGER TRG_GONE FOR T ACTIVE BEFORE UPDATE AS BEGIN END^\n"
                             "CREATE TRIGGER TRG_OFF FOR T INACTIVE BEFORE DELETE AS BEGIN END^\n"
                             "SET TERM ; ^\n"
                             "COMMIT;\n",
                             "ISO8859_1");
        Connection = test::ConnectTestDatabase(Libraries(), Path, "ISO8859_1");
    }

    const veltra::TConnectionSettings& Settings() const { return Connection->Settings(); }
    std::unique_ptr<TRunState> NewState() { return std::make_unique<TRunState>(Libraries(), Settings()); }

    std::string Query(const std::string& ASql) {
        std::string text;
        auto connection = test::ConnectTestDatabase(Libraries(), Path, "ISO8859_1");
        connection->Query(ASql, {}, [](const auto&) {}, [&](const std::vector<fb::Value>& row) {
            for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + row[i].AsString();
            text += " ";
        });
        return text;
    }
    std::string TriggerStates() {
        return Query("SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                     "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1");
    }

    std::string Path;
    std::unique_ptr<veltra::TDBConnection> Connection;
};

TEST_F(RunStateTest, ASecondRunIsRefusedAtOnceAndNamesTheHolderUntilTheHolderGoes) {
    // However the holder goes, its claim goes with it.
    const std::vector<std::pair<std::string, std::function<void(TRunState&)>>> endings{
        {"released at its end", [](TRunState& AState) { AState.Release(); }},
        {"its connection dropped (a killed runner)", [](TRunState& AState) { AState.Attachment().Abort(); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        auto holder = NewState();
        holder->Claim();
        auto second = NewState();
        const auto started = std::chrono::steady_clock::now();
        try {
            second->Claim();
            ADD_FAILURE() << "a second claim was taken";
        } catch (const TTargetBusy& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("host " + holder->Self().Host), std::string::npos) << message;
            EXPECT_NE(message.find("process " + std::to_string(::getpid())), std::string::npos) << message;
            EXPECT_NE(message.find("started " + holder->Self().Started), std::string::npos) << message;
            EXPECT_FALSE(holder->Self().Started.empty());
        }
        // No wait on the holder's lock (a generous bound, not a speed goal).
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

        end(*holder);
        // A dropped connection takes the server a moment to roll back.
        bool claimed = false;
        for (int attempt = 0; attempt < 50 && !claimed; ++attempt) {
            try {
                second->Claim();
                claimed = true;
            } catch (const TTargetBusy&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        EXPECT_TRUE(claimed);
        EXPECT_EQ(Query("SELECT PROCESS_ID FROM ORVIK$RUN_STATE WHERE ITEM = 'HOLDER'"),
                  std::to_string(::getpid()) + " ");
        second->Release();
        EXPECT_EQ(Query("SELECT COUNT(*) FROM ORVIK$RUN_STATE WHERE ITEM = 'HOLDER'"), "0 ");
    }
}

TEST_F(RunStateTest, AHolderThatStoppedAnsweringLosesItsClaim) {
    // A machine that vanished without closing its connection: the server
    // still holds the lock, but the holder's time is no longer refreshed.
    auto holder = NewState();
    holder->Claim();
    test::ExecuteScript(Path, "UPDATE ORVIK$RUN_STATE SET SEEN = DATEADD(-1 HOUR TO CURRENT_TIMESTAMP) "
                              "WHERE ITEM = 'HOLDER'; COMMIT;");
    auto next = NewState();
    ASSERT_NO_THROW(next->Claim());
    // The old holder's connection was ended by the new run.
    EXPECT_THROW(fb::ReadDatabaseInfo(holder->Attachment()), fb::Error);
}

TEST_F(RunStateTest, TriggersARunRecordedAsSwitchedOffTheNextRunSwitchesOnAgain) {
    const std::string before = TriggerStates();
    ASSERT_EQ(before, "TRG_A|0 TRG_GONE|0 TRG_OFF|1 Trg \"b\"|0 ");
    {
        // A run records, then switches, then dies before it switches back.
        auto run = NewState();
        run->Claim();
        run->RecordTriggersOff(state_txt::StepCopy, {"TRG_A", "Trg \"b\"", "TRG_GONE"});
        test::ExecuteScript(Path, "ALTER TRIGGER TRG_A INACTIVE; ALTER TRIGGER \"Trg \"\"b\"\"\" INACTIVE;\n"
                                  "DROP TRIGGER TRG_GONE; COMMIT;");
        EXPECT_TRUE(run->HasTriggerRecords());
        run->Attachment().Abort();
    }

    auto next = NewState();
    next->Claim();
    const TLeftover leftover = next->RestoreLeftover();
    EXPECT_TRUE(leftover.Found);
    EXPECT_EQ(leftover.Step, "the copy");
    EXPECT_EQ(leftover.Triggers, 2);
    EXPECT_EQ(leftover.MissingTriggers, 1);
    EXPECT_EQ(leftover.ForcedWrites, TLeftWrites::None);
    EXPECT_EQ(leftover.Run.ProcessId, ::getpid());
    EXPECT_EQ(leftover.Text(), "the previous run (host " + next->Self().Host + ", process " +
                                   std::to_string(::getpid()) + ", started " + leftover.Run.Started +
                                   ") stopped during the copy: 2 triggers restored (1 recorded "
                                   "trigger is no longer on the target)");

    // Back as they were; the trigger that was off stays off; the record is gone.
    EXPECT_EQ(TriggerStates(), "TRG_A|0 TRG_OFF|1 Trg \"b\"|0 ");
    EXPECT_FALSE(next->HasTriggerRecords());
    EXPECT_FALSE(next->RestoreLeftover().Found);
}

TEST_F(RunStateTest, NoReaderMeetsTheTable) {
    // What the readers list for a drop and for a copy, before and after the
    // table exists, is the same.
    auto lists = [this] {
        std::vector<std::string> names;
        TStructTable_DAO tables(Connection.get());
        TStructData_DAO data(Connection.get());
        TStructDomain_DAO domains(Connection.get());
        for (const TTypeAction action : {TTypeAction::ttaDrop, TTypeAction::ttaSave}) {
            const auto tableList = tables.LoadList(action, true);
            for (const auto& table : *tableList) names.push_back(table->RELATION_NAME + table->SCRIPT);
            const auto dataList = data.LoadList(action);
            for (const auto& item : *dataList) names.push_back(item->KEY + item->SCRIPT);
            const auto domainList = domains.LoadList(action);
            for (const auto& domain : *domainList) names.push_back(domain->DM_NAME + domain->DM_SCRIPT);
        }
        return names;
    };
    const auto without = lists();
    auto state = NewState();
    state->Claim();
    const auto with = lists();
    EXPECT_EQ(with, without);
    for (const auto& name : with) EXPECT_EQ(name.find("ORVIK$"), std::string::npos) << name;
}

}  // namespace
}  // namespace orvik
