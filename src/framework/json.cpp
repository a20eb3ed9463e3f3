/*
 * Converts result rows and models to nlohmann::json and reads a model back. Rows go by column
 * type: numeric columns become JSON numbers through NumberOf, others their text. Models go through
 * their field table, reading with Get and writing with Set, and skip a field named FREFCOUNT in
 * any letter case. FillJSONObjectFromModelObject names pairs by column (declared name minus first
 * character) and writes Booleans as 0 or 1. ModelToJSON keeps declared names, writes true or false
 * and adds the type name; that is the form JSONToModel reads.
 */
#include "framework/json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <typeinfo>

#include "framework/table_mapper.h"

namespace veltra {

namespace {

using nlohmann::json;

// Only the listed integer and floating types count; every other type, including any type not named
// here, goes out as text.
bool IsNumericColumn(fb::SqlType type) {
    switch (type) {
        case fb::SqlType::Short:
        case fb::SqlType::Long:
        case fb::SqlType::Int64:
        case fb::SqlType::Float:
        case fb::SqlType::Double:
        case fb::SqlType::D_Float:
            return true;
        default:
            return false;
    }
}

// NULL becomes JSON null; an int64_t stays exact; a scaled value with scale 0 is its raw integer,
// and any other scale is read back from the value's decimal text with std::stod.
json NumberOf(const fb::Value& value) {
    if (value.IsNull()) return nullptr;
    const auto& data = value.Data();
    if (auto* i = std::get_if<int64_t>(&data)) return *i;
    if (auto* s = std::get_if<fb::Scaled>(&data)) {
        if (s->Scale == 0) return s->Value;
        return std::stod(value.AsString());  // the decimal text reads back exactly
    }
    const double d = value.AsFloat();
    // JSON has no NaN or infinity, so such a value becomes null.
    return std::isfinite(d) ? json(d) : json(nullptr);
}

// FUSER_NAME gives USER_NAME; an empty name is returned as it is, since substr(1) would throw on
// it.
std::string ColumnOf(const TFieldInfo& field) { return field.Name.empty() ? field.Name : field.Name.substr(1); }

// Only the field's characters are upper-cased before comparing; the size check must come first,
// because it is what keeps std::equal inside the name.
bool IsRefCount(const TFieldInfo& field) {
    static const std::string name = "FREFCOUNT";
    return field.Name.size() == name.size() &&
           std::equal(field.Name.begin(), field.Name.end(), name.begin(),
                      [](unsigned char a, unsigned char b) { return std::toupper(a) == b; });
}

}  // namespace

json TVeltraJSON::RegistroArray(TClientDataSet& AClientDataSet) {
    json array = json::array();
    // The data set is already at its end, so the result is [null] rather than an empty array.
    if (AClientDataSet.Eof()) {
        array.push_back(nullptr);
        return array;
    }
    for (; !AClientDataSet.Eof(); AClientDataSet.Next())
        array.push_back(FillJSONObjectFromClientDataSet(AClientDataSet));
    return array;
}

json TVeltraJSON::FillJSONObjectFromClientDataSet(const TClientDataSet& AClientDataSet) {
    try {
        json object = json::object();
        for (int i = 0; i < AClientDataSet.FieldCount(); ++i) {
            const fb::Column& column = AClientDataSet.Field(i);
            const fb::Value& value = AClientDataSet.Value(i);
            // Pairs are keyed by column name, so a later column with the same name replaces the
            // value of an earlier one.
            object[column.Name] = IsNumericColumn(column.Type) ? NumberOf(value) : json(value.AsString());
        }
        return object;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro no FillJSONObject.") + "\r\n" + e.what());
    }
}

json TVeltraJSON::FillJSONObjectFromModelObject(const TVeltraModel& ARecord) {
    json object = json::object();
    for (const TFieldInfo& field : ARecord.Fields()) {
        if (IsRefCount(field)) continue;
        const TFieldValue value = field.Get(ARecord);
        // The pair is created before the null check so that a null field still appears, as null.
        json& pair = object[ColumnOf(field)];
        if (value.Null) {
            pair = nullptr;
            continue;
        }
        switch (field.Kind) {
            case TFieldKind::Integer:
            case TFieldKind::Int64:
            // Booleans go out as 0 or 1 here, whereas ModelToJSON writes true or false.
            case TFieldKind::Boolean:
            case TFieldKind::Enumeration:
                pair = value.Int;
                break;
            case TFieldKind::Float:
                pair = std::isfinite(value.Float) ? json(value.Float) : json(nullptr);
                break;
            case TFieldKind::String:
                pair = value.Text;
                break;
            // Object fields carry no value in JSON and always become null.
            case TFieldKind::Object:
                pair = nullptr;
                break;
        }
    }
    return object;
}

json TVeltraJSON::ModelToJSON(const TVeltraModel* ARecord) {
    if (!ARecord) return nullptr;
    json fields = json::object();
    for (const TFieldInfo& field : ARecord->Fields()) {
        if (IsRefCount(field)) continue;
        const TFieldValue value = field.Get(*ARecord);
        // The key is the declared name, e.g. "FID", which is the name JSONToModel looks up.
        json& pair = fields[field.Name];
        if (value.Null) {
            pair = nullptr;
            continue;
        }
        switch (field.Kind) {
            case TFieldKind::Integer:
            case TFieldKind::Int64:
            case TFieldKind::Enumeration:
                pair = value.Int;
                break;
            case TFieldKind::Boolean:
                pair = value.Int != 0;
                break;
            case TFieldKind::Float:
                pair = std::isfinite(value.Float) ? json(value.Float) : json(nullptr);
                break;
            case TFieldKind::String:
                pair = value.Text;
                break;
            case TFieldKind::Object:
                pair = nullptr;
                break;
        }
    }
    // TVeltraModel is polymorphic, so typeid of the dereferenced pointer gives the model's most
    // derived class.
    return json{{"type", TRTTIUtils::TypeName(typeid(*ARecord))}, {"fields", std::move(fields)}};
}

void TVeltraJSON::JSONToModel(const json& AJSON, TVeltraModel& ARecord) {
    // contains is checked before the const operator[], which must not be given a key that is
    // absent.
    if (!AJSON.is_object() || !AJSON.contains("fields") || !AJSON["fields"].is_object())
        throw std::runtime_error("JSONToModel: the JSON has no object \"fields\".");
    const json& fields = AJSON["fields"];
    for (const TFieldInfo& field : ARecord.Fields()) {
        if (IsRefCount(field)) continue;
        const auto found = fields.find(field.Name);
        // A field absent from the JSON keeps its value; JSON keys that match no field are ignored.
        if (found == fields.end()) continue;
        const json& item = *found;
        TFieldValue value;
        // For JSON null, Null stays set and the field's setter stores its empty value.
        value.Null = item.is_null();
        bool suits = true;
        if (!value.Null) {
            switch (field.Kind) {
                case TFieldKind::Integer:
                case TFieldKind::Int64:
                case TFieldKind::Enumeration:
                case TFieldKind::Boolean:
                    // Integer-like fields accept a Boolean or an integer: true gives 1 and 7 gives
                    // 7, while 7.5 or 7.0 parse as floating numbers, do not suit and throw.
                    if (item.is_boolean()) value.Int = item.get<bool>() ? 1 : 0;
                    else if (item.is_number_integer()) value.Int = item.get<int64_t>();
                    else suits = false;
                    break;
                case TFieldKind::Float:
                    // Float fields accept any number, integers included.
                    if (item.is_number()) value.Float = item.get<double>();
                    else suits = false;
                    break;
                case TFieldKind::String:
                    if (item.is_string()) value.Text = item.get<std::string>();
                    else suits = false;
                    break;
                case TFieldKind::Object:
                    // An object field is set to its empty value whatever the JSON holds there.
                    value.Null = true;
                    break;
            }
        }
        // Fields earlier in the table have already been set when this throws, so the model can be
        // left partly filled.
        if (!suits)
            throw std::runtime_error("JSONToModel: the value of " + field.Name + " does not suit the field.");
        field.Set(ARecord, value);
    }
}

}  // namespace veltra
