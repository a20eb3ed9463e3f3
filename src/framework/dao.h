// The generic table mapper: runs a statement through its database holder and
// turns every result row into a model of class T, appended to a list of
// class TList, by matching column names to the model's field table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/attributes.h"
#include "framework/controller.h"
#include "framework/database.h"
#include "framework/json.h"
#include "framework/model.h"
#include "framework/table_mapper.h"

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

    // ---- Operations on the table a model declares (attributes.h) ----------
    //
    // Each takes the table structure of T first and so throws "TableStructure
    // para tabela/classe (<class>) não implementada." for a model without
    // TAttTable. Keys are written in decimal; conditions and orders are SQL
    // texts of the caller. Errors reach the caller with their own message.

    // The row whose key column equals AID.
    virtual std::unique_ptr<T> Load(int64_t AID) {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure<T>();
        return LoadByWhere(structure.PKFieldName + " = " + std::to_string(AID), std::string());
    }
    // "SELECT FIRST 1 * FROM " + table [+ " WHERE " + AWhere] [+ the filter
    // pattern when active] [+ " ORDER BY " + AOrderBy].
    virtual std::unique_ptr<T> LoadByWhere(const std::string& AWhere, const std::string& AOrderBy) {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure<T>();
        return LoadSQL(TTableSQL::SelectByWhere("SELECT FIRST 1 * FROM ", structure.TableName, AWhere, AOrderBy,
                                                FFilterPattern->Active, FFilterPattern->Where));
    }
    // The same with "SELECT * FROM ": every matching row, or none.
    virtual std::unique_ptr<TList> LoadListByWhere(const std::string& AWhere, const std::string& AOrderBy) {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure<T>();
        return LoadListSQL(TTableSQL::SelectByWhere("SELECT * FROM ", structure.TableName, AWhere, AOrderBy,
                                                    FFilterPattern->Active, FFilterPattern->Where));
    }
    // Navigation in key order.
    virtual std::unique_ptr<T> LoadFirst() {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure<T>();
        return LoadByWhere(std::string(), structure.PKFieldName);
    }
    virtual std::unique_ptr<T> LoadNext(int64_t AID) {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure<T>();
        return LoadByWhere(structure.PKFieldName + " > " + std::to_string(AID), structure.PKFieldName);
    }
    virtual std::unique_ptr<T> LoadPrior(int64_t AID) {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure<T>();
        return LoadByWhere(structure.PKFieldName + " < " + std::to_string(AID), structure.PKFieldName + " DESC ");
    }
    virtual std::unique_ptr<T> LoadLast() {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure<T>();
        return LoadByWhere(std::string(), structure.PKFieldName + " DESC ");
    }

    // Updates or inserts the model's row, matching on AMatching (columns
    // joined with ",") or on the key, and writes the key columns as the
    // table has them afterwards back into the model (a key generated by the
    // table's trigger included). The values travel as parameters.
    virtual bool Save(T& ARecord, const std::string& AMatching = std::string()) {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure(ARecord);
        const TSQLStatement statement = TTableSQL::SaveBlock(ARecord, structure, AMatching);
        try {
            TClientDataSet& data = OpenStatement(statement);
            if (data.Active() && !data.IsEmpty()) {
                data.First();
                FillRecord(ARecord, data);
            }
        } catch (const std::exception&) {
            if (!FSaveErrorLog.empty()) TTableSQL::WriteSaveErrorLog(FSaveErrorLog, structure.TableName, statement);
            throw;
        }
        return true;
    }
    // Saves the models of the list in order.
    virtual bool SaveList(TList& ARecord, const std::string& AMatching = std::string()) {
        for (const auto& item : ARecord) Save(*item, AMatching);
        return true;
    }
    virtual bool Delete(int64_t AID) {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure<T>();
        return DeleteByWhere(structure.PKFieldName + " = " + std::to_string(AID));
    }
    // "DELETE FROM " + table + " WHERE " + AWhere.
    virtual bool DeleteByWhere(const std::string& AWhere) {
        const TSystemTableStructure structure = TRTTIUtils::GetTableStructure<T>();
        FDatabase->SetSQL("DELETE FROM " + structure.TableName + " WHERE " + AWhere);
        FDatabase->Execute(true, false);
        return true;
    }

    // The model's column names, or its values as SQL literals, joined with
    // ", " (fields holding related objects left out).
    std::string GetListSQLFields(const T& ARecord, TLocalFieldsReturn ATypeReturn) const {
        return TTableSQL::ListSQLFields(ARecord, ATypeReturn);
    }

    // ---- JSON (json.h) ----------------------------------------------------
    nlohmann::json RegistroArray(TClientDataSet& AClientDataSet) {
        return TVeltraJSON::RegistroArray(AClientDataSet);
    }
    virtual nlohmann::json FillJSONObjectFromClientDataSet(const TClientDataSet& AClientDataSet) {
        return TVeltraJSON::FillJSONObjectFromClientDataSet(AClientDataSet);
    }
    virtual nlohmann::json FillJSONObjectFromModelObject(const T& ARecord) {
        return TVeltraJSON::FillJSONObjectFromModelObject(ARecord);
    }
    virtual nlohmann::json ModelToJSON(const T* ARecord) { return TVeltraJSON::ModelToJSON(ARecord); }
    virtual std::unique_ptr<T> JSONToModel(const nlohmann::json& AJSON) {
        if (AJSON.is_null()) return nullptr;
        auto record = std::make_unique<T>();
        TVeltraJSON::JSONToModel(AJSON, *record);
        return record;
    }

    // Directory where a failed Save leaves its statement
    // ("Erro-DAO-Save-<table>-<ddmmyyyy-hhnnss>.err"); empty: nothing is
    // written.
    const std::string& SaveErrorLog() const { return FSaveErrorLog; }
    void SetSaveErrorLog(std::string ADirectory) { FSaveErrorLog = std::move(ADirectory); }

protected:
    TClientDataSet& Open(const std::string& ASQL) {
        FDatabase->SetSQL(ASQL);
        FDatabase->Execute(false, true);
        return FDatabase->ClientDataSet();
    }

    // Runs a statement with parameters and keeps its rows in the holder.
    TClientDataSet& OpenStatement(const TSQLStatement& AStatement) {
        FDatabase->SetSQL(AStatement.SQL);
        TDBConnection* connection = GetConnection();
        if (!connection) throw fb::Error("No connection is set for the statement.");
        std::vector<fb::Column> columns;
        std::vector<std::vector<fb::Value>> rows;
        connection->Query(
            AStatement.SQL, AStatement.Params, [&](const std::vector<fb::Column>& cols) { columns = cols; },
            [&](const std::vector<fb::Value>& row) { rows.push_back(row); });
        TClientDataSet& data = FDatabase->ClientDataSet();
        data.Load(std::move(columns), std::move(rows));
        return data;
    }

    std::unique_ptr<TVeltraDatabase> FDatabase;
    std::unique_ptr<TFilterPattern> FFilterPattern;
    TDBConnection* FConnection = nullptr;
    std::string FSaveErrorLog;
};

template <class T, class TList>
class TModulesDAO : public TVeltraDAO<T, TList> {
public:
    using TVeltraDAO<T, TList>::TVeltraDAO;
};

}  // namespace veltra
