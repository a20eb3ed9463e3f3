/*
 * Reads from RDB$DEPENDENCIES what one object, given by name, depends on. It also tests whether
 * the first object it depends on is a procedure or a relation that a view reads. Both methods
 * match the trimmed dependent name against NameLiteral of the given name. Names come back
 * double-quoted with inner quotes doubled.
 */
#include "catalogue/dependencie_dao.h"

namespace orvik {

std::unique_ptr<TStructDependencie_Model_List> TStructDependencie_DAO::LoadList(TTypeAction AAction,
                                                                                TTypeObject /*AType*/,
                                                                                const std::string& AObjectName) {
    const std::string strSQL =
        std::string(R"( SELECT DISTINCT )")
        + R"(       '"' || REPLACE(TRIM(DP.RDB$DEPENDENT_NAME), '"', '""') || '"' AS DEPENDENT_NAME )"
        + R"(     , '"' || REPLACE(TRIM(DP.RDB$DEPENDED_ON_NAME), '"', '""') || '"' AS DEPENDED_ON_NAME )"
        + R"(     , '"' || REPLACE(TRIM(DP.RDB$FIELD_NAME), '"', '""') || '"' AS FIELD_NAME )"
        + R"(     , DP.RDB$DEPENDENT_TYPE AS DEPENDENT_TYPE )"
        + R"(     , DP.RDB$DEPENDED_ON_TYPE AS DEPENDED_ON_TYPE )"
        + R"(  FROM RDB$DEPENDENCIES DP )"
        + R"( WHERE TRIM(DP.RDB$DEPENDENT_NAME) = )"
        + NameLiteral(AObjectName);

    // A null list from LoadListSQL is returned as it is.
    auto list = LoadListSQL(strSQL);
    if (!list) return nullptr;

    // Drop form: the models stay, every field reset.
    if (AAction == TTypeAction::ttaDrop)
        for (const auto& item : *list) item->Clear(false);
    return list;
}

bool TStructDependencie_DAO::Check(TTypeObject AType, const std::string& AObjectName) {
    // The result stays false both when the object depends on nothing and when the lookup below
    // finds no match.
    bool blnResult = false;

    const std::string strSQL =
        std::string(R"( SELECT DISTINCT )")
        + R"(       '"' || REPLACE(TRIM(DP.RDB$DEPENDED_ON_NAME), '"', '""') || '"' AS DEPENDED_ON_NAME )"
        + R"(     , DP.RDB$DEPENDED_ON_TYPE AS DEPENDED_ON_TYPE )"
        + R"(  FROM RDB$DEPENDENCIES DP   )"
        + R"( WHERE TRIM(DP.RDB$DEPENDENT_NAME) = )"
        + NameLiteral(AObjectName);

    const auto list = LoadListSQL(strSQL);
    if (!list) return blnResult;

    // The first depended-on object decides: a later one that matches cannot
    // make a false result true, and one that does not match cannot make a
    // true result false, so the later ones are not asked.
    const auto& item = *list->GetItem(0);
    // For toProcedure the name is looked up in RDB$PROCEDURES. Any other AType looks it up in
    // RDB$VIEW_RELATIONS as a relation that some view reads.
    const bool blnProcedure = AType == TTypeObject::toProcedure;
    const std::string strCheck =
        std::string(" SELECT ")
        + (blnProcedure ? R"(  '"' || REPLACE(TRIM(P.RDB$PROCEDURE_NAME), '"', '""') || '"' AS PROCEDURE_NAME )"
                        : R"(  '"' || REPLACE(TRIM(V.RDB$VIEW_NAME), '"', '""') || '"' AS VIEW_NAME )")
        + " FROM "
        + (blnProcedure ? "RDB$PROCEDURES P" : "RDB$VIEW_RELATIONS V")
        + " WHERE TRIM("
        + (blnProcedure ? "P.RDB$PROCEDURE_NAME" : "V.RDB$RELATION_NAME")
        + ") = "
        + NameLiteral(item.DEPENDED_ON_NAME);
    // The result depends only on whether LoadListSQL returns a list for the lookup.
    if (LoadListSQL(strCheck)) blnResult = true;
    return blnResult;
}

}  // namespace orvik
