#include "ui/shell/Notifications.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

using ui::NotificationKind;
using ui::Notifications;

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
    void othersLeaveAfterFourSeconds();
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
    Notifications n;
    n.progress(QStringLiteral("Working"), QStringLiteral("w"));
    n.info(QStringLiteral("short"));
    QTest::qWait(Notifications::kLifetimeMs + 300);
    QCOMPARE(texts(n), QStringList{QStringLiteral("Working")});
    n.dismiss(QStringLiteral("w"));
    QVERIFY(n.shown().isEmpty());
    n.dismiss(QStringLiteral("never shown"));
}

void TestNotifications::othersLeaveAfterFourSeconds()
{
    Notifications n;
    QElapsedTimer timer;
    timer.start();
    n.error(QStringLiteral("Failed"));
    QTRY_VERIFY_WITH_TIMEOUT(n.shown().isEmpty(), 6000);
    QVERIFY(timer.elapsed() >= Notifications::kLifetimeMs - 50);

    // Replacing a message starts its four seconds again.
    n.info(QStringLiteral("one"), QStringLiteral("x"));
    QTest::qWait(2500);
    n.info(QStringLiteral("two"), QStringLiteral("x"));
    QTest::qWait(2500);
    QCOMPARE(texts(n), QStringList{QStringLiteral("two")});
    QTRY_VERIFY_WITH_TIMEOUT(n.shown().isEmpty(), 3000);
}

QTEST_MAIN(TestNotifications)
#include "TestNotifications.moc"
