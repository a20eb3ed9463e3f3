// The converter's main window: the source and target boxes, the settings
// box, the row of kind boxes, the two logs and the run bar.
//
// The window turns its controls into run and connection parameters and the
// engine's reports into log lines; everything else is the engine's.
//
// A run executes on the window's client thread (client_thread.h), as do the
// connection tests and creating and dropping the target; the window waits
// for the latter three as it always did. The engine's reports (and the window's
// own lines of the run) go through a report queue and are applied on the
// window's thread, in order, at most every 50 ms. The input areas are
// disabled while a run is active. Closing the window during a run asks
// whether to stop it; stopping raises the engine's cancel flag and the window
// closes once the run has ended, with a line in the error log saying so.
//
// A right click on "Processar" offers the pre-flight check ("Verificar
// antes"): it asks for the rows to copy of every table and runs the create
// phase on a scratch database that the session drops at the end (also when
// the window is closed meanwhile); the report goes to the process log.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QDateTime>
#include <QMainWindow>

#include "catalogue/secrets.h"
#include "console/client_thread.h"
#include "console/dialogs.h"
#include "console/images.h"
#include "console/password_store.h"
#include "console/report_queue.h"
#include "engine/run_session.h"
#include "engine/vocabulary.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace orvik {
class TRunSession;
struct TSettings;
}

namespace orvik::console {

struct TConsoleOptions {
    // The settings file (StartOptions: beside the program or per user).
    std::filesystem::path SettingsFile;
    // The program's folder: default database paths, isql scripts. The
    // program starts the window with the settings file's folder.
    std::string ProgramFolder;
    // Message boxes and pickers; the real ones when empty.
    std::unique_ptr<IConsoleDialogs> Dialogs;
    // The keychain for the passwords; none when empty.
    std::unique_ptr<IPasswordStore> Passwords;
};

class TfrmConversor : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmConversor(TConsoleOptions AOptions, QWidget* AParent = nullptr);
    ~TfrmConversor() override;

    // Fills the run parameters from the boxes, as a run does before it
    // starts the engine.
    void FillParams();
    const TRecParams& Params() const { return FParams; }

    // The two run connections' parameters as the boxes give them.
    TConnParams SourceConnParams() const;
    TConnParams TargetConnParams() const;

    bool IsRunning() const { return FRunning; }

    // "hh:nn:ss" of a duration, hours modulo 24.
    static std::string FormatDuration(std::chrono::milliseconds ADuration);
    // A date and time in the catalogue's "dd/mm/yyyy hh:nn:ss" form.
    static std::string FormatDateTime(const QDateTime& AValue);

signals:
    // A run has ended and the window is idle again.
    void runFinished();

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private slots:
    void chkAllClick();
    void cbxNomeCurtoSistemaChange();
    void btnOpenDBClick();
    void btnSaveDBClick();
    void btnDriverOrigemClick();
    void btnDriverDestinoClick();
    void btnISQLClick();
    void btnProcessarClick();
    void btnTestConnectionOriginClick();
    void btnTestConnectionTargetClick();
    void btnCreateDatabaseClick();
    void btnDropDatabaseClick();
    // The context menu of "Processar": a pre-flight check on a scratch
    // target (engine/run_session.h); its report goes to the process log.
    void actCheckBeforeClick();

private:
    void BuildControls();
    void FormCreate();
    bool FormClose();

    void LoadINI();
    void SaveINI();
    // The boxes in the settings file's form.
    TSettings BoxSettings() const;
    std::string PasswordKey(std::string_view AName) const;

    // Applies pending reports first, then the request.
    void Log(TLogType AType, const std::string& ALog, TLogActions AActions);
    void WriteLog(TLogType AType, const std::string& ALog, TLogActions AActions);
    void ProcessCallBack(TRecParams AParams);
    void PushReport(TReport AReport);
    void ScheduleDrain();
    void DrainReports();
    void ApplyReport(const TReport& AReport);

    // What a check found, for the message at its end.
    struct TCheckOutcome {
        bool Ended = false;  // ran to its end
        bool Clean = false;
        int Problems = 0;
        int Roots = 0;
    };
    // "Processar", or a check with ACHECKROWS rows of every table.
    void StartRun(bool ACheck, std::int64_t ACheckRows);
    // Worker side of "Processar".
    void RunWorker(TRunRequest ARequest);
    void OnRunEnded(std::optional<TCheckOutcome> ACheck);

