/*
 * Reads the database's views through one EXECUTE BLOCK that builds, for each view, its full CREATE
 * OR ALTER text (SCRIPT) and a placeholder with the same columns (CLEAN). The rows become models
 * through LoadListSQL. SortByDependencies then reorders them by level, using a second catalogue
 * query. When the source is dialect 1, the view's own text is cut out of SCRIPT with SourceStart,
 * converted by Dialect3Text and spliced back in. The drop form replaces SCRIPT only after that,
 * because the conversion needs the create form.
 */
#include "catalogue/view_dao.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace orvik {

namespace {

// ' "NAME" ' -> NAME
std::string BareName(const std::string& AViewName) {
    // Everything from the first to the last double quote is handed to UnquoteIdentifier. With
    // fewer than two quotes, the text comes back unchanged.
    const auto intFirst = AViewName.find('"');
    const auto intLast = AViewName.rfind('"');
    if (intFirst == std::string::npos || intLast <= intFirst) return AViewName;
    return UnquoteIdentifier(AViewName.substr(intFirst, intLast - intFirst + 1));
}

// Where the view's own text starts in its statement, after "CREATE OR
// ALTER VIEW name ( "A","B" ) AS "; npos when the statement is not of
// that form.
std::size_t SourceStart(const TStructView_Model& AView) {
    const std::string& script = AView.SCRIPT;
    const std::string head = "CREATE OR ALTER VIEW " + AView.VIEW_NAME + " ( ";
    // The statement must begin with the exact head; any other start gives npos.
    if (script.rfind(head, 0) != 0) return std::string::npos;
    // Quoted column names are skipped whole, so a " ) AS " written inside a column name cannot end
    // the search early.
    for (std::size_t at = head.size(); at < script.size();) {
        if (script[at] == '"') {
            // A column's name, inner double quotes doubled.
            for (++at; at < script.size(); ++at) {
                if (script[at] != '"') continue;
                // Two quotes in a row are one escaped quote, and the name goes on.
                if (at + 1 < script.size() && script[at + 1] == '"')
                    ++at;
                else
                    break;
            }
            // When a name has no closing quote, at passes the end, the outer loop stops and npos
            // is returned.
            ++at;  // past the closing quote
        } else if (script.compare(at, 6, " ) AS ") == 0) {
            // For `"A","B" ) AS SELECT ...`, the result is the index of the S of SELECT.
            return at + 6;
        } else {
            ++at;
        }
    }
    return std::string::npos;
}

}  // namespace

