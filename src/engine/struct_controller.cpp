/*
 * Wires up the conversion engine and runs a conversion. Clear registers every kind's model, model
 * list and reader, and SetConnection passes a connection to each reader that exists.
 * SetConnectionParams fills both the named parameter list and the typed settings of a connection.
 * OpenConnection and TestConnection build on it and turn failures into message texts instead of
 * exceptions. Process resets the run state and walks RunOrder twice, drop rows first and then
 * create rows, calling each selected row's step. Steps report through CallBackLog, which marks
 * errors, may cancel the run, and forwards each line to the report hook.
 */
#include "engine/struct_controller.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "framework/strings.h"

namespace orvik {

namespace {
// Seconds since the first of January of the current year, local time.
long SecondOfYear() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r writes into the caller's struct, so concurrent calls do not share a buffer.
    localtime_r(&now, &local);
    // tm_yday counts from 0, so 1 January 00:00:05 gives 5 and 2 January 00:00:10 gives 86410. The
    // result stays below 366 * 86400.
    return static_cast<long>(local.tm_yday) * 86400L + local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
}

// Placed between the fixed failure text and the exception's what() by both OpenConnection and
// TestConnection.
constexpr const char* kErrorRaised = " error raised, with message : ";

// The dialect text of a connection record; anything but 1 or 3 is 3.
int ConnDialect(const std::string& AText) { return AText == "1" ? 1 : 3; }
}  // namespace

// FLibraries is held by reference, so the library set must outlive the controller; TestConnection
// builds its temporary connections from it.
TStruct_Controller::TStruct_Controller(fb::ClientLibraries& ALibraries, TDBConnection* AConnection, int AHandle)
    : FLibraries(ALibraries) {
    Initialize(AConnection, AHandle);
}

TStruct_Controller::~TStruct_Controller() { Finalize(); }

// ---- registry -------------------------------------------------------------

