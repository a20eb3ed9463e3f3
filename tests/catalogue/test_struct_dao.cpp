// What every catalogue reader shares: the lower-case check. (How a catalogue
// name is put into a condition is tested with the framework's quoting.)
#include "catalogue/struct_dao.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvik {
namespace {

using TAnyDAO = TStructDAO<TStructData_Model, TStructData_Model_List>;

TEST(StructDAO, CheckContainLowerLooksAtTheLettersAToZOnly) {
    struct TCase {
        std::string Text;
        bool Lower;
    };
    const std::vector<TCase> cases{
        {"", false},           {"CLIENTE", false},   {"RDB$12_X", false}, {"123 ;'\"", false},
        {"Cliente", true},     {"CLIENTe", true},    {"a", true},         {"z", true},
        {"\xC3\xA9", false},   // e with acute accent, UTF-8
        {"\xC3\x89", false},   // E with acute accent, UTF-8
        {"DM_\xC3\xA7z", true},
    };
    for (const auto& c : cases) EXPECT_EQ(TAnyDAO::CheckContainLower(c.Text), c.Lower) << c.Text;
}

}  // namespace
}  // namespace orvik
