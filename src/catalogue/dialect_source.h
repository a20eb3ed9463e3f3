// A source database of SQL dialect 1 read for a dialect 3 target.
//
// The readers ask their connection for the database's dialect. On a
// dialect 1 source they give every text they put into a statement
// (defaults, checks, computed columns, views, procedures, triggers) to
// Dialect3Text, which writes its double-quoted string literals
// single-quoted and lists its integer divisions, and they declare a
// NUMERIC or DECIMAL that dialect 1 keeps as DOUBLE PRECISION with its
// scale (TStructDomain_DAO::FromDialect1). What they did goes to the run's
// TDialectLog.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "catalogue/dialect_text.h"
#include "framework/connection.h"

namespace orvik {

// An integer division of a dialect 1 text, with the object it is in.
struct TDialectDivision {
    std::string Object;      // as the logs name it: view "V_ITEMS", computed column "T"."C"
    int Line = 0;            // 1-based, in the object's own text
    std::string Expression;  // as written: "QTD / 2"
    // Both operands are exact: the result loses its fraction on the target
    // whenever there is a remainder. Otherwise an operand's type is not
    // known and it may.
    bool Certain = false;
};

// What the readers did to the texts of a dialect 1 source during one run.
// A text read twice (the procedures are read for their empty bodies and
// for their full texts) counts once.
class TDialectLog {
public:
    // Called after every text with the divisions seen in it for the first
    // time (often none), and after every numeric column with none.
    using TOnAdded = std::function<void(const std::vector<TDialectDivision>& ANew)>;
    void SetOnAdded(TOnAdded AOnAdded) { FOnAdded = std::move(AOnAdded); }

    void Clear();
    // The text of AOBJECT had AREWRITES double-quoted literals and ADIVISIONS.
    void Add(const std::string& AObject, int ARewrites, const std::vector<TIntegerDivision>& ADivisions);
    // A column of AOBJECT whose NUMERIC or DECIMAL dialect 1 keeps as DOUBLE
    // PRECISION: it is declared NUMERIC(18,s) on the target.
    void AddNumericColumn(const std::string& AObject);

    int Rewrites() const;  // double-quoted literals written single-quoted
    int Texts() const;     // texts that had at least one
    int NumericColumns() const { return static_cast<int>(FNumericColumns.size()); }
    const std::vector<TDialectDivision>& Divisions() const { return FDivisions; }

private:
    std::map<std::string, int> FRewrites;  // by object
    std::set<std::string> FNumericColumns;
    std::vector<TDialectDivision> FDivisions;
    std::set<std::tuple<std::string, int, std::string>> FSeen;
    TOnAdded FOnAdded;
};

// The line the process log and the summary give a division.
std::string DivisionWarning(const TDialectDivision& ADivision);

// The kind a column of catalogue type AFIELDTYPE and scale AFIELDSCALE
// (RDB$FIELD_SCALE, 0 or negative) of a dialect 1 database has on the
// dialect 3 target: integers and scaled numbers are exact there (a DOUBLE
// PRECISION with a scale becomes NUMERIC), floating-point numbers without
// a scale stay approximate, anything else is unknown.
TOperandKind TargetKind(int AFieldType, int AFieldScale);

// What the catalogue of a dialect 1 source tells about the names its texts
// divide: the kinds of the columns of its tables and views, of procedure
// parameters and of domains, and the relations each object reads. Read at
// construction, four statements.
class TDialectCatalogue {
public:
    explicit TDialectCatalogue(veltra::TDBConnection& AConnection);

    // Names in a text of the table ARELATION (a computed column, a default,
    // a check constraint): its columns.
    TOperandResolver ForTable(const std::string& ARelation) const;
    // Names in the text of the view, procedure or trigger AOBJECT (unquoted
    // names): its parameters, the variables ATEXT declares, and the columns
    // of AOWNTABLE (a trigger's table, or empty) and of the relations the
    // catalogue says the object reads. A column name that those relations
    // give different kinds is unknown.
    TOperandResolver ForObject(const std::string& AObject, const std::string& AOwnTable,
                               std::string_view AText) const;

private:
    TOperandKind Resolve(const std::string& AName, const std::vector<std::string>& ARelations,
                         const std::map<std::string, TOperandKind>& ALocals) const;

    std::map<std::string, std::map<std::string, TOperandKind>> FColumns;     // relation -> column -> kind
    std::map<std::string, std::vector<std::string>> FReads;                  // object -> relations
    std::map<std::string, std::map<std::string, TOperandKind>> FParameters;  // procedure -> parameter -> kind
    std::map<std::string, TOperandKind> FDomains;
};

// A resolver for a domain's check: VALUE is of the domain's own kind.
TOperandResolver ValueResolver(TOperandKind AKind);

// ATEXT, a text of AOBJECT written for dialect 1, for a dialect 3 target:
// its double-quoted string literals written single-quoted, nothing else
// changed. Its integer divisions (kinds from ARESOLVER) and the rewrites
// go to ALOG when it is set. A text that ends inside a string or a comment
// was not written by the server and cannot be converted with confidence:
// std::runtime_error naming the object and the line where it opens.
std::string Dialect3Text(const std::string& AObject, const std::string& AText, const TOperandResolver& AResolver,
                         TDialectLog* ALog);

}  // namespace orvik