void TStruct_Controller::Clear(bool ARecreate) {
    using veltra::TMVCType;
    // Sixteen kinds, indices 0 to 15, are each passed three times: as model here, as model list,
    // and as reader. Each entry pairs a registry index with the member pointer that mirrors it.
    ListMVCInsert(__STRUCTCONSTRAINT, TMVCType::mvcModel, FStructConstraint_Model);
    ListMVCInsert(__STRUCTDATA, TMVCType::mvcModel, FStructData_Model);
    ListMVCInsert(__STRUCTDEPENDENCIE, TMVCType::mvcModel, FStructDependencie_Model);
    ListMVCInsert(__STRUCTDOMAIN, TMVCType::mvcModel, FStructDomain_Model);
    ListMVCInsert(__STRUCTEXCEPTION, TMVCType::mvcModel, FStructException_Model);
    ListMVCInsert(__STRUCTFIELD, TMVCType::mvcModel, FStructField_Model);
    ListMVCInsert(__STRUCTGENERATOR, TMVCType::mvcModel, FStructGenerator_Model);
    ListMVCInsert(__STRUCTPROCEDURE, TMVCType::mvcModel, FStructProcedure_Model);
    ListMVCInsert(__STRUCTROLE, TMVCType::mvcModel, FStructRole_Model);
    ListMVCInsert(__STRUCTTABLE, TMVCType::mvcModel, FStructTable_Model);
    ListMVCInsert(__STRUCTTRIGGER, TMVCType::mvcModel, FStructTrigger_Model);
    ListMVCInsert(__STRUCTUSER, TMVCType::mvcModel, FStructUser_Model);
    ListMVCInsert(__STRUCTVIEW, TMVCType::mvcModel, FStructView_Model);
    ListMVCInsert(__STRUCTDESCRIPTION, TMVCType::mvcModel, FStructDescription_Model);
    ListMVCInsert(__STRUCTFUNCTION, TMVCType::mvcModel, FStructFunction_Model);
    ListMVCInsert(__STRUCTPRIVILEGE, TMVCType::mvcModel, FStructPrivilege_Model);

    ListMVCInsert(__STRUCTCONSTRAINT, TMVCType::mvcModelList, FStructConstraint_Model_List);
    ListMVCInsert(__STRUCTDATA, TMVCType::mvcModelList, FStructData_Model_List);
    ListMVCInsert(__STRUCTDEPENDENCIE, TMVCType::mvcModelList, FStructDependencie_Model_List);
    ListMVCInsert(__STRUCTDOMAIN, TMVCType::mvcModelList, FStructDomain_Model_List);
    ListMVCInsert(__STRUCTEXCEPTION, TMVCType::mvcModelList, FStructException_Model_List);
    ListMVCInsert(__STRUCTFIELD, TMVCType::mvcModelList, FStructField_Model_List);
    ListMVCInsert(__STRUCTGENERATOR, TMVCType::mvcModelList, FStructGenerator_Model_List);
    ListMVCInsert(__STRUCTPROCEDURE, TMVCType::mvcModelList, FStructProcedure_Model_List);
    ListMVCInsert(__STRUCTROLE, TMVCType::mvcModelList, FStructRole_Model_List);
    ListMVCInsert(__STRUCTTABLE, TMVCType::mvcModelList, FStructTable_Model_List);
    ListMVCInsert(__STRUCTTRIGGER, TMVCType::mvcModelList, FStructTrigger_Model_List);
    ListMVCInsert(__STRUCTUSER, TMVCType::mvcModelList, FStructUser_Model_List);
    ListMVCInsert(__STRUCTVIEW, TMVCType::mvcModelList, FStructView_Model_List);
    ListMVCInsert(__STRUCTDESCRIPTION, TMVCType::mvcModelList, FStructDescription_Model_List);
    ListMVCInsert(__STRUCTFUNCTION, TMVCType::mvcModelList, FStructFunction_Model_List);
    ListMVCInsert(__STRUCTPRIVILEGE, TMVCType::mvcModelList, FStructPrivilege_Model_List);

    ListMVCInsert(__STRUCTCONSTRAINT, TMVCType::mvcDAO, FStructConstraint_DAO);
    ListMVCInsert(__STRUCTDATA, TMVCType::mvcDAO, FStructData_DAO);
    ListMVCInsert(__STRUCTDEPENDENCIE, TMVCType::mvcDAO, FStructDependencie_DAO);
    ListMVCInsert(__STRUCTDOMAIN, TMVCType::mvcDAO, FStructDomain_DAO);
    ListMVCInsert(__STRUCTEXCEPTION, TMVCType::mvcDAO, FStructException_DAO);
    ListMVCInsert(__STRUCTFIELD, TMVCType::mvcDAO, FStructField_DAO);
    ListMVCInsert(__STRUCTGENERATOR, TMVCType::mvcDAO, FStructGenerator_DAO);
    ListMVCInsert(__STRUCTPROCEDURE, TMVCType::mvcDAO, FStructProcedure_DAO);
    ListMVCInsert(__STRUCTROLE, TMVCType::mvcDAO, FStructRole_DAO);
    ListMVCInsert(__STRUCTTABLE, TMVCType::mvcDAO, FStructTable_DAO);
    ListMVCInsert(__STRUCTTRIGGER, TMVCType::mvcDAO, FStructTrigger_DAO);
    ListMVCInsert(__STRUCTUSER, TMVCType::mvcDAO, FStructUser_DAO);
    ListMVCInsert(__STRUCTVIEW, TMVCType::mvcDAO, FStructView_DAO);
    ListMVCInsert(__STRUCTDESCRIPTION, TMVCType::mvcDAO, FStructDescription_DAO);
    ListMVCInsert(__STRUCTFUNCTION, TMVCType::mvcDAO, FStructFunction_DAO);
    ListMVCInsert(__STRUCTPRIVILEGE, TMVCType::mvcDAO, FStructPrivilege_DAO);

    // The base Clear runs only after all 48 entries have been handed over.
    TModulesController::Clear(ARecreate);
}

