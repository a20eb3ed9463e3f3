/*
 * Reads every primary key, foreign key, unique constraint, plain index and check constraint of the
 * user tables with one statement that unites four SQL parts. Each part produces the same five
 * columns: table, target name (KEY), source name, type and statement text. Names the server
 * generated (INTEG_...) are turned into PK_, FK_, IX_ or CK_ names inside the SQL. LoadList then
 * converts dialect 1 check texts, makes colliding generated names distinct and, for a drop,
 * replaces each statement, in that order. The local helpers serve the renaming: case-free
 * comparison, UTF-8-aware cutting, spotting generated names and rewriting a name inside a
 * statement.
 */
#include "catalogue/constraint_dao.h"

#include <cctype>
#include <set>
#include <stdexcept>

namespace orvik {

namespace {

// Upper bound in bytes for a name built by MakeKeysDistinct, suffix included.
constexpr size_t kMaxNameBytes = 31;

// Compares byte by byte through std::toupper, so only single-byte letters fold. Texts of different
// length are never equal.
bool SameText(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(A[i])) != std::toupper(static_cast<unsigned char>(B[i])))
            return false;
    return true;
}

// AText cut to at most ABytes bytes without splitting a UTF-8 character.
std::string CutBytes(const std::string& AText, size_t ABytes) {
    // Nothing is cut when the text fits. Otherwise end starts at the first byte past the limit,
    // and while that byte is a continuation byte (10xxxxxx) the cut moves back to the lead byte of
    // its character. Example: a two-byte character followed by b, cut to 1 byte: AText[1] is a
    // continuation byte, so end drops to 0 and the result is empty.
    if (AText.size() <= ABytes) return AText;
    size_t end = ABytes;
    while (end > 0 && (static_cast<unsigned char>(AText[end]) & 0xC0) == 0x80) --end;
    return AText.substr(0, end);
}

// AText's first ACount characters (UTF-8).
std::string FirstChars(const std::string& AText, size_t ACount) {
    size_t pos = 0;
    // Each step passes one lead byte and then every continuation byte after it, so n counts
    // characters rather than bytes. A text shorter than ACount characters comes back whole.
    for (size_t n = 0; n < ACount && pos < AText.size(); ++n) {
        ++pos;
        while (pos < AText.size() && (static_cast<unsigned char>(AText[pos]) & 0xC0) == 0x80) ++pos;
    }
    return AText.substr(0, pos);
}

// A name the server generated for a constraint: the rule of the statement,
// INTEG_ compared with letter case. A plain index keeps its name whatever it is.
bool IsGeneratedKey(const TStructConstraint_Model& AItem) {
    // Plain indexes come from the index part with an empty CONSTRAINT_TYPE, so they never count as
    // generated. The name is unquoted before the prefix test because the SQL delivers every name
    // in double quotes.
    return !AItem.CONSTRAINT_TYPE.empty() && UnquoteIdentifier(AItem.CONSTRAINT_NAME).rfind("INTEG_", 0) == 0;
}

// Puts ANewKey where the statement names the object: after ADD CONSTRAINT,
// and for a unique constraint also as the name of its index.
void RenameKey(TStructConstraint_Model& AItem, const std::string& ANewKey) {
    // Both rewrites match the old KEY literally. The head must open the statement, and the tail
    // must close it, as in the PK and unique-constraint texts ('... USING [DESCENDING] INDEX
    // key;'). A statement shaped otherwise keeps that part of its text, while KEY changes
    // regardless.
    const std::string head = "ALTER TABLE " + AItem.RELATION_NAME + " ADD CONSTRAINT " + AItem.KEY;
    if (AItem.SCRIPT.rfind(head, 0) == 0)
        AItem.SCRIPT = "ALTER TABLE " + AItem.RELATION_NAME + " ADD CONSTRAINT " + ANewKey + AItem.SCRIPT.substr(head.size());
    const std::string tail = " INDEX " + AItem.KEY + ";";
    if (AItem.SCRIPT.size() >= tail.size() &&
        AItem.SCRIPT.compare(AItem.SCRIPT.size() - tail.size(), tail.size(), tail) == 0)
        AItem.SCRIPT = AItem.SCRIPT.substr(0, AItem.SCRIPT.size() - tail.size()) + " INDEX " + ANewKey + ";";
    // KEY is set last because both matches above need its old value.
    AItem.KEY = ANewKey;
}

}  // namespace

