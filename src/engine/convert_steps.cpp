// The structure steps of a run. Each step reads its kind's list with the
// kind's reader (from the target in the drop phase, from the source in the
// create phase) and runs the list's texts on the target, one commit each.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <thread>
#include <utility>

#include "engine/grant_texts.h"
#include "framework/fb_client.h"
#include "engine/step_frame_impl.h"
#include "engine/struct_controller.h"

namespace orvik {

namespace {

// Removes every '|' from the text. The procedure and role clean bodies pass through this after
// ExecuteChanges, just before they are run.
std::string WithoutBars(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '|'), text.end());
    return text;
}

// Compares without regard to case; blanks that pad a CHAR column are ignored.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
    // Only a's trailing blanks are trimmed, so b must carry none. For example, "unique   " against
    // "UNIQUE" gives true, but "UNIQUE" against "unique " gives false.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// A pass filter that takes every item. It is used where a pass runs over the whole list.
template <class T>
bool Any(const T&) {
    return true;
}

// The text columns whose character set differs between the source and the
// target, as both catalogues hold them.
std::vector<TCharsetChange> CharsetChanges(TDBConnection& ASource, TDBConnection& ATarget) {
    // Target charsets are keyed by unquoted (table, column). If a pair appears twice, the later
    // row overwrites the earlier one.
    std::map<std::pair<std::string, std::string>, std::string> target;
    for (auto& column : TStructField_DAO(&ATarget).LoadCharsets())
        target[{column.Table, column.Column}] = column.Charset;
    std::vector<TCharsetChange> changes;
    // A source column with no matching pair in the target is skipped. Only pairs present on both
    // sides whose charset strings differ become changes, holding quoted names, the source charset,
    // then the target charset.
    for (const auto& column : TStructField_DAO(&ASource).LoadCharsets()) {
        const auto found = target.find({column.Table, column.Column});
        if (found != target.end() && found->second != column.Charset)
            changes.push_back({fb::QuoteIdentifier(column.Table), fb::QuoteIdentifier(column.Column), column.Charset,
                               found->second});
    }
    return changes;
}

}  // namespace

// Looks up the texts for one object kind in a fixed table. An empty member means the kind has no
// such text: constraints have no header or caption, descriptions have no drop text, and data has
// no caption and shares the table list-loading text.
const TStepTexts& StepTexts(TTypeConvert AKind) {
    using K = TTypeConvert;
    static const std::pair<K, TStepTexts> kTexts[] = {
        {K::ttcDomain, {txt::HeaderDomains, txt::DropDomains, txt::SaveDomains, txt::LoadListDomains,
                        txt::CaptionDomain, txt::PrefixDomain}},
        {K::ttcTable, {txt::Tables, txt::DropTables, txt::SaveTables, txt::LoadListTables, txt::CaptionTable,
                       txt::PrefixTable}},
        {K::ttcView, {txt::Views, txt::DropViews, txt::SaveViews, txt::LoadListViews, txt::CaptionView,
                      txt::PrefixView}},
        {K::ttcProcedure, {txt::Procedures, txt::DropProcedures, txt::SaveProcedures, txt::LoadListProcedures,
                           txt::CaptionProcedure, txt::PrefixProcedure}},
        {K::ttcTrigger, {txt::Triggers, txt::DropTriggers, txt::SaveTriggers, txt::LoadListTriggers,
                         txt::CaptionTrigger, txt::PrefixTrigger}},
        // The constraint step writes its header once for its two halves.
        {K::ttcConstraint, {{}, txt::DropConstraints, txt::SaveConstraints, txt::LoadListConstraints, {},
                            txt::PrefixTable}},
        {K::ttcGenerator, {txt::Generators, txt::DropGenerators, txt::SaveGenerators, txt::LoadListGenerators,
                           txt::CaptionGenerator, txt::PrefixGenerator}},
        {K::ttcException, {txt::Exceptions, txt::DropExceptions, txt::SaveExceptions, txt::LoadListExceptions,
                           txt::CaptionException, txt::PrefixException}},
        {K::ttcRole, {txt::HeaderRoles, txt::DropRolesProcedures, txt::SaveRolesProcedures,
                      txt::LoadListRolesProcedures, txt::CaptionRoleProcedure, txt::PrefixRoleProcedure}},
        {K::ttcUser, {txt::HeaderUsers, txt::DropUsers, txt::SaveUsers, txt::LoadListUsers, txt::UserPassword,
                      txt::PrefixUser}},
        {K::ttcDescription, {txt::HeaderDescriptions, {}, txt::SaveDescriptions, txt::LoadListDescriptions,
                             txt::Description, txt::PrefixDescription}},
        {K::ttcData, {txt::HeaderDatas, txt::DropDatas, txt::SaveDatas, txt::LoadListTables, {}, txt::PrefixTable}},
        {K::ttcFunction, {function_txt::Header, function_txt::Drop, function_txt::Save, function_txt::LoadList,
                          function_txt::Caption, function_txt::Prefix}},
        {K::ttcPrivilege, {privilege_txt::Header, privilege_txt::Drop, privilege_txt::Save, privilege_txt::LoadList,
                           privilege_txt::Caption, privilege_txt::Prefix}},
    };
    // Linear search over the table, so the first entry for a kind wins. A kind not listed throws
    // out_of_range with its ordinal in the message.
    for (const auto& [kind, texts] : kTexts)
        if (kind == AKind) return texts;
    throw std::out_of_range("No step for the object kind " + std::to_string(Ord(AKind)));
}