void TStruct_Controller::SetConnection(TDBConnection* Value) {
    // The base class takes the connection first; then each reader that is not null gets the same
    // one, and null readers are skipped.
    TModulesController::SetConnection(Value);
    for (veltra::IDAO* reader : std::initializer_list<veltra::IDAO*>{
             FStructConstraint_DAO, FStructData_DAO, FStructDependencie_DAO, FStructDomain_DAO,
             FStructException_DAO, FStructField_DAO, FStructGenerator_DAO, FStructProcedure_DAO, FStructRole_DAO,
             FStructTable_DAO, FStructTrigger_DAO, FStructUser_DAO, FStructView_DAO, FStructDescription_DAO,
             FStructFunction_DAO, FStructPrivilege_DAO})
        if (reader) reader->SetConnection(Value);
}

// ---- connections ----------------------------------------------------------

void TStruct_Controller::SetConnectionParams(TDBConnection& AConnection, const TConnParams& AConnParams) {
    // Credentials come from AConnParams, so no login prompt is wanted.
    AConnection.LoginPrompt = false;
    AConnection.ConnectionDefName = AConnParams.ConnectionDefName;
    AConnection.DriverName = AConnParams.DriverID;
    // Every field is also stored by name, as given. Dialect stays text here and is converted only
    // for the typed settings.
    auto& params = AConnection.Params();
    params.SetValue("CharacterSet", AConnParams.CharacterSet);
    params.SetValue("CharLenMode", AConnParams.CharLenMode);
    params.SetValue("ClientLibPath", AConnParams.ClientLibPath);
    params.SetValue("ConnectionDefName", AConnParams.ConnectionDefName);
    params.SetValue("DefCharacterSet", AConnParams.DefCharacterSet);
    params.SetValue("Database", AConnParams.Database);
    params.SetValue("DriverID", AConnParams.DriverID);
    params.SetValue("ExtendedMetadata", AConnParams.ExtendedMetadata);
    params.SetValue("IBAdvanced", AConnParams.IBAdvanced);
    params.SetValue("MonitorBy", AConnParams.MonitorBy);
    params.SetValue("OpenMode", AConnParams.OpenMode);
    params.SetValue("OSAuthent", AConnParams.OSAuthent);
    params.SetValue("PageSize", AConnParams.PageSize);
    params.SetValue("Password", AConnParams.Password);
    params.SetValue("Pooled", AConnParams.Pooled);
    params.SetValue("Port", AConnParams.Port);
    params.SetValue("Protocol", AConnParams.Protocol);
    params.SetValue("RoleName", AConnParams.RoleName);
    params.SetValue("Server", AConnParams.Server);
    params.SetValue("Dialect", AConnParams.Dialect);
    params.SetValue("User_Name", AConnParams.Username);
    params.SetValue("VendorLib", AConnParams.VendorLib);

    // What the connection opens, typed: the list above is the record of
    // what it was given.
    veltra::TConnectionSettings& settings = AConnection.Settings();
    // A non-empty ClientLibPath wins; with an empty path the VendorLib text is used instead.
    settings.ClientLibrary = !AConnParams.ClientLibPath.empty() ? AConnParams.ClientLibPath : AConnParams.VendorLib;
    settings.Server = AConnParams.Server;
    settings.Port = AConnParams.Port;
    settings.Database = AConnParams.Database;
    settings.User = AConnParams.Username;
    settings.Password = AConnParams.Password;
    settings.Role = AConnParams.RoleName;
    settings.CharacterSet = AConnParams.CharacterSet;
    // "1" gives 1, "3" gives 3, and "2", "" or any other text gives 3.
    settings.Dialect = ConnDialect(AConnParams.Dialect);
    // Set by SetConnectTimeout; 0 leaves the client's default.
    settings.ConnectTimeout = FConnectTimeout;
}

std::string TStruct_Controller::OpenConnection(TDBConnection& AConnection, const TConnParams& AConnParams) {
    try {
        // Closed first, so a connection that is already open reopens with the new parameters.
        AConnection.Close();
        SetConnectionParams(AConnection, AConnParams);
        AConnection.Open();
        // An Open that throws nothing but leaves the connection closed still yields a message; the
        // empty text means success.
        if (!AConnection.Connected()) return std::string(txt::ErrorConnecting);
        return {};
    } catch (const std::exception& e) {
        // Closed again, so a failed attempt never leaves the connection half set up.
        AConnection.Close();
        return std::string(txt::ConnectionError) + kErrorRaised + e.what();
    }
}

