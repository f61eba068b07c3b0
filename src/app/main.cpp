#include "host/DiagnosticLog.h"
#include "host/HostChannel.h"
#include "host/HostCommands.h"
#include "host/Identity.h"
#include "storage/KeyValueStorage.h"
#include "ui/shell/Application.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/WindowPlacement.h"
#include "ui/theme/AppStyle.h"

#include <QSettings>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    try {
        host::DiagnosticLog::install();
        ui::Application app(argc, argv);
        host::applyIdentity(app);

        ui::applyAppStyle(app);

        storage::KeyValueStorage storage;
        if (!storage.openError().isEmpty()) {
            qWarning("storage: %s; changes will not be kept", qPrintable(storage.openError()));
        }
        host::HostChannel channel;
        host::registerHostCommands(channel);

        QSettings settings;
        ui::MainWindow window(storage, &channel);
        new ui::WindowPlacement(window, settings);
        app.setErrorSink([&window](const QString& text) {
            if (ui::App* interface = window.app()) {
                interface->showError(text);
            }
        });
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running Tarnwick: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "error while running Tarnwick: unknown error\n");
    }
    return 1;
}
