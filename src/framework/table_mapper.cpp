/*
 * Turns a model's attributes and field table into table facts and SQL text. TRTTIUtils reads the
 * table name, key columns and typed key list from the model's class and field attributes, and
 * TTableSQL picks the column fields and turns each into a parameter value. From these it builds
 * SELECT text, literal lists and the UPDATE OR INSERT block that Save runs. SaveBlock expects a
 * TSystemTableStructure as GetTableStructure builds it; its parameters follow ColumnFields order,
 * and WriteSaveErrorLog writes them back numbered the same way.
 */
#include "framework/table_mapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "framework/controller.h"
#include "framework/database.h"
#include "framework/sql_text.h"

namespace veltra {

namespace {

// Equal only when the sizes match and every byte matches after toupper; bytes go through unsigned
// char so high UTF-8 bytes reach toupper as valid arguments.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

// Empty text counts as blank, as does text made only of spaces and control bytes.
bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; });
}

// Drops the leading "F" of the declared field name; the empty check keeps substr(1) from throwing
// std::out_of_range on an empty name.
std::string ColumnOf(const TFieldInfo& field) { return field.Name.empty() ? field.Name : field.Name.substr(1); }

bool IsIntegerKind(TFieldKind kind) { return kind == TFieldKind::Integer || kind == TFieldKind::Int64; }

// Columns whose zero means "none" in every table of the framework.
bool IsIdentifierColumn(const std::string& column) {
    return SameName(column, "USU_CODIGO") || SameName(column, "ID_CONTRATO") || SameName(column, "USUARIO");
}

}  // namespace

// ---- TRTTIUtils -------------------------------------------------------------

std::string TRTTIUtils::TypeName(const std::type_info& AType) {
    const std::string full = QualifiedClassName(AType);
    // The last "::" outside template arguments ends the namespaces.
    size_t start = 0;
    int depth = 0;
    // Depth counts open "<" and "(" so a "::" inside template arguments is skipped;
    // "app::TList<app::TItem>" sets start to 5 at depth 0, ignores the inner "::" at depth 1, and
    // gives "TList<app::TItem>". Stopping at size - 1 keeps full[i + 1] in range.
    for (size_t i = 0; i + 1 < full.size(); ++i) {
        const char c = full[i];
        if (c == '<' || c == '(') ++depth;
        else if (c == '>' || c == ')') --depth;
        else if (depth == 0 && c == ':' && full[i + 1] == ':') start = i + 2;
    }
    return full.substr(start);
}

std::string TRTTIUtils::GetTableName(const TVeltraModel& AModel) {
    const TAttTable* table = GetAttribute<TAttTable>(AModel);
    return table ? table->TableName : std::string();
}

std::vector<std::string> TRTTIUtils::GetPKColumns(const TVeltraModel& AModel) {
    std::vector<std::string> columns;
    for (const TAttPK* key : GetAttributes<TAttPK>(AModel.ClassAttributes())) columns.push_back(key->PKName);
    return columns;
}

const TFieldInfo* TRTTIUtils::FindField(const TVeltraModel& AModel, const std::string& AName) {
    for (const TFieldInfo& field : AModel.Fields())
        if (SameName(field.Name, AName)) return &field;
    return nullptr;
}

std::string TRTTIUtils::GetPKName(const TVeltraModel& AModel, char ASeparator, bool AIncludeFieldType) {
    std::string result;
    // The separator goes only between columns; keys ID (Integer) and CODE (String) with ',' give
    // "ID INTEGER,CODE VARCHAR(255)".
    for (const std::string& column : GetPKColumns(AModel)) {
        if (!result.empty()) result += ASeparator;
        result += column;
        if (!AIncludeFieldType) continue;
        const TFieldInfo* field = FindField(AModel, "F" + column);
        // Such a key column stays in the list but gets no type after its name.
        if (!field || SameName(field->Name, "FRefCount") || HasAttribute<TAttFieldRelation>(*field)) continue;
        switch (field->Kind) {
            case TFieldKind::String:
                result += fmt::format(" VARCHAR({})", PKVarcharLength);
                break;
            case TFieldKind::Integer:
                result += " INTEGER";
                break;
            case TFieldKind::Int64:
                result += " BIGINT";
                break;
            default:
                // The throw ends the whole call, so no partly typed list is returned.
                throw std::runtime_error("Tipo de chave primária não implementado!");
        }
    }
    return result;
}

