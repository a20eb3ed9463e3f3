// Model base: Clear over the field table.
//
// A model's data members carry their empty values as default member
// initialisers, so a freshly constructed model is already in the state that
// Clear(true) produces; the base constructor therefore does not call Clear
// (a virtual call from a base constructor would not reach the derived field
// table anyway).
//
// The base field table is empty. ModelState is a public field of the base,
// not a private field behind a property: the mapper and the table-bound
// operations work on private fields only, so it stays out of every field
// table and Clear resets it by hand.
//
// Sub-objects a model owns (a table's column list, a column's domain) are not
// in the field table either; Clear leaves them in place, so the ownership
// invariant "created by the constructor, freed by the destructor" holds.
#include "framework/model.h"

namespace veltra {

void TVeltraModel::Clear(bool ARecreate) {
    ClearLists();
    const TFieldValue empty;  // Null: every setter stores its empty value
    for (const TFieldInfo& field : Fields()) field.Set(*this, empty);
    ModelState = TModelState::msUnknown;
}

const TFieldTable& TVeltraModel::Fields() const {
    static const TFieldTable table;
    return table;
}

}  // namespace veltra
