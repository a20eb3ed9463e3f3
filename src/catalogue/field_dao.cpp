/*
 * Reads the columns of the connected database's tables, each with a domain model filled from its
 * own catalogue row. LoadList serves one table: it reads through LoadListSQL, then walks the
 * client dataset again to pair each column model with its row. LoadLists serves every table: it
 * streams the rows through Query callbacks into lists keyed by quoted table name. Both paths build
 * their statement with ColumnsSQL, read primary keys with KeyFieldNames and finish each column in
 * CompleteColumn. LoadCharsets separately lists the character set of each stored text column.
 */
#include "catalogue/field_dao.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "catalogue/domain_dao.h"

#include "framework/strings.h"

namespace orvik {

namespace {

// Characters pass through unsigned char, so bytes above 127 never reach std::toupper as negative
// values. Upper casing on both sides lets key names match regardless of case.
std::string Upper(std::string AText) {
    std::transform(AText.begin(), AText.end(), AText.begin(), [](unsigned char c) { return std::toupper(c); });
    return AText;
}

using veltra::TVeltraStrings;

std::string Trim(const std::string& AText) { return TVeltraStrings::Trim(AText); }

// The primary-key columns by table (its name quoted as the table reader
// gives it), upper case. AFILTER narrows the statement to one table; empty:
// the keys of every table at once.
TStructField_DAO::TKeyColumns KeyFieldNames(TDBConnection& AConnection, const std::string& AFilter) {
    // AFilter is appended after the WHERE clause as it stands, so a non-empty filter must begin
    // with AND.
    const std::string sql = Concat({
        R"( SELECT '"' || REPLACE(TRIM(C.RDB$RELATION_NAME), '"', '""') || '"' AS TABLE_NAME )",
        R"(      , TRIM(S.RDB$FIELD_NAME) AS FIELD_NAME )",
        R"(   FROM RDB$RELATION_CONSTRAINTS C )",
        R"(  INNER JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = C.RDB$INDEX_NAME) )",
        R"(  WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' )",
        AFilter,
    });
    TStructField_DAO::TKeyColumns names;
    AConnection.Query(
        sql, {}, [](const std::vector<fb::Column>&) {},
        [&names](const std::vector<fb::Value>& ARow) {
            // Every segment of a key's index adds one name, so a two-column key gives its table a
            // set of two names.
            names[ARow.at(0).AsString()].insert(Upper(Trim(ARow.at(1).AsString())));
        });
    return names;
}

// The column statement up to its table filter; the filter and the order
// follow it.
std::string ColumnsSQL(std::string_view AFilter, std::string_view AOrder) {
    // The domain's select list shares each row with the column's own fields, so one row fills both
    // models. The collation subquery yields a name only when the column's collation differs from
    // its domain's (a NULL domain collation counts as 0); otherwise it yields NULL.
    return Concat({
        R"( SELECT DISTINCT )",
        TStructDomain_DAO::GetSQLStructDomains(),
        R"(    , F.RDB$FIELD_TYPE AS FIELD_TYPE )",
        R"(    , '"' || REPLACE(TRIM(RF.RDB$FIELD_NAME), '"', '""') || '"' AS FIELD_NAME )",
        R"(    , RF.RDB$NULL_FLAG AS NULL_FLAG )",
        R"(    , RF.RDB$DESCRIPTION AS DESCRIPTION )",
        R"(    , RF.RDB$DEFAULT_SOURCE AS DEFAULT_SOURCE )",
        R"(    , T.RDB$TYPE_NAME AS TYPE_NAME )",
        R"(    , RF.RDB$FIELD_POSITION AS FIELD_POSITION )",
        R"(    , (RF.RDB$FIELD_POSITION + 1) AS DM_ID )",
        R"(    , (SELECT TRIM(CO.RDB$COLLATION_NAME) FROM RDB$COLLATIONS CO )",
        R"(        WHERE CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID )",
        R"(          AND CO.RDB$COLLATION_ID = RF.RDB$COLLATION_ID )",
        R"(          AND RF.RDB$COLLATION_ID <> COALESCE(F.RDB$COLLATION_ID, 0)) AS FIELD_COLLATION )",
        R"(    , '"' || REPLACE(TRIM(RF.RDB$RELATION_NAME), '"', '""') || '"' AS TABLE_NAME )",
        R"(  FROM RDB$RELATION_FIELDS RF )",
        R"( INNER JOIN RDB$FIELDS F ON (RF.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME) )",
        R"( INNER JOIN RDB$TYPES T ON (T.RDB$TYPE = F.RDB$FIELD_TYPE) )",
        R"( WHERE RF.RDB$RELATION_NAME NOT LIKE 'IBE%' )",
        R"(   AND T.RDB$FIELD_NAME = 'RDB$FIELD_TYPE' )",
        R"(   AND COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0 )",
        AFilter,
        AOrder,
    });
}

}  // namespace

// A system flag left NULL by an old server marks a user domain.
std::unique_ptr<TStructField_Model_List> TStructField_DAO::LoadList(TTypeAction AAction,
                                                                   const TStructTable_Model& AStructTable) {
    // Stored columns come first and computed ones last, each group in position order.
    const std::string sql = ColumnsSQL(
        Concat({R"(   AND RF.RDB$RELATION_NAME = )", NameLiteral(AStructTable.RELATION_NAME)}),
        R"( ORDER BY IIF(F.RDB$COMPUTED_SOURCE IS NULL, 0, 1), RF.RDB$FIELD_POSITION )");
    auto list = this->LoadListSQL(sql);
    // Without a list, the key query is not run at all.
    if (!list) return nullptr;
    const auto keys = KeyFieldNames(
        *this->GetConnection(), Concat({R"(    AND C.RDB$RELATION_NAME = )", NameLiteral(AStructTable.RELATION_NAME)}));
    // Each column's own row still holds its domain's columns: the mapper
    // made the models in row order, so one walk pairs every column with its
    // row.
    auto& data = this->Database().ClientDataSet();
    // The probe only supplies the domain's field list to the mapping.
    const TStructDomain_Model probe;
    const veltra::TFieldMapping domainColumns(probe.Fields(), data);
    const int tableColumn = data.FindField("TABLE_NAME");
    // The walk starts from the first row, and it stays in step only because the list holds the
    // models in row order.
    data.First();
    for (auto& field : *list) {
        CompleteColumn(*field, data, domainColumns, tableColumn, keys, AAction);
        data.Next();
    }
    return list;
}

// Views have columns too: only those of tables are read. The rows are taken
// one at a time, so a large catalogue's rows are not all held besides the
// columns made of them.
std::map<std::string, std::unique_ptr<TStructField_Model_List>> TStructField_DAO::LoadLists(TTypeAction AAction) {
    // A relation without view BLR is a table, so views are left out.
    const std::string sql = ColumnsSQL(
        Concat({
            R"(   AND EXISTS (SELECT 1 FROM RDB$RELATIONS R )",
            R"(                WHERE R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME )",
            R"(                  AND R.RDB$VIEW_BLR IS NULL) )",
        }),
        R"( ORDER BY RF.RDB$RELATION_NAME, IIF(F.RDB$COMPUTED_SOURCE IS NULL, 0, 1), RF.RDB$FIELD_POSITION )");
    // An empty filter reads the keys of every table in one query instead of one query per table.
    const auto keys = KeyFieldNames(*this->GetConnection(), std::string());
    std::map<std::string, std::unique_ptr<TStructField_Model_List>> lists;
    const TStructField_Model fieldProbe;
    const TStructDomain_Model domainProbe;
    std::vector<fb::Column> columns;
    veltra::TClientDataSet row;
    std::optional<veltra::TFieldMapping> fieldColumns;
    std::optional<veltra::TFieldMapping> domainColumns;
    int tableColumn = -1;
    this->GetConnection()->Query(
        sql, {},
        [&](const std::vector<fb::Column>& AColumns) {
            columns = AColumns;
            row.Load(columns, {});
            fieldColumns.emplace(fieldProbe.Fields(), row);
            domainColumns.emplace(domainProbe.Fields(), row);
            tableColumn = row.FindField("TABLE_NAME");
        },
        [&](const std::vector<fb::Value>& AValues) {
            // Each row replaces the dataset's contents with that single row before the models are
            // filled from it.
            row.Load(columns, {AValues});
            auto field = std::make_unique<TStructField_Model>();
            fieldColumns->Fill(*field, row);
            const std::string table = CompleteColumn(*field, row, *domainColumns, tableColumn, keys, AAction);
            // A table's list is created at its first column, and its columns keep the statement's
            // order within that table.
            auto& list = lists[table];
            if (!list) list = std::make_unique<TStructField_Model_List>();
            list->Add(std::move(field));
        });
    return lists;
}

// The column of ADATA's current row: its domain (from the same row), its
// type on the target and its key flag; returns its table's name.
std::string TStructField_DAO::CompleteColumn(TStructField_Model& AField, const veltra::TClientDataSet& AData,
                                             const veltra::TFieldMapping& ADomainColumns, int ATableColumn,
                                             const TKeyColumns& AKeys, TTypeAction AAction) {
    std::string table = AData.Value(ATableColumn).AsString();
    auto domain = std::make_unique<TStructDomain_Model>();
    ADomainColumns.Fill(*domain, AData);
    // The dialect 1 conversion runs only for a dialect 1 source. A column is logged, as its quoted
    // table and field name joined by a dot, only when its domain changed and the action has a log.
    if (Dialect1Source() && TStructDomain_DAO::FromDialect1(*domain))
        if (TDialectLog* log = DialectLog(AAction)) log->AddNumericColumn(table + "." + AField.FIELD_NAME);
    AField.SetStructDomain_Model(std::move(domain));

    const auto keys = AKeys.find(table);
    // Uses the same naming rules as the domain reader, so the column's type matches the generated
    // domain's name.
    AField.FIELD_TYPE = TStructDomain_DAO::GetDomainName(*AField.StructDomain_Model);
    // A table with no primary key has no entry in AKeys, so each of its columns gets false.
    AField.PRIMARY_KEY = keys != AKeys.end() && keys->second.contains(Upper(UnquoteIdentifier(AField.FIELD_NAME)));
    // Only a flag of 1 marks NOT NULL; a NULL or 0 flag leaves it false.
    AField.NOT_NULL = AField.NULL_FLAG == 1;
    AField.TYPE_NAME = Upper(Trim(AField.TYPE_NAME));
    return table;
}

std::vector<TColumnCharset> TStructField_DAO::LoadCharsets() {
    // Only stored columns of user tables are read, restricted to the text types the type filter
    // lists. Names here are trimmed but not quoted, unlike in the other readers, and a column with
    // no character set is reported as NONE.
    const std::string sql = Concat({
        R"( SELECT TRIM(RF.RDB$RELATION_NAME) AS TABLE_NAME )",
        R"(      , TRIM(RF.RDB$FIELD_NAME) AS COLUMN_NAME )",
        R"(      , COALESCE(TRIM(CS.RDB$CHARACTER_SET_NAME), 'NONE') AS CHARSET )",
        R"(   FROM RDB$RELATION_FIELDS RF )",
        R"(  INNER JOIN RDB$RELATIONS R ON (R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME) )",
        R"(  INNER JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE) )",
        R"(   LEFT JOIN RDB$CHARACTER_SETS CS ON (CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID) )",
        R"(  WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 )",
        R"(    AND R.RDB$VIEW_BLR IS NULL )",
        R"(    AND F.RDB$COMPUTED_SOURCE IS NULL )",
        R"(    AND (F.RDB$FIELD_TYPE IN (14, 37, 40) OR (F.RDB$FIELD_TYPE = 261 AND F.RDB$FIELD_SUB_TYPE = 1)) )",
        R"(  ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION )",
    });
    std::vector<TColumnCharset> columns;
    this->GetConnection()->Query(
        sql, {}, [](const std::vector<fb::Column>&) {},
        [&columns](const std::vector<fb::Value>& ARow) {
            // Values are taken by position: table, column, then character set.
            columns.push_back({ARow.at(0).AsString(), ARow.at(1).AsString(), ARow.at(2).AsString()});
        });
    return columns;
}

}  // namespace orvik
