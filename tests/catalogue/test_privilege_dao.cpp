// The reader of the source's roles and privileges against real Firebird 3
// databases: which roles are the source's own, the GRANT texts of every
// kind of privilege and grantee, and those texts giving a target with the
// same objects the very privileges the source has.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/privilege_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

// The objects, in both databases.
const char* const kObjects = R"(
CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), PRICE INTEGER);
CREATE TABLE LOG_ROWS (ID INTEGER);
CREATE VIEW CHEAP_ITEMS AS SELECT ID, NAME FROM ITEMS WHERE PRICE < 10;
SET TERM ^;
CREATE PROCEDURE COUNT_ITEMS RETURNS (N INTEGER) AS BEGIN SELECT COUNT(*) FROM ITEMS INTO :N; SUSPEND; END^
CREATE TRIGGER ITEMS_LOG FOR ITEMS AFTER INSERT AS BEGIN INSERT INTO LOG_ROWS VALUES (NEW.ID); END^
SET TERM ;^
ALTER TABLE ITEMS ADD CONSTRAINT ITEMS_PRICE CHECK (PRICE >= 0);
COMMIT;
)";

// The roles and the privileges, only in the source. USERS is one of the
// fixed roles every target gets anyway.
const char* const kGrants = R"(
CREATE ROLE CLERK;
CREATE ROLE "Auditor";
CREATE ROLE USERS;
GRANT SELECT ON ITEMS TO ROLE CLERK;
GRANT SELECT, INSERT, UPDATE (NAME, PRICE), REFERENCES (ID) ON ITEMS TO USER ALICE WITH GRANT OPTION;
GRANT DELETE ON ITEMS TO USER ALICE;
GRANT UPDATE ON ITEMS TO USER BOB;
GRANT SELECT ON CHEAP_ITEMS TO PUBLIC;
GRANT EXECUTE ON PROCEDURE COUNT_ITEMS TO ROLE "Auditor";
GRANT SELECT ON ITEMS TO PROCEDURE COUNT_ITEMS;
GRANT INSERT ON LOG_ROWS TO TRIGGER ITEMS_LOG;
GRANT SELECT ON ITEMS TO VIEW CHEAP_ITEMS;
GRANT CLERK TO USER ALICE WITH ADMIN OPTION;
GRANT "Auditor" TO USER BOB;
GRANT CLERK TO PUBLIC;
GRANT SELECT ON LOG_ROWS TO ROLE USERS;
COMMIT;
)";

// What the catalogue says of the privileges on user objects, grantor aside.
std::set<std::string> Privileges(veltra::TDBConnection& AConnection) {
    std::set<std::string> rows;
    AConnection.Query(
        "SELECT TRIM(P.RDB$USER), P.RDB$USER_TYPE, TRIM(P.RDB$PRIVILEGE), P.RDB$GRANT_OPTION, "
        "TRIM(P.RDB$RELATION_NAME), P.RDB$OBJECT_TYPE, TRIM(P.RDB$FIELD_NAME) FROM RDB$USER_PRIVILEGES P "
        "WHERE P.RDB$RELATION_NAME IN ('ITEMS', 'LOG_ROWS', 'CHEAP_ITEMS', 'COUNT_ITEMS', 'CLERK', 'Auditor')",
        {}, [](const auto&) {},
        [&](const std::vector<fb::Value>& row) {
            std::string line;
            for (const auto& value : row) line += (line.empty() ? "" : ",") + value.AsString();
            rows.insert(line);
        });
    return rows;
}

class PrivilegeReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestEnv::Get().HasServer()); }
    fb::ClientLibraries& FLibs = SharedClientLibraries();
};