TSystemTableStructure TRTTIUtils::GetTableStructure(const TVeltraModel& AModel) {
    TSystemTableStructure structure;
    structure.TableName = GetTableName(AModel);
    if (structure.TableName.empty())
        throw std::runtime_error("TableStructure para tabela/classe (" + TypeName(typeid(AModel)) +
                                 ") não implementada.");
    structure.PKFieldName = GetPKName(AModel, ',', false);
    // The typed list is built after the plain one and may throw for a key of an unsupported kind.
    structure.PKFieldNameWithType = GetPKName(AModel, ',', true);
    return structure;
}

bool TRTTIUtils::GetNullValue(const TFieldInfo& AField, TAttNullValue AAttr) {
    const bool nullID = HasAttribute<TAttNullID>(AField);
    // Any AAttr other than anvNullID is answered as anvNullIsZero.
    if (AAttr == TAttNullValue::anvNullID) return nullID;
    return IsIntegerKind(AField.Kind) && !nullID;
}

// ---- TTableSQL --------------------------------------------------------------

std::string TTableSQL::SelectByWhere(const std::string& ASelect, const std::string& ATableName,
                                     const std::string& AWhere, const std::string& AOrderBy,
                                     bool AFilterActive, const std::string& AFilterWhere) {
    std::string sql = ASelect + ATableName;
    if (!AWhere.empty()) sql += " WHERE " + AWhere;
    // The helper gets the text built so far, so the filter lands after AWhere and before ORDER BY.
    if (AFilterActive) sql += TVeltraDatabase::SQLAddWhereOrAnd(sql) + AFilterWhere;
    if (!AOrderBy.empty()) sql += " ORDER BY " + AOrderBy;
    return sql;
}

// This order fixes the order of names, values and P$ parameters in ListSQLFields and SaveBlock.
std::vector<const TFieldInfo*> TTableSQL::ColumnFields(const TVeltraModel& AModel) {
    std::vector<const TFieldInfo*> fields;
    for (const TFieldInfo& field : AModel.Fields()) {
        if (SameName(field.Name, "FRefCount")) continue;
        if (TRTTIUtils::HasAttribute<TAttFieldRelation>(field)) continue;
        fields.push_back(&field);
    }
    return fields;
}

fb::Value TTableSQL::FieldSQLValue(const TVeltraModel& AModel, const TFieldInfo& AField,
                                   const std::vector<std::string>& AKeyColumns) {
    const TFieldValue value = AField.Get(AModel);
    // A null field value is NULL for every kind, before any kind-specific rule.
    if (value.Null) return fb::Value::Null();
    switch (AField.Kind) {
        case TFieldKind::Integer:
        case TFieldKind::Int64: {
            const std::string column = ColumnOf(AField);
            // A field with TAttFK holding 0 becomes NULL, and the same field holding 7 becomes
            // Int(7); a key column is matched by name against AKeyColumns, letter case ignored.
            const bool zeroIsNull =
                TRTTIUtils::GetNullValue(AField, TAttNullValue::anvNullID) ||
                TRTTIUtils::HasAttribute<TAttFK>(AField) || IsIdentifierColumn(column) ||
                std::any_of(AKeyColumns.begin(), AKeyColumns.end(),
                            [&](const std::string& key) { return SameName(key, column); });
            if (zeroIsNull && value.Int == 0) return fb::Value::Null();
            return fb::Value::Int(value.Int);
        }
        case TFieldKind::Boolean:
            return fb::Value::Int(value.Int != 0 ? 1 : 0);
        case TFieldKind::Enumeration:
            return fb::Value::Int(value.Int);
        case TFieldKind::Float:
            // NaN and infinities become NULL, not a number.
            if (!std::isfinite(value.Float)) return fb::Value::Null();
            return fb::Value(fb::Value::Storage(value.Float));
        case TFieldKind::String:
            return fb::Value::Text(value.Text);
        case TFieldKind::Object:
            // Object fields, and any kind this switch does not name, fall through to NULL.
            break;
    }
    return fb::Value::Null();
}

std::string TTableSQL::QuotedText(const std::string& AText) { return fb::QuoteLiteral(AText); }

std::string TTableSQL::Literal(const fb::Value& AValue) {
    const auto& data = AValue.Data();
    // Null is tested before the variant alternatives; alternatives other than integer, double and
    // bool are quoted as text.
    if (AValue.IsNull()) return "NULL";
    if (auto* i = std::get_if<int64_t>(&data)) return std::to_string(*i);
    // fmt's "{}" gives the shortest text that reads back as the same double.
    if (auto* d = std::get_if<double>(&data)) return std::isfinite(*d) ? fmt::format("{}", *d) : "NULL";
    if (auto* b = std::get_if<bool>(&data)) return *b ? "1" : "0";
    return QuotedText(AValue.AsString());
}

