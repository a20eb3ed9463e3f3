/*
 * Gives the catalogue models their owned sub-objects, their key lookups and their field tables. A
 * table model owns a list of its column models, and each column model owns one domain model. The
 * constructors create both empty, and the setters can replace them. The lists find an item by a
 * key with a linear scan from index 0, so the first of several items with the same key wins, and a
 * miss gives -1 or nullptr. Each model's Fields() builds its table once, as a function-local
 * static shared by every instance. The base model's entries come first and the class's own entries
 * follow, each pairing an external name with a member.
 */
#include "catalogue/models.h"

#include <initializer_list>

namespace orvik {

using veltra::Field;
using veltra::TFieldInfo;
using veltra::TFieldTable;
using veltra::TModulesModel;

namespace {

// A class's field table: its ancestors' fields first, then its own.
TFieldTable Inherit(const TFieldTable& AParent, std::initializer_list<TFieldInfo> AOwn) {
    // The copy leaves the base table, passed by const reference, untouched; the own entries are
    // appended in the order each Fields() writes them.
    TFieldTable table = AParent;
    table.insert(table.end(), AOwn.begin(), AOwn.end());
    return table;
}

// Index of the first item that APredicate accepts, scanning from 0; else -1.
template <class TList, class TPredicate>
int FirstIndex(const TList& AList, TPredicate APredicate) {
    // The scan is linear in the list's size; with duplicate keys only the lowest index is found,
    // and an empty list gives -1 at once.
    for (int index = 0; index < AList.Count(); ++index)
        if (APredicate(*AList.GetItem(index))) return index;
    return -1;
}

// AIndex comes from FirstIndex, so -1 means no match: the list is left unchanged and false is
// returned.
template <class TList>
bool DeleteAt(TList& AList, int AIndex) {
    if (AIndex < 0) return false;
    AList.Delete(AIndex);
    return true;
}

}  // namespace

// ---- owned sub-objects ------------------------------------------------------

TStructTable_Model::TStructTable_Model() : StructField_Model_List(std::make_unique<TStructField_Model_List>()) {}
TStructTable_Model::~TStructTable_Model() = default;

// Replacing the list destroys the previous one; a null AValue leaves the table with no field list,
// which the constructor never does.
void TStructTable_Model::SetStructField_Model_List(std::unique_ptr<TStructField_Model_List> AValue) {
    StructField_Model_List = std::move(AValue);
}

// Each column starts with an empty domain model of its own, so StructDomain_Model is non-null
// until a setter passes null.
TStructField_Model::TStructField_Model() : StructDomain_Model(std::make_unique<TStructDomain_Model>()) {}
TStructField_Model::~TStructField_Model() = default;

// Same rule as the table's setter: the old domain model is destroyed, and a null value is stored
// as given.
void TStructField_Model::SetStructDomain_Model(std::unique_ptr<TStructDomain_Model> AValue) {
    StructDomain_Model = std::move(AValue);
}

// ---- lookups ----------------------------------------------------------------

int TStructTable_Model_List::GetIndexByID(int32_t AID) const {
    // Matches RELATION_ID; when two table models share an ID, the first one is reported.
    return FirstIndex(*this, [AID](const TStructTable_Model& m) { return m.RELATION_ID == AID; });
}

// Gives nullptr when no table has AID, so callers must test the result before use.
TStructTable_Model* TStructTable_Model_List::GetItemByID(int32_t AID) const {
    const int index = GetIndexByID(AID);
    return index < 0 ? nullptr : GetItem(index);
}

// Removes only the first table with AID; false means none matched and nothing was deleted.
bool TStructTable_Model_List::DeleteByID(int32_t AID) { return DeleteAt(*this, GetIndexByID(AID)); }

// FIELD_NAME is compared byte for byte, so case and surrounding spaces must match the stored name
// exactly: "ID" does not find "id".
int TStructField_Model_List::GetIndexByID(const std::string& AID) const {
    return FirstIndex(*this, [&AID](const TStructField_Model& m) { return m.FIELD_NAME == AID; });
}

// Gives nullptr when no column has that exact name.
TStructField_Model* TStructField_Model_List::GetItemByID(const std::string& AID) const {
    const int index = GetIndexByID(AID);
    return index < 0 ? nullptr : GetItem(index);
}

bool TStructField_Model_List::DeleteByID(const std::string& AID) { return DeleteAt(*this, GetIndexByID(AID)); }

// Same first-match scan as the table list, keyed on DM_ID.
int TStructDomain_Model_List::GetIndexByID(int32_t AID) const {
    return FirstIndex(*this, [AID](const TStructDomain_Model& m) { return m.DM_ID == AID; });
}

TStructDomain_Model* TStructDomain_Model_List::GetItemByID(int32_t AID) const {
    const int index = GetIndexByID(AID);
    return index < 0 ? nullptr : GetItem(index);
}

// Deletes the first domain with DM_ID AID; false when none has it.
bool TStructDomain_Model_List::DeleteByID(int32_t AID) { return DeleteAt(*this, GetIndexByID(AID)); }

// The lookup is by DM_NAMENEW rather than DM_NAME, so a domain is found under that name only; -1
// when none matches.
int TStructDomain_Model_List::GetIndexByDomain(const std::string& ADomain) const {
    return FirstIndex(*this, [&ADomain](const TStructDomain_Model& m) { return m.DM_NAMENEW == ADomain; });
}

// ---- field tables -----------------------------------------------------------

const TFieldTable& TStructDomain_Model::Fields() const {
    using M = TStructDomain_Model;
    // The table is built on the first call only, under C++'s thread-safe initialisation of
    // function-local statics, and every domain model shares it. Base entries come first, then the
    // entries below in this order, so an entry added to the base shifts the position of every
    // entry after it.
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FDM_ID", &M::DM_ID),
        Field("FDM_TYPE", &M::DM_TYPE),
        Field("FDM_TYPESUB", &M::DM_TYPESUB),
        Field("FDM_NAME", &M::DM_NAME),
        Field("FDM_NAMENEW", &M::DM_NAMENEW),
        Field("FDM_FLAG", &M::DM_FLAG),
        Field("FDM_SCALE", &M::DM_SCALE),
        Field("FDM_PRECISION", &M::DM_PRECISION),
        Field("FDM_LENGTH", &M::DM_LENGTH),
        Field("FDM_SEGMENTLENGTH", &M::DM_SEGMENTLENGTH),
        Field("FDM_VALIDATION", &M::DM_VALIDATION),
        Field("FDM_COMPUTED", &M::DM_COMPUTED),
        Field("FDM_DEFAULT", &M::DM_DEFAULT),
        Field("FDM_MISSING", &M::DM_MISSING),
        Field("FDM_DESCRIPTION", &M::DM_DESCRIPTION),
        Field("FDM_SCRIPT", &M::DM_SCRIPT),
        Field("FDM_INSERT", &M::DM_INSERT),
        Field("FDM_CHARSET", &M::DM_CHARSET),
        Field("FDM_COLLATION", &M::DM_COLLATION),
        Field("FDM_CHARLENGTH", &M::DM_CHARLENGTH),
        Field("FDM_DIMENSIONS", &M::DM_DIMENSIONS),
    });
    return table;
}

