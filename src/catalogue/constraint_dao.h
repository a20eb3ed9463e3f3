// Reader of primary keys, foreign keys, unique constraints, plain indexes and
// check constraints of the user tables, each with the name it gets in the
// target and its ready statement (ALTER TABLE ... ADD CONSTRAINT or CREATE
// INDEX), or its drop statement.
#pragma once

#include <memory>
#include <string>

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructConstraint_DAO : public TStructDAO<TStructConstraint_Model, TStructConstraint_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // Every kind together, ordered by CONSTRAINT_TYPE (plain indexes first,
    // then CHECK, FOREIGN KEY, PRIMARY KEY, UNIQUE), table and name; none
    // when there is nothing to report. AConstraint does not narrow the list.
    std::unique_ptr<TStructConstraint_Model_List> LoadList(TTypeAction AAction, TTypeConstraint AConstraint);

    // The four parts of the statement, in the order they are united.
    static std::string GetSQLConstraintPK();
    static std::string GetSQLConstraintFK();
    static std::string GetSQLConstraintIndex();
    static std::string GetSQLConstraintCheck();

    // Gives every generated name (one whose source name begins with INTEG_)
    // that collides with a name met before it in the list, or with any kept
    // name, a distinct name of at most 31 characters, and rewrites the
    // statement accordingly. Names that do not collide stay as they are.
    static void MakeKeysDistinct(TStructConstraint_Model_List& AList);

private:
    // The block shared by the primary-key and foreign-key parts, closed by
    // the condition AWhere and the end piece AEnd.
    static std::string GetSQLConstraintKeyBlock(const std::string& AWhere, const std::string& AEnd);
};

}  // namespace orvik
