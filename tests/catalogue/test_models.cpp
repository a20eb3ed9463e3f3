/*
 * Checks the catalogue model classes without a database. For every model kind, the field table
 * must list its members in declaration order, be shared by all instances of the class, and give
 * each field a Get/Set pair that reaches only its own member. Clear must empty all fields and
 * reset the model state. Counting subclasses check that tables own their column list and columns
 * own their domain, so freeing or replacing a parent releases everything beneath it. The list
 * tests cover lookups by ID or quoted name: they return the first match, report a miss as -1,
 * nullptr or false, and compare keys exactly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/models.h"

using namespace orvik;
using veltra::TFieldKind;
using veltra::TFieldValue;
using veltra::TVeltraModel;

namespace {

// ---- field tables of every kind -----------------------------------------

struct TModelCase {
    // Kind is only a label for SCOPED_TRACE.
    const char* Kind;
    // A factory rather than an instance, so each test step can start from a fresh model.
    std::function<std::unique_ptr<TVeltraModel>()> Make;
    // The expected field names, in declaration order, each with its F prefix.
    std::vector<std::string> Names;
};

template <class M>
std::function<std::unique_ptr<TVeltraModel>()> Maker() {
    // The lambda captures nothing, so every call builds a new, default-constructed M.
    return [] { return std::make_unique<M>(); };
}

std::vector<TModelCase> AllModels() {
    return {
        {"Constraint", Maker<TStructConstraint_Model>(),
         {"FID", "FKEY", "FRELATION_NAME", "FCONSTRAINT_NAME", "FCONSTRAINT_TYPE", "FSCRIPT"}},
        {"Data", Maker<TStructData_Model>(), {"FKEY", "FSCRIPT"}},
        {"Dependencie", Maker<TStructDependencie_Model>(),
         {"FDEPENDENT_NAME", "FDEPENDED_ON_NAME", "FFIELD_NAME", "FDEPENDENT_TYPE", "FDEPENDED_ON_TYPE",
          "FPACKAGE_NAME", "FPROCEDURE_NAME", "FVIEW_NAME", "FSCRIPT"}},
        {"Description", Maker<TStructDescription_Model>(), {"FKEY", "FKEY_TYPE", "FSCRIPT"}},
        {"Domain", Maker<TStructDomain_Model>(),
         {"FDM_ID", "FDM_TYPE", "FDM_TYPESUB", "FDM_NAME", "FDM_NAMENEW", "FDM_FLAG", "FDM_SCALE", "FDM_PRECISION",
          "FDM_LENGTH", "FDM_SEGMENTLENGTH", "FDM_VALIDATION", "FDM_COMPUTED", "FDM_DEFAULT", "FDM_MISSING",
          "FDM_DESCRIPTION", "FDM_SCRIPT", "FDM_INSERT", "FDM_CHARSET", "FDM_COLLATION", "FDM_CHARLENGTH",
          "FDM_DIMENSIONS"}},
        {"Exception", Maker<TStructException_Model>(), {"FID", "FEXCEPTION_NAME", "FEXCEPTION_MESSAGE", "FSCRIPT"}},
        {"Field", Maker<TStructField_Model>(),
         {"FDM_ID", "FFIELD_NAME", "FFIELD_TYPE", "FTYPE_NAME", "FNULL_FLAG", "FDESCRIPTION", "FDEFAULT_SOURCE",
          "FFIELD_POSITION", "FNOT_NULL", "FPRIMARY_KEY", "FSCRIPT", "FSCRIPT_DESCRIPTION", "FFIELD_COLLATION"}},
        {"Function", Maker<TStructFunction_Model>(),
         {"FFUNCTION_NAME", "FMODULE_NAME", "FENTRY_POINT", "FRETURN_ARGUMENT", "FSCRIPT", "FSCRIPT_GRANT"}},
        {"Generator", Maker<TStructGenerator_Model>(), {"FGENERATOR_NAME", "FSCRIPT"}},
        {"Privilege", Maker<TStructPrivilege_Model>(),
         {"FKEY", "FOBJECT_NAME", "FOBJECT_TYPE", "FGRANTEE", "FGRANTEE_TYPE", "FSCRIPT"}},
        {"Procedure", Maker<TStructProcedure_Model>(),
         {"FID", "FKEY", "FPROCEDURE_NAME", "FPROCEDURE_SOURCE", "FPARAMETER_IN_NAME", "FPARAMETER_OUT_NAME",
          "FPARAMETER_IN_CLEAN", "FPARAMETER_OUT_CLEAN", "FSOURCE", "FCLEAN", "FSCRIPT"}},
        {"Role", Maker<TStructRole_Model>(), {"FKEY", "FSCRIPT_ROLE", "FSCRIPT_PROCEDURE", "FSCRIPT_CLEAN"}},
        {"Table", Maker<TStructTable_Model>(),
         {"FRELATION_ID", "FSYSTEM_FLAG", "FRELATION_NAME", "FPRIMARY_FIELD_NAME", "FRELATION_TYPE", "FSCRIPT",
          "FSCRIPT_DESCRIPTION", "FCOMPUTED_BY"}},
        {"Trigger", Maker<TStructTrigger_Model>(),
         {"FTRIGGER_NAME", "FTRIGGER_STATUS", "FSCRIPT", "FSCRIPT_ACTIVE", "FSCRIPT_INACTIVE"}},
        {"User", Maker<TStructUser_Model>(), {"FUSER_NAME", "FPASSWORD", "FSCRIPT", "FSCRIPT_GRANTS", "FSCRIPT_ROLES"}},
        {"View", Maker<TStructView_Model>(), {"FVIEW_NAME", "FCLEAN", "FSCRIPT"}},
    };
}

// Every member of the value is filled, so whichever one the field's kind reads is non-empty. The
// +1 keeps Int nonzero and the +1.5 keeps Float nonzero even for seed 0, which gives Int 1, Float
// 1.5 and Text "value 0".
TFieldValue NonEmptyValue(TFieldKind AKind, size_t ASeed) {
    TFieldValue v;
    v.Null = false;
    v.Int = static_cast<int64_t>(ASeed) + 1;
    v.Float = static_cast<double>(ASeed) + 1.5;
    v.Text = "value " + std::to_string(ASeed);
    return v;
}

// Emptiness is judged per kind. Every kind other than String and Float, Boolean included, is read
// through Int.
bool IsEmpty(TFieldKind AKind, const TFieldValue& v) {
    switch (AKind) {
        case TFieldKind::String: return v.Text.empty();
        case TFieldKind::Float: return v.Float == 0.0;
        default: return v.Int == 0;
    }
}

// Booleans are compared by truth, so a field that reads seed 3's Int of 4 back as 1 still matches.
bool Same(TFieldKind AKind, const TFieldValue& a, const TFieldValue& b) {
    switch (AKind) {
        case TFieldKind::String: return a.Text == b.Text;
        case TFieldKind::Float: return a.Float == b.Float;
        case TFieldKind::Boolean: return (a.Int != 0) == (b.Int != 0);
        default: return a.Int == b.Int;
    }
}

}  // namespace

TEST(StructModels, FieldTablesNameEveryPropertyInDeclarationOrder) {
    for (const auto& c : AllModels()) {
        SCOPED_TRACE(c.Kind);
        auto model = c.Make();
        std::vector<std::string> names;
        // Names are gathered in table order, so a reordered table fails even if it holds the right
        // names.
        for (const auto& f : model->Fields()) names.push_back(f.Name);
        EXPECT_EQ(names, c.Names);
        // The table is built once per class.
        EXPECT_EQ(&model->Fields(), &c.Make()->Fields());
    }
}

TEST(StructModels, EachFieldReachesItsOwnMemberAndStartsEmpty) {
    for (const auto& c : AllModels()) {
        SCOPED_TRACE(c.Kind);
        const auto& fields = c.Make()->Fields();
        for (size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(fields[i].Name);
            auto model = c.Make();
            // A fresh model must start with every field empty before one is set.
            for (const auto& f : fields) EXPECT_TRUE(IsEmpty(f.Kind, f.Get(*model))) << f.Name << " not empty";
            // Using the field's index as the seed gives each field a distinct value.
            const TFieldValue value = NonEmptyValue(fields[i].Kind, i);
            fields[i].Set(*model, value);
            EXPECT_TRUE(Same(fields[i].Kind, fields[i].Get(*model), value));
            for (size_t j = 0; j < fields.size(); ++j) {
                if (j == i) continue;
                // Any other field that changes shows that two table entries reach the same member.
                EXPECT_TRUE(IsEmpty(fields[j].Kind, fields[j].Get(*model))) << fields[j].Name << " changed too";
            }
        }
    }
}

TEST(StructModels, ClearEmptiesEveryKindOfField) {
    for (const auto& c : AllModels()) {
        SCOPED_TRACE(c.Kind);
        auto model = c.Make();
        const auto& fields = model->Fields();
        for (size_t i = 0; i < fields.size(); ++i) fields[i].Set(*model, NonEmptyValue(fields[i].Kind, i));
        // The state is set to msChange first, so the check below shows that Clear resets it to
        // msUnknown.
        model->ModelState = veltra::TModelState::msChange;
        model->Clear(true);
        for (const auto& f : fields) EXPECT_TRUE(IsEmpty(f.Kind, f.Get(*model))) << f.Name;
        EXPECT_EQ(model->ModelState, veltra::TModelState::msUnknown);
    }
}

// The user model's first two fields, FUSER_NAME and FPASSWORD, must write the properties USER and
// PASS even though the names differ.
TEST(StructModels, PropertiesMapToTheirDeclaredFields) {
    TStructUser_Model user;
    const auto& fields = user.Fields();
    TFieldValue v;
    v.Null = false;
    v.Text = "ALICE";
    fields[0].Set(user, v);
    v.Text = "secret";
    fields[1].Set(user, v);
    EXPECT_EQ(user.USER, "ALICE");
    EXPECT_EQ(user.PASS, "secret");

    TStructField_Model column;
    TFieldValue flag;
    flag.Null = false;
    flag.Int = 1;
    // The field is found by name rather than by index, so only the FNOT_NULL binding is under
    // test.
    for (const auto& f : column.Fields())
        if (f.Name == "FNOT_NULL") f.Set(column, flag);
    EXPECT_TRUE(column.NOT_NULL);
    // Setting NOT_NULL must leave its neighbouring flag PRIMARY_KEY false.
    EXPECT_FALSE(column.PRIMARY_KEY);
}

// The owned sub-object members (StructField_Model_List, StructDomain_Model) must stay out of the
// field tables; the check is that no field name contains "Struct".
TEST(StructModels, OwnedSubObjectsAreNotMapperFields) {
    for (const auto& f : TStructTable_Model().Fields()) EXPECT_EQ(f.Name.find("Struct"), std::string::npos);
    for (const auto& f : TStructField_Model().Fields()) EXPECT_EQ(f.Name.find("Struct"), std::string::npos);
}

// ---- owned sub-objects ------------------------------------------------------

TEST(StructModels, NewTableAndColumnComeWithEmptySubObjects) {
    TStructTable_Model_List tables;
    // New appends a default model that the list owns and returns a raw pointer to it.
    TStructTable_Model* table = tables.New();
    ASSERT_EQ(tables.Count(), 1);
    ASSERT_NE(table->StructField_Model_List, nullptr);
    EXPECT_TRUE(table->StructField_Model_List->Empty());

    TStructField_Model* column = table->StructField_Model_List->New();
    ASSERT_NE(column->StructDomain_Model, nullptr);
    // A new column's domain exists with DM_ID 0 and an empty name.
    EXPECT_EQ(column->StructDomain_Model->DM_ID, 0);
    EXPECT_TRUE(column->StructDomain_Model->DM_NAME.empty());

    // Clear leaves the owned sub-objects in place.
    table->Clear(true);
    column->Clear(true);
    EXPECT_NE(table->StructField_Model_List, nullptr);
    // The column added above is still in the table's list after Clear.
    EXPECT_EQ(table->StructField_Model_List->Count(), 1);
    EXPECT_NE(column->StructDomain_Model, nullptr);
}

namespace {

// Counters of live instances, shared by reference with every counted object and stepped by their
// constructors and destructors.
struct TLiveCount {
    int Tables = 0;
    int Columns = 0;
    int Domains = 0;
};

class TCountedDomain : public TStructDomain_Model {
public:
    explicit TCountedDomain(TLiveCount& ACount) : FCount(ACount) { ++FCount.Domains; }
    // The override shows the base destructor is virtual, so deleting through a base pointer still
    // runs this decrement.
    ~TCountedDomain() override { --FCount.Domains; }

private:
    TLiveCount& FCount;
};

class TCountedColumn : public TStructField_Model {
public:
    explicit TCountedColumn(TLiveCount& ACount) : FCount(ACount) {
        ++FCount.Columns;
        // Replaces the column's default domain, which is not counted, so Domains counts only
        // TCountedDomain instances.
        SetStructDomain_Model(std::make_unique<TCountedDomain>(ACount));
    }
    ~TCountedColumn() override { --FCount.Columns; }

private:
    TLiveCount& FCount;
};

class TCountedTable : public TStructTable_Model {
public:
    TCountedTable(TLiveCount& ACount, int32_t AID, int AColumns) : FCount(ACount) {
        ++FCount.Tables;
        RELATION_ID = AID;
        // Each table fills its own field list with AColumns counted columns, each bringing one
        // counted domain.
        for (int i = 0; i < AColumns; ++i) StructField_Model_List->Add(std::make_unique<TCountedColumn>(ACount));
    }
    ~TCountedTable() override { --FCount.Tables; }

private:
    TLiveCount& FCount;
};

}  // namespace

TEST(StructModels, FreeingATableListFreesEverythingDownToTheDomains) {
    TLiveCount live;
    auto tables = std::make_unique<TStructTable_Model_List>();
    // Table 1 gets 2 columns and table 2 gets 3, so the counts are 2 tables, 5 columns and 5
    // domains.
    tables->Add(std::make_unique<TCountedTable>(live, 1, 2));
    tables->Add(std::make_unique<TCountedTable>(live, 2, 3));
    ASSERT_EQ(live.Tables, 2);
    ASSERT_EQ(live.Columns, 5);
    ASSERT_EQ(live.Domains, 5);

    // Deleting table 2 frees its 3 columns and their 3 domains, leaving 1, 2 and 2.
    EXPECT_TRUE(tables->DeleteByID(2));
    EXPECT_EQ(live.Tables, 1);
    EXPECT_EQ(live.Columns, 2);
    EXPECT_EQ(live.Domains, 2);

    tables.reset();
    EXPECT_EQ(live.Tables, 0);
    EXPECT_EQ(live.Columns, 0);
    EXPECT_EQ(live.Domains, 0);
}

TEST(StructModels, SettersReleaseThePreviousSubObject) {
    TLiveCount live;
    // 3 counted columns, each with a counted domain.
    TCountedTable table(live, 7, 3);
    ASSERT_EQ(live.Domains, 3);

    TStructField_Model* column = table.StructField_Model_List->GetItem(0);
    auto replacement = std::make_unique<TStructDomain_Model>();
    replacement->DM_ID = 42;
    // The setter frees column 0's counted domain, dropping Domains to 2. The plain replacement is
    // not counted.
    column->SetStructDomain_Model(std::move(replacement));
    EXPECT_EQ(live.Domains, 2);
    EXPECT_EQ(column->StructDomain_Model->DM_ID, 42);

    // Replacing the list frees all 3 columns and the 2 counted domains left, taking both counts to
    // 0.
    table.SetStructField_Model_List(std::make_unique<TStructField_Model_List>());
    EXPECT_EQ(live.Columns, 0);
    EXPECT_EQ(live.Domains, 0);
    EXPECT_TRUE(table.StructField_Model_List->Empty());
}

// ---- lookups ----------------------------------------------------------------

TEST(StructModelLists, LookupsOnEmptyListsFindNothing) {
    TStructTable_Model_List tables;
    // On a miss the index is -1, the item is nullptr, delete returns false, and the list is
    // unchanged.
    EXPECT_EQ(tables.GetIndexByID(1), -1);
    EXPECT_EQ(tables.GetItemByID(1), nullptr);
    EXPECT_FALSE(tables.DeleteByID(1));
    EXPECT_EQ(tables.Count(), 0);

    TStructField_Model_List columns;
    // The column list is keyed by its quoted FIELD_NAME.
    EXPECT_EQ(columns.GetIndexByID("\"ID\""), -1);
    EXPECT_EQ(columns.GetItemByID("\"ID\""), nullptr);
    EXPECT_FALSE(columns.DeleteByID("\"ID\""));
    EXPECT_EQ(columns.Count(), 0);

    TStructDomain_Model_List domains;
    EXPECT_EQ(domains.GetIndexByID(1), -1);
    EXPECT_EQ(domains.GetItemByID(1), nullptr);
    EXPECT_FALSE(domains.DeleteByID(1));
    // GetIndexByDomain searches DM_NAMENEW, as the later tests show.
    EXPECT_EQ(domains.GetIndexByDomain("\"DM_INTEGER\""), -1);
    EXPECT_EQ(domains.Count(), 0);
}

TEST(StructModelLists, EqualKeysResolveToTheFirstItem) {
    TStructTable_Model_List tables;
    for (auto [id, name] : {std::pair{3, "\"A\""}, {5, "\"B\""}, {5, "\"C\""}}) {
        auto* t = tables.New();
        t->RELATION_ID = id;
        t->RELATION_NAME = name;
    }
    // With IDs 3, 5 and 5, the lookup returns index 1, the first of the two 5s.
    EXPECT_EQ(tables.GetIndexByID(5), 1);
    EXPECT_EQ(tables.GetItemByID(5)->RELATION_NAME, "\"B\"");
    EXPECT_EQ(tables.GetIndexByID(4), -1);

    // Each delete removes only the first match. The next lookup finds "C", a third delete finds
    // nothing, and only "A" is left.
    EXPECT_TRUE(tables.DeleteByID(5));
    ASSERT_EQ(tables.Count(), 2);
    EXPECT_EQ(tables.GetItemByID(5)->RELATION_NAME, "\"C\"");
    EXPECT_TRUE(tables.DeleteByID(5));
    EXPECT_FALSE(tables.DeleteByID(5));
    ASSERT_EQ(tables.Count(), 1);
    EXPECT_EQ(tables[0]->RELATION_NAME, "\"A\"");

    TStructDomain_Model_List domains;
    for (auto [id, name] : {std::pair{2, "\"DM_A\""}, {2, "\"DM_B\""}, {9, "\"DM_A\""}}) {
        auto* d = domains.New();
        d->DM_ID = id;
        d->DM_NAMENEW = name;
    }
    EXPECT_EQ(domains.GetItemByID(2)->DM_NAMENEW, "\"DM_A\"");
    // The domain lookup matches on DM_NAMENEW alone. "DM_A" resolves to index 0, although the item
    // with ID 9 has the same name.
    EXPECT_EQ(domains.GetIndexByDomain("\"DM_A\""), 0);
    EXPECT_EQ(domains.GetIndexByDomain("\"DM_B\""), 1);
    EXPECT_TRUE(domains.DeleteByID(2));
    // Once the first ID-2 domain is deleted, "DM_B" is the first with ID 2.
    EXPECT_EQ(domains.GetItemByID(2)->DM_NAMENEW, "\"DM_B\"");
}

TEST(StructModelLists, NameLookupsAreExact) {
    TStructField_Model_List columns;
    columns.New()->FIELD_NAME = "\"ID\"";
    columns.New()->FIELD_NAME = "\"Name\"";
    TStructDomain_Model_List domains;
    domains.New()->DM_NAMENEW = "\"DM_VARCHAR50\"";

    struct Case {
        const char* Key;
        int Column;
    };
    // Keys are compared exactly. Quotes, letter case and a leading space all matter, so only the
    // quoted, same-case key finds a column.
    for (const Case& c : {Case{"\"Name\"", 1}, Case{"Name", -1}, Case{"\"NAME\"", -1}, Case{" \"Name\"", -1},
                          Case{"\"ID\"", 0}, Case{"ID", -1}}) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(columns.GetIndexByID(c.Key), c.Column);
        // GetItemByID must agree with GetIndexByID, giving nullptr where the index is -1.
        EXPECT_EQ(columns.GetItemByID(c.Key), c.Column < 0 ? nullptr : columns.GetItem(c.Column));
    }
    EXPECT_EQ(domains.GetIndexByDomain("\"DM_VARCHAR50\""), 0);
    EXPECT_EQ(domains.GetIndexByDomain("\"dm_varchar50\""), -1);
    EXPECT_EQ(domains.GetIndexByDomain("DM_VARCHAR50"), -1);

    EXPECT_FALSE(columns.DeleteByID("ID"));
    // The unquoted key above deleted nothing. The quoted one removes "ID", so "Name" moves to
    // index 0.
    EXPECT_TRUE(columns.DeleteByID("\"ID\""));
    ASSERT_EQ(columns.Count(), 1);
    EXPECT_EQ(columns[0]->FIELD_NAME, "\"Name\"");
}

TEST(StructModelLists, SetItemReplacesAndFreesTheOldModel) {
    TLiveCount live;
    TStructTable_Model_List tables;
    tables.Add(std::make_unique<TCountedTable>(live, 1, 1));
    // SetItem destroys the replaced table together with its one column, leaving 1 table, 0
    // columns, and ID 2 in slot 0.
    tables.SetItem(0, std::make_unique<TCountedTable>(live, 2, 0));
    EXPECT_EQ(live.Tables, 1);
    EXPECT_EQ(live.Columns, 0);
    EXPECT_EQ(tables.GetItem(0)->RELATION_ID, 2);
}
