#pragma once

#include <memory>
#include <string>

#include "catalogue/secrets.h"
#include "catalogue/struct_dao.h"

namespace orvik {

// The fixed database users every target gets, with passwords derived from
// the system short name of the run and the base texts of TSecretSettings.
// Nothing is read from the source; the drop form asks the connected
// database (SEC$USERS, Firebird 3) which of the users exist.
class TStructUser_DAO : public TStructDAO<TStructUser_Model, TStructUser_Model_List> {
public:
    using TStructDAO::TStructDAO;

    // The base texts the passwords are derived from (the built-in defaults
    // until set).
    void SetSecrets(const TSecretSettings& ASecrets) { FSecrets = ASecrets; }
    const TSecretSettings& Secrets() const { return FSecrets; }

    // In order: "SYSDBA" (only when AChangeSYSDBA), then the administrator,
    // the sub-administrator and the plain user of AShortSystemName.
    //
    // The drop form never drops SYSDBA: that model always ends with empty
    // USER and SCRIPT.
    std::unique_ptr<TStructUser_Model_List> LoadList(TTypeAction AAction, const std::string& AShortSystemName,
                                                     bool AChangeSYSDBA);

private:
    TSecretSettings FSecrets;
};

}  // namespace orvik
