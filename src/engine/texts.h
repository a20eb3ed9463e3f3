// The catalogue of every fixed text the console and the engine show, log,
// write to files or use as a key (settings keys and connection parameter
// names included), each held once.
#pragma once

#include <span>
#include <string_view>

namespace orvik {

// Every fixed text of the console and the engine, once each.
namespace txt {

// Window and run messages.
inline constexpr std::string_view ProgramTitle = "Conversor de banco de dados firebird (1.0.0.12)";
// Ends in a colon and space, like ProcessEnd and ProcessTotalTime, so the value shown follows
// directly.
inline constexpr std::string_view ProcessStart = "Início do processamento: ";
inline constexpr std::string_view ProcessEnd = "Fim do processamento: ";
inline constexpr std::string_view ProcessTotalTime = "Tempo total de processamento: ";
// DateTimeFormat ends with the same pattern as TimeFormat; if one time pattern changes, the other
// should match it.
inline constexpr std::string_view DateTimeFormat = "dd/mm/yyyy hh:nn:ss";
inline constexpr std::string_view TimeFormat = "hh:nn:ss";
// The messages up to ConnectionSucceeded are whole texts with no trailing separator.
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
// ErrorConnecting ends without a separator, while ConnectionError ends in ': ' and is the one that
// takes a reason after it.
inline constexpr std::string_view ErrorConnecting = "Erro ao conectar";
inline constexpr std::string_view ConnectionError = "Erro de conexão: ";

// Fixed values.
inline constexpr std::string_view DriverFB = "FB";
// DriverFB is a prefix of DriverFB2 and DriverFB3, so a prefix test rather than an equality test
// would match all three.
inline constexpr std::string_view DriverFB2 = "FB2";
inline constexpr std::string_view DriverFB3 = "FB3";
// Firebird character set names, spelled as Firebird writes them, with an underscore in ISO8859_1.
inline constexpr std::string_view CharsetNone = "NONE";
inline constexpr std::string_view CharsetISO8859_1 = "ISO8859_1";
// Windows DLL file names without a directory, one for the source side and one for the target side.
inline constexpr std::string_view ClientLibSource = "fbclient2.dll";
inline constexpr std::string_view ClientLibTarget = "fbclient3.dll";
// Firebird's command-line SQL tool, named as a Windows executable.
inline constexpr std::string_view IsqlProgram = "isql.exe";
inline constexpr std::string_view Localhost = "localhost";
inline constexpr std::string_view DefaultPassword = "brickfern";
// Firebird's built-in administrator user name.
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
// Section names of the settings file; with the keys below, they must match what existing files
// hold, or the values stored there stop being read.
inline constexpr std::string_view SectionCheck = "Check";
inline constexpr std::string_view SectionEdit = "Edit";
// Key names are matched as spelled; renaming one leaves values saved under the old name unread.
inline constexpr std::string_view KeyDropSelected = "DropSelected";
inline constexpr std::string_view KeyExecSelected = "ExecSelected";
inline constexpr std::string_view KeyAll = "All";
// Unlike the Key constants around it, this one and Exceptions, Generators, Procedures, Tables,
// Triggers and Views have no Key prefix because they are also step texts; editing one changes both
// uses.
inline constexpr std::string_view Constraints = "Constraints";
// Keys mix Portuguese words with English ones; they stay as written because they are names stored
// in files.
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
// Origem and Destino keys come in pairs, one per database, for host, path, port, password and
// user.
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
// Driver keys follow the same Origem/Destino pairing as the host and path keys.
inline constexpr std::string_view KeyDriverOrigem = "DriverOrigem";
inline constexpr std::string_view KeyDriverDestino = "DriverDestino";
inline constexpr std::string_view KeyISQL = "ISQL";

// Change dictionary.
inline constexpr std::string_view ChangeTypesPrefix = "ChangeTypes";
// Begins with the dot, like IniExtension.
inline constexpr std::string_view TextFileExtension = ".txt";
// Already ends in the '.txt' of TextFileExtension, so the extension must not be appended to it
// again.
inline constexpr std::string_view DumpFileSuffix = "01.txt";
// Fits with DictionaryValue, whose leading space and asterisks separate the two parts, as in "Key:
// A *** Value: B".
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
// Roles and procedures share one step, written with a slash here and in the Save, Load list,
// caption and prefix texts.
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
// The only caption here without a matching Prefix text below.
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
// Starts with ' -> ' rather than a name, so it continues a line that already holds another
// object's text instead of opening one.
inline constexpr std::string_view PrefixConstraint = " -> Constraint: ";

// Constraint captions and keywords, change lines, user list caption.
inline constexpr std::string_view ConstraintForeignKey = "Constraint Foreign Key";
inline constexpr std::string_view ConstraintIndexCheckUnique = "Constraint Index/Check/Unique";
inline constexpr std::string_view ConstraintPrimaryKey = "Constraint Primary Key";
inline constexpr std::string_view ForeignKey = "FOREIGN KEY";
inline constexpr std::string_view PrimaryKey = "PRIMARY KEY";
// ChangeOld starts with a space and ChangeNew with an arrow, so a line can put the new value after
// the old one.
inline constexpr std::string_view ChangeOld = " Old: ";
inline constexpr std::string_view ChangeNew = "--> New: ";
// A caption whose colon joins the two field names.
inline constexpr std::string_view UserPassword = "User:Password";

// Data copy.
inline constexpr std::string_view CopyCommitRecords = " Copy/commit records: ";
inline constexpr std::string_view DeleteDataFromTable = " Delete data from table: ";
inline constexpr std::string_view LoadRecords = " Load records: ";
// Ends with a space so the column list can follow at once.
inline constexpr std::string_view SqlSelect = "SELECT ";
// FIRST 0 makes Firebird return no rows, while the statement still gives its column list.
inline constexpr std::string_view SqlSelectFirst0 = "SELECT FIRST 0 ";
// Ends in ': ' for the record shown after it.
inline constexpr std::string_view Record = "Record: ";

// Every text above, once each, in the order of declaration.
std::span<const std::string_view> All();

}  // namespace txt

}  // namespace orvik
