// The structure steps of a run. Each step reads its kind's list with the
// kind's reader (from the target in the drop phase, from the source in the
// create phase) and runs the list's texts on the target, one commit each.
#include <algorithm>
#include <cctype>

#include "engine/step_frame_impl.h"
#include "engine/struct_controller.h"

namespace orvik {

namespace {

std::string WithoutBars(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '|'), text.end());
    return text;
}

// Compares without regard to case; blanks that pad a CHAR column are ignored.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

template <class T>
bool Any(const T&) {
    return true;
}

}  // namespace

void TStruct_Controller::LogLine(const std::string& ALine) {
    CallBackLog(TLogType::tlProcess, ALine, TLogActions{TLogAction::alAdd});
}

// ---- domains, tables, views --------------------------------------------------

void TStruct_Controller::ConvertDomain() {
    using TList = TStructDomain_Model_List;
    using TItem = TStructDomain_Model;
    TStepDef<TList, TItem> def;
    def.Header = txt::HeaderDomains;
    def.DropLine = txt::DropDomains;
    def.SaveLine = txt::SaveDomains;
    def.LoadLine = txt::LoadListDomains;
    def.Reader = FStructDomain_DAO;
    def.Initial = FStructDomain_Model;
    def.Load = [this](TTypeAction a) { return FStructDomain_DAO->LoadList(a); };
    def.DropPasses = [this](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, txt::CaptionDomain, Any<TItem>, [](const TItem& d) { return d.DM_NAMENEW; },
             [&](const TItem& d) { ExecuteScript(*run.Connection, d.DM_SCRIPT); });
    };
    def.CreatePasses = [this](TStepRun<TItem>& run, const TList* list) {
        Pass(
            run, list, txt::CaptionDomain, Any<TItem>,
            [](const TItem& d) { return std::string(txt::ChangeOld) + d.DM_NAME + std::string(txt::ChangeNew) + d.DM_NAMENEW; },
            [&](const TItem& d) { ExecuteScript(*run.Connection, d.DM_SCRIPT); });
    };
    def.NameLine = [](const TItem& d) { return std::string(txt::PrefixDomain) + d.DM_NAMENEW; };
    def.ScriptLines = [](const TStepRun<TItem>& run) { return std::vector<std::string>{run.Current->DM_SCRIPT}; };
    RunStep(def);
}

void TStruct_Controller::ConvertTable() {
    using TList = TStructTable_Model_List;
    using TItem = TStructTable_Model;
    TStepDef<TList, TItem> def;
    def.Header = txt::Tables;
    def.DropLine = txt::DropTables;
    def.SaveLine = txt::SaveTables;
    def.LoadLine = txt::LoadListTables;
    def.Reader = FStructTable_DAO;
    def.Initial = FStructTable_Model;
    def.Load = [this](TTypeAction a) { return FStructTable_DAO->LoadList(a, a != TTypeAction::ttaDrop); };
    auto computed = [](const TItem& t) { return t.COMPUTED_BY == 1; };
    auto plain = [](const TItem& t) { return t.COMPUTED_BY != 1; };
    auto name = [](const TItem& t) { return t.RELATION_NAME; };
    def.DropPasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        auto drop = [&](const TItem& t) { ExecuteScript(*run.Connection, t.SCRIPT); };
        Pass(run, list, txt::CaptionTable, computed, name, drop);
        Pass(run, list, txt::CaptionTable, plain, name, drop);
    };
    def.CreatePasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        auto create = [&](const TItem& t) { ExecuteScript(*run.Connection, t.SCRIPT); };
        Pass(run, list, txt::CaptionTable, plain, name, create);
        Pass(run, list, txt::CaptionTable, computed, name, create);
    };
    def.NameLine = [](const TItem& t) { return std::string(txt::PrefixTable) + t.RELATION_NAME; };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        std::vector<std::string> lines;
        if (run.Action == TTypeAction::ttaSave) lines.push_back(ExecuteChanges(run.Current->SCRIPT, true, false));
        return lines;
    };
    RunStep(def);
}

