// The table-bound side of the mapper: what a model's attributes say about its
// table (TRTTIUtils) and the statements the mapper builds from them.
//
// Every entry of a model's field table is a private field of the model: its
// declared name is "F" + column name. Members that are not columns (the
// model state, owned sub-objects) stay out of the field table, so they never
// reach a statement.
//
// Values of a model never become SQL text in the statements that run: Save
// sends them as parameters of its block. GetListSQLFields(lfrValue) still
// gives the values as SQL literals for callers that want the text; those are
// written so that no value can change what a statement does (texts quoted
// with their quotes doubled, numbers as numbers, NULL as NULL).
#pragma once

#include <string>
#include <typeinfo>
#include <vector>

#include "framework/attributes.h"
#include "framework/fb_client.h"
#include "framework/model.h"

namespace veltra {

// The length written after " VARCHAR(" for a text key column in the typed
// key list (the RETURNS list of Save's block).
inline constexpr int PKVarcharLength = 255;

class TRTTIUtils {
public:
    // The class name without its namespaces: "TClientModel".
    static std::string TypeName(const std::type_info& AType);

    // TableName of the model's first TAttTable, or the empty text.
    static std::string GetTableName(const TVeltraModel& AModel);
    template <class T>
    static std::string GetTableName() {
        T probe;
        return GetTableName(probe);
    }

    // The model's TAttPK columns in declaration order, joined with
    // ASeparator. With AIncludeFieldType each column whose field F + column
    // is in the field table (and holds no related object) is followed by its
    // SQL type: " VARCHAR(255)", " INTEGER" or " BIGINT"; a key field of any
    // other kind throws std::runtime_error("Tipo de chave primária não
    // implementado!").
    static std::string GetPKName(const TVeltraModel& AModel, char ASeparator, bool AIncludeFieldType);
    template <class T>
    static std::string GetPKName(char ASeparator, bool AIncludeFieldType) {
        T probe;
        return GetPKName(probe, ASeparator, AIncludeFieldType);
    }

    // Table name, key columns and typed key columns. Throws
    // std::runtime_error("TableStructure para tabela/classe (<class>) não
    // implementada.") when the model declares no table.
    static TSystemTableStructure GetTableStructure(const TVeltraModel& AModel);
    template <class T>
    static TSystemTableStructure GetTableStructure() {
        T probe;
        return GetTableStructure(probe);
    }

    // The key columns of the model, in declaration order.
    static std::vector<std::string> GetPKColumns(const TVeltraModel& AModel);

    // The field-table entry with the declared name AName (letter case
    // ignored), or nullptr.
    static const TFieldInfo* FindField(const TVeltraModel& AModel, const std::string& AName);

    template <class A>
    static bool HasAttribute(const TFieldInfo& AField) {
        return veltra::HasAttribute<A>(AField.Attributes);
    }
    template <class A>
    static const A* GetAttribute(const TFieldInfo& AField) {
        return veltra::GetAttribute<A>(AField.Attributes);
    }
    template <class A>
    static bool HasAttribute(const TVeltraModel& AModel) {
        return veltra::HasAttribute<A>(AModel.ClassAttributes());
    }
    template <class A>
    static const A* GetAttribute(const TVeltraModel& AModel) {
        return veltra::GetAttribute<A>(AModel.ClassAttributes());
    }

    // anvNullID: the field carries TAttNullID. anvNullIsZero: the field is
    // numeric (integer or 64-bit integer) and does not carry it.
    static bool GetNullValue(const TFieldInfo& AField, TAttNullValue AAttr);
};

// A statement text with the values of its '?' parameters.
struct TSQLStatement {
    std::string SQL;
    std::vector<fb::Value> Params;
};

// Statements and pieces of statements of the table-bound operations.
class TTableSQL {
public:
    // ASelect ("SELECT FIRST 1 * FROM " or "SELECT * FROM ") + table, then
    // " WHERE " + AWhere when given, then the filter joined with " WHERE " or
    // " AND " when AFilterActive, then " ORDER BY " + AOrderBy when given.
    static std::string SelectByWhere(const std::string& ASelect, const std::string& ATableName,
                                     const std::string& AWhere, const std::string& AOrderBy,
                                     bool AFilterActive, const std::string& AFilterWhere);

    // The fields of the model that are columns of its table, in order:
    // everything but FRefCount and fields with TAttFieldRelation.
    static std::vector<const TFieldInfo*> ColumnFields(const TVeltraModel& AModel);

    // The value a field gives to its column. Integer fields holding 0 are
    // NULL when they are a key column, carry TAttNullID or TAttFK, or are
    // the columns USU_CODIGO, ID_CONTRATO or USUARIO; Booleans are 1 or 0,
    // enumerations their ordinal.
    static fb::Value FieldSQLValue(const TVeltraModel& AModel, const TFieldInfo& AField,
                                   const std::vector<std::string>& AKeyColumns);

    // Column names or SQL literals of the column fields, joined with ", ".
    static std::string ListSQLFields(const TVeltraModel& AModel, TLocalFieldsReturn ATypeReturn);

    // The UPDATE OR INSERT block of Save, the values as parameters
    // (declared with the types of their columns). Its one row holds the key
    // columns as they are after the statement.
    static TSQLStatement SaveBlock(const TVeltraModel& AModel, const TSystemTableStructure& AStructure,
                                   const std::string& AMatching);

    // "'" + text with every "'" doubled + "'".
    static std::string QuotedText(const std::string& AText);
    // NULL, a decimal integer, a decimal number (NULL when not finite), or a
    // quoted text.
    static std::string Literal(const fb::Value& AValue);

    // Writes the statement of a failed Save to ADirectory/"Erro-DAO-Save-" +
    // table + "-" + ddmmyyyy-hhnnss + ".err" (its parameters on the lines
    // after it). Returns the file's path; failures to write are ignored.
    static std::string WriteSaveErrorLog(const std::string& ADirectory, const std::string& ATableName,
                                         const TSQLStatement& AStatement);
};

}  // namespace veltra
