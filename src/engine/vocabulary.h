// Shared vocabulary of the converter: the enumerations that name object
// kinds, actions, error states and log operations, the two sets built from
// them, the run parameters handed between the window and the engine, the
// connection parameters with their defaults, the progress spinner and the
// catalogue of every fixed text the program shows, logs, writes or uses as
// a key.
//
// Nothing here holds state; the only behaviour is TConnParams::Init and a
// few lookups.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvik {

// The ordinal of an enumeration member (its declared value).
template <class E>
constexpr std::underlying_type_t<E> Ord(E AValue) noexcept {
    static_assert(std::is_enum_v<E>);
    return static_cast<std::underlying_type_t<E>>(AValue);
}

// ---- enumerations ---------------------------------------------------------

// Object kind. The ordinals are bit numbers of TTypeConverts.
enum class TTypeConvert : std::uint8_t {
    ttcNone = 0,
    ttcConstraint = 1,
    ttcData = 2,
    ttcDependencie = 3,
    ttcDomain = 4,
    ttcException = 5,
    ttcField = 6,
    ttcGenerator = 7,
    ttcProcedure = 8,
    ttcRole = 9,
    ttcTable = 10,
    ttcTrigger = 11,
    ttcUser = 12,
    ttcView = 13,
    ttcDescription = 14,
};

// What a step or a reader is doing.
enum class TTypeAction : std::uint8_t {
    ttaNone = 0,
    ttaDrop = 1,
    ttaLoad = 2,
    ttaSave = 3,
    ttaSaveConstraints = 4,
    ttaSaveDescriptions = 5,
    ttaSaveFields = 6,
    ttaActive = 7,
    ttaClean = 8,
};

// Constraint family asked of the constraint reader.
enum class TTypeConstraint : std::uint8_t {
    tctAll = 0,
    tctPrimaryKey = 1,
    tctForeignKey = 2,
    tctIndex = 3,
    tctUnique = 4,
    tctCheck = 5,
};

// State of a run. tpeErrorUnknow keeps its historical spelling.
enum class TTypeProcessError : std::uint8_t {
    tpeErrorOK = 0,
    tpeErrorPath = 1,
    tpeErrorSave = 2,
    tpeErrorRead = 3,
    tpeErrorDelete = 4,
    tpeErrorSend = 5,
    tpeErrorConnection = 6,
    tpeErrorSQL = 7,
    tpeErrorGeneric = 8,
    tpeErrorCanceled = 9,
    tpeErrorUnknow = 10,
};

// Which log a line goes to. A line for the error log also ends the run.
enum class TLogType : std::uint8_t {
    tlProcess = 0,
    tlError = 1,
};

// What the log does with a line. Applied in the order clear, add, insert,
// replace-last.
enum class TLogAction : std::uint8_t {
    alClear = 0,
    alAdd = 1,
    alInsert = 2,
    alShowLastLine = 3,
};

// The 30 pictures of each of the window's two image lists: six pictures in
// five colours each, numbered picture * 5 + colour.
enum class TListImages : std::uint8_t {
    liErrorGray = 0, liErrorBlue = 1, liErrorGreen = 2, liErrorOrange = 3, liErrorRed = 4,
    liListGray = 5, liListBlue = 6, liListGreen = 7, liListOrange = 8, liListRed = 9,
    liFolderGray = 10, liFolderBlue = 11, liFolderGreen = 12, liFolderOrange = 13, liFolderRed = 14,
    liPlugGray = 15, liPlugBlue = 16, liPlugGreen = 17, liPlugOrange = 18, liPlugRed = 19,
    liSaveGray = 20, liSaveBlue = 21, liSaveGreen = 22, liSaveOrange = 23, liSaveRed = 24,
    liDatabaseGray = 25, liDatabaseBlue = 26, liDatabaseGreen = 27, liDatabaseOrange = 28, liDatabaseRed = 29,
};

// Object kind asked of the dependency reader; the values are the
// catalogue's dependency type codes.
enum class TTypeObject : int {
    toNone = -1,
    toView = 0,
    toProcedure = 5,
};

// ---- sets -----------------------------------------------------------------

// A set of enumeration members kept as a bit set: bit n stands for the
// member with ordinal n. Derived is the concrete set type, T its storage.
template <class Derived, class E, class T>
class TEnumSet {
public:
    using member_type = E;
    using value_type = T;

    constexpr TEnumSet() noexcept = default;
    constexpr TEnumSet(std::initializer_list<E> AMembers) noexcept {
        for (E m : AMembers) Include(m);
    }

    // The set whose bits are AValue.
    static constexpr Derived FromValue(T AValue) noexcept {
        Derived result;
        result.FBits = AValue;
        return result;
    }

