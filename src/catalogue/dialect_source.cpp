/*
 * Collects what a dialect 1 source's catalogue says about operand types and uses it while
 * preparing the source's texts for dialect 3. TDialectCatalogue reads column, dependency,
 * parameter and domain data once, at construction. ForTable, ForObject and ValueResolver wrap that
 * data into resolvers that give an operand's kind. Dialect3Text rewrites a text's double-quoted
 * literals and passes the rewrite count, together with the divisions judged by a resolver, to a
 * TDialectLog. The log keeps per-object counts, deduplicated divisions and numeric columns, and
 * calls a listener after each addition.
 */
#include "catalogue/dialect_source.h"

#include <regex>
#include <stdexcept>

#include <fmt/format.h>

#include "framework/sql_text.h"

namespace orvik {

namespace {

using fb::Concat;

// Catalogue type codes.
constexpr int kSmallint = 7, kInteger = 8, kFloat = 10, kDFloat = 11, kBigint = 16, kDouble = 27;

// Only ASCII letters are changed; every other byte is kept as it is.
std::string Upper(std::string AText) {
    for (auto& c : AText)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return AText;
}

// The kind of a type written in a declaration (DECLARE VARIABLE X type).
TOperandKind DeclaredKind(const std::string& AType, const std::map<std::string, TOperandKind>& ADomains) {
    // Only the first word of the type reaches this function, so DOUBLE PRECISION arrives as
    // DOUBLE. NUMERIC and DECIMAL count as exact because they are exact on the target. Any other
    // name is looked up as a domain, and a type such as VARCHAR is unknown.
    static const std::set<std::string> exact{"SMALLINT", "INTEGER", "INT", "BIGINT", "NUMERIC", "DECIMAL"};
    static const std::set<std::string> approximate{"DOUBLE", "FLOAT", "REAL"};
    if (exact.contains(AType)) return TOperandKind::tokExact;
    if (approximate.contains(AType)) return TOperandKind::tokApproximate;
    const auto domain = ADomains.find(AType);
    return domain != ADomains.end() ? domain->second : TOperandKind::tokUnknown;
}

// The variables a PSQL text declares, with their kinds.
std::map<std::string, TOperandKind> DeclaredVariables(std::string_view AText,
                                                      const std::map<std::string, TOperandKind>& ADomains) {
    // Group 1 is the variable name, group 2 marks TYPE OF, and group 3 is the first word that
    // follows. Matching ignores case.
    static const std::regex declaration(R"(\bDECLARE\s+(?:VARIABLE\s+)?([A-Za-z][A-Za-z0-9_$]*)\s+(TYPE\s+OF\s+)?([A-Za-z][A-Za-z0-9_$]*))",
                                        std::regex::icase);
    std::map<std::string, TOperandKind> variables;
    const std::string text(AText);
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
        const std::string type = Upper((*it)[3].str());
        // TYPE OF COLUMN T.C: not looked up.
        const bool column = (*it)[2].matched && type == "COLUMN";
        // With TYPE OF D, group 3 is the domain name, so it goes through the domain lookup. A name
        // declared twice keeps the kind of its last declaration.
        variables[Upper((*it)[1].str())] = column ? TOperandKind::tokUnknown : DeclaredKind(type, ADomains);
    }
    return variables;
}

}  // namespace

// ---- the log ------------------------------------------------------------------

void TDialectLog::Clear() {
    FRewrites.clear();
    FNumericColumns.clear();
    FDivisions.clear();
    // FSeen is cleared too, so a division logged before Clear is reported again afterwards.
    FSeen.clear();
}

void TDialectLog::Add(const std::string& AObject, int ARewrites, const std::vector<TIntegerDivision>& ADivisions) {
    // The count replaces any earlier count for the object instead of adding to it, so a text read
    // twice counts once. A zero erases the entry, which keeps Texts limited to objects with
    // rewrites.
    if (ARewrites > 0)
        FRewrites[AObject] = ARewrites;
    else
        FRewrites.erase(AObject);
    std::vector<TDialectDivision> added;
    for (const auto& division : ADivisions) {
        // The key is object, line and expression. A second read of the same text adds nothing,
        // while the same expression on another line is kept.
        if (!FSeen.emplace(AObject, division.Line, division.Expression).second) continue;
        added.push_back({AObject, division.Line, division.Expression, division.Certain()});
        FDivisions.push_back(added.back());
    }
    // The listener is called even when nothing new was added, so it can refresh its totals after
    // every text.
    if (FOnAdded) FOnAdded(added);
}

void TDialectLog::AddNumericColumn(const std::string& AObject) {
    // A set, so the same object name given twice counts once.
    FNumericColumns.insert(AObject);
    if (FOnAdded) FOnAdded({});
}

int TDialectLog::Rewrites() const {
    int count = 0;
    for (const auto& [object, rewrites] : FRewrites) count += rewrites;
    return count;
}

