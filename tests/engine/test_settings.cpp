// The settings file: defaults, round trip, literal values, bad values, the
// file's mode, and where the file lives.
#include "engine/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>


namespace orvik {
namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh temporary folder with conv.ini inside it, and defaults built for
// the folder "/opt/conv".
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
        // string; a null result stops the test at SetUp.
        std::string pattern = (fs::temp_directory_path() / "orvik-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FDir = pattern;
        FFile = FDir / "conv.ini";
        // The paths in these defaults end with a slash added to "/opt/conv", as the defaults test
        // shows.
        FDefaults = DefaultSettings("/opt/conv");
    }
    void TearDown() override { fs::remove_all(FDir); }

    // The temporary stream truncates the file and is closed at the end of the statement, so the
    // text is on disk before the next load.
    void Write(const std::string& AText) const { std::ofstream(FFile) << AText; }
    std::string Read() const {
        std::ifstream in(FFile);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every value different from its default.
    static TSettings Changed() {
        // The strings carry semicolons, quotes, backslashes, equals and hash signs and a non-ASCII
        // letter, the characters an ini reader might take as syntax.
        TSettings s;
        s.DropSelected = false;
        s.ExecSelected = false;
        s.All = false;
        s.Constraints = false;
        s.Dados = false;
        s.Dominio = false;
        s.Exceptions = false;
        s.Generators = false;
        s.Procedures = false;
        s.SuperAdmin = true;
        s.Tables = false;
        s.Triggers = false;
        s.Usuarios = false;
        s.Views = false;
        s.Description = false;
        s.HostDestino = "db3.example";
        s.HostOrigem = "db2.example";
        s.PathDestino = R"(C:\Dados\Novo "alvo"; teste.fdb)";
        s.PathOrigem = R"(\\server\share\old.fdb)";
        s.PortaDestino = "13053";
        s.PortaOrigem = "13052";
        s.SenhaDestino = R"(p;a"s\s=w#rd)";
        s.SenhaOrigem = "'quoted' ; comment-like";
        s.UsuarioDestino = "ADMIN";
        s.UsuarioOrigem = "Usuário";
        s.DataTableName = "CLIENTES";
        s.RecordsLog = 5000;
        s.Sistema = 7;
        s.DriverOrigem = R"(C:\FB2\fbclient.dll)";
        s.DriverDestino = "/usr/lib/libfbclient.so.3";
        s.ISQL = R"("C:\Program Files\Firebird\isql.exe")";
        s.Timeout = 300;
        s.Jobs = 3;
        return s;
    }

    fs::path FDir;
    fs::path FFile;
    TSettings FDefaults;
};

TEST_F(SettingsFile, DefaultsWithoutAFile) {
    // The file does not exist yet, so every value must come from the defaults passed in.
    const TSettings s = LoadSettings(FFile, FDefaults);
    EXPECT_EQ(s, FDefaults);
    EXPECT_TRUE(s.DropSelected);
    EXPECT_TRUE(s.ExecSelected);
    EXPECT_TRUE(s.All);
    EXPECT_FALSE(s.SuperAdmin);
    EXPECT_EQ(s.HostOrigem, "localhost");
    EXPECT_EQ(s.HostDestino, "localhost");
    EXPECT_EQ(s.PathOrigem, "/opt/conv/");
    EXPECT_EQ(s.PathDestino, "/opt/conv/");
    EXPECT_EQ(s.PortaOrigem, "3052");
    EXPECT_EQ(s.PortaDestino, "3053");
    EXPECT_EQ(s.SenhaOrigem, "brickfern");
    EXPECT_EQ(s.UsuarioDestino, "SYSDBA");
    EXPECT_EQ(s.DataTableName, "TODAS");
    EXPECT_EQ(s.RecordsLog, 10);
    EXPECT_EQ(s.Sistema, 0);
    // No Secrets section means all the secret texts keep their defaults.
    EXPECT_EQ(s.Secrets, TSecretSettings{});
    // A folder given with its trailing slash does not get a second one.
    EXPECT_EQ(DefaultSettings("/opt/conv/").PathOrigem, "/opt/conv/");
}

TEST_F(SettingsFile, RoundTripKeepsEveryValueLiterally) {
    const TSettings saved = Changed();
    SaveSettings(FFile, saved);
    // Equality over the whole settings struct shows that no value was altered by the save and
    // load.
    EXPECT_EQ(LoadSettings(FFile, FDefaults), saved);
    // Written unchanged, not escaped or quoted.
    const std::string text = Read();
    // The password text appears byte for byte after the key, with its semicolon, quote, backslash,
    // equals and hash untouched.
    EXPECT_NE(text.find(R"(SenhaDestino=p;a"s\s=w#rd)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(PathOrigem=\\server\share\old.fdb)"), std::string::npos) << text;
}

TEST_F(SettingsFile, SectionsKeysAndOrder) {
    SaveSettings(FFile, FDefaults);
    // Booleans are written as 1 and 0, [Check] comes before [Edit], and with default secrets no
    // [Secrets] section is written.
    const std::string expected =
        "[Check]\n"
        "DropSelected=1\nExecSelected=1\nAll=1\nConstraints=1\nDados=1\nDominio=1\nExceptions=1\n"
        "Generators=1\nProcedures=1\nSuperAdmin=0\nTables=1\nTriggers=1\nUsuarios=1\nViews=1\nDescription=1\n"
        "[Edit]\n"
        "HostDestino=localhost\nHostOrigem=localhost\nPathDestino=/opt/conv/\nPathOrigem=/opt/conv/\n"
        "PortaDestino=3053\nPortaOrigem=3052\nSenhaDestino=brickfern\nSenhaOrigem=brickfern\n"
        "UsuarioDestino=SYSDBA\nUsuarioOrigem=SYSDBA\nDataTableName=TODAS\nRecordsLog=10\nSistema=0\n"
        "DriverOrigem=" + FDefaults.DriverOrigem + "\nDriverDestino=" + FDefaults.DriverDestino +
        "\nISQL=" + FDefaults.ISQL + "\nTimeout=60\nJobs=0\n";
    // Blank lines between sections are the library's layout.
    auto withoutBlankLines = [](std::string AText) {
        // Each pass removes one newline of a doubled pair until no blank line is left, so the
        // comparison ignores where the library puts blank lines.
        std::string::size_type at;
        while ((at = AText.find("\n\n")) != std::string::npos) AText.erase(at, 1);
        return AText;
    };
    const std::string first = Read();
    EXPECT_EQ(withoutBlankLines(first), expected);
    // Saving again changes nothing.
    SaveSettings(FFile, FDefaults);
    // A second save must give the same bytes, blank lines included.
    EXPECT_EQ(Read(), first);
}

TEST_F(SettingsFile, MissingKeysAndBadValuesGiveDefaults) {
    struct Case {
        std::string Line;
        std::function<bool(const TSettings&)> Holds;
    };
    // Booleans accept any integer, so 0 is false and 2 or -1 are true, while empty or non-numeric
    // text keeps the default; sections and keys match in any letter case.
    const std::vector<Case> cases{
        {"[Check]\nAll=0", [](const TSettings& s) { return !s.All && s.Dados; }},
        {"[Check]\nAll=2", [](const TSettings& s) { return s.All; }},
        {"[Check]\nAll=-1", [](const TSettings& s) { return s.All; }},
        {"[Check]\nSuperAdmin=yes", [](const TSettings& s) { return !s.SuperAdmin; }},
        {"[Check]\nDropSelected=", [](const TSettings& s) { return s.DropSelected; }},
        {"[check]\ndropselected=0", [](const TSettings& s) { return !s.DropSelected; }},
        {"[Edit]\nRecordsLog=abc", [](const TSettings& s) { return s.RecordsLog == 10; }},
        {"[Edit]\nRecordsLog=0", [](const TSettings& s) { return s.RecordsLog == 0; }},
        {"[Edit]\nRecordsLog=12x", [](const TSettings& s) { return s.RecordsLog == 10; }},
        {"[Edit]\nRecordsLog=99999999999", [](const TSettings& s) { return s.RecordsLog == 10; }},
        {"[Edit]\nSistema=0x3", [](const TSettings& s) { return s.Sistema == 3; }},
        {"[Edit]\nSistema=42", [](const TSettings& s) { return s.Sistema == 42; }},
        {"[Edit]\nSistema=-1", [](const TSettings& s) { return s.Sistema == -1; }},
        {"[Edit]\nJobs=8", [](const TSettings& s) { return s.Jobs == 8; }},
        {"[Edit]\nJobs=-1", [](const TSettings& s) { return s.Jobs == -1; }},
        {"[Edit]\nJobs=four", [](const TSettings& s) { return s.Jobs == 0; }},
        {"[Edit]\nHostOrigem=", [](const TSettings& s) { return s.HostOrigem.empty() && s.HostDestino == "localhost"; }},
        {"[Other]\nHostOrigem=x", [](const TSettings& s) { return s.HostOrigem == "localhost"; }},
        {"[Secrets]\nSuperAdmin=", [](const TSettings& s) { return s.Secrets == TSecretSettings{}; }},
        {"[secrets]\nsuperadmin=Another\nUser=U", [](const TSettings& s) {
             // An empty secret keeps its default; named secrets are read case-insensitively, and
             // the one left out keeps its default.
             return s.Secrets.SuperAdminText == "Another" && s.Secrets.UserText == "U" &&
                    s.Secrets.AdminText == TSecretSettings::AdminDefault;
         }},
        {"not an ini file at all", [](const TSettings& s) { return s.HostOrigem == "localhost"; }},
    };
    for (const Case& c : cases) {
        // Each case overwrites the file, so only its own line is loaded.
        Write(c.Line + "\n");
        EXPECT_TRUE(c.Holds(LoadSettings(FFile, FDefaults))) << c.Line;
    }
}

TEST_F(SettingsFile, FileIsReadableByItsOwnerOnly) {
    Write("[Edit]\nHostOrigem=x\n");
    // The file starts readable by group and others.
    fs::permissions(FFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    // A zero umask would let the group and other bits through, so a 0600 result must come from the
    // save itself.
    const mode_t old = ::umask(0);
    SaveSettings(FFile, FDefaults);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(FFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fs::remove(FFile);
    SaveSettings(FFile, FDefaults);
    ASSERT_EQ(::stat(FFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A newly made file gets the same mode, and no file with a .tmp suffix is left beside it.
    EXPECT_FALSE(fs::exists(FFile.string() + ".tmp"));
}

TEST_F(SettingsFile, SavingKeepsOtherContentAndCanLeaveOutThePasswords) {
    // The file holds a comment, an unknown key, a custom secret and an old password, to see what a
    // save keeps.
    Write("; site settings\n[Secrets]\nSuperAdmin=SiteText\n[Edit]\nSenhaOrigem=old\nExtra=kept\n");
    TSettings s = Changed();
    SaveSettings(FFile, s, TSaveOptions{.WritePasswords = false});
    const std::string text = Read();
    // With passwords left out, the old SenhaOrigem line is removed too, not just left unwritten.
    EXPECT_EQ(text.find("Senha"), std::string::npos) << text;
    EXPECT_NE(text.find("; site settings"), std::string::npos) << text;
    EXPECT_NE(text.find("Extra=kept"), std::string::npos) << text;

    const TSettings loaded = LoadSettings(FFile, FDefaults);
    EXPECT_EQ(loaded.Secrets.SuperAdminText, "SiteText");
    // Both passwords then load as their defaults, not as the old value the file held.
    EXPECT_EQ(loaded.SenhaOrigem, FDefaults.SenhaOrigem);
    EXPECT_EQ(loaded.SenhaDestino, FDefaults.SenhaDestino);
    EXPECT_EQ(loaded.PathDestino, s.PathDestino);
}

TEST_F(SettingsFile, AnUnwritableFolderThrows) {
    // The save does not create the missing folder; it throws instead.
    EXPECT_THROW(SaveSettings(FDir / "missing" / "conv.ini", FDefaults), std::runtime_error);
}

TEST(SettingsPath, ProgramExtensionBecomesIni) {
    EXPECT_EQ(SettingsPathFor("/opt/tools/conv.exe"), fs::path("/opt/tools/conv.ini"));
    // A name without an extension gets .ini appended rather than replaced.
    EXPECT_EQ(SettingsPathFor("/opt/tools/orvik-console"), fs::path("/opt/tools/orvik-console.ini"));
}

// The commented example the package installs reads as its comments say:
// comments and commented-out keys change nothing.
TEST(SettingsExample, TheInstalledExampleReadsAsItsCommentsSay) {
    const TSettings defaults = DefaultSettings("/home/ana/");
    const TSettings s = LoadSettings(fs::path(ORVIK_SOURCE_DIR) / "data" / "examples" / "orvik-console.ini", defaults);
    EXPECT_EQ(s.HostOrigem, "legacy-db.example.com");
    EXPECT_EQ(s.PortaOrigem, "3050");
    EXPECT_EQ(s.PathDestino, "/srv/firebird/erp.fdb");
    EXPECT_EQ(s.ISQL, "/usr/bin/isql-fb");
    EXPECT_EQ(s.RecordsLog, 500);
    EXPECT_FALSE(s.SuperAdmin);
    EXPECT_TRUE(s.Dados);
    // No password or secret is set by the example, so they all load as the defaults passed in.
    EXPECT_EQ(s.SenhaOrigem, defaults.SenhaOrigem);
    EXPECT_EQ(s.SenhaDestino, defaults.SenhaDestino);
    EXPECT_EQ(s.Secrets, defaults.Secrets);
}

// ---- where the file lives ------------------------------------------------------

class SettingsPlace : public SettingsFile {};

TEST_F(SettingsPlace, BesideAWritableOwnFolderOtherwiseThePerUserFile) {
    const fs::path config = FDir / "config";
    // The per-user file is always named orvik-console.ini, whatever the program is called.
    const fs::path perUser = config / "orvik-converter" / "orvik-console.ini";
    const fs::path readOnly = FDir / "read-only";
    fs::create_directories(readOnly);
    fs::create_directories(FDir / "portable");
    // A link into /usr/bin counts as that system folder, since its case expects the per-user file.
    fs::create_directory_symlink("/usr/bin", FDir / "into-usr-bin");
    // Stands for access(2): as root every folder is writable, so the test
    // names the folder that is not.
    const auto writable = [&](const fs::path& AFolder) { return AFolder != readOnly; };

    struct TCase {
        fs::path Program;
        fs::path Config;
        fs::path Expected;
    };
    const TCase cases[] = {
        {FDir / "portable" / "orvik-console", config, FDir / "portable" / "orvik-console.ini"},
        {FDir / "portable" / "conv", config, FDir / "portable" / "conv.ini"},
        {readOnly / "orvik-console", config, perUser},
        // Writable for root, and still no place for a settings file.
        {"/usr/bin/orvik-console", config, perUser},
        {"/usr/local/bin/orvik-console", config, perUser},
        {"/opt/orvik/orvik-console", config, perUser},
        {"/bin/orvik-console", config, perUser},
        {FDir / "into-usr-bin" / "orvik-console", config, perUser},
        // A name that only begins like a system folder is not one.
        {"/usr-tools/orvik-console", config, "/usr-tools/orvik-console.ini"},
        // Without a per-user folder there is nowhere else to go.
        {"/usr/bin/orvik-console", "", "/usr/bin/orvik-console.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Program.string());
        // The program's folder is chosen only when the rule says it is writable and it is not a
        // system folder; otherwise the per-user file is used, unless no config folder is given.
        EXPECT_EQ(SettingsFileFor(c.Program, TSettingsRule{writable, c.Config}), c.Expected);
    }
}

TEST(SettingsPlaceEnvironment, ConfigHomeFollowsTheBaseDirectoryRules) {
    struct TSaved {
        std::string Name;
        std::optional<std::string> Value;
    };
    std::vector<TSaved> saved;
    // Both variables are saved first and restored after the cases, so later tests see the
    // environment as it was.
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    struct TCase {
        std::optional<std::string> Xdg;
        std::string Home;
        fs::path Expected;
    };
    const TCase cases[] = {
        {"/srv/cfg", "/home/ana", "/srv/cfg"},
        {std::nullopt, "/home/ana", "/home/ana/.config"},
        {"", "/home/ana", "/home/ana/.config"},
        // A relative path is to be ignored.
        {"cfg", "/home/ana", "/home/ana/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xdg.value_or("(unset)"));
        // An unset value and an empty value both fall back to HOME plus .config.
        if (c.Xdg) ::setenv("XDG_CONFIG_HOME", c.Xdg->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", c.Home.c_str(), 1);
        EXPECT_EQ(UserConfigHome(), c.Expected);
    }
    // EXPECT failures do not return early, so the restore always runs.
    for (const auto& s : saved) {
        if (s.Value) ::setenv(s.Name.c_str(), s.Value->c_str(), 1);
        else ::unsetenv(s.Name.c_str());
    }
}

TEST_F(SettingsPlace, MissingFoldersAreCreatedForTheOwnerOnly) {
    // A umask of 022 would normally leave folders readable by group and others, so 0700 below must
    // be set on purpose.
    const mode_t oldMask = ::umask(022);
    const fs::path file = FDir / "home" / ".config" / "orvik-converter" / "orvik-console.ini";
    fs::create_directories(FDir / "home");
    fs::permissions(FDir / "home", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    // A false result means the folders are now in place; the last call below shows true when they
    // cannot be made.
    EXPECT_FALSE(CreateSettingsFolder(file));
    ::umask(oldMask);
    for (const fs::path& folder : {FDir / "home" / ".config", FDir / "home" / ".config" / "orvik-converter"}) {
        SCOPED_TRACE(folder.string());
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The mask 07777 also covers the setuid, setgid and sticky bits, so those must be clear as
        // well.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    // A folder that was there keeps its mode; the file is made by the save.
    struct stat home {};
    ASSERT_EQ(::stat((FDir / "home").c_str(), &home), 0);
    EXPECT_EQ(home.st_mode & 07777, 0755u);
    // Making the folders does not create the file; the save that follows does, with mode 0600.
    EXPECT_FALSE(fs::exists(file));
    SaveSettings(file, FDefaults);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A file where a folder should be.
    std::ofstream(FDir / "plain") << "x";
    // A plain file standing where a folder is needed makes the call report failure.
    EXPECT_TRUE(CreateSettingsFolder(FDir / "plain" / "orvik-converter" / "orvik-console.ini"));
}

}  // namespace
}  // namespace orvik
