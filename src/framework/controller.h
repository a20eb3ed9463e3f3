// Controller base with its registry of per-entity objects.
//
// The registry is an ordered list of entries (TClassMVC); the position of an
// entry is its index. Each entry has three slots (TObjectMVC): the entity's
// model, its model list and its reader. A slot knows how to build its object
// (a factory standing in for a class reference), owns the object it built and
// mirrors it into a raw pointer field of the owning controller, so that the
// controller can reach its objects through typed fields.
//
// Two-phase construction. C++ constructors do not dispatch to overrides, yet
// initialisation must run the most derived Clear (which registers the
// entities) and SetConnection (which rebinds the readers). So the base
// constructor only creates the empty registry, and the most derived class's
// constructor calls Initialize(AConnection, AHandle) as its last statement:
//
//     class TMyController : public TModulesController {
//     public:
//         explicit TMyController(TDBConnection* c = nullptr) { Initialize(c, 0); }
//         ~TMyController() override { Finalize(); }
//         void Clear(bool ARecreate) override { /* ListMVCInsert ... */ TModulesController::Clear(ARecreate); }
//     };
//
// Destruction. A derived class that overrides Clear calls Finalize() in its
// destructor, so Clear(false) runs while its mirror fields still exist. The
// base destructor then finds nothing left; whatever is still owned it frees
// in the Clear(false) order without writing any mirror field (the owner's
// fields are gone by then).
//
// Freeing a slot (ListMVCFree) sets the owner's mirror field to nullptr, so a
// freed object is never reachable through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "framework/model.h"

namespace veltra {

class TDBConnection;

enum class TMVCType {
    mvcNone = 0,
    mvcModel = 1,
    mvcModelList = 2,
    mvcView = 3,
    mvcController = 4,
    mvcDAO = 5
};

// What the controller needs of a reader. A reader built by the registry is
// default-constructed and gets its connection through Initialize.
class IDAO : public TObject {
public:
    virtual void Initialize(TDBConnection* AConnection) = 0;
    virtual void SetConnection(TDBConnection* AConnection) = 0;
    virtual TDBConnection* GetConnection() const = 0;
};

using TObjectFactory = std::function<std::unique_ptr<TObject>()>;
using TMirrorWriter = std::function<void(TObject*)>;

// Readable name of a C++ type, for messages ("orvik::TStructDomain_Model").
std::string QualifiedClassName(const std::type_info& AType);

template <class T>
std::string QualifiedClassName() {
    return QualifiedClassName(typeid(T));
}

// One registry slot.
class TObjectMVC {
public:
    TObjectMVC() = default;
    TObjectMVC(const TObjectMVC&) = delete;
    TObjectMVC& operator=(const TObjectMVC&) = delete;

    TObject* Instance() const { return FInstance.get(); }
    const std::string& ClassName() const { return FClassName; }
    bool HasClass() const { return !FClassName.empty() || static_cast<bool>(FClass); }

    // Registers the class to build and the owner's field to mirror into.
    void SetClass(std::string AClassName, TObjectFactory AFactory, TMirrorWriter APointerLocal);

    // Builds a new object of the registered class. Throws std::runtime_error
    // "Cannot find RTTI for <name>. Hint: Is the specified classtype linked
    // in the module?" when the name has no factory, and "Cannot find a
    // propert constructor for <name>" when the factory yields nothing.
    std::unique_ptr<TObject> CreateObject() const;

    // Takes AValue as the slot's object (freeing the previous one) and writes
    // it into the mirror field.
    void SetInstance(std::unique_ptr<TObject> AValue);
    // Frees the slot's object; with AWriteMirror the mirror field becomes
    // nullptr.
    void FreeInstance(bool AWriteMirror = true);
    void WriteMirror(TObject* AValue) const;

private:
    std::unique_ptr<TObject> FInstance;
    TObjectFactory FClass;
    std::string FClassName;
    TMirrorWriter FPointerLocal;
};

// One registry entry: the reader, the model and the model list of an entity.
class TClassMVC {
public:
    TClassMVC() = default;
    ~TClassMVC();
    TClassMVC(const TClassMVC&) = delete;
    TClassMVC& operator=(const TClassMVC&) = delete;