// Entries that would be zero are erased in Add, so this counts only objects with at least one
// rewrite.
int TDialectLog::Texts() const { return static_cast<int>(FRewrites.size()); }

std::string DivisionWarning(const TDialectDivision& ADivision) {
    return ADivision.Certain
               ? fmt::format("integer division in {}, line {}: {} - both operands are exact, so the target drops the "
                             "remainder that dialect 1 kept",
                             ADivision.Object, ADivision.Line, ADivision.Expression)
               : fmt::format("possible integer division in {}, line {}: {} - an operand's type is not known; if both "
                             "are exact, the target drops the remainder that dialect 1 kept",
                             ADivision.Object, ADivision.Line, ADivision.Expression);
}

// ---- kinds ----------------------------------------------------------------------

TOperandKind TargetKind(int AFieldType, int AFieldScale) {
    // Example: (27, -2) is exact because the target declares it NUMERIC. (27, 0) stays
    // approximate. Character and other types are unknown.
    switch (AFieldType) {
        case kSmallint:
        case kInteger:
        case kBigint: return TOperandKind::tokExact;
        case kDouble: return AFieldScale != 0 ? TOperandKind::tokExact : TOperandKind::tokApproximate;
        case kFloat:
        case kDFloat: return TOperandKind::tokApproximate;
        default: return TOperandKind::tokUnknown;
    }
}

TDialectCatalogue::TDialectCatalogue(veltra::TDBConnection& AConnection) {
    // The scale is read from the column after the type. A NULL type, which the first query gives
    // computed and expression columns, yields unknown without reading the scale.
    auto kind = [](const std::vector<fb::Value>& ARow, std::size_t AType) {
        return ARow.at(AType).IsNull() ? TOperandKind::tokUnknown
                                       : TargetKind(ARow.at(AType).AsInteger(), ARow.at(AType + 1).AsInteger());
    };
    auto query = [&](const std::string& ASql, const std::function<void(const std::vector<fb::Value>&)>& ARow) {
        // The empty list passes no parameters. The column callback ignores the column
        // descriptions, so only rows matter.
        AConnection.Query(ASql, {}, [](const std::vector<fb::Column>&) {}, ARow);
    };

    // A computed column, or a view's column that is an expression, has the
    // type dialect 1 gave its expression, which the target does not keep.
    query(Concat({
              R"( SELECT TRIM(RF.RDB$RELATION_NAME) AS RELATION_NAME )",
              R"(      , TRIM(RF.RDB$FIELD_NAME) AS FIELD_NAME )",
              R"(      , IIF(F.RDB$COMPUTED_BLR IS NULL AND (R.RDB$VIEW_BLR IS NULL OR RF.RDB$BASE_FIELD IS NOT NULL), )",
              R"(            F.RDB$FIELD_TYPE, NULL) AS FIELD_TYPE )",
              R"(      , F.RDB$FIELD_SCALE AS FIELD_SCALE )",
              R"(   FROM RDB$RELATION_FIELDS RF )",
              R"(  INNER JOIN RDB$RELATIONS R ON (R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME) )",
              R"(  INNER JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE) )",
              R"(  WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 )",
          }),
          [&](const std::vector<fb::Value>& ARow) {
              FColumns[ARow.at(0).AsString()][ARow.at(1).AsString()] = kind(ARow, 2);
          });
    // DISTINCT keeps one entry per object and relation, even when the object uses several columns
    // of that relation.
    query(Concat({
              R"( SELECT DISTINCT TRIM(D.RDB$DEPENDENT_NAME) AS DEPENDENT_NAME )",
              R"(      , TRIM(D.RDB$DEPENDED_ON_NAME) AS DEPENDED_ON_NAME )",
              R"(   FROM RDB$DEPENDENCIES D )",
              R"(  WHERE D.RDB$DEPENDED_ON_TYPE = 0 )",
          }),
          [&](const std::vector<fb::Value>& ARow) { FReads[ARow.at(0).AsString()].push_back(ARow.at(1).AsString()); });
    // No system filter applies here, so parameters of every procedure are loaded.
    query(Concat({
              R"( SELECT TRIM(PP.RDB$PROCEDURE_NAME) AS PROCEDURE_NAME )",
              R"(      , TRIM(PP.RDB$PARAMETER_NAME) AS PARAMETER_NAME )",
              R"(      , F.RDB$FIELD_TYPE AS FIELD_TYPE )",
              R"(      , F.RDB$FIELD_SCALE AS FIELD_SCALE )",
              R"(   FROM RDB$PROCEDURE_PARAMETERS PP )",
              R"(  INNER JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE) )",
          }),
          [&](const std::vector<fb::Value>& ARow) {
              FParameters[ARow.at(0).AsString()][ARow.at(1).AsString()] = kind(ARow, 2);
          });
    // Computed domains are left out, so a variable declared with one resolves as unknown.
    query(Concat({
              R"( SELECT TRIM(F.RDB$FIELD_NAME) AS FIELD_NAME )",
              R"(      , F.RDB$FIELD_TYPE AS FIELD_TYPE )",
              R"(      , F.RDB$FIELD_SCALE AS FIELD_SCALE )",
              R"(   FROM RDB$FIELDS F )",
              R"(  WHERE COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0 )",
              R"(    AND F.RDB$COMPUTED_BLR IS NULL )",
          }),
          [&](const std::vector<fb::Value>& ARow) { FDomains[ARow.at(0).AsString()] = kind(ARow, 1); });
}

