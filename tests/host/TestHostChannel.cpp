/*
 * Tests the host command channel. Commands are registered with a name, required argument keys and
 * a handler. Each is invoked through call(), which returns a HostReply that emits finished with
 * either a result or an error text. The tests check four things: handlers run one at a time, in
 * call order, on a thread other than the test's; every kind of failure reaches the reply as a
 * single-line error; an error does not stop later calls; and destroying the channel still runs
 * every call already queued.
 */
#include "host/HostChannel.h"
#include "host/HostCommands.h"

#include <QJsonArray>
#include <QMutex>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using host::HostArgs;
using host::HostChannel;
using host::HostReply;

namespace {
// Snapshot of a finished reply, copied inside the finished handler so the test can read it
// afterwards.
struct Answer
{
    bool isError = false;
    QJsonValue result;
    QString error;
};

// Waits for one reply and returns what it said.
Answer await(HostReply* reply)
{
    Answer answer;
    bool done = false;
    // The lambda captures answer and done by reference, which holds only while qWaitFor below
    // keeps this frame alive by spinning the event loop. It also relies on finished being emitted
    // later through the event loop, not inside call().
    QObject::connect(reply, &HostReply::finished, reply, [&] {
        answer = {reply->isError(), reply->result(), reply->errorText()};
        done = true;
    });
    // qFatal ends the whole test binary instead of failing one test, since a late finished signal
    // would otherwise write into this frame's locals after they are gone.
    if (!QTest::qWaitFor([&] { return done; }, 5000)) {
        qFatal("no answer");
    }
    return answer;
}
} // namespace

class TestHostChannel : public QObject
{
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at test-only locations, so the real host commands registered
    // in migrationAnswersNull do not touch the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void runsCommandsOneAtATimeInArrivalOrder();
    void answersFailuresAsOneLine_data();
    void answersFailuresAsOneLine();
    void unknownCommandLeavesTheHostWorking();
    void migrationAnswersNull();
    void runsEveryCommandSentBeforeItCloses();
};

