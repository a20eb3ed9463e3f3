#pragma once

#include <memory>

#include "catalogue/struct_dao.h"

namespace orvik {

// External functions (legacy UDFs) of the connected database: DECLARE
// EXTERNAL FUNCTION texts with their arguments, return, entry point and
// module, or the drop texts.
//
// Firebird 2 let every user call a declared function; Firebird 3 asks for
// the EXECUTE privilege, which only the function's owner has. So each
// function also gets a GRANT of EXECUTE to PUBLIC.
//
// Only functions that live in a module (RDB$MODULE_NAME set) are read: a
// Firebird 3 catalogue also lists PSQL functions and those of external
// engines, which are not external functions of this kind. The statement
// reads only columns that Firebird 2 catalogues have.
class TStructFunction_DAO : public TStructDAO<TStructFunction_Model, TStructFunction_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // One model per external function, in name order; none when the
    // database has none. Throws when an argument has a data type or a
    // passing mechanism that no declaration can give.
    std::unique_ptr<TStructFunction_Model_List> LoadList(TTypeAction AAction);
};

}  // namespace orvik
