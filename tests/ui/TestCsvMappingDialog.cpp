/*
 * Exercises the dialog that maps a CSV statement's columns to transaction fields, built each time
 * from the same semicolon-separated sample with a title line, day-first dates and decimal commas.
 * Each test finds the dialog's combo boxes by object name, changes a choice through its item data,
 * and reads back the preview table, the problems label and the Use button's state. Column choices
 * hold zero-based indexes as data, while their text numbers columns from 1. Accepting emits mapped
 * with the layout, the header text and the parsed statement, then accepted; cancelling emits only
 * rejected.
 */
#include "ui/components/CsvMappingDialog.h"
#include "ui/theme/AppStyle.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Title lines, semicolons, day-first dates, decimal commas and Latin-1 text.
QByteArray germanStatement()
{
    // The text is encoded as Latin-1, so the dialog must read bytes that are not UTF-8, and the
    // first row is a title, with the real header in row 2.
    return QStringLiteral("Umsätze Girokonto;;;\r\n"
                          "Buchungstag;Valuta;Verwendungszweck;Betrag\r\n"
                          "13.01.2024;15.01.2024;Bäckerei Müller & Söhne;-12,50\r\n"
                          "02.01.2024;03.01.2024;Gehalt Dezember;1.234,56\r\n")
        .toLatin1();
}

QComboBox* choice(QWidget* dialog, const char* name)
{
    // qFatal stops the whole run instead of returning null, because every caller dereferences the
    // result at once.
    auto* combo = dialog->findChild<QComboBox*>(QString::fromLatin1(name));
    if (!combo) {
        qFatal("no choice %s", name);
    }
    return combo;
}

void choose(QComboBox* combo, const QVariant& data)
{
    // findData gives -1 when no item holds the value; QVERIFY2 then records the failure with the
    // value in its message and returns from this helper only.
    const int index = combo->findData(data);
    QVERIFY2(index >= 0, qPrintable(data.toString()));
    combo->setCurrentIndex(index);
}

QString cell(const ui::CsvMappingDialog* dialog, int row, int column)
{
    const auto* item = dialog->preview()->item(row, column);
    // An absent cell reads as "(none)", so a comparison fails with a readable value instead of
    // dereferencing null.
    return item ? item->text() : u"(none)"_s;
}

} // namespace

class TestCsvMappingDialog : public QObject
{
    Q_OBJECT
private slots:
    // Applies the app style once, before any test builds a dialog.
    void initTestCase() { ui::applyAppStyle(*qApp); }
    void showsTheGuessAndTheRowsItReads();
    void previewFollowsTheChoices_data();
    void previewFollowsTheChoices();
    void refusesALayoutThatCannotBeRead();
    void usingReadsTheWholeFile();
    void cancellingGivesNothing();
};

void TestCsvMappingDialog::showsTheGuessAndTheRowsItReads()
{
    QWidget parent;
    auto* dialog = new ui::CsvMappingDialog(u"umsatz.csv"_s, import::CsvMapping(germanStatement()), {}, &parent);
    QCOMPARE(choice(dialog, "delimiterChoice")->currentData().toInt(), int(u';'));
    QCOMPARE(choice(dialog, "headerRowChoice")->currentText(),
             u"Row 2: Buchungstag, Valuta, Verwendungszweck, Betrag"_s);
    QCOMPARE(choice(dialog, "dateColumnChoice")->currentText(), u"1: Buchungstag"_s);
    QCOMPARE(choice(dialog, "amountColumnChoice")->currentText(), u"4: Betrag"_s);
    QCOMPARE(choice(dialog, "dateOrderChoice")->currentData().toInt(), int(import::CsvLayout::DateOrder::DayFirst));
    // Data 1 on the decimal choice is the comma, as the "decimal dot" row below sets 0.
    QCOMPARE(choice(dialog, "decimalChoice")->currentData().toInt(), 1);
    QCOMPARE(dialog->preview()->rowCount(), 2);
    // "13.01.2024" read day-first is January 13; "-12,50" with a decimal comma is -12.50, and
    // "1.234,56" is 1234.56 with the dot as a thousands mark.
    QCOMPARE(cell(dialog, 0, 0), u"Jan 13, 2024"_s);
    QCOMPARE(cell(dialog, 0, 1), u"Bäckerei Müller & Söhne"_s);
    QCOMPARE(cell(dialog, 0, 2), u"-$12.50"_s);
    QCOMPARE(cell(dialog, 1, 2), u"$1,234.56"_s);
    QVERIFY(dialog->useButton()->isEnabled());
    delete dialog;
}

void TestCsvMappingDialog::previewFollowsTheChoices_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("shown");
    // Data 1 on the date column is the second column, Valuta, so row 0 shows its 15.01.2024.
    QTest::newRow("the posted date") << u"dateColumnChoice"_s << QVariant(1) << 0 << u"Jan 15, 2024"_s;
    QTest::newRow("sign reversed") << u"signChoice"_s << QVariant(1) << 2 << u"$12.50"_s;
    // Reading "-12,50" with a dot decimal takes the comma as a thousands mark, giving -1250.
    QTest::newRow("decimal dot") << u"decimalChoice"_s << QVariant(0) << 2 << u"-$1,250.00"_s;
    // "13.01.2024" has no month 13 and is dropped, so row 0 becomes "02.01.2024", read as February
    // 1.
    QTest::newRow("month first drops January 13")
        << u"dateOrderChoice"_s << QVariant(int(import::CsvLayout::DateOrder::MonthFirst)) << 0 << u"Feb 1, 2024"_s;
    // A category column of data 1 puts the raw Valuta text into the fourth preview column.
    QTest::newRow("a category column") << u"categoryColumnChoice"_s << QVariant(1) << 3 << u"15.01.2024"_s;
}

