/*
 * Builds one data statement per user table from the table reader's list. For a copy this is the
 * SELECT of the stored columns ordered by the primary key; for a drop it is a DELETE FROM. Each
 * model also names the table, its unquoted column names and its key columns. Key columns come from
 * one catalogue query mapped by trimmed table name, and each table finds its entry by its unquoted
 * name.
 */
#include "catalogue/data_dao.h"

#include <map>
#include <vector>

#include "catalogue/table_dao.h"

#include "framework/strings.h"

namespace orvik {

namespace {

using veltra::TVeltraStrings;

std::string Trim(const std::string& AText) { return TVeltraStrings::Trim(AText); }

// The primary key columns of every table, in key order, asked once.
std::map<std::string, std::vector<std::string>> KeyColumns(TDBConnection& AConnection) {
    // Rows are ordered by table and then segment position, so each vector lists key columns in key
    // order. Tables without a primary key get no entry.
    const std::string sql = Concat({
        R"( SELECT TRIM(C.RDB$RELATION_NAME) AS RELATION_NAME )",
        R"(      , TRIM(S.RDB$FIELD_NAME) AS FIELD_NAME )",
        R"(   FROM RDB$RELATION_CONSTRAINTS C )",
        R"(  INNER JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = C.RDB$INDEX_NAME) )",
        R"(  WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' )",
        R"(  ORDER BY C.RDB$RELATION_NAME, S.RDB$FIELD_POSITION )",
    });
    std::map<std::string, std::vector<std::string>> keys;
    AConnection.Query(
        sql, {}, [](const std::vector<fb::Column>&) {},
        [&keys](const std::vector<fb::Value>& ARow) { keys[ARow.at(0).AsString()].push_back(ARow.at(1).AsString()); });
    return keys;
}

}  // namespace

// The tables and their columns come from the table reader; computed columns
// are never copied.
std::unique_ptr<TStructData_Model_List> TStructData_DAO::LoadList(TTypeAction AAction) {
    auto list = std::make_unique<TStructData_Model_List>();
    {
        TStructTable_DAO tables(this->GetConnection());
        auto tableList = tables.LoadList(AAction, false);
        if (tableList) {
            std::map<std::string, std::vector<std::string>> keys;
            // Key columns are fetched only when they can be used: not for a drop, and not when
            // there is no table.
            if (AAction != TTypeAction::ttaDrop && !tableList->Empty()) keys = KeyColumns(*this->GetConnection());
            for (auto& table : *tableList) {
                if (!table->StructField_Model_List) continue;
                std::string columns;
                std::vector<std::string> names;
                for (auto& field : *table->StructField_Model_List) {
                    // Computed columns have a non-empty DM_COMPUTED and are left out of both the
                    // SELECT and COLUMNS.
                    if (!field->StructDomain_Model->DM_COMPUTED.empty()) continue;
                    if (!columns.empty()) columns += " , ";
                    columns += field->FIELD_NAME;
                    names.push_back(UnquoteIdentifier(field->FIELD_NAME));
                }
                // A table whose every column is computed gets no model at all.
                if (columns.empty()) continue;

                TStructData_Model& data = *list->New();
                data.SCRIPT = " SELECT " + columns + " FROM " + table->RELATION_NAME;
                // ORDER BY is added only when the table reader gives a primary-key field list;
                // otherwise rows come unordered.
                if (!Trim(table->PRIMARY_FIELD_NAME).empty()) data.SCRIPT += " ORDER BY " + table->PRIMARY_FIELD_NAME;
                data.KEY = table->RELATION_NAME;
                data.TABLE_NAME = UnquoteIdentifier(table->RELATION_NAME);
                data.COLUMNS = std::move(names);
                if (const auto found = keys.find(data.TABLE_NAME); found != keys.end())
                    data.KEY_COLUMNS = found->second;
            }
        }
    }

    // The drop form replaces each SELECT with DELETE FROM on the table name held in KEY.
    if (AAction == TTypeAction::ttaDrop)
        for (auto& data : *list)
            if (!data->SCRIPT.empty()) data->SCRIPT = "DELETE FROM " + data->KEY + ";";
    return list;
}

}  // namespace orvik
