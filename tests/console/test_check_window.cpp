// The pre-flight check from the window: the action in the context menu of
// "Processar", its run on a scratch target and its report in the process
// log. A program of its own: every window loads the client library into a
// link-map namespace of its own, and a process has only about eleven of
// them, which the other window tests use up.
#include <memory>
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "console/conversor.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

using namespace orvik;
using namespace orvik::console;

namespace {

// The questions and messages of the window, answered by the test.
struct TDialogState {
    // Every text passed to ShowMessage, in call order; the first test compares the whole list, so
    // any extra message box fails it.
    QStringList Messages;
    // Returned by Confirm for every question; the closing test sets it to true so the close is
    // accepted and the running check is stopped.
    bool ConfirmAnswer = true;
    // The answer AskNumber returns: nullopt acts as a cancelled question, and a number is what the
    // check goes on with (0 in one test, 1000000 in the other).
    std::optional<int> NextNumber;
    // Text of each AskNumber call, kept so a test can count that one trigger asks exactly one
    // question.
    QStringList NumberQuestions;
};

// Answers the window's dialogs without showing anything; OpenFile always acts as a cancelled
// picker, and every other answer comes from the shared state.
class TFakeDialogs final : public IConsoleDialogs {
public:
    explicit TFakeDialogs(std::shared_ptr<TDialogState> AState) : FState(std::move(AState)) {}
    void ShowMessage(QWidget*, const QString& AText) override { FState->Messages << AText; }
    bool Confirm(QWidget*, const QString&) override { return FState->ConfirmAnswer; }
    std::optional<QString> OpenFile(QWidget*, const TFileFilter&, const QString&) override { return std::nullopt; }
    std::optional<int> AskNumber(QWidget*, const QString& AText, int) override {
        FState->NumberQuestions << AText;
        return FState->NextNumber;
    }

private:
    // Shared with the test's FDialogs: the window owns this object through
    // TConsoleOptions::Dialogs, so the shared pointer keeps the state alive and lets the test read
    // and change it while the window runs.
    std::shared_ptr<TDialogState> FState;
};

// QString::split on an empty text gives one empty string; the check returns an empty list instead,
// so an empty memo counts as zero lines.
QStringList Lines(const QPlainTextEdit* AMemo) {
    const QString text = AMemo->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

}  // namespace

// init runs before each test slot, so every test gets its own temporary folder and fresh dialog
// answers.
class TestCheckWindow : public QObject {
    Q_OBJECT

private:
    // Holds conv.ini; a new folder per test keeps a settings file saved by one window from
    // reaching the next test's window.
    std::unique_ptr<QTemporaryDir> FDir;
    std::shared_ptr<TDialogState> FDialogs;

    // The window reads conv.ini from the temporary folder, takes the test binary's folder as its
    // program folder and answers dialogs through the fake; it owns the options after the move.
    std::unique_ptr<TfrmConversor> MakeWindow() {
        TConsoleOptions options;
        options.SettingsFile = FDir->filePath(QStringLiteral("conv.ini")).toStdString();
        options.ProgramFolder = QCoreApplication::applicationDirPath().toStdString();
        options.Dialogs = std::make_unique<TFakeDialogs>(FDialogs);
        return std::make_unique<TfrmConversor>(std::move(options));
    }

