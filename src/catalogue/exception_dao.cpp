/*
 * Reads the user exceptions through LoadListSQL and gives each model its statement: CREATE OR
 * ALTER EXCEPTION with the message quoted as a literal. Under ttaDrop, that statement becomes a
 * DROP EXCEPTION and the message is cleared.
 */
#include "catalogue/exception_dao.h"

#include <string_view>

namespace orvik {

std::unique_ptr<TStructException_Model_List> TStructException_DAO::LoadList(TTypeAction AAction) {
    // Old databases carry user exceptions whose system flag is NULL.
    const std::string strSQL = Concat({
        R"( SELECT )",
        R"(   '"' || REPLACE(TRIM(E.RDB$EXCEPTION_NAME), '"', '""')  || '"' AS EXCEPTION_NAME, )",
        R"(    E.RDB$MESSAGE AS EXCEPTION_MESSAGE )",
        R"( FROM RDB$EXCEPTIONS E       )",
        R"( WHERE COALESCE(E.RDB$SYSTEM_FLAG, 0) = 0 )",
    });

    auto lstExceptions = this->LoadListSQL(strSQL);

    if (lstExceptions && !lstExceptions->Empty()) {
        for (auto& item : *lstExceptions)
            item->SCRIPT = "CREATE OR ALTER EXCEPTION " + item->EXCEPTION_NAME + " " +
                           QuoteLiteral(item->EXCEPTION_MESSAGE) + ";";
    }

    if (AAction == TTypeAction::ttaDrop && lstExceptions) {
        for (auto& item : *lstExceptions) {
            // Only models that already hold a create statement become drops. The message is
            // cleared on every model, so the drop form carries no text.
            if (!item->SCRIPT.empty()) item->SCRIPT = "DROP EXCEPTION " + item->EXCEPTION_NAME + ";";
            item->EXCEPTION_MESSAGE.clear();
        }
    }
    return lstExceptions;
}

}  // namespace orvik
