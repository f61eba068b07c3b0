/*
 * Checks the theme layer: the OKLCH to sRGB conversion, the catalogue of colour themes and their
 * chart colours, and how ThemeState reads and writes the chosen key in key-value storage. It also
 * checks that useTheme refuses to run outside a provider, and that the application style sets a
 * font whose digits all have the same width.
 */
#include "storage/KeyValueStorage.h"
#include "ui/theme/AppStyle.h"
#include "ui/theme/Oklch.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

class TestThemes : public QObject
{
    Q_OBJECT
private slots:
    void convertsOklchToSrgb_data();
    void convertsOklchToSrgb();
    void catalogueHasFiveThemesOfEightColours();
    void startsFromTheStoredKey_data();
    void startsFromTheStoredKey();
    void storesTheChoice();
    void accessorNeedsAProvider();
    void interfaceFontHasTabularDigits();
};

void TestThemes::convertsOklchToSrgb_data()
{
    QTest::addColumn<double>("l");
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("h");
    QTest::addColumn<QString>("srgb");
    QTest::newRow("white") << 1.0 << 0.0 << 0.0 << "#ffffff";
    QTest::newRow("black") << 0.0 << 0.0 << 0.0 << "#000000";
    // Grey at half lightness is darker than #808080, since the lightness scale is not linear in
    // sRGB.
    QTest::newRow("mid grey") << 0.5 << 0.0 << 0.0 << "#636363";
    QTest::newRow("sRGB red") << 0.627955 << 0.257627 << 29.2339 << "#ff0000";
    QTest::newRow("sage primary") << 0.62 << 0.04 << 135.0 << "#7c8c74";
    QTest::newRow("neon green") << 0.85 << 0.25 << 145.0 << "#36f555";
}

void TestThemes::convertsOklchToSrgb()
{
    QFETCH(double, l);
    QFETCH(double, c);
    QFETCH(double, h);
    QFETCH(QString, srgb);
    const QColor color = ui::toSrgb({l, c, h});
    const QColor want(srgb);
    // Each channel may differ by one step to allow for rounding in the conversion.
    QVERIFY2(std::abs(color.red() - want.red()) <= 1 && std::abs(color.green() - want.green()) <= 1 &&
                 std::abs(color.blue() - want.blue()) <= 1,
             qPrintable(color.name() + QStringLiteral(" instead of ") + srgb));
}

void TestThemes::catalogueHasFiveThemesOfEightColours()
{
    QStringList keys;
    for (const ui::ColorTheme& theme : ui::colorThemes()) {
        keys << theme.key;
        QCOMPARE(ui::chartColorsOf(theme.key).size(), 8);
    }
    QCOMPARE(keys, (QStringList{QStringLiteral("default"), QStringLiteral("vibrant"), QStringLiteral("ocean"),
                                QStringLiteral("sunset"), QStringLiteral("neon")}));
    // An unknown key falls back to the default theme's colours.
    QCOMPARE(ui::chartColorsOf(QStringLiteral("nope")), ui::chartColorsOf(QStringLiteral("default")));
    // The default theme's first five colours are the base palette's chart colours.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(ui::chartColorsOf(QStringLiteral("default"))[i], ui::basePalette().chart[i]);
    }
}

void TestThemes::startsFromTheStoredKey_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("current");
    QTest::newRow("nothing stored") << QString() << "default";
    QTest::newRow("a theme") << "ocean" << "ocean";
    // Keys are compared case-sensitively, so "Ocean" is not a theme and the default applies.
    QTest::newRow("other letter case") << "Ocean" << "default";
    QTest::newRow("not a theme") << "dark" << "default";
    QTest::newRow("empty text") << "" << "default";
}

void TestThemes::startsFromTheStoredKey()
{
    QFETCH(QString, stored);
    QFETCH(QString, current);
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    const QString key = QString::fromLatin1(ui::kThemeKey);
    // A null QString means nothing is written, while the empty row writes "" and must still get
    // the default.
    if (!stored.isNull()) {
        QVERIFY(kv.write(key, stored));
    }
    ui::ThemeState theme(&kv);
    QCOMPARE(theme.colorTheme(), current);
    QCOMPARE(theme.chartColors(), ui::chartColorsOf(current));
    // Nothing is written at start: an unknown value stays until the next choice.
    QCOMPARE(kv.read(key).value(), stored.isNull() ? std::nullopt : std::optional<QString>(stored));
}

void TestThemes::storesTheChoice()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    {
        ui::ThemeState theme(&kv);
        theme.setColorTheme(QStringLiteral("ocean"));
        QCOMPARE(theme.chartColors(), ui::chartColorsOf(QStringLiteral("ocean")));
    }
    ui::ThemeState restarted(&kv);
    QCOMPARE(restarted.colorTheme(), QStringLiteral("ocean"));
    // An unknown choice sets the default theme and stores the "default" key, replacing the stored
    // "ocean".
    restarted.setColorTheme(QStringLiteral("plaid"));
    QCOMPARE(restarted.colorTheme(), QStringLiteral("default"));
    QCOMPARE(kv.read(QString::fromLatin1(ui::kThemeKey)).value(), std::optional<QString>(QStringLiteral("default")));

    // Without storage the choice still applies for the run.
    ui::ThemeState unstored(nullptr);
    unstored.setColorTheme(QStringLiteral("neon"));
    QCOMPARE(unstored.colorTheme(), QStringLiteral("neon"));
}

void TestThemes::accessorNeedsAProvider()
{
    try {
        ui::useTheme();
        QFAIL("expected an error");
    } catch (const std::logic_error& e) {
        // useTheme throws std::logic_error with this exact message when no ThemeProvider is
        // active.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("useTheme must be used within ThemeProvider"));
    }
}

void TestThemes::interfaceFontHasTabularDigits()
{
    ui::applyAppStyle(*qApp);
    QCOMPARE(QApplication::font().family(), ui::interfaceFontFamily());
    const QFontMetrics metrics(QApplication::font());
    // The width of '0' is the reference that every other digit must match.
    const int width = metrics.horizontalAdvance(QLatin1Char('0'));
    QVERIFY(width > 0);
    for (char digit = '1'; digit <= '9'; ++digit) {
        QCOMPARE(metrics.horizontalAdvance(QLatin1Char(digit)), width);
    }
    // With equal-width digits, amounts of the same format line up whatever their digits.
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("1,111.11")), metrics.horizontalAdvance(QStringLiteral("8,888.88")));
    // Tooltips open at once.
    QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 0);
}

QTEST_MAIN(TestThemes)
#include "TestThemes.moc"
