// Creating and dropping the target database through isql.
#include "engine/struct_controller.h"

namespace orvik {

std::string TStruct_Controller::CreateFirebirdDB(const std::string&, TConnParams) {
    return "Creating the target database through isql is not available in this build.";
}

std::string TStruct_Controller::DropFirebirdDB(const std::string&, TConnParams) {
    return "Dropping the target database through isql is not available in this build.";
}

}  // namespace orvik
