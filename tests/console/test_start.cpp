// The window's start: where the settings file goes when the program's
// folder may not be written (an installed program) and when it may (a copy
// in a folder of its own).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "console/conversor.h"
#include "console/start_options.h"
#include "engine/settings.h"

using namespace orvik;
using namespace orvik::console;

namespace {

namespace fs = std::filesystem;

class TSilentDialogs final : public IConsoleDialogs {
public:
    void ShowMessage(QWidget*, const QString&) override {}
    bool Confirm(QWidget*, const QString&) override { return true; }
    std::optional<QString> OpenFile(QWidget*, const TFileFilter&, const QString&) override { return std::nullopt; }
    std::optional<int> AskNumber(QWidget*, const QString&, int) override { return std::nullopt; }
};

// access(2) tells root that every folder is writable; the mode bits stand
// for it here, so that the test means the same as root and as a user.
bool WritableByMode(const fs::path& AFolder) {
    if (::geteuid() != 0) return ::access(AFolder.c_str(), W_OK | X_OK) == 0;
    return (fs::status(AFolder).permissions() & fs::perms::owner_write) != fs::perms::none;
}

unsigned ModeOf(const fs::path& APath) {
    struct stat info {};
    if (::stat(APath.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

std::unique_ptr<TfrmConversor> OpenWindow(const fs::path& AProgram, const TSettingsRule& ARule) {
    TConsoleOptions options = StartOptions(AProgram, ARule);
    options.Dialogs = std::make_unique<TSilentDialogs>();
    return std::make_unique<TfrmConversor>(std::move(options));
}

}  // namespace

class TestStart : public QObject {
    Q_OBJECT

private slots:
    void settingsGoWhereTheProgramMayWrite_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only program folder") << true;
        QTest::newRow("writable program folder") << false;
    }

    void settingsGoWhereTheProgramMayWrite() {
        QFETCH(bool, readOnly);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const fs::path base = dir.path().toStdString();
        const fs::path programFolder = base / "bin";
        const fs::path program = programFolder / "orvik-console";
        fs::create_directory(programFolder);
        if (readOnly) fs::permissions(programFolder, fs::perms::owner_read | fs::perms::owner_exec);
        const TSettingsRule rule{&WritableByMode, base / "config"};

        const fs::path perUserFolder = base / "config" / "orvik-converter";
        const fs::path expected = readOnly ? perUserFolder / "orvik-console.ini" : programFolder / "orvik-console.ini";
        const QString folderText = QString::fromStdString(expected.parent_path().string()) + QLatin1Char('/');
        {
            const auto w = OpenWindow(program, rule);
            // The window's own files (isql scripts) and its default
            // database paths go to the settings file's folder.
            QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("edtPathDestino"))->text(), folderText);
            QCOMPARE(fs::exists(perUserFolder), readOnly);
            if (readOnly) {
                QCOMPARE(ModeOf(base / "config"), 0700u);
                QCOMPARE(ModeOf(perUserFolder), 0700u);
            }
            w->findChild<QLineEdit*>(QStringLiteral("edtPathOrigem"))->setText(QStringLiteral("/data/old.fdb"));
            QVERIFY(w->close());
        }
        QVERIFY(fs::exists(expected));
        QCOMPARE(ModeOf(expected), 0600u);
        // Nothing else was written: not beside a read-only program, and
        // no per-user file for a portable one.
        if (readOnly) QVERIFY(fs::is_empty(programFolder));
        else QVERIFY(!fs::exists(perUserFolder));

        // The next start reads the same file.
        const auto again = OpenWindow(program, rule);
        QCOMPARE(again->findChild<QLineEdit*>(QStringLiteral("edtPathOrigem"))->text(),
                 QStringLiteral("/data/old.fdb"));
        fs::permissions(programFolder, fs::perms::owner_all);
    }
};

QTEST_MAIN(TestStart)
#include "test_start.moc"
