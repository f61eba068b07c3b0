/*
 * Tests the notification list and the area that shows it. The list shows at most the three newest
 * messages and replaces a message by id in its place. Progress messages stay until they are
 * replaced or dismissed, and other kinds leave four seconds after they are posted or replaced. A
 * pointer held on a message with an Undo stops its time, and Ctrl+Z runs the newest shown undo
 * unless a text field has the focus. Timing runs on core::ManualTimers, so advance() moves time in
 * exact steps, and the Window fixture adds a real NotificationArea so hover and keys go through
 * the widgets.
 */
#include "core/Timers.h"
#include "ui/shell/NotificationArea.h"
#include "ui/shell/Notifications.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

using ui::NotificationKind;
using ui::Notifications;

// Registering the enum lets the data-driven tests carry it in a QFETCH column.
Q_DECLARE_METATYPE(NotificationKind)

namespace {
// The action's callback appends name to ran, which it holds by reference, so the caller's list
// must stay alive for as long as the action can run.
ui::NotificationAction undo(QStringList& ran, const QString& name)
{
    return {QStringLiteral("Undo"), [&ran, name] { ran << name; }};
}

// A window with the notification area and a text field, active, the pointer away from the toasts.
struct Window
{
    // Declaration order matters here: notifications is built from timers, and window, with the
    // area inside it, is destroyed before notifications.
    core::ManualTimers timers;
    Notifications notifications{timers};
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);

    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addStretch(1);
        // The area is owned by window, so no pointer to it is kept.
        new ui::NotificationArea(notifications, &window);
        window.resize(800, 600);
        window.show();
        // The window is made active so that Ctrl+Z reaches its shortcuts.
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
        // The pointer is parked near the corner, away from the toasts, so no toast starts out
        // held.
        pointAt(window.mapToGlobal(QPoint(5, 5)));
    }
    QWidget* toast(const QString& id) const
    {
        for (QWidget* t : window.findChildren<QWidget*>(QStringLiteral("toast"))) {
            if (t->property("notificationId").toString() == id) {
                return t;
            }
        }
        return nullptr;
    }
    // Moves the pointer through the window system, so the widgets under it get their enter and
    // leave events as on a real display.
    void pointAt(QPoint global)
    {
        QCursor::setPos(global);
        QTest::mouseMove(window.windowHandle(), window.windowHandle()->mapFromGlobal(global));
        // Delivers the enter and leave events now, before the caller advances the timers.
        QCoreApplication::processEvents();
    }
};

QStringList texts(const Notifications& n)
{
    // Texts come in the order they are shown, oldest first.
    QStringList out;
    for (const ui::Notification& m : n.shown()) {
        out << m.text;
    }
    return out;
}
} // namespace

class TestNotifications : public QObject
{
    Q_OBJECT
private slots:
    void showsAtMostThreeNewest();
    void replacesByIdInPlace();
    void progressStaysUntilReplacedOrDismissed();
    void othersLeaveAfterFourSeconds_data();
    void othersLeaveAfterFourSeconds();
    void replacingStartsTheFourSecondsAgain();
    void pointerHoldsTheTimeOfAnUndo_data();
    void pointerHoldsTheTimeOfAnUndo();
    void pointerOnAToastHoldsIt();
    void ctrlZRunsTheNewestShownUndo();
};