std::string TTableSQL::ListSQLFields(const TVeltraModel& AModel, TLocalFieldsReturn ATypeReturn) {
    const std::vector<std::string> keys = TRTTIUtils::GetPKColumns(AModel);
    std::string result;
    for (const TFieldInfo* field : ColumnFields(AModel)) {
        if (ATypeReturn == TLocalFieldsReturn::lfrName)
            result += ColumnOf(*field);
        else
            result += Literal(FieldSQLValue(AModel, *field, keys));
        result += ", ";
    }
    // Removes the trailing ", " of the last field; a model with no column fields gives the empty
    // text.
    if (!result.empty()) result.resize(result.size() - 2);
    return result;
}

TSQLStatement TTableSQL::SaveBlock(const TVeltraModel& AModel, const TSystemTableStructure& AStructure,
                                   const std::string& AMatching) {
    const std::vector<std::string> keys = TRTTIUtils::GetPKColumns(AModel);
    TSQLStatement statement;
    std::string inputs;  // "P$1 TYPE OF COLUMN T.A = ?, ..."
    std::string names;   // "A, B"
    std::string values;  // ":P$1, :P$2"
    // Parameters are numbered from 1, so Params[i] binds the input P$(i + 1); fields FID and FNOME
    // of table T give "P$1 TYPE OF COLUMN T.ID = ?, P$2 TYPE OF COLUMN T.NOME = ?".
    int index = 0;
    for (const TFieldInfo* field : ColumnFields(AModel)) {
        const std::string column = ColumnOf(*field);
        const std::string param = fmt::format("P${}", ++index);
        if (index > 1) {
            inputs += ", ";
            names += ", ";
            values += ", ";
        }
        inputs += param + " TYPE OF COLUMN " + AStructure.TableName + "." + column + " = ?";
        names += column;
        values += ":" + param;
        statement.Params.push_back(FieldSQLValue(AModel, *field, keys));
    }
    const std::string& pk = AStructure.PKFieldName;
    std::string& sql = statement.SQL;
    sql = "EXECUTE BLOCK      ";
    // With no column fields the block declares no input list.
    if (!inputs.empty()) sql += "( " + inputs + " ) ";
    sql += "RETURNS ( ";
    // A blank typed key list still yields one output, ID INT, for the block to return.
    sql += IsBlank(AStructure.PKFieldNameWithType) ? " ID INT" : AStructure.PKFieldNameWithType;
    sql += ") ";
    sql += "AS                                              ";
    sql += "BEGIN                                           ";
    sql += "UPDATE OR INSERT INTO " + AStructure.TableName + " ( " + names + " ) VALUES ( " + values + " ) ";
    // An empty AMatching matches rows on the key columns.
    sql += "MATCHING (" + (AMatching.empty() ? pk : AMatching) + ") ";
    sql += " RETURNING      ";
    sql += "  " + pk + " ";
    // The RETURNS list declares output variables named after the key columns, so RETURNING writes
    // each key into the variable of the same name.
    sql += "  INTO          " + (IsBlank(pk) ? std::string(" ID") : pk) + "; ";
    // SUSPEND sends the one output row to the caller.
    sql += "  SUSPEND;      ";
    sql += "END;            ";
    return statement;
}

std::string TTableSQL::WriteSaveErrorLog(const std::string& ADirectory, const std::string& ATableName,
                                         const TSQLStatement& AStatement) {
    // The name stamp uses local time as day, month, year, then hour, minute, second; localtime_r
    // fills the caller's std::tm.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d%m%Y-%H%M%S", &local);
    const std::filesystem::path path =
        std::filesystem::path(ADirectory) / ("Erro-DAO-Save-" + ATableName + "-" + stamp + ".err");
    // trunc replaces a file of the same name; stream failures are not checked and the path is
    // returned either way.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << AStatement.SQL << "\r\n";
    // Each line is numbered like the block's P$ input it fed, so a logged value can be matched to
    // its column.
    for (size_t i = 0; i < AStatement.Params.size(); ++i)
        out << "P$" << (i + 1) << " = " << Literal(AStatement.Params[i]) << "\r\n";
    return path.string();
}

}  // namespace veltra
