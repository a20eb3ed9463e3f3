// Database information and the service manager, against the test server.
#include "framework/fb_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/connect.h"
#include "support/test_env.h"

namespace {

using orvik::test::TestEnv;

// Unlike the client tests' options, these set only the connect string, the credentials and the SQL
// dialect.
fb::AttachOptions RemoteOptions(const std::string& path, int dialect = 3) {
    const TestEnv& env = TestEnv::Get();
    fb::AttachOptions options;
    options.ConnectString = env.RemoteDatabase(path);
    options.User = env.User();
    options.Password = env.Password();
    options.Dialect = dialect;
    return options;
}

// The library named by the environment, taken from the cache that support/connect.h shares.
std::shared_ptr<fb::ClientLibrary> Client() {
    return orvik::test::SharedClientLibraries().Get(TestEnv::Get().ClientLibrary());
}

// The setting as a fresh attachment reads it from the database's header.
std::optional<bool> ForcedWrites(const std::string& path) {
    fb::Attachment att(Client(), RemoteOptions(path));
    return fb::ReadDatabaseInfo(att).ForcedWrites;
}

class FbServices : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here needs the server, so each one is skipped when none is known.
        if (!TestEnv::Get().HasServer()) GTEST_SKIP() << "no test server";
    }
};

TEST_F(FbServices, TheDatabaseTellsItsDialectOdsAndWriteMode) {
    // Each dialect gets a database of its own, created with that dialect.
    for (const int dialect : {1, 3}) {
        SCOPED_TRACE(dialect);
        const std::string path = TestEnv::Get().NewDatabasePath("info");
        const auto att = fb::Attachment::Create(Client(), RemoteOptions(path, dialect));
        const fb::DatabaseInfo info = fb::ReadDatabaseInfo(*att);
        EXPECT_EQ(info.SqlDialect, dialect);
        EXPECT_EQ(info.OdsMajor, 12);
        // ReadDatabaseInfo and the attachment agree on the ODS major version.
        EXPECT_EQ(info.OdsMajor, att->OdsMajor());
        EXPECT_TRUE(info.OdsMinor.has_value());
        EXPECT_EQ(info.ForcedWrites, true) << "a new database writes synchronously";
    }
}

TEST_F(FbServices, ForcedWritesGoOffAndOnAgain) {
    const std::string path = TestEnv::Get().NewDatabasePath("write_mode");
    const auto att = fb::Attachment::Create(Client(), RemoteOptions(path));
    const TestEnv& env = TestEnv::Get();

    // Built from the same connect string as the attachment. The service name is the server part
    // followed by :service_mgr, and the database name is the bare path.
    fb::Services services(*Client(), env.RemoteDatabase(path), env.User(), env.Password());
    EXPECT_EQ(services.ServiceName(), env.Host() + "/" + std::to_string(env.Port()) + ":service_mgr");
    EXPECT_EQ(services.DatabaseName(), path);

    services.SetForcedWrites(false);
    // Read through a new attachment, so the header itself has changed.
    EXPECT_EQ(ForcedWrites(path), false);
    EXPECT_EQ(fb::ReadDatabaseInfo(*att).ForcedWrites, false) << "an open attachment sees it too";
    services.SetForcedWrites(false);  // already off: nothing to do, no failure
    EXPECT_EQ(ForcedWrites(path), false);
    // Switched on again, the setting reads back true through a new attachment.
    services.SetForcedWrites(true);
    EXPECT_EQ(ForcedWrites(path), true);
}

TEST_F(FbServices, FailuresCarryTheServersMessage) {
    const TestEnv& env = TestEnv::Get();
    const std::string path = TestEnv::Get().NewDatabasePath("services_failures");
    fb::Attachment::Create(Client(), RemoteOptions(path))->Detach();

    try {
        // The wrong password is refused while the Services object is being constructed.
        fb::Services services(*Client(), env.RemoteDatabase(path), env.User(), env.Password() + "x");
        FAIL() << "a wrong password must be refused";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    }

    // Construction succeeds even for a missing database; the error comes only when an operation is
    // run, and its message names the path.
    fb::Services services(*Client(), env.RemoteDatabase(path + ".missing"), env.User(), env.Password());
    try {
        services.SetForcedWrites(false);
        FAIL() << "a missing database must be reported";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find(path + ".missing"), std::string::npos) << e.what();
    }

    EXPECT_THROW(fb::Services(*Client(), "inet://" + env.Host() + "/" + path, env.User(), env.Password()),
                 fb::Error);
}

}  // namespace