void TestHostChannel::runsCommandsOneAtATimeInArrivalOrder()
{
    HostChannel channel;
    QMutex mutex;
    QStringList ran;
    // running counts handlers currently inside the body, and mostAtOnce keeps its peak, so any
    // overlap between two handlers pushes it above 1.
    int running = 0;
    int mostAtOnce = 0;
    // Set to the thread the handler ran on, which is compared with the test's thread at the end.
    QThread* worker = nullptr;
    channel.registerCommand({QStringLiteral("step"), {QStringLiteral("name")}, [&](const HostArgs& args) {
                                 {
                                     QMutexLocker lock(&mutex);
                                     mostAtOnce = std::max(mostAtOnce, ++running);
                                     worker = QThread::currentThread();
                                 }
                                 // "slow" sleeps 80 ms and the rest sleep 1 ms. If calls ran in
                                 // parallel or out of order, b, c and d would finish first, and
                                 // both ran and mostAtOnce would show it.
                                 QThread::msleep(args.value(QStringLiteral("name")) == QStringLiteral("slow") ? 80 : 1);
                                 QMutexLocker lock(&mutex);
                                 ran << args.value(QStringLiteral("name"));
                                 --running;
                                 // The name is echoed back as the result so that reply order can
                                 // be compared with run order.
                                 return core::Result<QJsonValue>(QJsonValue(args.value(QStringLiteral("name"))));
                             }});

    QStringList answered;
    QList<HostReply*> replies;
    for (const char* name : {"slow", "b", "c", "d"}) {
        HostReply* reply = channel.call(QStringLiteral("step"), {{QStringLiteral("name"), QString::fromLatin1(name)}});
        // reply is captured by value because the loop variable changes on each pass; answered
        // records the order of finished signals.
        connect(reply, &HostReply::finished, this, [&answered, reply] { answered << reply->result().toString(); });
        replies << reply;
    }
    // QTRY_COMPARE keeps processing events until all four finished signals have arrived or its
    // timeout passes.
    QTRY_COMPARE(answered.size(), 4);
    const QStringList expected{QStringLiteral("slow"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    QCOMPARE(ran, expected);
    QCOMPARE(answered, expected);
    QCOMPARE(mostAtOnce, 1);
    QVERIFY(worker && worker != QThread::currentThread());
}

void TestHostChannel::answersFailuresAsOneLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown name") << "no_such_command"
                                  << "command no_such_command not found";
    // load_backup requires the key filename and the call passes no arguments, so the call must be
    // refused even though the handler would return a plain null.
    QTest::newRow("missing argument")
        << "load_backup"
        << "invalid args `filename` for command `load_backup`: command load_backup missing required key filename";
    // The handler's "\r\n" becomes two spaces in "disk is full  try again", so each line-break
    // character is replaced by a space rather than dropped.
    QTest::newRow("failure with line breaks") << "broken"
                                              << "disk is full  try again";
    // The what() text of the thrown std::runtime_error must arrive as the reply's error.
    QTest::newRow("exception") << "throws"
                               << "bad thing";
}

void TestHostChannel::answersFailuresAsOneLine()
{
    QFETCH(QString, command);
    QFETCH(QString, error);
    // Every row builds a fresh channel with the same three commands; the unknown-name row depends
    // on no_such_command not being among them.
    HostChannel channel;
    channel.registerCommand({QStringLiteral("load_backup"), {QStringLiteral("filename")}, [](const HostArgs&) {
                                 return core::Result<QJsonValue>(QJsonValue());
                             }});
    channel.registerCommand({QStringLiteral("broken"), {}, [](const HostArgs&) {
                                 return core::Result<QJsonValue>::failure(QStringLiteral("disk is full\r\ntry again"));
                             }});
    channel.registerCommand({QStringLiteral("throws"), {}, [](const HostArgs&) -> core::Result<QJsonValue> {
                                 throw std::runtime_error("bad thing");
                             }});
    const Answer answer = await(channel.call(command));
    QVERIFY(answer.isError);
    QCOMPARE(answer.error, error);
}

void TestHostChannel::unknownCommandLeavesTheHostWorking()
{
    HostChannel channel;
    channel.registerCommand({QStringLiteral("list"), {}, [](const HostArgs&) {
                                 return core::Result<QJsonValue>(QJsonArray{QStringLiteral("a.csv")});
                             }});
    // The failing call to an unregistered name comes first, and the following list call must still
    // return its array, so one error leaves the channel usable.
    QVERIFY(await(channel.call(QStringLiteral("nope"))).isError);
    const Answer answer = await(channel.call(QStringLiteral("list")));
    QVERIFY(!answer.isError);
    QCOMPARE(answer.result, QJsonValue(QJsonArray{QStringLiteral("a.csv")}));
}

void TestHostChannel::migrationAnswersNull()
{
    HostChannel channel;
    // registerHostCommands adds the program's real commands; migrate_legacy_backups must answer
    // with a JSON null rather than an error.
    host::registerHostCommands(channel);
    const Answer answer = await(channel.call(QStringLiteral("migrate_legacy_backups")));
    QVERIFY(!answer.isError);
    QVERIFY(answer.result.isNull());
}

void TestHostChannel::runsEveryCommandSentBeforeItCloses()
{
    // The program's last backups are sent while it closes, often behind a write still running.
    QMutex mutex;
    // Declared outside the inner scope so it can be read after the channel's destructor has run.
    QStringList ran;
    {
        // The channel is destroyed at the closing brace while writes taking 30 ms each are still
        // queued, so the comparison below passes only if destruction waits for all three.
        HostChannel channel;
        channel.registerCommand({QStringLiteral("write"), {QStringLiteral("name")}, [&](const HostArgs& args) {
                                     QThread::msleep(30);
                                     QMutexLocker lock(&mutex);
                                     ran << args.value(QStringLiteral("name"));
                                     return core::Result<QJsonValue>(QJsonValue());
                                 }});
        for (const char* name : {"a", "b", "c"}) {
            channel.call(QStringLiteral("write"), {{QStringLiteral("name"), QString::fromLatin1(name)}});
        }
    }
    // The order a, b, c also confirms that arrival order is kept while the channel closes.
    QCOMPARE(ran, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

QTEST_GUILESS_MAIN(TestHostChannel)
#include "TestHostChannel.moc"
