/*
 * Main window of a database converter: it gathers source and target connection boxes, the kinds of
 * items to process and the run options, and loads them from a settings file and an optional
 * password store. Settings are saved on close and before each run. A run reads the boxes on the
 * window's thread into a TRunRequest and posts it to FClient, and RunWorker then drives
 * FSession->Process. Engine reports travel through FQueue and are applied in batches by a
 * single-shot timer on the window's thread; OnRunEnded applies the rest and shows the verdict.
 * Connection tests and target create or drop wait on FClient.Call, and FRunning blocks a second
 * run and holds back closing.
 */
#include "console/conversor.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <fmt/format.h>

#include "catalogue/secrets.h"
#include "console/console_texts.h"
#include "engine/run_setup.h"
#include "engine/settings.h"
#include "engine/texts.h"

namespace orvik::console {

namespace {

// The length is passed explicitly, so the view need not end in a null character. S goes the other
// way through toStdString, which yields UTF-8.
QString Q(std::string_view AText) { return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size())); }
std::string S(const QString& AText) { return AText.toStdString(); }

// Delay of the single-shot drain timer. Every report that arrives within 50 ms of the first one in
// a batch is applied in one DrainReports call, rather than one widget update per engine line.
constexpr int kDrainIntervalMs = 50;
// Starting value of the records-per-write spin box; LoadINI replaces it with the saved value.
constexpr int kDefaultRecords = 10;

// Plain append action, shared by the worker's closing lines and the create/drop log lines.
const TLogActions kAdd{TLogAction::alAdd};

// Password boxes show "*" for every character.
const QString kAsterisks = QStringLiteral("QLineEdit { lineedit-password-character: 42; }");

// Per-platform pickers.
#ifdef _WIN32
const TFileFilter kDatabaseFilter{QStringLiteral("Firebird Database (*.FDB)"), QStringLiteral("FDB")};
const TFileFilter kLibraryFilter{QStringLiteral("Client Driver (*.dll)"), QStringLiteral("dll")};
const TFileFilter kProgramFilter{QStringLiteral("Executáveis (*.exe)"), QStringLiteral("dll")};
#else
const TFileFilter kDatabaseFilter{QStringLiteral("Firebird Database (*.fdb *.FDB)"), QStringLiteral("fdb")};
const TFileFilter kLibraryFilter{QStringLiteral("Client Driver (*.so *.so.*)"), QString()};
const TFileFilter kProgramFilter{QStringLiteral("Executáveis (*)"), QString()};
#endif

// Turns every typed letter to upper case.
class TUpperCaseValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // The input is rewritten in place and Acceptable is always returned, so no keystroke is
    // refused; for example "abc" becomes "ABC". The cursor position is left as it is.
    State validate(QString& AInput, int&) const override {
        AInput = AInput.toUpper();
        return Acceptable;
    }
};

// Counts newline characters plus one, so an empty string counts as 1 line and "a\nb" as 2.
// WriteLog adds these counts to FProcessLines and FErrorLines.
int LineCount(const QString& AText) { return static_cast<int>(AText.count(QLatin1Char('\n'))) + 1; }

// A label above a box, in one grid cell pair.
QLabel* AddLabelled(QGridLayout* AGrid, int ARow, int AColumn, int AColumnSpan, const QString& ACaption,
                    QWidget* ABox) {
    // The label gets the box's parent, so it sits in the same group, and the buddy link lets its
    // mnemonic move focus to the box. Its object name is the box's name plus "Label". The label
    // takes row ARow and the box row ARow + 1, both with the same column and span.
    auto* label = new QLabel(ACaption, ABox->parentWidget());
    label->setBuddy(ABox);
    label->setObjectName(ABox->objectName() + QStringLiteral("Label"));
    AGrid->addWidget(label, ARow, AColumn, 1, AColumnSpan);
    AGrid->addWidget(ABox, ARow + 1, AColumn, 1, AColumnSpan);
    return label;
}

}  // namespace

// ---- construction -----------------------------------------------------------

TfrmConversor::TfrmConversor(TConsoleOptions AOptions, QWidget* AParent)
    : QMainWindow(AParent),
      FSettingsFile(std::move(AOptions.SettingsFile)),
      FProgramFolder(std::move(AOptions.ProgramFolder)),
      FDialogs(std::move(AOptions.Dialogs)),
      FPasswords(std::move(AOptions.Passwords)) {
    // With no dialogs injected through the options, the Qt-backed implementation is used, so
    // FDialogs is never null after this point.
    if (!FDialogs) FDialogs = std::make_unique<TQtDialogs>();
    // The widgets must exist before FormCreate, because LoadINI writes the saved settings straight
    // into them.
    BuildControls();
    FormCreate();
}

TfrmConversor::~TfrmConversor() {
    // A window destroyed during a run (program end) stops it and waits; the
    // engine, the connections and the client libraries go on the thread
    // that used them.
    if (FRunning) FSession->Stop();
    // Stop comes first so that a Process still running can return. The session is then released
    // inside FClient.Call, which waits for the lambda to finish before the window's members go
    // away.
    FClient.Call([this] { FSession.reset(); });
}

