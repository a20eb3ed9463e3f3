/*
 * Exercises a controller that keeps a registry of numbered entries, each with one slot per kind of
 * object: model, model list and DAO. An owner registers a slot together with a reference to its
 * own pointer field, and building, replacing or freeing the slot's object writes that field as
 * well. Clear(true) builds the registered objects index by index, model then list then DAO, and
 * initialises each DAO with the controller's connection; Clear(false) frees them in the same
 * order, and destroying the controller frees them too. Probe objects carry a token whose weak_ptr
 * expires when the object dies, so tests can see frees without touching freed memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/connection.h"
#include "framework/controller.h"
#include "framework/modules.h"

using namespace veltra;

namespace {

// Every probe carries a token; a test keeps a weak_ptr to it to learn whether
// the object was freed without touching the object itself.
struct TAliveToken {
    // A member, so it is destroyed with the object that holds it; any weak_ptr taken from it then
    // reports expired.
    std::shared_ptr<char> Token = std::make_shared<char>();
};

class TProbeModel : public TModulesModel, public TAliveToken {
public:
    int32_t CODE = 0;
    std::string NAME;
    bool ACTIVE = false;

    // Static, so the table is built once and shared by every instance; each entry pairs a field
    // name with a member pointer.
    const TFieldTable& Fields() const override {
        static const TFieldTable table = {
            Field("FCODE", &TProbeModel::CODE),
            Field("FNAME", &TProbeModel::NAME),
            Field("FACTIVE", &TProbeModel::ACTIVE),
        };
        return table;
    }
};

class TOtherModel : public TModulesModel, public TAliveToken {};

template <class T>
class TProbeList : public TModulesModel_List<T>, public TAliveToken {};

class TProbeDAO : public IDAO, public TAliveToken {
public:
    // Counts calls so a test can tell a fresh initialisation from a later SetConnection, which
    // only swaps the pointer and does not count.
    void Initialize(TDBConnection* AConnection) override {
        ++InitializeCalls;
        FConnection = AConnection;
    }
    void SetConnection(TDBConnection* AConnection) override { FConnection = AConnection; }
    TDBConnection* GetConnection() const override { return FConnection; }

    int InitializeCalls = 0;

private:
    TDBConnection* FConnection = nullptr;
};

class TOtherDAO : public TProbeDAO {};

// Registers two entities the way an application module does.
class TTestController : public TModulesController {
public:
    // Initialize runs in this constructor's body, where the dynamic type is already
    // TTestController, so any virtual call it makes reaches the Clear and SetConnection overrides
    // below.
    explicit TTestController(TDBConnection* AConnection = nullptr, THandle AHandle = 0) {
        Initialize(AConnection, AHandle);
    }
    // Destroying the controller frees every registered object, which the token checks at the end
    // of ClearFalseAndDestructionFreeEverything confirm.
    ~TTestController() override { Finalize(); }

    // Registers all six slots before the base Clear runs, so each build or free also writes the
    // matching field; inserting again at an existing index reuses that entry, as the registry test
    // shows.
    void Clear(bool ARecreate) override {
        ListMVCInsert(0, TMVCType::mvcModel, FProbe_Model);
        ListMVCInsert(1, TMVCType::mvcModel, FOther_Model);
        ListMVCInsert(0, TMVCType::mvcModelList, FProbe_Model_List);
        ListMVCInsert(1, TMVCType::mvcModelList, FOther_Model_List);
        ListMVCInsert(0, TMVCType::mvcDAO, FProbe_DAO);
        ListMVCInsert(1, TMVCType::mvcDAO, FOther_DAO);
        TModulesController::Clear(ARecreate);
    }

    // After the base call, each DAO is handed the connection directly, so readers that already
    // exist switch along with the controller.
    void SetConnection(TDBConnection* Value) override {
        TModulesController::SetConnection(Value);
        FProbe_DAO->SetConnection(Value);
        FOther_DAO->SetConnection(Value);
    }

    std::vector<TProbeDAO*> Readers() const { return {FProbe_DAO, FOther_DAO}; }
    std::vector<TAliveToken*> Objects() const {
        return {FProbe_Model, FProbe_Model_List, FProbe_DAO, FOther_Model, FOther_Model_List, FOther_DAO};
    }

    TProbeModel* FProbe_Model = nullptr;
    TProbeList<TProbeModel>* FProbe_Model_List = nullptr;
    TProbeDAO* FProbe_DAO = nullptr;
    TOtherModel* FOther_Model = nullptr;
    TProbeList<TOtherModel>* FOther_Model_List = nullptr;
    TOtherDAO* FOther_DAO = nullptr;
};

// A controller with no entities of its own, for the registry operations.
class TBareController : public TModulesController {
public:
    TBareController() { Initialize(nullptr, 0); }
};

// The weak_ptrs must be taken while the objects are alive; afterwards checking them needs no
// access to the objects.
std::vector<std::weak_ptr<char>> Watch(const std::vector<TAliveToken*>& AObjects) {
    std::vector<std::weak_ptr<char>> result;
    for (auto* o : AObjects) result.push_back(o->Token);
    return result;
}

class ControllerTest : public ::testing::Test {
protected:
    // Neither connection is ever opened, so these tests run without a server.
    fb::ClientLibraries FLibraries;  // loads nothing until a connection opens
    TDBConnection FSource{FLibraries};
    TDBConnection FTarget{FLibraries};
};

}  // namespace

TEST_F(ControllerTest, ConstructionWithoutConnectionBuildsEveryObjectUnbound) {
    TTestController controller(nullptr, 77);
    // Indexes 0 and 1, each with three slots, make two entries.
    EXPECT_EQ(controller.ListMVCCount(), 2);
    EXPECT_EQ(controller.Handle(), 77u);
    EXPECT_EQ(controller.ModelDefault(), 0);
    EXPECT_EQ(controller.GetConnection(), nullptr);

    // Every object is built at construction even though there is no connection.
    for (auto* o : controller.Objects()) EXPECT_NE(o, nullptr);
    for (auto* reader : controller.Readers()) {
        // Exactly one Initialize each, and it passed the null connection.
        EXPECT_EQ(reader->InitializeCalls, 1);
        EXPECT_EQ(reader->GetConnection(), nullptr);
    }
    // The owner's fields mirror the registry.
    EXPECT_EQ(controller.ListMVCGet(0, TMVCType::mvcModel), controller.FProbe_Model);
    EXPECT_EQ(controller.ListMVCGet(0, TMVCType::mvcModelList), controller.FProbe_Model_List);
    EXPECT_EQ(controller.ListMVCGet(0, TMVCType::mvcDAO), controller.FProbe_DAO);
    EXPECT_EQ(controller.ListMVCGet(1, TMVCType::mvcModel), controller.FOther_Model);
    EXPECT_EQ(controller.ListMVCGet(1, TMVCType::mvcModelList), controller.FOther_Model_List);
    EXPECT_EQ(controller.ListMVCGet(1, TMVCType::mvcDAO), controller.FOther_DAO);
}

TEST_F(ControllerTest, ReadersFollowTheControllersConnection) {
    TTestController controller(&FSource);
    for (auto* reader : controller.Readers()) EXPECT_EQ(reader->GetConnection(), &FSource);

    controller.SetConnection(&FTarget);
    EXPECT_EQ(controller.GetConnection(), &FTarget);
    for (auto* reader : controller.Readers()) EXPECT_EQ(reader->GetConnection(), &FTarget);

    // Readers built later are initialised with the connection in force then.
    controller.Clear(true);
    // Clear(true) makes new DAOs, so each shows a single Initialize, made with FTarget, the
    // connection set before the rebuild.
    for (auto* reader : controller.Readers()) {
        EXPECT_EQ(reader->InitializeCalls, 1);
        EXPECT_EQ(reader->GetConnection(), &FTarget);
    }
}

TEST_F(ControllerTest, ClearTrueReplacesEveryObjectAndUpdatesTheFields) {
    TTestController controller(&FSource);
    // State put into the old objects; the checks after Clear(true) show none of it survives.
    controller.FProbe_Model->CODE = 12;
    controller.FProbe_Model->NAME = "x";
    controller.FProbe_Model->ACTIVE = true;
    controller.FProbe_Model_List->New();
    // Watched before Clear, while the objects still exist.
    const auto before = Watch(controller.Objects());

    controller.Clear(true);

    for (const auto& w : before) EXPECT_TRUE(w.expired());
    const auto objects = controller.Objects();
    for (auto* o : objects) ASSERT_NE(o, nullptr);
    EXPECT_EQ(controller.ListMVCGet(0, TMVCType::mvcModel), controller.FProbe_Model);
    EXPECT_EQ(controller.ListMVCGet(1, TMVCType::mvcDAO), controller.FOther_DAO);
    // The list is a new object, so the item added by New() is gone.
    EXPECT_TRUE(controller.FProbe_Model_List->Empty());

    // A model built through the registry starts with every field empty.
    const TProbeModel& model = *controller.FProbe_Model;
    EXPECT_EQ(model.CODE, 0);
    EXPECT_EQ(model.NAME, "");
    EXPECT_FALSE(model.ACTIVE);
    EXPECT_EQ(model.ModelState, TModelState::msUnknown);
}

TEST_F(ControllerTest, ClearFalseAndDestructionFreeEverything) {
    std::vector<std::weak_ptr<char>> watched;
    {
        TTestController controller(&FSource);
        auto first = Watch(controller.Objects());
        // Clear(false) frees every object and nulls every field and slot, while the registrations
        // themselves remain.
        controller.Clear(false);
        for (const auto& w : first) EXPECT_TRUE(w.expired());
        for (auto* o : controller.Objects()) EXPECT_EQ(o, nullptr);
        for (int i = 0; i < 2; ++i)
            for (auto type : {TMVCType::mvcModel, TMVCType::mvcModelList, TMVCType::mvcDAO})
                EXPECT_EQ(controller.ListMVCGet(i, type), nullptr);

        // Building again from the same registrations after Clear(false).
        controller.Clear(true);
        watched = Watch(controller.Objects());
        for (const auto& w : watched) EXPECT_FALSE(w.expired());
    }
    // Leaving the block destroyed the controller, and with it the rebuilt objects.
    for (const auto& w : watched) EXPECT_TRUE(w.expired());
}

TEST_F(ControllerTest, ListMVCGetSelectsOnlyRegisteredSlots) {
    TTestController controller;
    struct Case {
        int32_t Index;
        TMVCType Type;
    };
    // View, none and controller types are never stored, and indexes 2, -1 and 100 lie outside the
    // two entries, so each case yields nullptr.
    for (const Case& c : {Case{0, TMVCType::mvcView}, Case{0, TMVCType::mvcNone}, Case{1, TMVCType::mvcController},
                          Case{2, TMVCType::mvcModel}, Case{-1, TMVCType::mvcDAO}, Case{100, TMVCType::mvcModelList}}) {
        SCOPED_TRACE(testing::Message() << "index " << c.Index << " type " << static_cast<int>(c.Type));
        EXPECT_EQ(controller.ListMVCGet(c.Index, c.Type), nullptr);
    }
    // ListMVCItem yields an entry only for 0 and 1.
    EXPECT_EQ(controller.ListMVCItem(2), nullptr);
    EXPECT_EQ(controller.ListMVCItem(-1), nullptr);
    EXPECT_NE(controller.ListMVCItem(1), nullptr);
}

TEST(ControllerRegistry, InsertGrowsInOrderAndStoresOnlyModelListAndReader) {
    TBareController controller;
    EXPECT_EQ(controller.ListMVCItem(0), nullptr);

    TProbeModel* model = nullptr;
    TProbeModel* view = nullptr;
    // With no entries, index 1 is past the end: it throws std::out_of_range and adds nothing,
    // while index 0 appends.
    EXPECT_THROW(controller.ListMVCInsert(1, TMVCType::mvcModel, model), std::out_of_range);
    EXPECT_EQ(controller.ListMVCCount(), 0);

    EXPECT_TRUE(controller.ListMVCInsert(0, TMVCType::mvcView, view));
    EXPECT_EQ(controller.ListMVCCount(), 1);  // the entry exists, its slots stay empty
    // A second slot at the same index reuses the entry, so the count stays 1.
    EXPECT_TRUE(controller.ListMVCInsert(0, TMVCType::mvcModel, model));
    EXPECT_EQ(controller.ListMVCCount(), 1);

    // Creating slots with nothing registered (list, DAO) or of a type never stored (view) throws
    // nothing; only the model is built.
    for (auto type : {TMVCType::mvcModel, TMVCType::mvcModelList, TMVCType::mvcDAO, TMVCType::mvcView})
        controller.ListMVCCreate(0, type);
    EXPECT_NE(model, nullptr);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(controller.ListMVCGet(0, TMVCType::mvcModel), model);
    EXPECT_EQ(controller.ListMVCGet(0, TMVCType::mvcModelList), nullptr);
    EXPECT_EQ(controller.ListMVCGet(0, TMVCType::mvcDAO), nullptr);

    // Freeing a slot clears the owner's field as well.
    std::weak_ptr<char> alive = model->Token;
    controller.ListMVCFree(0, TMVCType::mvcModel);
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(controller.ListMVCGet(0, TMVCType::mvcModel), nullptr);
}

TEST(ControllerRegistry, SetStoresAndMirrorsTheGivenObject) {
    TBareController controller;
    TProbeModel* model = nullptr;
    controller.ListMVCInsert(0, TMVCType::mvcModel, model);
    controller.ListMVCCreate(0, TMVCType::mvcModel);
    std::weak_ptr<char> first = model->Token;

    auto replacement = std::make_unique<TProbeModel>();
    TProbeModel* raw = replacement.get();
    // Set frees the old model, stores the new one and writes its address into the field.
    EXPECT_TRUE(controller.ListMVCSet(0, TMVCType::mvcModel, std::move(replacement)));
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(model, raw);
    EXPECT_EQ(controller.ListMVCGet(0, TMVCType::mvcModel), raw);

    // False for an index with no entry and for a type that is not stored; the field keeps raw.
    EXPECT_FALSE(controller.ListMVCSet(1, TMVCType::mvcModel, std::make_unique<TProbeModel>()));
    EXPECT_FALSE(controller.ListMVCSet(0, TMVCType::mvcView, std::make_unique<TProbeModel>()));
    EXPECT_EQ(model, raw);
}

TEST(ControllerRegistry, ClearFreesAndBuildsIndexByIndexModelListReader) {
    TBareController controller;
    std::vector<std::string> events;
    // Logs its construction and destruction by name into events, which outlives every TLogged made
    // here.
    struct TLogged : TObject {
        TLogged(std::vector<std::string>& ALog, std::string AName) : Log(ALog), Name(std::move(AName)) {
            Log.push_back("new " + Name);
        }
        ~TLogged() override { Log.push_back("free " + Name); }
        std::vector<std::string>& Log;
        std::string Name;
    };
    // Deriving from TProbeDAO makes the object a DAO, so Clear calls its Initialize, which logs
    // before the base version runs.
    struct TLoggedDAO : TProbeDAO {
        TLoggedDAO(std::vector<std::string>& ALog, std::string AName) : Logged(ALog, std::move(AName)) {}
        void Initialize(TDBConnection* AConnection) override {
            Logged.Log.push_back("init " + Logged.Name);
            TProbeDAO::Initialize(AConnection);
        }
        TLogged Logged;
    };
    auto reg = [&](int32_t index, TMVCType type, const std::string& name) {
        // Registers by name with a factory and a null field, so building writes nothing outside
        // the registry.
        controller.ListMVCInsert(
            index, type, name,
            [&events, name, type]() -> std::unique_ptr<TObject> {
                if (type == TMVCType::mvcDAO) return std::make_unique<TLoggedDAO>(events, name);
                return std::make_unique<TLogged>(events, name);
            },
            nullptr);
    };
    for (int32_t i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        // DAO registered first and model last, so the order checked below comes from Clear, not
        // from registration.
        reg(i, TMVCType::mvcDAO, "dao" + n);
        reg(i, TMVCType::mvcModelList, "list" + n);
        reg(i, TMVCType::mvcModel, "model" + n);
    }

    controller.Clear(true);
    // Per index: model, list, DAO, then that DAO's Initialize, all before index 1 starts.
    EXPECT_EQ(events, (std::vector<std::string>{"new model0", "new list0", "new dao0", "init dao0", "new model1",
                                                "new list1", "new dao1", "init dao1"}));
    events.clear();
    controller.Clear(false);
    // Freeing follows the same order as building.
    EXPECT_EQ(events, (std::vector<std::string>{"free model0", "free list0", "free dao0", "free model1", "free list1",
                                                "free dao1"}));
}

TEST(ControllerRegistry, ClassesThatCannotBeBuiltRaiseTheirMessages) {
    TBareController controller;
    // A name with no factory gives the RTTI message when its slot is built.
    controller.ListMVCInsert(0, TMVCType::mvcModel, "orvik::TMissing_Model", nullptr, nullptr);
    // A factory that returns an empty pointer gives the constructor message.
    controller.ListMVCInsert(0, TMVCType::mvcModelList, "orvik::TBroken_Model_List",
                             [] { return std::unique_ptr<TObject>(); }, nullptr);
    TProbeModel* dao = nullptr;
    // A model type registered in the DAO slot: building it throws std::logic_error and leaves dao
    // null.
    controller.ListMVCInsert(0, TMVCType::mvcDAO, dao);  // not a reader

    struct Case {
        TMVCType Type;
        std::string Message;
    };
    for (const Case& c : {
             Case{TMVCType::mvcModel,
                  "Cannot find RTTI for orvik::TMissing_Model. Hint: Is the specified classtype linked in the module?"},
             Case{TMVCType::mvcModelList, "Cannot find a propert constructor for orvik::TBroken_Model_List"},
         }) {
        try {
            controller.ListMVCCreate(0, c.Type);
            ADD_FAILURE() << "no error for " << c.Message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
    EXPECT_THROW(controller.ListMVCCreate(0, TMVCType::mvcDAO), std::logic_error);
    EXPECT_EQ(dao, nullptr);
    // A failed Clear(true) surfaces the same error.
    EXPECT_THROW(controller.Clear(true), std::runtime_error);
}

TEST(ControllerRegistry, ClassNamesAreQualified) {
    // The name includes its namespace.
    EXPECT_EQ(QualifiedClassName<TDBConnection>(), "veltra::TDBConnection");
}

// ---- model base ---------------------------------------------------------------

namespace {

enum class TColour { Red, Green, Blue };

// One field of each kind the field table handles; ClearLists records how often it ran and what I32
// held at that moment.
class TEveryKindModel : public TModulesModel {
public:
    int32_t I32 = 0;
    int64_t I64 = 0;
    double F = 0.0;
    std::string S;
    bool B = false;
    TColour E = TColour::Red;
    int ClearListsCalls = 0;
    int32_t I32WhenListsCleared = 0;

    void ClearLists() override {
        ++ClearListsCalls;
        I32WhenListsCleared = I32;  // still the old value: lists go first
    }
    const TFieldTable& Fields() const override {
        static const TFieldTable table = {
            Field("FI32", &TEveryKindModel::I32), Field("FI64", &TEveryKindModel::I64),
            Field("FF", &TEveryKindModel::F),     Field("FS", &TEveryKindModel::S),
            Field("FB", &TEveryKindModel::B),     Field("FE", &TEveryKindModel::E),
        };
        return table;
    }
};

}  // namespace

TEST(VeltraModel, ClearEmptiesEveryFieldKindAfterTheLists) {
    // The base model has no fields at all.
    EXPECT_TRUE(TVeltraModel().Fields().empty());

    TEveryKindModel m;
    m.I32 = 5;
    m.I64 = 1LL << 40;
    m.F = 2.5;
    m.S = "text";
    m.B = true;
    m.E = TColour::Blue;
    m.ModelState = TModelState::msDeleted;

    // Clear(true) calls ClearLists once while I32 still holds 5, then resets each field to zero,
    // empty, false or the first enumerator, and ModelState to msUnknown.
    m.Clear(true);
    EXPECT_EQ(m.ClearListsCalls, 1);
    EXPECT_EQ(m.I32WhenListsCleared, 5);
    EXPECT_EQ(m.I32, 0);
    EXPECT_EQ(m.I64, 0);
    EXPECT_EQ(m.F, 0.0);
    EXPECT_EQ(m.S, "");
    EXPECT_FALSE(m.B);
    EXPECT_EQ(m.E, TColour::Red);
    EXPECT_EQ(m.ModelState, TModelState::msUnknown);
}
