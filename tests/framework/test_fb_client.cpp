// The client layer against a real Firebird 3: the embedded engine (a bare
// file path) always, the private test server over TCP when it is known.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <thread>

#include "framework/fb_client.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using orvik::test::TestEnv;

// The client library by its soname, so the dynamic loader finds it on its search path; each test
// that uses it shares the one copy that Libraries() caches under this name.
constexpr const char* kSystemClient = "libfbclient.so.2";
// The same client as a file on disk; the copy tests duplicate it byte for byte under another path
// so that a second, separate library gets loaded.
constexpr const char* kSystemClientFile = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
constexpr const char* kPassword = "masterkey";  // ignored by the embedded engine

// The libraries of this test process. The embedded engine reads FIREBIRD_LOCK
// when a library is first loaded, so a writable lock directory is arranged
// before that.
fb::ClientLibraries& Libraries() {
    // The lambda runs once, on the first call, and C++ makes that first initialisation
    // thread-safe. Its order matters: FIREBIRD_LOCK is set before the ClientLibraries instance
    // exists, and so before any library can be loaded through it.
    static fb::ClientLibraries* libraries = [] {
        const TestEnv& env = TestEnv::Get();  // outlives the libraries below
        // A FIREBIRD_LOCK that is already set is left as it is; the final 0 given to setenv also
        // refuses to overwrite it.
        if (std::getenv("FIREBIRD_LOCK") == nullptr) {
            const fs::path lock = fs::path(env.TempDir()) / "lock";
            fs::create_directories(lock);
            ::setenv("FIREBIRD_LOCK", lock.c_str(), 0);
        }
        // A static local of the lambda, built only after the environment is ready; the pointer
        // returned to the outer static stays valid until the process exits.
        static fb::ClientLibraries instance;
        return &instance;
    }();
    return *libraries;
}

// Goes through the cache, so every caller gets the same shared ClientLibrary for kSystemClient
// (EachPathIsLoadedOnce checks this).
std::shared_ptr<fb::ClientLibrary> SystemClient() { return Libraries().Get(kSystemClient); }

// A bare file path as the connect string selects the embedded engine. The page size and ISO8859_1
// are what CreatesAnEmbeddedDatabase reads back from MON$DATABASE and RDB$DATABASE.
fb::AttachOptions EmbeddedOptions(const std::string& path) {
    fb::AttachOptions options;
    options.ConnectString = path;
    options.User = "SYSDBA";
    options.Password = kPassword;
    options.CharacterSet = "ISO8859_1";
    options.DefaultCharacterSet = "ISO8859_1";
    options.PageSize = 8192;
    return options;
}

// Starts from the embedded options, so page size and character sets match, then swaps in the
// server's connect string and the server's user and password from the environment.
fb::AttachOptions RemoteOptions(const std::string& path) {
    const TestEnv& env = TestEnv::Get();
    fb::AttachOptions options = EmbeddedOptions(env.RemoteDatabase(path));
    options.User = env.User();
    options.Password = env.Password();
    return options;
}

// Expands to an unbraced if whose body is GTEST_SKIP, which returns from the enclosing function.
// It must therefore stand as a statement of its own. In SetUp that return also keeps the test body
// from running.
#define SKIP_WITHOUT_SERVER()                                                              \
    if (!TestEnv::Get().HasServer())                                                       \
    GTEST_SKIP() << "no Firebird test server: ORVIK_TEST_FB_HOST, ORVIK_TEST_FB_PORT and " \
                    "ORVIK_TEST_FB_PASSWORD are not set"

// The first column of the first row of SQL, read in a transaction of its own.
fb::Value Scalar(fb::Attachment& att, const std::string& sql) {
    // Runs in its own read-only transaction, so it reads only what other transactions have
    // committed; RolledBackWorkIsGone relies on this to see a CommitRetaining.
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
    fb::Statement st(att, tr, sql);
    st.Execute();
    // No row gives a default Value, which is NULL, so callers can test IsNull instead of handling
    // a missing row.
    if (!st.Fetch()) return fb::Value();
    // at(0) throws if the statement returned no columns, rather than reading past the row.
    return st.Row().at(0);
}

// Wraps any alternative of Value::Storage (Scaled, double, bool, Date, Time, Timestamp) for which
// the tests use no named factory.
template <class T>
fb::Value V(T value) {
    return fb::Value(fb::Value::Storage(std::move(value)));
}

// Type and text of a value, with long contents shortened, for messages.
std::string Show(const fb::Value& value) {
    // Text longer than 60 characters is cut to its first 40 and followed by its full size, so a
    // 102400-byte blob shows as 40 characters, then "... (102400 bytes)".
    std::string text = value.AsString();
    if (text.size() > 60) text = fmt::format("{}... ({} bytes)", text.substr(0, 40), text.size());
    // Blobs show their subtype, because text and binary blobs with equal bytes must be told apart;
    // other values show the index of their Storage alternative.
    if (auto* blob = std::get_if<fb::Value::BlobData>(&value.Data()))
        return fmt::format("blob/{} \"{}\"", blob->SubType, text);
    return fmt::format("#{} \"{}\"", value.Data().index(), text);
}

// Two values match only if they hold the same Storage alternative and have the same text. Text "1"
// therefore does not match Int(1), and blob "x" of subtype 0 does not match blob "x" of subtype 1.
bool Same(const fb::Value& a, const fb::Value& b) {
    if (a.Data().index() != b.Data().index() || a.AsString() != b.AsString()) return false;
    auto* blobA = std::get_if<fb::Value::BlobData>(&a.Data());
    auto* blobB = std::get_if<fb::Value::BlobData>(&b.Data());
    // The indexes are already equal, so when a is a blob, b is one too and blobB is not null.
    return blobA == nullptr || blobA->SubType == blobB->SubType;
}

