// Reader of what converts with a difference the user should know: counts
// from the source's catalogue, per difference and per kind of object. The
// differences follow from the readers' own rules: SMALLINT gets the
// INTEGER domain (domain_dao.cpp), inactive indexes are not read
// (constraint_dao.cpp), and text declared with the character set NONE is
// created without one on the target, whose connection reads it as
// ISO8859_1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/connection.h"

namespace orvik {

struct TConversionNote {
    std::string Note;  // "SMALLINT", "INACTIVE_INDEX" or "CHARSET_NONE"
    std::string Kind;  // "columns", "domains", "procedure parameters", "indexes"
    std::int64_t Count = 0;
};

// The notes with a count above 0, in the statement's order.
std::vector<TConversionNote> ReadConversionNotes(veltra::TDBConnection& AConnection);

}  // namespace orvik
