/*
 * Wraps the host updater's asynchronous check and install in callbacks the interface can use.
 * checkForUpdates turns the check's result into an up-to-date, available or error outcome, and
 * installOperation packages the download-and-install step for later use. runCheckForUpdates
 * connects all of these to notifications. Each callback holds a QPointer, so a destroyed updater
 * or notification area is skipped instead of used.
 */
#include "ui/shell/UpdateCheck.h"

#include "host/Updater.h"
#include "ui/shell/Notifications.h"

#include <QPointer>

#include <exception>

namespace ui {

namespace {

QString exceptionText(std::exception_ptr failure)
{
    try {
        // Rethrowing is how an exception_ptr is read. A std::exception gives its what() text;
        // anything else gives a fixed phrase.
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

InstallOperation installOperation(host::Updater& updater, const host::UpdateInfo& update)
{
    if (!updater.canInstall()) {
        // The empty function tells callers not to offer an install button.
        return {};
    }
    QPointer<host::Updater> target(&updater);
    return [target, update](std::function<void(core::Status)> done) {
        // An updater destroyed before the install starts is reported to done as a failure.
        if (!target) {
            done(core::Status::failure(QStringLiteral("The updater has stopped.")));
            return;
        }
        target->downloadAndInstall(update, [target, done](core::Status status) {
            // A failed status goes to done unchanged; on success done is never called.
            if (!status) {
                // The updater has written the reason and its details to the log.
                done(status);
                return;
            }
            qInfo("update: installed; restarting");
            // Checked again because the updater may be gone by the time the download finishes.
            if (target) {
                target->restart();
            }
        });
    };
}

} // namespace

void checkForUpdates(host::Updater& updater, UpdateAvailableCallback onAvailable, CheckForUpdatesOptions options)
{
    QPointer<host::Updater> target(&updater);
    updater.check([target, onAvailable = std::move(onAvailable),
                   options = std::move(options)](core::Result<std::optional<host::UpdateInfo>> result) {
        // Every failure is logged; onError is called only when it is set and the check is not
        // silent.
        auto fail = [&options](const QString& error) {
            qWarning("update check: %s", qPrintable(error));
            if (!options.silent && options.onError) {
                options.onError(error);
            }
        };
        if (!result) {
            fail(result.error());
            return;
        }
        // The try also covers the callbacks, so a throwing onUpToDate or onAvailable is reported
        // through fail.
        try {
            if (!result->has_value()) {
                if (options.onUpToDate) {
                    options.onUpToDate();
                }
                return;
            }
            // An update found after the updater was destroyed is dropped without a report.
            if (!target) {
                return;
            }
            const host::UpdateInfo& update = **result;
            // installOperation may be empty; onAvailable decides how to offer the update in that
            // case.
            onAvailable(update.version, update.body, installOperation(*target, update));
        } catch (...) {
            fail(exceptionText(std::current_exception()));
        }
    });
}

void showUpdateFailed(Notifications& notifications, const core::Status& status)
{
    // The reason becomes the description line. With no id, each failure posts a new message
    // instead of replacing an earlier one.
    notifications.post(NotificationKind::Error, QString::fromLatin1(kUpdateFailedText), status.error(), {}, {});
}

void runCheckForUpdates(host::Updater& updater, Notifications& notifications)
{
    QPointer<Notifications> notes(&notifications);
    CheckForUpdatesOptions options;
    // Each callback captures only the QPointer, so a result that arrives after the notifications
    // are destroyed does nothing.
    options.onUpToDate = [notes] {
        if (notes) {
            notes->info(QString::fromUtf8(kUpToDateText));
        }
    };
    // The error text is ignored and a generic message is shown; fail has already logged the
    // detail.
    options.onError = [notes](const QString&) {
        if (notes) {
            notes->error(QString::fromLatin1(kCheckFailedText));
        }
    };
    checkForUpdates(
        updater,
        [notes](const QString& version, const QString&, InstallOperation install) {
            if (!notes) {
                return;
            }
            const QString title = QStringLiteral("Update available");
            // Without an install operation, the message has no button and says the update must be
            // got elsewhere.
            if (!install) {
                notes->post(NotificationKind::Info, title,
                            QStringLiteral("Tarnwick v") + version + QStringLiteral(" is available. ") +
                                QString::fromLatin1(host::kUpdateElsewhereText),
                            {}, {});
                return;
            }
            // trigger removes this message before running the action, so a failed install shows up
            // as a new error message.
            NotificationAction action{QStringLiteral("Install"), [notes, install] {
                                          install([notes](const core::Status& status) {
                                              if (notes) {
                                                  showUpdateFailed(*notes, status);
                                              }
                                          });
                                      }};
            // Because the message has an action, it keeps its remaining time while the pointer
            // rests on it.
            notes->post(NotificationKind::Info, title,
                        QStringLiteral("Tarnwick v") + version + QStringLiteral(" is ready to install."), {},
                        std::move(action));
        },
        std::move(options));
}

} // namespace ui