// Every process line of these steps goes through here as an added log entry. An empty line serves
// as a separator between passes.
void TStruct_Controller::LogLine(const std::string& ALine) {
    CallBackLog(TLogType::tlProcess, ALine, TLogActions{TLogAction::alAdd});
}

// ---- domains, tables, views --------------------------------------------------

void TStruct_Controller::ConvertDomain() {
    using TItem = TStructDomain_Model;
    // The drop phase names a domain by its new name. The create phase shows the old name and the
    // new name joined by the ChangeOld and ChangeNew texts.
    auto def = StepDef<TStructDomain_Model_List, TItem>(TTypeConvert::ttcDomain, FStructDomain_DAO,
                                                         FStructDomain_Model);
    def.ItemName = [](const TItem& d) { return d.DM_NAMENEW; };
    def.DropPasses = [&](TStepRun<TItem>& run, const TStructDomain_Model_List* list) {
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName,
             [&](const TItem& d) { ExecuteScript(*run.Connection, d.DM_SCRIPT); });
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TStructDomain_Model_List* list) {
        Pass(
            run, list, def.Texts.Caption, Any<TItem>,
            [](const TItem& d) { return std::string(txt::ChangeOld) + d.DM_NAME + std::string(txt::ChangeNew) + d.DM_NAMENEW; },
            [&](const TItem& d) { ExecuteScript(*run.Connection, d.DM_SCRIPT); });
    };
    // The logged script line is the raw DM_SCRIPT, not passed through ExecuteChanges, unlike the
    // script lines of the other steps.
    def.ScriptLines = [](const TStepRun<TItem>& run) { return std::vector<std::string>{run.Current->DM_SCRIPT}; };
    RunStep(def);
}