std::unique_ptr<TStructView_Model_List> TStructView_DAO::LoadList(TTypeAction AAction) {
    // The source, the column lists and both texts are text BLOBs, so a view
    // of any length is read whole.
    const std::string strSQL = Concat({
        " EXECUTE BLOCK ",
        " RETURNS ( ",
        "   VIEW_NAME VARCHAR(70) CHARACTER SET UTF8, ",
        "   CLEAN     BLOB SUB_TYPE 1 CHARACTER SET UTF8, ",
        "   SCRIPT    BLOB SUB_TYPE 1 CHARACTER SET UTF8) ",
        " AS ",
        " DECLARE VARIABLE VAR_FIELD             VARCHAR(200) CHARACTER SET UTF8; ",
        " DECLARE VARIABLE VAR_FIELD_CLEAN       VARCHAR(200) CHARACTER SET UTF8; ",
        " DECLARE VARIABLE VAR_LIST_FIELDS       BLOB SUB_TYPE 1 CHARACTER SET UTF8; ",
        " DECLARE VARIABLE VAR_LIST_FIELDS_CLEAN BLOB SUB_TYPE 1 CHARACTER SET UTF8; ",
        " DECLARE VARIABLE VAR_VIEW_SOURCE       BLOB SUB_TYPE 1 CHARACTER SET UTF8; ",
        " DECLARE VARIABLE VAR_DEPENDENT_VIEW    INTEGER; ",
        " BEGIN ",
        "   VIEW_NAME = ''; ",
        "   CLEAN = ''; ",
        "   SCRIPT = ''; ",
        "   VAR_FIELD = ''; ",
        "   VAR_FIELD_CLEAN = ''; ",
        "   VAR_LIST_FIELDS = ''; ",
        "   VAR_LIST_FIELDS_CLEAN = ''; ",
        "   VAR_VIEW_SOURCE = ''; ",
        "   VAR_DEPENDENT_VIEW = 0; ",
        "  ",
        "   FOR SELECT ",
        "             SL1.VIEW_NAME ",
        "           , SL1.VIEW_SOURCE ",
        "           , SL1.DEPENDENT_VIEW ",
        "        FROM (SELECT DISTINCT ",
        "                    TRIM(V.RDB$VIEW_NAME) AS VIEW_NAME ",
        "                  , R.RDB$VIEW_SOURCE AS VIEW_SOURCE ",
        "                  , IIF((SELECT DISTINCT ",
        "                               D.RDB$DEPENDENT_NAME ",
        "                          FROM RDB$DEPENDENCIES D ",
        "                         LEFT JOIN RDB$DEPENDENCIES D1 ON (D1.RDB$DEPENDENT_NAME = D.RDB$DEPENDED_ON_NAME ",
        "                                 AND D1.RDB$DEPENDENT_TYPE = 1) ",
        "                         WHERE D.RDB$DEPENDENT_TYPE = 1 ",
        "                           AND D.RDB$FIELD_NAME IS NULL ",
        "                           AND D1.RDB$DEPENDENT_NAME IS NOT NULL ",
        "                           AND D.RDB$DEPENDENT_NAME = V.RDB$VIEW_NAME ",
        "                         ORDER BY D.RDB$DEPENDENT_NAME) IS NULL, 0, 1) AS DEPENDENT_VIEW ",
        "               FROM RDB$VIEW_RELATIONS V ",
        "              INNER JOIN RDB$RELATIONS R ON (R.RDB$RELATION_NAME = V.RDB$VIEW_NAME) ",
        "              ORDER BY V.RDB$VIEW_NAME) SL1 ",
        "       WHERE SL1.VIEW_NAME NOT LIKE 'PLG$%' ",
        "       ORDER BY SL1.DEPENDENT_VIEW, SL1.VIEW_NAME ",
        "        INTO VIEW_NAME ",
        "           , VAR_VIEW_SOURCE ",
        "           , VAR_DEPENDENT_VIEW ",
        "   DO ",
        "   BEGIN ",
        "     VAR_FIELD = ''; ",
        "     VAR_FIELD_CLEAN = ''; ",
        "     VAR_LIST_FIELDS = ''; ",
        "     VAR_LIST_FIELDS_CLEAN = ''; ",
        "  ",
        "     FOR SELECT ",
        "               TRIM(SL2.FIELD_NAME) AS FIELD ",
        "             , TRIM('NULL AS ' || SL2.FIELD_NAME) AS FIELD_CLEAN ",
        "          FROM (SELECT ",
        "                      TRIM(RF.RDB$RELATION_NAME) AS REL_NAME ",
        "                    , ' \"' || REPLACE(TRIM(RF.RDB$FIELD_NAME), '\"', '\"\"') || '\" ' AS FIELD_NAME ",
        "                 FROM RDB$RELATION_FIELDS RF ",
        "                ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION) SL2 ",
        "         WHERE SL2.REL_NAME = :VIEW_NAME ",
        "          INTO VAR_FIELD ",
        "             , VAR_FIELD_CLEAN ",
        "     DO ",
        "     BEGIN ",
        "       VAR_LIST_FIELDS = VAR_LIST_FIELDS || IIF(VAR_LIST_FIELDS = '', '', ',') || TRIM(VAR_FIELD); ",
        "       VAR_LIST_FIELDS_CLEAN = VAR_LIST_FIELDS_CLEAN || IIF(VAR_LIST_FIELDS_CLEAN = '', '', ',') || TRIM(VAR_FIELD_CLEAN); ",
        "     END ",
        "  ",
        "     VIEW_NAME = ' \"' || REPLACE(TRIM(VIEW_NAME), '\"', '\"\"') || '\" '; ",
        "     CLEAN = 'CREATE OR ALTER VIEW ' || VIEW_NAME || ' ( ' || VAR_LIST_FIELDS || ' ) AS SELECT ' || VAR_LIST_FIELDS_CLEAN || ' FROM RDB$DATABASE;'; ",
        "     SCRIPT = 'CREATE OR ALTER VIEW ' || VIEW_NAME || ' ( ' || VAR_LIST_FIELDS || ' ) AS ' || VAR_VIEW_SOURCE || ';'; ",
        "     SUSPEND; ",
        "  ",
        "   END ",
        "  ",
        " END ",
    });

    // Sorting and conversion both work on SCRIPT as the block built it, ending in ';'.
    auto lstViews = this->LoadListSQL(strSQL);
    if (!lstViews) return lstViews;

    // The statement only puts views over other views after views over
    // tables; chains of views need the full order.
    SortByDependencies(*lstViews);

    // A dialect 1 source: the view's own text gets its strings in single
    // quotes (its column names are the reader's, in double quotes).
    if (Dialect1Source()) {
        // One catalogue object serves every view in the loop.
        const TDialectCatalogue catalogue(*this->GetConnection());
        for (auto& item : *lstViews) {
            // Views with an empty SCRIPT are skipped here and again by the drop step.
            if (item->SCRIPT.empty()) continue;
            const std::string strName = BareName(item->VIEW_NAME);
            const std::string strObject = "the view " + QuoteIdentifier(strName);
            const std::size_t intStart = SourceStart(*item);
            // Text without the head or without the closing ';' cannot be split into head and
            // source, so the whole read stops with an error that names the view.
            if (intStart == std::string::npos || item->SCRIPT.back() != ';')
                throw std::runtime_error("The statement of " + strObject + " has no text of the view to convert.");
            // The source is the text between the start and the final ';', which is left out.
            const std::string strSource = item->SCRIPT.substr(intStart, item->SCRIPT.size() - 1 - intStart);
            // The head with its column list is kept as read; only the view's text is converted,
            // and the ';' is put back.
            item->SCRIPT = item->SCRIPT.substr(0, intStart) +
                           Dialect3Text(strObject, strSource, catalogue.ForObject(strName, {}, strSource),
                                        DialectLog(AAction)) +
                           ";";
        }
    }

    // The drop text replaces the converted SCRIPT, while CLEAN is left as read.
    if (AAction == TTypeAction::ttaDrop) {
        for (auto& item : *lstViews)
            if (!item->SCRIPT.empty()) item->SCRIPT = "DROP VIEW " + item->VIEW_NAME + ";";
    }
    return lstViews;
}

