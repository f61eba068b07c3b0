#pragma once

#include "core/CurrentInstance.h"
#include "core/Timers.h"

#include <QList>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

namespace ui {

enum class NotificationKind { Success, Error, Info, Progress };

// A button on a message ("Undo"); running it also removes the message.
struct NotificationAction
{
    QString label;
    std::function<void()> run;
    explicit operator bool() const { return !label.isEmpty() && run; }
};

struct Notification
{
    QString id;
    NotificationKind kind;
    QString text;
    NotificationAction action;
    QString description; // a second, plainer line under the text; empty for none
};

// Short messages any part of the interface posts. At most three are shown, oldest first; a
// progress message stays until it is replaced or dismissed, every other one leaves after four
// seconds. Posting with the id of a shown message replaces it in place. A message with a button
// ("Undo") keeps what is left of its four seconds while the pointer rests on it.
class Notifications final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Notifications)
public:
    static constexpr int kMaxShown = 3;

    // Lifetimes are counted by `timers`, by default the source in place when this is made.
    explicit Notifications(QObject* parent = nullptr);
    Notifications(core::TimerSource& timers, QObject* parent = nullptr);
    ~Notifications() override;

    // Each returns the message's id: `id` when given, else a new one.
    QString success(const QString& text, const QString& id = {});
    QString error(const QString& text, const QString& id = {});
    QString info(const QString& text, const QString& id = {});
    QString progress(const QString& text, const QString& id = {});
    QString post(NotificationKind kind, const QString& text, const QString& id = {});
    // A success message with a button, e.g. "Undo".
    QString success(const QString& text, NotificationAction action);
    QString post(NotificationKind kind, const QString& text, const QString& id, NotificationAction action);
    // A message with a title line and a description under it ("Update available" / "Tarnwick v…").
    QString post(NotificationKind kind, const QString& text, const QString& description, const QString& id,
                 NotificationAction action);
    void dismiss(const QString& id);
    // Runs the action of the shown message `id` and removes the message; false when it is gone.
    bool trigger(const QString& id);
    // Runs the newest shown "Undo" (Ctrl+Z); false when none is shown.
    bool undoNewest();
    // The shown message the pointer rests on; empty for none.
    void setPointerOn(const QString& id);

    const QList<Notification>& shown() const { return m_shown; }

signals:
    void changed();

private:
    static constexpr int kLifetimeMs = 4000;

    // A shown message's remaining time: running, or held while the pointer is on the message.
    struct Lifetime
    {
        std::unique_ptr<core::OneShotTimer> timer;
        int heldLeftMs = -1; // -1: not held
    };

    void arm(const QString& id, NotificationKind kind);
    bool holdsForPointer(const QString& id) const;
    void hold(const QString& id);
    void release(const QString& id);

    core::TimerSource& m_timerSource;
    QList<Notification> m_shown;
    std::map<QString, Lifetime> m_lifetimes;
    QString m_pointerOn;
    quint64 m_nextId = 1;
};

using NotificationsProvider = core::CurrentInstance<Notifications>::Scope;
// The notification area the shell has put in place; throws std::logic_error when there is none.
Notifications& useNotifications();

} // namespace ui