// "QTD", "T.QTD", "NEW.QTD", ":V": a local name (parameter or variable)
// first, then a column of the named relation or of the relations read.
TOperandKind TDialectCatalogue::Resolve(const std::string& AName, const std::vector<std::string>& ARelations,
                                        const std::map<std::string, TOperandKind>& ALocals) const {
    std::string name = AName;
    // Removing a leading colon lets ":V" and "V" resolve alike.
    if (!name.empty() && name.front() == ':') name.erase(0, 1);
    // The last dot separates the column, so "T.QTD" gives qualifier "T" and column "QTD".
    const auto dot = name.rfind('.');
    const std::string qualifier = dot == std::string::npos ? std::string() : name.substr(0, dot);
    const std::string column = dot == std::string::npos ? name : name.substr(dot + 1);
    if (qualifier.empty())
        if (const auto local = ALocals.find(column); local != ALocals.end()) return local->second;
    // A qualifier that names a known relation decides alone: a column missing from it is unknown,
    // with no fallback to the other relations.
    if (const auto relation = FColumns.find(qualifier); !qualifier.empty() && relation != FColumns.end()) {
        const auto found = relation->second.find(column);
        return found != relation->second.end() ? found->second : TOperandKind::tokUnknown;
    }
    // An alias, NEW or OLD: the relations' columns of that name, when they agree.
    bool seen = false;
    TOperandKind kind = TOperandKind::tokUnknown;
    for (const auto& relationName : ARelations) {
        const auto relation = FColumns.find(relationName);
        if (relation == FColumns.end()) continue;
        const auto found = relation->second.find(column);
        if (found == relation->second.end()) continue;
        // Example: if T has QTD exact and V has QTD approximate, the second match disagrees and
        // the result is unknown. A name found in no relation also stays unknown.
        if (seen && found->second != kind) return TOperandKind::tokUnknown;
        seen = true;
        kind = found->second;
    }
    return kind;
}

TOperandResolver TDialectCatalogue::ForTable(const std::string& ARelation) const {
    // The resolver captures this, so the catalogue must outlive every resolver it returns.
    return [this, relations = std::vector<std::string>{ARelation}](const std::string& AName) {
        return Resolve(AName, relations, {});
    };
}

TOperandResolver TDialectCatalogue::ForObject(const std::string& AObject, const std::string& AOwnTable,
                                              std::string_view AText) const {
    std::vector<std::string> relations;
    // The own table comes first. Order does not change the result, because any disagreement gives
    // unknown.
    if (!AOwnTable.empty()) relations.push_back(AOwnTable);
    if (const auto reads = FReads.find(AObject); reads != FReads.end())
        relations.insert(relations.end(), reads->second.begin(), reads->second.end());
    std::map<std::string, TOperandKind> locals = DeclaredVariables(AText, FDomains);
    if (const auto parameters = FParameters.find(AObject); parameters != FParameters.end())
        locals.insert(parameters->second.begin(), parameters->second.end());
    return [this, relations = std::move(relations), locals = std::move(locals)](const std::string& AName) {
        return Resolve(AName, relations, locals);
    };
}

TOperandResolver ValueResolver(TOperandKind AKind) {
    // Only the exact name VALUE matches; every other name, including columns, is unknown.
    return [AKind](const std::string& AName) { return AName == "VALUE" ? AKind : TOperandKind::tokUnknown; };
}

// ---- texts ----------------------------------------------------------------------

std::string Dialect3Text(const std::string& AObject, const std::string& AText, const TOperandResolver& AResolver,
                         TDialectLog* ALog) {
    TQuotedText quoted = RewriteDoubleQuotedLiterals(AText);
    // A text cut inside a string or comment is refused before anything is logged.
    if (quoted.End != TDialectTextEnd::tdeComplete)
        throw std::runtime_error(fmt::format(
            "The text of {} ends inside a {} that opens on its line {}: the source's catalogue holds it damaged or "
            "cut, and it cannot be made ready for dialect 3.",
            AObject, quoted.End == TDialectTextEnd::tdeInString ? "string" : "comment", quoted.OpenLine));
    // Divisions are searched for in AText as given, not in the rewritten text, so their lines are
    // those of the source's own text.
    if (ALog) ALog->Add(AObject, quoted.Rewrites, FindIntegerDivisions(AText, AResolver));
    return std::move(quoted.Text);
}

}  // namespace orvik
