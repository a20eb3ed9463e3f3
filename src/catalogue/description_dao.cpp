/*
 * Builds a COMMENT ON statement, carrying the stored description, for each described object in the
 * catalogue. One UNION ALL query returns the kind, the key, the statement head and the raw
 * description for each object. LoadListSQL turns these rows into models. A second pass over the
 * same rows, still held in the connection's client data set, appends the quoted description to
 * each head. Under ttaDrop the models are kept but their scripts are emptied. TrimBlanks does for
 * C++ strings what SQL TRIM does in the query.
 */
#include "catalogue/description_dao.h"

namespace orvik {

namespace {

// The text without the blanks at either end, as TRIM gives it.
std::string TrimBlanks(const std::string& AText) {
    // Only the space character counts as a blank, so tabs and line breaks at either end are kept.
    const size_t first = AText.find_first_not_of(' ');
    // An empty or all-blank text has no first non-blank character and gives an empty string.
    if (first == std::string::npos) return {};
    // Example: "  AB " gives first 2 and last 3, so substr(2, 2) is "AB".
    return AText.substr(first, AText.find_last_not_of(' ') - first + 1);
}

}  // namespace

// In every branch, REPLACE doubles any double quote inside a name, so the head stays a valid
// quoted identifier. The view branch uses DISTINCT because RDB$VIEW_RELATIONS has one row per
// relation a view reads. Parameters and columns are keyed "OWNER.NAME", joined with a dot.
std::unique_ptr<TStructDescription_Model_List> TStructDescription_DAO::LoadList(TTypeAction AAction) {
    // Each branch gives the head of its COMMENT ON statement in SCRIPT and
    // the description itself as it is stored (a BLOB, read whole); the text
    // is put into the statement below, so a description of any length
    // arrives complete. Domains, tables and exceptions are limited to user
    // objects (an old database leaves their system flag NULL), generators to
    // those whose flag is not 1; the other kinds have no system filter.
    const std::string strSQL =
        std::string(R"( SELECT )")
        + R"(       "KEY_TYPE" )"
        + R"(     , "KEY" )"
        + R"(     , SCRIPT )"
        + R"(     , DESCRIPTION )"
        + R"(  FROM ( )"
        + R"( /* Description on Domain */ )"
        + R"(  SELECT )"
        + R"(        'DOMAIN' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$FIELD_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON DOMAIN "' || REPLACE(TRIM(RDB$FIELD_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$FIELDS )"
        + R"(  WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 )"
        + R"(    AND RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on Table */ )"
        + R"(  SELECT )"
        + R"(        'TABLE' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$RELATION_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON TABLE "' || REPLACE(TRIM(RDB$RELATION_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$RELATIONS R )"
        + R"(  WHERE (COALESCE(RDB$SYSTEM_FLAG, 0) = 0) )"
        + R"(    AND (COALESCE(RDB$RELATION_TYPE, 0) = 0) )"
        + R"(    AND (RDB$VIEW_BLR IS NULL) )"
        + R"(    AND RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on View */ )"
        + R"(  SELECT DISTINCT )"
        + R"(        'VIEW' AS "KEY_TYPE" )"
        + R"(      , TRIM(V.RDB$VIEW_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON VIEW "' || REPLACE(TRIM(V.RDB$VIEW_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , R.RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$VIEW_RELATIONS V )"
        + R"(  LEFT JOIN RDB$RELATIONS R ON (R.RDB$RELATION_NAME = V.RDB$VIEW_NAME) )"
        + R"(  WHERE R.RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on Procedure */ )"
        + R"(  SELECT DISTINCT )"
        + R"(        'PROCEDURE' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$PROCEDURE_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON PROCEDURE "' || REPLACE(TRIM(RDB$PROCEDURE_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$PROCEDURES )"
        + R"(  WHERE RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on Procedure parameter */ )"
        + R"(  SELECT )"
        + R"(        'PARAMETER' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$PROCEDURE_NAME) || '.' || TRIM(RDB$PARAMETER_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON PARAMETER "' || REPLACE(TRIM(RDB$PROCEDURE_NAME), '"', '""') || '"."' || REPLACE(TRIM(RDB$PARAMETER_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$PROCEDURE_PARAMETERS )"
        + R"(  WHERE RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on External function */ )"
        + R"(  SELECT )"
        + R"(        'EXTERNAL FUNCTION' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$FUNCTION_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON EXTERNAL FUNCTION "' || REPLACE(TRIM(RDB$FUNCTION_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$FUNCTIONS )"
        + R"(  WHERE RDB$MODULE_NAME IS NOT NULL )"
        + R"(    AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 )"
        + R"(    AND RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on Trigger */ )"
        + R"(  SELECT )"
        + R"(        'TRIGGER' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$TRIGGER_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON TRIGGER "' || REPLACE(TRIM(RDB$TRIGGER_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$TRIGGERS )"
        + R"(  WHERE RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on Generator */ )"
        + R"(  SELECT )"
        + R"(        'GENERATOR' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$GENERATOR_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON SEQUENCE "' || REPLACE(TRIM(RDB$GENERATOR_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$GENERATORS )"
        + R"(  WHERE RDB$SYSTEM_FLAG IS DISTINCT FROM 1 )"
        + R"(    AND RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on Exception */ )"
        + R"(  SELECT )"
        + R"(        'EXCEPTION' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$EXCEPTION_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON EXCEPTION "' || REPLACE(TRIM(RDB$EXCEPTION_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$EXCEPTIONS )"
        + R"(  WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 )"
        + R"(    AND RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on Index */ )"
        + R"(  SELECT )"
        + R"(        'INDEX' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$INDEX_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON INDEX "' || REPLACE(TRIM(RDB$INDEX_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$INDICES )"
        + R"(  WHERE RDB$DESCRIPTION IS NOT NULL )"
        + R"(  UNION ALL )"
        + R"( /* Description on Field */ )"
        + R"(  SELECT )"
        + R"(        'FIELD' AS "KEY_TYPE" )"
        + R"(      , TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$FIELD_NAME) AS "KEY" )"
        + R"(      , 'COMMENT ON COLUMN "' || REPLACE(TRIM(RDB$RELATION_NAME), '"', '""') || '"."' || REPLACE(TRIM(RDB$FIELD_NAME), '"', '""') || '" IS ' AS SCRIPT )"
        + R"(      , RDB$DESCRIPTION AS DESCRIPTION )"
        + R"(   FROM RDB$RELATION_FIELDS )"
        + R"(  WHERE RDB$DESCRIPTION IS NOT NULL) )"
        + R"( ORDER BY "KEY_TYPE", "KEY"   )";

    // A null result from the base loader is passed on as null and is not completed.
    auto list = LoadListSQL(strSQL);
    if (!list) return nullptr;

    // Completion: the description, trimmed, its apostrophes doubled, in
    // apostrophes, closes the statement. The rows of the query are still in
    // the holder, one per model in the same order. KEY_TYPE arrives as a
    // fixed-length text padded with blanks ("DOMAIN   ").
    auto& data = Database().ClientDataSet();
    // Rewinds the result so that pairing starts at the first row, whatever position loading left
    // the cursor in.
    data.First();
    for (const auto& item : *list) {
        // Without trimming, "DOMAIN   " would not compare equal to "DOMAIN" in callers.
        item->KEY_TYPE = TrimBlanks(item->KEY_TYPE);
        // Example: a stored description of " It's ok " is trimmed to "It's ok" and quoted as
        // 'It''s ok', giving COMMENT ON TABLE "T" IS 'It''s ok';.
        item->SCRIPT += QuoteLiteral(TrimBlanks(data.FieldByName("DESCRIPTION").AsString())) + ";";
        // Advances exactly one row per model, keeping row and model in step.
        data.Next();
    }

    // Drop form: there is nothing to drop for a description.
    if (AAction == TTypeAction::ttaDrop) {
        // The completion above has already run, and only SCRIPT is cleared. KEY_TYPE and KEY keep
        // their values, so callers still see which objects carry descriptions.
        for (const auto& item : *list)
            if (!item->SCRIPT.empty()) item->SCRIPT.clear();
    }
    // Ownership of the list passes to the caller.
    return list;
}

}  // namespace orvik
