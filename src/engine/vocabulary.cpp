#include "engine/vocabulary.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace orvik {

void TConnParams::Init() {
    CharacterSet = txt::CharsetNone;
    CharLenMode = conn_defaults::CharLenMode;
    ClientLibPath = conn_defaults::ClientLibrary;
    ConnectionDefName.clear();
    DefCharacterSet = txt::CharsetNone;
    Database.clear();
    DriverID = txt::DriverFB;
    DriverName = txt::DriverFB;
    ExtendedMetadata = conn_defaults::BoolFalse;
    IBAdvanced.clear();
    MonitorBy.clear();
    OpenMode = conn_defaults::OpenMode;
    OSAuthent.clear();
    PageSize = conn_defaults::PageSize;
    Password = txt::DefaultPassword;
    PathISQL = txt::IsqlProgram;
    Pooled = conn_defaults::BoolFalse;
    Port.clear();
    Protocol = conn_defaults::Protocol;
    RoleName.clear();
    Server.clear();
    Dialect = conn_defaults::Dialect;
    Username = txt::Sysdba;
    VendorLib = conn_defaults::ClientLibrary;
}

std::string_view StarPoint(int AIndex) {
    if (AIndex < 1 || AIndex > static_cast<int>(StarPoints.size()))
        throw std::out_of_range(fmt::format("Spinner index {} is outside 1..8", AIndex));
    return StarPoints[static_cast<std::size_t>(AIndex - 1)];
}

#ifdef _WIN32

std::string DefaultClientLibrarySource() { return std::string(txt::ClientLibSource); }
std::string DefaultClientLibraryTarget() { return std::string(txt::ClientLibTarget); }
std::string DefaultIsql() { return std::string(txt::IsqlProgram); }
std::string PlatformIsql(const std::string& APath) { return APath; }

#else

namespace {
constexpr const char* kClientLibrary = "libfbclient.so.2";
constexpr const char* kIsqlName = "isql-fb";
constexpr const char* kIsqlFallback = "/usr/bin/isql-fb";
}  // namespace

std::string DefaultClientLibrarySource() { return kClientLibrary; }
std::string DefaultClientLibraryTarget() { return kClientLibrary; }

std::string DefaultIsql() {
    namespace fs = std::filesystem;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / kIsqlName;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return kIsqlFallback;
}

std::string PlatformIsql(const std::string& APath) {
    return APath == txt::IsqlProgram ? DefaultIsql() : APath;
}

#endif

namespace txt {

namespace {
constexpr std::string_view kAll[] = {
    ProgramTitle,
    ProcessStart,
    ProcessEnd,
    ProcessTotalTime,
    DateTimeFormat,
    TimeFormat,
    Connected,
    LoadingMetadata,
    ProcessDoneWithoutErrors,
    ProcessDoneWithErrors,
    CheckErrorLog,
    CreatingDatabase,
    DatabaseCreated,
    PreparingDatabase,
    DatabaseDropped,
    ConnectionSucceeded,
    ErrorConnecting,
    ConnectionError,
    DriverFB,
    DriverFB2,
    DriverFB3,
    CharsetNone,
    CharsetISO8859_1,
    ClientLibSource,
    ClientLibTarget,
    IsqlProgram,
    Localhost,
    DefaultPassword,
    Sysdba,
    AllTables,
    ParamCharacterSet,
    ParamCharLenMode,
    ParamClientLibPath,
    ParamConnectionDefName,
    ParamDatabase,
    ParamDefCharacterSet,
    ParamDialect,
    ParamDriverID,
    ParamExtendedMetadata,
    ParamIBAdvanced,
    ParamMonitorBy,
    ParamOpenMode,
    ParamOSAuthent,
    ParamPageSize,
    ParamPassword,
    ParamPooled,
    ParamPort,
    ParamProtocol,
    ParamRoleName,
    ParamServer,
    ParamUserName,
    ParamVendorLib,
    IniExtension,
    SectionCheck,
    SectionEdit,
    KeyDropSelected,
    KeyExecSelected,
    KeyAll,
    Constraints,
    KeyDados,
    KeyDominio,
    Exceptions,
    Generators,
    Procedures,
    KeySuperAdmin,
    Tables,
    Triggers,
    KeyUsuarios,
    Views,
    Description,
    KeyHostDestino,
    KeyHostOrigem,
    KeyPathDestino,
    KeyPathOrigem,
    KeyPortaDestino,
    KeyPortaOrigem,
    KeySenhaDestino,
    KeySenhaOrigem,
    KeyUsuarioDestino,
    KeyUsuarioOrigem,
    KeyDataTableName,
    KeyRecordsLog,
    KeySistema,
    KeyDriverOrigem,
    KeyDriverDestino,
    KeyISQL,
    ChangeTypesPrefix,
    TextFileExtension,
    DumpFileSuffix,
    DictionaryKey,
    DictionaryValue,
    HeaderDatas,
    HeaderDescriptions,
    HeaderDomains,
    HeaderRoles,
    HeaderUsers,
    DropConstraints,
    DropDatas,
    DropDomains,
    DropExceptions,
    DropGenerators,
    DropProcedures,
    DropRolesProcedures,
    DropTables,
    DropTriggers,
    DropUsers,
    DropViews,
    SaveConstraints,
    SaveDatas,
    SaveDescriptions,
    SaveDomains,
    SaveExceptions,
    SaveGenerators,
    SaveProcedures,
    SaveRolesProcedures,
    SaveTables,
    SaveTriggers,
    SaveUsers,
    SaveViews,
    LoadListConstraints,
    LoadListDescriptions,
    LoadListDomains,
    LoadListExceptions,
    LoadListGenerators,
    LoadListProcedures,
    LoadListRolesProcedures,
    LoadListTables,
    LoadListTriggers,
    LoadListUsers,
    LoadListViews,
    CaptionDomain,
    CaptionException,
    CaptionGenerator,
    CaptionProcedure,
    CaptionRoleProcedure,
    CaptionTable,
    CaptionTrigger,
    CaptionUser,
    CaptionView,
    CaptionStructure,
    PrefixDomain,
    PrefixException,
    PrefixGenerator,
    PrefixProcedure,
    PrefixRoleProcedure,
    PrefixTable,
    PrefixTrigger,
    PrefixUser,
    PrefixView,
    PrefixDescription,
    PrefixConstraint,
    ConstraintForeignKey,
    ConstraintIndexCheckUnique,
    ConstraintPrimaryKey,
    ForeignKey,
    PrimaryKey,
    ChangeOld,
    ChangeNew,
    UserPassword,
    CopyCommitRecords,
    DeleteDataFromTable,
    LoadRecords,
    SqlSelect,
    SqlSelectFirst0,
    Record,
};
}  // namespace

std::span<const std::string_view> All() { return kAll; }

}  // namespace txt

}  // namespace orvik
