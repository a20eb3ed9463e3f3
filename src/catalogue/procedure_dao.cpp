/*
 * Reads a Firebird catalogue's stored procedures and builds two CREATE OR ALTER texts for each:
 * one with the full body and one with an empty body. LoadList first asks ParameterColumns which
 * parameter columns the catalogue has. It then builds an EXECUTE BLOCK around those columns that
 * returns one row per procedure with four parameter lists. For a dialect 1 source,
 * Dialect1Defaults rewrites the input defaults in both input lists and each body is converted;
 * only then are the lists trimmed and the heads assembled. The drop form replaces SCRIPT with DROP
 * PROCEDURE and clears the texts.
 */
#include "catalogue/procedure_dao.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>
#include <string_view>

namespace orvik {

namespace {

// A leading and then a trailing "," left over from joining the entries.
void TrimListCommas(std::string& AList) {
    // Returning early means front() and back() never run on an empty string.
    if (AList.empty()) return;
    if (AList.front() == ',') AList.erase(0, 1);
    // This is checked again because a list that was only "," is empty after the first erase.
    if (!AList.empty() && AList.back() == ',') AList.pop_back();
}

}  // namespace

// The column names come back as KEY so the list reader fills the model's KEY field. A null list
// gives an empty set, and LoadList then uses a typed NULL for every optional column.
std::set<std::string> TStructProcedure_DAO::ParameterColumns() {
    const std::string strSQL = Concat({
        R"( SELECT TRIM(RF.RDB$FIELD_NAME) AS KEY )",
        R"(   FROM RDB$RELATION_FIELDS RF )",
        R"(  WHERE RF.RDB$RELATION_NAME = 'RDB$PROCEDURE_PARAMETERS' )",
    });
    std::set<std::string> setColumns;
    if (auto lstColumns = this->LoadListSQL(strSQL))
        for (const auto& item : *lstColumns) setColumns.insert(item->KEY);
    return setColumns;
}

// Each default is the end of its parameter's entry, as the statement of
// LoadList trims it.
void TStructProcedure_DAO::Dialect1Defaults(TStructProcedure_Model_List& AList, TTypeAction AAction) {
    // Names are quoted exactly as in LoadList's EXECUTE BLOCK. PROCEDURE_NAME then matches the
    // model's quoted name, and PARAMETER_NAME matches the name written after an entry's number
    // marker. Only input parameters (type 0) that have a default of their own are read.
    const std::string strSQL = Concat({
        R"( SELECT '"' || REPLACE(TRIM(PP.RDB$PROCEDURE_NAME), '"', '""') || '"' AS PROCEDURE_NAME )",
        R"(      , PP.RDB$PARAMETER_NUMBER AS PARAMETER_NUMBER )",
        R"(      , '"' || REPLACE(TRIM(PP.RDB$PARAMETER_NAME), '"', '""') || '"' AS PARAMETER_NAME )",
        R"(      , TRIM(PP.RDB$DEFAULT_SOURCE) AS DEFAULT_SOURCE )",
        R"(   FROM RDB$PROCEDURE_PARAMETERS PP )",
        R"(  WHERE PP.RDB$PARAMETER_TYPE = 0 )",
        R"(    AND PP.RDB$DEFAULT_SOURCE IS NOT NULL )",
    });
    struct TDefault {
        std::string Procedure, Parameter, Source;
        std::int64_t Number = 0;
    };
    std::vector<TDefault> vecDefaults;
    // The column callback does nothing, and each row is read by position: 0 procedure, 1 number, 2
    // parameter, 3 default.
    this->GetConnection()->Query(strSQL, {}, [](const std::vector<fb::Column>&) {},
                                 [&](const std::vector<fb::Value>& ARow) {
                                     vecDefaults.push_back({ARow.at(0).AsString(), ARow.at(2).AsString(),
                                                            ARow.at(3).AsString(), ARow.at(1).AsInt64()});
                                 });
    // This runs before TrimListCommas and before the heads are built, while each list still ends
    // with the CRLF the block appended. The end of the last entry is found from that CRLF.
    for (const auto& item : AList) {
        for (const auto& parameter : vecDefaults) {
            if (parameter.Procedure != item->PROCEDURE_NAME) continue;
            const std::string strObject =
                "the default of parameter " + parameter.Parameter + " of procedure " + item->PROCEDURE_NAME;
            // The default is converted once and written into both the full and the clean input
            // list. The first argument names the default for the conversion's messages.
            const std::string strDefault = Dialect3Text(strObject, parameter.Source, {}, DialectLog(AAction));
            std::string strNumber = std::to_string(parameter.Number);
            // The number is padded to three digits to match the block's LPAD: 7 becomes 007 and 42
            // becomes 042. 1234 stays as it is, because the count to insert is 0.
            strNumber.insert(0, strNumber.size() < 3 ? 3 - strNumber.size() : 0, '0');
            for (std::string* list : {&item->PARAMETER_IN_NAME, &item->PARAMETER_IN_CLEAN}) {
                // An entry starts with CRLF, '#', the padded number, '#', the quoted name and a
                // space. The search uses exactly that shape.
                const std::size_t intStart = list->find("\r\n#" + strNumber + "#" + parameter.Parameter + " ");
                // The entry ends where the next entry's separator ",CRLF#" begins, and the search
                // starts past this entry's own CRLF. With no next entry, the end is size - 2, just
                // before the closing CRLF.
                std::size_t intEnd = intStart == std::string::npos ? intStart : list->find(",\r\n#", intStart + 2);
                if (intStart != std::string::npos && intEnd == std::string::npos) intEnd = list->size() - 2;
                // The default must sit immediately before the end. The check intEnd < intStart +
                // size also keeps intEnd - size from wrapping. Example: an entry ending in DEFAULT
                // 1 with source DEFAULT 1 passes; any other ending throws, and the exception
                // leaves LoadList.
                if (intStart == std::string::npos || intEnd < intStart + parameter.Source.size() ||
                    list->compare(intEnd - parameter.Source.size(), parameter.Source.size(), parameter.Source) != 0)
                    throw std::runtime_error("The head of the procedure " + item->PROCEDURE_NAME +
                                             " does not end the entry of its parameter " + parameter.Parameter +
                                             " with its default.");
                // Only the default's span is replaced, so the name, type and NOT NULL before it
                // stay unchanged.
                list->replace(intEnd - parameter.Source.size(), parameter.Source.size(), strDefault);
            }
        }
    }
}

// Returns null when LoadListSQL gives no list. Otherwise each model carries the quoted name, the
// source and four lists, and then KEY, CLEAN and SCRIPT.
std::unique_ptr<TStructProcedure_Model_List> TStructProcedure_DAO::LoadList(TTypeAction AAction) {
    // A parameter's NOT NULL and TYPE OF came with Firebird 2.1, TYPE OF
    // COLUMN with 2.5: an older catalogue lacks their columns, and its
    // parameters have none of these forms.
    const std::set<std::string> setColumns = ParameterColumns();
    // Yields the qualified column when the catalogue has it, else a typed NULL, so the block
    // compiles on either catalogue. Example: without RDB$NULL_FLAG the test becomes NULL = 1,
    // which is not true, so IIF takes the '' branch.
    auto column = [&](const char* AName, const char* AAbsent) {
        return std::string(setColumns.contains(AName) ? "PP." + std::string(AName) : AAbsent);
    };
    const std::string strNullFlag = column("RDB$NULL_FLAG", "CAST(NULL AS SMALLINT)");
    const std::string strMechanism = column("RDB$PARAMETER_MECHANISM", "CAST(NULL AS SMALLINT)");
    // Without RDB$FIELD_NAME the column test is NULL for every parameter. No entry then gets TYPE
    // OF COLUMN, and both lists use the domain form.
    const std::string strRelationOf = column("RDB$RELATION_NAME", "CAST(NULL AS CHAR(31))");
    const std::string strColumnOf = column("RDB$FIELD_NAME", "CAST(NULL AS CHAR(31))");

    // The source and the parameter lists come back as text BLOBs, so no
    // length limit applies to them. A procedure without parameters of a kind
    // gets an empty list: the null row of the outer join makes the list null.
    // An entry is the marked name, the type (TYPE OF a domain, TYPE OF
    // COLUMN, or the marked domain), NOT NULL and the default; the clean
    // lists give a TYPE OF COLUMN parameter its own domain, as the tables do
    // not exist yet when the empty procedures are created. IIF of two texts
    // of different lengths gives a padded CHAR: its choices are VARCHARs.
    // A domain whose system flag is NULL (old databases) is a user domain.
    // Defaults are read up to 4000 characters (a longer cast would fail the
    // whole statement on one long default), which the entry variable holds.
    const std::string strSQL = Concat({
        " EXECUTE BLOCK ",
        " RETURNS ( ",
        "   PROCEDURE_NAME     VARCHAR(70) CHARACTER SET UTF8, ",
        "   PROCEDURE_SOURCE   BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8, ",
        "   PARAMETER_IN_NAME  BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8, ",
        "   PARAMETER_OUT_NAME BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8, ",
        "   PARAMETER_IN_CLEAN  BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8, ",
        "   PARAMETER_OUT_CLEAN BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8) ",
        " AS ",
        " DECLARE VARIABLE VAR_NAME VARCHAR(200) CHARACTER SET UTF8; ",
        " DECLARE VARIABLE VAR_TYPE VARCHAR(300) CHARACTER SET UTF8; ",
        " DECLARE VARIABLE VAR_CLEAN_TYPE VARCHAR(200) CHARACTER SET UTF8; ",
        " DECLARE VARIABLE VAR_REST VARCHAR(4100) CHARACTER SET UTF8; ",
        " BEGIN ",
        "  ",
        "   FOR SELECT DISTINCT ",
        "             P.RDB$PROCEDURE_NAME AS PROCEDURE_NAME ",
        "           , P.RDB$PROCEDURE_SOURCE AS PROCEDURE_SOURCE ",
        "        FROM RDB$PROCEDURES P ",
        "       ORDER BY P.RDB$PROCEDURE_NAME ",
        "        INTO PROCEDURE_NAME ",
        "           , PROCEDURE_SOURCE ",
        "   DO ",
        "   BEGIN ",
        "     PARAMETER_IN_NAME = ''; ",
        "     PARAMETER_OUT_NAME = ''; ",
        "     PARAMETER_IN_CLEAN = ''; ",
        "     PARAMETER_OUT_CLEAN = ''; ",
        "  ",
        "     FOR SELECT DISTINCT ",
        "               ASCII_CHAR(13) || ASCII_CHAR(10) || '#' || LPAD(COALESCE(PP.RDB$PARAMETER_NUMBER, 0), 3, '0') || '#' || '\"' ",
        "                 || REPLACE(TRIM(PP.RDB$PARAMETER_NAME), '\"', '\"\"') || '\" ' AS VAR_NAME ",
        "             , IIF(", strColumnOf, " IS NOT NULL, 'TYPE OF COLUMN \"' || REPLACE(TRIM(", strRelationOf, "), '\"', '\"\"') || '\".\"' || REPLACE(TRIM(", strColumnOf, "), '\"', '\"\"') || '\" ', ",
        "                 IIF(", strMechanism, " = 1, CAST('TYPE OF ' AS VARCHAR(8)), CAST('' AS VARCHAR(8))) || '|\"' || REPLACE(TRIM(PP.RDB$FIELD_SOURCE), '\"', '\"\"') || '\"| ') AS VAR_TYPE ",
        "             , IIF(", strMechanism, " = 1 AND ", strColumnOf, " IS NULL, CAST('TYPE OF ' AS VARCHAR(8)), CAST('' AS VARCHAR(8))) || '|\"' || REPLACE(TRIM(PP.RDB$FIELD_SOURCE), '\"', '\"\"') || '\"| ' AS VAR_CLEAN_TYPE ",
        "             , IIF(", strNullFlag, " = 1, CAST('NOT NULL ' AS VARCHAR(9)), CAST('' AS VARCHAR(9))) ",
        "                 || TRIM(COALESCE(CAST(PP.RDB$DEFAULT_SOURCE AS VARCHAR(4000) CHARACTER SET UTF8), COALESCE(CAST(IIF(POSITION('DEFAULT', F.RDB$DEFAULT_SOURCE) > 0, '', F.RDB$DEFAULT_SOURCE) AS VARCHAR(4000) CHARACTER SET UTF8), ''))) AS VAR_REST ",
        "          FROM RDB$PROCEDURES P ",
        "         LEFT JOIN RDB$PROCEDURE_PARAMETERS PP ON (PP.RDB$PROCEDURE_NAME = P.RDB$PROCEDURE_NAME ",
        "                 AND PP.RDB$PARAMETER_TYPE = 0) ",
        "         LEFT JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE ",
        "                 AND COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0) ",
        "         WHERE P.RDB$PROCEDURE_NAME = :PROCEDURE_NAME ",
        "         ORDER BY PP.RDB$PARAMETER_NUMBER ",
        "          INTO VAR_NAME, VAR_TYPE, VAR_CLEAN_TYPE, VAR_REST ",
        "     DO ",
        "     BEGIN ",
        "       PARAMETER_IN_NAME = PARAMETER_IN_NAME || IIF(PARAMETER_IN_NAME = '', '', ',') || TRIM(VAR_NAME || VAR_TYPE || VAR_REST); ",
        "       PARAMETER_IN_CLEAN = PARAMETER_IN_CLEAN || IIF(PARAMETER_IN_CLEAN = '', '', ',') || TRIM(VAR_NAME || VAR_CLEAN_TYPE || VAR_REST); ",
        "     END ",
        "  ",
        "     FOR SELECT DISTINCT ",
        "               ASCII_CHAR(13) || ASCII_CHAR(10) || '#' || LPAD(COALESCE(PP.RDB$PARAMETER_NUMBER, 0), 3, '0') || '#' || '\"' ",
        "                 || REPLACE(TRIM(PP.RDB$PARAMETER_NAME), '\"', '\"\"') || '\" ' AS VAR_NAME ",
        "             , IIF(", strColumnOf, " IS NOT NULL, 'TYPE OF COLUMN \"' || REPLACE(TRIM(", strRelationOf, "), '\"', '\"\"') || '\".\"' || REPLACE(TRIM(", strColumnOf, "), '\"', '\"\"') || '\" ', ",
        "                 IIF(", strMechanism, " = 1, CAST('TYPE OF ' AS VARCHAR(8)), CAST('' AS VARCHAR(8))) || '|\"' || REPLACE(TRIM(PP.RDB$FIELD_SOURCE), '\"', '\"\"') || '\"| ') AS VAR_TYPE ",
        "             , IIF(", strMechanism, " = 1 AND ", strColumnOf, " IS NULL, CAST('TYPE OF ' AS VARCHAR(8)), CAST('' AS VARCHAR(8))) || '|\"' || REPLACE(TRIM(PP.RDB$FIELD_SOURCE), '\"', '\"\"') || '\"| ' AS VAR_CLEAN_TYPE ",
        "             , IIF(", strNullFlag, " = 1, CAST('NOT NULL ' AS VARCHAR(9)), CAST('' AS VARCHAR(9))) ",
        "                 || TRIM(COALESCE(CAST(PP.RDB$DEFAULT_SOURCE AS VARCHAR(4000) CHARACTER SET UTF8), COALESCE(CAST(IIF(POSITION('DEFAULT', F.RDB$DEFAULT_SOURCE) > 0, '', F.RDB$DEFAULT_SOURCE) AS VARCHAR(4000) CHARACTER SET UTF8), ''))) AS VAR_REST ",
        "          FROM RDB$PROCEDURES P ",
        "         LEFT JOIN RDB$PROCEDURE_PARAMETERS PP ON (PP.RDB$PROCEDURE_NAME = P.RDB$PROCEDURE_NAME ",
        "                 AND PP.RDB$PARAMETER_TYPE = 1) ",
        "         LEFT JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE ",
        "                 AND COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0) ",
        "         WHERE P.RDB$PROCEDURE_NAME = :PROCEDURE_NAME ",
        "         ORDER BY PP.RDB$PARAMETER_NUMBER ",
        "          INTO VAR_NAME, VAR_TYPE, VAR_CLEAN_TYPE, VAR_REST ",
        "     DO ",
        "     BEGIN ",
        "       PARAMETER_OUT_NAME = PARAMETER_OUT_NAME || IIF(PARAMETER_OUT_NAME = '', '', ',') || TRIM(VAR_NAME || VAR_TYPE || VAR_REST); ",
        "       PARAMETER_OUT_CLEAN = PARAMETER_OUT_CLEAN || IIF(PARAMETER_OUT_CLEAN = '', '', ',') || TRIM(VAR_NAME || VAR_CLEAN_TYPE || VAR_REST); ",
        "     END ",
        "  ",
        "     PROCEDURE_NAME = '\"' || REPLACE(TRIM(PROCEDURE_NAME), '\"', '\"\"') || '\"'; ",
        "     PARAMETER_IN_NAME = PARAMETER_IN_NAME || ASCII_CHAR(13) || ASCII_CHAR(10); ",
        "     PARAMETER_OUT_NAME = PARAMETER_OUT_NAME || ASCII_CHAR(13) || ASCII_CHAR(10); ",
        "     PARAMETER_IN_CLEAN = PARAMETER_IN_CLEAN || ASCII_CHAR(13) || ASCII_CHAR(10); ",
        "     PARAMETER_OUT_CLEAN = PARAMETER_OUT_CLEAN || ASCII_CHAR(13) || ASCII_CHAR(10); ",
        "     SUSPEND; ",
        "  ",
        "   END ",
        " END ",
    });

    // Each row fills the fields named after the block's outputs. An entry reads like CRLF #001#
    // "QTY" |"DOM"| NOT NULL DEFAULT 0: number marker, quoted name, the domain between bars or
    // TYPE OF COLUMN "T"."C", then NOT NULL and the default. Entries are joined by "," and the
    // list gets a closing CRLF. A parameter without a default of its own takes its user domain's
    // default text, unless that text contains DEFAULT.
    auto lstProcedures = this->LoadListSQL(strSQL);

    // A dialect 1 source: the body gets its strings in single quotes (the
    // head's names are the reader's, in double quotes).
    std::optional<TDialectCatalogue> dialect1;
    // Dialect 1 work runs only when there is a list. The catalogue helper is built once and reused
    // for every body.
    if (lstProcedures && Dialect1Source()) {
        dialect1.emplace(*this->GetConnection());
        // Defaults are converted here, before the lists are trimmed below, because
        // Dialect1Defaults finds the last entry by the list's closing CRLF.
        Dialect1Defaults(*lstProcedures, AAction);
    }

    // The head carries the parameter lists as they are, markers included;
    // the engine removes the markers when it runs the texts.
    if (lstProcedures) {
        for (auto& item : *lstProcedures) {
            // A body is converted only for a dialect 1 source and only when the catalogue holds a
            // source. ForObject takes the unquoted name.
            if (dialect1 && !item->PROCEDURE_SOURCE.empty()) {
                const std::string strName = UnquoteIdentifier(item->PROCEDURE_NAME);
                item->PROCEDURE_SOURCE =
                    Dialect3Text("the procedure " + item->PROCEDURE_NAME, item->PROCEDURE_SOURCE,
                                 dialect1->ForObject(strName, {}, item->PROCEDURE_SOURCE), DialectLog(AAction));
            }
            // All four lists are trimmed after the defaults are handled. The number markers stay
            // for the engine.
            for (std::string* list : {&item->PARAMETER_IN_NAME, &item->PARAMETER_OUT_NAME, &item->PARAMETER_IN_CLEAN,
                                      &item->PARAMETER_OUT_CLEAN})
                TrimListCommas(*list);
            // KEY is the quoted procedure name, as the block returns it.
            item->KEY = item->PROCEDURE_NAME;

            // Example: procedure "P" with input list X and no output list gives " CREATE OR ALTER
            // PROCEDURE "P" ( X )  AS ". An empty list leaves out its parentheses entirely.
            auto head = [&](const std::string& AIn, const std::string& AOut) {
                std::string strHead = " CREATE OR ALTER PROCEDURE " + item->PROCEDURE_NAME;
                if (!AIn.empty()) strHead += " ( " + AIn + " ) ";
                if (!AOut.empty()) strHead += " RETURNS ( " + AOut + " ) ";
                return strHead + " AS ";
            };
            // CLEAN uses the clean lists and a body that only suspends. It can therefore be
            // created before the tables that a TYPE OF COLUMN parameter refers to.
            item->CLEAN = head(item->PARAMETER_IN_CLEAN, item->PARAMETER_OUT_CLEAN) + "BEGIN SUSPEND; END;";
            // The catalogue's procedure source is the text after AS, so it follows the head
            // directly.
            item->SCRIPT = head(item->PARAMETER_IN_NAME, item->PARAMETER_OUT_NAME) + item->PROCEDURE_SOURCE;
        }
    }

    // The drop form keeps KEY and CLEAN and swaps SCRIPT for DROP PROCEDURE of the quoted name.
    // The source and list texts are emptied.
    if (AAction == TTypeAction::ttaDrop && lstProcedures) {
        for (auto& item : *lstProcedures) {
            if (!item->SCRIPT.empty()) item->SCRIPT = "DROP PROCEDURE " + item->KEY + ";";
            item->PROCEDURE_SOURCE.clear();
            item->PARAMETER_IN_NAME.clear();
            item->PARAMETER_OUT_NAME.clear();
            item->PARAMETER_IN_CLEAN.clear();
            item->PARAMETER_OUT_CLEAN.clear();
            item->SOURCE.clear();
        }
    }
    return lstProcedures;
}

}  // namespace orvik