// ---- library loading ------------------------------------------------------

TEST(FbClientLibrary, MapsTheWindowsNamesToThePlatformLibrary) {
    // The .dll names, in any case and with or without a 2 or 3, map to the Linux soname. Anything
    // else passes through unchanged, including fbclient4.dll, a full path and the empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"fbclient.dll", "libfbclient.so.2"},   {"FBCLIENT2.DLL", "libfbclient.so.2"},
        {"FbClient3.dll", "libfbclient.so.2"},  {"fbclient4.dll", "fbclient4.dll"},
        {"/opt/fb/libfbclient.so", "/opt/fb/libfbclient.so"}, {"", ""},
    };
    // Streaming the name into the expectation labels the case that failed.
    for (const auto& [name, expected] : cases) EXPECT_EQ(fb::PlatformClientLibrary(name), expected) << name;
}

// The message has to begin with the fixed text naming the path; the loader's own reason follows
// the colon.
TEST(FbClientLibrary, AMissingFileIsAnErrorNamingThePath) {
    const std::string path = "/no/such/dir/libfbclient.so.2";
    try {
        fb::ClientLibrary::Load(path);
        FAIL() << "loading a missing file must throw";
    } catch (const fb::Error& e) {
        const std::string message = e.what();
        // rfind(prefix, 0) == 0 is a starts-with test: it can only match at position 0.
        EXPECT_EQ(message.rfind("Cannot load the Firebird client library \"" + path + "\": ", 0), 0u)
            << message;
    }
}

// libm loads without error but lacks the client's entry points. The refusal must name both the
// library and the missing isc_attach_database.
TEST(FbClientLibrary, ALibraryWithoutTheEntryPointsIsRefused) {
    try {
        fb::ClientLibrary::Load("libm.so.6");
        FAIL() << "a library that is no Firebird client must be refused";
    } catch (const fb::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"libm.so.6\""), std::string::npos) << message;
        EXPECT_NE(message.find("isc_attach_database"), std::string::npos) << message;
    }
}

// The same path returns the same shared_ptr, Path() keeps the name exactly as it was given, and a
// path that cannot be loaded throws.
TEST(FbClientLibrary, EachPathIsLoadedOnce) {
    fb::ClientLibraries& libraries = Libraries();
    const auto first = libraries.Get(kSystemClient);
    EXPECT_EQ(libraries.Get(kSystemClient), first);
    EXPECT_EQ(first->Path(), kSystemClient);
    EXPECT_THROW(libraries.Get("/no/such/libfbclient.so"), fb::Error);
}

// Two copies of the client, each in its own namespace, each with its own
// attachment, both open at once: one embedded, one over TCP (a second
// embedded one when no server is known).
TEST(FbClientLibrary, TwoCopiesWorkSideBySide) {
    const TestEnv& env = TestEnv::Get();
    // The copy lives under the test's temp directory, in a folder of its own; overwrite_existing
    // lets the test run again in the same directory.
    const fs::path copy = fs::path(env.TempDir()) / "copy" / "libfbclient-copy.so.2";
    fs::create_directories(copy.parent_path());
    fs::copy_file(kSystemClientFile, copy, fs::copy_options::overwrite_existing);

    const auto original = Libraries().Get(kSystemClient);
    const auto copied = Libraries().Get(copy.string());
    // A different path gives a different ClientLibrary, and each has its own api() table, so calls
    // made through one never reach the other.
    ASSERT_NE(original, copied);
    EXPECT_NE(&original->api(), &copied->api());

    // The copy drives an embedded database; the original drives a server database, or a second
    // embedded file when there is no server.
    auto embedded = fb::Attachment::Create(copied, EmbeddedOptions(env.NewDatabasePath("copy_embedded")));
    std::unique_ptr<fb::Attachment> other;
    if (env.HasServer()) {
        other = fb::Attachment::Create(original, RemoteOptions(env.NewDatabasePath("copy_remote")));
    } else {
        other = fb::Attachment::Create(original, EmbeddedOptions(env.NewDatabasePath("copy_other")));
    }
    // Each attachment is a separate database, so both can have their own table T.
    for (fb::Attachment* att : {embedded.get(), other.get()}) {
        fb::Transaction tr(*att);
        tr.ExecuteImmediate("CREATE TABLE T (N INTEGER)");
        tr.Commit();
    }
    {
        // Both transactions are open at the same time, one through each library, before either one
        // commits.
        fb::Transaction a(*embedded), b(*other);
        fb::Statement(*embedded, a, "INSERT INTO T VALUES (1)").Execute();
        fb::Statement(*other, b, "INSERT INTO T VALUES (2)").Execute();
        a.Commit();
        b.Commit();
    }
    // Sums of 1 and 2 show that each insert reached only its own database.
    EXPECT_EQ(Scalar(*embedded, "SELECT SUM(N) FROM T").AsInt64(), 1);
    EXPECT_EQ(Scalar(*other, "SELECT SUM(N) FROM T").AsInt64(), 2);
    // MON$REMOTE_PROTOCOL is NULL for an embedded attachment. It must therefore be NULL exactly
    // when no server is known, which proves the TCP half really went over the network.
    EXPECT_EQ(Scalar(*other, "SELECT MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS "
                             "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION")
                  .IsNull(),
              !env.HasServer());
    // The skip comes after the embedded checks, so those checks still run and count, and the test
    // is then reported as skipped.
    if (!env.HasServer()) GTEST_SKIP() << "TCP half skipped: no Firebird test server";
}

