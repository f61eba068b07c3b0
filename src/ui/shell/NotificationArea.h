#pragma once

#include <QWidget>

namespace ui {

class Notifications;

// Draws the shown notifications stacked in the bottom-right corner of its parent, tells them where
// the pointer rests, and runs the newest "Undo" on Ctrl+Z anywhere in the parent's window.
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
    // Which toast the pointer is on, after the toasts were made anew under a pointer that stayed.
    void findPointer();

    Notifications& m_notifications;
};

} // namespace ui
