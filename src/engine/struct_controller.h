// The conversion engine: owns one reader, one model and one model list per
// object kind, holds the source and target connections and runs a
// conversion (drop phase, then create phase, one step per kind). Every log
// line and progress line leaves the engine through the report hook.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/constraint_dao.h"
#include "catalogue/data_dao.h"
#include "catalogue/dependencie_dao.h"
#include "catalogue/description_dao.h"
#include "catalogue/domain_dao.h"
#include "catalogue/exception_dao.h"
#include "catalogue/field_dao.h"
#include "catalogue/function_dao.h"
#include "catalogue/generator_dao.h"
#include "catalogue/privilege_dao.h"
#include "catalogue/procedure_dao.h"
#include "catalogue/role_dao.h"
#include "catalogue/table_dao.h"
#include "catalogue/trigger_dao.h"
#include "catalogue/secrets.h"
#include "catalogue/user_dao.h"
#include "catalogue/view_dao.h"
#include "engine/data_copy.h"
#include "engine/run_state.h"
#include "engine/run_summary.h"
#include "engine/step_frame.h"
#include "engine/texts.h"
#include "engine/vocabulary.h"
#include "framework/controller.h"

namespace fb {
class StallWatch;
}

namespace orvik {

// Registry indices of the kinds.
enum : int {
    __STRUCTCONSTRAINT = 0,
    __STRUCTDATA = 1,
    __STRUCTDEPENDENCIE = 2,
    __STRUCTDOMAIN = 3,
    __STRUCTEXCEPTION = 4,
    __STRUCTFIELD = 5,
    __STRUCTGENERATOR = 6,
    __STRUCTPROCEDURE = 7,
    __STRUCTROLE = 8,
    __STRUCTTABLE = 9,
    __STRUCTTRIGGER = 10,
    __STRUCTUSER = 11,
    __STRUCTVIEW = 12,
    __STRUCTDESCRIPTION = 13,
    __STRUCTFUNCTION = 14,
    __STRUCTPRIVILEGE = 15,
};

using TChangePair = std::pair<std::string, std::string>;  // Key, Value

class TStruct_Controller;
class TCheckRecorder;

// The text a change-dictionary key replaces: entries of the dictionary file
// carry their running number in front of it ("|||000001|||OLD").
std::string DictionaryKeyText(const std::string& AKey);

// One line of the dictionary file: false for a line that is no entry (a
// comment, a line without "|"); else its old and new text, read the way a
// run reads them.
bool ParseDictionaryLine(const std::string& ALine, std::string& AOld, std::string& ANew);

// ATEXT with every occurrence of AOLD replaced by ANEW, left to right, the
// replaced text not searched again; as the change dictionary replaces.
std::string ReplaceEvery(const std::string& AText, const std::string& AOld, const std::string& ANew,
                         bool AIgnoreCase);

// One row of the order of a run: the phase it belongs to, the kind whose
// selection runs it, its name in the run summary and the step it calls.
struct TRunRow {
    TTypeAction Phase;       // ttaDrop or ttaSave
    TTypeConvert Kind;
    std::string_view Label;
    void (TStruct_Controller::*Step)();
};

class TStruct_Controller : public veltra::TModulesController {
public:
    // LIBRARIES loads the client libraries of the test connections; the
    // run connections are handed in through SetConnSource/SetConnTarget.
    explicit TStruct_Controller(fb::ClientLibraries& ALibraries, TDBConnection* AConnection = nullptr,
                                int AHandle = 0);
    ~TStruct_Controller() override;

    // ---- registry -----------------------------------------------------
    void Clear(bool ARecreate) override;
    void SetConnection(TDBConnection* Value) override;

    // ---- connections ----------------------------------------------------
    void SetConnectionParams(TDBConnection& AConnection, const TConnParams& AConnParams);
    std::string OpenConnection(TDBConnection& AConnection, const TConnParams& AConnParams);
    std::string TestConnection(TConnParams AConnParams);
    // The same, and whether it failed because the server found no database
    // file to open (rather than a refused login or a server that does not
    // answer).
    std::string TestConnection(TConnParams AConnParams, bool& ADatabaseMissing);

