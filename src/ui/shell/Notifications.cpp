/*
 * Keeps the ordered list of shown messages and one lifetime timer per timed message, and emits
 * changed after each change to the list so views can redraw. Every posting overload ends in the
 * five-argument post, which either updates a shown message with the same id in place or appends a
 * new one and trims the oldest past the cap, then re-arms its timer. setPointerOn pauses the timer
 * of the message under the pointer when that message has an action, and resumes it with its
 * remaining time once the pointer leaves. A timer's expiry, trigger and undoNewest all go through
 * dismiss, which drops both the message and its lifetime entry.
 */
#include "ui/shell/Notifications.h"

#include <algorithm>
#include <utility>

namespace ui {

Notifications& useNotifications()
{
    return core::CurrentInstance<Notifications>::get("useNotifications must be used within the application shell");
}

Notifications::Notifications(QObject* parent)
    : Notifications(core::TimerSource::current(), parent)
{
}

Notifications::Notifications(core::TimerSource& timers, QObject* parent)
    : QObject(parent)
    , m_timerSource(timers)
{
}

Notifications::~Notifications() = default;

QString Notifications::success(const QString& text, const QString& id)
{
    return post(NotificationKind::Success, text, id);
}

QString Notifications::error(const QString& text, const QString& id)
{
    return post(NotificationKind::Error, text, id);
}

QString Notifications::info(const QString& text, const QString& id)
{
    return post(NotificationKind::Info, text, id);
}

QString Notifications::progress(const QString& text, const QString& id)
{
    return post(NotificationKind::Progress, text, id);
}

QString Notifications::post(NotificationKind kind, const QString& text, const QString& id)
{
    return post(kind, text, id, {});
}

QString Notifications::success(const QString& text, NotificationAction action)
{
    return post(NotificationKind::Success, text, {}, std::move(action));
}

QString Notifications::post(NotificationKind kind, const QString& text, const QString& id, NotificationAction action)
{
    return post(kind, text, QString(), id, std::move(action));
}

QString Notifications::post(NotificationKind kind, const QString& text, const QString& description,
                            const QString& givenId, NotificationAction action)
{
    // Generated ids count up from 1, so the first unnamed post gets "notification-1" and the next
    // "notification-2". A caller's id is used as it is, so posting with it again replaces that
    // message.
    const QString id = givenId.isEmpty() ? QStringLiteral("notification-%1").arg(m_nextId++) : givenId;
    auto it = std::find_if(m_shown.begin(), m_shown.end(), [&](const Notification& n) { return n.id == id; });
    if (it != m_shown.end()) {
        it->kind = kind;
        it->text = text;
        it->action = std::move(action);
        it->description = description;
    } else {
        m_shown.append({id, kind, text, std::move(action), description});
        // With three shown, a fourth post removes the front (oldest) message, and its lifetime
        // entry goes with it so no timer is kept for a message that is no longer listed.
        while (m_shown.size() > kMaxShown) {
            m_lifetimes.erase(m_shown.front().id);
            m_shown.removeFirst();
        }
    }
    // Runs for replaced messages too, so a replacement starts a fresh four seconds, and a message
    // replaced by a Progress one loses its timer and stays.
    arm(id, kind);
    emit changed();
    return id;
}

void Notifications::arm(const QString& id, NotificationKind kind)
{
    // Any old timer or held time for this id is discarded before a new one is made.
    m_lifetimes.erase(id);
    if (kind == NotificationKind::Progress) {
        return;
    }
    Lifetime& life = m_lifetimes[id];
    life.timer = m_timerSource.create(this, [this, id] { dismiss(id); });
    // When the pointer already rests on this id and it has an action, the timer is made but not
    // started, and the full 4000 ms is parked for release to start later.
    if (id == m_pointerOn && holdsForPointer(id)) {
        life.heldLeftMs = kLifetimeMs;
    } else {
        life.timer->start(kLifetimeMs);
    }
}

bool Notifications::holdsForPointer(const QString& id) const
{
    // True only for a message that is shown and whose action has both a label and a callable.
    return std::any_of(m_shown.begin(), m_shown.end(),
                       [&](const Notification& n) { return n.id == id && static_cast<bool>(n.action); });
}

void Notifications::setPointerOn(const QString& id)
{
    if (id == m_pointerOn) {
        return;
    }
    // exchange stores the new id and returns the previous one, so the old message resumes before
    // the new one pauses.
    release(std::exchange(m_pointerOn, id));
    hold(id);
}

void Notifications::hold(const QString& id)
{
    const auto it = m_lifetimes.find(id);
    // Progress messages have no lifetime, and a stopped timer has nothing left to pause, so both
    // are left as they are.
    if (it == m_lifetimes.end() || !it->second.timer->isActive() || !holdsForPointer(id)) {
        return;
    }
    // For example, a pointer that arrives 1500 ms after posting stores 2500 ms here.
    it->second.heldLeftMs = it->second.timer->remainingMs();
    it->second.timer->stop();
}

void Notifications::release(const QString& id)
{
    const auto it = m_lifetimes.find(id);
    // heldLeftMs of -1 means the timer was not held, so there is nothing to resume.
    if (it == m_lifetimes.end() || it->second.heldLeftMs < 0) {
        return;
    }
    // Restarts with the stored remainder (for example 2500 ms) and resets the field to -1 in the
    // same step.
    it->second.timer->start(std::exchange(it->second.heldLeftMs, -1));
}

bool Notifications::trigger(const QString& id)
{
    auto it = std::find_if(m_shown.begin(), m_shown.end(), [&](const Notification& n) { return n.id == id; });
    if (it == m_shown.end() || !it->action) {
        return false;
    }
    // Taken out first: the action may post messages of its own, which can push this one out.
    const std::function<void()> run = it->action.run;
    dismiss(id);
    run();
    return true;
}

bool Notifications::undoNewest()
{
    // Walks from the back because the list is oldest first, so the first match is the newest. The
    // label must be exactly "Undo".
    for (auto it = m_shown.crbegin(); it != m_shown.crend(); ++it) {
        if (it->action && it->action.label == QLatin1String("Undo")) {
            return trigger(it->id);
        }
    }
    return false;
}

void Notifications::dismiss(const QString& id)
{
    const auto removed = m_shown.removeIf([&](const Notification& n) { return n.id == id; });
    m_lifetimes.erase(id);
    // Dismissing an unknown id, or one already gone, emits nothing.
    if (removed > 0) {
        emit changed();
    }
}

} // namespace ui
