// The settings file: defaults, round trip, literal values, bad values and
// the file's mode.
#include "engine/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>


namespace orvik {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvik-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FDir = pattern;
        FFile = FDir / "conv.ini";
        FDefaults = DefaultSettings("/opt/conv");
    }
    void TearDown() override { fs::remove_all(FDir); }

    void Write(const std::string& AText) const { std::ofstream(FFile) << AText; }
    std::string Read() const {
        std::ifstream in(FFile);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every value different from its default.
    static TSettings Changed() {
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
        return s;
    }

    fs::path FDir;
    fs::path FFile;
    TSettings FDefaults;
};

TEST_F(SettingsFile, DefaultsWithoutAFile) {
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
    EXPECT_EQ(s.Secrets, TSecretSettings{});
    EXPECT_EQ(DefaultSettings("/opt/conv/").PathOrigem, "/opt/conv/");
}

TEST_F(SettingsFile, RoundTripKeepsEveryValueLiterally) {
    const TSettings saved = Changed();
    SaveSettings(FFile, saved);
    EXPECT_EQ(LoadSettings(FFile, FDefaults), saved);
    // Written unchanged, not escaped or quoted.
    const std::string text = Read();
    EXPECT_NE(text.find(R"(SenhaDestino=p;a"s\s=w#rd)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(PathOrigem=\\server\share\old.fdb)"), std::string::npos) << text;
}

TEST_F(SettingsFile, SectionsKeysAndOrder) {
    SaveSettings(FFile, FDefaults);
    const std::string expected =
        "[Check]\n"
        "DropSelected=1\nExecSelected=1\nAll=1\nConstraints=1\nDados=1\nDominio=1\nExceptions=1\n"
        "Generators=1\nProcedures=1\nSuperAdmin=0\nTables=1\nTriggers=1\nUsuarios=1\nViews=1\nDescription=1\n"
        "[Edit]\n"
        "HostDestino=localhost\nHostOrigem=localhost\nPathDestino=/opt/conv/\nPathOrigem=/opt/conv/\n"
        "PortaDestino=3053\nPortaOrigem=3052\nSenhaDestino=brickfern\nSenhaOrigem=brickfern\n"
        "UsuarioDestino=SYSDBA\nUsuarioOrigem=SYSDBA\nDataTableName=TODAS\nRecordsLog=10\nSistema=0\n"
        "DriverOrigem=" + FDefaults.DriverOrigem + "\nDriverDestino=" + FDefaults.DriverDestino +
        "\nISQL=" + FDefaults.ISQL + "\n";
    // Blank lines between sections are the library's layout.
    auto withoutBlankLines = [](std::string AText) {
        std::string::size_type at;
        while ((at = AText.find("\n\n")) != std::string::npos) AText.erase(at, 1);
        return AText;
    };
    const std::string first = Read();
    EXPECT_EQ(withoutBlankLines(first), expected);
    // Saving again changes nothing.
    SaveSettings(FFile, FDefaults);
    EXPECT_EQ(Read(), first);
}

TEST_F(SettingsFile, MissingKeysAndBadValuesGiveDefaults) {
    struct Case {
        std::string Line;
        std::function<bool(const TSettings&)> Holds;
    };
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
        {"[Edit]\nHostOrigem=", [](const TSettings& s) { return s.HostOrigem.empty() && s.HostDestino == "localhost"; }},
        {"[Other]\nHostOrigem=x", [](const TSettings& s) { return s.HostOrigem == "localhost"; }},
        {"[Secrets]\nSuperAdmin=", [](const TSettings& s) { return s.Secrets == TSecretSettings{}; }},
        {"[secrets]\nsuperadmin=Another\nUser=U", [](const TSettings& s) {
             return s.Secrets.SuperAdminText == "Another" && s.Secrets.UserText == "U" &&
                    s.Secrets.AdminText == TSecretSettings::AdminDefault;
         }},
        {"not an ini file at all", [](const TSettings& s) { return s.HostOrigem == "localhost"; }},
    };
    for (const Case& c : cases) {
        Write(c.Line + "\n");
        EXPECT_TRUE(c.Holds(LoadSettings(FFile, FDefaults))) << c.Line;
    }
}

TEST_F(SettingsFile, FileIsReadableByItsOwnerOnly) {
    Write("[Edit]\nHostOrigem=x\n");
    fs::permissions(FFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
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
    EXPECT_FALSE(fs::exists(FFile.string() + ".tmp"));
}

TEST_F(SettingsFile, SavingKeepsOtherContentAndCanLeaveOutThePasswords) {
    Write("; site settings\n[Secrets]\nSuperAdmin=SiteText\n[Edit]\nSenhaOrigem=old\nExtra=kept\n");
    TSettings s = Changed();
    SaveSettings(FFile, s, TSaveOptions{.WritePasswords = false});
    const std::string text = Read();
    EXPECT_EQ(text.find("Senha"), std::string::npos) << text;
    EXPECT_NE(text.find("; site settings"), std::string::npos) << text;
    EXPECT_NE(text.find("Extra=kept"), std::string::npos) << text;

    const TSettings loaded = LoadSettings(FFile, FDefaults);
    EXPECT_EQ(loaded.Secrets.SuperAdminText, "SiteText");
    EXPECT_EQ(loaded.SenhaOrigem, FDefaults.SenhaOrigem);
    EXPECT_EQ(loaded.SenhaDestino, FDefaults.SenhaDestino);
    EXPECT_EQ(loaded.PathDestino, s.PathDestino);
}

TEST_F(SettingsFile, AnUnwritableFolderThrows) {
    EXPECT_THROW(SaveSettings(FDir / "missing" / "conv.ini", FDefaults), std::runtime_error);
}

TEST(SettingsPath, ProgramExtensionBecomesIni) {
    EXPECT_EQ(SettingsPathFor("/opt/tools/conv.exe"), fs::path("/opt/tools/conv.ini"));
    EXPECT_EQ(SettingsPathFor("/opt/tools/orvik-console"), fs::path("/opt/tools/orvik-console.ini"));
}

}  // namespace
}  // namespace orvik