// ---- the statement ------------------------------------------------------------

std::unique_ptr<TStructConstraint_Model_List> TStructConstraint_DAO::LoadList(TTypeAction AAction,
                                                                              TTypeConstraint /*AConstraint*/) {
    // ORDER BY 4, 1, 3 sorts by constraint type, table and source name. For UNION ALL, the four
    // parts must keep the same five columns in the same order.
    const std::string strSQL =
        std::string(R"( SELECT )")
        + R"(       SL99.RELATION_NAME )"
        + R"(     , SL99."KEY" )"
        + R"(     , SL99.CONSTRAINT_NAME )"
        + R"(     , SL99.CONSTRAINT_TYPE )"
        + R"(     , SL99.SCRIPT )"
        + R"(  FROM ( )"
        + GetSQLConstraintPK()
        + R"( UNION ALL )"
        + GetSQLConstraintFK()
        + R"( UNION ALL )"
        + GetSQLConstraintIndex()
        + R"( UNION ALL )"
        + GetSQLConstraintCheck()
        + R"(       ) SL99 )"
        + R"( ORDER BY 4, 1, 3   )";

    auto list = LoadListSQL(strSQL);
    // A null list from LoadListSQL is passed on as null, and none of the steps below run.
    if (!list) return nullptr;

    // A dialect 1 source: a check's own text gets its strings in single
    // quotes (its names are the reader's, in double quotes).
    if (Dialect1Source()) {
        // One catalogue serves every check in the loop; ForTable narrows it to the check's table
        // by its unquoted name.
        const TDialectCatalogue catalogue(*GetConnection());
        for (const auto& item : *list) {
            // Only check constraints that have a statement are converted; every other row passes
            // unchanged.
            if (!SameText(item->CONSTRAINT_TYPE, "CHECK") || item->SCRIPT.empty()) continue;
            const std::string strObject = "the check constraint " + item->KEY + " of table " + item->RELATION_NAME;
            const std::string strHead = "ALTER TABLE " + item->RELATION_NAME + " ADD CONSTRAINT " + item->KEY + " ";
            // The text to convert lies between the head and the final semicolon. A statement that
            // does not start with the exact head (table and current KEY) or does not end in ';'
            // stops the whole load with an exception instead of being skipped.
            if (item->SCRIPT.rfind(strHead, 0) != 0 || item->SCRIPT.back() != ';')
                throw std::runtime_error("The statement of " + strObject + " has no text of the check to convert.");
            // Example: with head 'ALTER TABLE "T" ADD CONSTRAINT "CK" ' and script head + 'CHECK
            // (A > 0);', the source is 'CHECK (A > 0)'. The converted text is put back between the
            // same head and ';'.
            const std::string strSource = item->SCRIPT.substr(strHead.size(), item->SCRIPT.size() - 1 - strHead.size());
            item->SCRIPT = strHead +
                           Dialect3Text(strObject, strSource, catalogue.ForTable(UnquoteIdentifier(item->RELATION_NAME)),
                                        DialectLog(AAction)) +
                           ";";
        }
    }

    // Completion: generated names that fall together (INTEG_1234 and
    // INTEG_1239 of one table both give FK_123_...) are told apart.
    MakeKeysDistinct(*list);

    // Drop form: the target's own names, which already are the new ones.
    if (AAction == TTypeAction::ttaDrop) {
        for (const auto& item : *list) {
            // Rows without a statement stay empty; every other row gets a fresh drop statement
            // chosen by its type.
            if (item->SCRIPT.empty()) continue;
            item->SCRIPT.clear();
            // The four constraint types are dropped through their table. Anything else, which here
            // is a plain index with an empty type, is dropped by its own name.
            const bool blnConstraint = SameText(item->CONSTRAINT_TYPE, "PRIMARY KEY") ||
                                       SameText(item->CONSTRAINT_TYPE, "FOREIGN KEY") ||
                                       SameText(item->CONSTRAINT_TYPE, "CHECK") ||
                                       SameText(item->CONSTRAINT_TYPE, "UNIQUE");
            // No blank after ALTER TABLE: the delimited name follows directly.
            if (blnConstraint)
                item->SCRIPT = "ALTER TABLE" + item->RELATION_NAME + " DROP CONSTRAINT " + item->CONSTRAINT_NAME + ";";
            else
                item->SCRIPT = "DROP INDEX " + item->CONSTRAINT_NAME + ";";
        }
    }
    return list;
}

