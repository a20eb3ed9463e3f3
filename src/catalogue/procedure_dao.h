#pragma once

#include <memory>
#include <set>
#include <string>

#include "catalogue/struct_dao.h"

namespace orvik {

// Stored procedures of the connected database: for each one the full
// create-or-alter text, the same procedure with an empty body (CLEAN), and
// the marked parameter lists the engine's change dictionary works on.
//
// A marked parameter list holds one entry per parameter, separated by ",",
// the whole list ending with a carriage return and line feed. An entry is a
// carriage return and line feed, "#" + the parameter number in three digits
// + "#", the quoted name and a blank, "|" + the quoted domain + "|" and a
// blank (TYPE OF before it for a TYPE OF parameter; TYPE OF COLUMN and the
// table's column in its place), NOT NULL when the parameter has it, then
// the default clause if there is one. The clean lists are the same, except
// that a TYPE OF COLUMN parameter has its own marked domain there.
class TStructProcedure_DAO : public TStructDAO<TStructProcedure_Model, TStructProcedure_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // One model per procedure, in name order; none when there are no
    // procedures. With ttaDrop, SCRIPT is the drop text and the source and
    // parameter lists are cleared; CLEAN keeps its text, so the engine can
    // empty every procedure before dropping any.
    std::unique_ptr<TStructProcedure_Model_List> LoadList(TTypeAction AAction);

private:
    // The columns of RDB$PROCEDURE_PARAMETERS in the connected catalogue.
    std::set<std::string> ParameterColumns();
    // A dialect 1 source: the input parameters' defaults get their strings
    // in single quotes in the marked lists of every procedure of ALIST.
    void Dialect1Defaults(TStructProcedure_Model_List& AList, TTypeAction AAction);
};

}  // namespace orvik