void TfrmConversor::BuildControls() {
    setObjectName(QStringLiteral("frmConversor"));
    // A 12-pixel Tahoma is requested; Qt substitutes a similar family where it is missing.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    setFont(font);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(6);

    // Object names set here are also what AddLabelled uses to build the label names.
    auto named = [](auto* AWidget, const char* AName) {
        AWidget->setObjectName(QLatin1String(AName));
        return AWidget;
    };
    auto edit = [&](QWidget* AParent, const char* AName, const QString& AText = {}) {
        auto* box = named(new QLineEdit(AParent), AName);
        box->setText(AText);
        return box;
    };
    auto smallButton = [&](QWidget* AParent, const char* AName, TListImages AImage) {
        auto* button = named(new QToolButton(AParent), AName);
        // Small buttons take their 16-pixel icons from FImages16, and large buttons take 32-pixel
        // ones from FImages32.
        button->setIcon(FImages16.Icon(AImage));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        button->setFixedSize(26, 24);
        return button;
    };
    auto largeButton = [&](QWidget* AParent, const char* AName, const QString& ACaption, TListImages AImage) {
        auto* button = named(new QToolButton(AParent), AName);
        button->setText(ACaption);
        button->setIcon(FImages32.Icon(AImage));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(42);
        return button;
    };
    auto checkBox = [&](QWidget* AParent, const char* AName, const QString& ACaption, bool AChecked) {
        auto* box = named(new QCheckBox(ACaption, AParent), AName);
        box->setChecked(AChecked);
        return box;
    };

    // ---- upper area: source, target, settings ------------------------------
    pnlTop = named(new QWidget(central), "pnlTop");
    // Zero margins let the three groups line up with the group row and run bar below.
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);

    grpOrigem = named(new QGroupBox(QStringLiteral(" Banco de dados de origem (Firebird 2)"), pnlTop), "grpOrigem");
    {
        // Grid scheme: each caption sits in an even row with its box below it, and a button in
        // column 2 sits in the box's row.
        auto* g = new QGridLayout(grpOrigem);
        g->setVerticalSpacing(2);
        edtPathOrigem = edit(grpOrigem, "edtPathOrigem");
        btnOpenDB = smallButton(grpOrigem, "btnOpenDB", TListImages::liFolderGray);
        edtHostOrigem = edit(grpOrigem, "edtHostOrigem");
        // The source port defaults to 3052 and the target port to 3053. LoadINI overwrites both
        // from the settings, and those defaults come from DefaultSettings.
        edtPortaOrigem = edit(grpOrigem, "edtPortaOrigem", QStringLiteral("3052"));
        edtUsuarioOrigem = edit(grpOrigem, "edtUsuarioOrigem", Q(txt::Sysdba));
        edtSenhaOrigem = edit(grpOrigem, "edtSenhaOrigem", Q(txt::DefaultPassword));
        edtSenhaOrigem->setEchoMode(QLineEdit::Password);
        edtSenhaOrigem->setStyleSheet(kAsterisks);
        btnTestConnectionOrigin = smallButton(grpOrigem, "btnTestConnectionOrigin", TListImages::liPlugGray);
        // Driver, and for the target the ISQL path, start from the engine's defaults until LoadINI
        // fills them.
        edtDriverOrigem = edit(grpOrigem, "edtDriverOrigem", Q(DefaultClientLibrarySource()));
        btnDriverOrigem = smallButton(grpOrigem, "btnDriverOrigem", TListImages::liFolderGray);

        AddLabelled(g, 0, 0, 2, QStringLiteral("Caminho do banco de dados"), edtPathOrigem);
        g->addWidget(btnOpenDB, 1, 2);
        AddLabelled(g, 2, 0, 1, QStringLiteral("Servidor"), edtHostOrigem);
        AddLabelled(g, 2, 1, 1, QStringLiteral("Porta"), edtPortaOrigem);
        AddLabelled(g, 4, 0, 1, QStringLiteral("Usuário"), edtUsuarioOrigem);
        AddLabelled(g, 4, 1, 1, QStringLiteral("Senha"), edtSenhaOrigem);
        g->addWidget(btnTestConnectionOrigin, 5, 2);
        AddLabelled(g, 6, 0, 2, QStringLiteral("Caminho do driver de origem (fbclient.dll)"), edtDriverOrigem);
        g->addWidget(btnDriverOrigem, 7, 2);
        // Row 10 takes up the spare height, so the fields stay at the top. The column stretches
        // give the first column 3/5 of the width and the second 2/5.
        g->setRowStretch(10, 1);
        g->setColumnStretch(0, 3);
        g->setColumnStretch(1, 2);
    }

    grpDestino = named(new QGroupBox(QStringLiteral(" Banco de dados de destino  (Firebird 3)"), pnlTop), "grpDestino");
    {
        auto* g = new QGridLayout(grpDestino);
        g->setVerticalSpacing(2);
        edtPathDestino = edit(grpDestino, "edtPathDestino");
        btnSaveDB = smallButton(grpDestino, "btnSaveDB", TListImages::liFolderGreen);
        edtHostDestino = edit(grpDestino, "edtHostDestino");
        edtPortaDestino = edit(grpDestino, "edtPortaDestino", QStringLiteral("3053"));
        edtUsuarioDestino = edit(grpDestino, "edtUsuarioDestino", Q(txt::Sysdba));
        edtSenhaDestino = edit(grpDestino, "edtSenhaDestino", Q(txt::DefaultPassword));
        edtSenhaDestino->setEchoMode(QLineEdit::Password);
        edtSenhaDestino->setStyleSheet(kAsterisks);
        btnTestConnectionTarget = smallButton(grpDestino, "btnTestConnectionTarget", TListImages::liPlugGreen);
        edtDriverDestino = edit(grpDestino, "edtDriverDestino", Q(DefaultClientLibraryTarget()));
        btnDriverDestino = smallButton(grpDestino, "btnDriverDestino", TListImages::liFolderGreen);
        edtISQL = edit(grpDestino, "edtISQL", Q(DefaultIsql()));
        btnISQL = smallButton(grpDestino, "btnISQL", TListImages::liFolderGreen);

        AddLabelled(g, 0, 0, 2, QStringLiteral("Caminho do banco de dados"), edtPathDestino);
        g->addWidget(btnSaveDB, 1, 2);
        AddLabelled(g, 2, 0, 1, QStringLiteral("Servidor"), edtHostDestino);
        AddLabelled(g, 2, 1, 1, QStringLiteral("Porta"), edtPortaDestino);
        AddLabelled(g, 4, 0, 1, QStringLiteral("Usuário"), edtUsuarioDestino);
        AddLabelled(g, 4, 1, 1, QStringLiteral("Senha"), edtSenhaDestino);
        g->addWidget(btnTestConnectionTarget, 5, 2);
        AddLabelled(g, 6, 0, 2, QStringLiteral("Caminho do driver de destino (fbclient.dll)"), edtDriverDestino);
        g->addWidget(btnDriverDestino, 7, 2);
        AddLabelled(g, 8, 0, 2, QStringLiteral("Caminho do executável ISQL do Firebird 3 (isql.exe)"), edtISQL);
        g->addWidget(btnISQL, 9, 2);
        g->setRowStretch(10, 1);
        g->setColumnStretch(0, 3);
        g->setColumnStretch(1, 2);
    }

    grpConfig = named(new QGroupBox(QStringLiteral("Configurações"), pnlTop), "grpConfig");
    {
        auto* v = new QVBoxLayout(grpConfig);
        v->setSpacing(4);
        cbxNomeCurtoSistema = named(new QComboBox(grpConfig), "cbxNomeCurtoSistema");
        cbxNomeCurtoSistema->setEditable(false);
        // The list is fixed here, and index 0 is selected so that LoadINI's default system index
        // starts at the first entry. With an empty list, the current index stays -1.
        for (std::string_view name : DefaultSystemShortNames()) cbxNomeCurtoSistema->addItem(Q(name));
        cbxNomeCurtoSistema->setCurrentIndex(0);
        auto* label = named(new QLabel(QStringLiteral("Nome do Sistema"), grpConfig), "cbxNomeCurtoSistemaLabel");
        label->setBuddy(cbxNomeCurtoSistema);
        chkSuperAdmin = checkBox(grpConfig, "chkSuperAdmin", QStringLiteral("Alterar a senha do SYSDBA"), false);
        chkDropSelected =
            checkBox(grpConfig, "chkDropSelected", QStringLiteral("Excluir os itens selecionados"), false);
        chkExecSelected =
            checkBox(grpConfig, "chkExecSelected", QStringLiteral("Processar os itens selecionados"), false);
        btnDropDatabase = largeButton(grpConfig, "btnDropDatabase", QStringLiteral("Excluir base de dados de destino"),
                                      TListImages::liDatabaseRed);
        btnCreateDatabase = largeButton(grpConfig, "btnCreateDatabase",
                                        QStringLiteral("Criar base de dados de destino"), TListImages::liDatabaseGreen);
        v->addWidget(label);
        v->addWidget(cbxNomeCurtoSistema);
        v->addWidget(chkSuperAdmin);
        v->addWidget(chkDropSelected);
        v->addWidget(chkExecSelected);
        v->addStretch(1);
        v->addWidget(btnDropDatabase);
        v->addWidget(btnCreateDatabase);
    }
    // The source and target groups get equal width and the settings group a little over half of
    // either (5:5:3).
    top->addWidget(grpOrigem, 5);
    top->addWidget(grpDestino, 5);
    top->addWidget(grpConfig, 3);
    root->addWidget(pnlTop);

    // ---- kind row ------------------------------------------------------------
    grpItems = named(new QGroupBox(QStringLiteral("Itens para processar"), central), "grpItems");
    {
        auto* h = new QHBoxLayout(grpItems);
        chkAll = checkBox(grpItems, "chkAll", QStringLiteral("All"), true);
        chkDomain = checkBox(grpItems, "chkDomain", QStringLiteral("Domains"), true);
        chkGenerator = checkBox(grpItems, "chkGenerator", QStringLiteral("Generators"), true);
        chkTable = checkBox(grpItems, "chkTable", QStringLiteral("Tables"), true);
        chkView = checkBox(grpItems, "chkView", QStringLiteral("Views"), true);
        chkException = checkBox(grpItems, "chkException", QStringLiteral("Exceptions"), true);
        chkProcedure = checkBox(grpItems, "chkProcedure", QStringLiteral("Procedures"), true);
        chkTrigger = checkBox(grpItems, "chkTrigger", QStringLiteral("Triggers"), true);
        chkData = checkBox(grpItems, "chkData", QStringLiteral("Dados"), true);
        chkUser = checkBox(grpItems, "chkUser", QStringLiteral("Users"), true);
        chkConstraint = checkBox(grpItems, "chkConstraint", QStringLiteral("Constraints"), true);
        chkDescription = checkBox(grpItems, "chkDescription", QStringLiteral("Descriptions"), true);
        // Display order only; KindBoxes keeps its own order for the All handler and for disabling.
        for (QCheckBox* box : {chkAll, chkDomain, chkGenerator, chkTable, chkView, chkException, chkProcedure,
                               chkTrigger, chkData, chkUser, chkConstraint, chkDescription})
            h->addWidget(box);
        h->addStretch(1);
    }
    root->addWidget(grpItems);

    // ---- logs ------------------------------------------------------------------
    pgcLogs = named(new QTabWidget(central), "pgcLogs");
    pgcLogs->setIconSize(QSize(32, 32));
    {
        // Courier New where it exists, else a fixed-pitch font of the
        // platform, so that the columns of progress lines line up.
        QFont fixed;
        // Families are tried in order, and the platform's own fixed font is the last fallback.
        fixed.setFamilies({QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"),
                           QStringLiteral("Liberation Mono"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        fixed.setStyleHint(QFont::TypeWriter);
        fixed.setFixedPitch(true);
        fixed.setPixelSize(13);
        auto memo = [&](QWidget* APage, const char* AName) {
            auto* box = named(new QPlainTextEdit(APage), AName);
            box->setReadOnly(true);
            box->setUndoRedoEnabled(false);
            box->setLineWrapMode(QPlainTextEdit::NoWrap);
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            box->setFont(fixed);
            // The logs stay readable while the page control is disabled
            // during a run.
            QPalette palette = box->palette();
            // The Active colours are copied into the Disabled group, because
            // SetInputAreasEnabled(false) disables the whole tab widget during a run.
            for (auto role : {QPalette::Text, QPalette::Base, QPalette::WindowText})
                palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
            box->setPalette(palette);
            auto* layout = new QVBoxLayout(APage);
            layout->setContentsMargins(2, 2, 2, 2);
            layout->addWidget(box);
            return box;
        };
        tshLogProcess = named(new QWidget(pgcLogs), "tshLogProcess");
        memLogProcess = memo(tshLogProcess, "memLogProcess");
        tshLogErrors = named(new QWidget(pgcLogs), "tshLogErrors");
        memLogErrors = memo(tshLogErrors, "memLogErrors");
        pgcLogs->addTab(tshLogProcess, FImages32.Icon(TListImages::liListGray), QStringLiteral("  Log dos processos"));
        pgcLogs->addTab(tshLogErrors, FImages32.Icon(TListImages::liErrorOrange), QStringLiteral("  Log dos erros"));
    }
    root->addWidget(pgcLogs, 1);

    // ---- run bar ---------------------------------------------------------------
    pnlRunBar = named(new QWidget(central), "pnlRunBar");
    {
        auto* h = new QHBoxLayout(pnlRunBar);
        h->setContentsMargins(0, 0, 0, 0);
        auto* g = new QGridLayout;
        g->setVerticalSpacing(2);
        speRecordsLog = named(new QSpinBox(pnlRunBar), "speRecordsLog");
        // Any non-negative count is accepted; the value goes into the run parameters through
        // BoxSettings.
        speRecordsLog->setRange(0, INT_MAX);
        speRecordsLog->setSingleStep(1);
        speRecordsLog->setValue(kDefaultRecords);
        speRecordsLog->setAlignment(Qt::AlignCenter);
        speRecordsLog->setToolTip(QStringLiteral("Quantidade de registros de dados a serem gravados de cada vez."));
        speRecordsLog->setMinimumWidth(110);
        edtDataTableName = edit(pnlRunBar, "edtDataTableName", Q(txt::AllTables));
        // The validator is parented to the box, so Qt deletes it together with the box.
        edtDataTableName->setValidator(new TUpperCaseValidator(edtDataTableName));
        edtDataTableName->setFixedWidth(240);
        AddLabelled(g, 0, 0, 1, QStringLiteral("Dados (ver hint)"), speRecordsLog);
        AddLabelled(g, 0, 1, 1, QStringLiteral("Dados - Tabela [Default = TODAS]"), edtDataTableName);
        h->addLayout(g);

        gauProgress = named(new QProgressBar(pnlRunBar), "gauProgress");
        gauProgress->setRange(0, 100);
        gauProgress->setValue(0);
        gauProgress->setTextVisible(false);
        QPalette palette = gauProgress->palette();
        // The same dark blue is set for every colour group, so the bar looks the same while the
        // window is inactive or the bar is disabled.
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x00, 0x00, 0x80));
        palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x00, 0x00, 0x80));
        palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x00, 0x00, 0x80));
        gauProgress->setPalette(palette);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The gauge is hidden between runs; keeping its size while hidden stops the run bar's
        // other widgets from shifting when it appears.
        policy.setRetainSizeWhenHidden(true);
        gauProgress->setSizePolicy(policy);
        gauProgress->setMinimumHeight(22);
        h->addWidget(gauProgress, 1, Qt::AlignBottom);

        btnProcessar = largeButton(pnlRunBar, "btnProcessar", QStringLiteral("Processar"), TListImages::liDatabaseGray);
        btnProcessar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        btnProcessar->setMinimumWidth(150);
        // The check-before run is reachable only from the Process button's right-click menu,
        // because the action is added to it with ActionsContextMenu.
        actCheckBefore = new QAction(Q(texts::CheckBefore), btnProcessar);
        actCheckBefore->setObjectName(QStringLiteral("actCheckBefore"));
        btnProcessar->addAction(actCheckBefore);
        btnProcessar->setContextMenuPolicy(Qt::ActionsContextMenu);
        h->addWidget(btnProcessar);
    }
    root->addWidget(pnlRunBar);

    // Initial size; FormCreate later centres the frame on the primary screen.
    resize(1011, 661);

    // ---- handlers ----------------------------------------------------------------
    connect(chkAll, &QCheckBox::clicked, this, &TfrmConversor::chkAllClick);
    // activated: a pick by the user, never a selection set by the program.
    connect(cbxNomeCurtoSistema, &QComboBox::activated, this, &TfrmConversor::cbxNomeCurtoSistemaChange);
    connect(btnOpenDB, &QToolButton::clicked, this, &TfrmConversor::btnOpenDBClick);
    connect(btnSaveDB, &QToolButton::clicked, this, &TfrmConversor::btnSaveDBClick);
    connect(btnDriverOrigem, &QToolButton::clicked, this, &TfrmConversor::btnDriverOrigemClick);
    connect(btnDriverDestino, &QToolButton::clicked, this, &TfrmConversor::btnDriverDestinoClick);
    connect(btnISQL, &QToolButton::clicked, this, &TfrmConversor::btnISQLClick);
    connect(btnProcessar, &QToolButton::clicked, this, &TfrmConversor::btnProcessarClick);
    connect(actCheckBefore, &QAction::triggered, this, &TfrmConversor::actCheckBeforeClick);
    connect(btnTestConnectionOrigin, &QToolButton::clicked, this, &TfrmConversor::btnTestConnectionOriginClick);
    connect(btnTestConnectionTarget, &QToolButton::clicked, this, &TfrmConversor::btnTestConnectionTargetClick);
    connect(btnCreateDatabase, &QToolButton::clicked, this, &TfrmConversor::btnCreateDatabaseClick);
    connect(btnDropDatabase, &QToolButton::clicked, this, &TfrmConversor::btnDropDatabaseClick);

    // Single-shot timer: ScheduleDrain starts it only when it is idle, so the first report after a
    // drain sets the 50 ms deadline and later reports join that batch.
    FDrainTimer = new QTimer(this);
    FDrainTimer->setSingleShot(true);
    FDrainTimer->setInterval(kDrainIntervalMs);
    connect(FDrainTimer, &QTimer::timeout, this, &TfrmConversor::DrainReports);
}

