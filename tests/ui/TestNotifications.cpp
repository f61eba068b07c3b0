#include "core/Timers.h"
#include "ui/shell/Notifications.h"

#include <QApplication>
#include <QTest>

using ui::NotificationKind;
using ui::Notifications;

Q_DECLARE_METATYPE(NotificationKind)

namespace {
QStringList texts(const Notifications& n)
{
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
};

void TestNotifications::showsAtMostThreeNewest()
{
    Notifications n;
    n.info(QStringLiteral("a"));
    n.success(QStringLiteral("b"));
    n.error(QStringLiteral("c"));
    n.info(QStringLiteral("d"));
    QCOMPARE(texts(n), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
}

void TestNotifications::replacesByIdInPlace()
{
    Notifications n;
    n.info(QStringLiteral("first"));
    const QString id = n.progress(QStringLiteral("Training model…"), QStringLiteral("train"));
    n.info(QStringLiteral("last"));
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
    timers.advance(4000);
    QCOMPARE(texts(n), QStringList{QStringLiteral("Working")});
    timers.advance(3600 * 1000);
    QCOMPARE(texts(n), QStringList{QStringLiteral("Working")});
    n.dismiss(QStringLiteral("w"));
    QVERIFY(n.shown().isEmpty());
    n.dismiss(QStringLiteral("never shown"));

    // A progress message replaced by an outcome leaves four seconds later.
    n.progress(QStringLiteral("Training model…"), QStringLiteral("train"));
    timers.advance(10000);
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
    n.info(QStringLiteral("two"), QStringLiteral("x"));
    timers.advance(3999);
    QCOMPARE(texts(n), QStringList{QStringLiteral("two")});
    timers.advance(1);
    QVERIFY(n.shown().isEmpty());
}

QTEST_MAIN(TestNotifications)
#include "TestNotifications.moc"
