/*
 * Checks that Transaction keeps its members in the order they were first set, whether they are
 * known fields or named extras. Setting again, merging and copying change values without moving
 * members.
 */
#include "core/Transaction.h"

#include <QTest>

using core::Field;
using core::Transaction;

namespace {
// Lists the known fields in member order. Extras have no field and are left out.
QList<Field> fieldsOf(const Transaction& t)
{
    QList<Field> fields;
    for (int i = 0; i < t.memberCount(); ++i) {
        if (const auto m = t.member(i); m.field) {
            fields.append(*m.field);
        }
    }
    return fields;
}
} // namespace

class TestTransaction : public QObject
{
    Q_OBJECT
private slots:
    void keepsFirstSetOrder();
    void mergeOverwritesInPlaceAndAppendsNewFields();
    void copiesAreIndependent();
    void extrasKeepTheirPlace();
};

void TestTransaction::keepsFirstSetOrder()
{
    Transaction t;
    t.setId(QStringLiteral("a")).setDescription(QStringLiteral("COFFEE")).setDate(5).setAmount(-3);
    // Setting a field again changes its value but not its place.
    t.setDescription(QStringLiteral("TEA"));
    QCOMPARE(fieldsOf(t), (QList<Field>{Field::Id, Field::Description, Field::Date, Field::Amount}));
    QCOMPARE(t.description(), QStringLiteral("TEA"));
    QVERIFY(!t.has(Field::Category));
    QVERIFY(t.category().isEmpty());
}

void TestTransaction::mergeOverwritesInPlaceAndAppendsNewFields()
{
    Transaction t;
    t.setId(QStringLiteral("a")).setCategory(QStringLiteral("Food")).setAmount(-3);
    Transaction changes;
    changes.setInstitution(QStringLiteral("Bank")).setCategory(QStringLiteral("Dining"));
    // Fields present in both keep the place they had in t and take the value from changes.
    // Institution is new to t and goes last.
    t.merge(changes);
    QCOMPARE(fieldsOf(t), (QList<Field>{Field::Id, Field::Category, Field::Amount, Field::Institution}));
    QCOMPARE(t.category(), QStringLiteral("Dining"));
    QCOMPARE(t.institution(), QStringLiteral("Bank"));
}

void TestTransaction::copiesAreIndependent()
{
    Transaction a;
    a.setId(QStringLiteral("a")).setCategory(QStringLiteral("Food"));
    Transaction b = a;
    QCOMPARE(a, b);
    b.setCategory(QStringLiteral("Travel"));
    QCOMPARE(a.category(), QStringLiteral("Food"));
    QVERIFY(!(a == b));
}

void TestTransaction::extrasKeepTheirPlace()
{
    Transaction t;
    t.setId(QStringLiteral("a")).setExtra(QStringLiteral("note"), "{\"x\":1}").setAmount(2);
    QCOMPARE(t.memberCount(), 3);
    // The extra sits at index 1, between id and amount. Its member has no field, only an index
    // into extras().
    QVERIFY(!t.member(1).field);
    QCOMPARE(t.extras()[t.member(1).extraIndex].json, QByteArray("{\"x\":1}"));
    // Setting the same extra name again replaces its value in place, adding neither a member nor
    // an extra.
    t.setExtra(QStringLiteral("note"), "2");
    QCOMPARE(t.memberCount(), 3);
    QCOMPARE(t.extras().size(), 1);
}

QTEST_APPLESS_MAIN(TestTransaction)
#include "TestTransaction.moc"