// ---- values ---------------------------------------------------------------

TEST(FbValue, ConvertsAsTheMapperNeedsIt) {
    // One input value and what each conversion must give for it.
    struct Case {
        fb::Value Value;
        std::string Text;
        int64_t Int;
        double Float;
        bool Boolean;
    };
    // Scaled values mean value × 10^scale, so {1250, -2} is 12.50. AsInt64 cuts toward zero: -0.05
    // gives 0 and -1.999 gives -1, not -2. The int64 minimum at scale -4 keeps all its digits as
    // text. Text is parsed past spaces (" 7 " gives 7). "true" is a boolean but not a number. A
    // zero, "0" or "abc" is false. Dates and times convert to 0 and false.
    const Case cases[] = {
        {fb::Value::Null(), "", 0, 0.0, false},
        {fb::Value::Int(-42), "-42", -42, -42.0, true},
        {V(fb::Scaled{1250, -2}), "12.50", 12, 12.5, true},
        {V(fb::Scaled{-5, -2}), "-0.05", 0, -0.05, true},
        {V(fb::Scaled{-1999, -3}), "-1.999", -1, -1.999, true},
        {V(fb::Scaled{std::numeric_limits<int64_t>::min(), -4}), "-922337203685477.5808",
         -922337203685477, -922337203685477.5808, true},
        {V(fb::Scaled{0, -2}), "0.00", 0, 0.0, false},
        {V(2.5), "2.5", 2, 2.5, true},
        {fb::Value::Text("12.50"), "12.50", 12, 12.5, true},
        {fb::Value::Text(" 7 "), " 7 ", 7, 7.0, true},
        {fb::Value::Text("abc"), "abc", 0, 0.0, false},
        {fb::Value::Text("true"), "true", 0, 0.0, true},
        {fb::Value::Text("0"), "0", 0, 0.0, false},
        {fb::Value::Blob("15", 1), "15", 15, 15.0, true},
        {V(true), "TRUE", 1, 1.0, true},
        {V(false), "FALSE", 0, 0.0, false},
        {V(fb::Date{2024, 2, 9}), "2024-02-09", 0, 0.0, false},
        {V(fb::Time{1, 2, 3, 40}), "01:02:03.0040", 0, 0.0, false},
        {V(fb::Timestamp{{1999, 12, 31}, {23, 59, 59, 9999}}), "1999-12-31 23:59:59.9999", 0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.Value));
        EXPECT_EQ(c.Value.AsString(), c.Text);
        EXPECT_EQ(c.Value.AsInt64(), c.Int);
        // AsInteger is checked against the same number cut down to 32 bits.
        EXPECT_EQ(c.Value.AsInteger(), static_cast<int32_t>(c.Int));
        EXPECT_DOUBLE_EQ(c.Value.AsFloat(), c.Float);
        EXPECT_EQ(c.Value.AsBoolean(), c.Boolean);
    }
}

// ---- attachments ----------------------------------------------------------

TEST(FbAttachment, CreatesAnEmbeddedDatabase) {
    // The apostrophe in the name checks that a path holding a quote creates the file and opens it
    // again.
    const std::string path = TestEnv::Get().NewDatabasePath("o'quote");
    auto att = fb::Attachment::Create(SystemClient(), EmbeddedOptions(path));
    EXPECT_TRUE(att->IsOpen());
    EXPECT_TRUE(fs::exists(path));
    // Firebird 3 creates databases with on-disk structure 12.
    EXPECT_EQ(att->OdsMajor(), 12);
    EXPECT_NE(att->ServerVersion().find("Firebird 3"), std::string::npos) << att->ServerVersion();
    // The page size and the default character set come back as EmbeddedOptions asked for them.
    EXPECT_EQ(Scalar(*att, "SELECT MON$PAGE_SIZE FROM MON$DATABASE").AsInt64(), 8192);
    EXPECT_EQ(Scalar(*att, "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE").AsString(), "ISO8859_1");
    // After Detach the object remains, but it reports itself closed.
    att->Detach();
    EXPECT_FALSE(att->IsOpen());

    // The constructor attaches to an existing file rather than creating one. The query reads the
    // character set of this connection, not the database's default.
    fb::Attachment again(SystemClient(), EmbeddedOptions(path));
    EXPECT_EQ(Scalar(again, "SELECT TRIM(C.RDB$CHARACTER_SET_NAME) FROM MON$ATTACHMENTS A "
                            "JOIN RDB$CHARACTER_SETS C ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID "
                            "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION")
                  .AsString(),
              "ISO8859_1");
}

// The path is fresh and nothing creates it, so a plain attach must fail. The server's status lines
// are joined by newlines, and the first one names the file.
TEST(FbAttachment, AMissingDatabaseReportsTheServersText) {
    const std::string path = TestEnv::Get().NewDatabasePath("missing");
    try {
        fb::Attachment att(SystemClient(), EmbeddedOptions(path));
        FAIL() << "attaching a missing file must throw";
    } catch (const fb::Error& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("I/O error during \"open\" operation for file \"" + path + "\"\n", 0), 0u)
            << message;
        EXPECT_NE(e.GdsCode(), 0);
    }
}

TEST(FbAttachment, AWrongPasswordOverTcpReportsTheServersText) {
    SKIP_WITHOUT_SERVER();
    fb::AttachOptions options = RemoteOptions(TestEnv::Get().NewDatabasePath("wrong_password"));
    // The user is right and only the password is changed, so the failure is a login failure.
    options.Password += "-wrong";
    try {
        fb::Attachment att(SystemClient(), options);
        FAIL() << "a wrong password must throw";
    } catch (const fb::Error& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Your user name and password are not defined", 0), 0u) << message;
        EXPECT_EQ(e.GdsCode(), 335544472);  // isc_login
    }
}

