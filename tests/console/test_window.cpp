// The main window on the offscreen platform: controls and defaults, the
// small handlers, the settings file through the window, the run parameters,
// runs against the test server, and the report queue under load.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "catalogue/library.h"
#include "console/conversor.h"
#include "console/report_queue.h"
#include "catalogue/secrets.h"
#include "engine/run_session.h"
#include "engine/write_mode.h"
#include "engine/settings.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

using namespace orvik;
using namespace orvik::console;

namespace {

// Message boxes and pickers answered by the test.
struct TDialogState {
    // Every message-box text in call order; tests compare the whole list or check that it stays
    // empty.
    QStringList Messages;
    // How many times Confirm was called; the closing test expects one question per attempt to
    // close during a run.
    int Questions = 0;
    bool ConfirmAnswer = true;
    // What OpenFile returns; an empty value acts as a cancelled picker.
    std::optional<QString> NextFile;
    // The name filter of each OpenFile call in order, recorded even when cancelled; filePickers
    // clicks each button twice, so entries 0, 2, 4, 6 and 8 belong to the five buttons in turn.
    QStringList Filters;
};

class TFakeDialogs final : public IConsoleDialogs {
public:
    explicit TFakeDialogs(std::shared_ptr<TDialogState> AState) : FState(std::move(AState)) {}
    void ShowMessage(QWidget*, const QString& AText) override { FState->Messages << AText; }
    bool Confirm(QWidget*, const QString&) override {
        ++FState->Questions;
        return FState->ConfirmAnswer;
    }
    std::optional<QString> OpenFile(QWidget*, const TFileFilter& AFilter, const QString&) override {
        FState->Filters << AFilter.NameFilter;
        return FState->NextFile;
    }
    // Always cancels; no test in this program answers a number.
    std::optional<int> AskNumber(QWidget*, const QString&, int) override { return std::nullopt; }

private:
    std::shared_ptr<TDialogState> FState;
};

// A keychain kept in memory.
struct TStoreState {
    // False makes the store act as an unavailable keychain: Read gives an empty result, distinct
    // from NotFound, and Write fails.
    bool Available = true;
    // Keyed by whatever key the window chooses; the test only counts entries and reads them back
    // through a new window.
    std::map<std::string, std::string> Entries;
};

// A password store in memory, shared by its state so that several windows in turn see the same
// entries.
class TFakeStore final : public IPasswordStore {
public:
    explicit TFakeStore(std::shared_ptr<TStoreState> AState) : FState(std::move(AState)) {}
    TReadResult Read(const std::string& AKey) override {
        if (!FState->Available) return {};
        const auto it = FState->Entries.find(AKey);
        if (it == FState->Entries.end()) return {TStatus::NotFound, {}};
        return {TStatus::Found, it->second};
    }
    bool Write(const std::string& AKey, const std::string& AText) override {
        if (!FState->Available) return false;
        // Writing an existing key replaces its text.
        FState->Entries[AKey] = AText;
        return true;
    }

private:
    std::shared_ptr<TStoreState> FState;
};

// The eleven kind boxes, chkAll not among them; the tests loop over them to check or clear every
// kind.
const QStringList kKindBoxes{"chkConstraint", "chkData",  "chkDomain", "chkException", "chkGenerator", "chkProcedure",
                             "chkTable",      "chkTrigger", "chkUser",  "chkView",      "chkDescription"};

// The test binary's folder, passed as the program folder; both default database paths are this
// folder followed by '/'.
QString ProgramFolder() { return QCoreApplication::applicationDirPath(); }

QStringList Lines(const QPlainTextEdit* AMemo) {
    const QString text = AMemo->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

// A run's process log ends with its summary, after an empty line: the log
// LINES without it, and the summary's lines in ASUMMARY.
QStringList WithoutSummary(QStringList ALines, QStringList* ASummary = nullptr) {
    // Takes the last "Run summary" line; it counts only when the line two above it is empty. For
    // [a, b, "", "====", "Run summary", ...] the title is at 4, index 2 is empty, the summary
    // starts at 3 and the log is [a, b]. A missing title (-1) or no blank line gives all lines
    // back and leaves ASummary untouched.
    const qsizetype title = ALines.lastIndexOf(QStringLiteral("Run summary"));
    if (title < 2 || !ALines.at(title - 2).isEmpty()) return ALines;
    if (ASummary) *ASummary = ALines.mid(title - 1);
    return ALines.mid(0, title - 2);
}

}  // namespace

// init runs before each slot, so every test has its own settings file and dialog answers.
class TestWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::shared_ptr<TDialogState> FDialogs;

    // A fresh conv.ini per test; the window reads it when built and writes it on close and at a
    // run's start.
    QString SettingsFile() const { return FDir->filePath(QStringLiteral("conv.ini")); }

    // Without a store argument the window gets a null password store; only the keychain test
    // passes one.
    std::unique_ptr<TfrmConversor> MakeWindow(std::unique_ptr<IPasswordStore> AStore = nullptr) {
        TConsoleOptions options;
        options.SettingsFile = SettingsFile().toStdString();
        options.ProgramFolder = ProgramFolder().toStdString();
        options.Dialogs = std::make_unique<TFakeDialogs>(FDialogs);
        options.Passwords = std::move(AStore);
        return std::make_unique<TfrmConversor>(std::move(options));
    }

