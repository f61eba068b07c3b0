#include "categorization/embedding/EmbeddingService.h"
#include "categorization/embedding/ModelDownload.h"
#include "categorization/embedding/SentenceEncoder.h"
#include "core/PrivateFiles.h"
#include "host/BackupFileService.h"
#include "host/DiagnosticLog.h"
#include "host/HostChannel.h"
#include "host/HostCommands.h"
#include "host/Identity.h"
#include "host/SingleInstance.h"
#include "host/Updater.h"
#include "storage/KeyValueStorage.h"
#include "ui/shell/Application.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/WindowPlacement.h"
#include "ui/theme/AppStyle.h"

#include <QMessageBox>
#include <QProcess>
#include <QSettings>

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv)
{
    try {
        host::DiagnosticLog::install();
        ui::Application app(argc, argv);
        host::applyIdentity(app);

        // Two programs on one data folder would each save their own list over the other's.
        auto instance = std::make_unique<host::SingleInstance>(storage::KeyValueStorage::defaultDirectory());
        switch (instance->start()) {
        case host::SingleInstance::Outcome::Primary:
            break;
        case host::SingleInstance::Outcome::HandedOver:
            return 0;
        case host::SingleInstance::Outcome::Failed:
            qWarning("instance: %s", qPrintable(instance->error()));
            QMessageBox::warning(nullptr, QStringLiteral("Tarnwick"), instance->error());
            return 1;
        }
        ui::applyAppStyle(app);
        // Backups and model files an earlier version left open to other accounts are narrowed once,
        // here; the storage narrows the data folder and its own files as it opens them.
        host::BackupFileService().narrowToOwner();
        core::narrowTreeToOwner(categorization::embedding::defaultModelDirectory());

        QString restartProgram;
        int status = 0;
        {
            storage::KeyValueStorage storage;
            if (!storage.openError().isEmpty()) {
                qWarning("storage: %s; changes will not be kept", qPrintable(storage.openError()));
            }
            host::HostChannel channel;
            host::registerHostCommands(channel);
            host::Updater updater(host::builtInUpdaterConfig());
            QObject::connect(&updater, &host::Updater::restartRequested, &app,
                             [&restartProgram](const QString& program) {
                                 restartProgram = program;
                                 QCoreApplication::quit();
                             });

            QSettings settings;
            // The sentence model lives as long as the program: a reload of the interface keeps it.
            namespace embedding = categorization::embedding;
            embedding::EmbeddingService embeddings(
                &storage, embedding::modelLoader(embedding::defaultModelDirectory(), embedding::ModelDtype::Q8,
                                                 embedding::modelSourceFromSettings(settings)));
            const embedding::EmbeddingServiceScope embeddingsScope(embeddings);
            ui::MainWindow window(storage, &channel, &updater);
            new ui::WindowPlacement(window, settings);
            QObject::connect(instance.get(), &host::SingleInstance::activationRequested, &window, [&window] {
                qInfo("instance: another start asked for this window");
                ui::WindowPlacement::bringToFront(window);
            });
            app.setErrorSink([&window](const QString& text) {
                if (ui::App* interface = window.app()) {
                    interface->showError(text);
                }
            });
            window.show();
            status = app.exec();
            app.setErrorSink({});
        }
        // The window has saved and the data folder is free again: only now may the new version
        // start, or it would find this process still owning the folder and hand itself over.
        instance.reset();
        if (!restartProgram.isEmpty() && !QProcess::startDetached(restartProgram, {})) {
            qWarning("update: could not start %s", qPrintable(restartProgram));
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running Tarnwick: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "error while running Tarnwick: unknown error\n");
    }
    return 1;
}
