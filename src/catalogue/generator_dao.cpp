#include "catalogue/generator_dao.h"

#include <string_view>

namespace orvik {

std::unique_ptr<TStructGenerator_Model_List> TStructGenerator_DAO::LoadList(TTypeAction AAction) {
    // The current value is read through a dynamic GEN_ID query; the name is
    // written there, and in the model, as a delimited identifier (inner
    // double quotes doubled), so names valid only in double quotes work.
    const std::string strSQL = Concat({
        R"( EXECUTE BLOCK )",
        R"( RETURNS ( )",
        R"(   GENERATOR_NAME  VARCHAR(70) CHARACTER SET UTF8, )",
        R"(   GENERATOR_VALUE BIGINT, )",
        R"(   SCRIPT          VARCHAR(500) CHARACTER SET UTF8) )",
        R"( AS )",
        R"( BEGIN )",
        R"(   FOR SELECT )",
        R"(             TRIM(RDB$GENERATOR_NAME) )",
        R"(        FROM RDB$GENERATORS )",
        R"(       WHERE RDB$SYSTEM_FLAG IS DISTINCT FROM 1 )",
        R"(        INTO GENERATOR_NAME )",
        R"(   DO )",
        R"(   BEGIN )",
        R"(     EXECUTE STATEMENT 'SELECT GEN_ID("' || REPLACE(TRIM(GENERATOR_NAME), '"', '""') || '", 0) FROM RDB$DATABASE' )",
        R"(       INTO GENERATOR_VALUE; )",
        R"(     GENERATOR_NAME = '"' || REPLACE(TRIM(GENERATOR_NAME), '"', '""') || '"'; )",
        R"(     SCRIPT = 'CREATE SEQUENCE ' || GENERATOR_NAME || ' START WITH ' || GENERATOR_VALUE || ' INCREMENT BY 1;'; )",
        R"(     SUSPEND; )",
        R"(   END )",
        R"( END )",
    });

    auto lstGenerators = this->LoadListSQL(strSQL);

    if (AAction == TTypeAction::ttaDrop && lstGenerators) {
        for (auto& item : *lstGenerators)
            if (!item->SCRIPT.empty()) item->SCRIPT = "DROP SEQUENCE " + item->GENERATOR_NAME + ";";
    }
    return lstGenerators;
}

}  // namespace orvik