    // qFatal stops the whole program when a control is missing, so a renamed control fails at once
    // instead of through a null pointer later.
    template <class T>
    static T* Find(const QWidget& AWindow, const char* AName) {
        T* w = AWindow.findChild<T*>(QLatin1String(AName));
        if (!w) qFatal("no control %s", AName);
        return w;
    }
    // Boxes pointing at the test server; SOURCE and TARGET are database paths.
    static void PointAtServer(const QWidget& w, const std::string& ASource, const std::string& ATarget) {
        // The loop fills the five boxes of each side, whose names are the prefix followed by
        // "Origem" or "Destino", with the test server's host, port, SYSDBA, password and client
        // library.
        const auto& env = test::TestEnv::Get();
        for (const char* side : {"Origem", "Destino"}) {
            const QString s = QLatin1String(side);
            w.findChild<QLineEdit*>("edtHost" + s)->setText(QString::fromStdString(env.Host()));
            w.findChild<QLineEdit*>("edtPorta" + s)->setText(QString::number(env.Port()));
            w.findChild<QLineEdit*>("edtUsuario" + s)->setText(QStringLiteral("SYSDBA"));
            w.findChild<QLineEdit*>("edtSenha" + s)->setText(QString::fromStdString(env.Password()));
            w.findChild<QLineEdit*>("edtDriver" + s)->setText(QString::fromStdString(env.ClientLibrary()));
        }
        Find<QLineEdit>(w, "edtPathOrigem")->setText(QString::fromStdString(ASource));
        Find<QLineEdit>(w, "edtPathDestino")->setText(QString::fromStdString(ATarget));
        // The SYSDBA box is cleared so the run does not change the SYSDBA password.
        Find<QCheckBox>(w, "chkSuperAdmin")->setChecked(false);
    }
    // The run reads the change dictionary of the selected system from the
    // current folder.
    static void WriteDictionary(const TfrmConversor& w, const QByteArray& AText) {
        // The name comes from the system box's current text, so it is "ChangeTypes", that text and
        // ".txt", a relative path in the current folder, where the run looks for it.
        QFile file(QStringLiteral("ChangeTypes") + Find<QComboBox>(w, "cbxNomeCurtoSistema")->currentText() +
                   QStringLiteral(".txt"));
        // On failure QVERIFY returns from this helper only; the test is still marked failed but
        // the caller goes on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(AText);
    }

    // The check's action in the context menu of "Processar", which the
    // window's controls otherwise leave as they are.
    static QAction* CheckAction(const TfrmConversor& w) {
        // The action counts only when the button shows its actions as a context menu; otherwise
        // null is returned and the caller's QVERIFY fails.
        auto* button = Find<QToolButton>(w, "btnProcessar");
        if (button->contextMenuPolicy() != Qt::ActionsContextMenu) return nullptr;
        for (QAction* action : button->actions())
            if (action->objectName() == QLatin1String("actCheckBefore")) return action;
        return nullptr;
    }
    // The scratch database as the process log names it ("host/port:path").
    static QString Scratch(const QStringList& ALines) {
        // The first log line starting with this text gives the scratch database; with no such line
        // the result is empty.
        const QString head = QStringLiteral("Scratch database of the check created: ");
        for (const QString& line : ALines)
            if (line.startsWith(head)) return line.mid(head.size());
        return {};
    }
    // Keeps the text after the last ':', so "host/port:path" gives the path; with no scratch line
    // the result is empty.
    static QString ScratchFile(const QStringList& ALines) { return Scratch(ALines).section(QLatin1Char(':'), -1); }

private slots:
    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        FDialogs = std::make_shared<TDialogState>();
    }