// ---- primary keys ---------------------------------------------------------------

std::string TStructConstraint_DAO::GetSQLConstraintPK() {
    // For a generated name, the inner select builds KEY from PK_ plus the table name taken from
    // between its quotes. For '"ORDERS"' (8 characters), SUBSTRING FROM 2 FOR 6 gives ORDERS, so
    // KEY is "PK_ORDERS". A quoted table name longer than 28 characters loses three more
    // characters at its end.
    return std::string(R"( SELECT )")
        + R"(       SL1.RELATION_NAME )"
        + R"(     , SL1."KEY" )"
        + R"(     , SL1.CONSTRAINT_NAME )"
        + R"(     , SL1.CONSTRAINT_TYPE )"
        // A descending key keeps its direction, its index named as the key.
        + R"(     , TRIM('ALTER TABLE ' || SL1.RELATION_NAME || ' ADD CONSTRAINT ' || SL1."KEY" || ' PRIMARY KEY (' || SL1.FIELD_NAME || ')' )"
        + R"(         || IIF(SL1.INDEX_TYPE = 1, ' USING DESCENDING INDEX ' || SL1."KEY", '') || ';') AS SCRIPT )"
        + R"(  FROM (SELECT )"
        + R"(              IIF(SUBSTRING(CONSTRAINT_NAME FROM 1 FOR 7) = '"INTEG_', '"PK_' || TRIM(SUBSTRING(RELATION_NAME FROM 2 FOR CHAR_LENGTH(RELATION_NAME) - IIF(CHAR_LENGTH(RELATION_NAME) > 28, 5, 2))) || '"', CONSTRAINT_NAME) AS "KEY" )"
        + R"(            , RELATION_NAME )"
        + R"(            , FIELD_NAME )"
        + R"(            , RELATION_NAME_TARGET )"
        + R"(            , FIELD_NAME_TARGET )"
        + R"(            , ON_UPDATE )"
        + R"(            , ON_DELETE )"
        + R"(            , INDEX_TYPE )"
        + R"(            , CONSTRAINT_NAME )"
        + R"(            , CONSTRAINT_TYPE )"
        + GetSQLConstraintKeyBlock(
              R"(               WHERE RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' )",
              R"(               ORDER BY 7)) SL1 )");
}

// ---- foreign keys ---------------------------------------------------------------

std::string TStructConstraint_DAO::GetSQLConstraintFK() {
    // A generated name becomes FK_, then the first three characters after INTEG_, then the first
    // seven characters of the unquoted table name. So "INTEG_1234" on "ORDERS" gives
    // "FK_123_ORDERS", and such names can repeat within one table until MakeKeysDistinct runs. The
    // descending clause here names the index by the source constraint name, not by KEY.
    return std::string(R"( SELECT )")
        + R"(       SL2.RELATION_NAME )"
        + R"(     , SL2."KEY" )"
        + R"(     , SL2.CONSTRAINT_NAME )"
        + R"(     , SL2.CONSTRAINT_TYPE )"
        + R"(     , TRIM('ALTER TABLE ' || SL2.RELATION_NAME || ' ADD CONSTRAINT ' || SL2."KEY" || ' FOREIGN KEY (' || SL2.FIELD_NAME || ') REFERENCES ' )"
        // Every referential action the target knows besides the default
        // (CASCADE, SET NULL, SET DEFAULT) is kept, update rule first.
        + R"(         || SL2.RELATION_NAME_TARGET || '(' || SL2.FIELD_NAME_TARGET || ') ' || TRIM(IIF(SL2.ON_UPDATE IN ('CASCADE', 'SET NULL', 'SET DEFAULT'), ' ON UPDATE ' || TRIM(SL2.ON_UPDATE) || ' ', '') )"
        + R"(         || IIF(SL2.ON_DELETE IN ('CASCADE', 'SET NULL', 'SET DEFAULT'), ' ON DELETE ' || TRIM(SL2.ON_DELETE) || ' ', '')) || IIF(SL2.INDEX_TYPE = 1, ' USING DESCENDING INDEX ' || SL2.CONSTRAINT_NAME, '')) || '' AS SCRIPT )"
        + R"(  FROM (SELECT )"
        + R"(              RELATION_NAME )"
        + R"(            , IIF(SUBSTRING(CONSTRAINT_NAME FROM 1 FOR 7) = '"INTEG_', '"FK_' || TRIM(REPLACE(SUBSTRING(CONSTRAINT_NAME FROM 8 FOR 3), '"', '')) || '_' || TRIM(REPLACE(SUBSTRING(RELATION_NAME FROM 2 FOR 7), '"', '')) || '"', CONSTRAINT_NAME) AS "KEY" )"
        + R"(            , CONSTRAINT_NAME )"
        + R"(            , CONSTRAINT_TYPE )"
        + R"(            , FIELD_NAME )"
        + R"(            , RELATION_NAME_TARGET )"
        + R"(            , FIELD_NAME_TARGET )"
        + R"(            , ON_UPDATE )"
        + R"(            , ON_DELETE )"
        + R"(            , INDEX_TYPE )"
        + GetSQLConstraintKeyBlock(
              R"(               WHERE RC.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' )",
              R"(               ORDER BY 7)) SL2 )");
}

