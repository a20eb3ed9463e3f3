// Program start: the application, the main window, the message loop.
#include <QApplication>

#include "console/conversor.h"
#include "engine/settings.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvikConverterFirebird"));

    const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
    orvik::console::TConsoleOptions options;
    options.SettingsFile = orvik::SettingsPathFor(program);
    options.ProgramFolder = QCoreApplication::applicationDirPath().toStdString();
    options.Dialogs = std::make_unique<orvik::console::TQtDialogs>();
    options.Passwords = orvik::console::MakeSystemPasswordStore("OrvikConverterFirebird");

    orvik::console::TfrmConversor frmConversor(std::move(options));
    frmConversor.show();
    return QApplication::exec();
}
