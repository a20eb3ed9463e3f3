/*
 * Builds SQL string literals by doubling single quotes and wrapping the text in them; NameLiteral
 * first removes every double quote from a name.
 */
#include "catalogue/struct_dao.h"

namespace orvik {

std::string QuotedLiteral(const std::string& AText) {
    std::string out = "'";
    for (char c : AText) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

std::string NameLiteral(const std::string& AQuotedName) {
    std::string bare;
    for (char c : AQuotedName)
        if (c != '"') bare += c;
    return QuotedLiteral(bare);
}

}  // namespace orvik