// ---- the block of primary and foreign keys: key columns, referenced table and
// columns, rules and index direction -------------------------------------------

std::string TStructConstraint_DAO::GetSQLConstraintKeyBlock(const std::string& AWhere, const std::string& AEnd) {
    return std::string(R"(         FROM (SELECT )")
        + R"(                     '"' || REPLACE(TRIM(RC.RDB$CONSTRAINT_NAME), '"', '""') || '"' AS CONSTRAINT_NAME )"
        + R"(                   , '"' || REPLACE(TRIM(RC.RDB$RELATION_NAME), '"', '""') || '"' AS RELATION_NAME )"
        + R"(                   , RFC.RDB$UPDATE_RULE AS ON_UPDATE )"
        + R"(                   , RFC.RDB$DELETE_RULE AS ON_DELETE )"
        + R"(                   , RFC.RDB$MATCH_OPTION AS MATCH_TYPE )"
        + R"(                   , I.RDB$INDEX_TYPE AS INDEX_TYPE )"
        + R"(                   , '"' || REPLACE(TRIM(TG.RDB$RELATION_NAME), '"', '""') || '"' AS RELATION_NAME_TARGET )"
        + R"(                   , TG.FIELD_NAME_TARGET AS FIELD_NAME_TARGET )"
        + R"(                   , RC.RDB$CONSTRAINT_TYPE AS CONSTRAINT_TYPE )"
        + R"(                   , LIST(S.RDB$FIELD_POSITION) AS FIELD_POSITION )"
        + R"(                   , LIST('"' || REPLACE(TRIM(S.RDB$FIELD_NAME), '"', '""') || '"') AS FIELD_NAME )"
        + R"(                FROM RDB$RELATION_CONSTRAINTS RC )"
        + R"(               LEFT JOIN(SELECT )"
        + R"(                               RIS.RDB$INDEX_NAME )"
        + R"(                             , RIS.RDB$FIELD_NAME )"
        + R"(                             , RIS.RDB$FIELD_POSITION )"
        + R"(                          FROM RDB$INDEX_SEGMENTS RIS )"
        + R"(                         ORDER BY RIS.RDB$INDEX_NAME, RIS.RDB$FIELD_POSITION) S ON (S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME) )"
        + R"(               LEFT JOIN RDB$INDICES I ON (I.RDB$INDEX_NAME = S.RDB$INDEX_NAME) )"
        + R"(               LEFT JOIN RDB$REF_CONSTRAINTS RFC ON (RFC.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME) )"
        + R"(               LEFT JOIN(SELECT DISTINCT )"
        + R"(                               RC2.RDB$CONSTRAINT_NAME )"
        + R"(                             , RC2.RDB$RELATION_NAME )"
        + R"(                             , LIST('"' || REPLACE(TRIM(S2.RDB$FIELD_NAME), '"', '""') || '"') AS FIELD_NAME_TARGET )"
        + R"(                          FROM RDB$RELATION_CONSTRAINTS RC2 )"
        + R"(                         LEFT JOIN RDB$INDICES I2 ON (I2.RDB$INDEX_NAME = RC2.RDB$INDEX_NAME) )"
        + R"(                         LEFT JOIN(SELECT )"
        + R"(                                         RIS.RDB$INDEX_NAME )"
        + R"(                                       , RIS.RDB$FIELD_NAME )"
        + R"(                                       , RIS.RDB$FIELD_POSITION )"
        + R"(                                    FROM RDB$INDEX_SEGMENTS RIS )"
        + R"(                                   ORDER BY RIS.RDB$INDEX_NAME, RIS.RDB$FIELD_POSITION) S2 ON (I2.RDB$INDEX_NAME = S2.RDB$INDEX_NAME) )"
        // An old database leaves the system flag of user rows NULL.
        + R"(                         WHERE COALESCE(I2.RDB$SYSTEM_FLAG, 0) = 0 )"
        + R"(                         GROUP BY RC2.RDB$CONSTRAINT_NAME, RC2.RDB$RELATION_NAME) AS TG ON (TG.RDB$CONSTRAINT_NAME = RFC.RDB$CONST_NAME_UQ) )"
        + AWhere
        + R"(               GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9 )"
        + AEnd;
}