// Reorders AList in place: levels are computed from the catalogue's view-on-view dependencies,
// then items are sorted by level and bare name.
void TStructView_DAO::SortByDependencies(TStructView_Model_List& AList) {
    // Which views each view reads, as the catalogue records it.
    const std::string strSQL = Concat({
        " SELECT DISTINCT ",
        "        TRIM(D.RDB$DEPENDENT_NAME) AS VIEW_NAME ",
        "      , TRIM(D.RDB$DEPENDED_ON_NAME) AS DEPENDED_ON_NAME ",
        "   FROM RDB$DEPENDENCIES D ",
        "  INNER JOIN RDB$VIEW_RELATIONS V ON (V.RDB$VIEW_NAME = D.RDB$DEPENDED_ON_NAME) ",
        "  WHERE D.RDB$DEPENDENT_TYPE = 1 ",
        "    AND D.RDB$DEPENDED_ON_TYPE IN (0, 1) ",
        "    AND D.RDB$DEPENDENT_NAME <> D.RDB$DEPENDED_ON_NAME ",
    });
    // Keys and values are trimmed catalogue names, so items are matched through BareName of their
    // quoted VIEW_NAME.
    std::map<std::string, std::vector<std::string>> mapReads;
    // Self-dependencies are filtered out by the query, and only dependencies on views
    // (RDB$VIEW_RELATIONS) are listed.
    auto& cdsDependencies = this->Open(strSQL);
    for (cdsDependencies.First(); !cdsDependencies.Eof(); cdsDependencies.Next())
        mapReads[cdsDependencies.FieldByName("VIEW_NAME").AsString()].push_back(
            cdsDependencies.FieldByName("DEPENDED_ON_NAME").AsString());

    // Level 0: reads no listed view; otherwise one more than the deepest
    // listed view it reads. A cycle (never valid) counts as level 0.
    std::map<std::string, int> mapLevel;
    // A value of -1 means not yet computed; a duplicate bare name keeps only its first entry.
    for (const auto& item : AList) mapLevel.emplace(BareName(item->VIEW_NAME), -1);
    std::set<std::string> setVisiting;
    // A memoised depth-first walk: a view's level is computed once, then read back from mapLevel.
    std::function<int(const std::string&)> fncLevel = [&](const std::string& AName) -> int {
        int& intLevel = mapLevel.at(AName);
        if (intLevel >= 0) return intLevel;
        // A view met again while it is still on the walk's path yields 0 to its caller, which
        // therefore ends one level higher.
        if (!setVisiting.insert(AName).second) return 0;
        int intDeepest = -1;
        if (auto it = mapReads.find(AName); it != mapReads.end())
            for (const auto& strRead : it->second)
                if (mapLevel.count(strRead)) intDeepest = std::max(intDeepest, fncLevel(strRead));
        setVisiting.erase(AName);
        // Example: V1 reads only tables and gets 0; V2 reads V1 and gets 1; V3 reads V1 and V2 and
        // gets max(0,1)+1 = 2.
        return mapLevel.at(AName) = intDeepest + 1;
    };

    // Every listed view gets a level here, so the comparator's at() never throws.
    for (const auto& entry : mapLevel) fncLevel(entry.first);

    // The sort is stable, and ties are broken by bare name, so the order does not depend on the
    // order the rows were read in.
    std::stable_sort(AList.Items().begin(), AList.Items().end(), [&](const auto& A, const auto& B) {
        const std::string strA = BareName(A->VIEW_NAME);
        const std::string strB = BareName(B->VIEW_NAME);
        const int intA = mapLevel.at(strA);
        const int intB = mapLevel.at(strB);
        return intA != intB ? intA < intB : strA < strB;
    });
}

}  // namespace orvik
