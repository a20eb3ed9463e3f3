// Structure models: one plain record per catalogue object kind, and an owning
// list per kind. Readers fill the scalar members through the field tables
// (a result column fills the field named "F" + column name); the engine reads
// them and runs their script members on the target.
//
// Every datum is a public member named as the property; its field-table name
// is "F" + that name, except for the user model, whose USER and PASS are the
// fields FUSER_NAME and FPASSWORD. Owned sub-objects (a table's column list,
// a column's domain) are not in the field tables: the mapper fills scalars
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/modules.h"

namespace orvik {

// ---- domain: domains

class TStructDomain_Model : public veltra::TModulesModel {
public:
    int32_t DM_ID = 0;
    int32_t DM_TYPE = 0;
    int32_t DM_TYPESUB = 0;
    std::string DM_NAME;
    std::string DM_NAMENEW;
    int32_t DM_FLAG = 0;
    int32_t DM_SCALE = 0;
    int32_t DM_PRECISION = 0;
    int32_t DM_LENGTH = 0;
    int32_t DM_SEGMENTLENGTH = 0;
    std::string DM_VALIDATION;
    std::string DM_COMPUTED;
    std::string DM_DEFAULT;
    std::string DM_MISSING;
    std::string DM_DESCRIPTION;
    std::string DM_SCRIPT;
    int32_t DM_INSERT = 0;
    // Texts: the character set and the collation the domain declares (the
    // collation empty when it is the character set's default), and the
    // length in characters. Empty and 0 for other types.
    std::string DM_CHARSET;
    std::string DM_COLLATION;
    int32_t DM_CHARLENGTH = 0;
    // Arrays: the bounds of each dimension in order, "1:5" or "0:3,1:2";
    // empty for a domain that is no array.
    std::string DM_DIMENSIONS;

    const veltra::TFieldTable& Fields() const override;
};

class TStructDomain_Model_List : public veltra::TModulesModel_List<TStructDomain_Model> {
public:
    // First domain whose DM_ID is AID, scanning from index 0.
    int GetIndexByID(int32_t AID) const;
    TStructDomain_Model* GetItemByID(int32_t AID) const;
    bool DeleteByID(int32_t AID);
    // First domain whose DM_NAMENEW equals ADomain exactly.
    int GetIndexByDomain(const std::string& ADomain) const;
};

// ---- field: table columns

class TStructField_Model : public veltra::TModulesModel {
public:
    TStructField_Model();
    ~TStructField_Model() override;

    int32_t DM_ID = 0;
    std::string FIELD_NAME;
    std::string FIELD_TYPE;
    std::string TYPE_NAME;
    int32_t NULL_FLAG = 0;
    std::string DESCRIPTION;
    std::string DEFAULT_SOURCE;
    std::string FIELD_POSITION;
    bool NOT_NULL = false;
    bool PRIMARY_KEY = false;
    std::string SCRIPT;
    std::string SCRIPT_DESCRIPTION;
    // The collation the column declares over its domain's, or empty.
    std::string FIELD_COLLATION;
    // The column's source domain; created empty by the constructor.
    std::unique_ptr<TStructDomain_Model> StructDomain_Model;

    // Replaces the domain model; the previous one is freed.
    void SetStructDomain_Model(std::unique_ptr<TStructDomain_Model> AValue);

    const veltra::TFieldTable& Fields() const override;
};

class TStructField_Model_List : public veltra::TModulesModel_List<TStructField_Model> {
public:
    // First column whose FIELD_NAME equals AID exactly (quotes included).
    int GetIndexByID(const std::string& AID) const;
    TStructField_Model* GetItemByID(const std::string& AID) const;
    bool DeleteByID(const std::string& AID);
};

// ---- table: tables

class TStructTable_Model : public veltra::TModulesModel {
public:
    TStructTable_Model();
    ~TStructTable_Model() override;

