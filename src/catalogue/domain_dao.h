// Domain reader: the domains of the connected database, each with the name
// and the CREATE DOMAIN statement it gets in the target.
//
// Domains without clauses are merged by type and size into generated
// domains (DM_INTEGER, DM_VC00040, DM_NUM15_2 ...); domains that already
// follow the DM_ (or the older D_) naming keep a name of their own. A domain
// that carries a clause (DEFAULT, NOT NULL, CHECK) always keeps a domain of
// its own, so its clauses never reach columns that did not have them.
//
// A text (CHAR, VARCHAR, text BLOB) of a character set other than NONE keeps
// it and its collation: the generated name ends in both, and CHAR and
// VARCHAR are sized in characters (DM_VC00010_UTF8,
// DM_VC00020_WIN1252_WIN_PTBR, DM_BLOB_TXT00080_ISO8859_1). A name longer
// than the target's 31 characters keeps its first 24 and ends in "_" and six
// hexadecimal digits of its whole text's hash. Texts of NONE keep the names
// without a character set and take the target's default one.
//
// An array keeps its element type and its bounds (RDB$FIELD_DIMENSIONS) in a
// domain of its own: the element type's name followed by "_A" and the lower
// and upper bound of each dimension, a minus sign written as N
// (VARCHAR(15)[1:5] gives DM_VC00015_A1_5, INTEGER[0:3,1:2] gives
// DM_INTEGER_A0_3_1_2, TIMESTAMP[-1:1] gives DM_TIMESTAMP_AN1_1,
// VARCHAR(15)[1:5] CHARACTER SET UTF8 gives DM_VC00015_UTF8_A1_5), cut with
// the hash like any other long name.
#pragma once

#include <memory>
#include <string>

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructDomain_DAO : public TStructDAO<TStructDomain_Model, TStructDomain_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // Every domain of the connected database (catalogue domains in name
    // order, then the six fixed rows), named and scripted; in the drop form
    // under ttaDrop. DM_ID numbers the rows 1, 2, 3 ... in that order.
    std::unique_ptr<TStructDomain_Model_List> LoadList(TTypeAction AAction);

    // The new name, in double quotes, that the rules give the domain AItem
    // describes (AItem itself is not changed). The same domain gets the same
    // name here as in LoadList.
    static std::string GetDomainName(const TStructDomain_Model& AItem);

    // The select list over RDB$FIELDS F that describes a domain; the column
    // reader selects it too.
    static std::string GetSQLStructDomains();

    // What a row read from the catalogue needs before the rules see it: the
    // name between bars, scale and precision without sign, BLOB sub-types
    // other than binary and text treated as binary.
    static void CompleteRow(TStructDomain_Model& AItem);

    // A domain of a dialect 1 source as a dialect 3 target declares it: a
    // NUMERIC or DECIMAL that dialect 1 keeps as DOUBLE PRECISION with a
    // scale becomes NUMERIC(18, scale). The catalogue has kept neither its
    // precision nor whether it was NUMERIC or DECIMAL; 18 digits take every
    // value any declared precision allowed. A NUMERIC without a scale looks
    // like any DOUBLE PRECISION there and stays one. True when AItem changed.
    static bool FromDialect1(TStructDomain_Model& AItem);

    // Gives every model of the list its DM_NAMENEW and DM_SCRIPT, then
    // leaves the statement only to the first of several models that share a
    // new name. Returns the same list.
    static TStructDomain_Model_List& GetCreateStructDomains(TStructDomain_Model_List& AStructDomainList);

    // The name a domain with clauses keeps in the target, in double quotes,
    // derived from its source name alone (quotes and bars are ignored):
    // D_CODE gives DM_CODE, DM_CODE stays, any other name gets DM_ in front.
    // A name longer than 31 characters, or one equal to a generated type
    // name, ends in "_" and six hexadecimal digits of the source name's hash.
    static std::string GetOwnDomainName(const std::string& ASourceName);
};

}  // namespace orvik