    // ---- the target database through isql ----------------------------------
    // Both return the empty text on success, else the message; what isql
    // said that is no failure (a user that exists already) goes to the
    // process log through the report hook. A stop asked meanwhile ends isql.
    // The isql side is in isql.h.
    std::string CreateFirebirdDB(const std::string& ACurrentPath, TConnParams AConnParams);
    std::string DropFirebirdDB(const std::string& ACurrentPath, TConnParams AConnParams);

    // ---- a run ------------------------------------------------------------
    // The order of a run: every row of the drop phase, then every row of the
    // create phase. Process walks it; the run summary reads it.
    static std::span<const TRunRow> RunOrder();
    void Process(TRecParams AParams);
    void CallBackLog(TLogType AType, const std::string& ALog, TLogActions AActions);
    void ShowLog(int ATotal, int AItemIndex, int ASalt, const std::string& AType, const std::string& AMessage,
                 bool AAddLastLine);
    void CallBackOnNewRecord();

    // ---- properties -------------------------------------------------------
    bool CancelProcess() const { return FCancelProcess; }
    void SetCancelProcess(bool Value) { FCancelProcess = Value; }
    // A stop asked from outside the run (the window, a signal), from any
    // thread: the steps stop at their next item and the data copy within
    // its current batch, leaving the target's switches as they were. Cleared
    // by ClearStop only, so that a stop asked while the connections open is
    // not lost.
    void RequestStop() {
        FStopRequested = true;
        FCancelProcess = true;
    }
    bool StopRequested() const { return FStopRequested; }
    void ClearStop() { FStopRequested = false; }
    TDBConnection* ConnSource() const { return FConnSource; }
    void SetConnSource(TDBConnection* Value) { FConnSource = Value; }
    TDBConnection* ConnTarget() const { return FConnTarget; }
    void SetConnTarget(TDBConnection* Value) { FConnTarget = Value; }
    const TProcessCallBack& FunctionCallBack() const { return FFunctionCallBack; }
    void SetFunctionCallBack(TProcessCallBack Value) { FFunctionCallBack = std::move(Value); }
    const TRecParams& Params() const { return FParams; }
    // Rows per transaction of the data copy (the records box), at least 1
    // from the start of a run; the copy's progress lines come once per
    // batch, so the same number is their spacing.
    int BatchRows() const { return FParams.Log.LogShowRecords; }
    int ProgressSpacing() const { return FParams.Log.LogShowRecords; }
    // The texts the derived user passwords are made from (settings, section
    // "Secrets"); the built-in defaults until set.
    void SetSecrets(const TSecretSettings& ASecrets) { FSecrets = ASecrets; }
    const std::vector<TChangePair>& ChangeTypes() const { return FChangeTypes; }
    // What the last run did; cleared when a run starts.
    const TRunSummary& Summary() const { return FSummary; }
    // Where a step records in the target what it switches off there, before
    // it does; none: nothing is recorded.
    void SetRunState(TRunState* AState) { FRunState = AState; }
    // Seconds a server may take to accept a connection the engine opens;
    // 0: the client's default.
    void SetConnectTimeout(int ASeconds) { FConnectTimeout = ASeconds; }
    // The watch over the run's servers: attachments the data copy opens
    // for its further workers join the run's own in it. None: not watched.
    void SetStallWatch(fb::StallWatch* AWatch) { FStallWatch = AWatch; }

    // ---- the change dictionary and running texts ---------------------------
    // Builds the dictionary from the source's domains (or ALIST) and the
    // dictionary file of the run's system; writes the dump file.
    TStructDomain_Model_List* ConfigChanges(TStructDomain_Model_List* AList = nullptr);
    void LoadDictFromFile(std::map<std::string, std::string>& ADict, const std::string& AFileName);
    void SaveArrayToFile(const std::vector<TChangePair>& AArray, const std::string& AFileName);
    std::string ExecuteChanges(const std::string& ASource, bool AClearIndex, bool AIgnoreCase) const;
    void ExecuteScript(TDBConnection& AConnection, const std::string& AScript);