// Same test, with the missing-database flag discarded.
std::string TStruct_Controller::TestConnection(TConnParams AConnParams) {
    bool missing = false;
    return TestConnection(std::move(AConnParams), missing);
}

std::string TStruct_Controller::TestConnection(TConnParams AConnParams, bool& ADatabaseMissing) {
    std::string result;
    ADatabaseMissing = false;
    // A connection local to this call; the run's source and target connections are never touched
    // by a test.
    TDBConnection connection(FLibraries);
    try {
        // The suffix keeps definition names apart between tests: "Main" tested on 2 January at
        // 00:00:10 becomes "Main_86410". AConnParams is taken by value, so the caller's name is
        // unchanged.
        AConnParams.ConnectionDefName += "_" + std::to_string(SecondOfYear());
        SetConnectionParams(connection, AConnParams);
        connection.Open();
        if (!connection.Connected()) result = std::string(txt::ErrorConnecting);
    } catch (const fb::Error& e) {
        // Only this handler can set ADatabaseMissing; every other std::exception leaves it false.
        ADatabaseMissing = fb::IsMissingDatabase(e);
        result = std::string(txt::ConnectionError) + kErrorRaised + e.what();
    } catch (const std::exception& e) {
        result = std::string(txt::ConnectionError) + kErrorRaised + e.what();
    }
    // Reached on success and after either handler, so the test connection is closed on every path.
    connection.Close();
    return result;
}

// ---- a run ------------------------------------------------------------------

std::span<const TRunRow> TStruct_Controller::RunOrder() {
    using A = TTypeAction;
    using K = TTypeConvert;
    using C = TStruct_Controller;
    // Roles go with the users' kind; constraints and descriptions come after
    // the data; descriptions have no drop block. External functions come
    // first and go after the domains: a domain's check may call one, and so
    // may computed columns, views, triggers, procedures and checks. The
    // source's roles and privileges come once every object they name
    // exists; its roles go last.
    static constexpr TRunRow kOrder[] = {
        {A::ttaDrop, K::ttcProcedure, "Procedures", &C::ConvertProcedureEmpty},
        {A::ttaDrop, K::ttcTrigger, "Triggers", &C::ConvertTrigger},
        {A::ttaDrop, K::ttcGenerator, "Generators", &C::ConvertGenerator},
        {A::ttaDrop, K::ttcConstraint, "Constraints and indexes", &C::ConvertConstraint},
        {A::ttaDrop, K::ttcException, "Exceptions", &C::ConvertException},
        {A::ttaDrop, K::ttcView, "Views", &C::ConvertView},
        {A::ttaDrop, K::ttcTable, "Tables", &C::ConvertTable},
        {A::ttaDrop, K::ttcDomain, "Domains", &C::ConvertDomain},
        {A::ttaDrop, K::ttcFunction, "External functions", &C::ConvertFunction},
        {A::ttaDrop, K::ttcData, "Rows of the tables", &C::ConvertData},
        {A::ttaDrop, K::ttcUser, "Users", &C::ConvertUser},
        {A::ttaDrop, K::ttcUser, "Roles and privilege procedures", &C::ConvertRole},
        {A::ttaDrop, K::ttcPrivilege, "Roles of the source", &C::ConvertSourceRole},

        {A::ttaSave, K::ttcFunction, "External functions", &C::ConvertFunction},
        {A::ttaSave, K::ttcDomain, "Domains", &C::ConvertDomain},
        {A::ttaSave, K::ttcGenerator, "Generators", &C::ConvertGenerator},
        {A::ttaSave, K::ttcProcedure, "Procedures (empty bodies)", &C::ConvertProcedureEmpty},
        {A::ttaSave, K::ttcException, "Exceptions", &C::ConvertException},
        {A::ttaSave, K::ttcTable, "Tables", &C::ConvertTable},
        {A::ttaSave, K::ttcView, "Views", &C::ConvertView},
        {A::ttaSave, K::ttcTrigger, "Triggers", &C::ConvertTrigger},
        {A::ttaSave, K::ttcProcedure, "Procedures (full texts)", &C::ConvertProcedureFull},
        {A::ttaSave, K::ttcData, "Tables whose rows were copied", &C::ConvertData},
        {A::ttaSave, K::ttcUser, "Roles and privilege procedures", &C::ConvertRole},
        {A::ttaSave, K::ttcUser, "Users", &C::ConvertUser},
        {A::ttaSave, K::ttcConstraint, "Constraints and indexes", &C::ConvertConstraint},
        {A::ttaSave, K::ttcPrivilege, "Roles of the source", &C::ConvertSourceRole},
        {A::ttaSave, K::ttcPrivilege, "Privileges of the source", &C::ConvertPrivilege},
        {A::ttaSave, K::ttcDescription, "Descriptions", &C::ConvertDescription},
    };
    // kOrder is static, so the span stays valid for the whole program; FCurrentRow can safely
    // point into it.
    return kOrder;
}

