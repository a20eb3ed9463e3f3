// Base of the catalogue readers: one reader per object kind, each turning the
// system tables of the database it is connected to into models whose script
// fields hold the SQL to run on the target.
#pragma once

#include <string>

#include "catalogue/dialect_source.h"
#include "catalogue/models.h"
#include "catalogue/kinds.h"
#include "framework/dao.h"
#include "framework/sql_text.h"

namespace orvik {

using veltra::TDBConnection;

template <class T, class TList>
class TStructDAO : public veltra::TModulesDAO<T, TList> {
public:
    using veltra::TModulesDAO<T, TList>::TModulesDAO;

    // True when the text holds any of the letters a to z.
    static bool CheckContainLower(const std::string& AText) {
        for (char c : AText)
            if (c >= 'a' && c <= 'z') return true;
        return false;
    }

    // Where the create form's texts of a dialect 1 source report what was
    // done to them; none: nothing is reported (they are converted all the
    // same).
    void SetDialectLog(TDialectLog* ALog) { FDialectLog = ALog; }

protected:
    // True when the reader's database is of SQL dialect 1.
    bool Dialect1Source() const {
        const TDBConnection* connection = this->GetConnection();
        return connection && connection->Connected() && connection->DatabaseDialect() == 1;
    }
    // The log for the texts of AACTION: only the create form reports.
    TDialectLog* DialectLog(TTypeAction AAction) const {
        return AAction == TTypeAction::ttaSave ? FDialectLog : nullptr;
    }

    TDialectLog* FDialectLog = nullptr;
};

// Names and values written into the readers' SQL (framework/sql_text.h).
using fb::Concat;
using fb::NameLiteral;
using fb::QuoteIdentifier;
using fb::QuoteLiteral;
using fb::UnquoteIdentifier;

}  // namespace orvik
