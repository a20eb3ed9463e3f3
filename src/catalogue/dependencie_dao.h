// Reader of the dependency catalogue for one named object: what it depends
// on, and whether that leads to a procedure or to a relation a view reads.
#pragma once

#include <memory>
#include <string>

#include "catalogue/struct_dao.h"

namespace orvik {

class TStructDependencie_DAO : public TStructDAO<TStructDependencie_Model, TStructDependencie_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // One model per distinct dependency of AObjectName (with or without its
    // double quotes); none when it has none. AType is not used. Under
    // ttaDrop the models stay in the list with every field reset.
    std::unique_ptr<TStructDependencie_Model_List> LoadList(TTypeAction AAction, TTypeObject AType,
                                                            const std::string& AObjectName);

    // For toProcedure: whether the first object AObjectName depends on is a
    // procedure; for any other value: whether some view reads it. False when
    // AObjectName depends on nothing.
    bool Check(TTypeObject AType, const std::string& AObjectName);
};

}  // namespace orvik