void TStruct_Controller::ConvertTable() {
    using TList = TStructTable_Model_List;
    using TItem = TStructTable_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcTable, FStructTable_DAO, FStructTable_Model);
    // The second loader argument is false only when the list is loaded for the drop phase.
    def.Load = [this](TTypeAction a) { return FStructTable_DAO->LoadList(a, a != TTypeAction::ttaDrop); };
    def.ItemName = [](const TItem& t) { return t.RELATION_NAME; };
    auto computed = [](const TItem& t) { return t.COMPUTED_BY == 1; };
    auto plain = [](const TItem& t) { return t.COMPUTED_BY != 1; };
    // Items flagged COMPUTED_BY == 1 are dropped before the others and created after them. In both
    // phases the flagged items therefore exist only while the plain ones do.
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        auto drop = [&](const TItem& t) { ExecuteScript(*run.Connection, t.SCRIPT); };
        Pass(run, list, def.Texts.Caption, computed, def.ItemName, drop);
        Pass(run, list, def.Texts.Caption, plain, def.ItemName, drop);
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        auto create = [&](const TItem& t) { ExecuteScript(*run.Connection, t.SCRIPT); };
        Pass(run, list, def.Texts.Caption, plain, def.ItemName, create);
        Pass(run, list, def.Texts.Caption, computed, def.ItemName, create);
        // Charset differences are gathered only when statements really run, not while a script
        // collector is set. They are gathered after both create passes, reading the catalogue of
        // the target that was just built.
        if (!FScriptCollector) FSummary.Charsets = CharsetChanges(*FConnSource, *run.Connection);
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        std::vector<std::string> lines;
        // Tables log a script line only while the action is ttaSave. In any other action the
        // vector stays empty.
        if (run.Action == TTypeAction::ttaSave) lines.push_back(ExecuteChanges(run.Current->SCRIPT, true, false));
        return lines;
    };
    RunStep(def);
}

// The script lines of a step whose items have a clean text besides their
// script (views and procedures): the clean text too while it ran.
template <class TItem>
std::vector<std::string> TStruct_Controller::ScriptAndClean(const TStepRun<TItem>& ARun) const {
    // The script line is always first. With ttaClean, a dashes separator and the clean text
    // follow, so a clean pass logs both texts of the item.
    std::vector<std::string> lines{ExecuteChanges(ARun.Current->SCRIPT, true, false)};
    if (ARun.Action == TTypeAction::ttaClean) {
        lines.push_back(kDashes);
        lines.push_back(ExecuteChanges(ARun.Current->CLEAN, true, false));
    }
    return lines;
}

void TStruct_Controller::ConvertView() {
    using TList = TStructView_Model_List;
    using TItem = TStructView_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcView, FStructView_DAO, FStructView_Model);
    def.ItemName = [](const TItem& v) { return v.VIEW_NAME; };
    // Every view's CLEAN text is run before any view is dropped. The action is set to ttaClean for
    // that pass so ScriptAndClean logs the clean text as well.
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        run.Action = TTypeAction::ttaClean;
        Pass(run, list, txt::CaptionStructure, Any<TItem>, def.ItemName,
             [&](const TItem& v) { ExecuteScript(*run.Connection, v.CLEAN); });
        run.Action = TTypeAction::ttaDrop;
        // The counter is reset so the drop pass numbers its items from zero again rather than
        // continuing from the clean pass.
        run.Counter = 0;
        LogLine("");
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName,
             [&](const TItem& v) { ExecuteScript(*run.Connection, v.SCRIPT); });
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName,
             [&](const TItem& v) { ExecuteScript(*run.Connection, ExecuteChanges(v.SCRIPT, true, false)); });
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) { return ScriptAndClean(run); };
    RunStep(def);
}

// ---- procedures and triggers ---------------------------------------------------

void TStruct_Controller::ConvertProcedure(bool ASaveSource) {
    using TList = TStructProcedure_Model_List;
    using TItem = TStructProcedure_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcProcedure, FStructProcedure_DAO, FStructProcedure_Model);
    def.ItemName = [](const TItem& p) { return p.KEY; };
    // The clean body has its changes applied first, and then its bars are removed, before it is
    // run.
    auto clean = [this](const TItem& p) { return WithoutBars(ExecuteChanges(p.CLEAN, true, false)); };
    auto cleanPass = [&](TStepRun<TItem>& run, const TList* list) {
        run.Action = TTypeAction::ttaClean;
        Pass(run, list, txt::CaptionStructure, Any<TItem>, def.ItemName,
             [&](const TItem& p) { ExecuteScript(*run.Connection, clean(p)); });
    };
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        cleanPass(run, list);
        run.Action = TTypeAction::ttaDrop;
        run.Counter = 0;
        LogLine("");
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName,
             [&](const TItem& p) { ExecuteScript(*run.Connection, p.SCRIPT); });
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        // Without ASaveSource, the create phase only runs the clean bodies again, with action
        // ttaClean. The full SCRIPT is then never run on the target.
        if (!ASaveSource) return cleanPass(run, list);
        run.Action = TTypeAction::ttaSave;
        run.Counter = 0;
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName,
             [&](const TItem& p) { ExecuteScript(*run.Connection, ExecuteChanges(p.SCRIPT, true, true)); });
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) { return ScriptAndClean(run); };
    RunStep(def);
}

