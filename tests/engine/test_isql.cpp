// Creating and dropping the target through isql: the script texts, the
// process runner, and real runs of isql-fb against the test server.
#include "engine/isql.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/struct_controller.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::TestEnv;

const std::string kErrorStart = "Erro de conexão:  error raised, with message : ";

// One loaded client library for every test of this file: each load takes a
// link-map namespace of its own, and a process has few of them.
fb::ClientLibraries& Libraries() {
    static fb::ClientLibraries libraries;
    return libraries;
}

// What the window sends for the target.
TConnParams WindowValues() {
    TConnParams p;
    p.Init();
    p.Dialect = "3";
    p.CharacterSet = "ISO8859_1";
    p.DefCharacterSet = "ISO8859_1";
    p.ClientLibPath = "fbclient3.dll";
    p.Database = "C:\\Dados\\DESTINO.FDB";
    p.PageSize = "16384";
    p.Username = "SYSDBA";
    p.Password = "brickfern";
    return p;
}

TEST(IsqlScripts, TextsForTheWindowsValues) {
    const TConnParams p = WindowValues();
    EXPECT_EQ(IsqlCreateScript(p),
              " SET SQL DIALECT 3;\r\n"
              " SET NAMES ISO8859_1;\r\n"
              " SET CLIENTLIB 'fbclient3.dll';\r\n"
              " CREATE DATABASE 'C:\\Dados\\DESTINO.FDB'   PAGE_SIZE 16384   DEFAULT CHARACTER SET ISO8859_1;\r\n"
              " COMMIT;\r\n"
              " QUIT;\r\n");
    EXPECT_EQ(IsqlUserScript(p),
              " CONNECT \"C:\\Dados\\DESTINO.FDB\"   USER SYSDBA\r\n"
              "; CREATE USER SYSDBA\r\n"
              "   PASSWORD 'brickfern'   USING PLUGIN SRP;\r\n"
              " COMMIT;\r\n"
              " QUIT;\r\n");
    // The password reaches isql through its environment.
    EXPECT_EQ(IsqlDropScript(p),
              " CONNECT \"C:\\Dados\\DESTINO.FDB\"   USER SYSDBA;\r\n"
              " DROP DATABASE;\r\n"
              " COMMIT;\r\n"
              " QUIT;\r\n");
}

