/*
 * Keeps the whole result of one statement in memory. TClientDataSet stores the columns, every row
 * and a current-row index. TVeltraDatabase runs its SQL text on the connection and loads the rows
 * into its dataset. SetSQL and Execute both close the dataset first, so rows from an earlier query
 * never survive a new statement or a failed one. Callers set the SQL, call Execute, then walk the
 * rows with First, Eof and Next.
 */
#include "framework/database.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace veltra {

namespace {
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}
}  // namespace

// This is a linear scan: when two columns share a name, the first one wins.
int TClientDataSet::FindField(const std::string& name) const {
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (SameName(FColumns[i].Name, name)) return static_cast<int>(i);
    return -1;
}

const fb::Value& TClientDataSet::Value(int column) const {
    // Eof covers both an empty result and a walk past the last row. at() then throws for a column
    // index outside the row.
    if (Eof()) throw std::out_of_range("The dataset has no current record.");
    return FRows[FRecNo].at(static_cast<size_t>(column));
}

const fb::Value& TClientDataSet::FieldByName(const std::string& name) const {
    int index = FindField(name);
    if (index < 0) throw std::out_of_range("Field '" + name + "' not found");
    return Value(index);
}

// Resetting Active here means that a holder whose query threw reports itself inactive, not stale.
void TClientDataSet::Close() {
    FActive = false;
    FColumns.clear();
    FRows.clear();
    FRecNo = 0;
}

void TClientDataSet::Load(std::vector<fb::Column> columns, std::vector<std::vector<fb::Value>> rows) {
    FColumns = std::move(columns);
    FRows = std::move(rows);
    // Loading starts at the first row and marks the dataset active even with zero rows, so callers
    // test IsEmpty as well as Active.
    FRecNo = 0;
    FActive = true;
}

TVeltraDatabase::TVeltraDatabase(TDBConnection* AConnection) : FConnection(AConnection) {}

void TVeltraDatabase::SetSQL(const std::string& Value) {
    FSQL = Value;
    FClientDataSet.Close();
}

void TVeltraDatabase::Execute(bool sqlExecute, bool UseClientDataSet, bool ADDL, bool AParamCheck) {
    // The dataset is closed before anything can throw, so a missing connection or a failing query
    // leaves an inactive, empty dataset.
    FClientDataSet.Close();
    if (!FConnection) throw fb::Error("No connection is set for the statement.");
    if (sqlExecute) {
        // A statement without rows returns right after ExecSQL, so the dataset stays closed.
        FConnection->ExecSQL(FSQL);
        return;
    }
    std::vector<fb::Column> columns;
    std::vector<std::vector<fb::Value>> rows;
    // The column callback keeps the result's columns, and the row callback appends each row in
    // fetch order.
    FConnection->Query(
        FSQL, {}, [&](const std::vector<fb::Column>& cols) { columns = cols; },
        [&](const std::vector<fb::Value>& row) { rows.push_back(row); });
    FClientDataSet.Load(std::move(columns), std::move(rows));
}

void TVeltraDatabase::TransactionStart() {
    // Without a connection, the transaction calls do nothing instead of throwing.
    if (FConnection) FConnection->StartTransaction();
}

void TVeltraDatabase::TransactionCommit() {
    if (FConnection) FConnection->Commit();
}

void TVeltraDatabase::TransactionRollback() {
    if (FConnection) FConnection->Rollback();
}

std::string TVeltraDatabase::SQLAddWhereOrAnd(const std::string& AWhere) {
    // The search ignores case and looks anywhere in the text: "select * from t where a = 1" gives
    // " AND ", while "select * from t" gives " WHERE ".
    std::string upper = AWhere;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper.find("WHERE") != std::string::npos ? " AND " : " WHERE ";
}

}  // namespace veltra
