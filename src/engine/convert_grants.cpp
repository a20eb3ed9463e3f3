// The steps of external functions, of the source's own roles and of its
// privileges on user objects.
#include <set>

#include <fmt/format.h>

#include "engine/grant_texts.h"
#include "engine/step_frame_impl.h"
#include "engine/struct_controller.h"

namespace orvik {

namespace {

template <class T>
bool Every(const T&) {
    return true;
}

}  // namespace

// Declared first in the create phase and dropped in the drop phase after
// the domains: domains, computed columns, views, checks, triggers and
// procedures may call them.
void TStruct_Controller::ConvertFunction() {
    using TList = TStructFunction_Model_List;
    using TItem = TStructFunction_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcFunction, FStructFunction_DAO, FStructFunction_Model);
    def.ItemName = [](const TItem& f) { return f.FUNCTION_NAME; };
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, def.Texts.Caption, Every<TItem>, def.ItemName,
             [&](const TItem& f) { ExecuteScript(*run.Connection, f.SCRIPT); });
    };
    // The change dictionary applies: an entry can give a module its name on
    // the target's server. Everyone may call the function, as before.
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, def.Texts.Caption, Every<TItem>, def.ItemName, [&](const TItem& f) {
            ExecuteScript(*run.Connection, ExecuteChanges(f.SCRIPT, true, false));
            ExecuteScript(*run.Connection, f.SCRIPT_GRANT);
        });
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        std::vector<std::string> lines{ExecuteChanges(run.Current->SCRIPT, true, false)};
        if (!run.Current->SCRIPT_GRANT.empty()) lines.push_back(run.Current->SCRIPT_GRANT);
        return lines;
    };
    RunStep(def);
}

// The roles the source defines (the fixed roles are the role step's): made
// before the privileges that name them, dropped last of all.
void TStruct_Controller::ConvertSourceRole() {
    using TList = TStructPrivilege_Model_List;
    using TItem = TStructPrivilege_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcPrivilege, FStructPrivilege_DAO, FStructPrivilege_Model);
    def.Texts = {privilege_txt::HeaderRoles, privilege_txt::DropRoles,    privilege_txt::SaveRoles,
                 privilege_txt::LoadListRoles, privilege_txt::CaptionRole, privilege_txt::PrefixRole};
    def.Load = [this](TTypeAction a) { return FStructPrivilege_DAO->LoadRoles(a); };
    def.ItemName = [](const TItem& r) { return r.KEY; };
    def.DropPasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, def.Texts.Caption, Every<TItem>, def.ItemName,
             [&](const TItem& r) { ExecuteScript(*run.Connection, r.SCRIPT); });
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, def.Texts.Caption, Every<TItem>, def.ItemName,
             [&](const TItem& r) { ExecuteScript(*run.Connection, ExecuteChanges(r.SCRIPT, true, false)); });
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

// Every privilege of the source on its tables, views, procedures and roles.
// There is nothing to drop: privileges leave with their objects and roles.
void TStruct_Controller::ConvertPrivilege() {
    using TList = TStructPrivilege_Model_List;
    using TItem = TStructPrivilege_Model;
    auto def = StepDef<TList, TItem>(TTypeConvert::ttcPrivilege, FStructPrivilege_DAO, FStructPrivilege_Model);
    def.RunDrop = false;
    def.ItemName = [](const TItem& p) { return p.KEY; };
    // Users live in the server's security database: a grantee the target's
    // server does not know is named once, and its privileges are given all
    // the same. A dry run has no target to ask.
    auto warnUnknownUsers = [this](const TList* AList) {
        if (!AList || FScriptCollector) return;
        const std::set<std::string> known = FStructPrivilege_DAO->KnownUsers();
        std::set<std::string> warned;
        for (const auto& item : *AList) {
            if (item->GRANTEE_TYPE != TStructPrivilege_DAO::kGranteeUser || item->GRANTEE == "PUBLIC") continue;
            if (known.contains(item->GRANTEE) || !warned.insert(item->GRANTEE).second) continue;
            const std::string user = fb::QuoteIdentifier(item->GRANTEE);
            LogLine(fmt::format(fmt::runtime(privilege_txt::UnknownUser), user));
            FSummary.Warnings.push_back(fmt::format(fmt::runtime(privilege_txt::UnknownUserSummary), user));
        }
        if (!warned.empty()) LogLine("");
    };
    def.CreatePasses = [&](TStepRun<TItem>& run, const TList* list) {
        warnUnknownUsers(list);
        Pass(run, list, def.Texts.Caption, Every<TItem>, def.ItemName,
             [&](const TItem& p) { ExecuteScript(*run.Connection, ExecuteChanges(p.SCRIPT, true, false)); });
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

}  // namespace orvik