void TfrmConversor::FormCreate() {
    // The session and its report hook exist before any run. The hook can be called on the worker
    // thread, so it only converts and queues the report.
    FSession = std::make_unique<TRunSession>();
    FSession->SetReportHook([this](TRecParams AParams) { ProcessCallBack(std::move(AParams)); });

    LoadINI();

    // LoadINI sets chkAll without calling chkAllClick, so the kind boxes are only locked here.
    // Their checked states stay as they were loaded.
    if (chkAll->isChecked())
        for (QCheckBox* box : KindBoxes()) box->setEnabled(false);

    // Both memos are emptied and their line counters set to zero; Log also drains any queued
    // reports first.
    Log(TLogType::tlProcess, {}, TLogActions{TLogAction::alClear});
    Log(TLogType::tlError, {}, TLogActions{TLogAction::alClear});
    gauProgress->hide();
    // The error tab stays hidden until a run ends with lines in the error log.
    SetErrorTabVisible(false);
    setWindowTitle(Q(txt::ProgramTitle));

    // Centre on the desktop.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Always returns true: a failed save is shown to the user but does not stop the window from
// closing.
bool TfrmConversor::FormClose() {
    try {
        SaveINI();
    } catch (const std::exception& e) {
        FDialogs->ShowMessage(this, QString::fromStdString(e.what()));
    }
    return true;
}

// During a run the close is refused. The first attempt asks whether to stop, and on confirmation
// FCloseAfterRun is set and the session is stopped. Later attempts return at once while waiting.
// OnRunEnded clears FRunning before calling close() again, so that second close saves and is
// accepted.
void TfrmConversor::closeEvent(QCloseEvent* AEvent) {
    if (FRunning) {
        AEvent->ignore();
        if (FCloseAfterRun) return;
        if (!FDialogs->Confirm(this, Q(texts::StopRunQuestion))) return;
        FCloseAfterRun = true;
        FSession->Stop();
        return;
    }
    FormClose();
    AEvent->accept();
}

// Excludes chkAll itself; the same list serves both checking and enabling in chkAllClick and
// FormCreate.
QList<QCheckBox*> TfrmConversor::KindBoxes() const {
    // The order of the "All" handler.
    return {chkConstraint, chkData, chkDomain, chkException, chkGenerator, chkProcedure,
            chkTable,      chkTrigger, chkUser, chkView,    chkDescription};
}

// ---- small handlers -----------------------------------------------------------

void TfrmConversor::chkAllClick() {
    // Checking All checks every kind and locks it. Unchecking All unchecks every kind and unlocks
    // them for a hand-made selection.
    const bool all = chkAll->isChecked();
    const QList<QCheckBox*> boxes = KindBoxes();
    for (QCheckBox* box : boxes) box->setChecked(all);
    for (QCheckBox* box : boxes) box->setEnabled(!all);
}

// Acts only when the target user is exactly the default administrator name. The password is then
// taken from FSecrets for the trimmed system name. It is connected to activated, so LoadINI's
// setCurrentIndex never overwrites a loaded password.
void TfrmConversor::cbxNomeCurtoSistemaChange() {
    if (edtUsuarioDestino->text() != Q(txt::Sysdba)) return;
    const std::string name = S(cbxNomeCurtoSistema->currentText().trimmed());
    edtSenhaDestino->setText(QString::fromStdString(FSecrets.SuperAdminPassword(name)));
}

// The current text is the dialog's starting point; a cancelled dialog returns nothing and leaves
// the box unchanged.
void TfrmConversor::PickFile(QLineEdit* ABox, const TFileFilter& AFilter) {
    if (const auto path = FDialogs->OpenFile(this, AFilter, ABox->text())) ABox->setText(*path);
}

void TfrmConversor::btnOpenDBClick() { PickFile(edtPathOrigem, kDatabaseFilter); }
void TfrmConversor::btnSaveDBClick() { PickFile(edtPathDestino, kDatabaseFilter); }
void TfrmConversor::btnDriverOrigemClick() { PickFile(edtDriverOrigem, kLibraryFilter); }
void TfrmConversor::btnDriverDestinoClick() { PickFile(edtDriverDestino, kLibraryFilter); }
void TfrmConversor::btnISQLClick() { PickFile(edtISQL, kProgramFilter); }

// ---- settings -------------------------------------------------------------------

std::string TfrmConversor::PasswordKey(std::string_view AName) const {
    return std::filesystem::absolute(FSettingsFile).string() + ":" + std::string(AName);
}

void TfrmConversor::LoadINI() {
    // The defaults take the combo's current index (0 after BuildControls), so a file without a
    // saved system keeps the first entry.
    TSettings defaults = DefaultSettings(FProgramFolder);
    defaults.Sistema = cbxNomeCurtoSistema->currentIndex();
    const TSettings s = LoadSettings(FSettingsFile, defaults);

    chkDropSelected->setChecked(s.DropSelected);
    chkExecSelected->setChecked(s.ExecSelected);
    chkAll->setChecked(s.All);
    chkConstraint->setChecked(s.Constraints);
    chkData->setChecked(s.Dados);
    chkDomain->setChecked(s.Dominio);
    chkException->setChecked(s.Exceptions);
    chkGenerator->setChecked(s.Generators);
    chkProcedure->setChecked(s.Procedures);
    chkSuperAdmin->setChecked(s.SuperAdmin);
    chkTable->setChecked(s.Tables);
    chkTrigger->setChecked(s.Triggers);
    chkUser->setChecked(s.Usuarios);
    chkView->setChecked(s.Views);
    chkDescription->setChecked(s.Description);

    edtHostDestino->setText(QString::fromStdString(s.HostDestino));
    edtHostOrigem->setText(QString::fromStdString(s.HostOrigem));
    edtPathDestino->setText(QString::fromStdString(s.PathDestino));
    edtPathOrigem->setText(QString::fromStdString(s.PathOrigem));
    edtPortaDestino->setText(QString::fromStdString(s.PortaDestino));
    edtPortaOrigem->setText(QString::fromStdString(s.PortaOrigem));
    edtSenhaDestino->setText(QString::fromStdString(s.SenhaDestino));
    edtSenhaOrigem->setText(QString::fromStdString(s.SenhaOrigem));
    edtUsuarioDestino->setText(QString::fromStdString(s.UsuarioDestino));
    edtUsuarioOrigem->setText(QString::fromStdString(s.UsuarioOrigem));
    edtDataTableName->setText(QString::fromStdString(s.DataTableName));
    speRecordsLog->setValue(s.RecordsLog);
    // An index outside the list becomes -1, which means no selection; the check below then falls
    // back to entry 0.
    cbxNomeCurtoSistema->setCurrentIndex(s.Sistema >= 0 && s.Sistema < cbxNomeCurtoSistema->count() ? s.Sistema : -1);
    edtDriverOrigem->setText(QString::fromStdString(s.DriverOrigem));
    edtDriverDestino->setText(QString::fromStdString(s.DriverDestino));
    edtISQL->setText(QString::fromStdString(s.ISQL));

    // No selection (a position outside the list): the first entry. This
    // does not derive the target password.
    if (cbxNomeCurtoSistema->currentText().isEmpty()) cbxNomeCurtoSistema->setCurrentIndex(0);

    // These settings have no boxes. They are held in fields so that BoxSettings writes them back
    // unchanged and StartRun can use them.
    FSecrets = s.Secrets;
    FTimeout = s.Timeout;
    FJobs = s.Jobs;

    // Passwords kept in the keychain take the place of the file's.
    if (FPasswords) {
        // Each password found replaces the one from the file. An Unavailable store ends the loop,
        // so the target password is not asked for after the source lookup fails that way; any
        // other status keeps the file's value.
        for (auto [key, box] : {std::pair{txt::KeySenhaOrigem, edtSenhaOrigem},
                                std::pair{txt::KeySenhaDestino, edtSenhaDestino}}) {
            const auto result = FPasswords->Read(PasswordKey(key));
            if (result.Status == IPasswordStore::TStatus::Found) box->setText(QString::fromStdString(result.Text));
            if (result.Status == IPasswordStore::TStatus::Unavailable) break;
        }
    }
}

TSettings TfrmConversor::BoxSettings() const {
    // Starts from the defaults for the program folder, then overwrites every field the window
    // holds; it reads widgets, so it belongs on the window's thread.
    TSettings s = DefaultSettings(FProgramFolder);
    s.DropSelected = chkDropSelected->isChecked();
    s.ExecSelected = chkExecSelected->isChecked();
    s.All = chkAll->isChecked();
    s.Constraints = chkConstraint->isChecked();
    s.Dados = chkData->isChecked();
    s.Dominio = chkDomain->isChecked();
    s.Exceptions = chkException->isChecked();
    s.Generators = chkGenerator->isChecked();
    s.Procedures = chkProcedure->isChecked();
    s.SuperAdmin = chkSuperAdmin->isChecked();
    s.Tables = chkTable->isChecked();
    s.Triggers = chkTrigger->isChecked();
    s.Usuarios = chkUser->isChecked();
    s.Views = chkView->isChecked();
    s.Description = chkDescription->isChecked();

    s.HostDestino = S(edtHostDestino->text());
    s.HostOrigem = S(edtHostOrigem->text());
    s.PathDestino = S(edtPathDestino->text());
    s.PathOrigem = S(edtPathOrigem->text());
    s.PortaDestino = S(edtPortaDestino->text());
    s.PortaOrigem = S(edtPortaOrigem->text());
    s.SenhaDestino = S(edtSenhaDestino->text());
    s.SenhaOrigem = S(edtSenhaOrigem->text());
    s.UsuarioDestino = S(edtUsuarioDestino->text());
    s.UsuarioOrigem = S(edtUsuarioOrigem->text());
    s.DataTableName = S(edtDataTableName->text());
    s.RecordsLog = speRecordsLog->value();
    s.Sistema = cbxNomeCurtoSistema->currentIndex();
    s.DriverOrigem = S(edtDriverOrigem->text());
    s.DriverDestino = S(edtDriverDestino->text());
    s.ISQL = S(edtISQL->text());
    s.Secrets = FSecrets;
    s.Timeout = FTimeout;
    s.Jobs = FJobs;
    return s;
}

void TfrmConversor::SaveINI() {
    TSettings s = BoxSettings();

    bool inKeychain = false;
    if (FPasswords) {
        // inKeychain is true only when both writes succeed; && skips the target write once the
        // source write fails. Only then are passwords left out of the file; otherwise the file
        // keeps them.
        inKeychain = FPasswords->Write(PasswordKey(txt::KeySenhaOrigem), s.SenhaOrigem) &&
                     FPasswords->Write(PasswordKey(txt::KeySenhaDestino), s.SenhaDestino);
    }
    // SaveSettings may throw; FormClose and StartRun catch std::exception and show its message.
    SaveSettings(FSettingsFile, s, TSaveOptions{.WritePasswords = !inKeychain});
}

// ---- parameters -------------------------------------------------------------------

void TfrmConversor::FillParams() {
    // The run parameters combine the box settings with the trimmed system name shown in the combo.
    FParams = RunParams(BoxSettings(), S(cbxNomeCurtoSistema->currentText().trimmed()));
}

// Both builders read the current boxes each time, so a test always uses what is typed at that
// moment.
TConnParams TfrmConversor::SourceConnParams() const { return orvik::SourceConnParams(BoxSettings()); }

TConnParams TfrmConversor::TargetConnParams() const { return orvik::TargetConnParams(BoxSettings()); }

std::string TfrmConversor::ProgramFolderWithSeparator() const {
    std::string folder = FProgramFolder;
    // The separator is added unless the folder already ends with one, so "app" becomes "app/" on
    // POSIX. An empty folder becomes just the separator.
    if (folder.empty() || folder.back() != std::filesystem::path::preferred_separator)
        folder += std::filesystem::path::preferred_separator;
    return folder;
}

// ---- logs ---------------------------------------------------------------------------

void TfrmConversor::Log(TLogType AType, const std::string& ALog, TLogActions AActions) {
    // Whatever the engine reported before comes first.
    DrainReports();
    // For callers on the window's thread; the worker never calls Log and goes through PushReport
    // instead.
    WriteLog(AType, ALog, AActions);
}

void TfrmConversor::WriteLog(TLogType AType, const std::string& ALog, TLogActions AActions) {
    // Each memo has its own counter of lines written since its last clear; it is the count this
    // code keeps, not one read back from the document.
    QPlainTextEdit* memo = AType == TLogType::tlError ? memLogErrors : memLogProcess;
    int& lines = AType == TLogType::tlError ? FErrorLines : FProcessLines;
    QString text = QString::fromStdString(ALog);
    // CRLF is folded to LF before counting, so "a\r\nb" counts as 2 lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const int count = LineCount(text);

    // Several actions can be combined and are applied in this order: clear, add, insert, show last
    // line. For example, {alClear, alAdd} replaces the memo's content with the text.
    if (AActions.Contains(TLogAction::alClear)) {
        memo->clear();
        lines = 0;
    }
    if (AActions.Contains(TLogAction::alAdd)) {
        // With a zero counter, the memo's whole content is replaced instead of appended to.
        if (lines == 0)
            memo->setPlainText(text);
        else
            memo->appendPlainText(text);
        lines += count;
    }
    if (AActions.Contains(TLogAction::alInsert)) {
        if (lines == 0) {
            memo->setPlainText(text);
        } else {
            QTextCursor cursor(memo->document());
            cursor.movePosition(QTextCursor::Start);
            // Insert places the text and a newline before the first existing line, so newer text
            // appears at the top.
            cursor.insertText(text + QLatin1Char('\n'));
        }
        lines += count;
    }
    if (AActions.Contains(TLogAction::alShowLastLine)) {
        if (lines == 0) {
            memo->setPlainText(text);
            lines = count;
        } else {
            // The last line is overwritten in place, for progress lines that update. A one-line
            // text leaves the counter unchanged (count - 1 = 0), and a two-line text adds 1.
            QTextCursor cursor(memo->document()->lastBlock());
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.insertText(text);
            lines += count - 1;
        }
    }
}

// Called by the engine, on the worker thread during a run.
void TfrmConversor::ProcessCallBack(TRecParams AParams) {
    // Nothing here touches widgets: the parameters only become a queued report.
    PushReport(TReport::FromParams(AParams));
}

void TfrmConversor::PushReport(TReport AReport) {
    // When Push returns true, a queued call to ScheduleDrain is posted; it runs on the window
    // object's thread, never on the caller's.
    if (FQueue.Push(std::move(AReport))) QMetaObject::invokeMethod(this, &TfrmConversor::ScheduleDrain, Qt::QueuedConnection);
}

void TfrmConversor::ScheduleDrain() {
    if (!FDrainTimer->isActive()) FDrainTimer->start();
}

void TfrmConversor::DrainReports() {
    // TakeAll empties the queue in one call, and the reports are applied in the order it returns
    // them.
    for (const TReport& report : FQueue.TakeAll()) ApplyReport(report);
}

void TfrmConversor::ApplyReport(const TReport& AReport) {
    // ProgressToMaximum fills the bar to its current maximum. Otherwise the range is reset and the
    // position clamped, so a maximum of 0 and a position of 5 give range 0..1 and value 1.
    if (AReport.HasProgress) {
        if (AReport.ProgressToMaximum) {
            gauProgress->setValue(gauProgress->maximum());
        } else {
            // A maximum of 0 would turn the bar into a busy indicator.
            const int maximum = AReport.ProgressMax > 0 ? AReport.ProgressMax : 1;
            gauProgress->setRange(0, maximum);
            gauProgress->setValue(std::clamp(AReport.ProgressPosition, 0, maximum));
        }
    }
    if (AReport.HasLog) WriteLog(AReport.LogType, AReport.LogMessage, AReport.LogActions);
}

// ---- "Processar" ----------------------------------------------------------------------

void TfrmConversor::SetInputAreasEnabled(bool AEnabled) {
    // Disabling the tab widget disables the memos as well; their copied palette keeps the text
    // readable.
    grpItems->setEnabled(AEnabled);
    pgcLogs->setEnabled(AEnabled);
    // The progress bar lives in the run bar but is no input: it stays lit.
    for (QWidget* w : pnlRunBar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != gauProgress) w->setEnabled(AEnabled);
    pnlTop->setEnabled(AEnabled);
}

void TfrmConversor::SetErrorTabVisible(bool AVisible) {
    // The tab is found by its page, so this works whatever position the tab holds.
    pgcLogs->setTabVisible(pgcLogs->indexOf(tshLogErrors), AVisible);
}

std::string TfrmConversor::FormatDuration(std::chrono::milliseconds ADuration) {
    return orvik::FormatDuration(ADuration);
}

// Converts the date and time fields into std::tm, with years counted from 1900 and months from 0
// (month 1 becomes tm_mon 0). Milliseconds are dropped.
std::string TfrmConversor::FormatDateTime(const QDateTime& AValue) {
    const QDate date = AValue.date();
    const QTime time = AValue.time();
    std::tm value{};
    value.tm_year = date.year() - 1900;
    value.tm_mon = date.month() - 1;
    value.tm_mday = date.day();
    value.tm_hour = time.hour();
    value.tm_min = time.minute();
    value.tm_sec = time.second();
    return orvik::FormatDateTime(value);
}

// A plain run: no check and no row count.
void TfrmConversor::btnProcessarClick() { StartRun(false, 0); }

void TfrmConversor::actCheckBeforeClick() {
    if (FRunning) return;
    // A cancelled prompt returns no value and no run starts; otherwise the number is passed on as
    // the check's row count.
    const auto rows = FDialogs->AskNumber(this, Q(texts::CheckRowsQuestion), 0);
    if (!rows) return;
    StartRun(true, *rows);
}

// Order matters: the save comes first, so a failure stops the run before anything is disabled.
// Then the input is locked, the controls are read, the queue is reset and FRunning is set. The
// work is posted only after all of that.
void TfrmConversor::StartRun(bool ACheck, std::int64_t ACheckRows) {
    if (FRunning) return;
    try {
        SaveINI();
    } catch (const std::exception& e) {
        FDialogs->ShowMessage(this, QString::fromStdString(e.what()));
        return;
    }
    SetInputAreasEnabled(false);
    // A neutral 0..10 range at 0 until the engine's first progress report sets its own maximum.
    gauProgress->setRange(0, 10);
    gauProgress->setValue(0);
    gauProgress->show();
    SetErrorTabVisible(false);
    pgcLogs->setCurrentWidget(tshLogProcess);

    // The controls are read here, on the window's thread; they stay
    // disabled until the run has ended.
    FillParams();
    TRunRequest request;
    request.Params = FParams;
    request.Source = SourceConnParams();
    request.Target = TargetConnParams();
    request.Secrets = FSecrets;
    // A timeout below 1 second is replaced by DefaultTimeoutSeconds.
    request.TimeoutSeconds = FTimeout >= 1 ? FTimeout : DefaultTimeoutSeconds;
    request.Check = ACheck;
    request.CheckRows = ACheckRows;

    // The queue is reset before the worker exists, so nothing from this run is pushed until after
    // the reset.
    FQueue.Reset(false);
    FRunning = true;
    // The request is moved into the posted lambda; `this` is captured, and the destructor's Stop
    // and Call cover a window closed during a run.
    FClient.Post([this, request = std::move(request)]() mutable { RunWorker(std::move(request)); });
}

// Runs on FClient's side, away from the widgets: its results reach the window only through
// PushReport and the queued OnRunEnded.
void TfrmConversor::RunWorker(TRunRequest ARequest) {
    const TRunResult result = FSession->Process(ARequest);
    std::optional<TCheckOutcome> check;
    if (ARequest.Check) {
        // The report after the run's last line.
        std::string text = CheckReportText(result.Check);
        // A trailing newline would leave an empty last line in the memo. The blank report before
        // the text separates it from the run's last line.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        PushReport(TReport::Line(TLogType::tlProcess, {}, kAdd));
        PushReport(TReport::Line(TLogType::tlProcess, std::move(text), kAdd));
        // Ended is true only when input started and was not interrupted; the counts of problems
        // and roots go into the dialog text.
        check = TCheckOutcome{result.Check.Input.Started && !result.Check.Input.Interrupted, result.Check.Clean,
                              static_cast<int>(result.Check.Problems.size()),
                              static_cast<int>(result.Check.Roots.size())};
    } else {
        // The process log ends with the run's summary, as the runner prints
        // it: the verdict and its reasons.
        std::string summary = result.Summary.Text;
        // Same trailing-newline trim as for the check report; the empty line pushed first
        // separates the summary from the log above it.
        if (!summary.empty() && summary.back() == '\n') summary.pop_back();
        for (std::string line : {std::string(), summary})
            PushReport(TReport::Line(TLogType::tlProcess, std::move(line), kAdd));
    }
    // Queued after every push from this thread, and OnRunEnded drains again first, so all reports
    // are applied before the verdict is shown.
    QMetaObject::invokeMethod(this, [this, check] { OnRunEnded(check); }, Qt::QueuedConnection);
}

void TfrmConversor::OnRunEnded(std::optional<TCheckOutcome> ACheck) {
    DrainReports();
    // FRunning is cleared before close() below, so closeEvent takes the saving path and accepts.
    FRunning = false;
    SetInputAreasEnabled(true);

    if (FCloseAfterRun) {
        emit runFinished();
        close();
        return;
    }
    if (ACheck) {
        // The report is in the process log; the failures are in the error
        // log too, as they came.
        if (ACheck->Clean)
            FDialogs->ShowMessage(this, Q(texts::CheckClean));
        else if (ACheck->Ended)
            FDialogs->ShowMessage(this, QString::fromStdString(fmt::format(fmt::runtime(texts::CheckFailed),
                                                                           ACheck->Problems, ACheck->Roots)));
        else
            FDialogs->ShowMessage(this, Q(texts::CheckNotEnded));
        // The error tab appears only when the error log has counted lines; the process tab, which
        // holds the report, stays current.
        SetErrorTabVisible(FErrorLines > 0);
        pgcLogs->setCurrentWidget(tshLogProcess);
        gauProgress->hide();
        emit runFinished();
        return;
    }
    // The verdict depends only on the error log's line counter.
    if (FErrorLines == 0) {
        FDialogs->ShowMessage(this, Q(txt::ProcessDoneWithoutErrors));
    } else {
        FDialogs->ShowMessage(this, Q(txt::ProcessDoneWithErrors) + QLatin1Char('\n') + Q(txt::CheckErrorLog));
        SetErrorTabVisible(true);
        pgcLogs->setCurrentWidget(tshLogErrors);
    }
    gauProgress->hide();
    emit runFinished();
}

// ---- test, create, drop ---------------------------------------------------------------

void TfrmConversor::btnTestConnectionOriginClick() {
    // Source tests use their own connection builder. FClient.Call waits for the result, so the
    // window is blocked during the test, and an empty result means success.
    const TConnParams p = SourceTestConnParams(BoxSettings());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string result = FClient.Call([&] { return FSession->TestConnection(p); });
    QApplication::restoreOverrideCursor();
    FDialogs->ShowMessage(this, result.empty() ? Q(txt::ConnectionSucceeded) : QString::fromStdString(result));
}

void TfrmConversor::btnTestConnectionTargetClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Unlike the source test, the cursor is set before the parameters are built.
    const TConnParams p = TargetConnParams();
    const std::string result = FClient.Call([&] { return FSession->TestConnection(p); });
    QApplication::restoreOverrideCursor();
    FDialogs->ShowMessage(this, result.empty() ? Q(txt::ConnectionSucceeded) : QString::fromStdString(result));
}