void TStruct_Controller::ConvertTrigger() {
    using TList = TStructTrigger_Model_List;
    using TItem = TStructTrigger_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcTrigger, FStructTrigger_DAO, FStructTrigger_Model);
    def.ItemName = [](const TItem& t) { return t.TRIGGER_NAME; };
    // TRIGGER_STATUS 0 selects SCRIPT_ACTIVE; any other value selects SCRIPT_INACTIVE. An empty
    // selected text means no status statement follows the create.
    auto status = [](const TItem& t) -> const std::string& {
        return t.TRIGGER_STATUS == 0 ? t.SCRIPT_ACTIVE : t.SCRIPT_INACTIVE;
    };
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName,
             [&](const TItem& t) { ExecuteScript(*run.Connection, t.SCRIPT); });
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName, [&](const TItem& t) {
            ExecuteScript(*run.Connection, ExecuteChanges(t.SCRIPT, true, false));
            if (!status(t).empty()) {
                // While the status statement runs, the action is ttaActive, which ScriptLines
                // checks to add the status text. It is set back to ttaSave, the action the create
                // pass runs under.
                run.Action = TTypeAction::ttaActive;
                ExecuteScript(*run.Connection, ExecuteChanges(status(t), true, false));
                run.Action = TTypeAction::ttaSave;
            }
        });
    };
    def.ScriptLines = [=, this](const TStepRun<TItem>& run) {
        const auto& t = *run.Current;
        std::vector<std::string> lines{ExecuteChanges(t.SCRIPT, true, false)};
        if (run.Action == TTypeAction::ttaActive) lines.push_back(ExecuteChanges(status(t), true, false));
        return lines;
    };
    RunStep(def);
}

// ---- constraints ---------------------------------------------------------------

namespace {
// The constraint family is decided by CONSTRAINT_TYPE alone, compared with the texts through
// SameTextIgnoringCase.
bool IsPrimaryKey(const TStructConstraint_Model& c) { return SameTextIgnoringCase(c.CONSTRAINT_TYPE, txt::PrimaryKey); }
bool IsForeignKey(const TStructConstraint_Model& c) { return SameTextIgnoringCase(c.CONSTRAINT_TYPE, txt::ForeignKey); }
bool IsOtherConstraint(const TStructConstraint_Model& c) { return !IsPrimaryKey(c) && !IsForeignKey(c); }
// A foreign key may reference a unique constraint as well as a primary key:
// unique constraints are created before and dropped after the foreign keys.
bool IsUnique(const TStructConstraint_Model& c) { return SameTextIgnoringCase(c.CONSTRAINT_TYPE, "UNIQUE"); }
// Anything that is neither a primary key, a foreign key nor UNIQUE falls into this family.
bool IsIndexOrCheck(const TStructConstraint_Model& c) { return IsOtherConstraint(c) && !IsUnique(c); }
}  // namespace

void TStruct_Controller::ConvertConstraint() {
    // The constraint header is logged once here, since the step's own texts carry no header.
    LogLine(std::string(txt::Constraints));
    if (FParams.ProcessError == TTypeProcessError::tpeErrorOK) ConvertConstraintDrop();
    // The create half runs only if the drop half left ProcessError at tpeErrorOK. A drop failure
    // under another setting therefore skips the create half entirely.
    if (FParams.ProcessError == TTypeProcessError::tpeErrorOK) ConvertConstraintExec();
}

