#pragma once

#include "ui/components/StyledDialog.h"
#include "ui/shell/UpdateCheck.h"

class QPushButton;

namespace ui {

class Notifications;

// Offers an update found at start: "Later" or "Install & Restart". While installing, both buttons
// are disabled and the dialog cannot be closed; a failed install returns it to its normal state.
class UpdateDialog final : public StyledDialog
{
    Q_OBJECT
public:
    UpdateDialog(const QString& version, const QString& notes, InstallOperation install, Notifications& notifications,
                 QWidget* parent);

    // "Tarnwick v1.2.0 is available." with the notes after a blank when there are any.
    static QString message(const QString& version, const QString& notes);

    bool isInstalling() const { return m_installing; }

    void reject() override;

signals:
    // "Later", Escape or the window's close button, while not installing: the offer is declined.
    void declined();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void install();
    void setInstalling(bool installing);

    InstallOperation m_install;
    Notifications& m_notifications;
    QPushButton* m_later = nullptr;
    QPushButton* m_installButton = nullptr;
    bool m_installing = false;
};

} // namespace ui
