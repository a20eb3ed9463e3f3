#include "catalogue/field_dao.h"

#include <algorithm>
#include <cctype>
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

// The primary-key columns of the table, upper case, asked once per table.
std::unordered_set<std::string> KeyFieldNames(TDBConnection& AConnection, const std::string& ARelationName) {
    const std::string sql = Concat({
        R"( SELECT TRIM(S.RDB$FIELD_NAME) AS FIELD_NAME )",
        R"(   FROM RDB$RELATION_CONSTRAINTS C )",
        R"(  INNER JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = C.RDB$INDEX_NAME) )",
        R"(  WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' )",
        R"(    AND C.RDB$RELATION_NAME = )", NameLiteral(ARelationName),
    });
    std::unordered_set<std::string> names;
    AConnection.Query(
        sql, {}, [](const std::vector<fb::Column>&) {},
        [&names](const std::vector<fb::Value>& ARow) { names.insert(Upper(Trim(ARow.at(0).AsString()))); });
    return names;
}

}  // namespace

// A system flag left NULL by an old server marks a user domain.
std::unique_ptr<TStructField_Model_List> TStructField_DAO::LoadList(TTypeAction AAction,
                                                                   const TStructTable_Model& AStructTable) {
    const std::string sql = Concat({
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
        R"(  FROM RDB$RELATION_FIELDS RF )",
        R"( INNER JOIN RDB$FIELDS F ON (RF.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME) )",
        R"( INNER JOIN RDB$TYPES T ON (T.RDB$TYPE = F.RDB$FIELD_TYPE) )",
        R"( WHERE RF.RDB$RELATION_NAME NOT LIKE 'IBE%' )",
        R"(   AND T.RDB$FIELD_NAME = 'RDB$FIELD_TYPE' )",
        R"(   AND COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0 )",
        R"(   AND RF.RDB$RELATION_NAME = )", NameLiteral(AStructTable.RELATION_NAME),
        R"( ORDER BY IIF(F.RDB$COMPUTED_SOURCE IS NULL, 0, 1), RF.RDB$FIELD_POSITION )",
    });

    auto list = this->LoadListSQL(sql);
    if (!list) return nullptr;

    const auto keys = KeyFieldNames(*this->GetConnection(), AStructTable.RELATION_NAME);

    // Each column's own row still holds its domain's columns: the mapper made
    // the models in row order, so one walk pairs every column with its row.
    auto& data = this->Database().ClientDataSet();
    const TStructDomain_Model probe;
    const veltra::TFieldMapping domainColumns(probe.Fields(), data);
    const bool dialect1 = Dialect1Source();
    data.First();
    for (auto& field : *list) {
        auto domain = std::make_unique<TStructDomain_Model>();
        domainColumns.Fill(*domain, data);
        if (dialect1 && TStructDomain_DAO::FromDialect1(*domain))
            if (TDialectLog* log = DialectLog(AAction))
                log->AddNumericColumn(AStructTable.RELATION_NAME + "." + field->FIELD_NAME);
        field->SetStructDomain_Model(std::move(domain));
        data.Next();

        field->FIELD_TYPE = TStructDomain_DAO::GetDomainName(*field->StructDomain_Model);
        field->PRIMARY_KEY = keys.contains(Upper(UnquoteIdentifier(field->FIELD_NAME)));
        field->NOT_NULL = field->NULL_FLAG == 1;
        field->TYPE_NAME = Upper(Trim(field->TYPE_NAME));
    }
    return list;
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
