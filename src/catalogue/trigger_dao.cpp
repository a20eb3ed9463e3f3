#include "catalogue/trigger_dao.h"

#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace orvik {

namespace {

constexpr std::string_view kUnknownTriggerType =
    "Trigger {} cannot be converted: its type {} is neither a table event nor a database event.";

// Catalogue trigger types: a table trigger's type, plus one, holds the
// phase in bit 0 (0 before, 1 after) and up to three events in the bit
// pairs 1-2, 3-4 and 5-6 (1 insert, 2 update, 3 delete, 0 none), in the
// order they were written. Database triggers are 8192 + the event number.
constexpr std::int64_t kDatabaseTrigger = 8192;
constexpr std::string_view kDatabaseEvents[] = {"ON CONNECT", "ON DISCONNECT", "ON TRANSACTION START",
                                                "ON TRANSACTION COMMIT", "ON TRANSACTION ROLLBACK"};
constexpr std::string_view kTableEvents[] = {"", "INSERT", "UPDATE", "DELETE"};

}  // namespace

std::string TStructTrigger_DAO::TriggerEvent(std::int64_t ATriggerType) {
    if (ATriggerType >= kDatabaseTrigger && ATriggerType < kDatabaseTrigger + std::ssize(kDatabaseEvents))
        return std::string(kDatabaseEvents[ATriggerType - kDatabaseTrigger]);
    if (ATriggerType < 1 || ATriggerType > 126) return {};

    const std::int64_t intBits = ATriggerType + 1;
    std::string strEvent = (intBits & 1) ? "AFTER" : "BEFORE";
    bool arrSeen[4] = {};
    bool blnEnded = false;
    int intCount = 0;
    for (int intSlot = 0; intSlot < 3; ++intSlot) {
        const auto intAction = static_cast<int>((intBits >> (2 * intSlot + 1)) & 3);
        if (intAction == 0) {
            blnEnded = true;
            continue;
        }
        if (blnEnded || arrSeen[intAction]) return {};  // a gap or a repeated event
        arrSeen[intAction] = true;
        strEvent += (intCount++ == 0 ? " " : " OR ") + std::string(kTableEvents[intAction]);
    }
    return intCount > 0 ? strEvent : std::string();
}