// ---- unique constraints and plain indexes ----------------------------------------

std::string TStructConstraint_DAO::GetSQLConstraintIndex() {
    // Reads each active user index that backs no primary key, foreign key or check, which leaves
    // unique constraints and plain indexes. A plain index has an empty CONSTRAINT_TYPE, takes the
    // CREATE INDEX branch and keeps its index name as KEY. An index without segments has a null
    // FIELD, which LIST skips, so FIELDS is '()' and the statement uses COMPUTED BY with the
    // expression source. A unique constraint gets ADD CONSTRAINT with its index named as KEY; a
    // generated name follows the FK_ pattern with IX_.
    return std::string(R"( SELECT )")
        + R"(       SL3.RELATION_NAME )"
        + R"(     , SL3."KEY" )"
        + R"(     , SL3.CONSTRAINT_NAME )"
        + R"(     , SL3.CONSTRAINT_TYPE )"
        // A plain index keeps its uniqueness and its direction.
        + R"(     , IIF(SL3.CONSTRAINT_TYPE = '', 'CREATE ' || IIF(SL3.INDEX_KIND = '', '', SL3.INDEX_KIND || ' ') || 'INDEX ' || SL3."KEY" || ' ON ' || SL3.RELATION_NAME || ' ' || IIF(SL3.FIELDS = '()', 'COMPUTED BY ' || SL3.EXPRESSION_SOURCE, SL3.FIELDS), 'ALTER TABLE ' )"
        + R"(          || SL3.RELATION_NAME || ' ADD CONSTRAINT ' || SL3."KEY" || ' ' || SL3.CONSTRAINT_TYPE || ' ' || SL3.FIELDS || ' USING ' || SL3.INDEX_ORDER || ' INDEX ' || SL3."KEY") || ';' AS SCRIPT )"
        + R"(  FROM (SELECT )"
        + R"(              RELATION_NAME )"
        + R"(            , IIF(CONSTRAINT_NAME = '', "KEY", IIF(SUBSTRING(CONSTRAINT_NAME FROM 1 FOR 7) = '"INTEG_', '"IX_' || TRIM(REPLACE(SUBSTRING(CONSTRAINT_NAME FROM 8 FOR 3), '"', '')) || '_' )"
        + R"(                || TRIM(REPLACE(SUBSTRING(RELATION_NAME FROM 2 FOR 7), '"', '')) || '"', CONSTRAINT_NAME)) AS "KEY" )"
        + R"(            , IIF(CONSTRAINT_NAME = '', "KEY", CONSTRAINT_NAME) AS CONSTRAINT_NAME )"
        + R"(            , INDEX_TYPE )"
        + R"(            , INDEX_KIND )"
        + R"(            , INDEX_ORDER )"
        + R"(            , CONSTRAINT_TYPE )"
        + R"(            , EXPRESSION_SOURCE )"
        + R"(            , '(' || COALESCE(LIST(FIELD), '') || ')' AS FIELDS )"
        + R"(         FROM (SELECT )"
        + R"(                     '"' || REPLACE(TRIM(I.RDB$RELATION_NAME), '"', '""') || '"' AS RELATION_NAME )"
        + R"(                   , COALESCE('"' || REPLACE(TRIM(I.RDB$INDEX_NAME), '"', '""') || '"', '') AS "KEY" )"
        + R"(                   , COALESCE('"' || REPLACE(TRIM(RC.RDB$CONSTRAINT_NAME), '"', '""') || '"', '') AS CONSTRAINT_NAME )"
        + R"(                   , I.RDB$INDEX_TYPE AS INDEX_TYPE )"
        + R"(                   , TRIM(IIF(I.RDB$UNIQUE_FLAG = 1, 'UNIQUE ', '') || IIF(I.RDB$INDEX_TYPE = 1, 'DESCENDING', '')) AS INDEX_KIND )"
        + R"(                   , TRIM(IIF(I.RDB$INDEX_TYPE = 1, 'DESCENDING', '')) AS INDEX_ORDER )"
        + R"(                   , TRIM(COALESCE(RC.RDB$CONSTRAINT_TYPE, '')) AS CONSTRAINT_TYPE )"
        + R"(                   , TRIM(COALESCE(I.RDB$EXPRESSION_SOURCE, '')) AS EXPRESSION_SOURCE )"
        + R"(                   , '#' || LPAD(COALESCE(S.RDB$FIELD_POSITION, 0), 3, '0') || '#' || '"' || REPLACE(TRIM(S.RDB$FIELD_NAME), '"', '""') || '"' AS FIELD )"
        + R"(                FROM RDB$INDICES I )"
        + R"(               LEFT JOIN(SELECT )"
        + R"(                               RIS.RDB$INDEX_NAME )"
        + R"(                             , RIS.RDB$FIELD_NAME )"
        + R"(                             , RIS.RDB$FIELD_POSITION )"
        + R"(                          FROM RDB$INDEX_SEGMENTS RIS )"
        + R"(                         ORDER BY RIS.RDB$INDEX_NAME, RIS.RDB$FIELD_POSITION) S ON (S.RDB$INDEX_NAME = I.RDB$INDEX_NAME) )"
        + R"(               LEFT JOIN RDB$RELATION_CONSTRAINTS RC ON (RC.RDB$INDEX_NAME = I.RDB$INDEX_NAME) )"
        // An old database leaves the system flag of user rows NULL.
        + R"(               WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 )"
        + R"(                 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 )"
        + R"(                 AND COALESCE(RC.RDB$CONSTRAINT_TYPE, '') NOT IN ('PRIMARY KEY', 'FOREIGN KEY', 'CHECK') )"
        + R"(               ORDER BY I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION) )"
        + R"(        GROUP BY 1, 2, 3, 4, 5, 6, 7, 8) SL3 )";
}