namespace {
// What the two halves of the constraint step share: each runs one block,
// four passes over the constraint families.
template <class TDef>
void ConstraintHalf(TDef& ADef, TStructConstraint_DAO* AReader) {
    // Both halves load every constraint type. Each line names the table and then the constraint,
    // using the table and constraint prefixes.
    ADef.Name = txt::Constraints;
    ADef.Load = [AReader](TTypeAction a) { return AReader->LoadList(a, TTypeConstraint::tctAll); };
    ADef.ItemName = [](const TStructConstraint_Model& c) { return c.KEY; };
    ADef.NameLine = [](const TStructConstraint_Model& c) {
        return std::string(txt::PrefixTable) + c.RELATION_NAME + std::string(txt::PrefixConstraint) + c.KEY;
    };
}
}  // namespace

void TStruct_Controller::ConvertConstraintDrop() {
    using TList = TStructConstraint_Model_List;
    using TItem = TStructConstraint_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcConstraint, FStructConstraint_DAO, FStructConstraint_Model);
    ConstraintHalf(def, FStructConstraint_DAO);
    // This half runs only the drop block. ConvertConstraintExec builds the same definition with
    // only the create block.
    def.RunCreate = false;
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        auto drop = [&](const TItem& c) { ExecuteScript(*run.Connection, c.SCRIPT); };
        // The drop order is index/check, then foreign keys, then unique, then primary keys. Each
        // referencing kind is thus gone before what it references.
        Pass(run, list, txt::ConstraintIndexCheckUnique, IsIndexOrCheck, def.ItemName, drop);
        Pass(run, list, txt::ConstraintForeignKey, IsForeignKey, def.ItemName, drop);
        Pass(run, list, txt::ConstraintIndexCheckUnique, IsUnique, def.ItemName, drop);
        Pass(run, list, txt::ConstraintPrimaryKey, IsPrimaryKey, def.ItemName, drop);
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

void TStruct_Controller::ConvertConstraintExec() {
    using TList = TStructConstraint_Model_List;
    using TItem = TStructConstraint_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcConstraint, FStructConstraint_DAO, FStructConstraint_Model);
    ConstraintHalf(def, FStructConstraint_DAO);
    def.RunDrop = false;
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        auto create = [&](const TItem& c) { ExecuteScript(*run.Connection, ExecuteChanges(c.SCRIPT, true, false)); };
        // The create order is the reverse of the drop order: primary keys, then unique, then
        // foreign keys, then index/check.
        Pass(run, list, txt::ConstraintPrimaryKey, IsPrimaryKey, def.ItemName, create);
        Pass(run, list, txt::ConstraintIndexCheckUnique, IsUnique, def.ItemName, create);
        Pass(run, list, txt::ConstraintForeignKey, IsForeignKey, def.ItemName, create);
        Pass(run, list, txt::ConstraintIndexCheckUnique, IsIndexOrCheck, def.ItemName, create);
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

// ---- generators, exceptions, roles, users, descriptions -------------------------

void TStruct_Controller::ConvertGenerator() {
    // Generators and exceptions share one generic step. Only their kind, reader, model and the
    // member that names an item differ.
    ConvertEachScript<TStructGenerator_Model_List>(TTypeConvert::ttcGenerator, FStructGenerator_DAO,
                                                   FStructGenerator_Model, &TStructGenerator_Model::GENERATOR_NAME);
}

void TStruct_Controller::ConvertException() {
    ConvertEachScript<TStructException_Model_List>(TTypeConvert::ttcException, FStructException_DAO,
                                                   FStructException_Model, &TStructException_Model::EXCEPTION_NAME);
}

