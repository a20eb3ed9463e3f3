// The attribute vocabulary of the table-bound mapper operations.
//
// A model that is stored in a table of its own declares it with class
// attributes (TVeltraModel::ClassAttributes): the table, its key columns in
// order and its foreign keys. Single fields carry attributes in their entry
// of the model's field table (TFieldInfo::Attributes): a field that holds a
// related object instead of a column, a numeric identifier whose zero stands
// for NULL, a foreign-key column.
//
//     const TAttributes& ClassAttributes() const override {
//         static const TAttributes attributes{TAttTable{"CLIENTS"}, TAttPK{"ID"}};
//         return attributes;
//     }
//     const TFieldTable& Fields() const override {
//         static const TFieldTable table{
//             Field("FID", &TClient::ID),
//             Field("FCITY_ID", &TClient::CITY_ID).With(TAttFK{"FK_CLIENT_CITY", "CITY_ID", "CITIES", "ID"}),
//         };
//         return table;
//     }
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace veltra {

// Referential action of a foreign key.
enum class TRules { trNone, trCascade, trSetNull, trSetDefault };

// The table of a model; the first one declared counts.
struct TAttTable {
    std::string TableName;
};

// One primary-key column; several make a compound key, in declaration order.
struct TAttPK {
    std::string PKName;
};

// A foreign key: the column FKColumn of the model's table refers to the
// column PKColumn of the table PKName.
struct TAttFK {
    std::string FKName;
    std::string FKColumn;
    std::string PKName;
    std::string PKColumn;
    TRules RuleDelete = TRules::trNone;
    TRules RuleUpdate = TRules::trNone;
};

// The field holds a related object, not a column of the table.
struct TAttFieldRelation {};

// The field is a numeric identifier: a zero in it is written as NULL.
struct TAttNullID {};

// Which null marker a field check looks for (TRTTIUtils::GetNullValue):
// anvNullID the TAttNullID marker (zero stands for NULL), anvNullIsZero a
// numeric field without it (NULL reads and writes as zero).
enum class TAttNullValue { anvNullID, anvNullIsZero };

// What TVeltraDAO::GetListSQLFields lists: the column names or the values.
enum class TLocalFieldsReturn { lfrName, lfrValue };

using TAttribute = std::variant<TAttTable, TAttPK, TAttFK, TAttFieldRelation, TAttNullID>;
using TAttributes = std::vector<TAttribute>;

// The first attribute of class A in the list, or nullptr.
template <class A>
const A* GetAttribute(const TAttributes& AAttributes) {
    for (const TAttribute& attribute : AAttributes)
        if (const A* found = std::get_if<A>(&attribute)) return found;
    return nullptr;
}

template <class A>
bool HasAttribute(const TAttributes& AAttributes) {
    return GetAttribute<A>(AAttributes) != nullptr;
}

// Every attribute of class A in the list, in declaration order.
template <class A>
std::vector<const A*> GetAttributes(const TAttributes& AAttributes) {
    std::vector<const A*> result;
    for (const TAttribute& attribute : AAttributes)
        if (const A* found = std::get_if<A>(&attribute)) result.push_back(found);
    return result;
}

// What the mapper knows of a model's table.
struct TSystemTableStructure {
    std::string TableName;
    std::string PKFieldName;          // key columns joined with ","
    std::string PKFieldNameWithType;  // "ID INTEGER,CODE VARCHAR(255)"
    std::string RequiredFields;       // not filled by the mapper
};

}  // namespace veltra
