/*
 * Reads the user tables of the connected database and writes a CREATE TABLE text for each from its
 * columns, plus COMMENT ON statements for the table and its columns. Columns come from one field
 * reader call for all tables, matched by quoted relation name. A dialect 1 source has its computed
 * and default texts converted first. The drop form reads the same way but turns each script into a
 * DROP TABLE and clears the other fields.
 */
#include "catalogue/table_dao.h"

#include <optional>
#include <string_view>

#include "catalogue/field_dao.h"
#include "catalogue/own_objects.h"

#include "framework/strings.h"

namespace orvik {

namespace {

using veltra::TVeltraStrings;

std::string Trim(const std::string& AText) { return TVeltraStrings::Trim(AText); }

constexpr std::string_view kLineBreak = "\r\n";

}  // namespace

// A system flag left NULL by an old server marks a user table.
std::unique_ptr<TStructTable_Model_List> TStructTable_DAO::LoadList(TTypeAction AAction, bool AWithFields) {
    // Views, tables of other relation types, PLG$ tables and the run-state table are left out.
    // PRIMARY_FIELD_NAME lists the primary key columns, each in double quotes.
    const std::string sql = Concat({
        R"( SELECT )",
        R"(       R.RDB$RELATION_ID AS RELATION_ID )",
        R"(     , R.RDB$SYSTEM_FLAG AS SYSTEM_FLAG )",
        R"(     , '"' || REPLACE(TRIM(R.RDB$RELATION_NAME), '"', '""') || '"' AS RELATION_NAME )",
        R"(     , R.RDB$RELATION_TYPE AS RELATION_TYPE )",
        R"(     , )",
        R"(       (SELECT )",
        R"(              LIST('"' || REPLACE(FIELD_NAME, '"', '""') || '"') )",
        R"(         FROM (SELECT )",
        R"(                     TRIM(S.RDB$FIELD_NAME) AS FIELD_NAME )",
        R"(                FROM RDB$RELATION_CONSTRAINTS C )",
        R"(               INNER JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = C.RDB$INDEX_NAME) )",
        R"(               WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' )",
        R"(                 AND C.RDB$RELATION_NAME = R.RDB$RELATION_NAME )",
        R"(               ORDER BY S.RDB$FIELD_POSITION)) AS PRIMARY_FIELD_NAME )",
        R"(     , R.RDB$DESCRIPTION AS SCRIPT_DESCRIPTION )",
        R"(  FROM RDB$RELATIONS R )",
        R"( WHERE (COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0) )",
        R"(   AND (COALESCE(R.RDB$RELATION_TYPE, 0) = 0) )",
        R"(   AND R.RDB$RELATION_NAME NOT LIKE 'PLG$%' )",
        R"(   AND R.RDB$RELATION_NAME <> )", QuoteLiteral(RunStateTable),
        R"(   AND (R.RDB$VIEW_BLR IS NULL)    )",
    });

    auto list = this->LoadListSQL(sql);
    if (!list) return nullptr;

    TStructField_DAO fields(this->GetConnection());
    fields.SetDialectLog(FDialectLog);
    // A dialect 1 source: computed columns and defaults get their strings
    // in single quotes.
    std::optional<TDialectCatalogue> dialect1;
    if (Dialect1Source()) dialect1.emplace(*this->GetConnection());
    // One call loads the columns of every table. A table with no entry gets an empty list, which
    // gives a CREATE TABLE with no columns.
    auto columns = fields.LoadLists(AAction);
    for (auto& table : *list) {
        auto found = columns.find(table->RELATION_NAME);
        table->SetStructField_Model_List(found != columns.end() ? std::move(found->second)
                                                                : std::make_unique<TStructField_Model_List>());
        // Reset for each table and set to 1 as soon as one of its columns is computed.
        table->COMPUTED_BY = 0;

        const std::string relation = Trim(table->RELATION_NAME);
        std::string lines;
        for (auto& field : *table->StructField_Model_List) {
            if (dialect1) {
                const std::string column = relation + "." + field->FIELD_NAME;
                // The resolver takes the bare table name, so the quotes kept in RELATION_NAME are
                // removed first.
                const TOperandResolver names = dialect1->ForTable(UnquoteIdentifier(relation));
                std::string& computed = field->StructDomain_Model->DM_COMPUTED;
                if (!computed.empty())
                    computed = Dialect3Text("the computed column " + column, computed, names, DialectLog(AAction));
                if (!field->DEFAULT_SOURCE.empty())
                    field->DEFAULT_SOURCE = Dialect3Text("the default of column " + column, field->DEFAULT_SOURCE,
                                                         names, DialectLog(AAction));
            }
            // Each column becomes one line: a primary key field "ID" of type INTEGER gives '"ID"
            // INTEGER NOT NULL \r\n'. A computed column puts COMPUTED BY and its expression where
            // the type would be and never gets a collation.
            std::string line = field->FIELD_NAME + " ";
            if (!field->StructDomain_Model->DM_COMPUTED.empty()) {
                line += " COMPUTED BY " + field->StructDomain_Model->DM_COMPUTED;
                table->COMPUTED_BY = 1;
            } else {
                line += field->FIELD_TYPE;
            }
            if (!field->DEFAULT_SOURCE.empty()) line += " " + field->DEFAULT_SOURCE;
            if (field->NOT_NULL || field->PRIMARY_KEY) line += " NOT NULL ";
            // A collation the column declares over its domain's.
            if (field->StructDomain_Model->DM_COMPUTED.empty() && !field->FIELD_COLLATION.empty())
                line += " COLLATE " + QuoteIdentifier(field->FIELD_COLLATION);
            line += kLineBreak;
            // Every line after the first is prefixed with a comma, so the list has no trailing
            // comma.
            lines += (lines.empty() ? "" : ", ") + line;

            field->SCRIPT_DESCRIPTION =
                field->DESCRIPTION.empty()
                    ? std::string()
                    : "COMMENT ON COLUMN " + relation + "." + Trim(field->FIELD_NAME) + " IS " + QuoteLiteral(field->DESCRIPTION) + ";";
        }

        table->SCRIPT = "CREATE TABLE " + relation + " ( " + std::string(kLineBreak) + lines + std::string(kLineBreak) + " );";
        // A description made only of blanks gives no COMMENT ON statement.
        table->SCRIPT_DESCRIPTION = Trim(table->SCRIPT_DESCRIPTION).empty()
                                        ? std::string()
                                        : "COMMENT ON TABLE " + relation + " IS " + QuoteLiteral(table->SCRIPT_DESCRIPTION) + ";";
    }

    // The drop form still builds the full texts above. It then replaces each one with DROP TABLE
    // and the quoted name, and clears the key list, the description and the relation type.
    if (AAction == TTypeAction::ttaDrop) {
        for (auto& table : *list) {
            if (!table->SCRIPT.empty()) table->SCRIPT = "DROP TABLE " + table->RELATION_NAME + ";";
            table->PRIMARY_FIELD_NAME.clear();
            table->SCRIPT_DESCRIPTION.clear();
            table->RELATION_TYPE = 0;
        }
    }
    return list;
}

}  // namespace orvik
