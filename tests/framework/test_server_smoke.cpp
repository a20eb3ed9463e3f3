// The private test server answers, and fixture databases can be built and
// queried through it with isql-fb.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

TEST(TestServer, IsKnownAndListensOnLoopback) {
    const TestEnv& env = TestEnv::Get();
    ASSERT_TRUE(env.HasServer()) << "ORVIK_TEST_FB_* are not set and $ORVIK_TEST_HOME/env is missing";
    EXPECT_EQ(env.Host(), "127.0.0.1");
    EXPECT_EQ(env.RemoteDatabase("/x/y.fdb"), "127.0.0.1/" + std::to_string(env.Port()) + ":/x/y.fdb");
    EXPECT_TRUE(std::filesystem::is_directory(env.TempDir()));
}

// Runs without a server check, since only paths are made. Two calls with the same stem give
// distinct paths inside TempDir. A bare stem gets ".fdb" appended, a name with its own extension
// keeps it, and a slash in the name throws invalid_argument. No file exists yet at the returned
// path.
TEST(TestServer, NewDatabasePathsAreDistinctAndFree) {
    const TestEnv& env = TestEnv::Get();
    const std::string a = env.NewDatabasePath("source");
    const std::string b = env.NewDatabasePath("source");
    EXPECT_NE(a, b);
    EXPECT_EQ(std::filesystem::path(a).filename(), "source.fdb");
    EXPECT_EQ(std::filesystem::path(env.NewDatabasePath("t.gdb")).filename(), "t.gdb");
    EXPECT_FALSE(std::filesystem::exists(a));
    // rfind with start position 0 only matches at the front, so a result of 0 means the path
    // starts with TempDir plus a slash.
    EXPECT_EQ(a.rfind(env.TempDir() + "/", 0), 0u);
    EXPECT_THROW(env.NewDatabasePath("a/b"), std::invalid_argument);
}

TEST(TestServer, CreatesAFixtureDatabaseAndReadsItBack) {
    const TestEnv& env = TestEnv::Get();
    ASSERT_TRUE(env.HasServer());
    const std::string path = env.NewDatabasePath("smoke");
    // The last argument is the character set; the second query below reads it back from
    // RDB$DATABASE to prove it was applied.
    ASSERT_NO_THROW(CreateDatabase(path,
                                   "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n"
                                   "INSERT INTO T VALUES (1, 'first');\n"
                                   "COMMIT;",
                                   "ISO8859_1"));
    EXPECT_TRUE(std::filesystem::exists(path));

    // ExecuteScript returns the tool's printed text, so the checks look for substrings rather than
    // an exact layout.
    const std::string output = ExecuteScript(
        path, "SELECT NAME FROM T WHERE ID = 1;\n"
              "SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE;");
    EXPECT_NE(output.find("first"), std::string::npos) << output;
    EXPECT_NE(output.find("ISO8859_1"), std::string::npos) << output;
}

TEST(TestServer, ReportsTheFailingStatement) {
    const TestEnv& env = TestEnv::Get();
    ASSERT_TRUE(env.HasServer());
    const std::string path = env.NewDatabasePath("broken");
    // FAIL records the failure and returns from the test, so the catch only runs when
    // CreateDatabase threw.
    try {
        CreateDatabase(path, "CREATE TABLE T (ID INTEGER);\nINSERT INTO NO_SUCH_TABLE VALUES (1);\nCOMMIT;");
        FAIL() << "a failing statement must throw";
    } catch (const std::runtime_error& e) {
        // The message must carry the failing statement's own text, here the unknown table name,
        // not just a generic error.
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
    }
    // A second database on the same path is refused: the file exists now.
    EXPECT_THROW(CreateDatabase(path, ""), std::runtime_error);
}

}  // namespace
}  // namespace orvik::test