void TStruct_Controller::ConvertRole() {
    using TList = TStructRole_Model_List;
    using TItem = TStructRole_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcRole, FStructRole_DAO, FStructRole_Model);
    def.ItemName = [](const TItem& r) { return r.KEY; };
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        // The empty body is given only to a privilege procedure the target
        // has (its drop text is then set): on a target without it, creating
        // it would need domains that may not exist there.
        Pass(run, list, txt::CaptionStructure, Any<TItem>, def.ItemName, [&](const TItem& r) {
            if (!r.SCRIPT_CLEAN.empty() && !r.SCRIPT_PROCEDURE.empty())
                ExecuteScript(*run.Connection, WithoutBars(ExecuteChanges(r.SCRIPT_CLEAN, true, false)));
        });
        // The counter is reset between the clean pass and the drop pass. Unlike views and
        // procedures, the action is left unchanged and no separator line is logged.
        run.Counter = 0;
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName, [&](const TItem& r) {
            // Each role's drop runs its role text first, then its procedure text, with no changes
            // applied.
            ExecuteScript(*run.Connection, r.SCRIPT_ROLE);
            ExecuteScript(*run.Connection, r.SCRIPT_PROCEDURE);
        });
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName, [&](const TItem& r) {
            ExecuteScript(*run.Connection, ExecuteChanges(r.SCRIPT_ROLE, true, false));
            ExecuteScript(*run.Connection, ExecuteChanges(r.SCRIPT_PROCEDURE, true, false));
        });
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        std::vector<std::string> lines;
        // Empty texts give no line, so a role without a procedure text logs a single line.
        if (!run.Current->SCRIPT_ROLE.empty()) lines.push_back(ExecuteChanges(run.Current->SCRIPT_ROLE, true, false));
        if (!run.Current->SCRIPT_PROCEDURE.empty())
            lines.push_back(ExecuteChanges(run.Current->SCRIPT_PROCEDURE, true, false));
        return lines;
    };
    RunStep(def);
}

void TStruct_Controller::ConvertUser() {
    using TList = TStructUser_Model_List;
    using TItem = TStructUser_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcUser, FStructUser_DAO, FStructUser_Model);
    def.Load = [this](TTypeAction a) {
        // Secrets are handed to the reader before each load, so the list is built with the current
        // FSecrets.
        FStructUser_DAO->SetSecrets(FSecrets);
        return FStructUser_DAO->LoadList(a, FParams.ShortSystemName, FParams.ChangeSYSDBA);
    };
    def.ItemName = [](const TItem& u) { return u.USER; };
    // Users live in the server's security database, which other sessions
    // change too: a statement that meets another session's change of users
    // ("update conflicts with concurrent update", a deadlock) is undone and
    // tried again a few times before it counts as failed. Each statement
    // stands alone (CREATE OR ALTER, GRANT), so trying it again is safe.
    auto execute = [this](veltra::TDBConnection& AConnection, const std::string& AScript) {
        constexpr int kTries = 5;
        // With kTries 5 the waits after failed attempts 1 to 4 are 250, 500, 750 and 1000 ms. The
        // fifth lock conflict is rethrown, and any other error is rethrown at once.
        for (int attempt = 1;; ++attempt) {
            try {
                ExecuteScript(AConnection, AScript);
                return;
            } catch (const fb::Error& e) {
                if (!fb::IsLockConflict(e) || attempt == kTries) throw;
                // The failed statement's transaction is rolled back before the wait, so the next
                // try starts afresh.
                AConnection.Rollback();
                std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt));
            }
        }
    };
    // Role texts, then the user text, then grant texts run in this order, each with its own retry.
    // The drop pass runs all three as well.
    auto run3 = [execute](TStepRun<TItem>& run, const TItem& u) {
        execute(*run.Connection, u.SCRIPT_ROLES);
        execute(*run.Connection, u.SCRIPT);
        execute(*run.Connection, u.SCRIPT_GRANTS);
    };
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, txt::CaptionUser, Any<TItem>, def.ItemName, [&](const TItem& u) { run3(run, u); });
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        // The password is shown masked: a log is no place for it.
        Pass(
            run, list, def.Texts.Caption, Any<TItem>,
            [](const TItem& u) { return u.USER + ":" + std::string(u.PASS.empty() ? 0 : 8, '*'); },
            [&](const TItem& u) {
                LogLine("");
                run3(run, u);
            });
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        const auto& u = *run.Current;
        // The texts carry the derived password: the log shows it masked.
        auto shown = [&](const std::string& text) {
            std::string line = ExecuteChanges(text, true, false);
            // An empty password returns early, which also keeps find from matching the empty
            // string at every position.
            if (u.PASS.empty()) return line;
            // Each occurrence is replaced by eight stars, and the search resumes just past them.
            // For example, the password "abc" in "PASSWORD 'abc'" becomes "PASSWORD '********'".
            for (size_t at = line.find(u.PASS); at != std::string::npos; at = line.find(u.PASS, at + 8))
                line.replace(at, u.PASS.size(), "********");
            return line;
        };
        // The drop phase logs only the user text. Otherwise all three texts are logged, separated
        // by dashes, each masked.
        if (run.Action == TTypeAction::ttaDrop) return std::vector<std::string>{shown(u.SCRIPT)};
        return std::vector<std::string>{shown(u.SCRIPT_ROLES), kDashes, shown(u.SCRIPT), kDashes,
                                        shown(u.SCRIPT_GRANTS)};
    };
    RunStep(def);
}

