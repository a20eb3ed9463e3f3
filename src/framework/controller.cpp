/*
 * Keeps an indexed list of entries, each with three slots (model, model list, reader) that hold a
 * class name, a factory and a mirror callback. The mirror is told the slot's current instance, or
 * null once it is freed. ListMVCInsert registers classes, Initialize and Clear(true) create every
 * slot's instance, and FreeAll releases them. The connection must be stored before instances are
 * created, because each new reader is initialized with it.
 */
#include "framework/controller.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>

namespace veltra {

std::string QualifiedClassName(const std::type_info& AType) {
    // __cxa_demangle returns a malloc'd buffer, hence free as the deleter; on any failure the raw
    // mangled name is returned.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(AType.name());
}

// ---- TObjectMVC -------------------------------------------------------------

void TObjectMVC::SetClass(std::string AClassName, TObjectFactory AFactory, TMirrorWriter APointerLocal) {
    FClassName = std::move(AClassName);
    FClass = std::move(AFactory);
    FPointerLocal = std::move(APointerLocal);
}

std::unique_ptr<TObject> TObjectMVC::CreateObject() const {
    // Two failures are kept apart: no factory registered, and a factory that returned nothing.
    if (!FClass)
        throw std::runtime_error("Cannot find RTTI for " + FClassName +
                                 ". Hint: Is the specified classtype linked in the module?");
    std::unique_ptr<TObject> result = FClass();
    if (!result) throw std::runtime_error("Cannot find a propert constructor for " + FClassName);
    return result;
}

void TObjectMVC::SetInstance(std::unique_ptr<TObject> AValue) {
    FInstance = std::move(AValue);
    // The mirror always sees the slot's new pointer, which is null when AValue is empty.
    WriteMirror(FInstance.get());
}

void TObjectMVC::FreeInstance(bool AWriteMirror) {
    // A slot without an instance leaves its mirror untouched even when AWriteMirror is set.
    if (!FInstance) return;
    FInstance.reset();
    if (AWriteMirror) WriteMirror(nullptr);
}

void TObjectMVC::WriteMirror(TObject* AValue) const {
    if (FPointerLocal) FPointerLocal(AValue);
}

// ---- TClassMVC --------------------------------------------------------------

TClassMVC::~TClassMVC() {
    // Slots go in the order reader, model, list; the mirrors are not written
    // because the entry only dies with its controller.
    FDAO.FreeInstance(false);
    FModel.FreeInstance(false);
    FModelList.FreeInstance(false);
}

TObjectMVC* TClassMVC::Slot(TMVCType AMVCType) {
    // Any other type gives null; callers then do nothing or return false.
    switch (AMVCType) {
        case TMVCType::mvcModel: return &FModel;
        case TMVCType::mvcModelList: return &FModelList;
        case TMVCType::mvcDAO: return &FDAO;
        default: return nullptr;
    }
}

// ---- TVeltraController ------------------------------------------------------

TVeltraController::~TVeltraController() {
    // Instances go first without mirror writes; then the entries themselves.
    FreeAll(false);
    FListMVC.clear();
}

void TVeltraController::Initialize(TDBConnection* AConnection, THandle AHandle) {
    FConnection = AConnection;
    // FConnection is set before Clear(true) because ListMVCCreate passes it to each reader it
    // creates.
    Clear(true);
    FHandle = AHandle;
    SetConnection(AConnection);
    FModelDefault = 0;
}

void TVeltraController::Finalize() { Clear(false); }

void TVeltraController::Clear(bool ARecreate) {
    FreeAll(true);
    if (!ARecreate) return;
    // Per entry the order is model, list, reader; an exception from a factory stops the loop,
    // leaving later entries without instances.
    for (int32_t index = 0; index < ListMVCCount(); ++index) {
        ListMVCCreate(index, TMVCType::mvcModel);
        ListMVCCreate(index, TMVCType::mvcModelList);
        ListMVCCreate(index, TMVCType::mvcDAO);
    }
}

void TVeltraController::FreeAll(bool AWriteMirror) {
    for (auto& entry : FListMVC) {
        entry->Model().FreeInstance(AWriteMirror);
        entry->ModelList().FreeInstance(AWriteMirror);
        entry->DAO().FreeInstance(AWriteMirror);
    }
}

TClassMVC* TVeltraController::ListMVCItem(int32_t AIndex) const {
    if (AIndex < 0 || AIndex >= ListMVCCount()) return nullptr;
    return FListMVC[static_cast<size_t>(AIndex)].get();
}

bool TVeltraController::ListMVCInsert(int32_t AIndex, TMVCType AMVCType, std::string AClassName,
                                      TObjectFactory AFactory, TMirrorWriter APointerLocal) {
    TClassMVC* entry = ListMVCItem(AIndex);
    if (!entry) {
        // An index equal to the count appends: with 2 entries, index 2 appends and index 5 throws.
        // A middle insert shifts the later entries up by one.
        if (AIndex < 0 || AIndex > ListMVCCount())
            throw std::out_of_range("List index out of bounds (" + std::to_string(AIndex) + ")");
        auto inserted = FListMVC.insert(FListMVC.begin() + AIndex, std::make_unique<TClassMVC>());
        entry = inserted->get();
    }
    // An unknown type still creates the entry but sets no slot; the result is true in every case
    // that does not throw.
    if (TObjectMVC* slot = entry->Slot(AMVCType))
        slot->SetClass(std::move(AClassName), std::move(AFactory), std::move(APointerLocal));
    return true;
}

TObject* TVeltraController::ListMVCGet(int32_t AIndex, TMVCType AMVCType) const {
    TClassMVC* entry = ListMVCItem(AIndex);
    if (!entry) return nullptr;
    TObjectMVC* slot = entry->Slot(AMVCType);
    return slot ? slot->Instance() : nullptr;
}

bool TVeltraController::ListMVCSet(int32_t AIndex, TMVCType AMVCType, std::unique_ptr<TObject> AValue) {
    TClassMVC* entry = ListMVCItem(AIndex);
    TObjectMVC* slot = entry ? entry->Slot(AMVCType) : nullptr;
    if (!slot) return false;
    slot->SetInstance(std::move(AValue));
    return true;
}

void TVeltraController::ListMVCFree(int32_t AIndex, TMVCType AMVCType) {
    TClassMVC* entry = ListMVCItem(AIndex);
    if (!entry) return;
    if (TObjectMVC* slot = entry->Slot(AMVCType)) slot->FreeInstance(true);
}

void TVeltraController::ListMVCCreate(int32_t AIndex, TMVCType AMVCType) {
    TClassMVC* entry = ListMVCItem(AIndex);
    if (!entry) return;
    TObjectMVC* slot = entry->Slot(AMVCType);
    if (!slot) return;
    // The old instance is freed and its mirror nulled even when no class is registered, so such a
    // slot ends up empty.
    slot->FreeInstance(true);
    if (!slot->HasClass()) return;

    std::unique_ptr<TObject> created = slot->CreateObject();
    IDAO* reader = nullptr;
    if (AMVCType == TMVCType::mvcDAO) {
        // The type check comes before storing, so an object that is not an IDAO is destroyed
        // without being stored or mirrored.
        reader = dynamic_cast<IDAO*>(created.get());
        if (!reader) throw std::logic_error(slot->ClassName() + " is registered as a reader but is not one");
    }
    slot->SetInstance(std::move(created));
    // The reader is initialized only after it is stored and mirrored; if Initialize throws, the
    // object stays in the slot.
    if (reader) reader->Initialize(FConnection);
}

}  // namespace veltra