    constexpr Derived& Include(E AMember) noexcept {
        FBits = static_cast<T>(FBits | Bit(AMember));
        return static_cast<Derived&>(*this);
    }
    constexpr Derived& Exclude(E AMember) noexcept {
        FBits = static_cast<T>(FBits & ~Bit(AMember));
        return static_cast<Derived&>(*this);
    }
    constexpr bool Contains(E AMember) const noexcept { return (FBits & Bit(AMember)) != 0; }
    constexpr bool Empty() const noexcept { return FBits == 0; }
    constexpr T Value() const noexcept { return FBits; }

    friend constexpr bool operator==(const Derived& ALeft, const Derived& ARight) noexcept {
        return ALeft.FBits == ARight.FBits;
    }

private:
    static constexpr T Bit(E AMember) noexcept {
        return static_cast<T>(T{1} << static_cast<unsigned>(Ord(AMember)));
    }
    T FBits = 0;
};

// Set of object kinds, 16 bits (bit 15 is never used). The window adds the
// kind of every checked box and ttcNone for every unchecked one.
class TTypeConverts : public TEnumSet<TTypeConverts, TTypeConvert, std::uint16_t> {
public:
    using TEnumSet::TEnumSet;

    // True when the set holds no member other than ttcNone: nothing is
    // selected and no run starts.
    constexpr bool SelectsNothing() const noexcept {
        return (Value() & ~std::uint16_t{1}) == 0;
    }
};

// Set of log operations, 8 bits: alClear = 1, alAdd = 2, alInsert = 4,
// alShowLastLine = 8.
class TLogActions : public TEnumSet<TLogActions, TLogAction, std::uint8_t> {
public:
    using TEnumSet::TEnumSet;
};

// ---- records --------------------------------------------------------------

// One log request.
struct TRecLog {
    TLogType LogType = TLogType::tlProcess;
    std::string LogMessage;
    TLogActions LogActions;
    // Records per batch of the data copy and the spacing of its progress
    // lines; never below 1 when a run starts.
    std::int32_t LogShowRecords = 0;
};

// Run parameters and run state. Passed by value: the engine keeps its own
// copy and every report to the window carries one.
struct TRecParams {
    std::int32_t ProcessNumber = 0;       // 1-based index in the current list, 0 before the first
    std::int32_t ProcessNumberTotal = 0;  // items in the current list
    std::string ProcessDetail;            // carried only
    TTypeProcessError ProcessError = TTypeProcessError::tpeErrorOK;
    TTypeConvert TypeConvert = TTypeConvert::ttcNone;
    TTypeConverts TypeConverts;
    TTypeAction TypeAction = TTypeAction::ttaNone;
    std::string ShortSystemName;
    bool ChangeSYSDBA = false;
    bool DropSelected = false;
    bool ExecSelected = false;
    TRecLog Log;
    std::string DataTableName;  // one table, or "TODAS" for all
};

// The engine's report hook: receives a copy of the run parameters.
using TProcessCallBack = std::function<void(TRecParams)>;

// One connection's parameters, all text.
//
// Init keeps the Windows names "fbclient.dll" and "isql.exe" as defaults,
// as the settings file and the window know them. On other platforms the
// client layer maps the client library names to the platform's library
// when it loads one (fb::PlatformClientLibrary), and PlatformIsql maps the
// isql name before the program is started.
struct TConnParams {
    std::string CharacterSet;
    std::string CharLenMode;
    std::string ClientLibPath;
    std::string ConnectionDefName;
    std::string DefCharacterSet;
    std::string Database;
    std::string DriverID;
    std::string DriverName;
    std::string ExtendedMetadata;
    std::string IBAdvanced;
    std::string MonitorBy;
    std::string OpenMode;
    std::string OSAuthent;
    std::string PageSize;
    std::string Password;
    std::string PathISQL;
    std::string Pooled;
    std::string Port;
    std::string Protocol;
    std::string RoleName;
    std::string Server;
    std::string Dialect;
    std::string Username;
    std::string VendorLib;

    // Gives every field its default, overwriting what the record held.
    void Init();
};

// ---- progress spinner -----------------------------------------------------

// The eight texts of the progress spinner. (The historical name began with
// two underscores, which C++ reserves; hence StarPoints.)
inline constexpr std::array<std::string_view, 8> StarPoints{
    "\\", "|", "/", "-", "\\", "|", "/", "-"};

// Spinner text for AIndex 1..8; throws std::out_of_range otherwise.
std::string_view StarPoint(int AIndex);

// ---- platform defaults ----------------------------------------------------