    // A dry run: while a collector is set, ExecuteScript hands every
    // non-empty text to it instead of running it, so a run yields its texts
    // in the steps' own order. Reset it with an empty function.
    using TScriptCollector = std::function<void(const std::string& AScript)>;
    void SetScriptCollector(TScriptCollector ACollector) { FScriptCollector = std::move(ACollector); }

    // A pre-flight check (check_recorder.h): while a recorder is set, a
    // failing item is recorded and its step goes on with the next item, an
    // error line does not end the run, the system's users are not created
    // (they would live in the server's security database) and the change
    // dump file is not written. Reset it with nullptr.
    void SetCheckRecorder(TCheckRecorder* ARecorder) { FCheck = ARecorder; }
    TCheckRecorder* CheckRecorder() const { return FCheck; }

    // The kind objects, as the registry created them.
    TStructDomain_DAO* StructDomain_DAO() const { return FStructDomain_DAO; }
    TStructTable_DAO* StructTable_DAO() const { return FStructTable_DAO; }

private:
    // Conversion steps; each catches its own failures and logs them.
    void ConvertDomain();
    void ConvertTable();
    void ConvertView();
    void ConvertProcedure(bool ASaveSource);
    void ConvertProcedureEmpty() { ConvertProcedure(false); }
    void ConvertProcedureFull() { ConvertProcedure(true); }
    void ConvertTrigger();
    void ConvertConstraint();
    void ConvertConstraintDrop();
    void ConvertConstraintExec();
    void ConvertGenerator();
    void ConvertException();
    void ConvertRole();
    void ConvertUser();
    void ConvertDescription();
    void ConvertFunction();
    void ConvertSourceRole();
    void ConvertPrivilege();
    std::string DescriptionScript(const TStructDescription_Model& ADescription, std::string* ATargetDomain) const;
    void ConvertData();

    // The frame shared by the steps, a step's definition with the texts of
    // its kind, and one pass over a list.
    template <class TList, class TItem>
    void RunStep(const TStepDef<TList, TItem>& ADef);
    template <class TList, class TItem, class TReader>
    TStepDef<TList, TItem> StepDef(TTypeConvert AKind, TReader* AReader, const TItem* AInitial);
    // A step whose items each run one text (SCRIPT) in both phases.
    template <class TList, class TItem, class TReader>
    void ConvertEachScript(TTypeConvert AKind, TReader* AReader, const TItem* AInitial,
                           std::string TItem::*AName);
    bool Stopping() const { return FCancelProcess || FStopRequested; }
    template <class TItem>
    std::vector<std::string> ScriptAndClean(const TStepRun<TItem>& ARun) const;
    template <class TList, class TItem, class Pred, class Name, class Body>
    void Pass(TStepRun<TItem>& ARun, const TList* AList, std::string_view ACaption, Pred APred, Name AName,
              Body ABody);
    void LogLine(const std::string& ALine);
    void WatchDialect();
    // Check mode: an item whose text failed (its name as the step shows it),
    // or a step that failed as a whole (AName empty). The open transaction
    // of ACONNECTION is rolled back.
    void CheckFailed(const std::string& AName, const std::string& AMessage, TDBConnection* AConnection);
    void CheckTook(const std::string& AName);
    void CheckStepFailed(const std::exception& AError);
    void CheckRefused(const std::string& ATable, const std::string& ARow, const std::string& AMessage);
    void CheckCopied(const std::string& ATable, std::int64_t ARead, std::int64_t ACopied, std::int64_t ARefused);

    fb::ClientLibraries& FLibraries;

    std::atomic<bool> FCancelProcess{false};
    std::atomic<bool> FStopRequested{false};
    const TRunRow* FCurrentRow = nullptr;  // the row of the run order being run
    std::vector<TChangePair> FChangeTypes;
    TDBConnection* FConnSource = nullptr;
    TDBConnection* FConnTarget = nullptr;
    TProcessCallBack FFunctionCallBack;
    std::string FLastMessage;
    TRecParams FParams;
    TRunSummary FSummary;
    TSecretSettings FSecrets;
    TScriptCollector FScriptCollector;
    TRunState* FRunState = nullptr;
    int FConnectTimeout = 0;
    fb::StallWatch* FStallWatch = nullptr;  // not owned
    TDialectLog FDialectLog;  // what the readers did to a dialect 1 source's texts
    TCheckRecorder* FCheck = nullptr;  // not owned; set during a check only

