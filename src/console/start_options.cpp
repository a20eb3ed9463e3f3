#include "console/start_options.h"

namespace orvik::console {

TConsoleOptions StartOptions(const std::filesystem::path& AProgram, const TSettingsRule& ARule) {
    TConsoleOptions options;
    options.SettingsFile = SettingsFileFor(AProgram, ARule);
    // A folder that cannot be made shows when the file is written.
    CreateSettingsFolder(options.SettingsFile);
    options.ProgramFolder = options.SettingsFile.parent_path().string();
    return options;
}

}  // namespace orvik::console