TEST(FbAttachment, CreatesAndAttachesOverTcp) {
    SKIP_WITHOUT_SERVER();
    const std::string path = TestEnv::Get().NewDatabasePath("remote");
    fb::AttachOptions options = RemoteOptions(path);
    // Creates the database and detaches at once, so the attach that follows opens it as an
    // existing file.
    fb::Attachment::Create(SystemClient(), options)->Detach();
    fb::Attachment att(SystemClient(), options);
    EXPECT_EQ(att.OdsMajor(), 12);
    EXPECT_NE(att.ServerVersion().find("Firebird 3"), std::string::npos) << att.ServerVersion();
    // The server reports the file path alone, without the host part of the connect string.
    EXPECT_EQ(Scalar(att, "SELECT MON$DATABASE_NAME FROM MON$DATABASE").AsString(), path);
}

// The client takes every text of this program as UTF-8, whatever the
// process's locale: file names, user names and passwords.
TEST(FbAttachment, NonAsciiPathUserAndPasswordWorkOverTcp) {
    SKIP_WITHOUT_SERVER();
    // Spaces and non-ASCII letters in both folder and file name; the file must show up on disk
    // under exactly these bytes.
    const fs::path folder = fs::path(TestEnv::Get().TempDir()) / "pasta ção €";
    fs::create_directories(folder);
    const std::string path = (folder / "base 日本.fdb").string();
    fb::AttachOptions options = RemoteOptions(path);
    // A UTF8 connection makes MON$DATABASE_NAME and CURRENT_USER come back as UTF-8, comparable
    // byte for byte with the path and the user string.
    options.CharacterSet = "UTF8";
    auto admin = fb::Attachment::Create(SystemClient(), options);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(Scalar(*admin, "SELECT MON$DATABASE_NAME FROM MON$DATABASE").AsString(), path);

    // The process id keeps the user distinct from any other run against the same server. The
    // double quotes in the SQL keep its case and its É.
    const std::string user = fmt::format("JOSÉ_{}", ::getpid());
    auto run = [&](const std::string& sql) {
        fb::Transaction tr(*admin);
        tr.ExecuteImmediate(sql);
        tr.Commit();
    };
    // The password is created with the Srp plugin, which is also the plugin that DROP USER below
    // names.
    run(fmt::format(R"(CREATE USER "{}" PASSWORD 'señha€日本' USING PLUGIN Srp)", user));
    fb::AttachOptions login = options;
    login.User = user;
    // The right password first, then one that differs only by ñ becoming n; only the second may
    // fail.
    for (const char* password : {"señha€日本", "senha€日本"}) {
        login.Password = password;
        try {
            fb::Attachment att(SystemClient(), login);
            EXPECT_EQ(Scalar(att, "SELECT CURRENT_USER FROM RDB$DATABASE").AsString(), user) << password;
        } catch (const fb::Error& e) {
            // The wrong one is refused as a login, not as a character.
            EXPECT_STREQ(password, "senha€日本") << e.what();
            EXPECT_EQ(e.GdsCode(), 335544472) << e.what();  // isc_login
        }
    }
    // Removes the user again, so repeated runs do not pile up users on the server.
    run(fmt::format(R"(DROP USER "{}" USING PLUGIN Srp)", user));
}

// ---- statements and transactions on one database ---------------------------

enum class Where { Embedded, Tcp };

// Lets gtest print the parameter by name in failure messages instead of as raw bytes.
void PrintTo(Where where, std::ostream* out) { *out << (where == Where::Tcp ? "Tcp" : "Embedded"); }

class FbDatabase : public ::testing::TestWithParam<Where> {
protected:
    // Each test gets a new, empty database. A Tcp instance with no server known is skipped before
    // one is created.
    void SetUp() override {
        if (GetParam() == Where::Tcp) SKIP_WITHOUT_SERVER();
        const std::string path = TestEnv::Get().NewDatabasePath("client");
        const fb::AttachOptions options =
            GetParam() == Where::Tcp ? RemoteOptions(path) : EmbeddedOptions(path);
        Att = fb::Attachment::Create(SystemClient(), options);
    }

    // DDL runs in a transaction of its own and is committed, so the transactions the test opens
    // afterwards see the new objects.
    void Ddl(const std::string& sql) {
        fb::Transaction tr(*Att);
        tr.ExecuteImmediate(sql);
        tr.Commit();
    }

    // Owned by the fixture and destroyed with it after each test.
    std::unique_ptr<fb::Attachment> Att;
};

// The empty prefix and the name lambda give the instances the names FbDatabase.Test/Embedded and
// FbDatabase.Test/Tcp.
INSTANTIATE_TEST_SUITE_P(, FbDatabase, ::testing::Values(Where::Embedded, Where::Tcp),
                         [](const auto& info) { return info.param == Where::Tcp ? "Tcp" : "Embedded"; });

