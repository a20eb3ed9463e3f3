#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/struct_dao.h"

namespace orvik {

// Triggers of the connected database: create texts that make every trigger
// inactive, the two texts that switch it on and off, and the switch the data
// copy uses around its deletes and inserts.
class TStructTrigger_DAO : public TStructDAO<TStructTrigger_Model, TStructTrigger_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // One model per user trigger with a source, ordered by trigger sequence;
    // none when there are none. Table and view triggers of every event
    // combination and database triggers are created; a trigger whose type
    // cannot be written as a trigger header stops the reading with an error
    // that names it. With ttaDrop, SCRIPT is the drop text of every trigger.
    std::unique_ptr<TStructTrigger_Model_List> LoadList(TTypeAction AAction);

    // Fills SCRIPT_ACTIVE, SCRIPT_INACTIVE and, as AScriptActive chooses, SCRIPT
    // with one of them for every trigger of AList; with AScriptExecute it
    // runs SCRIPT for each trigger that was active when the list was read.
    // Without AList the triggers are read from the connected database first
    // (none when it has none). The list is handed back, to be passed in
    // again for the opposite switch.
    std::unique_ptr<TStructTrigger_Model_List> TriggersGetSetStatus(std::unique_ptr<TStructTrigger_Model_List> AList,
                                                                   bool AScriptActive, bool AScriptExecute);

    // The event part of a trigger header for a catalogue trigger type:
    // "BEFORE INSERT OR UPDATE", "AFTER DELETE", "ON CONNECT" ...; empty when
    // the type is neither a table event combination nor a database event.
    static std::string TriggerEvent(std::int64_t ATriggerType);
};

}  // namespace orvik
