#pragma once

#include <memory>

#include "catalogue/struct_dao.h"

namespace orvik {

// Views of the connected database: the full create-or-alter text and a
// placeholder (CLEAN) with the same columns that selects nulls from
// RDB$DATABASE.
class TStructView_DAO : public TStructDAO<TStructView_Model, TStructView_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // One model per view (names starting with PLG$ left out); none when
    // there are none. Every view comes after all the views it reads, at any
    // depth: views over tables only first, then each view one level after
    // the deepest view it reads; views of one level in name order. With
    // ttaDrop, SCRIPT is the drop text; CLEAN keeps its text.
    std::unique_ptr<TStructView_Model_List> LoadList(TTypeAction AAction);

private:
    void SortByDependencies(TStructView_Model_List& AList);
};

}  // namespace orvik
