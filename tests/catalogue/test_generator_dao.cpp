// The generator reader against real Firebird 3 databases: current values
// carried as start values, names valid only in double quotes, the drop form,
// and the create texts run on a fresh database.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/generator_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace orvik::test {
namespace {

// GENERATOR_NAME -> SCRIPT of every model; empty for no list.
std::map<std::string, std::string> Scripts(const TStructGenerator_Model_List* AList) {
    std::map<std::string, std::string> out;
    if (AList)
        for (const auto& item : *AList) out[item->GENERATOR_NAME] = item->SCRIPT;
    return out;
}

class GeneratorReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestEnv::Get().HasServer()); }

    std::unique_ptr<veltra::TDBConnection> Open(const std::string& path) {
        return ConnectTestDatabase(SharedClientLibraries(), path);
    }
};

// The source: a generator at 0, one at 57, one at a negative value and two
// whose names are valid only in double quotes.
const char* const kSource =
    "CREATE SEQUENCE G_ZERO;\n"
    "CREATE SEQUENCE G57;\n"
    "SET GENERATOR G57 TO 57;\n"
    "CREATE SEQUENCE G_NEG;\n"
    "SET GENERATOR G_NEG TO -12;\n"
    "CREATE SEQUENCE \"gen-x\";\n"
    "SET GENERATOR \"gen-x\" TO 5;\n"
    "CREATE SEQUENCE \"say\"\"hi\";\n"
    "SET GENERATOR \"say\"\"hi\" TO 9;\n"
    "COMMIT;\n";

const std::map<std::string, std::string> kCreateTexts = {
    {R"("G_ZERO")", R"(CREATE SEQUENCE "G_ZERO" START WITH 0 INCREMENT BY 1;)"},
    {R"("G57")", R"(CREATE SEQUENCE "G57" START WITH 57 INCREMENT BY 1;)"},
    {R"("G_NEG")", R"(CREATE SEQUENCE "G_NEG" START WITH -12 INCREMENT BY 1;)"},
    {R"("gen-x")", R"(CREATE SEQUENCE "gen-x" START WITH 5 INCREMENT BY 1;)"},
    {R"("say""hi")", R"(CREATE SEQUENCE "say""hi" START WITH 9 INCREMENT BY 1;)"},
};

TEST_F(GeneratorReader, CreateTextsCarryCurrentValuesAndRunOnAFreshDatabase) {
    const std::string source = TestEnv::Get().NewDatabasePath("gen_source");
    CreateDatabase(source, kSource);
    auto connSource = Open(source);
    TStructGenerator_DAO dao(connSource.get());

    // Every action other than drop gives the create form.
    for (auto action : {TTypeAction::ttaSave, TTypeAction::ttaLoad, TTypeAction::ttaNone}) {
        auto list = dao.LoadList(action);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Scripts(list.get()), kCreateTexts);
    }

    // The texts create the same sequences in a fresh database: read back
    // from there they give the same texts.
    const std::string target = TestEnv::Get().NewDatabasePath("gen_target");
    CreateDatabase(target, "");
    auto connTarget = Open(target);
    for (const auto& [name, script] : kCreateTexts) ASSERT_NO_THROW(connTarget->ExecSQL(script)) << script;
    dao.SetConnection(connTarget.get());
    EXPECT_EQ(Scripts(dao.LoadList(TTypeAction::ttaSave).get()), kCreateTexts);
}

TEST_F(GeneratorReader, DropFormNamesExistingSequencesAndRemovesThemAll) {
    const std::string path = TestEnv::Get().NewDatabasePath("gen_drop");
    CreateDatabase(path, kSource);
    auto conn = Open(path);
    TStructGenerator_DAO dao(conn.get());

    auto list = dao.LoadList(TTypeAction::ttaDrop);
    ASSERT_NE(list, nullptr);
    const std::map<std::string, std::string> expected = {
        {R"("G_ZERO")", R"(DROP SEQUENCE "G_ZERO";)"},
        {R"("G57")", R"(DROP SEQUENCE "G57";)"},
        {R"("G_NEG")", R"(DROP SEQUENCE "G_NEG";)"},
        {R"("gen-x")", R"(DROP SEQUENCE "gen-x";)"},
        {R"("say""hi")", R"(DROP SEQUENCE "say""hi";)"},
    };
    EXPECT_EQ(Scripts(list.get()), expected);

    for (const auto& item : *list) ASSERT_NO_THROW(conn->ExecSQL(item->SCRIPT)) << item->SCRIPT;

    // Only system generators are left: no list in either phase.
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop), nullptr);
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave), nullptr);
}

TEST_F(GeneratorReader, DatabaseWithoutUserGeneratorsGivesNoList) {
    const std::string path = TestEnv::Get().NewDatabasePath("gen_none");
    CreateDatabase(path, "CREATE TABLE T (ID INTEGER);\nCOMMIT;\n");
    auto conn = Open(path);
    TStructGenerator_DAO dao(conn.get());
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaSave), nullptr);
    EXPECT_EQ(dao.LoadList(TTypeAction::ttaDrop), nullptr);
}

}  // namespace
}  // namespace orvik::test