    // The source has one table and a view over CHAR_LENGTH; the dictionary's single entry breaks
    // that view, so the check must report it and still leave nothing on disk.
    void checkBeforeRunsOnAScratchTargetAndLogsItsReport() {
        const auto& env = test::TestEnv::Get();
        if (!env.HasServer()) QSKIP("no test server");
        const std::string source = env.NewDatabasePath("source");
        const std::string target = env.NewDatabasePath("target");
        test::CreateDatabase(source, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));\n"
                                     "CREATE VIEW V_LEN (ID, LEN) AS SELECT ID, CHAR_LENGTH(NAME) FROM T;\nCOMMIT;\n");
        const auto w = MakeWindow();
        PointAtServer(*w, source, target);
        // An entry that breaks the view.
        WriteDictionary(*w, "|CHAR_LENGTH(|STRLEN(|\r\n");
        QAction* check = CheckAction(*w);
        QVERIFY(check);
        QCOMPARE(check->text(), QStringLiteral("Verificar antes (pré-verificação)..."));

        // Cancelling the question starts nothing.
        FDialogs->NextNumber = std::nullopt;
        // With the question cancelled, the trigger asks once and no run begins.
        check->trigger();
        QCOMPARE(FDialogs->NumberQuestions.size(), 1);
        QVERIFY(!w->IsRunning());

        FDialogs->NextNumber = 0;
        // The spy is made before the trigger so a quickly emitted runFinished is not missed.
        QSignalSpy finished(w.get(), &TfrmConversor::runFinished);
        check->trigger();
        // IsRunning is already true right after trigger returns, so the check runs in the
        // background and the test waits up to 120 seconds for it.
        QVERIFY(w->IsRunning());
        QVERIFY(finished.wait(120000));

        const QStringList lines = Lines(Find<QPlainTextEdit>(*w, "memLogProcess"));
        const QString log = lines.join(QLatin1Char('\n'));
        QVERIFY2(log.contains(QStringLiteral("Pre-flight check")), qPrintable(log));
        // The view and the source's grant on it.
        QVERIFY2(log.contains(QStringLiteral("WOULD FAIL - 2 objects would not convert, from 1 root problem")),
                 qPrintable(log.right(2500)));
        QVERIFY(log.contains(QStringLiteral("View V_LEN [unknown function]")));
        // Compared as a whole line, so the leading spaces count; the log lists the entry with its
        // two parts in the reverse order of the file.
        QVERIFY(lines.contains(QStringLiteral("       |STRLEN(|CHAR_LENGTH(|")));
        QCOMPARE(FDialogs->Messages,
                 QStringList{QStringLiteral("Pré-verificação concluída: 2 objeto(s) falhariam, de 1 problema(s) de "
                                            "origem. O relatório está no log dos processos.")});
        // After the check the log tabs show the process log, where the report was written.
        QCOMPARE(Find<QTabWidget>(*w, "pgcLogs")->currentWidget(), Find<QWidget>(*w, "tshLogProcess"));
        // The target was never made; the scratch database beside it is gone.
        const QString scratch = ScratchFile(lines);
        // On failure the whole log is printed, since an empty result here means no scratch line
        // was found.
        QVERIFY2(scratch.endsWith(QStringLiteral(".fdb")), qPrintable(log));
        QVERIFY(!QFile::exists(scratch));
        QVERIFY(!QFile::exists(QString::fromStdString(target)));
        // Besides the missing target, its folder must be empty, so no other file was left beside
        // it.
        QVERIFY(QDir(QFileInfo(QString::fromStdString(target)).absolutePath()).isEmpty());
    }

    // The source gets 200000 rows so the check is still copying when the window is closed.
    void closingDuringACheckDropsItsScratchDatabase() {
        const auto& env = test::TestEnv::Get();
        if (!env.HasServer()) QSKIP("no test server");
        const std::string source = env.NewDatabasePath("source");
        const std::string target = env.NewDatabasePath("target");
        test::CreateDatabase(source, "CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(30));\n"
                                     "SET TERM ^;\n"
                                     "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                                     "  WHILE (I < 200000) DO BEGIN I = I + 1; INSERT INTO BIG VALUES (:I, 'row'); END\n"
                                     "END^\n"
                                     "SET TERM ;^\n"
                                     "COMMIT;\n");
        const auto w = MakeWindow();
        // Shown so that close() acts on a visible window and the later isVisible check means
        // something.
        w->show();
        PointAtServer(*w, source, target);
        Find<QSpinBox>(*w, "speRecordsLog")->setValue(10);
        WriteDictionary(*w, "");

        QSignalSpy finished(w.get(), &TfrmConversor::runFinished);
        FDialogs->NextNumber = 1000000;
        QAction* check = CheckAction(*w);
        QVERIFY(check);
        check->trigger();
        const auto* process = Find<QPlainTextEdit>(*w, "memLogProcess");
        // Waits until a record's progress line shows, so the close lands during the copy and not
        // before it.
        QTRY_VERIFY_WITH_TIMEOUT(process->toPlainText().contains(QStringLiteral("Record: ")), 60000);
        FDialogs->ConfirmAnswer = true;
        // close() returns false while the check runs; with the question answered yes, the window
        // stops the run and closes itself once runFinished has come.
        QVERIFY(!w->close());
        QVERIFY(finished.wait(120000));
        // QTRY polls the event loop, because the window hides only after the finished signal has
        // been handled.
        QTRY_VERIFY(!w->isVisible());

        const QStringList lines = Lines(process);
        const QString scratch = ScratchFile(lines);
        // A non-empty path proves the scratch database was created before the close; on failure
        // the log is printed.
        QVERIFY2(!scratch.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        // The removal line must name the same database as the creation line, host and port
        // included.
        QVERIFY(lines.contains(QStringLiteral("Scratch database of the check removed: ") + Scratch(lines)));
        QVERIFY(!QFile::exists(scratch));
        QVERIFY(!QFile::exists(QString::fromStdString(target)));
    }
};

QTEST_MAIN(TestCheckWindow)
#include "test_check_window.moc"