// One column for each type the client converts, 19 in all with ID. The scales and lengths chosen
// are the edges the row data tests.
constexpr const char* kAllTypesTable = R"(CREATE TABLE ALL_TYPES (
    ID INTEGER NOT NULL PRIMARY KEY,
    C_SMALLINT SMALLINT, C_INTEGER INTEGER, C_BIGINT BIGINT,
    C_NUM15_2 NUMERIC(15,2), C_NUM18_4 NUMERIC(18,4), C_DEC9_3 DECIMAL(9,3), C_NUM4_1 NUMERIC(4,1),
    C_FLOAT FLOAT, C_DOUBLE DOUBLE PRECISION,
    C_DATE DATE, C_TIME TIME, C_TIMESTAMP TIMESTAMP,
    C_CHAR CHAR(10), C_VARCHAR VARCHAR(50), C_OCTETS CHAR(4) CHARACTER SET OCTETS,
    C_BOOLEAN BOOLEAN,
    C_TEXT BLOB SUB_TYPE TEXT, C_BINARY BLOB SUB_TYPE 0))";

// The same order as the table, so parameter i and row position i are the same column.
constexpr const char* kAllTypesColumns =
    "ID, C_SMALLINT, C_INTEGER, C_BIGINT, C_NUM15_2, C_NUM18_4, C_DEC9_3, C_NUM4_1, C_FLOAT, C_DOUBLE, "
    "C_DATE, C_TIME, C_TIMESTAMP, C_CHAR, C_VARCHAR, C_OCTETS, C_BOOLEAN, C_TEXT, C_BINARY";

TEST_P(FbDatabase, EveryColumnTypeGoesInThroughParametersAndComesBack) {
    Ddl(kAllTypesTable);

    std::string bytes;
    // Every byte value from 0 to 255, once each, so the binary blob must carry zeros and high
    // bytes unchanged.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    std::string bigText;  // more than 64 KiB, so more than one segment either way
    // Lines are added until the text reaches 100 KiB.
    for (int i = 0; bigText.size() < 100 * 1024; ++i) bigText += fmt::format("line {} of a long text\n", i);

    const auto blob = [](std::string data, int subType) { return fb::Value::Blob(std::move(data), subType); };
    const auto scaled = [](int64_t value, int scale) { return V(fb::Scaled{value, scale}); };
    const auto text = [](std::string v) { return fb::Value::Text(std::move(v)); };
    // A default Value is NULL.
    const fb::Value null;

    // In and Out differ where the column reshapes a value. CHAR(10) pads "abc" with spaces to 10.
    // OCTETS pads "ab" with zero bytes. A text blob column returns subtype 1 even for bytes bound
    // as subtype 0.
    struct Row {
        std::vector<fb::Value> In;   // bound to the 19 parameters
        std::vector<fb::Value> Out;  // what comes back
    };
    // The third row traces conversions. 2.6 into SMALLINT gives 3, rounded rather than cut. 12.3
    // into BIGINT gives 12. Int 12 into NUMERIC(15,2) gives 1200 at scale -2. 0.0005 into
    // DECIMAL(9,3) gives 0.001. 0.29 into NUMERIC(4,1) gives 0.3. A Date into TIMESTAMP gives
    // midnight. "10:11:12.5" gives 5000 in the last Time field. Int 0 gives FALSE.
    const std::vector<Row> rows = {
        // Every type in its own shape, at its edges.
        {{fb::Value::Int(1), fb::Value::Int(-32768), fb::Value::Int(2147483647),
          fb::Value::Int(std::numeric_limits<int64_t>::min()), scaled(1250, -2), scaled(-5, -4),
          scaled(-999999999, -3), scaled(9999, -1), V(1.5), V(3.141592653589793), V(fb::Date{2024, 2, 29}),
          V(fb::Time{23, 59, 58, 1234}), V(fb::Timestamp{{1858, 11, 17}, {0, 0, 0, 1}}), text("abc"),
          text("it's a \"text\""), text(std::string("\0\x01\xfe\xff", 4)), V(true), blob(bigText, 1),
          blob(bytes, 0)},
         {fb::Value::Int(1), fb::Value::Int(-32768), fb::Value::Int(2147483647),
          fb::Value::Int(std::numeric_limits<int64_t>::min()), scaled(1250, -2), scaled(-5, -4),
          scaled(-999999999, -3), scaled(9999, -1), V(1.5), V(3.141592653589793), V(fb::Date{2024, 2, 29}),
          V(fb::Time{23, 59, 58, 1234}), V(fb::Timestamp{{1858, 11, 17}, {0, 0, 0, 1}}), text("abc       "),
          text("it's a \"text\""), text(std::string("\0\x01\xfe\xff", 4)), V(true), blob(bigText, 1),
          blob(bytes, 0)}},
        // NULL everywhere it is allowed.
        {{fb::Value::Int(2), null, null, null, null, null, null, null, null, null, null, null, null, null, null,
          null, null, null, null},
         {fb::Value::Int(2), null, null, null, null, null, null, null, null, null, null, null, null, null, null,
          null, null, null, null}},
        // Values of other shapes, converted to the declared types.
        {{text("3"), V(2.6), text("-7"), scaled(123, -1), fb::Value::Int(12), text("12.50"), scaled(5, -4),
          V(0.29), fb::Value::Int(2), scaled(-5, -2), text("2001-02-03"), text("10:11:12.5"),
          V(fb::Date{9999, 12, 31}), fb::Value::Int(7), scaled(-5, -2), text("ab"), fb::Value::Int(0),
          text("small text"), text("")},
         {fb::Value::Int(3), fb::Value::Int(3), fb::Value::Int(-7), fb::Value::Int(12), scaled(1200, -2),
          scaled(125000, -4), scaled(1, -3), scaled(3, -1), V(2.0), V(-0.05), V(fb::Date{2001, 2, 3}),
          V(fb::Time{10, 11, 12, 5000}), V(fb::Timestamp{{9999, 12, 31}, {0, 0, 0, 0}}), text("7         "),
          text("-0.05"), text(std::string("ab\0\0", 4)), V(false), blob("small text", 1), blob("", 0)}},
        // Dates before the client's day zero; a blob given as bytes of another subtype.
        {{fb::Value::Int(4), null, null, null, null, null, null, null, null, null, V(fb::Date{1, 1, 1}), null,
          V(fb::Timestamp{{1600, 3, 1}, {12, 0, 0, 0}}), null, text(""), null, null, blob("x", 0), null},
         {fb::Value::Int(4), null, null, null, null, null, null, null, null, null, V(fb::Date{1, 1, 1}), null,
          V(fb::Timestamp{{1600, 3, 1}, {12, 0, 0, 0}}), null, text(""), null, null, blob("x", 1), null}},
    };

    {
        // One statement, prepared once and executed for each row, all in one transaction that is
        // committed once at the end.
        fb::Transaction tr(*Att);
        fb::Statement insert(*Att, tr,
                             fmt::format("INSERT INTO ALL_TYPES ({}) VALUES ({})", kAllTypesColumns,
                                         "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?"));
        // The server describes the statement's 19 parameters when the statement is prepared.
        ASSERT_EQ(insert.Parameters().size(), 19u);
        for (const Row& row : rows) {
            insert.Execute(row.In);
            EXPECT_EQ(insert.AffectedRows(), 1);
        }
        tr.Commit();
    }

    // Reading needs no writes, and this transaction is rolled back when it goes out of scope.
    fb::Transaction tr(*Att, fb::Transaction::Mode::ReadOnly);
    fb::Statement select(*Att, tr, fmt::format("SELECT {} FROM ALL_TYPES ORDER BY ID", kAllTypesColumns));
    ASSERT_EQ(select.Columns().size(), 19u);
    select.Execute();
    // ORDER BY ID returns the rows in the same order as the rows vector.
    for (const Row& row : rows) {
        ASSERT_TRUE(select.Fetch());
        for (size_t i = 0; i < row.Out.size(); ++i) {
            // Same compares type and text, so a value that came back converted to the wrong
            // alternative fails even when its text matches.
            EXPECT_TRUE(Same(select.Row()[i], row.Out[i]))
                << "row " << row.In[0].AsString() << ", " << select.Columns()[i].Name << ": got "
                << Show(select.Row()[i]) << ", expected " << Show(row.Out[i]);
        }
    }
    // Once the cursor is exhausted, Fetch keeps returning false rather than throwing.
    EXPECT_FALSE(select.Fetch());
    EXPECT_FALSE(select.Fetch());
}