void TStruct_Controller::ConvertView() {
    using TList = TStructView_Model_List;
    using TItem = TStructView_Model;
    TStepDef<TList, TItem> def;
    def.Header = txt::Views;
    def.DropLine = txt::DropViews;
    def.SaveLine = txt::SaveViews;
    def.LoadLine = txt::LoadListViews;
    def.Reader = FStructView_DAO;
    def.Initial = FStructView_Model;
    def.Load = [this](TTypeAction a) { return FStructView_DAO->LoadList(a); };
    auto name = [](const TItem& v) { return v.VIEW_NAME; };
    def.DropPasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        run.Action = TTypeAction::ttaClean;
        Pass(run, list, txt::CaptionStructure, Any<TItem>, name,
             [&](const TItem& v) { ExecuteScript(*run.Connection, v.CLEAN); });
        run.Action = TTypeAction::ttaDrop;
        run.Counter = 0;
        LogLine("");
        Pass(run, list, txt::CaptionView, Any<TItem>, name,
             [&](const TItem& v) { ExecuteScript(*run.Connection, v.SCRIPT); });
    };
    def.CreatePasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, txt::CaptionView, Any<TItem>, name,
             [&](const TItem& v) { ExecuteScript(*run.Connection, ExecuteChanges(v.SCRIPT, true, false)); });
    };
    def.NameLine = [](const TItem& v) { return std::string(txt::PrefixView) + v.VIEW_NAME; };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        std::vector<std::string> lines{ExecuteChanges(run.Current->SCRIPT, true, false)};
        if (run.Action == TTypeAction::ttaClean) {
            lines.push_back(kDashes);
            lines.push_back(ExecuteChanges(run.Current->CLEAN, true, false));
        }
        return lines;
    };
    RunStep(def);
}

// ---- procedures and triggers ---------------------------------------------------

void TStruct_Controller::ConvertProcedure(bool ASaveSource) {
    using TList = TStructProcedure_Model_List;
    using TItem = TStructProcedure_Model;
    TStepDef<TList, TItem> def;
    def.Header = txt::Procedures;
    def.DropLine = txt::DropProcedures;
    def.SaveLine = txt::SaveProcedures;
    def.LoadLine = txt::LoadListProcedures;
    def.Reader = FStructProcedure_DAO;
    def.Initial = FStructProcedure_Model;
    def.Load = [this](TTypeAction a) { return FStructProcedure_DAO->LoadList(a); };
    auto name = [](const TItem& p) { return p.KEY; };
    auto clean = [this](const TItem& p) { return WithoutBars(ExecuteChanges(p.CLEAN, true, false)); };
    def.DropPasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        run.Action = TTypeAction::ttaClean;
        Pass(run, list, txt::CaptionStructure, Any<TItem>, name,
             [&](const TItem& p) { ExecuteScript(*run.Connection, clean(p)); });
        run.Action = TTypeAction::ttaDrop;
        run.Counter = 0;
        LogLine("");
        Pass(run, list, txt::CaptionProcedure, Any<TItem>, name,
             [&](const TItem& p) { ExecuteScript(*run.Connection, p.SCRIPT); });
    };
    def.CreatePasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        if (!ASaveSource) {
            run.Action = TTypeAction::ttaClean;
            Pass(run, list, txt::CaptionStructure, Any<TItem>, name,
                 [&](const TItem& p) { ExecuteScript(*run.Connection, clean(p)); });
        } else {
            run.Action = TTypeAction::ttaSave;
            run.Counter = 0;
            Pass(run, list, txt::CaptionProcedure, Any<TItem>, name,
                 [&](const TItem& p) { ExecuteScript(*run.Connection, ExecuteChanges(p.SCRIPT, true, true)); });
        }
    };
    def.NameLine = [](const TItem& p) { return std::string(txt::PrefixProcedure) + p.KEY; };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        std::vector<std::string> lines{ExecuteChanges(run.Current->SCRIPT, true, false)};
        if (run.Action == TTypeAction::ttaClean) {
            lines.push_back(kDashes);
            lines.push_back(ExecuteChanges(run.Current->CLEAN, true, false));
        }
        return lines;
    };
    RunStep(def);
}

