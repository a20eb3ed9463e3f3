/*
 * Counts, in one statement, the user objects that the readers convert with a difference: SMALLINT
 * and character-set-NONE columns, domains and procedure parameters, and inactive indexes. ByKind
 * builds three counting selects for one type condition. ReadConversionNotes unites two such groups
 * with the index count and keeps only rows with a count above zero.
 */
#include "catalogue/conversion_notes.h"

#include "framework/sql_text.h"

namespace orvik {

namespace {

// The columns, domains and procedure parameters whose type F satisfies
// ACONDITION, counted under ANOTE. A system flag left NULL by an old server
// marks a user object; the columns are those of tables, not of views.
std::string ByKind(std::string_view ANote, std::string_view ACondition) {
    // Each branch aggregates with COUNT(*), so it yields one row even when the count is zero. The
    // domain branch leaves out names starting with RDB$.
    return fb::Concat({
        R"( SELECT CAST(')", ANote, R"(' AS VARCHAR(20)) AS NOTE )",
        R"(      , CAST('columns' AS VARCHAR(20)) AS KIND )",
        R"(      , COUNT(*) AS N )",
        R"(   FROM RDB$RELATION_FIELDS RF )",
        R"(  INNER JOIN RDB$RELATIONS R ON (R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME) )",
        R"(  INNER JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE) )",
        R"(  WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 )",
        R"(    AND R.RDB$VIEW_BLR IS NULL )",
        R"(    AND F.RDB$COMPUTED_SOURCE IS NULL )",
        R"(    AND )", ACondition,
        R"( UNION ALL )",
        R"( SELECT ')", ANote, R"(', 'domains', COUNT(*) )",
        R"(   FROM RDB$FIELDS F )",
        R"(  WHERE COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0 )",
        R"(    AND F.RDB$FIELD_NAME NOT STARTING WITH 'RDB$' )",
        R"(    AND )", ACondition,
        R"( UNION ALL )",
        R"( SELECT ')", ANote, R"(', 'procedure parameters', COUNT(*) )",
        R"(   FROM RDB$PROCEDURE_PARAMETERS PP )",
        R"(  INNER JOIN RDB$PROCEDURES P ON (P.RDB$PROCEDURE_NAME = PP.RDB$PROCEDURE_NAME) )",
        R"(  INNER JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE) )",
        R"(  WHERE COALESCE(P.RDB$SYSTEM_FLAG, 0) = 0 )",
        R"(    AND )", ACondition,
    });
}

}  // namespace

std::vector<TConversionNote> ReadConversionNotes(veltra::TDBConnection& AConnection) {
    // The statement gives seven rows: three per ByKind call and one for indexes. The index filter
    // repeats the index reader's conditions but requires the inactive flag to be 1, so it counts
    // the inactive indexes that reader would otherwise take.
    const std::string sql = fb::Concat({
        ByKind("SMALLINT", R"(F.RDB$FIELD_TYPE = 7 AND COALESCE(F.RDB$FIELD_SUB_TYPE, 0) = 0 )"),
        R"( UNION ALL )",
        R"( SELECT 'INACTIVE_INDEX', 'indexes', COUNT(*) )",
        R"(   FROM RDB$INDICES I )",
        R"(   LEFT JOIN RDB$RELATION_CONSTRAINTS RC ON (RC.RDB$INDEX_NAME = I.RDB$INDEX_NAME) )",
        R"(  WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 )",
        R"(    AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 1 )",
        R"(    AND COALESCE(RC.RDB$CONSTRAINT_TYPE, '') NOT IN ('PRIMARY KEY', 'FOREIGN KEY', 'CHECK') )",
        R"( UNION ALL )",
        ByKind("CHARSET_NONE", R"((F.RDB$FIELD_TYPE IN (14, 37, 40) )"
                               R"(OR (F.RDB$FIELD_TYPE = 261 AND F.RDB$FIELD_SUB_TYPE = 1)) )"
                               R"(AND COALESCE(F.RDB$CHARACTER_SET_ID, 0) = 0 )"),
    });
    std::vector<TConversionNote> notes;
    AConnection.Query(
        sql, {}, [](const std::vector<fb::Column>&) {},
        [&notes](const std::vector<fb::Value>& ARow) {
            TConversionNote note;
            // Columns are read by position in the select order: note, kind, count. Trailing blanks
            // are cut so Note and Kind hold the bare words.
            note.Note = ARow.at(0).AsString();
            note.Kind = ARow.at(1).AsString();
            note.Count = ARow.at(2).AsInt64();
            while (!note.Note.empty() && note.Note.back() == ' ') note.Note.pop_back();
            while (!note.Kind.empty() && note.Kind.back() == ' ') note.Kind.pop_back();
            // Zero counts are dropped, so an empty vector means there is nothing to report.
            if (note.Count > 0) notes.push_back(std::move(note));
        });
    return notes;
}

}  // namespace orvik