const TFieldTable& TStructField_Model::Fields() const {
    using M = TStructField_Model;
    // The column model keeps its own DM_ID, listed under the same FDM_ID name as in the domain's
    // table; the owned StructDomain_Model has no entry, so it is not reached through this table.
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FDM_ID", &M::DM_ID),
        Field("FFIELD_NAME", &M::FIELD_NAME),
        Field("FFIELD_TYPE", &M::FIELD_TYPE),
        Field("FTYPE_NAME", &M::TYPE_NAME),
        Field("FNULL_FLAG", &M::NULL_FLAG),
        Field("FDESCRIPTION", &M::DESCRIPTION),
        Field("FDEFAULT_SOURCE", &M::DEFAULT_SOURCE),
        Field("FFIELD_POSITION", &M::FIELD_POSITION),
        Field("FNOT_NULL", &M::NOT_NULL),
        Field("FPRIMARY_KEY", &M::PRIMARY_KEY),
        Field("FSCRIPT", &M::SCRIPT),
        Field("FSCRIPT_DESCRIPTION", &M::SCRIPT_DESCRIPTION),
        Field("FFIELD_COLLATION", &M::FIELD_COLLATION),
    });
    return table;
}

// The owned column list has no entry, so only the members named below and the base ones are
// reached through this table.
const TFieldTable& TStructTable_Model::Fields() const {
    using M = TStructTable_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FRELATION_ID", &M::RELATION_ID),
        Field("FSYSTEM_FLAG", &M::SYSTEM_FLAG),
        Field("FRELATION_NAME", &M::RELATION_NAME),
        Field("FPRIMARY_FIELD_NAME", &M::PRIMARY_FIELD_NAME),
        Field("FRELATION_TYPE", &M::RELATION_TYPE),
        Field("FSCRIPT", &M::SCRIPT),
        Field("FSCRIPT_DESCRIPTION", &M::SCRIPT_DESCRIPTION),
        Field("FCOMPUTED_BY", &M::COMPUTED_BY),
    });
    return table;
}