void TStruct_Controller::ConvertTrigger() {
    using TList = TStructTrigger_Model_List;
    using TItem = TStructTrigger_Model;
    TStepDef<TList, TItem> def;
    def.Header = txt::Triggers;
    def.DropLine = txt::DropTriggers;
    def.SaveLine = txt::SaveTriggers;
    def.LoadLine = txt::LoadListTriggers;
    def.Reader = FStructTrigger_DAO;
    def.Initial = FStructTrigger_Model;
    def.Load = [this](TTypeAction a) { return FStructTrigger_DAO->LoadList(a); };
    auto name = [](const TItem& t) { return t.TRIGGER_NAME; };
    def.DropPasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, txt::CaptionTrigger, Any<TItem>, name,
             [&](const TItem& t) { ExecuteScript(*run.Connection, t.SCRIPT); });
    };
    def.CreatePasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, txt::CaptionTrigger, Any<TItem>, name, [&](const TItem& t) {
            ExecuteScript(*run.Connection, ExecuteChanges(t.SCRIPT, true, false));
            const std::string& status = t.TRIGGER_STATUS == 0 ? t.SCRIPT_ACTIVE : t.SCRIPT_INACTIVE;
            if (!status.empty()) {
                run.Action = TTypeAction::ttaActive;
                ExecuteScript(*run.Connection, ExecuteChanges(status, true, false));
                run.Action = TTypeAction::ttaSave;
            }
        });
    };
    def.NameLine = [](const TItem& t) { return std::string(txt::PrefixTrigger) + t.TRIGGER_NAME; };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        const auto& t = *run.Current;
        std::vector<std::string> lines{ExecuteChanges(t.SCRIPT, true, false)};
        if (run.Action == TTypeAction::ttaActive)
            lines.push_back(ExecuteChanges(t.TRIGGER_STATUS == 0 ? t.SCRIPT_ACTIVE : t.SCRIPT_INACTIVE, true, false));
        return lines;
    };
    RunStep(def);
}

// ---- constraints ---------------------------------------------------------------

namespace {
bool IsPrimaryKey(const TStructConstraint_Model& c) { return SameTextIgnoringCase(c.CONSTRAINT_TYPE, txt::PrimaryKey); }
bool IsForeignKey(const TStructConstraint_Model& c) { return SameTextIgnoringCase(c.CONSTRAINT_TYPE, txt::ForeignKey); }
bool IsOtherConstraint(const TStructConstraint_Model& c) { return !IsPrimaryKey(c) && !IsForeignKey(c); }
// A foreign key may reference a unique constraint as well as a primary key:
// unique constraints are created before and dropped after the foreign keys.
bool IsUnique(const TStructConstraint_Model& c) { return SameTextIgnoringCase(c.CONSTRAINT_TYPE, "UNIQUE"); }
bool IsIndexOrCheck(const TStructConstraint_Model& c) { return IsOtherConstraint(c) && !IsUnique(c); }
}  // namespace

void TStruct_Controller::ConvertConstraint() {
    LogLine(std::string(txt::Constraints));
    if (FParams.ProcessError == TTypeProcessError::tpeErrorOK) ConvertConstraintDrop();
    if (FParams.ProcessError == TTypeProcessError::tpeErrorOK) ConvertConstraintExec();
}

namespace {
template <class TDef>
void ConstraintCommon(TDef& def) {
    def.Name = txt::Constraints;
    def.DropLine = txt::DropConstraints;
    def.SaveLine = txt::SaveConstraints;
    def.LoadLine = txt::LoadListConstraints;
    def.NameLine = [](const TStructConstraint_Model& c) {
        return std::string(txt::PrefixTable) + c.RELATION_NAME + std::string(txt::PrefixConstraint) + c.KEY;
    };
}
}  // namespace

