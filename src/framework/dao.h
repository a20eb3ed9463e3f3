// The generic table mapper: runs a statement through its database holder and
// turns every result row into a model of class T, appended to a list of
// class TList, by matching column names to the model's field table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/controller.h"
#include "framework/database.h"
#include "framework/model.h"

namespace veltra {

struct TFilterPattern {
    bool Active = false;
    std::string Where;
};

// Maps the fields of a model class onto the columns of one result: for each
// field, the column index or -1. Built once per result, used for every row.
class TFieldMapping {
public:
    TFieldMapping(const TFieldTable& fields, const TClientDataSet& data);
    void Fill(TVeltraModel& record, const TClientDataSet& data) const;

    // The column a declared field name maps to: "FSCRIPT" -> "SCRIPT".
    static std::string ColumnName(const std::string& fieldName);

private:
    const TFieldTable& FFields;
    std::vector<int> FColumns;
};

// Converts one column value into what a field of KIND receives.
TFieldValue ToFieldValue(const fb::Value& value, TFieldKind kind);

template <class T, class TList>
class TVeltraDAO : public IDAO {
public:
    TVeltraDAO() = default;
    explicit TVeltraDAO(TDBConnection* AConnection) { Initialize(AConnection); }
    ~TVeltraDAO() override { Finalize(); }

    void Initialize(TDBConnection* AConnection) override {
        FConnection = AConnection;
        FDatabase = std::make_unique<TVeltraDatabase>(AConnection);
        FFilterPattern = std::make_unique<TFilterPattern>();
    }
    virtual void Finalize() {
        FDatabase.reset();
        FFilterPattern.reset();
    }

    void SetConnection(TDBConnection* Value) override {
        FConnection = Value;
        if (FDatabase) FDatabase->SetConnection(Value);
    }
    TDBConnection* GetConnection() const override {
        if (FDatabase && FDatabase->Connection()) return FDatabase->Connection();
        return FConnection;
    }

    TVeltraDatabase& Database() { return *FDatabase; }
    TFilterPattern& FilterPattern() { return *FFilterPattern; }

    // Fills ARecord from the current row of AClientDataSet.
    virtual void FillRecord(T& ARecord, const TClientDataSet& AClientDataSet) {
        TFieldMapping(ARecord.Fields(), AClientDataSet).Fill(ARecord, AClientDataSet);
    }

    // One model per row, in row order; none when the result has no rows.
    // The rows stay in the database holder until its next query.
    virtual std::unique_ptr<TList> LoadListSQL(const std::string& ASQL) {
        auto& data = Open(ASQL);
        if (!data.Active() || data.IsEmpty()) return nullptr;
        auto list = std::make_unique<TList>();
        std::unique_ptr<TFieldMapping> mapping;
        for (data.First(); !data.Eof(); data.Next()) {
            T* record = list->New();
            if (!mapping) mapping = std::make_unique<TFieldMapping>(record->Fields(), data);
            mapping->Fill(*record, data);
        }
        return list;
    }

    // A model from the first row, or none.
    virtual std::unique_ptr<T> LoadSQL(const std::string& ASQL) {
        auto& data = Open(ASQL);
        if (!data.Active() || data.IsEmpty()) return nullptr;
        auto record = std::make_unique<T>();
        data.First();
        FillRecord(*record, data);
        record->ClearLists();
        return record;
    }

    void TransactionStart() { FDatabase->TransactionStart(); }
    void TransactionCommit() { FDatabase->TransactionCommit(); }
    void TransactionRollback() { FDatabase->TransactionRollback(); }

protected:
    TClientDataSet& Open(const std::string& ASQL) {
        FDatabase->SetSQL(ASQL);
        FDatabase->Execute(false, true);
        return FDatabase->ClientDataSet();
    }

    std::unique_ptr<TVeltraDatabase> FDatabase;
    std::unique_ptr<TFilterPattern> FFilterPattern;
    TDBConnection* FConnection = nullptr;
};

template <class T, class TList>
class TModulesDAO : public TVeltraDAO<T, TList> {
public:
    using TVeltraDAO<T, TList>::TVeltraDAO;
};

}  // namespace veltra