const TFieldTable& TStructConstraint_Model::Fields() const {
    using M = TStructConstraint_Model;
    // ID and KEY are two separate members, listed as FID and FKEY, so either can be read by its
    // own name.
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FID", &M::ID),
        Field("FKEY", &M::KEY),
        Field("FRELATION_NAME", &M::RELATION_NAME),
        Field("FCONSTRAINT_NAME", &M::CONSTRAINT_NAME),
        Field("FCONSTRAINT_TYPE", &M::CONSTRAINT_TYPE),
        Field("FSCRIPT", &M::SCRIPT),
    });
    return table;
}

const TFieldTable& TStructData_Model::Fields() const {
    using M = TStructData_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FKEY", &M::KEY),
        Field("FSCRIPT", &M::SCRIPT),
    });
    return table;
}

const TFieldTable& TStructDependencie_Model::Fields() const {
    using M = TStructDependencie_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FDEPENDENT_NAME", &M::DEPENDENT_NAME),
        Field("FDEPENDED_ON_NAME", &M::DEPENDED_ON_NAME),
        Field("FFIELD_NAME", &M::FIELD_NAME),
        Field("FDEPENDENT_TYPE", &M::DEPENDENT_TYPE),
        Field("FDEPENDED_ON_TYPE", &M::DEPENDED_ON_TYPE),
        Field("FPACKAGE_NAME", &M::PACKAGE_NAME),
        Field("FPROCEDURE_NAME", &M::PROCEDURE_NAME),
        Field("FVIEW_NAME", &M::VIEW_NAME),
        Field("FSCRIPT", &M::SCRIPT),
    });
    return table;
}

const TFieldTable& TStructDescription_Model::Fields() const {
    using M = TStructDescription_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FKEY", &M::KEY),
        Field("FKEY_TYPE", &M::KEY_TYPE),
        Field("FSCRIPT", &M::SCRIPT),
    });
    return table;
}

const TFieldTable& TStructException_Model::Fields() const {
    using M = TStructException_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FID", &M::ID),
        Field("FEXCEPTION_NAME", &M::EXCEPTION_NAME),
        Field("FEXCEPTION_MESSAGE", &M::EXCEPTION_MESSAGE),
        Field("FSCRIPT", &M::SCRIPT),
    });
    return table;
}

// SCRIPT and SCRIPT_GRANT are separate entries, so the declaration and the GRANT that goes with it
// are reached under two names.
const TFieldTable& TStructFunction_Model::Fields() const {
    using M = TStructFunction_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FFUNCTION_NAME", &M::FUNCTION_NAME),
        Field("FMODULE_NAME", &M::MODULE_NAME),
        Field("FENTRY_POINT", &M::ENTRY_POINT),
        Field("FRETURN_ARGUMENT", &M::RETURN_ARGUMENT),
        Field("FSCRIPT", &M::SCRIPT),
        Field("FSCRIPT_GRANT", &M::SCRIPT_GRANT),
    });
    return table;
}