// AParams is kept unchanged as a copy, so each phase can restore the other phase's flag from it
// afterwards.
void TStruct_Controller::Process(TRecParams AParams) {
    FParams = AParams;
    // Zero or negative becomes 1, so BatchRows and ProgressSpacing never return less than 1.
    FParams.Log.LogShowRecords = std::max(1, FParams.Log.LogShowRecords);
    // Only the run's own cancel flag is reset; a stop requested from outside stays set, and
    // Stopping still sees it.
    FCancelProcess = false;
    FLastMessage.clear();
    FSummary.Clear();
    FCurrentRow = nullptr;
    // Runs before any step, so the readers already report into a cleared dialect log.
    WatchDialect();

    ConfigChanges();

    // Each phase clears the other phase's flag while it runs, so that a step
    // runs only its own block, and gives it back afterwards.
    auto phase = [&](TTypeAction APhase, bool TRecParams::*ASelected, bool TRecParams::*AOther) {
        // A phase whose selection flag is false, or that starts while stopping, runs no rows and
        // restores nothing.
        if (Stopping() || !(FParams.*ASelected)) return;
        FParams.*AOther = false;
        FParams.TypeAction = APhase;
        // A resumed run picks its create phase up at the copy: what comes
        // before it was done by the run it resumes.
        bool resumed = FParams.Resume && APhase == TTypeAction::ttaSave;
        for (const TRunRow& row : RunOrder()) {
            // This test comes before the skip, so the first create-phase data row itself runs. A
            // resumed create phase therefore skips every row from External functions through
            // Procedures (full texts), then runs data and every row after it.
            if (row.Phase == APhase && row.Kind == TTypeConvert::ttcData) resumed = false;
            if (resumed) continue;
            // Checked per row, so a stop during a step ends the rest of the phase at the next row.
            if (row.Phase != APhase || !FParams.TypeConverts.Contains(row.Kind) || Stopping()) continue;
            // In check mode both Users rows are skipped, drop and create. The Roles rows share
            // kind ttcUser but call ConvertRole, so they still run.
            if (FCheck && row.Step == &TStruct_Controller::ConvertUser) continue;
            // Set before the call, because the step and ShowLog read the current kind; ttcData
            // changes ShowLog's spacing.
            FParams.TypeConvert = row.Kind;
            FCurrentRow = &row;
            (this->*row.Step)();
        }
        FCurrentRow = nullptr;
        // Restored from the caller's original value, not from true.
        FParams.*AOther = AParams.*AOther;
    };
    // Drop runs entirely before create; during the drop phase ExecSelected reads false.
    phase(TTypeAction::ttaDrop, &TRecParams::DropSelected, &TRecParams::ExecSelected);
    phase(TTypeAction::ttaSave, &TRecParams::ExecSelected, &TRecParams::DropSelected);
}