    TObjectMVC& DAO() { return FDAO; }
    TObjectMVC& Model() { return FModel; }
    TObjectMVC& ModelList() { return FModelList; }
    // The slot that AMVCType selects, or nullptr for any other type.
    TObjectMVC* Slot(TMVCType AMVCType);

private:
    TObjectMVC FDAO;
    TObjectMVC FModel;
    TObjectMVC FModelList;
};

class TVeltraController : public TObject {
public:
    using THandle = std::uintptr_t;

    ~TVeltraController() override;
    TVeltraController(const TVeltraController&) = delete;
    TVeltraController& operator=(const TVeltraController&) = delete;

    virtual TDBConnection* GetConnection() const { return FConnection; }
    virtual void SetConnection(TDBConnection* Value) { FConnection = Value; }

    // Stores AConnection, runs Clear(true), stores AHandle, runs
    // SetConnection(AConnection) and resets ModelDefault to 0.
    virtual void Initialize(TDBConnection* AConnection, THandle AHandle);
    // Runs Clear(false).
    virtual void Finalize();
    // Frees the model, the list and the reader of every entry, index by
    // index; with ARecreate builds them again in the same order, and every
    // new reader gets Initialize with the controller's connection.
    virtual void Clear(bool ARecreate);
    virtual void ClearModel() {}

    THandle Handle() const { return FHandle; }
    int32_t ModelDefault() const { return FModelDefault; }
    void SetModelDefault(int32_t Value) { FModelDefault = Value; }

    // ---- registry -------------------------------------------------------

    // The entry at AIndex, or nullptr when there is none.
    TClassMVC* ListMVCItem(int32_t AIndex) const;
    int32_t ListMVCCount() const { return static_cast<int32_t>(FListMVC.size()); }

    // Registers a class for a slot. An index without an entry gets a new
    // entry inserted at AIndex; an index beyond the end throws
    // std::out_of_range (entries are registered in increasing order without
    // gaps). Only mvcModel, mvcModelList and mvcDAO store anything. Always
    // returns true.
    bool ListMVCInsert(int32_t AIndex, TMVCType AMVCType, std::string AClassName, TObjectFactory AFactory,
                       TMirrorWriter APointerLocal);

    // Registers class T, mirrored into the owner's field APointerLocal
    // (which must live as long as the controller's registry uses it).
    template <class T>
    bool ListMVCInsert(int32_t AIndex, TMVCType AMVCType, T*& APointerLocal);

    // The slot's object, or nullptr (no entry, another type, not created).
    TObject* ListMVCGet(int32_t AIndex, TMVCType AMVCType) const;
    // Stores AValue as the slot's object, freeing the previous one, and
    // writes the mirror field. Returns false (and frees AValue) when the
    // entry or the slot does not exist.
    bool ListMVCSet(int32_t AIndex, TMVCType AMVCType, std::unique_ptr<TObject> AValue);
    // Frees the slot's object, if any, and sets the mirror field to nullptr.
    void ListMVCFree(int32_t AIndex, TMVCType AMVCType);
    // Frees the slot's object and, when the slot has a class, builds a new
    // one, stores it, writes the mirror field and, for a reader, calls its
    // Initialize with the controller's connection. A slot without a class is
    // left empty.
    void ListMVCCreate(int32_t AIndex, TMVCType AMVCType);

protected:
    TVeltraController() = default;

private:
    void FreeAll(bool AWriteMirror);

    THandle FHandle = 0;
    TDBConnection* FConnection = nullptr;
    std::vector<std::unique_ptr<TClassMVC>> FListMVC;
    int32_t FModelDefault = 0;
};

// ----------------------------------------------------------------------------

template <class T>
bool TVeltraController::ListMVCInsert(int32_t AIndex, TMVCType AMVCType, T*& APointerLocal) {
    static_assert(std::is_base_of_v<TObject, T>, "registered classes derive from TObject");
    static_assert(std::is_default_constructible_v<T>, "registered classes need a constructor without arguments");
    T** field = &APointerLocal;
    return ListMVCInsert(
        AIndex, AMVCType, QualifiedClassName<T>(),
        [] { return std::unique_ptr<TObject>(std::make_unique<T>()); },
        [field](TObject* AValue) { *field = dynamic_cast<T*>(AValue); });
}

}  // namespace veltra