// Only the name and the script are listed; the generator's current value travels inside SCRIPT,
// not in a member of its own.
const TFieldTable& TStructGenerator_Model::Fields() const {
    using M = TStructGenerator_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FGENERATOR_NAME", &M::GENERATOR_NAME),
        Field("FSCRIPT", &M::SCRIPT),
    });
    return table;
}

const TFieldTable& TStructProcedure_Model::Fields() const {
    using M = TStructProcedure_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FID", &M::ID),
        Field("FKEY", &M::KEY),
        Field("FPROCEDURE_NAME", &M::PROCEDURE_NAME),
        Field("FPROCEDURE_SOURCE", &M::PROCEDURE_SOURCE),
        Field("FPARAMETER_IN_NAME", &M::PARAMETER_IN_NAME),
        Field("FPARAMETER_OUT_NAME", &M::PARAMETER_OUT_NAME),
        Field("FPARAMETER_IN_CLEAN", &M::PARAMETER_IN_CLEAN),
        Field("FPARAMETER_OUT_CLEAN", &M::PARAMETER_OUT_CLEAN),
        Field("FSOURCE", &M::SOURCE),
        Field("FCLEAN", &M::CLEAN),
        Field("FSCRIPT", &M::SCRIPT),
    });
    return table;
}

const TFieldTable& TStructPrivilege_Model::Fields() const {
    using M = TStructPrivilege_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FKEY", &M::KEY),
        Field("FOBJECT_NAME", &M::OBJECT_NAME),
        Field("FOBJECT_TYPE", &M::OBJECT_TYPE),
        Field("FGRANTEE", &M::GRANTEE),
        Field("FGRANTEE_TYPE", &M::GRANTEE_TYPE),
        Field("FSCRIPT", &M::SCRIPT),
    });
    return table;
}

const TFieldTable& TStructRole_Model::Fields() const {
    using M = TStructRole_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FKEY", &M::KEY),
        Field("FSCRIPT_ROLE", &M::SCRIPT_ROLE),
        Field("FSCRIPT_PROCEDURE", &M::SCRIPT_PROCEDURE),
        Field("FSCRIPT_CLEAN", &M::SCRIPT_CLEAN),
    });
    return table;
}

const TFieldTable& TStructTrigger_Model::Fields() const {
    using M = TStructTrigger_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FTRIGGER_NAME", &M::TRIGGER_NAME),
        Field("FTRIGGER_STATUS", &M::TRIGGER_STATUS),
        Field("FSCRIPT", &M::SCRIPT),
        Field("FSCRIPT_ACTIVE", &M::SCRIPT_ACTIVE),
        Field("FSCRIPT_INACTIVE", &M::SCRIPT_INACTIVE),
    });
    return table;
}

// The external names differ from the member names: FUSER_NAME reaches USER and FPASSWORD reaches
// PASS.
const TFieldTable& TStructUser_Model::Fields() const {
    using M = TStructUser_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FUSER_NAME", &M::USER),
        Field("FPASSWORD", &M::PASS),
        Field("FSCRIPT", &M::SCRIPT),
        Field("FSCRIPT_GRANTS", &M::SCRIPT_GRANTS),
        Field("FSCRIPT_ROLES", &M::SCRIPT_ROLES),
    });
    return table;
}

const TFieldTable& TStructView_Model::Fields() const {
    using M = TStructView_Model;
    static const TFieldTable table = Inherit(TModulesModel::Fields(), {
        Field("FVIEW_NAME", &M::VIEW_NAME),
        Field("FCLEAN", &M::CLEAN),
        Field("FSCRIPT", &M::SCRIPT),
    });
    return table;
}
}  // namespace orvik
