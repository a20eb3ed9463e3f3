// Model and model-list bases.
//
// C++ has no run-time field listing, so every model class declares a field
// table: one entry per field, in declaration order (the ancestors' first),
// giving the field's declared name ("FSCRIPT"), its kind and how to read and
// write it. The mapper matches a result column to the field whose name
// without the first character equals the column name, ignoring case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/attributes.h"

namespace veltra {

// Root of everything the controller's registry creates and owns.
class TObject {
public:
    virtual ~TObject() = default;
};

enum class TModelState { msUnknown = 0, msNew = 1, msChange = 2, msDeleted = 3 };

enum class TFieldKind { Integer, Int64, Float, String, Boolean, Enumeration, Object };

// A value travelling between a result column and a model field.
struct TFieldValue {
    bool Null = true;
    int64_t Int = 0;
    double Float = 0.0;
    std::string Text;
};

class TVeltraModel;

struct TFieldInfo {
    std::string Name;  // declared name, e.g. "FSCRIPT" or "FUSER_NAME"
    TFieldKind Kind;
    std::function<void(TVeltraModel&, const TFieldValue&)> Set;
    std::function<TFieldValue(const TVeltraModel&)> Get;
    // The field's attributes for the table-bound mapper (attributes.h).
    TAttributes Attributes;

    // The entry with one more attribute:
    //     Field("FCITY_ID", &M::CITY_ID).With(TAttNullID{})
    TFieldInfo With(TAttribute AAttribute) && {
        Attributes.push_back(std::move(AAttribute));
        return std::move(*this);
    }
};

using TFieldTable = std::vector<TFieldInfo>;

// Builds one field-table entry from a pointer to a data member.
template <class M, class V>
TFieldInfo Field(const char* name, V M::*member);

class TVeltraModel : public TObject {
public:
    TVeltraModel() = default;
    ~TVeltraModel() override = default;

    TModelState ModelState = TModelState::msUnknown;

    // Resets every field of the field table to its empty value
    // (0, 0.0, false, empty text); ClearLists runs first.
    virtual void Clear(bool ARecreate);
    virtual void ClearLists() {}
    virtual const TFieldTable& Fields() const;
    // The class attributes (table, key columns, foreign keys); none here.
    virtual const TAttributes& ClassAttributes() const {
        static const TAttributes none;
        return none;
    }
};

// ----------------------------------------------------------------------------

template <class M, class V>
TFieldInfo Field(const char* name, V M::*member) {
    TFieldInfo info;
    info.Name = name;
    if constexpr (std::is_same_v<V, std::string>) {
        info.Kind = TFieldKind::String;
        info.Set = [member](TVeltraModel& m, const TFieldValue& v) { static_cast<M&>(m).*member = v.Null ? std::string() : v.Text; };
        info.Get = [member](const TVeltraModel& m) { TFieldValue v; v.Null = false; v.Text = static_cast<const M&>(m).*member; return v; };
    } else if constexpr (std::is_same_v<V, bool>) {
        info.Kind = TFieldKind::Boolean;
        info.Set = [member](TVeltraModel& m, const TFieldValue& v) { static_cast<M&>(m).*member = !v.Null && v.Int != 0; };
        info.Get = [member](const TVeltraModel& m) { TFieldValue v; v.Null = false; v.Int = (static_cast<const M&>(m).*member) ? 1 : 0; return v; };
    } else if constexpr (std::is_same_v<V, int32_t>) {
        info.Kind = TFieldKind::Integer;
        info.Set = [member](TVeltraModel& m, const TFieldValue& v) { static_cast<M&>(m).*member = v.Null ? 0 : static_cast<int32_t>(v.Int); };
        info.Get = [member](const TVeltraModel& m) { TFieldValue v; v.Null = false; v.Int = static_cast<const M&>(m).*member; return v; };
    } else if constexpr (std::is_same_v<V, int64_t>) {
        info.Kind = TFieldKind::Int64;
        info.Set = [member](TVeltraModel& m, const TFieldValue& v) { static_cast<M&>(m).*member = v.Null ? 0 : v.Int; };
        info.Get = [member](const TVeltraModel& m) { TFieldValue v; v.Null = false; v.Int = static_cast<const M&>(m).*member; return v; };
    } else if constexpr (std::is_same_v<V, double>) {
        info.Kind = TFieldKind::Float;
        info.Set = [member](TVeltraModel& m, const TFieldValue& v) { static_cast<M&>(m).*member = v.Null ? 0.0 : v.Float; };
        info.Get = [member](const TVeltraModel& m) { TFieldValue v; v.Null = false; v.Float = static_cast<const M&>(m).*member; return v; };
    } else if constexpr (std::is_enum_v<V>) {
        info.Kind = TFieldKind::Enumeration;
        info.Set = [member](TVeltraModel& m, const TFieldValue& v) { static_cast<M&>(m).*member = static_cast<V>(v.Null ? 0 : v.Int); };
        info.Get = [member](const TVeltraModel& m) { TFieldValue v; v.Null = false; v.Int = static_cast<int64_t>(static_cast<const M&>(m).*member); return v; };
    } else {
        static_assert(sizeof(V) == 0, "unsupported field type");
    }
    return info;
}

// An owning list of models. New() creates a model of the item class,
// appends it and returns it.
template <class T>
class TVeltraModel_List : public TObject {
public:
    using value_type = T;
    TVeltraModel_List() = default;

    T* New() {
        FItems.push_back(std::make_unique<T>());
        return FItems.back().get();
    }
    T* GetItem(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    void SetItem(int Index, std::unique_ptr<T> Value) { FItems.at(static_cast<size_t>(Index)) = std::move(Value); }
    T* operator[](int Index) const { return GetItem(Index); }
    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    void Add(std::unique_ptr<T> item) { FItems.push_back(std::move(item)); }
    void Delete(int Index) { FItems.erase(FItems.begin() + Index); }
    void Clear() { FItems.clear(); }
    std::unique_ptr<T> Extract(int Index) {
        auto p = std::move(FItems.at(static_cast<size_t>(Index)));
        FItems.erase(FItems.begin() + Index);
        return p;
    }
    void Insert(int Index, std::unique_ptr<T> item) { FItems.insert(FItems.begin() + Index, std::move(item)); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    std::vector<std::unique_ptr<T>>& Items() { return FItems; }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

}  // namespace veltra