// The client libraries and the isql program this platform uses when the
// settings name the Windows defaults.
std::string DefaultClientLibrarySource();  // Windows: "fbclient2.dll"; else "libfbclient.so.2"
std::string DefaultClientLibraryTarget();  // Windows: "fbclient3.dll"; else "libfbclient.so.2"
// Windows: "isql.exe"; else the path of "isql-fb" found in PATH, or
// "/usr/bin/isql-fb" when PATH has none.
std::string DefaultIsql();
// Maps the default name "isql.exe" to DefaultIsql(); any other path is
// returned unchanged. On Windows every name is returned unchanged.
std::string PlatformIsql(const std::string& APath);

// ---- text catalogue -------------------------------------------------------

// Every fixed text of the console and the engine, once each.
namespace txt {

// Window and run messages.
inline constexpr std::string_view ProgramTitle = "Conversor de banco de dados firebird (1.0.0.12)";
inline constexpr std::string_view ProcessStart = "Início do processamento: ";
inline constexpr std::string_view ProcessEnd = "Fim do processamento: ";
inline constexpr std::string_view ProcessTotalTime = "Tempo total de processamento: ";
inline constexpr std::string_view DateTimeFormat = "dd/mm/yyyy hh:nn:ss";
inline constexpr std::string_view TimeFormat = "hh:nn:ss";
inline constexpr std::string_view Connected = "Conectado...";
inline constexpr std::string_view LoadingMetadata = "Carregando metadata atual...";
inline constexpr std::string_view ProcessDoneWithoutErrors = "Processamento concluído sem erros.";
inline constexpr std::string_view ProcessDoneWithErrors = "Processamento concluído com erros.";
inline constexpr std::string_view CheckErrorLog = "Verifique o log dos erros na aba de erros.";
inline constexpr std::string_view CreatingDatabase = "Criando a base de dados...";
inline constexpr std::string_view DatabaseCreated = "Base de dados criada...";
inline constexpr std::string_view PreparingDatabase = "Preparando banco de dados...";
inline constexpr std::string_view DatabaseDropped = "Base de dados excluida...";
inline constexpr std::string_view ConnectionSucceeded = "Conexão efetuado com sucesso!";
inline constexpr std::string_view ErrorConnecting = "Erro ao conectar";
inline constexpr std::string_view ConnectionError = "Erro de conexão: ";

// Fixed values.
inline constexpr std::string_view DriverFB = "FB";
inline constexpr std::string_view DriverFB2 = "FB2";
inline constexpr std::string_view DriverFB3 = "FB3";
inline constexpr std::string_view CharsetNone = "NONE";
inline constexpr std::string_view CharsetISO8859_1 = "ISO8859_1";
inline constexpr std::string_view ClientLibSource = "fbclient2.dll";
inline constexpr std::string_view ClientLibTarget = "fbclient3.dll";
inline constexpr std::string_view IsqlProgram = "isql.exe";
inline constexpr std::string_view Localhost = "localhost";
inline constexpr std::string_view DefaultPassword = "brickfern";
inline constexpr std::string_view Sysdba = "SYSDBA";
inline constexpr std::string_view AllTables = "TODAS";

// Connection parameter names.
inline constexpr std::string_view ParamCharacterSet = "CharacterSet";
inline constexpr std::string_view ParamCharLenMode = "CharLenMode";
inline constexpr std::string_view ParamClientLibPath = "ClientLibPath";
inline constexpr std::string_view ParamConnectionDefName = "ConnectionDefName";
inline constexpr std::string_view ParamDatabase = "Database";
inline constexpr std::string_view ParamDefCharacterSet = "DefCharacterSet";
inline constexpr std::string_view ParamDialect = "Dialect";
inline constexpr std::string_view ParamDriverID = "DriverID";
inline constexpr std::string_view ParamExtendedMetadata = "ExtendedMetadata";
inline constexpr std::string_view ParamIBAdvanced = "IBAdvanced";
inline constexpr std::string_view ParamMonitorBy = "MonitorBy";
inline constexpr std::string_view ParamOpenMode = "OpenMode";
inline constexpr std::string_view ParamOSAuthent = "OSAuthent";
inline constexpr std::string_view ParamPageSize = "PageSize";
inline constexpr std::string_view ParamPassword = "Password";
inline constexpr std::string_view ParamPooled = "Pooled";
inline constexpr std::string_view ParamPort = "Port";
inline constexpr std::string_view ParamProtocol = "Protocol";
inline constexpr std::string_view ParamRoleName = "RoleName";
inline constexpr std::string_view ParamServer = "Server";
inline constexpr std::string_view ParamUserName = "User_Name";
inline constexpr std::string_view ParamVendorLib = "VendorLib";

// Settings file: extension, sections and keys. "Constraints", "Description",
// "Exceptions", "Generators", "Procedures", "Tables", "Triggers" and "Views"
// are also step texts and carry plain names.
inline constexpr std::string_view IniExtension = ".ini";
inline constexpr std::string_view SectionCheck = "Check";
inline constexpr std::string_view SectionEdit = "Edit";
inline constexpr std::string_view KeyDropSelected = "DropSelected";
inline constexpr std::string_view KeyExecSelected = "ExecSelected";
inline constexpr std::string_view KeyAll = "All";
inline constexpr std::string_view Constraints = "Constraints";
inline constexpr std::string_view KeyDados = "Dados";
inline constexpr std::string_view KeyDominio = "Dominio";
inline constexpr std::string_view Exceptions = "Exceptions";
inline constexpr std::string_view Generators = "Generators";
inline constexpr std::string_view Procedures = "Procedures";
inline constexpr std::string_view KeySuperAdmin = "SuperAdmin";
inline constexpr std::string_view Tables = "Tables";
inline constexpr std::string_view Triggers = "Triggers";
inline constexpr std::string_view KeyUsuarios = "Usuarios";
inline constexpr std::string_view Views = "Views";
inline constexpr std::string_view Description = "Description";
inline constexpr std::string_view KeyHostDestino = "HostDestino";
inline constexpr std::string_view KeyHostOrigem = "HostOrigem";
inline constexpr std::string_view KeyPathDestino = "PathDestino";
inline constexpr std::string_view KeyPathOrigem = "PathOrigem";
inline constexpr std::string_view KeyPortaDestino = "PortaDestino";
inline constexpr std::string_view KeyPortaOrigem = "PortaOrigem";
inline constexpr std::string_view KeySenhaDestino = "SenhaDestino";
inline constexpr std::string_view KeySenhaOrigem = "SenhaOrigem";
inline constexpr std::string_view KeyUsuarioDestino = "UsuarioDestino";
inline constexpr std::string_view KeyUsuarioOrigem = "UsuarioOrigem";
inline constexpr std::string_view KeyDataTableName = "DataTableName";
inline constexpr std::string_view KeyRecordsLog = "RecordsLog";
inline constexpr std::string_view KeySistema = "Sistema";
inline constexpr std::string_view KeyDriverOrigem = "DriverOrigem";
inline constexpr std::string_view KeyDriverDestino = "DriverDestino";
inline constexpr std::string_view KeyISQL = "ISQL";

// Change dictionary.
inline constexpr std::string_view ChangeTypesPrefix = "ChangeTypes";
inline constexpr std::string_view TextFileExtension = ".txt";
inline constexpr std::string_view DumpFileSuffix = "01.txt";
inline constexpr std::string_view DictionaryKey = "Key: ";
inline constexpr std::string_view DictionaryValue = " *** Value: ";

// Step headers.
inline constexpr std::string_view HeaderDatas = "*** DATAS ***";
inline constexpr std::string_view HeaderDescriptions = "*** DESCRIPTIONS ***";
inline constexpr std::string_view HeaderDomains = "*** DOMAINS ***";
inline constexpr std::string_view HeaderRoles = "*** ROLES ***";
inline constexpr std::string_view HeaderUsers = "*** USERS ***";

// Drop phase lines.
inline constexpr std::string_view DropConstraints = "--- Drop constraints...";
inline constexpr std::string_view DropDatas = "--- Drop datas...";
inline constexpr std::string_view DropDomains = "--- Drop domains...";
inline constexpr std::string_view DropExceptions = "--- Drop exceptions...";
inline constexpr std::string_view DropGenerators = "--- Drop generators...";
inline constexpr std::string_view DropProcedures = "--- Drop procedures...";
inline constexpr std::string_view DropRolesProcedures = "--- Drop roles/procedures...";
inline constexpr std::string_view DropTables = "--- Drop tables...";
inline constexpr std::string_view DropTriggers = "--- Drop triggers...";
inline constexpr std::string_view DropUsers = "--- Drop users...";
inline constexpr std::string_view DropViews = "--- Drop views...";

// Create phase lines.
inline constexpr std::string_view SaveConstraints = "--- Save constraints...";
inline constexpr std::string_view SaveDatas = "--- Save datas...";
inline constexpr std::string_view SaveDescriptions = "--- Save descriptions...";
inline constexpr std::string_view SaveDomains = "--- Save domains...";
inline constexpr std::string_view SaveExceptions = "--- Save exceptions...";
inline constexpr std::string_view SaveGenerators = "--- Save generators...";
inline constexpr std::string_view SaveProcedures = "--- Save procedures...";
inline constexpr std::string_view SaveRolesProcedures = "--- Save roles/procedures...";
inline constexpr std::string_view SaveTables = "--- Save tables...";
inline constexpr std::string_view SaveTriggers = "--- Save triggers...";
inline constexpr std::string_view SaveUsers = "--- Save users...";
inline constexpr std::string_view SaveViews = "--- Save views...";

// List loading lines.
inline constexpr std::string_view LoadListConstraints = "---- Load list constraints...";
inline constexpr std::string_view LoadListDescriptions = "---- Load list descriptions...";
inline constexpr std::string_view LoadListDomains = "---- Load list domains...";
inline constexpr std::string_view LoadListExceptions = "---- Load list exceptions...";
inline constexpr std::string_view LoadListGenerators = "---- Load list generators...";
inline constexpr std::string_view LoadListProcedures = "---- Load list procedures...";
inline constexpr std::string_view LoadListRolesProcedures = "---- Load list roles/procedures...";
inline constexpr std::string_view LoadListTables = "---- Load list tables...";
inline constexpr std::string_view LoadListTriggers = "---- Load list triggers...";
inline constexpr std::string_view LoadListUsers = "---- Load list users...";
inline constexpr std::string_view LoadListViews = "---- Load list views...";

// Step captions ("Constraints" and "Description" are above).
inline constexpr std::string_view CaptionDomain = "Domain";
inline constexpr std::string_view CaptionException = "Exception";
inline constexpr std::string_view CaptionGenerator = "Generator";
inline constexpr std::string_view CaptionProcedure = "Procedure";
inline constexpr std::string_view CaptionRoleProcedure = "Role/procedure";
inline constexpr std::string_view CaptionTable = "Table";
inline constexpr std::string_view CaptionTrigger = "Trigger";
inline constexpr std::string_view CaptionUser = "User";
inline constexpr std::string_view CaptionView = "View";
inline constexpr std::string_view CaptionStructure = "Structure";

// Name prefixes of log lines.
inline constexpr std::string_view PrefixDomain = "Domain: ";
inline constexpr std::string_view PrefixException = "Exception: ";
inline constexpr std::string_view PrefixGenerator = "Generator: ";
inline constexpr std::string_view PrefixProcedure = "Procedure: ";
inline constexpr std::string_view PrefixRoleProcedure = "Role/procedure: ";
inline constexpr std::string_view PrefixTable = "Table: ";
inline constexpr std::string_view PrefixTrigger = "Trigger: ";
inline constexpr std::string_view PrefixUser = "User: ";
inline constexpr std::string_view PrefixView = "View: ";
inline constexpr std::string_view PrefixDescription = "Description: ";
inline constexpr std::string_view PrefixConstraint = " -> Constraint: ";

// Constraint captions and keywords, change lines, user list caption.
inline constexpr std::string_view ConstraintForeignKey = "Constraint Foreign Key";
inline constexpr std::string_view ConstraintIndexCheckUnique = "Constraint Index/Check/Unique";
inline constexpr std::string_view ConstraintPrimaryKey = "Constraint Primary Key";
inline constexpr std::string_view ForeignKey = "FOREIGN KEY";
inline constexpr std::string_view PrimaryKey = "PRIMARY KEY";
inline constexpr std::string_view ChangeOld = " Old: ";
inline constexpr std::string_view ChangeNew = "--> New: ";
inline constexpr std::string_view UserPassword = "User:Password";

// Data copy.
inline constexpr std::string_view CopyCommitRecords = " Copy/commit records: ";
inline constexpr std::string_view DeleteDataFromTable = " Delete data from table: ";
inline constexpr std::string_view LoadRecords = " Load records: ";
inline constexpr std::string_view SqlSelect = "SELECT ";
inline constexpr std::string_view SqlSelectFirst0 = "SELECT FIRST 0 ";
inline constexpr std::string_view Record = "Record: ";

// Every text above, once each, in the order of declaration.
std::span<const std::string_view> All();

}  // namespace txt

// Defaults of TConnParams::Init that are not catalogue texts.
namespace conn_defaults {
inline constexpr std::string_view CharLenMode = "Chars";
inline constexpr std::string_view ClientLibrary = "fbclient.dll";
inline constexpr std::string_view BoolFalse = "False";
inline constexpr std::string_view OpenMode = "Open";
inline constexpr std::string_view PageSize = "16384";
inline constexpr std::string_view Protocol = "TCPIP";
inline constexpr std::string_view Dialect = "3";
}  // namespace conn_defaults

}  // namespace orvik