    template <class T>
    static T* Find(const QWidget& AWindow, const char* AName) {
        T* w = AWindow.findChild<T*>(QLatin1String(AName));
        if (!w) qFatal("no control %s", AName);
        return w;
    }
    // Finds the label whose buddy is the box; the "<no label>" text makes a failed QCOMPARE
    // readable rather than empty.
    static QString LabelOf(const QWidget& AWindow, const QWidget* ABox) {
        for (const QLabel* label : AWindow.findChildren<QLabel*>())
            if (label->buddy() == ABox) return label->text();
        return QStringLiteral("<no label>");
    }
    // Written before MakeWindow, because the window reads the file while being built; opening
    // WriteOnly replaces any earlier content.
    void WriteSettings(const QByteArray& AText) {
        QFile file(SettingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(AText);
    }
    // Boxes pointing at the test server; SOURCE and TARGET are database paths.
    static void PointAtServer(const QWidget& w, const std::string& ASource, const std::string& ATarget) {
        // Leaves chkSuperAdmin as it is; tests that must not change SYSDBA clear it through
        // UncheckEverything.
        const auto& env = test::TestEnv::Get();
        const QString host = QString::fromStdString(env.Host());
        const QString port = QString::number(env.Port());
        const QString password = QString::fromStdString(env.Password());
        const QString library = QString::fromStdString(env.ClientLibrary());
        for (const char* side : {"Origem", "Destino"}) {
            const QString s = QLatin1String(side);
            w.findChild<QLineEdit*>("edtHost" + s)->setText(host);
            w.findChild<QLineEdit*>("edtPorta" + s)->setText(port);
            w.findChild<QLineEdit*>("edtUsuario" + s)->setText(QStringLiteral("SYSDBA"));
            w.findChild<QLineEdit*>("edtSenha" + s)->setText(password);
            w.findChild<QLineEdit*>("edtDriver" + s)->setText(library);
        }
        Find<QLineEdit>(w, "edtPathOrigem")->setText(QString::fromStdString(ASource));
        Find<QLineEdit>(w, "edtPathDestino")->setText(QString::fromStdString(ATarget));
    }
    // chkAll is cleared first, since clearing it unlocks the kind boxes; then every kind box and
    // the SYSDBA box are cleared.
    static void UncheckEverything(const QWidget& w) {
        Find<QCheckBox>(w, "chkAll")->setChecked(false);
        for (const QString& name : kKindBoxes) w.findChild<QCheckBox*>(name)->setChecked(false);
        Find<QCheckBox>(w, "chkSuperAdmin")->setChecked(false);
    }
    // The run reads the change dictionary of the selected system from the
    // current folder; an empty one changes nothing.
    static void EmptyDictionary(const TfrmConversor& w) {
        // Opening WriteOnly creates or truncates the file and nothing is written, so the
        // dictionary has zero bytes.
        QFile file(QStringLiteral("ChangeTypes") + Find<QComboBox>(w, "cbxNomeCurtoSistema")->currentText() +
                   QStringLiteral(".txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The spy exists before the click; the result is false when no runFinished arrives within 120
    // seconds.
    static bool RunAndWait(TfrmConversor& w) {
        QSignalSpy finished(&w, &TfrmConversor::runFinished);
        Find<QToolButton>(w, "btnProcessar")->click();
        return finished.wait(120000);
    }

private slots:
    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        FDialogs = std::make_shared<TDialogState>();
    }

    void controlTextsAndDefaults() {
        const auto w = MakeWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("Conversor de banco de dados firebird (1.0.0.12)"));
        QCOMPARE(Find<QGroupBox>(*w, "grpOrigem")->title(), QStringLiteral(" Banco de dados de origem (Firebird 2)"));
        QCOMPARE(Find<QGroupBox>(*w, "grpDestino")->title(), QStringLiteral(" Banco de dados de destino  (Firebird 3)"));
        QCOMPARE(Find<QGroupBox>(*w, "grpConfig")->title(), QStringLiteral("Configurações"));
        QCOMPARE(Find<QGroupBox>(*w, "grpItems")->title(), QStringLiteral("Itens para processar"));

        // The default database paths are the program folder with a trailing '/', not a file.
        const QString folder = ProgramFolder() + QLatin1Char('/');
        struct Box {
            const char* Name;
            QString Label;
            QString Text;
        };
        // Each box with the text of its buddy label and its initial text; two boxes share the
        // label "Caminho do banco de dados".
        const Box boxes[] = {
            {"edtPathOrigem", "Caminho do banco de dados", folder},
            {"edtHostOrigem", "Servidor", "localhost"},
            {"edtPortaOrigem", "Porta", "3052"},
            {"edtUsuarioOrigem", "Usuário", "SYSDBA"},
            {"edtSenhaOrigem", "Senha", "brickfern"},
            {"edtDriverOrigem", "Caminho do driver de origem (fbclient.dll)", "libfbclient.so.2"},
            {"edtPathDestino", "Caminho do banco de dados", folder},
            {"edtHostDestino", "Servidor", "localhost"},
            {"edtPortaDestino", "Porta", "3053"},
            {"edtUsuarioDestino", "Usuário", "SYSDBA"},
            {"edtSenhaDestino", "Senha", "brickfern"},
            {"edtDriverDestino", "Caminho do driver de destino (fbclient.dll)", "libfbclient.so.2"},
            {"edtISQL", "Caminho do executável ISQL do Firebird 3 (isql.exe)", QString::fromStdString(DefaultIsql())},
            {"edtDataTableName", "Dados - Tabela [Default = TODAS]", "TODAS"},
        };
        for (const Box& b : boxes) {
            const auto* box = Find<QLineEdit>(*w, b.Name);
            QCOMPARE(LabelOf(*w, box), b.Label);
            QCOMPARE(box->text(), b.Text);
        }
        QCOMPARE(Find<QLineEdit>(*w, "edtSenhaOrigem")->echoMode(), QLineEdit::Password);
        QCOMPARE(Find<QLineEdit>(*w, "edtSenhaDestino")->echoMode(), QLineEdit::Password);
        // The target password shows as nine mask characters, one for each letter of the default
        // password.
        QCOMPARE(Find<QLineEdit>(*w, "edtSenhaDestino")->displayText(), QString(9, QLatin1Char('*')));

        const auto* systems = Find<QComboBox>(*w, "cbxNomeCurtoSistema");
        // Ten systems, the first selected, and no typed names allowed.
        QCOMPARE(systems->count(), 10);
        QCOMPARE(systems->currentIndex(), 0);
        QVERIFY(!systems->isEditable());
        QCOMPARE(LabelOf(*w, systems), QStringLiteral("Nome do Sistema"));

        const std::pair<const char*, QString> checks[] = {
            {"chkSuperAdmin", "Alterar a senha do SYSDBA"}, {"chkDropSelected", "Excluir os itens selecionados"},
            {"chkExecSelected", "Processar os itens selecionados"}, {"chkAll", "All"},
            {"chkDomain", "Domains"}, {"chkGenerator", "Generators"}, {"chkTable", "Tables"}, {"chkView", "Views"},
            {"chkException", "Exceptions"}, {"chkProcedure", "Procedures"}, {"chkTrigger", "Triggers"},
            {"chkData", "Dados"}, {"chkUser", "Users"}, {"chkConstraint", "Constraints"},
            {"chkDescription", "Descriptions"}};
        for (const auto& [name, text] : checks) QCOMPARE(Find<QCheckBox>(*w, name)->text(), text);
        // The settings file's defaults, not the window's initial state.
        QVERIFY(!Find<QCheckBox>(*w, "chkSuperAdmin")->isChecked());
        QVERIFY(Find<QCheckBox>(*w, "chkDropSelected")->isChecked());
        QVERIFY(Find<QCheckBox>(*w, "chkExecSelected")->isChecked());
        QVERIFY(Find<QCheckBox>(*w, "chkAll")->isChecked());
        // Every kind box starts checked and locked, because "All" starts checked.
        for (const QString& name : kKindBoxes) {
            const auto* box = w->findChild<QCheckBox*>(name);
            QVERIFY2(box->isChecked() && !box->isEnabled(), qPrintable(name));
        }
        // The kind row from left to right.
        QList<QCheckBox*> row = Find<QGroupBox>(*w, "grpItems")->findChildren<QCheckBox*>();
        std::sort(row.begin(), row.end(), [](QCheckBox* a, QCheckBox* b) { return a->x() < b->x(); });
        QStringList order;
        for (QCheckBox* box : row) order << box->text();
        QCOMPARE(order, (QStringList{"All", "Domains", "Generators", "Tables", "Views", "Exceptions", "Procedures",
                                     "Triggers", "Dados", "Users", "Constraints", "Descriptions"}));

        QCOMPARE(Find<QToolButton>(*w, "btnProcessar")->text(), QStringLiteral("Processar"));
        QCOMPARE(Find<QToolButton>(*w, "btnDropDatabase")->text(), QStringLiteral("Excluir base de dados de destino"));
        QCOMPARE(Find<QToolButton>(*w, "btnCreateDatabase")->text(), QStringLiteral("Criar base de dados de destino"));
        // Each of these buttons must carry a picture from the window's image list.
        for (const char* name : {"btnOpenDB", "btnSaveDB", "btnDriverOrigem", "btnDriverDestino", "btnISQL",
                                 "btnTestConnectionOrigin", "btnTestConnectionTarget", "btnProcessar"})
            QVERIFY2(!Find<QToolButton>(*w, name)->icon().isNull(), name);

        const auto* records = Find<QSpinBox>(*w, "speRecordsLog");
        QCOMPARE(records->value(), 10);
        QCOMPARE(records->singleStep(), 1);
        // Only the horizontal bits are compared, so any vertical alignment passes.
        QCOMPARE(records->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QCOMPARE(records->toolTip(), QStringLiteral("Quantidade de registros de dados a serem gravados de cada vez."));
        QCOMPARE(LabelOf(*w, records), QStringLiteral("Dados (ver hint)"));

        const auto* logs = Find<QTabWidget>(*w, "pgcLogs");
        QCOMPARE(logs->tabText(0), QStringLiteral("  Log dos processos"));
        QCOMPARE(logs->tabText(1), QStringLiteral("  Log dos erros"));
        QVERIFY(logs->isTabVisible(0));
        QVERIFY(!logs->isTabVisible(1));
        for (const char* name : {"memLogProcess", "memLogErrors"}) {
            const auto* memo = Find<QPlainTextEdit>(*w, name);
            QVERIFY(memo->isReadOnly());
            QVERIFY(memo->toPlainText().isEmpty());
            const QFontMetrics metrics(memo->font());
            // A monospaced font draws 'i' and 'W' equally wide; on failure the chosen font family
            // is printed.
            QVERIFY2(metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W')),
                     qPrintable(QFontInfo(memo->font()).family()));
            QCOMPARE(memo->font().pixelSize(), 13);
        }
        // The progress bar stays hidden until a run starts.
        QVERIFY(Find<QProgressBar>(*w, "gauProgress")->isHidden());
        QCOMPARE(w->size(), QSize(1011, 661));
    }

    void picturesArePainted() {
        const TImageList small(16), large(32);
        // The image list has thirty pictures, each painted at 16 and at 32 pixels.
        QCOMPARE(TImageList::Count, 30);
        for (int i = 0; i < TImageList::Count; ++i) {
            const auto image = static_cast<TListImages>(i);
            QCOMPARE(small.Picture(image).size(), QSize(16, 16));
            QCOMPARE(large.Picture(image).size(), QSize(32, 32));
            // Something is drawn, and each picture differs from the next.
            QVERIFY(!large.Picture(image).toImage().allGray() || i / 5 == 0 || i % 5 == 0);
            // Each picture is compared with the next only, so two equal pictures far apart would
            // still pass.
            if (i + 1 < TImageList::Count)
                QVERIFY(large.Picture(image).toImage() != large.Picture(static_cast<TListImages>(i + 1)).toImage());
        }
    }

    // The members name a picture and a colour: liPlugGreen is the plug,
    // painted green. The most coloured pixels of each picture tell.
    void picturesCarryTheColourTheirNameGives() {
        // Only the large pictures are checked, as they have more pixels to count.
        const TImageList large(32);
        enum { Gray, Blue, Green, Orange, Red };
        auto colourOf = [](const QImage& AImage) {
            int counts[5] = {};
            for (int y = 0; y < AImage.height(); ++y)
                for (int x = 0; x < AImage.width(); ++x) {
                    const QColor c = AImage.pixelColor(x, y);
                    // Pixels with alpha below 200 or brightness above 0.97 are ignored; pixels
                    // with saturation below 0.25 count as grey, so hsvHue's -1 for achromatic
                    // colours never reaches the hue bins.
                    if (c.alpha() < 200 || c.valueF() > 0.97) continue;  // transparent or white
                    if (c.hsvSaturationF() < 0.25) {
                        ++counts[Gray];
                        continue;
                    }
                    const int hue = c.hsvHue();
                    // Hue bins: 190 to 250 blue, 90 to 189 green, 20 to 59 orange, below 15 or
                    // above 340 red; hues 15 to 19, 60 to 89 and 251 to 340 count nowhere.
                    if (hue >= 190 && hue <= 250) ++counts[Blue];
                    else if (hue >= 90 && hue < 190) ++counts[Green];
                    else if (hue >= 20 && hue < 60) ++counts[Orange];
                    else if (hue < 15 || hue > 340) ++counts[Red];
                }
            // A coloured picture is known by its colour, whatever grey it has.
            int best = Gray;
            // A colour wins when it has more pixels than the current best, or when the best is
            // still grey and it has more than 20. With 500 grey and 30 red the picture is red;
            // with 15 red it stays grey. Ties keep the earlier colour, so blue beats red at equal
            // counts.
            for (int k = Blue; k <= Red; ++k)
                if (counts[k] > counts[best] || (best == Gray && counts[k] > 20)) best = k;
            return best;
        };
        const struct {
            TListImages Image;
            int Colour;
        } cases[] = {
            {TListImages::liErrorGray, Gray},     {TListImages::liErrorRed, Red},
            {TListImages::liListBlue, Blue},      {TListImages::liFolderOrange, Orange},
            {TListImages::liPlugGreen, Green},    {TListImages::liSaveBlue, Blue},
            {TListImages::liDatabaseGray, Gray},  {TListImages::liDatabaseRed, Red},
            {TListImages::liDatabaseGreen, Green}, {TListImages::liSaveOrange, Orange},
        };
        // On failure the enum's number is printed to name the picture.
        for (const auto& c : cases)
            QVERIFY2(colourOf(large.Picture(c.Image).toImage()) == c.Colour,
                     qPrintable(QString::number(static_cast<int>(c.Image))));
    }

    // Clicking "All" sets every kind box alike both ways, whatever each held before: chkView is
    // cleared first, and after the click all are cleared and unlocked; chkTable is checked, and
    // after the next click all are checked and locked.
    void allBoxChecksAndLocksTheKindBoxes() {
        const auto w = MakeWindow();
        auto* all = Find<QCheckBox>(*w, "chkAll");
        w->findChild<QCheckBox*>("chkView")->setChecked(false);
        all->click();  // unchecks
        for (const QString& name : kKindBoxes) {
            const auto* box = w->findChild<QCheckBox*>(name);
            QVERIFY2(!box->isChecked() && box->isEnabled(), qPrintable(name));
        }
        w->findChild<QCheckBox*>("chkTable")->setChecked(true);
        all->click();  // checks
        for (const QString& name : kKindBoxes) {
            const auto* box = w->findChild<QCheckBox*>(name);
            QVERIFY2(box->isChecked() && !box->isEnabled(), qPrintable(name));
        }
    }

    // Loading differs from clicking: with All=1 from the file, the kind boxes saved as 0 stay
    // unchecked though locked.
    void settingsFromTheFile() {
        // "All" checked with kind boxes saved unchecked: they stay unchecked
        // and are locked; a "Sistema" beyond the list selects the first.
        // "Jobs" has no box: the run takes it from the file, and saving keeps it.
        WriteSettings("[Check]\nAll=1\nViews=0\nTriggers=0\nSuperAdmin=1\n[Edit]\nSistema=42\nRecordsLog=0\nJobs=3\n");
        {
            const auto w = MakeWindow();
            QVERIFY(!Find<QCheckBox>(*w, "chkView")->isChecked());
            QVERIFY(!Find<QCheckBox>(*w, "chkView")->isEnabled());
            QVERIFY(!Find<QCheckBox>(*w, "chkTrigger")->isChecked());
            QVERIFY(Find<QCheckBox>(*w, "chkTable")->isChecked());
            QVERIFY(Find<QCheckBox>(*w, "chkSuperAdmin")->isChecked());
            // Sistema=42 lies outside the ten systems, so the first is selected.
            QCOMPARE(Find<QComboBox>(*w, "cbxNomeCurtoSistema")->currentIndex(), 0);
            // RecordsLog=0 is kept as 0 in the box; FillParams raises it to 1, as
            // otherRunParameters shows.
            QCOMPARE(Find<QSpinBox>(*w, "speRecordsLog")->value(), 0);
            // Selecting from the file derives no password.
            QCOMPARE(Find<QLineEdit>(*w, "edtSenhaDestino")->text(), QStringLiteral("brickfern"));
            // Params() is read only after FillParams, which copies the boxes into the run
            // parameters.
            w->FillParams();
            QVERIFY(!w->Params().TypeConverts.Contains(TTypeConvert::ttcView));
            QVERIFY(w->Params().TypeConverts.Contains(TTypeConvert::ttcNone));
            QCOMPARE(w->Params().CopyJobs, 3);
            // close() returns true with no run active, and saves the settings file.
            QVERIFY(w->close());
        }
        {
            QFile file(SettingsFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The newlines on both sides make "Jobs=30" or another key ending in "Jobs" not match.
            QVERIFY(file.readAll().contains("\nJobs=3\n"));
        }
        WriteSettings("[Edit]\nSistema=3\n");
        // The temporary window lives until the end of this statement, so the returned combo box is
        // still valid for the comparison.
        QCOMPARE(Find<QComboBox>(*MakeWindow(), "cbxNomeCurtoSistema")->currentIndex(), 3);
    }

    void saveThenLoadReproducesEveryControl() {
        // Texts with quotes, semicolons, backslashes and '=' check that the settings file stores
        // and reads values without cutting or changing them.
        QMap<QString, QString> texts{
            {"edtPathOrigem", R"(C:\Dados\velho "a"; b.fdb)"}, {"edtHostOrigem", "fb2.example"},
            {"edtPortaOrigem", "13052"},                        {"edtUsuarioOrigem", "MIGRA"},
            {"edtSenhaOrigem", "s;e\\c=r\"et"},                  {"edtDriverOrigem", "/opt/fb2/lib/libfbclient.so"},
            {"edtPathDestino", "/srv/novo.fdb"},                {"edtHostDestino", "fb3.example"},
            {"edtPortaDestino", "13053"},                       {"edtUsuarioDestino", "ADMIN"},
            {"edtSenhaDestino", "outra"},                       {"edtDriverDestino", "/opt/fb3/lib/libfbclient.so"},
            {"edtISQL", "/opt/fb3/bin/isql"},                   {"edtDataTableName", "CLIENTES"}};
        QMap<QString, bool> checks;
        {
            const auto w = MakeWindow();
            for (auto it = texts.cbegin(); it != texts.cend(); ++it) w->findChild<QLineEdit*>(it.key())->setText(it.value());
            // "All" starts checked; the click clears it and unlocks the kind boxes so their states
            // can be set one by one.
            Find<QCheckBox>(*w, "chkAll")->click();
            bool on = false;
            // Every check box in findChildren order, chkAll and the SYSDBA box included, is set
            // alternately checked and unchecked starting with checked, and each state is recorded.
            for (QCheckBox* box : w->findChildren<QCheckBox*>()) {
                box->setChecked(on = !on);
                checks[box->objectName()] = on;
            }
            Find<QSpinBox>(*w, "speRecordsLog")->setValue(250);
            Find<QComboBox>(*w, "cbxNomeCurtoSistema")->setCurrentIndex(6);
            // Closing saves the file read by the next window.
            QVERIFY(w->close());
        }
        // A second window on the same file must show every text, box state, record count and
        // system of the first.
        const auto w = MakeWindow();
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            QCOMPARE(w->findChild<QLineEdit*>(it.key())->text(), it.value());
        for (auto it = checks.cbegin(); it != checks.cend(); ++it)
            QVERIFY2(w->findChild<QCheckBox*>(it.key())->isChecked() == it.value(), qPrintable(it.key()));
        QCOMPARE(Find<QSpinBox>(*w, "speRecordsLog")->value(), 250);
        QCOMPARE(Find<QComboBox>(*w, "cbxNomeCurtoSistema")->currentIndex(), 6);
    }

    void passwordsGoToTheKeychainWhenOneAnswers() {
        auto store = std::make_shared<TStoreState>();
        {
            const auto w = MakeWindow(std::make_unique<TFakeStore>(store));
            Find<QLineEdit>(*w, "edtSenhaOrigem")->setText(QStringLiteral("um"));
            Find<QLineEdit>(*w, "edtSenhaDestino")->setText(QStringLiteral("dois"));
            // Closing saves: the passwords go to the store, which answers here.
            w->close();
        }
        QFile file(SettingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // No "Senha" key is written at all while the keychain answers.
        QVERIFY(!file.readAll().contains("Senha"));
        // Two entries, one for each side's password.
        QCOMPARE(store->Entries.size(), 2u);
        {
            // A new window with the same store reads both passwords back.
            const auto w = MakeWindow(std::make_unique<TFakeStore>(store));
            QCOMPARE(Find<QLineEdit>(*w, "edtSenhaOrigem")->text(), QStringLiteral("um"));
            QCOMPARE(Find<QLineEdit>(*w, "edtSenhaDestino")->text(), QStringLiteral("dois"));
        }
        // No keychain: the passwords stay in the file.
        store->Available = false;
        {
            const auto w = MakeWindow(std::make_unique<TFakeStore>(store));
            Find<QLineEdit>(*w, "edtSenhaOrigem")->setText(QStringLiteral("tres"));
            w->close();
        }
        file.close();  // the file was replaced, not rewritten
        QVERIFY(file.open(QIODevice::ReadOnly));
        // With the store unavailable, the next save writes the source password into the file under
        // SenhaOrigem.
        QVERIFY(file.readAll().contains("SenhaOrigem=tres"));
    }

    void systemNameDerivesTheTargetPasswordForSysdbaOnly() {
        const auto w = MakeWindow();
        auto* systems = Find<QComboBox>(*w, "cbxNomeCurtoSistema");
        auto* user = Find<QLineEdit>(*w, "edtUsuarioDestino");
        auto* password = Find<QLineEdit>(*w, "edtSenhaDestino");

        // A selection made by the program leaves the password as it is.
        systems->setCurrentIndex(2);  // set by the program: no derivation
        QCOMPARE(password->text(), QStringLiteral("brickfern"));

        const std::string name(DefaultSystemShortNames().at(2));
        // Emitting activated stands for a choice made by the user, which for user SYSDBA sets the
        // password from the system's short name.
        emit systems->activated(2);
        // The expected password is GetHash of SuperAdminDefault followed by the system's short
        // name, a 40-character text.
        const QString expected = QString::fromStdString(
            TStructLibrary::GetHash(std::string(TSecretSettings::SuperAdminDefault) + name));
        QCOMPARE(password->text(), expected);
        QCOMPARE(expected.size(), 40);

        // Both "sysdba" in lower case and another user keep the typed password: the derivation
        // needs the user to be exactly "SYSDBA".
        for (const char* other : {"sysdba", "ADMIN"}) {
            user->setText(QLatin1String(other));
            password->setText(QStringLiteral("keep"));
            systems->setCurrentIndex(4);
            emit systems->activated(4);
            QCOMPARE(password->text(), QStringLiteral("keep"));
        }
    }

    // Each row names the boxes to check and the expected kinds as ordinals, so QTest can carry
    // them in a QList<int>.
    void typeConvertsFromTheBoxes_data() {
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QList<int>>("kinds");
        using K = TTypeConvert;
        auto ords = [](std::initializer_list<K> AKinds) {
            QList<int> r;
            for (K k : AKinds) r << Ord(k);
            return r;
        };
        QTest::newRow("nothing") << QStringList{} << ords({K::ttcNone});
        QTest::newRow("SYSDBA box") << QStringList{"chkSuperAdmin"} << ords({K::ttcNone, K::ttcRole});
        // The Dados box brings in the dependency kind with the data kind.
        QTest::newRow("Dados") << QStringList{"chkData"} << ords({K::ttcNone, K::ttcData, K::ttcDependencie});
        QTest::newRow("Tables") << QStringList{"chkTable"} << ords({K::ttcNone, K::ttcField, K::ttcTable});
        // External functions go with the Domains box, the source's roles and
        // privileges with the Users box.
        QTest::newRow("Domains") << QStringList{"chkDomain"} << ords({K::ttcNone, K::ttcDomain, K::ttcFunction});
        QTest::newRow("Users and Descriptions") << QStringList{"chkUser", "chkDescription"}
                                                << ords({K::ttcNone, K::ttcUser, K::ttcPrivilege, K::ttcDescription});
        // Every box checked: this expected set has no ttcNone, unlike each partial row.
        QStringList every = kKindBoxes;
        every << "chkSuperAdmin";
        QTest::newRow("everything")
            << every
            << ords({K::ttcConstraint, K::ttcData, K::ttcDependencie, K::ttcDomain, K::ttcException, K::ttcField,
                     K::ttcGenerator, K::ttcProcedure, K::ttcRole, K::ttcTable, K::ttcTrigger, K::ttcUser, K::ttcView,
                     K::ttcDescription, K::ttcFunction, K::ttcPrivilege});
    }

    void typeConvertsFromTheBoxes() {
        QFETCH(QStringList, checked);
        QFETCH(QList<int>, kinds);
        const auto w = MakeWindow();
        UncheckEverything(*w);
        // Set after the kind boxes are cleared, so whatever locking it causes, the individually
        // checked boxes decide the result.
        Find<QCheckBox>(*w, "chkAll")->setChecked(true);  // not read
        for (const QString& name : checked) w->findChild<QCheckBox*>(name)->setChecked(true);
        w->FillParams();
        TTypeConverts expected;
        for (int k : kinds) expected.Include(static_cast<TTypeConvert>(k));
        // The raw set values are compared, so an extra kind included fails as surely as a missing
        // one.
        QCOMPARE(w->Params().TypeConverts.Value(), expected.Value());
        // ChangeSYSDBA follows the SYSDBA box, checked only in the "SYSDBA box" and "everything"
        // rows.
        QCOMPARE(w->Params().ChangeSYSDBA, checked.contains("chkSuperAdmin"));
    }

    void otherRunParameters() {
        const auto w = MakeWindow();
        Find<QSpinBox>(*w, "speRecordsLog")->setValue(0);
        Find<QLineEdit>(*w, "edtDataTableName")->clear();
        Find<QCheckBox>(*w, "chkDropSelected")->setChecked(false);
        w->FillParams();
        // A record count of 0 becomes 1 in the parameters.
        QCOMPARE(w->Params().Log.LogShowRecords, 1);
        // A cleared table name becomes "TODAS".
        QCOMPARE(w->Params().DataTableName, std::string("TODAS"));
        QVERIFY(!w->Params().DropSelected);
        // chkExecSelected was left at its default, checked.
        QVERIFY(w->Params().ExecSelected);
        // The first system's short name, since the box starts at index 0.
        QCOMPARE(w->Params().ShortSystemName, std::string(DefaultSystemShortNames().front()));

        // Typed letters become upper case.
        auto* table = Find<QLineEdit>(*w, "edtDataTableName");
        // The box was cleared above, so its text is just the typed letters in upper case.
        QTest::keyClicks(table, QStringLiteral("clientes_2"));
        QCOMPARE(table->text(), QStringLiteral("CLIENTES_2"));
        Find<QSpinBox>(*w, "speRecordsLog")->setValue(500);
        w->FillParams();
        QCOMPARE(w->Params().DataTableName, std::string("CLIENTES_2"));
        QCOMPARE(w->Params().Log.LogShowRecords, 500);
    }

    void connectionParameters() {
        const auto w = MakeWindow();
        Find<QLineEdit>(*w, "edtPathOrigem")->setText(QStringLiteral("/a.fdb"));
        Find<QLineEdit>(*w, "edtPathDestino")->setText(QStringLiteral("/b.fdb"));
        // The source side gets UTF8 and FB2 for both driver and connection definition, the path as
        // typed, the default port and host, and no isql path.
        const TConnParams source = w->SourceConnParams();
        QCOMPARE(source.CharacterSet, std::string("UTF8"));
        QCOMPARE(source.DriverID, std::string("FB2"));
        QCOMPARE(source.ConnectionDefName, std::string("FB2"));
        QCOMPARE(source.Database, std::string("/a.fdb"));
        QCOMPARE(source.Port, std::string("3052"));
        QCOMPARE(source.Server, std::string("localhost"));
        QVERIFY(source.PathISQL.empty());
        // The target side gets FB3, UTF8 with ISO8859_1 as default character set, a 16384 page
        // size and the default isql path.
        const TConnParams target = w->TargetConnParams();
        QCOMPARE(target.CharacterSet, std::string("UTF8"));
        QCOMPARE(target.DefCharacterSet, std::string("ISO8859_1"));
        QCOMPARE(target.DriverID, std::string("FB3"));
        QCOMPARE(target.Database, std::string("/b.fdb"));
        QCOMPARE(target.PageSize, std::string("16384"));
        QCOMPARE(target.PathISQL, DefaultIsql());
        QCOMPARE(target.VendorLib, std::string("fbclient.dll"));
    }

    void filePickers() {
        const auto w = MakeWindow();
        const std::pair<const char*, const char*> pickers[] = {{"btnOpenDB", "edtPathOrigem"},
                                                               {"btnSaveDB", "edtPathDestino"},
                                                               {"btnDriverOrigem", "edtDriverOrigem"},
                                                               {"btnDriverDestino", "edtDriverDestino"},
                                                               {"btnISQL", "edtISQL"}};
        // For each button the picker is first cancelled, which must leave the box's text, then
        // answered, which must put the picked path in the box.
        for (const auto& [button, box] : pickers) {
            const QString before = Find<QLineEdit>(*w, box)->text();
            FDialogs->NextFile.reset();  // cancelled
            Find<QToolButton>(*w, button)->click();
            QCOMPARE(Find<QLineEdit>(*w, box)->text(), before);
            FDialogs->NextFile = QStringLiteral("/picked/") + QLatin1String(button);
            Find<QToolButton>(*w, button)->click();
            QCOMPARE(Find<QLineEdit>(*w, box)->text(), *FDialogs->NextFile);
        }
        QVERIFY(FDialogs->Filters.at(0).startsWith("Firebird Database ("));
        // Entry 2 is btnSaveDB's filter, the same as btnOpenDB's.
        QCOMPARE(FDialogs->Filters.at(2), FDialogs->Filters.at(0));  // the same database picker
        QVERIFY(FDialogs->Filters.at(4).startsWith("Client Driver ("));
        QVERIFY(FDialogs->Filters.at(8).startsWith(QStringLiteral("Executáveis (")));
    }

    void durationAndDateFormats() {
        using namespace std::chrono;
        // Hours wrap at 24: 25 hours show as 01:00:00.
        QCOMPARE(TfrmConversor::FormatDuration(hours(25)), std::string("01:00:00"));
        // 3725.999 seconds show as 01:02:05: the milliseconds are dropped, not rounded.
        QCOMPARE(TfrmConversor::FormatDuration(seconds(3725) + milliseconds(999)), std::string("01:02:05"));
        QCOMPARE(TfrmConversor::FormatDuration(milliseconds(0)), std::string("00:00:00"));
        // Day, month, year, then a 24-hour time, each field with two digits and the year with
        // four.
        QCOMPARE(TfrmConversor::FormatDateTime(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))),
                 std::string("05/03/2024 07:08:09"));
    }

    void createWithAFailureLogsTheErrorBlock() {
        const auto w = MakeWindow();
        // A target in a folder that does not exist, with no host, makes the creation fail.
        Find<QLineEdit>(*w, "edtPathDestino")->setText(QStringLiteral("/nonexistent-folder/x/target.fdb"));
        Find<QLineEdit>(*w, "edtHostDestino")->clear();
        Find<QToolButton>(*w, "btnCreateDatabase")->click();
        const QStringList lines = Lines(Find<QPlainTextEdit>(*w, "memLogProcess"));
        // The message (the test connection's, then what isql said) may run
        // over several lines.
        QVERIFY(lines.size() >= 7);
        QCOMPARE(lines.at(0), QStringLiteral("Criando a base de dados..."));
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.at(2), QString(50, QLatin1Char('=')));
        QCOMPARE(lines.at(3), QStringLiteral("Erro ao conectar"));
        QVERIFY(!lines.at(4).isEmpty());
        QCOMPARE(lines.at(lines.size() - 2), QString(50, QLatin1Char('-')));
        QCOMPARE(lines.at(lines.size() - 1), QString());
        // The failure goes only to the process log, with no message box.
        QVERIFY(FDialogs->Messages.isEmpty());

        Find<QToolButton>(*w, "btnDropDatabase")->click();
        // The drop's first line comes right after the creation's block, so the log was not cleared
        // between the two.
        QCOMPARE(Lines(Find<QPlainTextEdit>(*w, "memLogProcess")).at(lines.size()),
                 QStringLiteral("Preparando banco de dados..."));
    }

    void createAndDropOnTheServerLogIsqlsNoteBeforeTheVerdict() {
        const auto& env = test::TestEnv::Get();
        if (!env.HasServer()) QSKIP("no test server");
        const std::string target = env.NewDatabasePath("created");
        const auto w = MakeWindow();
        PointAtServer(*w, env.NewDatabasePath("unused"), target);
        Find<QToolButton>(*w, "btnCreateDatabase")->click();
        const QStringList created = Lines(Find<QPlainTextEdit>(*w, "memLogProcess"));
        QVERIFY2(created.size() >= 3, qPrintable(created.join('\n')));
        // The lines from isql come between the header and the verdict.
        QCOMPARE(created.first(), QStringLiteral("Criando a base de dados..."));
        // SYSDBA exists on the server: isql's note, then the verdict.
        QVERIFY2(created.at(1).startsWith(QStringLiteral("The user SYSDBA exists already on the server")),
                 qPrintable(created.join('\n')));
        QCOMPARE(created.last(), QStringLiteral("Base de dados criada..."));
        // The database file exists on the test server's disk, which the test reads at the same
        // path.
        QVERIFY(QFile::exists(QString::fromStdString(target)));

        Find<QToolButton>(*w, "btnDropDatabase")->click();
        QCOMPARE(Lines(Find<QPlainTextEdit>(*w, "memLogProcess")).last(), QStringLiteral("Base de dados excluida..."));
        QVERIFY(!QFile::exists(QString::fromStdString(target)));
    }

    void reportQueueKeepsOrderAndStaysShort() {
        // A million progress lines with an added line every 100000, pushed
        // from another thread while this one drains.
        TReportQueue queue;
        constexpr int kRows = 1000000;
        std::atomic<bool> done{false};
        std::size_t longest = 0;
        // Pushes a million progress reports that each replace the last line, and after every
        // 100000th one an added "batch" line.
        std::thread worker([&] {
            for (int i = 1; i <= kRows; ++i) {
                TRecParams p;
                p.ProcessNumber = i;
                p.ProcessNumberTotal = kRows;
                p.Log.LogType = TLogType::tlProcess;
                p.Log.LogActions = TLogActions{TLogAction::alShowLastLine};
                p.Log.LogMessage = std::to_string(i);
                queue.Push(TReport::FromParams(p));
                if (i % 100000 == 0)
                    queue.Push(TReport::Line(TLogType::tlProcess, "batch " + std::to_string(i),
                                             TLogActions{TLogAction::alAdd}));
            }
            done = true;
        });
        // alAdd appends a line and alShowLastLine replaces the last one, adding an empty line
        // first if there is none.
        QStringList applied;  // a model of the process log
        auto apply = [&] {
            auto reports = queue.TakeAll();
            // The largest batch TakeAll returned; the bound of 25 against a million pushes shows
            // the queue does not keep every progress report.
            longest = std::max(longest, reports.size());
            for (const TReport& r : reports) {
                if (r.LogActions.Contains(TLogAction::alAdd)) applied << QString::fromStdString(r.LogMessage);
                if (r.LogActions.Contains(TLogAction::alShowLastLine)) {
                    if (applied.isEmpty()) applied << QString();
                    applied.last() = QString::fromStdString(r.LogMessage);
                }
            }
        };
        // Drains every 5 ms while the worker runs, so merging happens under load.
        while (!done) {
            apply();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        // A final drain after join takes whatever was pushed after the last drain in the loop.
        apply();
        // A progress line replaces the added line before it, as in the log.
        QCOMPARE(applied.size(), 11);
        for (int i = 0; i < 10; ++i) QCOMPARE(applied.at(i), QString::number((i + 1) * 100000));
        QCOMPARE(applied.last(), QStringLiteral("batch 1000000"));
        QVERIFY2(longest <= 25, qPrintable(QString::number(longest)));
        // Process lines, progress or added, do not count as error lines; one pushed tlError line
        // does.
        QVERIFY(!queue.ErrorLogHasLines());
        queue.Push(TReport::Line(TLogType::tlError, "x", TLogActions{TLogAction::alAdd}));
        QVERIFY(queue.ErrorLogHasLines());
    }

    // ---- against the test server ------------------------------------------------

    void runWithNothingSelected() {
        const auto& env = test::TestEnv::Get();
        if (!env.HasServer()) QSKIP("no test server");
        const std::string source = env.NewDatabasePath("source");
        const std::string target = env.NewDatabasePath("target");
        // An empty source and an empty ISO8859_1 target, so the run connects and loads metadata
        // but has nothing to convert.
        test::CreateDatabase(source, "");
        test::CreateDatabase(target, "", "ISO8859_1");

        const auto w = MakeWindow();
        PointAtServer(*w, source, target);
        UncheckEverything(*w);
        QVERIFY(RunAndWait(*w));

        QStringList summary;
        const QStringList lines = WithoutSummary(Lines(Find<QPlainTextEdit>(*w, "memLogProcess")), &summary);
        // The log ends with the runner's summary.
        QVERIFY2(summary.contains(QStringLiteral("NOTHING DONE - no object kind was selected")),
                 qPrintable(summary.join('\n')));
        // The summary ends with a rule of 78 '=' characters.
        QCOMPARE(summary.last(), QString(78, QLatin1Char('=')));
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("Início do processamento: ")));
        // The settings file has no "Secrets" section: the built-in texts are in use.
        QCOMPARE(lines.at(1), QString::fromUtf8(session_txt::BuiltInSecrets.data(),
                                                static_cast<qsizetype>(session_txt::BuiltInSecrets.size())));
        QCOMPARE(lines.at(2), QStringLiteral("Conectado..."));
        QCOMPARE(lines.at(3), QStringLiteral("Carregando metadata atual..."));
        QCOMPARE(lines.at(4), QStringLiteral("Processamento concluído sem erros."));
        QVERIFY(lines.at(5).startsWith(QStringLiteral("Fim do processamento: ")));
        QVERIFY(QRegularExpression(QStringLiteral("^Tempo total de processamento: \\d\\d:\\d\\d:\\d\\d$"))
                    .match(lines.at(6))
                    .hasMatch());
        // The first line must be as long as the template, so its date and time use two-digit
        // fields and a four-digit year.
        QCOMPARE(lines.at(0).size(), QStringLiteral("Início do processamento: dd/mm/yyyy hh:nn:ss").size());
        QVERIFY(Find<QPlainTextEdit>(*w, "memLogErrors")->toPlainText().isEmpty());
        // One message box, saying the run finished without errors.
        QCOMPARE(FDialogs->Messages, QStringList{QStringLiteral("Processamento concluído sem erros.")});
        QVERIFY(!Find<QTabWidget>(*w, "pgcLogs")->isTabVisible(1));
        QVERIFY(Find<QProgressBar>(*w, "gauProgress")->isHidden());
        // After the run these areas are enabled again.
        for (const char* area : {"pnlTop", "grpItems", "pgcLogs", "btnProcessar"})
            QVERIFY2(Find<QWidget>(*w, area)->isEnabled(), area);

        // The settings were saved at the start of the run.
        const TSettings saved = LoadSettings(SettingsFile().toStdString(), DefaultSettings("/"));
        QCOMPARE(saved.PathOrigem, source);
        QVERIFY(!saved.All);
    }

    void runWithAWrongSourcePassword() {
        const auto& env = test::TestEnv::Get();
        if (!env.HasServer()) QSKIP("no test server");
        const auto w = MakeWindow();
        // The paths are never reached: the connection fails at the source's password.
        PointAtServer(*w, env.NewDatabasePath("nowhere"), env.NewDatabasePath("nowhere"));
        Find<QLineEdit>(*w, "edtSenhaOrigem")->setText(QStringLiteral("wrong-password"));
        QVERIFY(RunAndWait(*w));

        const QStringList errors = Lines(Find<QPlainTextEdit>(*w, "memLogErrors"));
        QVERIFY2(errors.size() >= 2, qPrintable(errors.join('\n')));
        QCOMPARE(errors.at(0), QString(50, QLatin1Char('-')));
        QVERIFY2(errors.at(1).startsWith(QStringLiteral("Erro de conexão:  error raised, with message : ")) &&
                     errors.at(1).size() > 48,
                 qPrintable(errors.at(1)));
        QStringList summary;
        const QStringList process = WithoutSummary(Lines(Find<QPlainTextEdit>(*w, "memLogProcess")), &summary);
        // Before the summary only the start line and the derived-passwords note are logged.
        QCOMPARE(process.size(), 2);
        QVERIFY(process.at(0).startsWith(QStringLiteral("Início do processamento: ")));
        QVERIFY(process.at(1).startsWith(QStringLiteral("The derived passwords")));
        // The window shows the verdict and its reasons too.
        QVERIFY2(summary.filter(QStringLiteral("TARGET INCOMPLETE")).size() == 1, qPrintable(summary.join('\n')));
        QVERIFY2(summary.contains(QStringLiteral("  ! the run did not start (see the error log)")),
                 qPrintable(summary.join('\n')));
        QCOMPARE(FDialogs->Messages, QStringList{QStringLiteral("Processamento concluído com erros.\n"
                                                                "Verifique o log dos erros na aba de erros.")});
        const auto* logs = Find<QTabWidget>(*w, "pgcLogs");
        // The error tab, hidden until now, is shown and made current.
        QVERIFY(logs->isTabVisible(1));
        QCOMPARE(logs->currentWidget(), Find<QWidget>(*w, "tshLogErrors"));
    }

    void runWithKindsReachesTheEngine() {
        const auto& env = test::TestEnv::Get();
        if (!env.HasServer()) QSKIP("no test server");
        const std::string source = env.NewDatabasePath("source");
        const std::string target = env.NewDatabasePath("target");
        test::CreateDatabase(source, "");
        test::CreateDatabase(target, "", "ISO8859_1");
        const auto w = MakeWindow();
        PointAtServer(*w, source, target);
        UncheckEverything(*w);
        Find<QCheckBox>(*w, "chkDomain")->setChecked(true);
        Find<QCheckBox>(*w, "chkDropSelected")->setChecked(false);
        // With Domains only, no drop and an empty dictionary, the engine has real work whose lines
        // show between the window's.
        EmptyDictionary(*w);
        QVERIFY(RunAndWait(*w));
        const QStringList lines = WithoutSummary(Lines(Find<QPlainTextEdit>(*w, "memLogProcess")));
        // The engine's lines come between the window's, in order.
        QVERIFY2(lines.size() > 7, qPrintable(lines.join('\n')));
        // The run writes to the target: forced writes are off for the run.
        QCOMPARE(lines.at(3), QString::fromUtf8(writes_txt::SwitchedOff.data(),
                                                static_cast<qsizetype>(writes_txt::SwitchedOff.size())));
        QCOMPARE(lines.at(4), QStringLiteral("Carregando metadata atual..."));
        QVERIFY(lines.indexOf(QStringLiteral("*** DOMAINS ***")) > 3);
        // The last four lines are the verdict, the end time, the total time and the forced-writes
        // note; either verdict is accepted.
        const QString summary = lines.at(lines.size() - 4);
        QVERIFY2(summary == QStringLiteral("Processamento concluído sem erros.") ||
                     summary == QStringLiteral("*** Processamento concluído com erros. "
                                               "Verifique o log dos erros na aba de erros. ***"),
                 qPrintable(summary));
        QVERIFY(lines.at(lines.size() - 2).startsWith(QStringLiteral("Tempo total de processamento: ")));
        // Forced writes on again once the run has closed the target.
        QCOMPARE(lines.last(), QString::fromUtf8(writes_txt::SwitchedOn.data(),
                                                 static_cast<qsizetype>(writes_txt::SwitchedOn.size())));
    }

    void closingDuringARunStopsItFirst() {
        const auto& env = test::TestEnv::Get();
        if (!env.HasServer()) QSKIP("no test server");
        const std::string source = env.NewDatabasePath("source");
        const std::string target = env.NewDatabasePath("target");
        test::CreateDatabase(source, "");
        test::CreateDatabase(target, "", "ISO8859_1");
        const auto w = MakeWindow();
        w->show();
        PointAtServer(*w, source, target);
        EmptyDictionary(*w);

        // Declining keeps the run and the window.
        QSignalSpy finished(w.get(), &TfrmConversor::runFinished);
        Find<QToolButton>(*w, "btnProcessar")->click();
        // IsRunning is true as soon as the click returns.
        QVERIFY(w->IsRunning());
        // The input areas are locked while the run is active; the progress
        // bar shows.
        for (const char* area : {"pnlTop", "grpItems", "pgcLogs", "speRecordsLog", "btnProcessar"})
            QVERIFY2(!Find<QWidget>(*w, area)->isEnabled(), area);
        QVERIFY(Find<QProgressBar>(*w, "gauProgress")->isVisible());
        // Declined: close() returns false, one question is asked, and the run goes on to finish
        // with the window still shown.
        FDialogs->ConfirmAnswer = false;
        QVERIFY(!w->close());
        QCOMPARE(FDialogs->Questions, 1);
        QVERIFY(finished.wait(120000));
        QVERIFY(w->isVisible());

        FDialogs->Messages.clear();
        FDialogs->ConfirmAnswer = true;
        Find<QToolButton>(*w, "btnProcessar")->click();
        // Accepted: close() still returns false; the window asks a second time, stops the run and
        // hides only after runFinished.
        QVERIFY(!w->close());  // not yet: the run must end first
        QCOMPARE(FDialogs->Questions, 2);
        QVERIFY(finished.wait(120000));
        QTRY_VERIFY(!w->isVisible());
        const QStringList errors = Lines(Find<QPlainTextEdit>(*w, "memLogErrors"));
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.last(), QStringLiteral("Processamento interrompido pelo usuário."));
        // A stopped run shows no message box; the reason goes to the error log.
        QVERIFY(FDialogs->Messages.isEmpty());
    }

