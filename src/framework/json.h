// JSON forms of result rows and models.
//
// Rows: one object per row, a pair per column named like the column; numeric
// columns are numbers (null for NULL), every other column the string of its
// text. Models: a pair per field named like its column; integer, Boolean,
// enumeration and floating-point fields are numbers, strings strings.
//
// ModelToJSON / JSONToModel carry a whole model and read it back:
//     {"type": "TClientModel", "fields": {"FID": 7, "FNAME": "Ana", "FACTIVE": true}}
// with the fields under their declared names, Booleans as true/false.
#pragma once

#include <nlohmann/json.hpp>

#include "framework/database.h"
#include "framework/model.h"

namespace veltra {

class TVeltraJSON {
public:
    // One object per row from the current row to the end (the data set is
    // then at its end); an array with one null when it is already there.
    static nlohmann::json RegistroArray(TClientDataSet& AClientDataSet);

    // The current row. Throws std::runtime_error("Erro no FillJSONObject."
    // + "\r\n" + the failure's message) when the row cannot be read.
    static nlohmann::json FillJSONObjectFromClientDataSet(const TClientDataSet& AClientDataSet);

    static nlohmann::json FillJSONObjectFromModelObject(const TVeltraModel& ARecord);

    // null for no model.
    static nlohmann::json ModelToJSON(const TVeltraModel* ARecord);

    // Fills ARecord from the "fields" of AJSON (the form of ModelToJSON):
    // fields that are absent keep their values, null gives the empty value.
    // Throws std::runtime_error when AJSON is not that form or a value does
    // not suit its field.
    static void JSONToModel(const nlohmann::json& AJSON, TVeltraModel& ARecord);
};

}  // namespace veltra