TEST(IsqlScripts, ValuesAreQuotedAsTheStatementNeedsThem) {
    struct Case {
        const char* Name;
        std::string Database, Username, Password;
        std::vector<std::string> InCreate, InUser, InDrop;
        std::string NotInDrop;
    };
    const std::vector<Case> cases{
        {"path with a single quote, a blank and a semicolon",
         "/data/o'brien; x.fdb", "SYSDBA", "brickfern",
         {" CREATE DATABASE '/data/o''brien; x.fdb'   PAGE_SIZE"},
         {" CONNECT \"/data/o'brien; x.fdb\"   USER SYSDBA\r\n"},
         {" CONNECT \"/data/o'brien; x.fdb\"   USER SYSDBA;\r\n"},
         "brickfern"},
        {"path with a double quote", "/data/a\"b.fdb", "SYSDBA", "x",
         {" CREATE DATABASE '/data/a\"b.fdb'"},
         {" CONNECT '/data/a\"b.fdb'   USER SYSDBA\r\n"},
         {" CONNECT '/data/a\"b.fdb'   USER SYSDBA;\r\n"},
         ""},
        {"password with a single quote and a semicolon", "/d/t.fdb", "SYSDBA", "pa'ss; word",
         {},
         {"   PASSWORD 'pa''ss; word'   USING PLUGIN SRP;\r\n"},
         {},
         "pa'ss"},
        {"user name that is not a plain identifier", "/d/t.fdb", "ana maria", "x",
         {},
         {" CONNECT \"/d/t.fdb\"   USER 'ana maria'\r\n", "; CREATE USER \"ana maria\"\r\n"},
         {"   USER 'ana maria';\r\n"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TConnParams p = WindowValues();
        p.Database = c.Database;
        p.Username = c.Username;
        p.Password = c.Password;
        const std::string create = IsqlCreateScript(p), user = IsqlUserScript(p), drop = IsqlDropScript(p);
        for (const auto& part : c.InCreate) {
            EXPECT_NE(create.find(part), std::string::npos) << create;
        }
        for (const auto& part : c.InUser) {
            EXPECT_NE(user.find(part), std::string::npos) << user;
        }
        for (const auto& part : c.InDrop) {
            EXPECT_NE(drop.find(part), std::string::npos) << drop;
        }
        if (!c.NotInDrop.empty()) {
            EXPECT_EQ(drop.find(c.NotInDrop), std::string::npos) << drop;
        }
        EXPECT_EQ(create.find(c.Password), std::string::npos) << create;
    }
}

TEST(IsqlScripts, ValuesThatWouldChangeTheScriptAreRefused) {
    struct Case {
        const char* Name;
        void (*Change)(TConnParams&);
        std::string (*Script)(const TConnParams&);
    };
    const std::vector<Case> cases{
        {"dialect with a statement", [](TConnParams& p) { p.Dialect = "3; DROP DATABASE"; }, IsqlCreateScript},
        {"page size not a number", [](TConnParams& p) { p.PageSize = "16384 x"; }, IsqlCreateScript},
        {"character set with a blank", [](TConnParams& p) { p.CharacterSet = "ISO8859_1 X"; }, IsqlCreateScript},
        {"default character set with a semicolon", [](TConnParams& p) { p.DefCharacterSet = "NONE;"; },
         IsqlCreateScript},
        {"empty database", [](TConnParams& p) { p.Database.clear(); }, IsqlCreateScript},
        {"path with both quotes", [](TConnParams& p) { p.Database = "/d/a'b\"c.fdb"; }, IsqlDropScript},
        {"path with a line break", [](TConnParams& p) { p.Database = "/d/a\r\nQUIT;.fdb"; }, IsqlCreateScript},
        {"password with a line break", [](TConnParams& p) { p.Password = "a\nb"; }, IsqlUserScript},
        {"empty user", [](TConnParams& p) { p.Username.clear(); }, IsqlUserScript},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TConnParams p = WindowValues();
        c.Change(p);
        EXPECT_THROW(c.Script(p), TIsqlValueError);
    }
}

// ---- the process runner ------------------------------------------------------

TEST(ExecAndWait, PassesArgumentsUnchangedAndCollectsOutputAndExitCode) {
    const auto printed = ExecAndWait({"printf", "%s|", "a b", "c'd\"e;f", "$HOME"}, "");
    EXPECT_EQ(printed.ExitCode, 0);
    EXPECT_EQ(printed.Output, "a b|c'd\"e;f|$HOME|");

    const auto failed = ExecAndWait({"ls", "/no/such/folder/at/all"}, "");
    EXPECT_NE(failed.ExitCode, 0);
    EXPECT_NE(failed.Output.find("/no/such/folder/at/all"), std::string::npos) << failed.Output;  // standard error

    const std::string folder = TestEnv::Get().TempDir();
    const auto where = ExecAndWait({"pwd"}, folder);
    EXPECT_EQ(where.Output, fs::canonical(folder).string() + "\n");
}

TEST(ExecAndWait, GivesTheChildItsOwnCredentials) {
    ::setenv("ISC_PASSWORD", "inherited-secret", 1);
    ::setenv("ISC_USER", "INHERITED", 1);
    const auto run = ExecAndWait({"env"}, "", {{"ISC_USER", "ALICE"}, {"ISC_PASSWORD", ""}});
    ::unsetenv("ISC_PASSWORD");
    ::unsetenv("ISC_USER");
    EXPECT_NE(run.Output.find("\nISC_USER=ALICE\n"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("ISC_PASSWORD"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("INHERITED"), std::string::npos) << run.Output;
}

TEST(ExecAndWait, AProgramThatCannotStartIsNamed) {
    for (const std::string program : {"/nowhere/bin/isql-fb", "no-such-isql-program"}) {
        try {
            ExecAndWait({program, "-input", "x.sql"}, "");
            ADD_FAILURE() << program << " started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(program), std::string::npos) << e.what();
        }
    }
}

// ---- real runs of isql-fb ---------------------------------------------------------

class IsqlOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& env = TestEnv::Get();
        if (!env.HasServer()) GTEST_SKIP() << "no test server";
        // A folder of its own: the scripts are written there.
        Folder = fs::path(env.NewDatabasePath("isql")).parent_path().string() + "/";
    }

    // The target settings as the window sends them, the database named
    // through the test server.
    TConnParams Target(const std::string& APath) const {
        const auto& env = TestEnv::Get();
        TConnParams p;
        p.Init();
        p.ConnectionDefName = "FB3";
        p.DriverID = "FB3";
        p.CharacterSet = "ISO8859_1";
        p.DefCharacterSet = "ISO8859_1";
        p.ClientLibPath = env.ClientLibrary();
        p.VendorLib = env.ClientLibrary();
        p.Database = env.RemoteDatabase(APath);
        p.Username = env.User();
        p.Password = env.Password();
        p.PathISQL = DefaultIsql();
        return p;
    }

    static std::string Slurp(const fs::path& APath) {
        std::ifstream in(APath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static unsigned Mode(const fs::path& APath) {
        struct stat info {};
        ::stat(APath.c_str(), &info);
        return info.st_mode & 0777;
    }

    std::string Folder;
};

TEST_F(IsqlOnServer, CreatesThenDropsARealDatabase) {
    TStruct_Controller engine(Libraries());
    const std::string path = Folder + "it's a target; new.fdb";
    const TConnParams p = Target(path);

    ASSERT_EQ(engine.CreateFirebirdDB(Folder, p), "");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(engine.TestConnection(p), "");
    // No password is left on disk; what stays is readable by its owner only.
    EXPECT_FALSE(fs::exists(Folder + "user.sql"));
    ASSERT_TRUE(fs::exists(Folder + "create.sql"));
    EXPECT_EQ(Mode(Folder + "create.sql"), 0600u);
    EXPECT_EQ(Slurp(Folder + "create.sql").find(p.Password), std::string::npos);

    // Creating a database that exists ends well when it takes a connection.
    EXPECT_EQ(engine.CreateFirebirdDB(Folder, p), "");

    EXPECT_EQ(engine.DropFirebirdDB(Folder, p), "");
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(fs::exists(Folder + "drop.sql"));
    EXPECT_EQ(Mode(Folder + "drop.sql"), 0600u);
    EXPECT_EQ(Slurp(Folder + "drop.sql").find(p.Password), std::string::npos);
}

TEST_F(IsqlOnServer, DropReportsWhatIsqlSaidWhenNothingWasDropped) {
    TStruct_Controller engine(Libraries());

    // A database that does not exist.
    const std::string absent = Folder + "absent.fdb";
    const std::string missing = engine.DropFirebirdDB(Folder, Target(absent));
    EXPECT_EQ(missing.rfind(kErrorStart + "isql (drop.sql) ended with exit code", 0), 0u) << missing;
    EXPECT_NE(missing.find("absent.fdb"), std::string::npos) << missing;

    // A wrong password: the database stays.
    const std::string existing = TestEnv::Get().NewDatabasePath("isql_keep");
    test::CreateDatabase(existing, "COMMIT;");
    TConnParams wrong = Target(existing);
    wrong.Password = "definitely-wrong";
    const std::string refused = engine.DropFirebirdDB(Folder, wrong);
    EXPECT_EQ(refused.rfind(kErrorStart, 0), 0u) << refused;
    EXPECT_NE(refused.find("password"), std::string::npos) << refused;
    EXPECT_TRUE(fs::exists(existing));
}

TEST_F(IsqlOnServer, CreateFailuresCarryIsqlsText) {
    TStruct_Controller engine(Libraries());

    // isql is not where the settings say.
    TConnParams noIsql = Target(Folder + "never.fdb");
    noIsql.PathISQL = "/nowhere/bin/isql-fb";
    const std::string notStarted = engine.CreateFirebirdDB(Folder, noIsql);
    EXPECT_EQ(notStarted.rfind(kErrorStart, 0), 0u) << notStarted;
    EXPECT_NE(notStarted.find("/nowhere/bin/isql-fb"), std::string::npos) << notStarted;
    EXPECT_FALSE(fs::exists(Folder + "never.fdb"));

    // A folder that does not exist: the test connection fails and isql's
    // own message follows it.
    const std::string result = engine.CreateFirebirdDB(Folder, Target(Folder + "no/such/folder/t.fdb"));
    EXPECT_EQ(result.rfind(kErrorStart, 0), 0u) << result;
    EXPECT_NE(result.find("isql (create.sql) ended with exit code"), std::string::npos) << result;
    EXPECT_FALSE(fs::exists(Folder + "user.sql"));
}

}  // namespace
}  // namespace orvik