    void SetInputAreasEnabled(bool AEnabled);
    void SetErrorTabVisible(bool AVisible);
    void PickFile(QLineEdit* ABox, const TFileFilter& AFilter);
    void TargetDatabaseAction(bool ACreate);
    std::string ProgramFolderWithSeparator() const;
    QList<QCheckBox*> KindBoxes() const;

    // ---- services ---------------------------------------------------------
    std::filesystem::path FSettingsFile;
    std::string FProgramFolder;
    std::unique_ptr<IConsoleDialogs> FDialogs;
    std::unique_ptr<IPasswordStore> FPasswords;
    TSecretSettings FSecrets;
    int FTimeout = DefaultTimeoutSeconds;  // "Timeout" of the settings file; no box shows it
    int FJobs = 0;                         // "Jobs" of the settings file (the copy's workers); no box shows it

    // ---- the engine: client libraries, connections, runs ---------------------
    std::unique_ptr<TRunSession> FSession;
    TRecParams FParams;

    // ---- run state --------------------------------------------------------
    TReportQueue FQueue;
    bool FRunning = false;
    bool FCloseAfterRun = false;
    QTimer* FDrainTimer = nullptr;
    int FProcessLines = 0;
    int FErrorLines = 0;

    // Every call into the client libraries happens here.
    TClientThread FClient;

    // ---- pictures ---------------------------------------------------------
    TImageList FImages16{16};
    TImageList FImages32{32};

    // ---- controls (owned by the widget tree) ------------------------------
    QWidget* pnlTop = nullptr;
    QGroupBox* grpOrigem = nullptr;
    QLineEdit* edtPathOrigem = nullptr;
    QToolButton* btnOpenDB = nullptr;
    QLineEdit* edtHostOrigem = nullptr;
    QLineEdit* edtPortaOrigem = nullptr;
    QLineEdit* edtUsuarioOrigem = nullptr;
    QLineEdit* edtSenhaOrigem = nullptr;
    QToolButton* btnTestConnectionOrigin = nullptr;
    QLineEdit* edtDriverOrigem = nullptr;
    QToolButton* btnDriverOrigem = nullptr;

    QGroupBox* grpDestino = nullptr;
    QLineEdit* edtPathDestino = nullptr;
    QToolButton* btnSaveDB = nullptr;
    QLineEdit* edtHostDestino = nullptr;
    QLineEdit* edtPortaDestino = nullptr;
    QLineEdit* edtUsuarioDestino = nullptr;
    QLineEdit* edtSenhaDestino = nullptr;
    QToolButton* btnTestConnectionTarget = nullptr;
    QLineEdit* edtDriverDestino = nullptr;
    QToolButton* btnDriverDestino = nullptr;
    QLineEdit* edtISQL = nullptr;
    QToolButton* btnISQL = nullptr;

    QGroupBox* grpConfig = nullptr;
    QComboBox* cbxNomeCurtoSistema = nullptr;
    QCheckBox* chkSuperAdmin = nullptr;
    QCheckBox* chkDropSelected = nullptr;
    QCheckBox* chkExecSelected = nullptr;
    QToolButton* btnDropDatabase = nullptr;
    QToolButton* btnCreateDatabase = nullptr;

    QGroupBox* grpItems = nullptr;
    QCheckBox* chkAll = nullptr;
    QCheckBox* chkDomain = nullptr;
    QCheckBox* chkGenerator = nullptr;
    QCheckBox* chkTable = nullptr;
    QCheckBox* chkView = nullptr;
    QCheckBox* chkException = nullptr;
    QCheckBox* chkProcedure = nullptr;
    QCheckBox* chkTrigger = nullptr;
    QCheckBox* chkData = nullptr;
    QCheckBox* chkUser = nullptr;
    QCheckBox* chkConstraint = nullptr;
    QCheckBox* chkDescription = nullptr;

    QTabWidget* pgcLogs = nullptr;
    QWidget* tshLogProcess = nullptr;
    QWidget* tshLogErrors = nullptr;
    QPlainTextEdit* memLogProcess = nullptr;
    QPlainTextEdit* memLogErrors = nullptr;

    QWidget* pnlRunBar = nullptr;
    QSpinBox* speRecordsLog = nullptr;
    QLineEdit* edtDataTableName = nullptr;
    QProgressBar* gauProgress = nullptr;
    QToolButton* btnProcessar = nullptr;
    QAction* actCheckBefore = nullptr;  // in the context menu of btnProcessar
};

}  // namespace orvik::console