    int32_t RELATION_ID = 0;
    int32_t SYSTEM_FLAG = 0;
    std::string RELATION_NAME;
    std::string PRIMARY_FIELD_NAME;
    int32_t RELATION_TYPE = 0;
    std::string SCRIPT;
    std::string SCRIPT_DESCRIPTION;
    int32_t COMPUTED_BY = 0;
    // The table's columns; created empty by the constructor.
    std::unique_ptr<TStructField_Model_List> StructField_Model_List;

    // Replaces the column list; the previous one is freed.
    void SetStructField_Model_List(std::unique_ptr<TStructField_Model_List> AValue);

    const veltra::TFieldTable& Fields() const override;
};

class TStructTable_Model_List : public veltra::TModulesModel_List<TStructTable_Model> {
public:
    // First table whose RELATION_ID is AID, scanning from index 0.
    int GetIndexByID(int32_t AID) const;
    TStructTable_Model* GetItemByID(int32_t AID) const;
    bool DeleteByID(int32_t AID);
};

// ---- constraint: primary keys, foreign keys, unique constraints, indexes and checks

class TStructConstraint_Model : public veltra::TModulesModel {
public:
    int32_t ID = 0;
    std::string KEY;
    std::string RELATION_NAME;
    std::string CONSTRAINT_NAME;
    std::string CONSTRAINT_TYPE;
    std::string SCRIPT;

    const veltra::TFieldTable& Fields() const override;
};

class TStructConstraint_Model_List : public veltra::TModulesModel_List<TStructConstraint_Model> {
public:
};

// ---- data: one per table whose rows are copied

class TStructData_Model : public veltra::TModulesModel {
public:
    std::string KEY;     // the table's name as the readers quote it
    std::string SCRIPT;  // the SELECT of the copied columns, or the DELETE of the drop form
    // What the copy works from, names unquoted as the catalogue holds them
    // (not in the field table): the table, its copied (stored) columns in
    // their order, and its primary key columns in key order (empty: no key).
    std::string TABLE_NAME;
    std::vector<std::string> COLUMNS;
    std::vector<std::string> KEY_COLUMNS;

    const veltra::TFieldTable& Fields() const override;
};

class TStructData_Model_List : public veltra::TModulesModel_List<TStructData_Model> {
public:
};

// ---- dependencie: catalogue dependencies

class TStructDependencie_Model : public veltra::TModulesModel {
public:
    std::string DEPENDENT_NAME;
    std::string DEPENDED_ON_NAME;
    std::string FIELD_NAME;
    int32_t DEPENDENT_TYPE = 0;
    int32_t DEPENDED_ON_TYPE = 0;
    std::string PACKAGE_NAME;
    std::string PROCEDURE_NAME;
    std::string VIEW_NAME;
    std::string SCRIPT;

    const veltra::TFieldTable& Fields() const override;
};

class TStructDependencie_Model_List : public veltra::TModulesModel_List<TStructDependencie_Model> {
public:
};

// ---- description: object comments

class TStructDescription_Model : public veltra::TModulesModel {
public:
    std::string KEY;
    std::string KEY_TYPE;
    std::string SCRIPT;

    const veltra::TFieldTable& Fields() const override;
};

class TStructDescription_Model_List : public veltra::TModulesModel_List<TStructDescription_Model> {
public:
};

// ---- exception: exceptions

class TStructException_Model : public veltra::TModulesModel {
public:
    int32_t ID = 0;
    std::string EXCEPTION_NAME;
    std::string EXCEPTION_MESSAGE;
    std::string SCRIPT;

    const veltra::TFieldTable& Fields() const override;
};

class TStructException_Model_List : public veltra::TModulesModel_List<TStructException_Model> {
public:
};

// ---- function: external functions (legacy UDFs)

class TStructFunction_Model : public veltra::TModulesModel {
public:
    std::string FUNCTION_NAME;  // quoted
    std::string MODULE_NAME;
    std::string ENTRY_POINT;
    int32_t RETURN_ARGUMENT = 0;  // 0: a return value of its own; n: returns its argument n
    std::string SCRIPT;           // DECLARE EXTERNAL FUNCTION, or the drop text
    std::string SCRIPT_GRANT;     // EXECUTE for everyone; empty in the drop form

