#include "CategorizationTestUtil.h"
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/RulesRetrainer.h"
#include "core/WorkerPool.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using categorization::RulesRetrainer;
using testutil::lines;

namespace {

QString predicted(const char* description)
{
    return categorization::getRulesModel().predict(QString::fromUtf8(description)).category;
}

// Lines that teach the model where "Blue Bottle Coffee" belongs.
core::TransactionList coffeeIn(const char* category)
{
    return lines({{"Blue Bottle Coffee", category},
                  {"Blue Bottle Coffee #2", category},
                  {"Shell Oil 5521", "Gas & Fuel"},
                  {"Trader Joe's", "Groceries"}});
}

} // namespace

class TestRulesRetrainer : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        core::waitForWorkers();
        QCoreApplication::processEvents();
        categorization::getRulesModel().train(coffeeIn("Dining"));
    }

    // Two edits in a row: the model in place until the newest list is learnt is the old one, whole;
    // then the newest list's model, never the one between.
    void quickEditsEndWithTheNewest()
    {
        RulesRetrainer retrainer(0);
        QSignalSpy replaced(&retrainer, &RulesRetrainer::modelReplaced);

        retrainer.retrain(coffeeIn("Groceries"));
        retrainer.retrain(coffeeIn("Travel"));
        QCOMPARE(predicted("Blue Bottle Coffee"), QStringLiteral("Dining"));
        QCOMPARE(categorization::getRulesModel().getStats().totalDocuments, 4);
        QVERIFY(retrainer.isBusy());

        QTRY_COMPARE(replaced.count(), 1);
        QVERIFY(!retrainer.isBusy());
        QCOMPARE(predicted("Blue Bottle Coffee"), QStringLiteral("Travel"));
        QCOMPARE(categorization::getRulesModel().getStats().totalDocuments, 4);
    }

    // A short list is learnt before the call returns, superseding a long one still training.
    void shortListAtOnce()
    {
        RulesRetrainer retrainer(5);
        QSignalSpy replaced(&retrainer, &RulesRetrainer::modelReplaced);
        core::TransactionList longer = coffeeIn("Groceries");
        longer += coffeeIn("Groceries");
        retrainer.retrain(longer);
        QVERIFY(retrainer.isBusy());
        retrainer.retrain(coffeeIn("Travel"));
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(predicted("Blue Bottle Coffee"), QStringLiteral("Travel"));
        core::waitForWorkers();
        QTRY_VERIFY(!retrainer.isBusy());
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(predicted("Blue Bottle Coffee"), QStringLiteral("Travel"));
    }

    // A request after the model was put in place trains again.
    void laterEditTrainsAgain()
    {
        RulesRetrainer retrainer(0);
        QSignalSpy replaced(&retrainer, &RulesRetrainer::modelReplaced);
        retrainer.retrain(coffeeIn("Groceries"));
        QTRY_COMPARE(replaced.count(), 1);
        QCOMPARE(predicted("Blue Bottle Coffee"), QStringLiteral("Groceries"));
        retrainer.retrain(coffeeIn("Travel"));
        QTRY_COMPARE(replaced.count(), 2);
        QCOMPARE(predicted("Blue Bottle Coffee"), QStringLiteral("Travel"));
    }

    // A cancelled request, or one whose retrainer is gone, never replaces the model.
    void droppedRequestsLeaveTheModel_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancelled") << false;
        QTest::newRow("retrainer gone") << true;
    }
    void droppedRequestsLeaveTheModel()
    {
        QFETCH(bool, destroy);
        auto retrainer = std::make_unique<RulesRetrainer>(0);
        QSignalSpy replaced(retrainer.get(), &RulesRetrainer::modelReplaced);
        retrainer->retrain(coffeeIn("Groceries"));
        retrainer->retrain(coffeeIn("Travel"));
        if (destroy) {
            retrainer.reset();
        } else {
            retrainer->cancel();
        }
        core::waitForWorkers();
        if (retrainer) {
            QTRY_VERIFY(!retrainer->isBusy());
        } else {
            QCoreApplication::processEvents();
        }
        QCOMPARE(predicted("Blue Bottle Coffee"), QStringLiteral("Dining"));
        if (retrainer) {
            QCOMPARE(replaced.count(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestRulesRetrainer)
#include "TestRulesRetrainer.moc"