void TfrmConversor::TargetDatabaseAction(bool ACreate) {
    // The opening line goes through Log, which also applies any reports still queued.
    Log(TLogType::tlProcess, std::string(ACreate ? txt::CreatingDatabase : txt::PreparingDatabase), kAdd);
    try {
        const TConnParams params = TargetConnParams();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::string result;
        try {
            // The engine receives the program folder with its trailing separator.
            const std::string folder = ProgramFolderWithSeparator();
            result = FClient.Call([&] {
                return ACreate ? FSession->CreateTarget(folder, params) : FSession->DropTarget(folder, params);
            });
        } catch (...) {
            // The cursor is restored before rethrowing, so a failed call does not leave the wait
            // cursor set.
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        // What isql said comes before the verdict.
        DrainReports();
        // A non-empty result becomes an exception, so engine failures and thrown errors end up in
        // the same framed block.
        if (!result.empty()) throw std::runtime_error(result);
        Log(TLogType::tlProcess, std::string(ACreate ? txt::DatabaseCreated : txt::DatabaseDropped), kAdd);
    } catch (const std::exception& e) {
        // Failure block in the process log: a blank line, a rule of 50 '=', the heading, the
        // message, a rule of 50 '-' and a blank line.
        Log(TLogType::tlProcess, {}, kAdd);
        Log(TLogType::tlProcess, std::string(50, '='), kAdd);
        Log(TLogType::tlProcess, std::string(txt::ErrorConnecting), kAdd);
        Log(TLogType::tlProcess, e.what(), kAdd);
        Log(TLogType::tlProcess, std::string(50, '-'), kAdd);
        Log(TLogType::tlProcess, {}, kAdd);
    }
}

// Both buttons share TargetDatabaseAction and differ only in the flag.
void TfrmConversor::btnCreateDatabaseClick() { TargetDatabaseAction(true); }
void TfrmConversor::btnDropDatabaseClick() { TargetDatabaseAction(false); }

}  // namespace orvik::console
