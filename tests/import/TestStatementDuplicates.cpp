// Statements read by the readers, then weighed against the list as an import weighs them: a bank's
// reference ids name lines within one account only.
#include "analysis/DuplicateVerdicts.h"
#include "analysis/ImportStaging.h"
#include "import/OfxStatementReader.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

core::TransactionList readOfx(const QString& name)
{
    // The file name is appended at run time to the OFX fixture folder built from the
    // data-directory macro.
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/ofx/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened gives an empty list, which the size checks below then
        // report.
        return {};
    }
    const auto read = import::parseOfxStatement(file.readAll());
    // A failed parse likewise gives an empty list instead of stopping the test.
    return read ? read->transactions : core::TransactionList{};
}

} // namespace

class TestStatementDuplicates : public QObject
{
    Q_OBJECT
private slots:
    void referenceIdsOfAnotherAccount_data();
    void referenceIdsOfAnotherAccount();
};

void TestStatementDuplicates::referenceIdsOfAnotherAccount_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QString>("firstReason"); // why the second file's first line was left out
    // Both statements number their lines 1, 2, 3.
    QTest::newRow("another bank") << u"references-birch-checking.ofx"_s
                                  << QStringList{u"CINEMA PALACE"_s, u"BOOK BARN"_s, u"STREAMING CO"_s} << QString();
    // Lines in another account of the same bank are all kept even though their reference ids
    // clash, including two with the same description.
    QTest::newRow("the same bank's other account")
        << u"references-alder-savings.ofx"_s << QStringList{u"TRANSFER IN"_s, u"INTEREST"_s, u"TRANSFER IN"_s}
        << QString();
    // Only the very statement already committed is left out in full, and the first left-out line
    // names the committed line it matched by date.
    QTest::newRow("the same statement again")
        << u"references-alder-checking.ofx"_s << QStringList{} << u"same reference id as the line of Dec 15"_s;
}

void TestStatementDuplicates::referenceIdsOfAnotherAccount()
{
    QFETCH(QString, second);
    QFETCH(QStringList, kept);
    QFETCH(QString, firstReason);
    const core::TransactionList committed = readOfx(u"references-alder-checking.ofx"_s);
    const core::TransactionList incoming = readOfx(second);
    QCOMPARE(committed.size(), 3);
    QCOMPARE(incoming.size(), 3);
    // These checks make the test meaningful: the first incoming id is non-empty and equals a
    // committed one, so any line kept is kept despite that clash.
    QVERIFY(!incoming[0].transactionId().isEmpty());
    QCOMPARE(incoming[0].transactionId(), committed[0].transactionId());

    const analysis::SortedLines sorted = analysis::sortNewLines(committed, incoming, {second}, {3});
    QStringList descriptions;
    for (const auto& t : sorted.kept) {
        descriptions << t.description();
    }
    QCOMPARE(descriptions, kept);
    // Each incoming line ends up either kept or left out, so the left-out count is 3 minus the
    // kept count.
    QCOMPARE(sorted.leftOut.size(), 3 - kept.size());
    if (!firstReason.isEmpty()) {
        QCOMPARE(analysis::reasonText(sorted.leftOut.constFirst()), firstReason);
    }
}

QTEST_GUILESS_MAIN(TestStatementDuplicates)
#include "TestStatementDuplicates.moc"