// The source's dialect goes to the summary; what the readers do to the
// texts of a dialect 1 source goes there too, and each integer division
// to the process log as well.
void TStruct_Controller::WatchDialect() {
    // The previous run's divisions and totals are dropped before the new run adds any.
    FDialectLog.Clear();
    // 0 when there is no source connection or it is not connected.
    FSummary.Dialect.Source = FConnSource && FConnSource->Connected() ? FConnSource->DatabaseDialect() : 0;
    // Each call receives only the newly added divisions. Each becomes a log line and a summary
    // warning, then the four totals are copied over whole rather than added.
    FDialectLog.SetOnAdded([this](const std::vector<TDialectDivision>& ANew) {
        for (const auto& division : ANew) {
            const std::string warning = DivisionWarning(division);
            LogLine("Warning: " + warning + ".");
            FSummary.Warnings.push_back(warning);
        }
        TDialectSummary& dialect = FSummary.Dialect;
        dialect.Rewrites = FDialectLog.Rewrites();
        dialect.Texts = FDialectLog.Texts();
        dialect.NumericColumns = FDialectLog.NumericColumns();
        dialect.Divisions = FDialectLog.Divisions();
    });
    // A generic lambda, so it serves each reader type. Only six readers get the log: domains,
    // tables, views, procedures, triggers and constraints.
    auto attach = [this](auto* AReader) {
        if (AReader) AReader->SetDialectLog(&FDialectLog);
    };
    attach(FStructDomain_DAO);
    attach(FStructTable_DAO);
    attach(FStructView_DAO);
    attach(FStructProcedure_DAO);
    attach(FStructTrigger_DAO);
    attach(FStructConstraint_DAO);
}

void TStruct_Controller::CallBackLog(TLogType AType, const std::string& ALog, TLogActions AActions) {
    if (AType == TLogType::tlError) {
        // An error line cancels the run here, even when no report hook is set to receive it.
        FParams.ProcessError = TTypeProcessError::tpeErrorUnknow;
        // A check goes on past every failure; a stop still ends it.
        if (!FCheck) FCancelProcess = true;
    }
    // With no hook, ProcessError keeps the tpeErrorUnknow just set.
    if (!FFunctionCallBack) return;
    // The hook always receives tpeErrorOK; an error line shows itself through LogType instead.
    FParams.ProcessError = TTypeProcessError::tpeErrorOK;
    FParams.Log.LogType = AType;
    FParams.Log.LogMessage = ALog;
    FParams.Log.LogActions = AActions;
    FFunctionCallBack(FParams);
}

void TStruct_Controller::ShowLog(int ATotal, int AItemIndex, int ASalt, const std::string& AType,
                                 const std::string& AMessage, bool AAddLastLine) {
    // Position and total are stored even when the line below is filtered out.
    FParams.ProcessNumberTotal = ATotal;
    FParams.ProcessNumber = AItemIndex;

    int spacing = 1;
    // Only the data step spreads its lines. With 5000 items and ASalt 500, lines appear at items
    // 1, 500, 1000 and so on up to 5000. With ASalt 10000, only items 1 and 5000 appear.
    if (FParams.TypeConvert == TTypeConvert::ttcData) spacing = ATotal <= ASalt ? ATotal : ASalt;
    // Up to 1000 items, or with ASalt 0 or less, every item is shown.
    if (ATotal <= 1000 || spacing < 1) spacing = 1;
    if (AItemIndex != 1 && AItemIndex != ATotal && AItemIndex % spacing != 0) return;

    // Always 1 to 8, even for a negative index: item 9 gives 2 and item -3 gives 6.
    const int spin = ((AItemIndex % 8) + 8) % 8 + 1;
    std::string line = fmt::format(" -{}-  {} [{}/{}]{}", StarPoint(spin), AType,
                                   veltra::TVeltraStrings::StrZero(static_cast<std::int64_t>(AItemIndex), 7, false),
                                   veltra::TVeltraStrings::StrZero(static_cast<std::int64_t>(ATotal), 7, false), AMessage);
    // FLastMessage is cleared by Process when a run starts.
    if (AAddLastLine) line = FLastMessage + line;
    CallBackLog(TLogType::tlProcess, line, TLogActions{TLogAction::alShowLastLine});
}

void TStruct_Controller::CallBackOnNewRecord() {
    // The counter goes up before reporting, so the first record after a total is set shows as item
    // 1.
    FParams.ProcessNumber += 1;
    ShowLog(FParams.ProcessNumberTotal, FParams.ProcessNumber, ProgressSpacing(), std::string(txt::Record),
            std::string(), true);
}

}  // namespace orvik