TEST_P(FbDatabase, DescribesColumnsAsTheServerDeclaresThem) {
    Ddl(kAllTypesTable);
    fb::Transaction tr(*Att);
    // The quoted alias keeps its space and mixed case. The expression column gets the name ADD and
    // no relation. INTEGER + 1 is described as BIGINT.
    fb::Statement st(*Att, tr,
                     "SELECT C_SMALLINT AS \"Small One\", C_NUM15_2, C_DEC9_3, C_NUM4_1, C_FLOAT, C_CHAR, "
                     "C_VARCHAR, C_OCTETS, C_BOOLEAN, C_TEXT, C_BINARY, ID, C_INTEGER + 1 FROM ALL_TYPES");
    struct Expected {
        const char* Name;
        fb::SqlType Type;
        int Scale;
        int SubType;
        int Length;
        bool Nullable;
    };
    const Expected expected[] = {
        {"Small One", fb::SqlType::Short, 0, 0, 2, true},
        {"C_NUM15_2", fb::SqlType::Int64, -2, 1, 8, true},  // subtype 1: NUMERIC
        {"C_DEC9_3", fb::SqlType::Long, -3, 2, 4, true},    // subtype 2: DECIMAL
        {"C_NUM4_1", fb::SqlType::Short, -1, 1, 2, true},
        {"C_FLOAT", fb::SqlType::Float, 0, 0, 4, true},
        {"C_CHAR", fb::SqlType::Text, 0, 21, 10, true},  // subtype: the character set (ISO8859_1)
        {"C_VARCHAR", fb::SqlType::Varying, 0, 21, 50, true},
        {"C_OCTETS", fb::SqlType::Text, 0, 1, 4, true},
        {"C_BOOLEAN", fb::SqlType::Boolean, 0, 0, 1, true},
        {"C_TEXT", fb::SqlType::Blob, 21, 1, 8, true},  // a text blob's scale: its character set
        {"C_BINARY", fb::SqlType::Blob, 0, 0, 8, true},
        {"ID", fb::SqlType::Long, 0, 0, 4, false},
        {"ADD", fb::SqlType::Int64, 0, 0, 8, true},
    };
    ASSERT_EQ(st.Columns().size(), std::size(expected));
    EXPECT_TRUE(st.HasRows());
    EXPECT_EQ(st.StatementType(), 1);  // isc_info_sql_stmt_select
    for (size_t i = 0; i < std::size(expected); ++i) {
        const fb::Column& column = st.Columns()[i];
        SCOPED_TRACE(column.Name);
        EXPECT_EQ(column.Name, expected[i].Name);
        EXPECT_EQ(column.Type, expected[i].Type);
        EXPECT_EQ(column.Scale, expected[i].Scale);
        // Only the low byte of the subtype is compared.
        EXPECT_EQ(column.SubType & 0xFF, expected[i].SubType);
        EXPECT_EQ(column.Length, expected[i].Length);
        EXPECT_EQ(column.Nullable, expected[i].Nullable);
        // Every column except the last, the expression, is described as belonging to ALL_TYPES.
        EXPECT_EQ(column.Relation, i + 1 < std::size(expected) ? "ALL_TYPES" : "");
    }
}