TEST_F(PrivilegeReader, RolesAreTheSourcesOwn) {
    const std::string path = TestEnv::Get().NewDatabasePath("roles_source");
    CreateDatabase(path, std::string(kObjects) + kGrants);
    auto conn = ConnectTestDatabase(FLibs, path);
    TStructPrivilege_DAO dao(conn.get());

    // Neither RDB$ADMIN (the system's) nor USERS (the fixed role).
    auto roles = dao.LoadRoles(TTypeAction::ttaSave);
    ASSERT_NE(roles, nullptr);
    std::vector<std::string> scripts;
    for (const auto& item : *roles) scripts.push_back(item->SCRIPT);
    EXPECT_EQ(scripts, (std::vector<std::string>{R"(CREATE ROLE "Auditor";)", R"(CREATE ROLE "CLERK";)"}));

    auto drop = dao.LoadRoles(TTypeAction::ttaDrop);
    ASSERT_NE(drop, nullptr);
    for (const auto& item : *drop) ASSERT_NO_THROW(conn->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    conn->Commit();
    EXPECT_EQ((*drop)[1]->SCRIPT, R"(DROP ROLE "CLERK";)");
    EXPECT_EQ(dao.LoadRoles(TTypeAction::ttaDrop), nullptr);
}

TEST_F(PrivilegeReader, GrantsGiveATargetWithTheSameObjectsTheSourcesPrivileges) {
    const std::string sourcePath = TestEnv::Get().NewDatabasePath("grants_source");
    CreateDatabase(sourcePath, std::string(kObjects) + kGrants);
    auto source = ConnectTestDatabase(FLibs, sourcePath);
    TStructPrivilege_DAO dao(source.get());
    auto roles = dao.LoadRoles(TTypeAction::ttaSave);
    auto grants = dao.LoadList(TTypeAction::ttaSave);
    ASSERT_NE(roles, nullptr);
    ASSERT_NE(grants, nullptr);

    // One text per object, grantee and option, every kind of grantee; the
    // owner's own privileges are carried like any other.
    std::set<std::string> scripts;
    for (const auto& item : *grants) scripts.insert(item->SCRIPT);
    for (const char* expected : {
             R"(GRANT SELECT, INSERT, UPDATE ("NAME", "PRICE"), REFERENCES ("ID") ON "ITEMS" TO USER "ALICE" WITH GRANT OPTION;)",
             R"(GRANT DELETE ON "ITEMS" TO USER "ALICE";)",
             R"(GRANT UPDATE ON "ITEMS" TO USER "BOB";)",
             R"(GRANT SELECT ON "ITEMS" TO ROLE "CLERK";)",
             R"(GRANT SELECT ON "CHEAP_ITEMS" TO PUBLIC;)",
             R"(GRANT EXECUTE ON PROCEDURE "COUNT_ITEMS" TO ROLE "Auditor";)",
             R"(GRANT SELECT ON "ITEMS" TO PROCEDURE "COUNT_ITEMS";)",
             R"(GRANT INSERT ON "LOG_ROWS" TO TRIGGER "ITEMS_LOG";)",
             R"(GRANT SELECT ON "ITEMS" TO VIEW "CHEAP_ITEMS";)",
             R"(GRANT "CLERK" TO USER "ALICE" WITH ADMIN OPTION;)",
             R"(GRANT "Auditor" TO USER "BOB";)",
             R"(GRANT "CLERK" TO PUBLIC;)",
             R"(GRANT SELECT ON "LOG_ROWS" TO ROLE "USERS";)",
             R"(GRANT SELECT, INSERT, UPDATE, DELETE, REFERENCES ON "ITEMS" TO USER "SYSDBA" WITH GRANT OPTION;)",
         })
        EXPECT_TRUE(scripts.contains(expected)) << expected;
    // Nothing on the system's tables or roles.
    for (const auto& item : *grants) {
        EXPECT_NE(item->OBJECT_NAME.rfind("RDB$", 0), 0u) << item->SCRIPT;
        EXPECT_NE(item->OBJECT_NAME.rfind("MON$", 0), 0u) << item->SCRIPT;
    }
    for (const auto& item : *grants)
        if (item->SCRIPT == R"(GRANT "CLERK" TO USER "ALICE" WITH ADMIN OPTION;)") {
            EXPECT_EQ(item->GRANTEE, "ALICE");
            EXPECT_EQ(item->GRANTEE_TYPE, TStructPrivilege_DAO::kGranteeUser);
        }

    // Run on a target with the same objects (and its fixed role USERS),
    // roles first: the catalogue holds the same privileges.
    const std::string targetPath = TestEnv::Get().NewDatabasePath("grants_target");
    CreateDatabase(targetPath, std::string(kObjects) + "CREATE ROLE USERS;\nCOMMIT;\n");
    auto target = ConnectTestDatabase(FLibs, targetPath);
    for (const auto* list : {roles.get(), grants.get()})
        for (const auto& item : *list) ASSERT_NO_THROW(target->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    target->Commit();
    EXPECT_EQ(Privileges(*target), Privileges(*source));

    // Given again, nothing changes.
    for (const auto& item : *grants) ASSERT_NO_THROW(target->ExecSQL(item->SCRIPT)) << item->SCRIPT;
    target->Commit();
    EXPECT_EQ(Privileges(*target), Privileges(*source));

    // The drop form has no texts: privileges leave with their objects.
    auto drop = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(drop, nullptr);
    for (const auto& item : *drop) EXPECT_EQ(item->SCRIPT, "") << item->KEY;
}

TEST_F(PrivilegeReader, KnownUsersAreTheServersUsers) {
    const std::string path = TestEnv::Get().NewDatabasePath("grants_users");
    CreateDatabase(path, "COMMIT;");
    auto conn = ConnectTestDatabase(FLibs, path);
    TStructPrivilege_DAO dao(conn.get());
    const auto users = dao.KnownUsers();
    EXPECT_TRUE(users.contains("SYSDBA"));
    EXPECT_FALSE(users.contains("ALICE"));
}

}  // namespace
}  // namespace orvik::test
