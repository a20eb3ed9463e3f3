/*
 * Compares what the target database holds at the end of a run with the source, to feed the run's
 * verdict. CheckTarget reads the target's forced-writes flag, counts the target rows of each run
 * table, and compares trigger active states by name between the two databases. When ExecSelected
 * is set, it also counts six object kinds on both sides with one shared statement per kind. The
 * SQL is built once in function-local statics, and the trigger count wraps the trigger-state query
 * so both use one filter. Non-fatal errors of a single count are absorbed; fatal ones and any
 * other exception end the check with its Failure text and Done left false.
 */
#include "engine/target_check.h"

#include <map>

#include "catalogue/own_objects.h"
#include "framework/fb_services.h"
#include "framework/sql_text.h"

namespace orvik {

namespace {

using fb::Concat;

// The user triggers with their state; those of check constraints are the
// constraints' own. A system flag left NULL (old servers) marks a user
// trigger.
const std::string& TriggerStatesSql() {
    // TRIM strips the blank padding of the fixed-width name column so names read from both servers
    // match as map keys in CheckTarget; a NULL inactive flag becomes 0, which TriggerStates reads
    // as active.
    static const std::string sql = Concat({
        R"( SELECT TRIM(T.RDB$TRIGGER_NAME) AS TRIGGER_NAME )",
        R"(      , COALESCE(T.RDB$TRIGGER_INACTIVE, 0) AS TRIGGER_INACTIVE )",
        R"(   FROM RDB$TRIGGERS T )",
        R"(  WHERE COALESCE(T.RDB$SYSTEM_FLAG, 0) = 0 )",
        R"(    AND T.RDB$TRIGGER_SOURCE IS NOT NULL )",
        R"(    AND NOT EXISTS (SELECT 1 FROM RDB$CHECK_CONSTRAINTS C )",
        R"(                     WHERE C.RDB$TRIGGER_NAME = T.RDB$TRIGGER_NAME) )",
    });
    return sql;
}

// One count per kind, the same statement on both sides.
struct TKindSql {
    // The kind reported in TKindCount for this statement.
    TTypeConvert Kind;
    // Must return one row whose first column is the count; Count reads only that column.
    std::string Sql;
};

// Tables need relation type 0 and no view BLR, and leave out names beginning PLG$ and the table
// named RunStateTable. Views keep the PLG$ exclusion but have no relation-type test. Generators
// use IS DISTINCT FROM 1, so a NULL, 0 or any flag other than 1 is counted, a wider filter than
// the COALESCE(...,0) = 0 of the other kinds.
const std::vector<TKindSql>& KindCounts() {
    static const std::vector<TKindSql> counts{
        {TTypeConvert::ttcTable, Concat({
                                     R"( SELECT COUNT(*) FROM RDB$RELATIONS R )",
                                     R"(  WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 )",
                                     R"(    AND COALESCE(R.RDB$RELATION_TYPE, 0) = 0 )",
                                     R"(    AND R.RDB$RELATION_NAME NOT LIKE 'PLG$%' )",
                                     R"(    AND R.RDB$VIEW_BLR IS NULL )",
                                     R"(    AND R.RDB$RELATION_NAME <> )", fb::QuoteLiteral(RunStateTable),
                                 })},
        {TTypeConvert::ttcView, Concat({
                                    R"( SELECT COUNT(*) FROM RDB$RELATIONS R )",
                                    R"(  WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 )",
                                    R"(    AND R.RDB$RELATION_NAME NOT LIKE 'PLG$%' )",
                                    R"(    AND R.RDB$VIEW_BLR IS NOT NULL )",
                                })},
        {TTypeConvert::ttcTrigger, "SELECT COUNT(*) FROM (" + TriggerStatesSql() + ")"},
        {TTypeConvert::ttcProcedure, Concat({
                                         R"( SELECT COUNT(*) FROM RDB$PROCEDURES P )",
                                         R"(  WHERE COALESCE(P.RDB$SYSTEM_FLAG, 0) = 0 )",
                                     })},
        {TTypeConvert::ttcGenerator, Concat({
                                         R"( SELECT COUNT(*) FROM RDB$GENERATORS G )",
                                         R"(  WHERE G.RDB$SYSTEM_FLAG IS DISTINCT FROM 1 )",
                                     })},
        {TTypeConvert::ttcException, Concat({
                                         R"( SELECT COUNT(*) FROM RDB$EXCEPTIONS E )",
                                         R"(  WHERE COALESCE(E.RDB$SYSTEM_FLAG, 0) = 0 )",
                                     })},
    };
    return counts;
}

// Starts at -1, so a query that returns no row yields -1; with several rows the last one wins.
// Query errors are not caught here; they reach the caller.
std::int64_t Count(veltra::TDBConnection& AConnection, const std::string& ASql) {
    std::int64_t count = -1;
    AConnection.Query(ASql, {}, [](const std::vector<fb::Column>&) {},
                      [&count](const std::vector<fb::Value>& ARow) { count = ARow.at(0).AsInt64(); });
    return count;
}

// Inactive flag 0 maps to true (active). A name seen twice keeps its last row's state.
std::map<std::string, bool> TriggerStates(veltra::TDBConnection& AConnection) {
    std::map<std::string, bool> states;  // name -> active
    AConnection.Query(TriggerStatesSql(), {}, [](const std::vector<fb::Column>&) {},
                      [&states](const std::vector<fb::Value>& ARow) {
                          states[ARow.at(0).AsString()] = ARow.at(1).AsInt64() == 0;
                      });
    return states;
}

}  // namespace

// Any std::exception from the info read becomes an empty result, not an error.
std::optional<bool> ReadForcedWrites(fb::Attachment& AAttachment) {
    try {
        return fb::ReadDatabaseInfo(AAttachment).ForcedWrites;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TTargetCheck CheckTarget(veltra::TDBConnection& ASource, veltra::TDBConnection& ATarget, const TRecParams& AParams,
                         TRunSummary& ARun) {
    TTargetCheck check;
    try {
        // Read first: if this throws, no table, trigger or kind is looked at and only Failure is
        // set.
        check.ForcedWritesAfter = fb::ReadDatabaseInfo(ATarget.Attachment()).ForcedWrites;
        for (auto& table : ARun.Tables) {
            try {
                // The table name is appended to the statement as it stands. A non-fatal fb::Error
                // leaves Present with whatever value it had and moves on to the next table; a
                // fatal one goes to the outer catch. Tables counted before a failure keep their
                // new Present even when the check is not Done.
                table.Present = Count(ATarget, "SELECT COUNT(*) FROM " + table.Table);
            } catch (const fb::Error& e) {
                if (fb::IsFatal(e)) throw;
            }
        }
        // Triggers the source does not have, or the target lacks, are the
        // object counts' business; here the state of those both hold.
        const auto source = TriggerStates(ASource);
        // Walks the target's triggers in the map's name order. Only names present on both sides
        // count toward TriggersCompared, and a mismatch is recorded with the source state first;
        // for example, active in the source and inactive in the target gives {name, true, false}.
        for (const auto& [name, active] : TriggerStates(ATarget)) {
            const auto found = source.find(name);
            if (found == source.end()) continue;
            ++check.TriggersCompared;
            if (found->second != active) check.Triggers.push_back(TTriggerState{name, found->second, active});
        }
        // Without ExecSelected, Kinds stays empty.
        if (AParams.ExecSelected)
            for (const auto& kind : KindCounts()) {
                TKindCount count;
                count.Kind = kind.Kind;
                // If either side fails non-fatally, the whole entry is reset to a bare kind, so a
                // source count that succeeded is dropped too.
                try {
                    count.Source = Count(ASource, kind.Sql);
                    count.Target = Count(ATarget, kind.Sql);
                } catch (const fb::Error& e) {
                    if (fb::IsFatal(e)) throw;
                    // An older source without some column: not counted.
                    count = TKindCount{kind.Kind};
                }
                // Pushed even after a reset, so a completed check holds one entry per KindCounts
                // row, in that order.
                check.Kinds.push_back(count);
            }
        // Set only once every step above has run without an escaping exception.
        check.Done = true;
    } catch (const std::exception& e) {
        check.Failure = e.what();
    }
    return check;
}

}  // namespace orvik
