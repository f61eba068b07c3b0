#pragma once

#include <QWidget>

namespace ui {

class Notifications;

// Draws the shown notifications stacked in the bottom-right corner of its parent.
class NotificationArea final : public QWidget
{
    Q_OBJECT
public:
    NotificationArea(Notifications& notifications, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void place();

    Notifications& m_notifications;
};

} // namespace ui