TEST_P(FbDatabase, RolledBackWorkIsGoneAndCommittedWorkStays) {
    Ddl("CREATE TABLE T (N INTEGER)");
    // Prepares a new statement each time, bound to the transaction passed in.
    const auto insert = [&](fb::Transaction& tr, int n) {
        fb::Statement(*Att, tr, "INSERT INTO T VALUES (?)").Execute({fb::Value::Int(n)});
    };
    {
        fb::Transaction tr(*Att);
        insert(tr, 1);
        tr.Rollback();
        // Rollback ends the transaction, and Active turns false.
        EXPECT_FALSE(tr.Active());
    }
    {
        fb::Transaction tr(*Att);
        insert(tr, 2);
    }  // the destructor rolls back
    {
        fb::Transaction tr(*Att);
        insert(tr, 3);
        // CommitRetaining makes 3 visible to other transactions while this one stays active.
        // Scalar's separate transaction therefore already sees it.
        tr.CommitRetaining();
        EXPECT_TRUE(tr.Active());
        EXPECT_EQ(Scalar(*Att, "SELECT LIST(N) FROM T").AsString(), "3");
        insert(tr, 4);
        tr.Commit();
        EXPECT_FALSE(tr.Active());
        // Committing a transaction that has already ended is an error, not a no-op.
        EXPECT_THROW(tr.Commit(), fb::Error);
    }
    // 1 was rolled back explicitly and 2 by the destructor, so only 3 and 4 remain.
    EXPECT_EQ(Scalar(*Att, "SELECT LIST(N) FROM (SELECT N FROM T ORDER BY N)").AsString(), "3,4");
}

TEST_P(FbDatabase, ARestartedTransactionKeepsItsPreparedStatements) {
    Ddl("CREATE TABLE T (N INTEGER)");
    fb::Transaction tr(*Att);
    fb::Statement insert(*Att, tr, "INSERT INTO T VALUES (?)");
    // Restart is only valid once the transaction has ended; while it is active, it throws.
    EXPECT_THROW(tr.Restart(), fb::Error) << "an active transaction is not started twice";
    insert.Execute({fb::Value::Int(1)});
    tr.Commit();
    // The statement prepared earlier runs again in the restarted transaction without being
    // prepared anew.
    tr.Restart();
    EXPECT_TRUE(tr.Active());
    insert.Execute({fb::Value::Int(2)});
    tr.Rollback();
    tr.Restart();
    insert.Execute({fb::Value::Int(3)});
    tr.Commit();
    // 2 was rolled back, so only 1 and 3 were committed.
    EXPECT_EQ(Scalar(*Att, "SELECT LIST(N) FROM (SELECT N FROM T ORDER BY N)").AsString(), "1,3");

    // A read-only transaction starts again read-only.
    fb::Transaction read(*Att, fb::Transaction::Mode::ReadOnly);
    read.Commit();
    read.Restart();
    // After a restart the transaction is still read-only, so a write through it throws.
    EXPECT_THROW(read.ExecuteImmediate("INSERT INTO T VALUES (4)"), fb::Error);
}

TEST_P(FbDatabase, ASyntaxErrorCarriesTheServersMessage) {
    fb::Transaction tr(*Att);
    try {
        // The statement is prepared in its constructor, so the syntax error is thrown there.
        fb::Statement st(*Att, tr, "SELEC 1 FROM RDB$DATABASE");
        FAIL() << "a syntax error must throw";
    } catch (const fb::Error& e) {
        const std::string message = e.what();
        // The server's status lines are joined by newlines; the SQL code and the GDS code come out
        // of the same status.
        EXPECT_EQ(message.rfind("Dynamic SQL Error\nSQL error code = -104\nToken unknown", 0), 0u) << message;
        EXPECT_EQ(e.SqlCode(), -104);
        EXPECT_EQ(e.GdsCode(), 335544569);  // isc_dsql_error
    }
    try {
        // A failure during ExecuteImmediate also arrives as fb::Error carrying the server's text.
        tr.ExecuteImmediate("INSERT INTO NO_SUCH_TABLE VALUES (1)");
        FAIL() << "an unknown table must throw";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Table unknown\nNO_SUCH_TABLE"), std::string::npos) << e.what();
    }
    // The transaction is still usable after both failures.
    EXPECT_EQ(Scalar(*Att, "SELECT 1 FROM RDB$DATABASE").AsInt64(), 1);
}

