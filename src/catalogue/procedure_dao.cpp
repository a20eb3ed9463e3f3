#include "catalogue/procedure_dao.h"

#include <string_view>

namespace orvik {

namespace {

// A leading and then a trailing "," left over from joining the entries.
void TrimListCommas(std::string& AList) {
    if (AList.empty()) return;
    if (AList.front() == ',') AList.erase(0, 1);
    if (!AList.empty() && AList.back() == ',') AList.pop_back();
}

}  // namespace

std::unique_ptr<TStructProcedure_Model_List> TStructProcedure_DAO::LoadList(TTypeAction AAction) {
    // The source and the two parameter lists come back as text BLOBs, so no
    // length limit applies to them. A procedure without parameters of a kind
    // gets an empty list: the null row of the outer join makes the list null.
    // A domain whose system flag is NULL (old databases) is a user domain.
    // Defaults are read up to 4000 characters (a longer cast would fail the
    // whole statement on one long default), which the entry variable holds.
    const std::string strSQL = Concat({
        " EXECUTE BLOCK ",
        " RETURNS ( ",
        "   PROCEDURE_NAME     VARCHAR(70) CHARACTER SET UTF8, ",
        "   PROCEDURE_SOURCE   BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8, ",
        "   PARAMETER_IN_NAME  BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8, ",
        "   PARAMETER_OUT_NAME BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UTF8) ",
        " AS ",
        " DECLARE VARIABLE VAR_FIELD VARCHAR(5000) CHARACTER SET UTF8; ",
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
        "  ",
        "     FOR SELECT DISTINCT ",
        "               ASCII_CHAR(13) || ASCII_CHAR(10) || '#' || LPAD(COALESCE(PP.RDB$PARAMETER_NUMBER, 0), 3, '0') || '#' || '\"' ",
        "                 || REPLACE(TRIM(PP.RDB$PARAMETER_NAME), '\"', '\"\"') || '\" ' || '|\"' || REPLACE(TRIM(PP.RDB$FIELD_SOURCE), '\"', '\"\"') || '\"| ' ",
        "                 || TRIM(COALESCE(CAST(PP.RDB$DEFAULT_SOURCE AS VARCHAR(4000) CHARACTER SET UTF8), COALESCE(CAST(IIF(POSITION('DEFAULT', F.RDB$DEFAULT_SOURCE) > 0, '', F.RDB$DEFAULT_SOURCE) AS VARCHAR(4000) CHARACTER SET UTF8), ''))) AS VAR_FIELD ",
        "          FROM RDB$PROCEDURES P ",
        "         LEFT JOIN RDB$PROCEDURE_PARAMETERS PP ON (PP.RDB$PROCEDURE_NAME = P.RDB$PROCEDURE_NAME ",
        "                 AND PP.RDB$PARAMETER_TYPE = 0) ",
        "         LEFT JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE ",
        "                 AND COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0) ",
        "         WHERE P.RDB$PROCEDURE_NAME = :PROCEDURE_NAME ",
        "         ORDER BY PP.RDB$PARAMETER_NUMBER ",
        "          INTO VAR_FIELD ",
        "     DO ",
        "     BEGIN ",
        "       PARAMETER_IN_NAME = PARAMETER_IN_NAME || IIF(PARAMETER_IN_NAME = '', '', ',') || TRIM(VAR_FIELD); ",
        "     END ",
        "  ",
        "     FOR SELECT DISTINCT ",
        "               ASCII_CHAR(13) || ASCII_CHAR(10) || '#' || LPAD(COALESCE(PP.RDB$PARAMETER_NUMBER, 0), 3, '0') || '#' || '\"' ",
        "                 || REPLACE(TRIM(PP.RDB$PARAMETER_NAME), '\"', '\"\"') || '\" ' || '|\"' || REPLACE(TRIM(PP.RDB$FIELD_SOURCE), '\"', '\"\"') || '\"| ' ",
        "                 || TRIM(COALESCE(CAST(PP.RDB$DEFAULT_SOURCE AS VARCHAR(4000) CHARACTER SET UTF8), COALESCE(CAST(IIF(POSITION('DEFAULT', F.RDB$DEFAULT_SOURCE) > 0, '', F.RDB$DEFAULT_SOURCE) AS VARCHAR(4000) CHARACTER SET UTF8), ''))) AS VAR_FIELD ",
        "          FROM RDB$PROCEDURES P ",
        "         LEFT JOIN RDB$PROCEDURE_PARAMETERS PP ON (PP.RDB$PROCEDURE_NAME = P.RDB$PROCEDURE_NAME ",
        "                 AND PP.RDB$PARAMETER_TYPE = 1) ",
        "         LEFT JOIN RDB$FIELDS F ON (F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE ",
        "                 AND COALESCE(F.RDB$SYSTEM_FLAG, 0) = 0) ",
        "         WHERE P.RDB$PROCEDURE_NAME = :PROCEDURE_NAME ",
        "         ORDER BY PP.RDB$PARAMETER_NUMBER ",
        "          INTO VAR_FIELD ",
        "     DO ",
        "     BEGIN ",
        "       PARAMETER_OUT_NAME = PARAMETER_OUT_NAME || IIF(PARAMETER_OUT_NAME = '', '', ',') || TRIM(VAR_FIELD); ",
        "     END ",
        "  ",
        "     PROCEDURE_NAME = '\"' || REPLACE(TRIM(PROCEDURE_NAME), '\"', '\"\"') || '\"'; ",
        "     PARAMETER_IN_NAME = PARAMETER_IN_NAME || ASCII_CHAR(13) || ASCII_CHAR(10); ",
        "     PARAMETER_OUT_NAME = PARAMETER_OUT_NAME || ASCII_CHAR(13) || ASCII_CHAR(10); ",
        "     SUSPEND; ",
        "  ",
        "   END ",
        " END ",
    });

    auto lstProcedures = this->LoadListSQL(strSQL);

    // The head carries the parameter lists as they are, markers included;
    // the engine removes the markers when it runs the texts.
    if (lstProcedures) {
        for (auto& item : *lstProcedures) {
            TrimListCommas(item->PARAMETER_IN_NAME);
            TrimListCommas(item->PARAMETER_OUT_NAME);
            item->KEY = item->PROCEDURE_NAME;

            std::string strHead = " CREATE OR ALTER PROCEDURE " + item->PROCEDURE_NAME;
            if (!item->PARAMETER_IN_NAME.empty()) strHead += " ( " + item->PARAMETER_IN_NAME + " ) ";
            if (!item->PARAMETER_OUT_NAME.empty()) strHead += " RETURNS ( " + item->PARAMETER_OUT_NAME + " ) ";
            strHead += " AS ";

            item->CLEAN = strHead + "BEGIN SUSPEND; END;";
            item->SCRIPT = strHead + item->PROCEDURE_SOURCE;
        }
    }

    if (AAction == TTypeAction::ttaDrop && lstProcedures) {
        for (auto& item : *lstProcedures) {
            if (!item->SCRIPT.empty()) item->SCRIPT = "DROP PROCEDURE " + item->KEY + ";";
            item->PROCEDURE_SOURCE.clear();
            item->PARAMETER_IN_NAME.clear();
            item->PARAMETER_OUT_NAME.clear();
            item->SOURCE.clear();
        }
    }
    return lstProcedures;
}

}  // namespace orvik
