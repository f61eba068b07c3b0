/*
 * Checks core's number-to-text routines against the texts JavaScript gives. jsNumberText gives the
 * shortest text that reads back as the same double. appendJsNumber adds to JSON output, where
 * non-finite values have no form. jsToFixed writes a fixed count of decimals. Table rows name each
 * rule by example, and one test passes thousands of bit patterns through jsNumberText and parses
 * them back.
 */
#include "core/NumberText.h"

#include <QTest>

#include <limits>

class TestNumberText : public QObject
{
    Q_OBJECT
private slots:
    void writesAsJavaScriptDoes_data();
    void writesAsJavaScriptDoes();
    void readsBackToTheSameDouble();
    void writesNoNonFiniteNumberIntoJson();
    void fixesDigitsAsJavaScriptDoes_data();
    void fixesDigitsAsJavaScriptDoes();
};

void TestNumberText::writesAsJavaScriptDoes_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << 42.0 << "42";
    QTest::newRow("negative cents") << -45.67 << "-45.67";
    QTest::newRow("binary fraction noise is not shown") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("shortest form of 1.005") << 1.005 << "1.005";
    QTest::newRow("negative zero") << -0.0 << "0";
    // Below 1e21 a whole number is written out in full, with zeros after its significant digits.
    // At 1e21, in the next row, it switches to exponent form with an explicit plus sign.
    QTest::newRow("trailing zeros of a large integer") << 1.5e20 << "150000000000000000000";
    QTest::newRow("1e21 switches to exponent") << 1e21 << "1e+21";
    QTest::newRow("mantissa with exponent") << 1.25e22 << "1.25e+22";
    // 0.000001 is the smallest power of ten still written plainly. 1e-7, just below it, takes
    // exponent form, and a negative exponent gets no plus sign.
    QTest::newRow("small stays plain") << 0.000001 << "0.000001";
    QTest::newRow("smaller switches to exponent") << 1e-7 << "1e-7";
    QTest::newRow("small mantissa") << -1.5e-7 << "-1.5e-7";
    QTest::newRow("max safe integer") << 9007199254740991.0 << "9007199254740991";
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "NaN";
    QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << "-Infinity";
}

void TestNumberText::writesAsJavaScriptDoes()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(core::jsNumberText(value), text);
}

void TestNumberText::writesNoNonFiniteNumberIntoJson()
{
    for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        // The leading bracket shows that the number is appended to text already there. NaN and
        // both infinities become JSON null.
        std::string out = "[";
        core::appendJsNumber(out, value);
        QCOMPARE(out, std::string("[null"));
    }
    std::string out;
    core::appendJsNumber(out, -12.5);
    QCOMPARE(out, std::string("-12.5"));
}

void TestNumberText::readsBackToTheSameDouble()
{
    // Shift-and-xor steps from a fixed seed, so each run tries the same 20000 bit patterns. Copied
    // into a double, they cover both signs and widely spread exponents. Patterns with every
    // exponent bit set are NaN or infinity and are skipped.
    quint64 state = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double value = 0;
        std::memcpy(&value, &state, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        const QString text = core::jsNumberText(value);
        bool ok = false;
        const double back = text.toDouble(&ok);
        QVERIFY2(ok && back == value, qPrintable(text));
    }
}

void TestNumberText::fixesDigitsAsJavaScriptDoes_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");
    QTest::newRow("exact half goes up") << 0.125 << 2 << "0.13";
    QTest::newRow("exact half of a negative goes away from zero") << -0.125 << 2 << "-0.13";
    // The double nearest 1.005 is a little below 1.005, so it rounds down. 1.45 and 9.995 go the
    // same way, while 0.125 and 9.875 are exact halves and go up.
    QTest::newRow("1.005 lies below its half") << 1.005 << 2 << "1.00";
    QTest::newRow("1.45 lies below its half") << 1.45 << 1 << "1.4";
    QTest::newRow("two and a half") << 2.5 << 0 << "3";
    QTest::newRow("minus two and a half") << -2.5 << 0 << "-3";
    QTest::newRow("a half") << 0.5 << 0 << "1";
    QTest::newRow("cents") << 1234567.891 << 2 << "1234567.89";
    QTest::newRow("padding") << 7.0 << 3 << "7.000";
    // A value that rounds to zero keeps its minus sign, but negative zero itself prints without
    // one.
    QTest::newRow("small negative keeps its sign") << -0.001 << 2 << "-0.00";
    QTest::newRow("negative zero does not") << -0.0 << 2 << "0.00";
    QTest::newRow("rounding carries") << 9.995 << 2 << "9.99";
    QTest::newRow("exact carry") << 9.875 << 2 << "9.88";
    QTest::newRow("percent") << 59.95 << 1 << "60.0";
    QTest::newRow("huge switches to number text") << 1e21 << 2 << "1e+21";
    // The double nearest 123456789012345678 is exactly 123456789012345680, and that exact value is
    // printed before the padded decimal.
    QTest::newRow("large but plain") << 123456789012345678.0 << 1 << "123456789012345680.0";
}

void TestNumberText::fixesDigitsAsJavaScriptDoes()
{
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(QString, text);
    QCOMPARE(core::jsToFixed(value, digits), text);
}

QTEST_APPLESS_MAIN(TestNumberText)
#include "TestNumberText.moc"
