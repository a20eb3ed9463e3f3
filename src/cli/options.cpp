/*
 * Turns the command line into TOptions, checks it, and builds the help and listing texts from one
 * table of option specs. Each spec names an option, its value placeholder, its help group and a
 * function that records it. Actions and a few run flags go straight into fields, while every
 * option that changes a setting is kept as a named override in command-line order.
 * ParseCommandLine walks the arguments once, checks which options may go together, and replays the
 * overrides on a scratch TSettings so that bad values fail early. ApplyOverrides replays them
 * again on the real settings once these are loaded.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <functional>

#include <fmt/format.h>

#include "engine/run_setup.h"
#include "engine/vocabulary.h"

namespace orvik::cli {

namespace {

// Hidden options are for the shell's completion; --help leaves them out.
enum class TGroup { Action, Settings, Source, Target, Run, Output, Hidden };

// One row of the option table: Name is matched whole against the text before any =, and Apply
// receives the options and the value, which is empty for a flag.
struct TOptionSpec {
    std::string_view Name;
    std::string_view Argument;  // empty: a flag
    TGroup Group;
    std::string_view Help;
    std::function<void(TOptions&, const std::string&)> Apply;
};

// Accepts only a plain decimal count of 0 or more that fits std::int64_t: "12" gives 12, while "",
// "12x", " 12", "+12", "-1" or a number past the type's range all throw.
std::int64_t CheckRows(const std::string& AValue) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(AValue.data(), AValue.data() + AValue.size(), value);
    if (AValue.empty() || ec != std::errc() || end != AValue.data() + AValue.size() || value < 0)
        throw TUsageError(fmt::format("--check-rows needs a whole number of rows, 0 or more, not \"{}\"", AValue));
    return value;
}

// An option that changes one setting: kept in order, applied to the
// settings once they are read.
auto Override(std::string_view AName) {
    // The override's name is a copy of AName, and ApplyOverrides matches it against its own list
    // of names, so an option built with a name missing there is accepted and then changes nothing.
    return [AName](TOptions& AOptions, const std::string& AValue) {
        AOptions.Overrides.emplace_back(std::string(AName), AValue);
    };
}

// The value is ignored, since every action option is a flag; ParseCommandLine allows only one of
// them per command line.
auto SetAction(TAction AAction) {
    return [AAction](TOptions& AOptions, const std::string&) { AOptions.Action = AAction; };
}

// Built once on first use; the order of the rows is the order of --help within each group and of
// the option listing.
const std::vector<TOptionSpec>& Specs() {
    static const std::vector<TOptionSpec> specs{
        {"--process", "", TGroup::Action,
         "Convert: the drop phase and the create phase of the selected kinds (\"Processar\"). The default.",
         SetAction(TAction::Process)},
        {"--test-source", "", TGroup::Action, "Test the source connection.", SetAction(TAction::TestSource)},
        {"--test-target", "", TGroup::Action, "Test the target connection.", SetAction(TAction::TestTarget)},
        {"--create-target", "", TGroup::Action,
         "Create the target database with isql (\"Criar base de dados de destino\").",
         SetAction(TAction::CreateTarget)},
        {"--drop-target", "", TGroup::Action,
         "Drop the target database with isql (\"Excluir base de dados de destino\"). Asks nothing.",
         SetAction(TAction::DropTarget)},
        {"--check", "", TGroup::Action,
         "Pre-flight check: run the create phase of the selected kinds, the change dictionary applied, on a "
         "scratch database made with the target's settings (on the target's server, or embedded in a temporary "
         "folder) and dropped afterwards, going on past every failure. Reports every object that would fail, "
         "with its statement, the server's message and a class, failures caused by an earlier one under it, "
         "the dictionary lines that would fix a problem, and what converts with a difference. The source is "
         "only read; the target is never opened.",
         SetAction(TAction::Check)},

        {"--settings", "FILE", TGroup::Settings,
         "The settings file (sections \"Check\" and \"Edit\" as the window writes them). It is read, never "
         "written. Default: the window's file, orvik-console.ini beside this program when its folder is "
         "writable and not a system folder (/usr, /bin, /sbin, /lib, /opt, /etc), otherwise "
         "$XDG_CONFIG_HOME/orvik-converter/orvik-console.ini (~/.config when XDG_CONFIG_HOME is not set).",
         [](TOptions& o, const std::string& v) { o.SettingsFile = v; }},
        {"--system", "NAME", TGroup::Settings,
         "The system short name (any name). It selects the change dictionary ChangeTypesNAME.txt in the current "
         "folder and the derived passwords; with the target user SYSDBA the target password is the one derived "
         "from NAME unless the environment gives one. Default: the system of the settings file.",
         [](TOptions& o, const std::string& v) { o.System = v; }},

        {"--source-path", "PATH", TGroup::Source, "Database file of the source.", Override("--source-path")},
        {"--source-host", "HOST", TGroup::Source,
         "Server of the source; empty (--source-host=) opens the file without a server (embedded).",
         Override("--source-host")},
        {"--source-port", "PORT", TGroup::Source, "Port of the source's server.", Override("--source-port")},
        {"--source-user", "USER", TGroup::Source, "User of the source.", Override("--source-user")},
        {"--source-client", "LIBRARY", TGroup::Source, "Firebird 2 client library of the source.",
         Override("--source-client")},

        {"--target-path", "PATH", TGroup::Target, "Database file of the target.", Override("--target-path")},
        {"--target-host", "HOST", TGroup::Target,
         "Server of the target; empty (--target-host=) opens the file without a server (embedded).",
         Override("--target-host")},
        {"--target-port", "PORT", TGroup::Target, "Port of the target's server.", Override("--target-port")},
        {"--target-user", "USER", TGroup::Target, "User of the target.", Override("--target-user")},
        {"--target-client", "LIBRARY", TGroup::Target, "Firebird 3 client library of the target.",
         Override("--target-client")},
        {"--isql", "PROGRAM", TGroup::Target, "Firebird 3's isql, for creating and dropping the target.",
         Override("--isql")},

        {"--kinds", "LIST", TGroup::Run,
         "Object kinds, separated by commas: constraints, data, domains, exceptions, generators, procedures, "
         "tables, triggers, users, views, descriptions, functions, privileges, all, none. A name with + or - in "
         "front adds it to or removes it from the settings' choice; a list with any plain name starts from "
         "nothing (all,-data: everything but the rows). functions (external functions) go with domains and "
         "privileges (the source's roles and privileges) with users, as in the window, unless named "
         "themselves (domains,-functions; functions alone).",
         Override("--kinds")},
        {"--drop-phase", "", TGroup::Run, "Run the drop phase (\"Excluir os itens selecionados\").",
         Override("--drop-phase")},
        {"--no-drop-phase", "", TGroup::Run, "Do not run the drop phase.", Override("--no-drop-phase")},
        {"--create-phase", "", TGroup::Run, "Run the create phase (\"Processar os itens selecionados\").",
         Override("--create-phase")},
        {"--no-create-phase", "", TGroup::Run, "Do not run the create phase.", Override("--no-create-phase")},
        {"--change-sysdba", "", TGroup::Run,
         "Give the target's SYSDBA the password derived from the system name (\"Alterar a senha do SYSDBA\").",
         Override("--change-sysdba")},
        {"--no-change-sysdba", "", TGroup::Run, "Leave the target's SYSDBA password alone.",
         Override("--no-change-sysdba")},
        {"--table", "NAME", TGroup::Run, "Copy the rows of this table only (TODAS or empty: every table).",
         Override("--table")},
        {"--records", "N", TGroup::Run, "Rows per committed batch of the data copy (below 1: 1).",
         Override("--records")},
        {"--resume", "", TGroup::Run,
         "Continue the copy of a run that was interrupted: no drop phase, and the create phase starts at the rows. "
         "A table the target holds whole is skipped, a table with a primary key goes on after the last key the "
         "target holds, a table without one is emptied and copied again; the steps after the rows (roles, users, "
         "constraints, descriptions) follow as selected. The kinds must include data.",
         [](TOptions& o, const std::string&) { o.Resume = true; }},
        {"--timeout", "SECONDS", TGroup::Run,
         "How long a server may leave the run without an answer (or take to accept a connection) before the run "
         "ends with an error (setting \"Timeout\", default 60).",
         Override("--timeout")},
        {"--jobs", "N", TGroup::Run,
         "Workers of the data copy, each with its own attachments to the source and the target (setting "
         "\"Jobs\"; below 1 or not given: the cores, at most 4; at most 16). Each table or key range is read in a "
         "transaction of its own, so the source must not change during the run.",
         Override("--jobs")},
        {"--dry-run", "", TGroup::Run,
         "Read the source and write the converted create-phase script (every text in run order, the change "
         "dictionary applied) for isql instead of running it; no target is touched and no row is copied.",
         [](TOptions& o, const std::string&) { o.DryRun = true; }},
        {"--script", "FILE", TGroup::Run, "The dry run's script. Default: DryRunNAME.sql in the current folder.",
         [](TOptions& o, const std::string& v) { o.ScriptFile = v; }},
        {"--check-rows", "N", TGroup::Run,
         "With --check: copy the first N rows of every table (in key order) to the scratch database, so that "
         "refused rows and values that do not fit show too. Default: 0, no rows.",
         [](TOptions& o, const std::string& v) { o.CheckRows = CheckRows(v); }},
        {"--prompt-passwords", "", TGroup::Run,
         "Ask for the passwords on the terminal (without echo) even when the environment or the settings file "
         "gives them.",
         [](TOptions& o, const std::string&) { o.PromptPasswords = true; }},

        {"--summary", "FILE", TGroup::Output,
         "The run summary's file. Default: RunSummaryNAME.txt beside the change dump file (the current folder).",
         [](TOptions& o, const std::string& v) { o.SummaryFile = v; }},
        {"--summary-json", "FILE", TGroup::Output,
         "Also write the run summary as JSON to FILE, for scripts and CI jobs (verdict and reasons, per kind read "
         "and created, per table source rows, copied and refused, each step's time, warnings; a versioned shape "
         "documented in docs/run-summary.md). Written at the end of every run, also a failed one.",
         [](TOptions& o, const std::string& v) { o.SummaryJsonFile = v; }},
        {"--report", "FILE", TGroup::Output,
         "With --check: also write the report as JSON to FILE (the text goes to standard output): every problem "
         "with its class, statement, message, root and dependents, the suggested dictionary lines, the rows "
         "tried and the differences.",
         [](TOptions& o, const std::string& v) { o.ReportFile = v; }},
        {"--help", "", TGroup::Output, "Show this text.", [](TOptions& o, const std::string&) { o.Help = true; }},

        {"--list-options", "", TGroup::Hidden, "", [](TOptions& o, const std::string&) { o.ListOptions = true; }},
        {"--list-kinds", "", TGroup::Hidden, "", [](TOptions& o, const std::string&) { o.ListKinds = true; }},
    };
    return specs;
}

// A linear search of the table by exact name; -h is the only short form, an alias of --help.
const TOptionSpec* FindSpec(std::string_view AName) {
    if (AName == "-h") AName = "--help";
    for (const auto& spec : Specs())
        if (spec.Name == AName) return &spec;
    return nullptr;
}

// Compares in lower case, so --Source-Password, --senha or --db-pwd all match. It is asked only
// for names that match no option, so that the answer says where passwords come from instead of a
// plain unknown option.
bool MentionsPassword(std::string_view AName) {
    std::string lower(AName);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("passw") != std::string::npos || lower.find("senha") != std::string::npos ||
           lower.find("pwd") != std::string::npos;
}

// Turns the zero-based index into the position a user counts: index 2 reads "argument 3".
std::string Ordinal(std::size_t AIndex) { return fmt::format("argument {}", AIndex + 1); }

// A kind without a box of its own is chosen apart when named, and follows
// its box again after "all" or "none".
bool SetKind(TSettings& ASettings, std::string_view AName, bool AValue) {
    // all and none touch every kind. Kinds with an Own setting get it cleared so they follow their
    // box again. The others get their box set to AValue for all and to its opposite for none, so
    // none with true clears every box.
    if (AName == "all" || AName == "none") {
        for (const auto& kind : KindBoxes()) {
            if (kind.Own)
                ASettings.*(kind.Own) = std::nullopt;
            else
                ASettings.*(kind.Box) = AName == "all" ? AValue : !AValue;
        }
        return true;
    }
    // A named kind sets its Own value when it has one, which takes it apart from its box,
    // otherwise its box. An unknown name returns false and leaves the settings untouched.
    for (const auto& kind : KindBoxes())
        if (kind.Name == AName) {
            if (kind.Own)
                ASettings.*(kind.Own) = AValue;
            else
                ASettings.*(kind.Box) = AValue;
            return true;
        }
    return false;
}

// Splits the list at commas, lowers each item and trims spaces from both ends: " Data, ,VIEWS"
// becomes data and views.
void ApplyKinds(TSettings& ASettings, const std::string& AList) {
    std::vector<std::string> items;
    std::string item;
    // The extra comma closes the last item, so the loop needs no step after it.
    for (const char c : AList + ",") {
        if (c == ',') {
            const auto first = item.find_first_not_of(' ');
            const auto last = item.find_last_not_of(' ');
            // last - first + 1 is the trimmed length. An item of only spaces has no first
            // character and is dropped, so ",," yields no items and ends in the error below.
            if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
            item.clear();
        } else {
            item += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    if (items.empty()) throw TUsageError("--kinds needs at least one kind (or none)");
    // Any item without a sign means the list gives the whole choice: "all,-data" first sets none,
    // then all, then clears data. Whereas "+data,-views" changes only those two kinds of the
    // settings' choice.
    const bool fromNothing =
        std::any_of(items.begin(), items.end(), [](const std::string& i) { return i[0] != '+' && i[0] != '-'; });
    if (fromNothing) SetKind(ASettings, "none", true);
    for (const auto& entry : items) {
        const bool sign = entry[0] == '+' || entry[0] == '-';
        // A lone + or - leaves an empty name, which SetKind does not know, so it fails as the
        // unknown kind "".
        const std::string name = sign ? entry.substr(1) : entry;
        if (!SetKind(ASettings, name, entry[0] != '-'))
            throw TUsageError(fmt::format("--kinds: unknown kind \"{}\"", name));
    }
}

// Takes 0 to INT_MAX; a negative, fractional, +-signed or overflowing value throws.
int Records(const std::string& AValue) {
    int value = 0;
    const auto [end, ec] = std::from_chars(AValue.data(), AValue.data() + AValue.size(), value);
    if (AValue.empty() || ec != std::errc() || end != AValue.data() + AValue.size() || value < 0)
        throw TUsageError(fmt::format("--records needs a whole number from 0 to {}, not \"{}\"", INT_MAX, AValue));
    return value;
}

// Bounded to one day at most: "0" and "86401" throw, "60" gives 60.
int Seconds(const std::string& AValue) {
    int value = 0;
    const auto [end, ec] = std::from_chars(AValue.data(), AValue.data() + AValue.size(), value);
    if (AValue.empty() || ec != std::errc() || end != AValue.data() + AValue.size() || value < 1 || value > 86400)
        throw TUsageError(fmt::format("--timeout needs a number of seconds from 1 to 86400, not \"{}\"", AValue));
    return value;
}

// Any whole number that fits int is accepted, and one below 1 becomes 0: "-3" and "0" give 0, "6"
// gives 6, "x" throws.
int Jobs(const std::string& AValue) {
    int value = 0;
    const auto [end, ec] = std::from_chars(AValue.data(), AValue.data() + AValue.size(), value);
    if (AValue.empty() || ec != std::errc() || end != AValue.data() + AValue.size())
        throw TUsageError(fmt::format("--jobs needs a whole number of workers (below 1: the default), not \"{}\"",
                                      AValue));
    return value < 1 ? 0 : value;
}

// The name is checked as text only. Blank names (spaces and tabs), control characters, DEL and
// both slashes are refused, while bytes from 0x80 up, as in UTF-8 names, pass.
void CheckSystemName(const std::string& AName) {
    const auto first = AName.find_first_not_of(" \t");
    if (first == std::string::npos) throw TUsageError("--system needs a name");
    for (const char c : AName)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '/' || c == '\\')
            throw TUsageError("--system: the name becomes part of file names; it cannot hold / \\ or control "
                              "characters");
}

// Lays words out greedily for a text whose first line already starts at column AIndent. Each word
// goes on the current line if it still fits within AWidth; otherwise a new line indented by
// AIndent begins.
std::string Wrapped(std::string_view AText, std::size_t AIndent, std::size_t AWidth) {
    std::string out;
    std::size_t column = AIndent;
    std::size_t at = 0;
    while (at < AText.size()) {
        auto end = AText.find(' ', at);
        if (end == std::string_view::npos) end = AText.size();
        const std::string_view word = AText.substr(at, end - at);
        // The first word of a line is never moved, so a word longer than the width stays on its
        // own line. With indent 28 and width 100, a line at column 95 takes a 4-letter word
        // (95+1+4=100) but not a 5-letter one.
        if (column > AIndent && column + 1 + word.size() > AWidth) {
            out += "\n" + std::string(AIndent, ' ');
            column = AIndent;
        } else if (column > AIndent) {
            // A space is written only between words on the same line; a wrapped line starts with
            // the indent alone.
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // Past the last word, end equals the size, so at goes one past it and the loop stops.
        at = end + 1;
    }
    return out;
}

}  // namespace

// Reads each argument as --name, --name=value or --name followed by its value and applies it at
// once, then checks combinations and values; every error is a TUsageError.
TOptions ParseCommandLine(const std::vector<std::string>& AArguments) {
    TOptions options;
    int actions = 0;
    for (std::size_t i = 0; i < AArguments.size(); ++i) {
        const std::string& argument = AArguments[i];
        // Everything must be an option: a bare word or a lone - stops here. A single dash with a
        // name, such as -x, goes on to the lookup and fails there unless it is -h.
        if (argument.size() < 2 || argument[0] != '-')
            throw TUsageError(fmt::format("unexpected {}: options begin with --", Ordinal(i)));
        // Only the first = splits, so --table=A=B gives the value A=B, and --source-host= gives an
        // empty value, which the help text uses for an embedded connection.
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const TOptionSpec* spec = FindSpec(name);
        if (!spec) {
            if (MentionsPassword(name))
                throw TUsageError(
                    "passwords are not taken from the command line (other users can read it): use "
                    "ORVIK_SOURCE_PASSWORD, ORVIK_TARGET_PASSWORD or ISC_PASSWORD, the settings file, or "
                    "--prompt-passwords");
            throw TUsageError(fmt::format("unknown option {}", name));
        }
        std::string value;
        // A flag given as --resume=yes is refused rather than having its value ignored.
        if (spec->Argument.empty()) {
            if (equals != std::string::npos) throw TUsageError(fmt::format("{} takes no value", spec->Name));
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else {
            // A next argument starting with -- counts as a missing value, so --table --resume
            // fails instead of taking --resume as a table name. A next argument such as -5 is
            // still taken as the value.
            if (i + 1 >= AArguments.size() || AArguments[i + 1].rfind("--", 0) == 0)
                throw TUsageError(fmt::format("{} needs a value: {} {}", spec->Name, spec->Name, spec->Argument));
            value = AArguments[++i];
        }
        // Counts action options, not distinct ones, so even --check --check fails.
        if (spec->Group == TGroup::Action && ++actions > 1)
            throw TUsageError("give one action only (--process, --test-source, --test-target, --create-target, "
                              "--drop-target or --check)");
        // Apply runs as soon as the option is read, so a repeated option overwrites an earlier
        // field, while overrides pile up in order.
        spec->Apply(options, value);
    }

    // Help and listings skip the checks below, though the errors raised while reading each
    // argument above still apply.
    if (options.Help || options.ListOptions || options.ListKinds) return options;
    if (options.System) CheckSystemName(*options.System);
    // These pairings are checked after the loop, so option order does not matter: --dry-run
    // --process and --process --dry-run are treated alike, while --dry-run with --check fails.
    if (options.DryRun && options.Action != TAction::Process) throw TUsageError("--dry-run goes with --process only");
    if (options.Resume && options.Action != TAction::Process) throw TUsageError("--resume goes with --process only");
    if (options.Resume && options.DryRun) throw TUsageError("--resume continues a copy: it cannot go with --dry-run");
    if (options.ScriptFile && !options.DryRun) throw TUsageError("--script goes with --dry-run only");
    // An empty file name from --script= is refused here; the same rule follows for --summary,
    // --summary-json, --settings and --report.
    if (options.ScriptFile && options.ScriptFile->empty()) throw TUsageError("--script needs a file name");
    if (options.SummaryFile && options.Action != TAction::Process)
        throw TUsageError("--summary goes with --process only");
    if (options.SummaryFile && options.SummaryFile->empty()) throw TUsageError("--summary needs a file name");
    if (options.SummaryJsonFile && options.Action != TAction::Process)
        throw TUsageError("--summary-json goes with --process only");
    if (options.SummaryJsonFile && options.SummaryJsonFile->empty())
        throw TUsageError("--summary-json needs a file name");
    if (options.SettingsFile && options.SettingsFile->empty()) throw TUsageError("--settings needs a file name");
    // Whether --check-rows appeared at all, alone or with =, is read from the raw arguments rather
    // than from the parsed options.
    const auto given = [&AArguments](std::string_view AName) {
        return std::any_of(AArguments.begin(), AArguments.end(), [AName](const std::string& AArgument) {
            return AArgument == AName || AArgument.rfind(std::string(AName) + "=", 0) == 0;
        });
    };
    if (given("--check-rows") && options.Action != TAction::Check)
        throw TUsageError("--check-rows goes with --check only");
    if (options.ReportFile && options.Action != TAction::Check) throw TUsageError("--report goes with --check only");
    if (options.ReportFile && options.ReportFile->empty()) throw TUsageError("--report needs a file name");
    // Values are checked here already, so that a mistake costs no
    // connection.
    TSettings probe;
    // The overrides are replayed on a default TSettings only to run Records, Seconds, Jobs and
    // ApplyKinds; the result is dropped, and main applies the same overrides again to the loaded
    // settings.
    ApplyOverrides(options, probe);
    return options;
}

// Applied in command-line order, so a later option wins: --drop-phase --no-drop-phase leaves the
// drop phase off, and each --kinds list acts on the choice left by the one before.
void ApplyOverrides(const TOptions& AOptions, TSettings& ASettings) {
    for (const auto& [name, value] : AOptions.Overrides) {
        if (name == "--source-path") ASettings.PathOrigem = value;
        else if (name == "--source-host") ASettings.HostOrigem = value;
        else if (name == "--source-port") ASettings.PortaOrigem = value;
        else if (name == "--source-user") ASettings.UsuarioOrigem = value;
        else if (name == "--source-client") ASettings.DriverOrigem = value;
        else if (name == "--target-path") ASettings.PathDestino = value;
        else if (name == "--target-host") ASettings.HostDestino = value;
        else if (name == "--target-port") ASettings.PortaDestino = value;
        else if (name == "--target-user") ASettings.UsuarioDestino = value;
        else if (name == "--target-client") ASettings.DriverDestino = value;
        else if (name == "--isql") ASettings.ISQL = value;
        else if (name == "--kinds") ApplyKinds(ASettings, value);
        else if (name == "--drop-phase") ASettings.DropSelected = true;
        else if (name == "--no-drop-phase") ASettings.DropSelected = false;
        else if (name == "--create-phase") ASettings.ExecSelected = true;
        else if (name == "--no-create-phase") ASettings.ExecSelected = false;
        else if (name == "--change-sysdba") ASettings.SuperAdmin = true;
        else if (name == "--no-change-sysdba") ASettings.SuperAdmin = false;
        else if (name == "--table") ASettings.DataTableName = value;
        else if (name == "--records") ASettings.RecordsLog = Records(value);
        else if (name == "--timeout") ASettings.Timeout = Seconds(value);
        else if (name == "--jobs") ASettings.Jobs = Jobs(value);
    }
}

// The visible option names in table order; the hidden ones are left out.
std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    for (const auto& spec : Specs())
        if (spec.Group != TGroup::Hidden) names.emplace_back(spec.Name);
    return names;
}

// One line per visible option, with its placeholder after a space, e.g. "--settings FILE"; flags
// stand alone.
std::string OptionListing() {
    std::string text;
    for (const auto& spec : Specs()) {
        if (spec.Group == TGroup::Hidden) continue;
        text += spec.Name;
        if (!spec.Argument.empty()) text += fmt::format(" {}", spec.Argument);
        text += "\n";
    }
    return text;
}

// The kind names from KindBoxes followed by all and none, the words SetKind accepts besides those
// names.
std::string KindListing() {
    std::string text;
    for (const auto& kind : KindBoxes()) text += fmt::format("{}\n", kind.Name);
    return text + "all\nnone\n";
}

// Each group's options follow its title: name and placeholder sit in a 28-column head, and the
// help is wrapped from column 28 up to 100. The hidden group has no title in the list below, so
// its options never appear.
std::string HelpText(const std::string& ADefaultSettings) {
    constexpr std::size_t kIndent = 28;
    constexpr std::size_t kWidth = 100;
    std::string text =
        "orvik-convert: moves a Firebird 2 database into a new Firebird 3 database, as the window does.\n"
        "\n"
        "usage: orvik-convert [--settings FILE] [ACTION] [OPTIONS]\n";
    const std::pair<TGroup, std::string_view> groups[] = {
        {TGroup::Action, "Actions (one; the window's buttons)"},
        {TGroup::Settings, "Settings"},
        {TGroup::Source, "Source database (Firebird 2); each option overrides one setting"},
        {TGroup::Target, "Target database (Firebird 3)"},
        {TGroup::Run, "The run"},
        {TGroup::Output, "Output"},
    };
    for (const auto& [group, title] : groups) {
        text += fmt::format("\n{}:\n", title);
        for (const auto& spec : Specs()) {
            if (spec.Group != group) continue;
            std::string head = "  " + std::string(spec.Name);
            if (!spec.Argument.empty()) head += " " + std::string(spec.Argument);
            // A head of 27 characters or fewer is padded to 28, e.g. "  --source-client LIBRARY"
            // (25) gets 3 spaces. A longer one ends its line, and the help starts on the next,
            // indented.
            if (head.size() + 1 > kIndent) head += "\n" + std::string(kIndent, ' ');
            else head += std::string(kIndent - head.size(), ' ');
            std::string help(spec.Help);
            // Only --settings gets text known at run time: the default settings file passed in by
            // the caller, left out when that string is empty.
            if (spec.Name == "--settings" && !ADefaultSettings.empty())
                help += fmt::format(" Here: {}", ADefaultSettings);
            text += head + Wrapped(help, kIndent, kWidth) + "\n";
        }
    }
    // Fixed text appended as it stands: unlike the option help, it is not passed through Wrapped,
    // so its lines keep the breaks written here.
    text += R"(
Passwords (never on the command line; none is ever printed):
  For each side, the first of: ORVIK_SOURCE_PASSWORD or ORVIK_TARGET_PASSWORD; ISC_PASSWORD (both sides);
  the target's derived SYSDBA password when --system is given and the target user is SYSDBA; the
  settings file ("SenhaOrigem", "SenhaDestino"); a prompt without echo when standard input is a
  terminal; the window's default. --prompt-passwords asks first.

What a run prints:
  The process log goes to standard output and the error log to standard error, line by line, with the
  window's texts. On a terminal the progress line is rewritten in place, with the rows per second and
  the time left while rows are copied; otherwise progress lines are thinned and every other line is
  printed once. A run ends with its summary: per object kind the items read from the source and created
  on the target, per table the rows in the source, copied and refused, and the time of every step; it is
  also written to the summary file. Rows the target refuses are listed in DataRejectsNAME.txt.
  Files of a run (ChangeTypesNAME.txt is read; ChangeTypesNAME01.txt, the summary and the rejects are
  written) live in the current folder; isql's scripts in the settings file's folder.

A check (--check):
  It prints its report instead of a run summary and writes no file of a run; the error log lists the
  problems as they come. A second interrupt ends it at once and may leave its scratch database behind
  (the process log names it when it is made).

Exit status:
  0  the error log stayed empty (a test or an action succeeded); --check: nothing would fail
  1  the error log has lines (a failed connection, step, row or action); --check: something would
     fail, or the check could not run to its end
  2  the command line cannot be run (see --help)
)";
    return text;
}

}  // namespace orvik::cli