// ---- check constraints -----------------------------------------------------------

std::string TStructConstraint_DAO::GetSQLConstraintCheck() {
    // The statement is ADD CONSTRAINT key followed by the stored trigger source, and a generated
    // name follows the FK_ pattern with CK_. The joins can give one row per trigger of a
    // constraint; GROUP BY over all five columns folds rows that carry the same source into one.
    return std::string(R"( SELECT )")
        + R"(       SL4.RELATION_NAME )"
        + R"(     , SL4."KEY" )"
        + R"(     , SL4.CONSTRAINT_NAME )"
        + R"(     , SL4.CONSTRAINT_TYPE )"
        + R"(     , 'ALTER TABLE ' || SL4.RELATION_NAME || ' ADD CONSTRAINT ' || SL4."KEY" || ' ' || SL4.TRIGGER_SOURCE || ';' AS SCRIPT )"
        + R"(  FROM (SELECT )"
        + R"(              RELATION_NAME )"
        + R"(            , IIF(SUBSTRING(CONSTRAINT_NAME FROM 1 FOR 7) = '"INTEG_', '"CK_' || TRIM(REPLACE(SUBSTRING(CONSTRAINT_NAME FROM 8 FOR 3), '"', '')) || '_' || TRIM(REPLACE(SUBSTRING(RELATION_NAME FROM 2 FOR 7), '"', '')) || '"', CONSTRAINT_NAME) AS "KEY" )"
        + R"(            , IIF(CONSTRAINT_NAME = '', "KEY", CONSTRAINT_NAME) AS CONSTRAINT_NAME )"
        + R"(            , CONSTRAINT_TYPE )"
        + R"(            , TRIGGER_SOURCE )"
        + R"(         FROM (SELECT )"
        + R"(                     '"' || REPLACE(TRIM(RC.RDB$RELATION_NAME), '"', '""') || '"' AS RELATION_NAME )"
        + R"(                   , COALESCE('"' || REPLACE(TRIM(RC.RDB$INDEX_NAME), '"', '""') || '"', '') AS "KEY" )"
        + R"(                   , COALESCE('"' || REPLACE(TRIM(RC.RDB$CONSTRAINT_NAME), '"', '""') || '"', '') AS CONSTRAINT_NAME )"
        + R"(                   , TRIM(COALESCE(RC.RDB$CONSTRAINT_TYPE, '')) AS CONSTRAINT_TYPE )"
        + R"(                   , TRIM(COALESCE(TRG.RDB$TRIGGER_SOURCE, '')) AS TRIGGER_SOURCE )"
        + R"(                FROM RDB$RELATION_CONSTRAINTS RC )"
        + R"(               LEFT JOIN RDB$CHECK_CONSTRAINTS CC ON (CC.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME) )"
        + R"(               LEFT JOIN RDB$TRIGGERS TRG ON (TRG.RDB$TRIGGER_NAME = CC.RDB$TRIGGER_NAME) )"
        + R"(               WHERE COALESCE(RC.RDB$CONSTRAINT_TYPE, '') = 'CHECK') )"
        + R"(        GROUP BY 1, 2, 3, 4, 5) SL4      )";
}