    // Closing the window during the copy of a large table stops the copy
    // within the batch it is in: the rows taken so far are committed and the
    // rest of the table is not read. A copy that ran on to the end of its
    // table or of its batch would leave all rows, or a whole number of
    // batches, in the target.
    void closingDuringACopyEndsItWithinItsBatch() {
        const auto& env = test::TestEnv::Get();
        if (!env.HasServer()) QSKIP("no test server");
        const std::string table = "CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, TXT VARCHAR(30));\n";
        const std::string source = env.NewDatabasePath("source");
        const std::string target = env.NewDatabasePath("target");
        // 400000 rows in batches of 50000 set through the record box.
        constexpr int kRows = 400000, kBatch = 50000;
        test::CreateDatabase(source, table +
                                         "SET TERM ^;\n"
                                         "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                                         "  WHILE (I < " + std::to_string(kRows) + ") DO BEGIN\n"
                                         "    I = I + 1; INSERT INTO BIG VALUES (:I, 'row ' || :I);\n"
                                         "  END\n"
                                         "END^\n"
                                         "SET TERM ;^\n"
                                         "COMMIT;\n");
        // The target gets the same table, so the copy fills it.
        test::CreateDatabase(target, table + "COMMIT;\n", "ISO8859_1");
        const auto w = MakeWindow();
        w->show();
        PointAtServer(*w, source, target);
        UncheckEverything(*w);
        Find<QCheckBox>(*w, "chkData")->setChecked(true);
        Find<QCheckBox>(*w, "chkDropSelected")->setChecked(false);
        Find<QSpinBox>(*w, "speRecordsLog")->setValue(kBatch);
        EmptyDictionary(*w);

        QSignalSpy finished(w.get(), &TfrmConversor::runFinished);
        Find<QToolButton>(*w, "btnProcessar")->click();
        const auto* process = Find<QPlainTextEdit>(*w, "memLogProcess");
        // Rows are on their way once a row's progress line shows.
        QTRY_VERIFY_WITH_TIMEOUT(process->toPlainText().contains(QStringLiteral("Record: ")), 60000);
        FDialogs->ConfirmAnswer = true;
        QVERIFY(!w->close());
        QVERIFY(finished.wait(120000));
        QTRY_VERIFY(!w->isVisible());

        // Counts the target's rows after the window has gone.
        auto connection = test::ConnectTestDatabase(test::SharedClientLibraries(), target);
        std::int64_t rows = -1;
        connection->Query("SELECT COUNT(*) FROM BIG", {}, [](const auto&) {},
                          [&](const std::vector<fb::Value>& ARow) { rows = ARow.at(0).AsInt64(); });
        QVERIFY2(rows > 0 && rows < kRows, qPrintable(QString::number(rows)));
        // With batches of 50000, a count such as 137000 passes, while 150000 or 400000 fails.
        QVERIFY2(rows % kBatch != 0, qPrintable(QString::number(rows)));
        const QStringList errors = Lines(Find<QPlainTextEdit>(*w, "memLogErrors"));
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.last(), QStringLiteral("Processamento interrompido pelo usuário."));
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
