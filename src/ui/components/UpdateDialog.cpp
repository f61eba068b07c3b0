/*
 * Shows an update offer whose message is built from the version and notes, with "Later" and a
 * default "Install & Restart" button. Install calls the supplied operation with a failure
 * callback. While installing, a flag blocks reject, close events and a second install, and
 * disables both buttons. Only that failure callback, or a missing operation, clears the flag
 * again.
 */
#include "ui/components/UpdateDialog.h"

#include "ui/components/ButtonText.h"
#include "ui/shell/Notifications.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace ui {

namespace {
const QString kInstallText = QStringLiteral("Install & Restart");
const QString kInstallingText = QStringLiteral("Installing\u2026");
} // namespace

QString UpdateDialog::message(const QString& version, const QString& notes)
{
    QString text = QStringLiteral("Tarnwick v") + version + QStringLiteral(" is available.");
    if (!notes.isEmpty()) {
        // Empty notes leave the message without the trailing blank.
        text += u' ' + notes;
    }
    return text;
}

UpdateDialog::UpdateDialog(const QString& version, const QString& notes, InstallOperation install,
                           Notifications& notifications, QWidget* parent)
    : StyledDialog(QStringLiteral("Update available"), message(version, notes), parent)
    , m_install(std::move(install))
    , m_notifications(notifications)
{
    setObjectName(QStringLiteral("updateDialog"));
    // The message is the dialog's content here, not a muted aside.
    descriptionLabel()->setStyleSheet(QString());
    m_later = addButton(QStringLiteral("Later"), QStringLiteral("updateLater"), QStringLiteral("outline"));
    m_installButton =
        addButton(literalButtonText(kInstallText), QStringLiteral("updateInstall"), QStringLiteral("primary"));
    m_installButton->setDefault(true);
    connect(m_later, &QPushButton::clicked, this, &UpdateDialog::reject);
    connect(m_installButton, &QPushButton::clicked, this, &UpdateDialog::install);
}

void UpdateDialog::reject()
{
    // Later and Escape both come here; while installing they do nothing, and declined is not
    // emitted.
    if (m_installing) {
        return;
    }
    emit declined();
    StyledDialog::reject();
}

void UpdateDialog::closeEvent(QCloseEvent* event)
{
    if (m_installing) {
        // Ignoring the event keeps the window open through an install.
        event->ignore();
        return;
    }
    StyledDialog::closeEvent(event);
}

void UpdateDialog::setInstalling(bool installing)
{
    m_installing = installing;
    m_later->setEnabled(!installing);
    m_installButton->setEnabled(!installing);
    m_installButton->setText(literalButtonText(installing ? kInstallingText : kInstallText));
}

void UpdateDialog::install()
{
    if (m_installing) {
        return;
    }
    setInstalling(true);
    // The callback may run after the dialog or the notifications object is gone. The guarded
    // pointers let it skip whichever no longer exists.
    QPointer<UpdateDialog> self(this);
    QPointer<Notifications> notifications(&m_notifications);
    auto failed = [self, notifications](const core::Status& status) {
        if (notifications) {
            showUpdateFailed(*notifications, status);
        }
        if (self) {
            self->setInstalling(false);
        }
    };
    // With no operation, the same failure path runs at once: a notification, then the buttons come
    // back.
    if (!m_install) {
        failed(core::Status::failure(QStringLiteral("There is nothing to install.")));
        return;
    }
    // On success nothing here resets the state, so the dialog stays in its installing state.
    m_install(failed);
}

} // namespace ui
