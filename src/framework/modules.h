// Module layer: the direct bases of an application module's models, lists
// and controller. They add nothing to the framework bases; a module derives
// from these so that module-wide behaviour has one place to go.
#pragma once

#include "framework/controller.h"
#include "framework/model.h"

namespace veltra {

class TModulesModel : public TVeltraModel {
public:
    TModulesModel() = default;
};

template <class T>
class TModulesModel_List : public TVeltraModel_List<T> {
public:
    TModulesModel_List() = default;
};

// Derived controllers follow the base's two-phase construction: the most
// derived constructor calls Initialize (see controller.h).
class TModulesController : public TVeltraController {
protected:
    TModulesController() = default;
};

}  // namespace veltra