void TStruct_Controller::ConvertConstraintDrop() {
    using TList = TStructConstraint_Model_List;
    using TItem = TStructConstraint_Model;
    TStepDef<TList, TItem> def;
    ConstraintCommon(def);
    def.RunCreate = false;
    def.Reader = FStructConstraint_DAO;
    def.Initial = FStructConstraint_Model;
    def.Load = [this](TTypeAction a) { return FStructConstraint_DAO->LoadList(a, TTypeConstraint::tctAll); };
    auto name = [](const TItem& c) { return c.KEY; };
    def.DropPasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        auto drop = [&](const TItem& c) { ExecuteScript(*run.Connection, c.SCRIPT); };
        Pass(run, list, txt::ConstraintIndexCheckUnique, IsIndexOrCheck, name, drop);
        Pass(run, list, txt::ConstraintForeignKey, IsForeignKey, name, drop);
        Pass(run, list, txt::ConstraintIndexCheckUnique, IsUnique, name, drop);
        Pass(run, list, txt::ConstraintPrimaryKey, IsPrimaryKey, name, drop);
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

void TStruct_Controller::ConvertConstraintExec() {
    using TList = TStructConstraint_Model_List;
    using TItem = TStructConstraint_Model;
    TStepDef<TList, TItem> def;
    ConstraintCommon(def);
    def.RunDrop = false;
    def.Reader = FStructConstraint_DAO;
    def.Initial = FStructConstraint_Model;
    def.Load = [this](TTypeAction a) { return FStructConstraint_DAO->LoadList(a, TTypeConstraint::tctAll); };
    auto name = [](const TItem& c) { return c.KEY; };
    def.CreatePasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        auto create = [&](const TItem& c) { ExecuteScript(*run.Connection, ExecuteChanges(c.SCRIPT, true, false)); };
        Pass(run, list, txt::ConstraintPrimaryKey, IsPrimaryKey, name, create);
        Pass(run, list, txt::ConstraintIndexCheckUnique, IsUnique, name, create);
        Pass(run, list, txt::ConstraintForeignKey, IsForeignKey, name, create);
        Pass(run, list, txt::ConstraintIndexCheckUnique, IsIndexOrCheck, name, create);
    };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

// ---- generators, exceptions, roles, users, descriptions -------------------------

void TStruct_Controller::ConvertGenerator() {
    using TList = TStructGenerator_Model_List;
    using TItem = TStructGenerator_Model;
    TStepDef<TList, TItem> def;
    def.Header = txt::Generators;
    def.DropLine = txt::DropGenerators;
    def.SaveLine = txt::SaveGenerators;
    def.LoadLine = txt::LoadListGenerators;
    def.Reader = FStructGenerator_DAO;
    def.Initial = FStructGenerator_Model;
    def.Load = [this](TTypeAction a) { return FStructGenerator_DAO->LoadList(a); };
    auto passes = [this](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, txt::CaptionGenerator, Any<TItem>, [](const TItem& g) { return g.GENERATOR_NAME; },
             [&](const TItem& g) { ExecuteScript(*run.Connection, g.SCRIPT); });
    };
    def.DropPasses = passes;
    def.CreatePasses = passes;
    def.NameLine = [](const TItem& g) { return std::string(txt::PrefixGenerator) + g.GENERATOR_NAME; };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

void TStruct_Controller::ConvertException() {
    using TList = TStructException_Model_List;
    using TItem = TStructException_Model;
    TStepDef<TList, TItem> def;
    def.Header = txt::Exceptions;
    def.DropLine = txt::DropExceptions;
    def.SaveLine = txt::SaveExceptions;
    def.LoadLine = txt::LoadListExceptions;
    def.Reader = FStructException_DAO;
    def.Initial = FStructException_Model;
    def.Load = [this](TTypeAction a) { return FStructException_DAO->LoadList(a); };
    auto passes = [this](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, txt::CaptionException, Any<TItem>, [](const TItem& e) { return e.EXCEPTION_NAME; },
             [&](const TItem& e) { ExecuteScript(*run.Connection, e.SCRIPT); });
    };
    def.DropPasses = passes;
    def.CreatePasses = passes;
    def.NameLine = [](const TItem& e) { return std::string(txt::PrefixException) + e.EXCEPTION_NAME; };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{ExecuteChanges(run.Current->SCRIPT, true, false)};
    };
    RunStep(def);
}

