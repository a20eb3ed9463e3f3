#include "catalogue/data_dao.h"

#include "catalogue/table_dao.h"

namespace orvik {

namespace {

// Without the blanks and control characters at either end.
std::string Trim(const std::string& AText) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0, last = AText.size();
    while (first < last && blank(AText[first])) ++first;
    while (last > first && blank(AText[last - 1])) --last;
    return AText.substr(first, last - first);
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
            for (auto& table : *tableList) {
                if (!table->StructField_Model_List) continue;
                std::string columns;
                for (auto& field : *table->StructField_Model_List) {
                    if (!field->StructDomain_Model->DM_COMPUTED.empty()) continue;
                    if (!columns.empty()) columns += " , ";
                    columns += field->FIELD_NAME;
                }
                if (columns.empty()) continue;

                TStructData_Model& data = *list->New();
                data.SCRIPT = " SELECT " + columns + " FROM " + table->RELATION_NAME;
                if (!Trim(table->PRIMARY_FIELD_NAME).empty()) data.SCRIPT += " ORDER BY " + table->PRIMARY_FIELD_NAME;
                data.KEY = table->RELATION_NAME;
            }
        }
    }

    if (AAction == TTypeAction::ttaDrop)
        for (auto& data : *list)
            if (!data->SCRIPT.empty()) data->SCRIPT = "DELETE FROM " + data->KEY + ";";
    return list;
}

}  // namespace orvik
