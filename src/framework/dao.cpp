/*
 * Maps a model's declared fields onto the columns of one query result and copies the current row
 * into a model, converting each value to the kind its field declares. A mapping is built once from
 * the field table and the dataset's columns, then Fill runs for each row. The mapping keeps a
 * reference to the field table, so that table must outlive it.
 */
#include "framework/dao.h"

#include <algorithm>
#include <cctype>

namespace veltra {

namespace {
// Names match when they have the same length and every byte is equal after toupper, so "fScript"
// equals "FSCRIPT".
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}
}  // namespace

std::string TFieldMapping::ColumnName(const std::string& fieldName) {
    // Drops the leading character, so "FSCRIPT" gives "SCRIPT". The empty check keeps substr(1)
    // from throwing on an empty name.
    return fieldName.empty() ? fieldName : fieldName.substr(1);
}

TFieldMapping::TFieldMapping(const TFieldTable& fields, const TClientDataSet& data) : FFields(fields) {
    FColumns.reserve(fields.size());
    for (const auto& field : fields) {
        // "FRefCount", in any case, never gets a column (-1), so Fill leaves it alone even when
        // the result has a "REFCOUNT" column.
        if (SameName(field.Name, "FRefCount")) {
            FColumns.push_back(-1);
            continue;
        }
        FColumns.push_back(data.FindField(ColumnName(field.Name)));
    }
}

void TFieldMapping::Fill(TVeltraModel& record, const TClientDataSet& data) const {
    for (size_t i = 0; i < FFields.size(); ++i) {
        // A -1 entry means the result has no column for this field, and the field keeps its
        // current value.
        if (FColumns[i] < 0) continue;
        const auto& field = FFields[i];
        field.Set(record, ToFieldValue(data.Value(FColumns[i]), field.Kind));
    }
}

TFieldValue ToFieldValue(const fb::Value& value, TFieldKind kind) {
    TFieldValue v;
    v.Null = value.IsNull();
    switch (kind) {
        case TFieldKind::Integer:
        case TFieldKind::Int64:
        case TFieldKind::Boolean:
        case TFieldKind::Enumeration:
            v.Int = value.AsInt64();
            break;
        case TFieldKind::Float:
            v.Float = value.AsFloat();
            break;
        case TFieldKind::String:
            v.Text = value.AsString();
            break;
        case TFieldKind::Object:
            // Object fields are never filled from a column: the value is marked null whatever the
            // column holds.
            v.Null = true;
            break;
    }
    return v;
}

}  // namespace veltra