std::unique_ptr<TStructTrigger_Model_List> TStructTrigger_DAO::LoadList(TTypeAction AAction) {
    // The create text is put together below from the trigger's parts: the
    // event is decoded from the type's bits rather than looked up in a list
    // of known values, so no combination and no database trigger is lost.
    // A trigger whose system flag is NULL (old databases) is a user trigger.
    const std::string strSQL = Concat({
        " SELECT ",
        "       '\"' || REPLACE(TRIM(TR.RDB$TRIGGER_NAME), '\"', '\"\"') || '\"' AS TRIGGER_NAME ",
        "     , TR.RDB$TRIGGER_INACTIVE AS TRIGGER_STATUS ",
        "     , TRIM(TR.RDB$RELATION_NAME) AS RELATION_NAME ",
        "     , TR.RDB$TRIGGER_TYPE AS TRIGGER_TYPE ",
        "     , TR.RDB$TRIGGER_SEQUENCE AS TRIGGER_SEQUENCE ",
        "     , TR.RDB$TRIGGER_SOURCE AS TRIGGER_SOURCE ",
        "  FROM RDB$TRIGGERS TR ",
        " WHERE (COALESCE(TR.RDB$SYSTEM_FLAG, 0) = 0) ",
        "   AND ((TR.RDB$TRIGGER_SOURCE IS NOT NULL) ",
        "    OR (TR.RDB$TRIGGER_SOURCE <> '')) ",
        " ORDER BY TR.RDB$TRIGGER_SEQUENCE   ",
    });

    auto lstTriggers = this->LoadListSQL(strSQL);
    if (!lstTriggers) return lstTriggers;

    // Every trigger is created inactive; SCRIPT_ACTIVE switches it on later.
    // The rows of the statement are still in the holder, one per model. A
    // missing sequence (old databases) is position 0, the server's default.
    auto& cdsTriggers = this->Database().ClientDataSet();
    // A dialect 1 source: the body gets its strings in single quotes.
    std::optional<TDialectCatalogue> dialect1;
    if (Dialect1Source()) dialect1.emplace(*this->GetConnection());
    cdsTriggers.First();
    for (auto& item : *lstTriggers) {
        const std::string strRelation = cdsTriggers.FieldByName("RELATION_NAME").AsString();
        const fb::Value& valType = cdsTriggers.FieldByName("TRIGGER_TYPE");
        const std::int64_t intType = valType.AsInt64();
        const std::string strEvent = valType.IsNull() ? std::string() : TriggerEvent(intType);
        const bool blnDatabaseTrigger = intType >= kDatabaseTrigger;
        const std::string strSequence = std::to_string(cdsTriggers.FieldByName("TRIGGER_SEQUENCE").AsInt64());
        std::string strSource = cdsTriggers.FieldByName("TRIGGER_SOURCE").AsString();
        cdsTriggers.Next();
        if (dialect1)
            strSource = Dialect3Text("the trigger " + item->TRIGGER_NAME, strSource,
                                     dialect1->ForObject(UnquoteIdentifier(item->TRIGGER_NAME), strRelation, strSource),
                                     DialectLog(AAction));

        if (!strEvent.empty() && blnDatabaseTrigger == strRelation.empty()) {
            item->SCRIPT = "CREATE TRIGGER " + item->TRIGGER_NAME +
                           (blnDatabaseTrigger ? std::string() : " FOR " + QuoteIdentifier(strRelation)) + " INACTIVE " +
                           strEvent + " POSITION " + strSequence + " " + strSource;
        } else if (AAction != TTypeAction::ttaDrop) {
            throw std::runtime_error(fmt::format(fmt::runtime(kUnknownTriggerType), item->TRIGGER_NAME,
                                                 valType.IsNull() ? "NULL" : std::to_string(intType)));
        }
        item->SCRIPT_ACTIVE = "ALTER TRIGGER " + item->TRIGGER_NAME + " ACTIVE;";
        item->SCRIPT_INACTIVE = "ALTER TRIGGER " + item->TRIGGER_NAME + " INACTIVE;";
    }

    // A drop needs no header: every trigger listed is dropped, one whose type
    // has no create form too.
    if (AAction == TTypeAction::ttaDrop) {
        for (auto& item : *lstTriggers) item->SCRIPT = "DROP TRIGGER " + item->TRIGGER_NAME + ";";
    }
    return lstTriggers;
}

std::unique_ptr<TStructTrigger_Model_List> TStructTrigger_DAO::TriggersGetSetStatus(
    std::unique_ptr<TStructTrigger_Model_List> AList, bool AScriptActive, bool AScriptExecute) {
    if (!AList) {
        const std::string strSQL = Concat({
            " SELECT ",
            "    '\"' || REPLACE(TRIM(TR.RDB$TRIGGER_NAME), '\"', '\"\"') || '\"' AS TRIGGER_NAME ",
            "  , TR.RDB$TRIGGER_INACTIVE AS TRIGGER_STATUS ",
            " FROM RDB$TRIGGERS TR ",
            " WHERE (COALESCE(TR.RDB$SYSTEM_FLAG, 0) = 0) AND ",
            " ((TR.RDB$TRIGGER_SOURCE IS NOT NULL) OR (TR.RDB$TRIGGER_SOURCE <> '')) ",
            " ORDER BY TR.RDB$TRIGGER_SEQUENCE ",
        });
        AList = this->LoadListSQL(strSQL);
    }
    if (!AList) return AList;

    // Triggers that were inactive when the list was read are never touched,
    // so switching off and on again restores exactly the active ones.
    for (auto& item : *AList) {
        item->SCRIPT_ACTIVE = "ALTER TRIGGER " + item->TRIGGER_NAME + " ACTIVE; ";
        item->SCRIPT_INACTIVE = "ALTER TRIGGER " + item->TRIGGER_NAME + " INACTIVE; ";
        item->SCRIPT = AScriptActive ? item->SCRIPT_ACTIVE : item->SCRIPT_INACTIVE;
        if (AScriptExecute && item->TRIGGER_STATUS == 0) {
            this->Database().SetSQL(item->SCRIPT);
            this->Database().Execute(true, false);
        }
    }
    return AList;
}

}  // namespace orvik
