#include "catalogue/field_dao.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
#include <unordered_set>

#include "catalogue/domain_dao.h"

#include "framework/strings.h"

namespace orvik {

namespace {

std::string Upper(std::string AText) {
    std::transform(AText.begin(), AText.end(), AText.begin(), [](unsigned char c) { return std::toupper(c); });
    return AText;
}

using veltra::TVeltraStrings;

std::string Trim(const std::string& AText) { return TVeltraStrings::Trim(AText); }

// The primary-key columns by table (its name quoted as the table reader
// gives it), upper case. AFILTER narrows the statement to one table; empty:
// the keys of every table at once.
std::map<std::string, std::unordered_set<std::string>> KeyFieldNames(TDBConnection& AConnection,
                                                                     const std::string& AFilter) {
    const std::string sql = Concat({
        R"( SELECT '"' || REPLACE(TRIM(C.RDB$RELATION_NAME), '"', '""') || '"' AS TABLE_NAME )",
        R"(      , TRIM(S.RDB$FIELD_NAME) AS FIELD_NAME )",
        R"(   FROM RDB$RELATION_CONSTRAINTS C )",
        R"(  INNER JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = C.RDB$INDEX_NAME) )",
        R"(  WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' )",
        AFilter,
    });
    std::map<std::string, std::unordered_set<std::string>> names;
    AConnection.Query(
        sql, {}, [](const std::vector<fb::Column>&) {},
        [&names](const std::vector<fb::Value>& ARow) {
            names[ARow.at(0).AsString()].insert(Upper(Trim(ARow.at(1).AsString())));
        });
    return names;
}

// The column statement up to its table filter; the filter and the order
// follow it.
std::string ColumnsSQL(std::string_view AFilter, std::string_view AOrder) {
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
    const std::string sql = ColumnsSQL(
        Concat({R"(   AND RF.RDB$RELATION_NAME = )", NameLiteral(AStructTable.RELATION_NAME)}),
        R"( ORDER BY IIF(F.RDB$COMPUTED_SOURCE IS NULL, 0, 1), RF.RDB$FIELD_POSITION )");
    auto list = this->LoadListSQL(sql);
    if (!list) return nullptr;
    CompleteColumns(*list, AAction,
                    KeyFieldNames(*this->GetConnection(),
                                  Concat({R"(    AND C.RDB$RELATION_NAME = )", NameLiteral(AStructTable.RELATION_NAME)})));
    return list;
}

// Views have columns too: only those of tables are read.
std::map<std::string, std::unique_ptr<TStructField_Model_List>> TStructField_DAO::LoadLists(TTypeAction AAction) {
    const std::string sql = ColumnsSQL(
        Concat({
            R"(   AND EXISTS (SELECT 1 FROM RDB$RELATIONS R )",
            R"(                WHERE R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME )",
            R"(                  AND R.RDB$VIEW_BLR IS NULL) )",
        }),
        R"( ORDER BY RF.RDB$RELATION_NAME, IIF(F.RDB$COMPUTED_SOURCE IS NULL, 0, 1), RF.RDB$FIELD_POSITION )");
    std::map<std::string, std::unique_ptr<TStructField_Model_List>> lists;
    auto all = this->LoadListSQL(sql);
    if (!all) return lists;
    const auto tables = CompleteColumns(*all, AAction, KeyFieldNames(*this->GetConnection(), std::string()));
    // The rows come table by table: each column goes to its table's list.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        auto& list = lists[tables[i]];
        if (!list) list = std::make_unique<TStructField_Model_List>();
        list->Add(std::move(all->Items()[i]));
    }
    return lists;
}

// Each column's own row still holds its domain's columns and its table's
// name: the mapper made the models in row order, so one walk pairs every
// column with its row.
std::vector<std::string> TStructField_DAO::CompleteColumns(
    TStructField_Model_List& AList, TTypeAction AAction,
    const std::map<std::string, std::unordered_set<std::string>>& AKeys) {
    auto& data = this->Database().ClientDataSet();
    const TStructDomain_Model probe;
    const veltra::TFieldMapping domainColumns(probe.Fields(), data);
    const int tableColumn = data.FindField("TABLE_NAME");
    const std::unordered_set<std::string> none;
    const bool dialect1 = Dialect1Source();
    std::vector<std::string> tables;
    tables.reserve(static_cast<std::size_t>(AList.Count()));
    data.First();
    for (auto& field : AList) {
        const std::string table = data.Value(tableColumn).AsString();
        auto domain = std::make_unique<TStructDomain_Model>();
        domainColumns.Fill(*domain, data);
        if (dialect1 && TStructDomain_DAO::FromDialect1(*domain))
            if (TDialectLog* log = DialectLog(AAction)) log->AddNumericColumn(table + "." + field->FIELD_NAME);
        field->SetStructDomain_Model(std::move(domain));
        data.Next();

        const auto keys = AKeys.find(table);
        field->FIELD_TYPE = TStructDomain_DAO::GetDomainName(*field->StructDomain_Model);
        field->PRIMARY_KEY = (keys == AKeys.end() ? none : keys->second).contains(Upper(UnquoteIdentifier(field->FIELD_NAME)));
        field->NOT_NULL = field->NULL_FLAG == 1;
        field->TYPE_NAME = Upper(Trim(field->TYPE_NAME));
        tables.push_back(table);
    }
    return tables;
}

std::vector<TColumnCharset> TStructField_DAO::LoadCharsets() {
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
            columns.push_back({ARow.at(0).AsString(), ARow.at(1).AsString(), ARow.at(2).AsString()});
        });
    return columns;
}

}  // namespace orvik