    // Mirrors of the registry's objects (the registry owns them).
    TStructConstraint_DAO* FStructConstraint_DAO = nullptr;
    TStructConstraint_Model* FStructConstraint_Model = nullptr;
    TStructConstraint_Model_List* FStructConstraint_Model_List = nullptr;
    TStructData_DAO* FStructData_DAO = nullptr;
    TStructData_Model* FStructData_Model = nullptr;
    TStructData_Model_List* FStructData_Model_List = nullptr;
    TStructDependencie_DAO* FStructDependencie_DAO = nullptr;
    TStructDependencie_Model* FStructDependencie_Model = nullptr;
    TStructDependencie_Model_List* FStructDependencie_Model_List = nullptr;
    TStructDescription_DAO* FStructDescription_DAO = nullptr;
    TStructDescription_Model* FStructDescription_Model = nullptr;
    TStructDescription_Model_List* FStructDescription_Model_List = nullptr;
    TStructDomain_DAO* FStructDomain_DAO = nullptr;
    TStructDomain_Model* FStructDomain_Model = nullptr;
    TStructDomain_Model_List* FStructDomain_Model_List = nullptr;
    TStructException_DAO* FStructException_DAO = nullptr;
    TStructException_Model* FStructException_Model = nullptr;
    TStructException_Model_List* FStructException_Model_List = nullptr;
    TStructField_DAO* FStructField_DAO = nullptr;
    TStructField_Model* FStructField_Model = nullptr;
    TStructField_Model_List* FStructField_Model_List = nullptr;
    TStructGenerator_DAO* FStructGenerator_DAO = nullptr;
    TStructGenerator_Model* FStructGenerator_Model = nullptr;
    TStructGenerator_Model_List* FStructGenerator_Model_List = nullptr;
    TStructProcedure_DAO* FStructProcedure_DAO = nullptr;
    TStructProcedure_Model* FStructProcedure_Model = nullptr;
    TStructProcedure_Model_List* FStructProcedure_Model_List = nullptr;
    TStructRole_DAO* FStructRole_DAO = nullptr;
    TStructRole_Model* FStructRole_Model = nullptr;
    TStructRole_Model_List* FStructRole_Model_List = nullptr;
    TStructTable_DAO* FStructTable_DAO = nullptr;
    TStructTable_Model* FStructTable_Model = nullptr;
    TStructTable_Model_List* FStructTable_Model_List = nullptr;
    TStructTrigger_DAO* FStructTrigger_DAO = nullptr;
    TStructTrigger_Model* FStructTrigger_Model = nullptr;
    TStructTrigger_Model_List* FStructTrigger_Model_List = nullptr;
    TStructUser_DAO* FStructUser_DAO = nullptr;
    TStructUser_Model* FStructUser_Model = nullptr;
    TStructUser_Model_List* FStructUser_Model_List = nullptr;
    TStructView_DAO* FStructView_DAO = nullptr;
    TStructView_Model* FStructView_Model = nullptr;
    TStructView_Model_List* FStructView_Model_List = nullptr;
    TStructFunction_DAO* FStructFunction_DAO = nullptr;
    TStructFunction_Model* FStructFunction_Model = nullptr;
    TStructFunction_Model_List* FStructFunction_Model_List = nullptr;
    TStructPrivilege_DAO* FStructPrivilege_DAO = nullptr;
    TStructPrivilege_Model* FStructPrivilege_Model = nullptr;
    TStructPrivilege_Model_List* FStructPrivilege_Model_List = nullptr;

    // What the last data copy did, one entry per table copied.
    std::vector<TDataCopyStats> FDataCopyStats;

    friend class TStruct_ControllerTestAccess;
    friend class TDataCopyTestAccess;
};

}  // namespace orvik
