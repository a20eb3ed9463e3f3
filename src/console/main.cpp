// Program start: the application, the main window, the message loop.
#include <QApplication>

#include "console/conversor.h"
#include "console/start_options.h"
#include "engine/settings.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvikConverterFirebird"));
    // The menu entry that starts the window (orvik-console.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("orvik-console"));

    const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
    orvik::console::TConsoleOptions options =
        orvik::console::StartOptions(program, orvik::TSettingsRule::FromEnvironment());
    options.Dialogs = std::make_unique<orvik::console::TQtDialogs>();
    options.Passwords = orvik::console::MakeSystemPasswordStore("OrvikConverterFirebird");

    orvik::console::TfrmConversor frmConversor(std::move(options));
    frmConversor.show();
    return QApplication::exec();
}