void TestNotifications::showsAtMostThreeNewest()
{
    Notifications n;
    n.info(QStringLiteral("a"));
    n.success(QStringLiteral("b"));
    n.error(QStringLiteral("c"));
    n.info(QStringLiteral("d"));
    // With four messages posted, the oldest, "a", is dropped; the different kinds do not change
    // the limit.
    QCOMPARE(texts(n), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
}

void TestNotifications::replacesByIdInPlace()
{
    Notifications n;
    n.info(QStringLiteral("first"));
    const QString id = n.progress(QStringLiteral("Training model…"), QStringLiteral("train"));
    n.info(QStringLiteral("last"));
    // Replacing by the id that progress returned keeps the message in the middle position and
    // changes its kind to Success.
    n.success(QStringLiteral("Model trained"), id);
    QCOMPARE(texts(n), (QStringList{QStringLiteral("first"), QStringLiteral("Model trained"), QStringLiteral("last")}));
    QCOMPARE(n.shown()[1].kind, NotificationKind::Success);
}

void TestNotifications::progressStaysUntilReplacedOrDismissed()
{
    core::ManualTimers timers;
    Notifications n(timers);
    n.progress(QStringLiteral("Working"), QStringLiteral("w"));
    n.info(QStringLiteral("short"));
    // At 4000 ms the info has gone while the progress stays, and it is still there an hour later.
    timers.advance(4000);
    QCOMPARE(texts(n), QStringList{QStringLiteral("Working")});
    timers.advance(3600 * 1000);
    QCOMPARE(texts(n), QStringList{QStringLiteral("Working")});
    n.dismiss(QStringLiteral("w"));
    QVERIFY(n.shown().isEmpty());
    // Dismissing an id that was never shown has no effect.
    n.dismiss(QStringLiteral("never shown"));

    // A progress message replaced by an outcome leaves four seconds later.
    n.progress(QStringLiteral("Training model…"), QStringLiteral("train"));
    timers.advance(10000);
    // The progress waited 10 s, and its replacement leaves 4000 ms after being posted: it is still
    // shown at 3999 and gone at 4000.
    n.success(QStringLiteral("Model trained"), QStringLiteral("train"));
    timers.advance(3999);
    QCOMPARE(texts(n), QStringList{QStringLiteral("Model trained")});
    timers.advance(1);
    QVERIFY(n.shown().isEmpty());
}

void TestNotifications::othersLeaveAfterFourSeconds_data()
{
    QTest::addColumn<NotificationKind>("kind");
    QTest::newRow("success") << NotificationKind::Success;
    QTest::newRow("error") << NotificationKind::Error;
    QTest::newRow("information") << NotificationKind::Info;
}

void TestNotifications::othersLeaveAfterFourSeconds()
{
    QFETCH(NotificationKind, kind);
    core::ManualTimers timers;
    Notifications n(timers);
    n.post(kind, QStringLiteral("first"));
    // "first" is posted at t = 0 and leaves at 4000; "second" is posted at t = 1000 and leaves at
    // 5000. The checks run at 3999, 4000, 4999 and 5000.
    timers.advance(1000);
    n.post(kind, QStringLiteral("second"));
    timers.advance(2999);
    QCOMPARE(texts(n), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    timers.advance(1);
    QCOMPARE(texts(n), QStringList{QStringLiteral("second")});
    timers.advance(999);
    QCOMPARE(texts(n), QStringList{QStringLiteral("second")});
    timers.advance(1);
    QVERIFY(n.shown().isEmpty());
}

void TestNotifications::replacingStartsTheFourSecondsAgain()
{
    core::ManualTimers timers;
    Notifications n(timers);
    n.info(QStringLiteral("one"), QStringLiteral("x"));
    timers.advance(2500);
    // Replacing at t = 2500 restarts the time, so the message leaves at 6500 instead of 4000.
    n.info(QStringLiteral("two"), QStringLiteral("x"));
    timers.advance(3999);
    QCOMPARE(texts(n), QStringList{QStringLiteral("two")});
    timers.advance(1);
    QVERIFY(n.shown().isEmpty());
}

void TestNotifications::pointerHoldsTheTimeOfAnUndo_data()
{
    QTest::addColumn<bool>("withUndo");
    QTest::addColumn<int>("leftAfterPointer"); // the time the message still has once the pointer leaves
    QTest::newRow("an Undo waits for the pointer") << true << 3000;
    QTest::newRow("a message without a button does not") << false << 0;
}

void TestNotifications::pointerHoldsTheTimeOfAnUndo()
{
    QFETCH(bool, withUndo);
    QFETCH(int, leftAfterPointer);
    core::ManualTimers timers;
    Notifications n(timers);
    QStringList ran;
    const QString id = withUndo ? n.success(QStringLiteral("Deleted"), undo(ran, QStringLiteral("a")))
                                : n.success(QStringLiteral("Deleted"));
    timers.advance(1000);
    // The pointer arrives at t = 1000 with 3000 ms left. With an Undo the message is held for the
    // whole 5000 ms; without one it expires at 4000 anyway.
    n.setPointerOn(id);
    timers.advance(5000);
    QCOMPARE(n.shown().size(), withUndo ? 1 : 0);
    // An empty id means the pointer is on no toast.
    n.setPointerOn({});
    if (withUndo) {
        timers.advance(leftAfterPointer - 1);
        QCOMPARE(n.shown().size(), 1);
        timers.advance(1);
        QVERIFY(n.shown().isEmpty());
        // Expiring never runs the undo.
        QVERIFY(ran.isEmpty());
    }

    // Replaced while the pointer is on it: held with four whole seconds.
    if (withUndo) {
        const QString again = n.success(QStringLiteral("Deleted"), undo(ran, QStringLiteral("b")));
        n.setPointerOn(again);
        // Posting with the same id and a new undo replaces the held message, and after the pointer
        // leaves it gets a full 4000 ms, not the time that was left.
        n.post(ui::NotificationKind::Success, QStringLiteral("Deleted 2"), again, undo(ran, QStringLiteral("c")));
        timers.advance(60000);
        QCOMPARE(texts(n), QStringList{QStringLiteral("Deleted 2")});
        n.setPointerOn({});
        timers.advance(3999);
        QCOMPARE(n.shown().size(), 1);
        timers.advance(1);
        QVERIFY(n.shown().isEmpty());
    }
}

void TestNotifications::pointerOnAToastHoldsIt()
{
    Window w;
    QStringList ran;
    const QString id = w.notifications.success(QStringLiteral("Category deleted"), undo(ran, QStringLiteral("a")));
    w.timers.advance(1000);
    QWidget* toast = w.toast(id);
    QVERIFY(toast && toast->isVisible());
    // The pointer on the toast's centre holds it through 60 s.
    w.pointAt(toast->mapToGlobal(toast->rect().center()));
    w.timers.advance(60000);
    QCOMPARE(texts(w.notifications), QStringList{QStringLiteral("Category deleted")});

    // A new message rebuilds the toasts and moves the held one up; the pointer follows it, and it
    // stays held while the new one runs out.
    w.notifications.info(QStringLiteral("Saved"));
    // The toast is looked up again because the rebuild may have replaced the widget, and the
    // pointer is moved to its new place.
    toast = w.toast(id);
    QVERIFY(toast);
    w.pointAt(toast->mapToGlobal(toast->rect().center()));
    // "Saved" expires after 4000 ms while the held toast stays.
    w.timers.advance(4000);
    QCOMPARE(texts(w.notifications), QStringList{QStringLiteral("Category deleted")});
    toast = w.toast(id);
    QVERIFY(toast);
    // Onto its button and off the toast: the three seconds left run out.
    QCoreApplication::processEvents(); // the rebuilt toast's layout
    // The pointer on the toast's action button still counts as being on the toast, so it stays
    // held.
    w.pointAt(toast->findChild<QWidget*>(QStringLiteral("toastAction"))->mapToGlobal(QPoint(3, 3)));
    w.timers.advance(60000);
    QCOMPARE(w.notifications.shown().size(), 1);
    w.pointAt(w.window.mapToGlobal(QPoint(5, 5)));
    // The message was held at t = 1000 with 3000 ms left, so it leaves exactly 3000 ms after the
    // pointer moves away.
    w.timers.advance(2999);
    QCOMPARE(w.notifications.shown().size(), 1);
    w.timers.advance(1);
    QVERIFY(w.notifications.shown().isEmpty());
    QVERIFY(ran.isEmpty());
}

void TestNotifications::ctrlZRunsTheNewestShownUndo()
{
    Window w;
    // Shortcuts need an active window, so the test waits for it before pressing keys.
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QStringList ran;
    w.notifications.success(QStringLiteral("Renamed"), undo(ran, QStringLiteral("older")));
    w.notifications.success(QStringLiteral("Merged"), undo(ran, QStringLiteral("newer")));
    w.notifications.info(QStringLiteral("Saved"));

    // In a text field, Ctrl+Z is the field's own.
    w.field->setFocus();
    QTest::keyClicks(w.field, QStringLiteral("abc"));
    // The field takes the Ctrl+Z itself and undoes the typed "abc", so no notification undo runs.
    QTest::keyClick(w.field, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(ran.isEmpty());
    QCOMPARE(w.field->text(), QString());

    w.window.setFocus();
    // Each Ctrl+Z runs the newest shown undo and removes its message, while "Saved", which has no
    // action, is passed over; the third press finds no undo left and runs nothing.
    QTest::keyClick(&w.window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ran, QStringList{QStringLiteral("newer")});
    QCOMPARE(texts(w.notifications), (QStringList{QStringLiteral("Renamed"), QStringLiteral("Saved")}));
    QTest::keyClick(&w.window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ran, (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));
    QTest::keyClick(&w.window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ran.size(), 2);
    QCOMPARE(texts(w.notifications), QStringList{QStringLiteral("Saved")});

    // An undo whose four seconds are over is gone, and Ctrl+Z with it.
    w.notifications.success(QStringLiteral("Deleted"), undo(ran, QStringLiteral("late")));
    // After 4000 ms the message has expired, so Ctrl+Z finds no undo to run.
    w.timers.advance(4000);
    QTest::keyClick(&w.window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ran.size(), 2);
}

QTEST_MAIN(TestNotifications)
#include "TestNotifications.moc"