void TStruct_Controller::ConvertRole() {
    using TList = TStructRole_Model_List;
    using TItem = TStructRole_Model;
    TStepDef<TList, TItem> def;
    def.Header = txt::HeaderRoles;
    def.DropLine = txt::DropRolesProcedures;
    def.SaveLine = txt::SaveRolesProcedures;
    def.LoadLine = txt::LoadListRolesProcedures;
    def.Reader = FStructRole_DAO;
    def.Initial = FStructRole_Model;
    def.Load = [this](TTypeAction a) { return FStructRole_DAO->LoadList(a); };
    auto name = [](const TItem& r) { return r.KEY; };
    def.DropPasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        // The empty body is given only to a privilege procedure the target
        // has (its drop text is then set): on a target without it, creating
        // it would need domains that may not exist there.
        Pass(run, list, txt::CaptionStructure, Any<TItem>, name, [&](const TItem& r) {
            if (!r.SCRIPT_CLEAN.empty() && !r.SCRIPT_PROCEDURE.empty())
                ExecuteScript(*run.Connection, WithoutBars(ExecuteChanges(r.SCRIPT_CLEAN, true, false)));
        });
        run.Counter = 0;
        Pass(run, list, txt::CaptionRoleProcedure, Any<TItem>, name, [&](const TItem& r) {
            ExecuteScript(*run.Connection, r.SCRIPT_ROLE);
            ExecuteScript(*run.Connection, r.SCRIPT_PROCEDURE);
        });
    };
    def.CreatePasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, txt::CaptionRoleProcedure, Any<TItem>, name, [&](const TItem& r) {
            ExecuteScript(*run.Connection, ExecuteChanges(r.SCRIPT_ROLE, true, false));
            ExecuteScript(*run.Connection, ExecuteChanges(r.SCRIPT_PROCEDURE, true, false));
        });
    };
    def.NameLine = [](const TItem& r) { return std::string(txt::PrefixRoleProcedure) + r.KEY; };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        std::vector<std::string> lines;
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
    TStepDef<TList, TItem> def;
    def.Header = txt::HeaderUsers;
    def.DropLine = txt::DropUsers;
    def.SaveLine = txt::SaveUsers;
    def.LoadLine = txt::LoadListUsers;
    def.Reader = FStructUser_DAO;
    def.Initial = FStructUser_Model;
    def.Load = [this](TTypeAction a) {
        FStructUser_DAO->SetSecrets(FSecrets);
        return FStructUser_DAO->LoadList(a, FParams.ShortSystemName, FParams.ChangeSYSDBA);
    };
    auto run3 = [this](TStepRun<TItem>& run, const TItem& u) {
        ExecuteScript(*run.Connection, u.SCRIPT_ROLES);
        ExecuteScript(*run.Connection, u.SCRIPT);
        ExecuteScript(*run.Connection, u.SCRIPT_GRANTS);
    };
    def.DropPasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        Pass(run, list, txt::CaptionUser, Any<TItem>, [](const TItem& u) { return u.USER; },
             [&](const TItem& u) { run3(run, u); });
    };
    def.CreatePasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        // The password is shown masked: a log is no place for it.
        Pass(
            run, list, txt::UserPassword, Any<TItem>,
            [](const TItem& u) { return u.USER + ":" + std::string(u.PASS.empty() ? 0 : 8, '*'); },
            [&](const TItem& u) {
                LogLine("");
                run3(run, u);
            });
    };
    def.NameLine = [](const TItem& u) { return std::string(txt::PrefixUser) + u.USER; };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        const auto& u = *run.Current;
        // The texts carry the derived password: the log shows it masked.
        auto shown = [&](const std::string& text) {
            std::string line = ExecuteChanges(text, true, false);
            if (u.PASS.empty()) return line;
            for (size_t at = line.find(u.PASS); at != std::string::npos; at = line.find(u.PASS, at + 8))
                line.replace(at, u.PASS.size(), "********");
            return line;
        };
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
    if (TrimRight(ADescription.KEY_TYPE) == "DOMAIN") {
        const std::string quoted = "\"" + ADescription.KEY + "\"";
        const std::string head = "COMMENT ON DOMAIN " + quoted;
        const std::string renameKey = "|" + quoted + "|";
        for (const auto& [key, value] : FChangeTypes) {
            if (key != renameKey || value.empty()) continue;
            if (script.rfind(head, 0) == 0) script = "COMMENT ON DOMAIN " + value + script.substr(head.size());
            if (ATargetDomain) *ATargetDomain = value;
            break;
        }
    }
    return ExecuteChanges(script, true, false);
}

void TStruct_Controller::ConvertDescription() {
    using TList = TStructDescription_Model_List;
    using TItem = TStructDescription_Model;
    TStepDef<TList, TItem> def;
    def.Header = txt::HeaderDescriptions;
    def.SaveLine = txt::SaveDescriptions;
    def.LoadLine = txt::LoadListDescriptions;
    def.RunDrop = false;
    def.Reader = FStructDescription_DAO;
    def.Initial = FStructDescription_Model;
    def.Load = [this](TTypeAction a) { return FStructDescription_DAO->LoadList(a); };
    auto name = [](const TItem& d) { return d.KEY_TYPE + "." + d.KEY; };
    def.CreatePasses = [=, this](TStepRun<TItem>& run, const TList* list) {
        std::vector<std::string> describedDomains;
        Pass(run, list, txt::Description, Any<TItem>, name, [&](const TItem& d) {
            std::string targetDomain;
            const std::string script = DescriptionScript(d, &targetDomain);
            if (!targetDomain.empty()) {
                // Several source domains may have become one target domain:
                // the first description stays, the others are named here.
                if (std::find(describedDomains.begin(), describedDomains.end(), targetDomain) !=
                    describedDomains.end()) {
                    LogLine(std::string(txt::PrefixDescription) + name(d) + " not written: its domain is now " +
                            targetDomain + ", which already has the description of another domain.");
                    LogLine("");
                    return;
                }
                describedDomains.push_back(targetDomain);
            }
            ExecuteScript(*run.Connection, script);
        });
    };
    def.NameLine = [=](const TItem& d) { return std::string(txt::PrefixDescription) + name(d); };
    def.ScriptLines = [this](const TStepRun<TItem>& run) {
        return std::vector<std::string>{DescriptionScript(*run.Current, nullptr)};
    };
    RunStep(def);
}

}  // namespace orvik
