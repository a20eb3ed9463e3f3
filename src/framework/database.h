// The holder of one SQL statement over one connection, with the rows of the
// last query kept in memory until the next one.
#pragma once

#include <string>
#include <vector>

#include "framework/connection.h"
#include "framework/fb_client.h"

namespace veltra {

// Every row of one result, walked from the first.
class TClientDataSet {
public:
    bool Active() const { return FActive; }
    bool IsEmpty() const { return FRows.empty(); }
    int RecordCount() const { return static_cast<int>(FRows.size()); }
    int FieldCount() const { return static_cast<int>(FColumns.size()); }
    const fb::Column& Field(int index) const { return FColumns.at(static_cast<size_t>(index)); }
    const std::vector<fb::Column>& Columns() const { return FColumns; }

    // Column index by name without regard to case; -1 when absent.
    int FindField(const std::string& name) const;
    // Value of the current row; throws when there is no such column or row.
    const fb::Value& FieldByName(const std::string& name) const;
    const fb::Value& Value(int column) const;

    void First() { FRecNo = 0; }
    void Next() { if (FRecNo < FRows.size()) ++FRecNo; }
    bool Eof() const { return FRecNo >= FRows.size(); }
    int RecNo() const { return static_cast<int>(FRecNo); }

    void Close();
    void Load(std::vector<fb::Column> columns, std::vector<std::vector<fb::Value>> rows);

private:
    bool FActive = false;
    std::vector<fb::Column> FColumns;
    std::vector<std::vector<fb::Value>> FRows;
    size_t FRecNo = 0;
};

class TVeltraDatabase {
public:
    explicit TVeltraDatabase(TDBConnection* AConnection = nullptr);

    TDBConnection* Connection() const { return FConnection; }
    void SetConnection(TDBConnection* Value) { FConnection = Value; }
    const std::string& SQL() const { return FSQL; }
    void SetSQL(const std::string& Value);
    TClientDataSet& ClientDataSet() { return FClientDataSet; }
    const TClientDataSet& ClientDataSet() const { return FClientDataSet; }
    int ScreenCursor() const { return FScreenCursor; }
    void SetScreenCursor(int Value) { FScreenCursor = Value; }

    // sqlExecute: run without rows (ADDL: as one direct statement);
    // otherwise fetch every row into ClientDataSet (UseClientDataSet) —
    // without a client dataset the rows are fetched the same way, there is
    // no other cursor to keep open. Errors reach the caller unchanged.
    void Execute(bool sqlExecute, bool UseClientDataSet, bool ADDL = false, bool AParamCheck = false);

    void TransactionStart();
    void TransactionCommit();
    void TransactionRollback();

    static std::string SQLAddWhereOrAnd(const std::string& AWhere);

private:
    int FScreenCursor = 0;
    TClientDataSet FClientDataSet;
    TDBConnection* FConnection = nullptr;
    std::string FSQL;
};

}  // namespace veltra