    const veltra::TFieldTable& Fields() const override;
};

class TStructFunction_Model_List : public veltra::TModulesModel_List<TStructFunction_Model> {
public:
};

// ---- generator: generators

class TStructGenerator_Model : public veltra::TModulesModel {
public:
    std::string GENERATOR_NAME;
    std::string SCRIPT;

    const veltra::TFieldTable& Fields() const override;
};

class TStructGenerator_Model_List : public veltra::TModulesModel_List<TStructGenerator_Model> {
public:
};

// ---- procedure: stored procedures

class TStructProcedure_Model : public veltra::TModulesModel {
public:
    int32_t ID = 0;
    std::string KEY;
    std::string PROCEDURE_NAME;
    std::string PROCEDURE_SOURCE;
    std::string PARAMETER_IN_NAME;
    std::string PARAMETER_OUT_NAME;
    // The same lists for the procedure with an empty body, which is created
    // before the tables: a TYPE OF COLUMN parameter has its plain type there.
    std::string PARAMETER_IN_CLEAN;
    std::string PARAMETER_OUT_CLEAN;
    std::string SOURCE;
    std::string CLEAN;
    std::string SCRIPT;

    const veltra::TFieldTable& Fields() const override;
};

class TStructProcedure_Model_List : public veltra::TModulesModel_List<TStructProcedure_Model> {
public:
};

// ---- privilege: the source's own roles and its privileges on user objects

class TStructPrivilege_Model : public veltra::TModulesModel {
public:
    std::string KEY;           // what the item is, as the logs name it
    std::string OBJECT_NAME;   // the role, table, view or procedure, unquoted
    int32_t OBJECT_TYPE = 0;   // the catalogue's type of the object (0 relation, 5 procedure, 13 role)
    std::string GRANTEE;       // unquoted; empty for a role's own item
    int32_t GRANTEE_TYPE = 0;  // the catalogue's type of the grantee (8 user, 13 role, 5 procedure, 2 trigger, 1 view)
    std::string SCRIPT;        // CREATE ROLE or GRANT; DROP ROLE in the drop form

    const veltra::TFieldTable& Fields() const override;
};

class TStructPrivilege_Model_List : public veltra::TModulesModel_List<TStructPrivilege_Model> {
public:
};

// ---- role: roles and the privilege procedures

class TStructRole_Model : public veltra::TModulesModel {
public:
    std::string KEY;
    std::string SCRIPT_ROLE;
    std::string SCRIPT_PROCEDURE;
    std::string SCRIPT_CLEAN;

    const veltra::TFieldTable& Fields() const override;
};

class TStructRole_Model_List : public veltra::TModulesModel_List<TStructRole_Model> {
public:
};

// ---- trigger: triggers

class TStructTrigger_Model : public veltra::TModulesModel {
public:
    std::string TRIGGER_NAME;
    int32_t TRIGGER_STATUS = 0;
    std::string SCRIPT;
    std::string SCRIPT_ACTIVE;
    std::string SCRIPT_INACTIVE;

    const veltra::TFieldTable& Fields() const override;
};

class TStructTrigger_Model_List : public veltra::TModulesModel_List<TStructTrigger_Model> {
public:
};

// ---- user: database users

class TStructUser_Model : public veltra::TModulesModel {
public:
    std::string USER;
    std::string PASS;
    std::string SCRIPT;
    std::string SCRIPT_GRANTS;
    std::string SCRIPT_ROLES;

    const veltra::TFieldTable& Fields() const override;
};

class TStructUser_Model_List : public veltra::TModulesModel_List<TStructUser_Model> {
public:
};

// ---- view: views

class TStructView_Model : public veltra::TModulesModel {
public:
    std::string VIEW_NAME;
    std::string CLEAN;
    std::string SCRIPT;

    const veltra::TFieldTable& Fields() const override;
};

class TStructView_Model_List : public veltra::TModulesModel_List<TStructView_Model> {
public:
};

}  // namespace orvik