// ---- distinct generated names ------------------------------------------------------

void TStructConstraint_DAO::MakeKeysDistinct(TStructConstraint_Model_List& AList) {
    // Constraint and index names share the target's namespace in practice (a
    // named key gives its index the same name), so one set serves both.
    std::set<std::string> setTaken;
    // First pass: every name that is not generated is reserved, wherever it stands in the list, so
    // a generated name can never take one.
    for (const auto& item : AList)
        if (!IsGeneratedKey(*item)) setTaken.insert(UnquoteIdentifier(item->KEY));

    for (const auto& item : AList) {
        if (!IsGeneratedKey(*item)) continue;
        const std::string strKey = UnquoteIdentifier(item->KEY);
        // A generated name that is still free is kept and reserved; only a repeat is renamed.
        if (setTaken.insert(strKey).second) continue;

        // First the same pattern with the whole generated number, then a
        // running suffix on the pattern's name.
        std::string strName;
        // Example: INTEG_1234 and INTEG_1239 on ORDERS both give FK_123_ORDERS. The second one
        // first tries the whole number after INTEG_, which gives FK_1239_ORDERS.
        const std::string strPrefix = strKey.substr(0, 3);
        if (strPrefix == "FK_" || strPrefix == "IX_" || strPrefix == "CK_") {
            // IsGeneratedKey guarantees the INTEG_ prefix, so substr(6) always starts at the
            // number.
            const std::string strNumber = UnquoteIdentifier(item->CONSTRAINT_NAME).substr(6);
            // FirstChars takes seven characters, as the SQL's SUBSTRING does, and CutBytes keeps
            // the whole name within 31 bytes.
            strName = CutBytes(strPrefix + strNumber + "_" + FirstChars(UnquoteIdentifier(item->RELATION_NAME), 7), kMaxNameBytes);
        }
        // Runs when no pattern name was built (for example a PK_ name) or when that name is taken.
        // It appends _2, _3 and so on to the colliding key, cut so that the result stays within 31
        // bytes, e.g. FK_123_ORDERS_2.
        for (int intSuffix = 2; strName.empty() || setTaken.count(strName) != 0; ++intSuffix) {
            const std::string strSuffix = "_" + std::to_string(intSuffix);
            strName = CutBytes(strKey, kMaxNameBytes - strSuffix.size()) + strSuffix;
        }
        // Reserving the chosen name keeps later repeats from taking it.
        setTaken.insert(strName);
        // RenameKey gets the quoted form, matching how KEY and the statement carry names.
        RenameKey(*item, QuoteIdentifier(strName));
    }
}

}  // namespace orvik