void TestCsvMappingDialog::previewFollowsTheChoices()
{
    QFETCH(QString, combo);
    QFETCH(QVariant, value);
    QFETCH(int, column);
    QFETCH(QString, shown);
    QWidget parent;
    auto* dialog = new ui::CsvMappingDialog(u"umsatz.csv"_s, import::CsvMapping(germanStatement()), {}, &parent);
    // The combo name comes from the data row as a QString and is turned back into the Latin-1 name
    // that choice() expects.
    choose(choice(dialog, combo.toLatin1().constData()), value);
    QCOMPARE(cell(dialog, 0, column), shown);
    delete dialog;
}

void TestCsvMappingDialog::refusesALayoutThatCannotBeRead()
{
    QWidget parent;
    auto* dialog = new ui::CsvMappingDialog(u"umsatz.csv"_s, import::CsvMapping(germanStatement()), {}, &parent);
    auto* problems = dialog->findChild<QLabel*>(u"mappingProblems"_s);
    choose(choice(dialog, "delimiterChoice"), int(u','));
    // A comma splits the file into other columns (the amount's decimal comma makes two): they are
    // named anew, and nothing can be read.
    QCOMPARE(choice(dialog, "dateColumnChoice")->count(), 1 + 2);
    // The comma layout shows two columns plus one other entry, and its rows give no readable line,
    // so the preview is empty and the problems label is shown.
    QVERIFY(!dialog->useButton()->isEnabled());
    QCOMPARE(dialog->preview()->rowCount(), 0);
    QVERIFY(!problems->isHidden());
    QVERIFY(!problems->text().isEmpty());
    // Going back to semicolons gives new column choices, so the date column is chosen again (data
    // 0, Buchungstag) before the Use button is enabled and the problems label hidden.
    choose(choice(dialog, "delimiterChoice"), int(u';'));
    choose(choice(dialog, "dateColumnChoice"), 0);
    QVERIFY(dialog->useButton()->isEnabled());
    QVERIFY(problems->isHidden());

    choose(choice(dialog, "amountModeChoice"), 1); // debit and credit, none chosen yet
    QVERIFY(!dialog->useButton()->isEnabled());
    QCOMPARE(problems->text(), u"Choose the amount column, or both a debit and a credit column."_s);
    // Debit data 3 is Betrag; credit data 2 is the third column, which the guess already uses for
    // the description, so the message names column 3.
    choose(choice(dialog, "debitColumnChoice"), 3);
    choose(choice(dialog, "creditColumnChoice"), 2);
    QCOMPARE(problems->text(), u"Column 3 is chosen for both the description and the credit."_s);
    delete dialog;
}

void TestCsvMappingDialog::usingReadsTheWholeFile()
{
    QWidget parent;
    auto* dialog = new ui::CsvMappingDialog(u"umsatz.csv"_s, import::CsvMapping(germanStatement()), {}, &parent);
    // The spies are connected before open(), so the emissions caused by the click are counted.
    QSignalSpy mapped(dialog, &ui::CsvMappingDialog::mapped);
    QSignalSpy accepted(dialog, &QDialog::accepted);
    choose(choice(dialog, "signChoice"), 1);
    dialog->open();
    // A real click on Use, with the sign reversed, reads every row of the file rather than only
    // the preview.
    QTest::mouseClick(dialog->useButton(), Qt::LeftButton);
    QCOMPARE(mapped.size(), 1);
    QCOMPARE(accepted.size(), 1);
    const auto layout = mapped[0][0].value<import::CsvLayout>();
    QVERIFY(layout.reverseSign);
    // The second argument is the header row, lowercased and joined by the 0x1F unit separator.
    QCOMPARE(mapped[0][1].toString(), u"buchungstag\x1fvaluta\x1fverwendungszweck\x1f"
                                      "betrag"_s);
    const auto result = mapped[0][2].value<import::StatementResult>();
    QCOMPARE(result.transactions.size(), 2);
    // The first row's -12,50 with its sign reversed gives 12.5, and the result marks the sign as
    // flipped.
    QCOMPARE(result.transactions[0].amount(), 12.5);
    QVERIFY(result.signFlipped);
}

void TestCsvMappingDialog::cancellingGivesNothing()
{
    QWidget parent;
    auto* dialog = new ui::CsvMappingDialog(u"umsatz.csv"_s, import::CsvMapping(germanStatement()), {}, &parent);
    QSignalSpy mapped(dialog, &ui::CsvMappingDialog::mapped);
    QSignalSpy rejected(dialog, &QDialog::rejected);
    dialog->open();
    // Cancel is found by object name; it rejects the dialog without ever emitting mapped.
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"cancelMapping"_s), Qt::LeftButton);
    QCOMPARE(rejected.size(), 1);
    QCOMPARE(mapped.size(), 0);
}

QTEST_MAIN(TestCsvMappingDialog)
#include "TestCsvMappingDialog.moc"
