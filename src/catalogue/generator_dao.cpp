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

    auto lstGenerators = Dialect1Source() ? LoadListDialect1() : this->LoadListSQL(strSQL);

    if (AAction == TTypeAction::ttaDrop && lstGenerators) {
        for (auto& item : *lstGenerators)
            if (!item->SCRIPT.empty()) item->SCRIPT = "DROP SEQUENCE " + item->GENERATOR_NAME + ";";
    }
    return lstGenerators;
}

// In a dialect 1 database an EXECUTE STATEMENT runs in dialect 1, where
// GEN_ID gives 32 bits and wraps silently (5000000042 reads 705032746): each
// value is read by a statement of dialect 3 of its own, from here.
std::unique_ptr<TStructGenerator_Model_List> TStructGenerator_DAO::LoadListDialect1() {
    const std::string strSQL = Concat({
        R"( SELECT )",
        R"(        '"' || REPLACE(TRIM(RDB$GENERATOR_NAME), '"', '""') || '"' AS GENERATOR_NAME )",
        R"(   FROM RDB$GENERATORS )",
        R"(  WHERE RDB$SYSTEM_FLAG IS DISTINCT FROM 1 )",
    });
    auto lstGenerators = this->LoadListSQL(strSQL);
    if (!lstGenerators) return lstGenerators;
    for (auto& item : *lstGenerators) {
        std::string strValue;
        this->GetConnection()->Query(
            R"( SELECT GEN_ID()" + item->GENERATOR_NAME + R"(, 0) FROM RDB$DATABASE )", {},
            [](const std::vector<fb::Column>&) {},
            [&strValue](const std::vector<fb::Value>& ARow) { strValue = ARow.at(0).AsString(); });
        item->SCRIPT = "CREATE SEQUENCE " + item->GENERATOR_NAME + " START WITH " + strValue + " INCREMENT BY 1;";
    }
    return lstGenerators;
}

}  // namespace orvik
