// Creating and dropping the target through isql: the script texts, the
// process runner, isql's client library and output, and real runs of
// isql-fb against the test server (and, where SYSDBA's password must
// change, a server of the test's own).
#include "engine/isql.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/struct_controller.h"
#include "framework/sql_text.h"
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
    // No SET CLIENTLIB: isql 3 does not know it (the library is chosen
    // when isql starts).
    EXPECT_EQ(IsqlCreateScript(p),
              " SET SQL DIALECT 3;\r\n"
              " SET NAMES ISO8859_1;\r\n"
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
        std::string Server, Port;
    };
    const std::vector<Case> cases{
        {"a server and its port: every script names them", "/srv/db/t.fdb", "SYSDBA", "brickfern",
         {" CREATE DATABASE 'db.example/3051:/srv/db/t.fdb'   PAGE_SIZE"},
         {" CONNECT \"db.example/3051:/srv/db/t.fdb\"   USER SYSDBA\r\n"},
         {" CONNECT \"db.example/3051:/srv/db/t.fdb\"   USER SYSDBA;\r\n"},
         "",
         "db.example", "3051"},
        {"a server without a port", "C:\\Dados\\T.FDB", "SYSDBA", "brickfern",
         {" CREATE DATABASE 'db.example:C:\\Dados\\T.FDB'"},
         {" CONNECT \"db.example:C:\\Dados\\T.FDB\"   USER"},
         {" CONNECT \"db.example:C:\\Dados\\T.FDB\"   USER"},
         "",
         "db.example", ""},
        {"password with letters beyond ASCII: a UTF-8 literal", "/d/t.fdb", "SYSDBA", "p\xc3\xa4'ss\xe2\x82\xac",
         {},
         {"   PASSWORD _UTF8 'p\xc3\xa4''ss\xe2\x82\xac'   USING PLUGIN SRP;\r\n"},
         {},
         "p\xc3\xa4", "", ""},
        {"path with a single quote, a blank and a semicolon",
         "/data/o'brien; x.fdb", "SYSDBA", "brickfern",
         {" CREATE DATABASE '/data/o''brien; x.fdb'   PAGE_SIZE"},
         {" CONNECT \"/data/o'brien; x.fdb\"   USER SYSDBA\r\n"},
         {" CONNECT \"/data/o'brien; x.fdb\"   USER SYSDBA;\r\n"},
         "brickfern", "", ""},
        {"path with a double quote", "/data/a\"b.fdb", "SYSDBA", "x",
         {" CREATE DATABASE '/data/a\"b.fdb'"},
         {" CONNECT '/data/a\"b.fdb'   USER SYSDBA\r\n"},
         {" CONNECT '/data/a\"b.fdb'   USER SYSDBA;\r\n"},
         "", "", ""},
        {"password with a single quote and a semicolon", "/d/t.fdb", "SYSDBA", "pa'ss; word",
         {},
         {"   PASSWORD 'pa''ss; word'   USING PLUGIN SRP;\r\n"},
         {},
         "pa'ss", "", ""},
        {"user name that is not a plain identifier", "/d/t.fdb", "ana maria", "x",
         {},
         {" CONNECT \"/d/t.fdb\"   USER 'ana maria'\r\n", "; CREATE USER \"ana maria\"\r\n"},
         {"   USER 'ana maria';\r\n"},
         "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TConnParams p = WindowValues();
        p.Database = c.Database;
        p.Username = c.Username;
        p.Password = c.Password;
        p.Server = c.Server;
        p.Port = c.Port;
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
        {"password that is not UTF-8", [](TConnParams& p) { p.Password = "p\xe4ss"; }, IsqlUserScript},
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

TEST(ExecAndWait, GivesTheProgramItsInputEvenWhenItReadsNone) {
    const auto echoed = ExecAndWait({"cat"}, "", {}, "line one\r\nline 'two'; \xc3\xa4\n");
    EXPECT_EQ(echoed.ExitCode, 0);
    EXPECT_EQ(echoed.Output, "line one\r\nline 'two'; \xc3\xa4\n");
    // A program that ends without reading: more than a pipe holds, and no
    // SIGPIPE for the caller.
    const auto ignored = ExecAndWait({"true"}, "", {}, std::string(1 << 20, 'x'));
    EXPECT_EQ(ignored.ExitCode, 0);
}

TEST(ExecAndWait, TheProgramStartsWithDefaultSignalsInAGroupOfItsOwn) {
    // The runner's interrupt watch blocks TERM, INT and HUP in every thread,
    // and the runner ignores SIGPIPE: isql must not inherit either.
    sigset_t term, saved;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &saved);
    const auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    const auto signals = ExecAndWait({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, "");
    ::signal(SIGPIPE, oldPipe);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_EQ(signals.Output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");

    // Process id and process group of the program itself.
    const auto group = ExecAndWait({"sh", "-c", "cut -d' ' -f1,5 /proc/$$/stat"}, "");
    const auto blank = group.Output.find(' ');
    ASSERT_NE(blank, std::string::npos) << group.Output;
    EXPECT_EQ(group.Output.substr(0, blank) + "\n", group.Output.substr(blank + 1));
}

TEST(ExecAndWait, AStopEndsTheProgramAndItsChildren) {
    struct Case {
        const char* Name;
        std::vector<std::string> Program;
    };
    const std::vector<Case> cases{
        {"a program that waits", {"sleep", "600"}},
        // TERM ignored by the shell and the sleep it starts: KILL follows.
        {"a program that ignores TERM", {"sh", "-c", "trap '' TERM; sleep 600; sleep 600"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::atomic<int> asked{0};
        const auto start = std::chrono::steady_clock::now();
        // The stop comes on the third question: the program runs by then.
        const auto run = ExecAndWait(c.Program, "", {}, {}, [&] { return ++asked >= 3; });
        EXPECT_TRUE(run.Stopped);
        EXPECT_EQ(run.ExitCode, -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
}

// ---- isql's output and its client library --------------------------------------

TEST(IsqlOutput, EachFailedStatementIsABlockOfItsOwn) {
    // As isql -q -m -b writes it (CR LF when the lines come from a script
    // read on standard input).
    const std::string output =
        "Statement failed, SQLSTATE = 08001\r\n"
        "I/O error during \"open O_CREAT\" operation for file \"/nonexist/x.fdb\"\r\n"
        "-Error while trying to create file\r\n"
        "-No such file or directory\r\n"
        "After line 2 in file /tmp/create.sql\r\n"
        "\r\n"
        "Command error: SET CLIENTLIB 'x'\n"
        "Statement failed, SQLSTATE = 23000\n"
        "add record error\n"
        "-violation of PRIMARY or UNIQUE KEY constraint \"INTEG_5\" on table \"PLG$SRP\"\n"
        "After line 4 in file /dev/stdin\n";
    const TIsqlReport report = ReadIsqlOutput(output);
    ASSERT_EQ(report.Failures.size(), 2u);
    EXPECT_EQ(report.Failures[0].SqlState, "08001");
    EXPECT_EQ(report.Failures[0].Text,
              "Statement failed, SQLSTATE = 08001\n"
              "I/O error during \"open O_CREAT\" operation for file \"/nonexist/x.fdb\"\n"
              "-Error while trying to create file\n"
              "-No such file or directory\n"
              "After line 2 in file /tmp/create.sql\n");
    EXPECT_EQ(report.Failures[1].SqlState, "23000");
    EXPECT_EQ(report.Other, "Command error: SET CLIENTLIB 'x'\n");
    EXPECT_TRUE(ReadIsqlOutput("\n\r\n").Failures.empty());
    EXPECT_EQ(ReadIsqlOutput("\n\r\n").Other, "");
}

// The file of the client library isql-fb loads on its own.
std::string IsqlOwnClientLibrary() {
    const auto run = ExecAndWait({"ldd", DefaultIsql()}, "");
    std::smatch found;
    if (!std::regex_search(run.Output, found, std::regex(R"(libfbclient\.so\.2 => (\S+))"))) return {};
    return fs::canonical(found[1].str()).string();
}

TEST(IsqlClientLibrary, IsqlLoadsTheLibraryTheTargetNames) {
    TConnParams p = WindowValues();
    // The defaults, by any name, are isql's own library.
    for (const std::string name : {"fbclient3.dll", "fbclient.dll", "libfbclient.so.2"}) {
        p.ClientLibPath = name;
        EXPECT_TRUE(TIsqlClientLibrary(p).Environment().empty()) << name;
    }

    p.ClientLibPath = TestEnv::Get().TempDir() + "/no such/libfbclient.so";
    try {
        TIsqlClientLibrary missing(p);
        ADD_FAILURE() << "a missing library was taken";
    } catch (const TIsqlValueError& e) {
        EXPECT_NE(std::string(e.what()).find(p.ClientLibPath), std::string::npos) << e.what();
    }

    const std::string own = IsqlOwnClientLibrary();
    ASSERT_FALSE(own.empty());
    const fs::path copy = fs::path(TestEnv::Get().TempDir()) / "a client's folder" / "libfbclient-copy.so";
    fs::create_directories(copy.parent_path());
    fs::copy_file(own, copy, fs::copy_options::overwrite_existing);
    p.ClientLibPath = copy.string();
    std::string folder;
    {
        const TIsqlClientLibrary library(p);
        ASSERT_EQ(library.Environment().size(), 1u);
        EXPECT_EQ(library.Environment()[0].first, "LD_LIBRARY_PATH");
        folder = library.Environment()[0].second.substr(0, library.Environment()[0].second.find(':'));
        const auto linked = ExecAndWait({"ldd", DefaultIsql()}, "", library.Environment());
        EXPECT_NE(linked.Output.find("libfbclient.so.2 => " + folder + "/libfbclient.so.2"), std::string::npos)
            << linked.Output;
        EXPECT_EQ(fs::canonical(folder + "/libfbclient.so.2"), fs::canonical(copy));
    }
    EXPECT_FALSE(fs::exists(folder));
}

// ---- real runs of isql-fb ---------------------------------------------------------

// The engine with what it reports on the process log.
struct TEngineWithNotes {
    TStruct_Controller Engine{Libraries()};
    std::vector<std::string> Notes;

    TEngineWithNotes() {
        Engine.SetFunctionCallBack([this](TRecParams AParams) {
            if (AParams.Log.LogType == TLogType::tlProcess) Notes.push_back(AParams.Log.LogMessage);
        });
    }
    std::string AllNotes() const {
        std::string text;
        for (const auto& note : Notes) text += note + "\n";
        return text;
    }
};

bool Contains(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

// A program standing in for isql: a shell script in AFOLDER.
std::string FakeIsql(const std::string& AFolder, const std::string& ABody) {
    const std::string path = AFolder + "fake-isql";
    std::ofstream(path) << "#!/bin/sh\n" << ABody << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

class IsqlOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& env = TestEnv::Get();
        if (!env.HasServer()) GTEST_SKIP() << "no test server";
        // A folder of its own: the scripts are written there.
        Folder = fs::path(env.NewDatabasePath("isql")).parent_path().string() + "/";
    }

    // The target settings as the window sends them, the database named
    // through the test server's host and port.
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
        p.Server = env.Host();
        p.Port = std::to_string(env.Port());
        p.Database = APath;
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

TEST_F(IsqlOnServer, CreatesThenDropsARealDatabaseThroughTheChosenClientLibrary) {
    TEngineWithNotes engine;
    const std::string path = Folder + "it's a target; new.fdb";
    TConnParams p = Target(path);
    // A copy of the client library, as a user may choose one.
    const std::string own = IsqlOwnClientLibrary();
    ASSERT_FALSE(own.empty());
    const std::string copy = Folder + "chosen-fbclient.so";
    fs::copy_file(own, copy);
    p.ClientLibPath = copy;
    // A user.sql from an earlier version, with a password in clear.
    std::ofstream(Folder + "user.sql") << "CREATE USER X PASSWORD 'old secret';\n";

    ASSERT_EQ(engine.Engine.CreateFirebirdDB(Folder, p), "");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(engine.Engine.TestConnection(p), "");
    // SYSDBA exists on every server: a note with isql's own text.
    EXPECT_TRUE(Contains(engine.AllNotes(), "The user SYSDBA exists already on the server")) << engine.AllNotes();
    EXPECT_TRUE(Contains(engine.AllNotes(), "SQLSTATE = 23000")) << engine.AllNotes();
    // No password is left on disk; what stays is readable by its owner only.
    EXPECT_FALSE(fs::exists(Folder + "user.sql"));
    ASSERT_TRUE(fs::exists(Folder + "create.sql"));
    EXPECT_EQ(Mode(Folder + "create.sql"), 0600u);
    EXPECT_EQ(Slurp(Folder + "create.sql").find(p.Password), std::string::npos);
    EXPECT_FALSE(Contains(engine.AllNotes(), p.Password));

    // Creating a database that exists ends well when it takes a connection,
    // with isql's message as a note.
    engine.Notes.clear();
    EXPECT_EQ(engine.Engine.CreateFirebirdDB(Folder, p), "");
    EXPECT_TRUE(Contains(engine.AllNotes(), "The database was not created, but it exists")) << engine.AllNotes();

    EXPECT_EQ(engine.Engine.DropFirebirdDB(Folder, p), "");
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

TEST_F(IsqlOnServer, ADropIsConfirmedByATestConnectionThatFindsNoDatabase) {
    // isql that ends well without doing anything.
    const std::string fake = FakeIsql(Folder, "exit 0");
    const std::string existing = TestEnv::Get().NewDatabasePath("isql_undropped");
    test::CreateDatabase(existing, "COMMIT;");
    struct Case {
        const char* Name;
        void (*Change)(TConnParams&);
        std::string Expected;
    };
    const std::vector<Case> cases{
        {"the database is still there", [](TConnParams&) {}, std::string(isql_txt::StillThere)},
        {"a refused login cannot tell", [](TConnParams& p) { p.Password = "definitely-wrong"; },
         "Could not confirm that the database is gone: "},
        {"a server that does not answer cannot tell", [](TConnParams& p) { p.Port = "1"; },
         "Could not confirm that the database is gone: "},
    };
    TStruct_Controller engine(Libraries());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TConnParams p = Target(existing);
        p.PathISQL = fake;
        c.Change(p);
        const std::string result = engine.DropFirebirdDB(Folder, p);
        EXPECT_EQ(result.rfind(kErrorStart + c.Expected, 0), 0u) << result;
    }
    EXPECT_TRUE(fs::exists(existing));
}

TEST_F(IsqlOnServer, ACreateUserTheServerRefusesIsAnError) {
    // A user without administrator rights may open the database (made by
    // SYSDBA here: creating one is refused to it too), not create a user.
    const std::string user = fmt::format("ORVIK_PLAIN_{}", ::getpid());
    const std::string path = TestEnv::Get().NewDatabasePath("isql_plain");
    test::CreateDatabase(path,
                         fmt::format("CREATE OR ALTER USER {} PASSWORD 'plain-pw1' USING PLUGIN SRP; COMMIT;", user));
    TEngineWithNotes engine;
    TConnParams p = Target(path);
    p.Username = user;
    p.Password = "plain-pw1";
    const std::string result = engine.Engine.CreateFirebirdDB(Folder, p);
    test::ExecuteScript(path, fmt::format("DROP USER {}; COMMIT;", user));

    EXPECT_EQ(result.rfind(kErrorStart + "isql (user.sql) ended with exit code 1", 0), 0u) << result;
    EXPECT_TRUE(Contains(result, "no permission for INSERT access")) << result;
    EXPECT_FALSE(Contains(engine.AllNotes(), "exists already")) << engine.AllNotes();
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
    // own messages follow it, create.sql's first.
    const std::string result = engine.CreateFirebirdDB(Folder, Target(Folder + "no/such/folder/t.fdb"));
    EXPECT_EQ(result.rfind(kErrorStart, 0), 0u) << result;
    const auto created = result.find("isql (create.sql) ended with exit code 1");
    const auto user = result.find("isql (user.sql) ended with exit code 1");
    EXPECT_NE(created, std::string::npos) << result;
    EXPECT_NE(user, std::string::npos) << result;
    EXPECT_LT(created, user) << result;
    EXPECT_FALSE(fs::exists(Folder + "user.sql"));
}

// ---- a server whose SYSDBA password holds quotes, semicolons and letters beyond ASCII ----

// A server of the test's own, started with scripts/fbserver.sh in a fresh
// home (the test server's SYSDBA password is shared by every test). It is
// stopped when the object goes.
class TPrivateServer {
public:
    TPrivateServer() : FHome(fs::path(TestEnv::Get().NewDatabasePath("server")).parent_path() / "home") {
        const auto started = ExecAndWait({Script(), "start", FHome.string()}, "");
        if (started.ExitCode != 0) throw std::runtime_error(started.Output);
        std::ifstream in(FHome / "env");
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) FValues[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    ~TPrivateServer() { ExecAndWait({Script(), "stop", FHome.string()}, ""); }
    TPrivateServer(const TPrivateServer&) = delete;
    TPrivateServer& operator=(const TPrivateServer&) = delete;

    std::string Port() const { return FValues.at("ORVIK_TEST_FB_PORT"); }
    std::string Password() const { return FValues.at("ORVIK_TEST_FB_PASSWORD"); }

    // SYSDBA's password changed from AFROM to ATO, through the server.
    void ChangePassword(const std::string& AFrom, const std::string& ATo) const {
        const std::string script =
            fmt::format("CONNECT '127.0.0.1/{}:{}';\nALTER USER SYSDBA PASSWORD _UTF8 {} USING PLUGIN SRP;\nCOMMIT;\n",
                        Port(), (FHome / "security3.fdb").string(), fb::QuoteLiteral(ATo));
        const auto run = ExecAndWait({DefaultIsql(), "-q", "-b", "-m"}, "",
                                     {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", AFrom}}, script);
        if (run.ExitCode != 0) throw std::runtime_error(run.Output);
    }

private:
    static std::string Script() { return std::string(ORVIK_SOURCE_DIR) + "/scripts/fbserver.sh"; }

    fs::path FHome;
    std::map<std::string, std::string> FValues;
};

// A path with letters beyond ASCII (the catalogue and the file system take
// it as UTF-8): the target is created through isql, a connection of the
// engine opens it, and the drop removes it.
TEST_F(IsqlOnServer, APathWithLettersBeyondAsciiCreatesConnectsAndDrops) {
    TEngineWithNotes engine;
    const std::string path = Folder + "destino a\xc3\xa7\xc3\xa3o \xe6\x97\xa5\xe6\x9c\xac \xc5\x81\xc3\xb3" "d\xc5\xba.fdb";
    const TConnParams p = Target(path);
    // As from a caller without a UTF-8 locale: isql inherits the environment.
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        ::setenv(name, "C", 1);
    }
    const std::string created = engine.Engine.CreateFirebirdDB(Folder, p);
    const bool exists = fs::exists(fs::u8path(path));
    const std::string tested = engine.Engine.TestConnection(p);
    const std::string dropped = engine.Engine.DropFirebirdDB(Folder, p);
    const bool gone = !fs::exists(fs::u8path(path));
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    EXPECT_EQ(created, "") << engine.AllNotes();
    EXPECT_TRUE(exists);
    EXPECT_EQ(tested, "");
    EXPECT_EQ(dropped, "") << engine.AllNotes();
    EXPECT_TRUE(gone);
}

TEST_F(IsqlOnServer, APasswordWithQuotesSemicolonsAndLettersBeyondAsciiCreatesAndDrops) {
    TPrivateServer server;
    const std::string password = "P\xc3\xa4ss'w;o\"rd \xe2\x82\xac\xc3\xa7";
    server.ChangePassword(server.Password(), password);

    TEngineWithNotes engine;
    const std::string path = Folder + "strange password.fdb";
    TConnParams p = Target(path);
    p.Port = server.Port();
    p.Password = password;
    // As from a caller without a UTF-8 locale (a runner started by cron):
    // isql inherits the environment.
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        ::setenv(name, "C", 1);
    }
    const std::string created = engine.Engine.CreateFirebirdDB(Folder, p);
    const bool exists = fs::exists(path);
    const std::string dropped = engine.Engine.DropFirebirdDB(Folder, p);
    const bool gone = !fs::exists(path);
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    server.ChangePassword(password, server.Password());

    EXPECT_EQ(created, "");
    EXPECT_TRUE(exists);
    // The CREATE USER with the password as its literal reached the server
    // and met the existing SYSDBA: no syntax error.
    EXPECT_TRUE(Contains(engine.AllNotes(), "SQLSTATE = 23000")) << engine.AllNotes();
    EXPECT_EQ(dropped, "");
    EXPECT_TRUE(gone);
    EXPECT_FALSE(Contains(engine.AllNotes() + created + dropped, password));
}

}  // namespace
}  // namespace orvik
