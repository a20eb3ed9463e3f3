// Column reader: the columns of one table, or of all tables at once, each with
// its source domain and the name of the domain it is declared with in the
// target. Stored columns come first in position order, computed columns
// after them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/struct_dao.h"

namespace orvik {

// A text column of a table and its character set, names as the catalogue
// holds them.
struct TColumnCharset {
    std::string Table;
    std::string Column;
    std::string Charset;
};

class TStructField_DAO : public TStructDAO<TStructField_Model, TStructField_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // The columns of the table AStructTable names (its RELATION_NAME), or
    // none when the statement returns no rows. AAction changes nothing but
    // what is reported (TStructDAO::SetDialectLog). The domain of a column
    // of a dialect 1 source is the one the target declares
    // (TStructDomain_DAO::FromDialect1).
    std::unique_ptr<TStructField_Model_List> LoadList(TTypeAction AAction, const TStructTable_Model& AStructTable);

    // The columns of every table in one statement, by the table's name as
    // the table reader gives it (RELATION_NAME); each list is what LoadList
    // gives for that table. Tables without columns have no entry.
    std::map<std::string, std::unique_ptr<TStructField_Model_List>> LoadLists(TTypeAction AAction);

    // Every stored text column (CHAR, VARCHAR, text BLOB) of the user tables
    // with its character set (NONE when it declares none), by table and
    // column position.
    std::vector<TColumnCharset> LoadCharsets();

    // The primary-key columns, upper case, by table.
    using TKeyColumns = std::map<std::string, std::unordered_set<std::string>>;

private:
    std::string CompleteColumn(TStructField_Model& AField, const veltra::TClientDataSet& AData,
                               const veltra::TFieldMapping& ADomainColumns, int ATableColumn, const TKeyColumns& AKeys,
                               TTypeAction AAction);
};

}  // namespace orvik
