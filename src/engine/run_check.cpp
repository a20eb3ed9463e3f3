// The report of a check, made by the session while the source and the
// scratch target are open: the source answers what an object depends on
// and what converts with a difference, the scratch target tries the lines
// the report suggests.
#include "catalogue/conversion_notes.h"
#include "catalogue/dependencie_dao.h"
#include "engine/run_session.h"
#include "engine/run_setup.h"

namespace orvik {

TCheckReport TRunSession::CheckReportOf(const TRunRequest& ARequest, const TRunResult& AResult,
                                        const TCheckRecorder& ARecorder) {
    TCheckInput input;
    input.Params = AResult.Params;
    input.Source = DisplayDatabase(ARequest.Source.Server, ARequest.Source.Port, ARequest.Source.Database);
    // A text column without a character set takes the target database's
    // default one, which is what its bytes are read as.
    input.TargetCharacterSet = ARequest.Target.DefCharacterSet;
    input.Rows = ARequest.CheckRows;
    input.Started = true;
    input.Interrupted = AResult.Interrupted;
    input.Failures = ARecorder.Failures();
    input.Items = ARecorder.Items();
    input.Statements = ARecorder.Statements();
    input.Tables = ARecorder.Tables();
    try {
        input.Notes = ReadConversionNotes(FSource);
    } catch (const std::exception& e) {
        input.Errors.push_back(std::string("The differences could not be read from the source: ") + e.what());
    }
    input.DependsOn = [this](const std::string& AName) {
        std::vector<std::string> names;
        TStructDependencie_DAO reader(&FSource);
        if (auto list = reader.LoadList(TTypeAction::ttaLoad, TTypeObject::toNone, AName))
            for (const auto& dependency : *list) names.push_back(fb::UnquoteIdentifier(dependency->DEPENDED_ON_NAME));
        return names;
    };
    input.TryStatement = [this](const std::string& AStatement) -> std::string {
        try {
            FTarget.ExecSQL(AStatement);
            return {};
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    return MakeCheckReport(input);
}

}  // namespace orvik