TEST_P(FbDatabase, PreparedStatementsRunManyTimes) {
    Ddl("CREATE TABLE T (N INTEGER, S VARCHAR(5))");
    fb::Transaction tr(*Att);
    fb::Statement insert(*Att, tr, "INSERT INTO T VALUES (?, ?)");
    // Odd n get "odd" and even n get NULL, so five rows have S NULL.
    for (int n = 1; n <= 10; ++n) insert.Execute({fb::Value::Int(n), n % 2 ? fb::Value::Text("odd") : fb::Value()});

    fb::Statement update(*Att, tr, "UPDATE T SET N = N + 100 WHERE S IS NULL");
    update.Execute();
    // Exactly the five even rows match, and they become 102, 104 up to 110.
    EXPECT_EQ(update.AffectedRows(), 5);

    fb::Statement select(*Att, tr, "SELECT N FROM T WHERE N > ? ORDER BY N");
    // After the update N is 1, 3, 5, 7, 9, 102 … 110. N > 5 gives 7, 9 and the five hundreds,
    // which is 7 rows; N > 100 gives 5 rows; N > 1000 gives none.
    for (const auto& [above, expected] : {std::pair{5, 7}, {100, 5}, {1000, 0}}) {
        select.Execute({fb::Value::Int(above)});
        int rows = 0;
        while (select.Fetch()) ++rows;
        EXPECT_EQ(rows, expected) << "above " << above;
    }
    // A cursor left open is closed by the next Execute.
    select.Execute({fb::Value::Int(0)});
    ASSERT_TRUE(select.Fetch());
    // Re-executing while a row is still unread closes the old cursor. With N > 109 only 110 is
    // left.
    select.Execute({fb::Value::Int(109)});
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(select.Row()[0].AsInt64(), 110);
    select.CloseCursor();
    // After CloseCursor, Fetch returns false and does not throw.
    EXPECT_FALSE(select.Fetch());

    // A text longer than the column is the server's error, not a silent cut.
    EXPECT_THROW(insert.Execute({fb::Value::Int(0), fb::Value::Text("too long")}), fb::Error);
    EXPECT_THROW(insert.Execute({fb::Value::Int(0)}), fb::Error);  // wrong parameter count
}

TEST_P(FbDatabase, ProceduresGiveTheirOutputs) {
    Ddl("CREATE PROCEDURE HALVES (N INTEGER) RETURNS (H NUMERIC(9,1), LABEL VARCHAR(20)) AS "
        "BEGIN H = N / 2.0; LABEL = 'half of ' || N; END");
    Ddl("CREATE PROCEDURE COUNT_TO (N INTEGER) RETURNS (I INTEGER) AS "
        "BEGIN I = 1; WHILE (I <= N) DO BEGIN SUSPEND; I = I + 1; END END");
    fb::Transaction tr(*Att);

    // An executable procedure returns a single row, with no cursor to walk.
    fb::Statement exec(*Att, tr, "EXECUTE PROCEDURE HALVES(?)");
    EXPECT_EQ(exec.StatementType(), 8);  // isc_info_sql_stmt_exec_procedure
    // 5 / 2.0 stored as NUMERIC(9,1) reads back as "2.5".
    exec.Execute({fb::Value::Int(5)});
    // The row is there as soon as Execute returns, before any Fetch.
    ASSERT_EQ(exec.Row().size(), 2u);
    EXPECT_EQ(exec.Row()[0].AsString(), "2.5");
    EXPECT_EQ(exec.Row()[1].AsString(), "half of 5");
    // Fetch hands back that one row a single time; the next call returns false.
    EXPECT_TRUE(exec.Fetch());
    EXPECT_EQ(exec.Row()[1].AsString(), "half of 5");
    EXPECT_FALSE(exec.Fetch());

    fb::Statement rows(*Att, tr, "SELECT I FROM COUNT_TO(?)");
    rows.Execute({fb::Value::Text("4")});
    std::string seen;
    while (rows.Fetch()) seen += rows.Row()[0].AsString();
    EXPECT_EQ(seen, "1234");

    fb::Statement block(*Att, tr,
                        "EXECUTE BLOCK RETURNS (X VARCHAR(3)) AS BEGIN X = 'a'; SUSPEND; X = NULL; SUSPEND; END");
    block.Execute();
    ASSERT_TRUE(block.Fetch());
    EXPECT_EQ(block.Row()[0].AsString(), "a");
    ASSERT_TRUE(block.Fetch());
    EXPECT_TRUE(block.Row()[0].IsNull());
    EXPECT_FALSE(block.Fetch());
}

}  // namespace

namespace {

// A copy loaded on one thread and used on others: every thread gets the
// copy's C library ready before its first call.
TEST(FbClientThreads, ACopyWorksOnThreadsOtherThanTheLoadingOne) {
    const TestEnv& env = TestEnv::Get();
    const fs::path copy = fs::path(env.TempDir()) / "threads" / "libfbclient-threads.so.2";
    fs::create_directories(copy.parent_path());
    fs::copy_file(kSystemClientFile, copy, fs::copy_options::overwrite_existing);
    // The library is loaded here, before either thread starts, so both threads use a library they
    // did not load themselves.
    auto library = Libraries().Get(copy.string());  // loaded here, on the test's thread

    // Failures are caught and written to a string rather than asserted on the worker thread,
    // because an exception leaving a std::thread would terminate the process.
    auto work = [&](const std::string& path, std::string& result, std::string& failure) {
        try {
            auto att = fb::Attachment::Create(library, EmbeddedOptions(path));
            fb::Transaction tr(*att);
            // The expected result "ABC 12.5" needs both a function call and a numeric-to-text cast
            // to work on the thread.
            fb::Statement st(*att, tr, "SELECT UPPER('abc') || ' ' || CAST(12.5 AS VARCHAR(10)) FROM RDB$DATABASE");
            st.Execute();
            if (st.Fetch()) result = st.Row()[0].AsString();
            tr.Commit();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    };
    std::string r1, f1, r2, f2;
    // Each thread has its own database, so the two threads share only the library.
    std::thread first(work, env.NewDatabasePath("thread_one"), std::ref(r1), std::ref(f1));
    std::thread second(work, env.NewDatabasePath("thread_two"), std::ref(r2), std::ref(f2));
    // Both threads are joined before r1, f1, r2 and f2 are read, so no result is read while a
    // thread can still write it.
    first.join();
    second.join();
    EXPECT_EQ(f1, "");
    EXPECT_EQ(f2, "");
    EXPECT_EQ(r1, "ABC 12.5");
    EXPECT_EQ(r2, "ABC 12.5");
}

}  // namespace