namespace {
std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
}  // namespace

// A domain's description is written on the domain the target has: domains
// are renamed (and of one type and size merged) on the way.
std::string TStruct_Controller::DescriptionScript(const TStructDescription_Model& ADescription,
                                                  std::string* ATargetDomain) const {
    std::string script = ADescription.SCRIPT;
    // KEY_TYPE may carry trailing blanks, which are trimmed before the comparison. Only domain
    // descriptions are looked up in FChangeTypes.
    if (TrimRight(ADescription.KEY_TYPE) == "DOMAIN") {
        const std::string quoted = fb::QuoteIdentifier(ADescription.KEY);
        const std::string head = "COMMENT ON DOMAIN " + quoted;
        // A rename is stored in FChangeTypes under the quoted domain name wrapped in bars. The
        // first entry with that key and a non-empty value is used.
        const std::string renameKey = "|" + quoted + "|";
        for (const auto& [key, value] : FChangeTypes) {
            if (key != renameKey || value.empty()) continue;
            // The head is replaced only when the script starts with exactly that text. The target
            // domain is reported even when the head did not match.
            if (script.rfind(head, 0) == 0) script = "COMMENT ON DOMAIN " + value + script.substr(head.size());
            if (ATargetDomain) *ATargetDomain = value;
            break;
        }
    }
    // The changes are applied after the rename, to the text as it now stands.
    return ExecuteChanges(script, true, false);
}

void TStruct_Controller::ConvertDescription() {
    using TList = TStructDescription_Model_List;
    using TItem = TStructDescription_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcDescription, FStructDescription_DAO, FStructDescription_Model);
    // Descriptions have only a create block, because their drop text is empty.
    def.RunDrop = false;
    def.ItemName = [](const TItem& d) { return d.KEY_TYPE + "." + d.KEY; };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        // This list lives for one create pass. A description whose domain was not renamed, or
        // which is not a domain, is never checked against it.
        std::vector<std::string> describedDomains;
        Pass(run, list, def.Texts.Caption, Any<TItem>, def.ItemName, [&](const TItem& d) {
            std::string targetDomain;
            const std::string script = DescriptionScript(d, &targetDomain);
            if (!targetDomain.empty()) {
                // Several source domains may have become one target domain:
                // the first description stays, the others are named here.
                if (std::find(describedDomains.begin(), describedDomains.end(), targetDomain) !=
                    describedDomains.end()) {
                    LogLine(std::string(txt::PrefixDescription) + def.ItemName(d) +
                            " not written: its domain is now " + targetDomain +
                            ", which already has the description of another domain.");
                    LogLine("");
                    // The skipped description is not run and raises no error. The pass continues
                    // with the next item.
                    return;
                }
                describedDomains.push_back(targetDomain);
            }
            ExecuteScript(*run.Connection, script);
        });
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        // Passing null keeps the script line free of the duplicate tracking. The logged line is
        // the renamed text, even for a description the pass skips.
        return std::vector<std::string>{DescriptionScript(*run.Current, nullptr)};
    };
    RunStep(def);
}

}  // namespace orvik
