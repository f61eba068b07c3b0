/*
 * Writes test statements as PDF files: each PdfPage is a list of text runs positioned up from the
 * bottom of the page, and writePdf paints them page after page with QPainter on a QPdfWriter. The
 * builders return fixed page lists that exercise line grouping by rounded baseline, runs placed
 * out of order, mixed fonts, rows split across lines or pages, many pages, and a page with no
 * text.
 */
#include "StatementPdf.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace tools {

namespace {

// Letter height in points; with resolution 72 one device unit is one point.
constexpr double kPageHeight = 792;

QFont font(const char* family, double size, bool bold = false)
{
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(size);
    f.setBold(bold);
    return f;
}

QFont sans(double size = 9)
{
    return font("DejaVu Sans", size);
}

// Runs default to 9-point DejaVu Sans.
PlacedText at(double x, double y, const char* text, const QFont& f = sans())
{
    return {QString::fromUtf8(text), x, y, f};
}

} // namespace

bool writePdf(const QString& path, const QList<PdfPage>& pages)
{
    QPdfWriter writer(path);
    // 72 dots per inch makes device units equal PDF points, so run coordinates map to the page
    // unscaled; zero margins put the painter's origin at the page corner.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("statement fixture"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            // newPage only between pages, so n pages take n − 1 calls.
            writer.newPage();
        }
        if (pages[i].isEmpty()) {
            // An empty page gets an outline half an inch in from each edge of the 612 x 792 page,
            // so it has drawn content but no text.
            painter.drawRect(QRectF(36, 36, 540, 720));
        }
        for (const PlacedText& run : pages[i]) {
            painter.setFont(run.font);
            // Flips y: runs count up from the bottom and QPainter down from the top, so y = 750 is
            // drawn 42 points from the top.
            painter.drawText(QPointF(run.x, kPageHeight - run.y), run.text);
        }
    }
    // The result also reports whether the writer could be finished, not only whether begin
    // succeeded.
    return painter.end();
}

QList<PdfPage> sectionedStatement()
{
    PdfPage first = {
        at(50, 750, "U.S. Bank Visa Platinum Card", font("DejaVu Serif", 14, true)),
        at(50, 730, "Page 1 of 2"),
        // 700.6 rounds to 701 and 700.4 to 700: two lines, the higher one first.
        at(300, 700.6, "Statement Date: 01/05/2025"),
        at(50, 700.4, "Account ending 4421"),
        at(50, 680, "Post Trans Ref Transaction Description Amount"),
        at(50, 660, "Payments and Other Credits - 4421:"),
        at(50, 645, "12/20 12/20 3301 PAYMENT THANK YOU $500.00 CR"),
        at(50, 630, "Purchases and Other Debits - 4421:"),
        at(50, 615, "12/28 12/27 4521 AMAZON MKTPLACE $45.99"),
        // Both runs round to 601, a sixty-fourth of a unit inside the edges: one line. (Qt's writer
        // places text on a grid of 1/64 unit, so these values survive exactly.)
        at(50, 600.515625, "12/30 12/29 7781"),
        at(200, 601.484375, "$12.50"),
        at(50, 585, "NETFLIX.COM"),
    };
    // Drawn right to left, in three fonts and sizes on one baseline.
    first.append(at(400, 570, "$1,240.00", font("DejaVu Sans", 8, true)));
    first.append(at(160, 570, "SHELL OIL 5744", font("DejaVu Serif", 11)));
    first.append(at(50, 570, "01/02 01/01 9912", sans(9)));
    // This row has no description on page 1; the next page opens with WHOLE FOODS #123 on a line
    // of its own.
    first.append(at(50, 555, "01/03 01/03 8891 $3.75"));

    // The fee line has a bare −29.00 with no dollar sign, unlike the other amounts.
    const PdfPage second = {
        at(50, 750, "WHOLE FOODS #123"),      at(50, 735, "Fees Charged:"),
        at(50, 720, "01/04 LATE FEE -29.00"), at(50, 705, "Total Fees for This Period $29.00"),
        at(50, 690, "Interest Charged"),      at(50, 675, "01/05 01/05 0000 INTEREST CHARGE ON PURCHASES $5.12"),
        at(50, 660, "Page 2 of 2"),
    };
    return {first, second};
}

QList<PdfPage> datedCategoryStatement()
{
    const PdfPage first = {
        at(50, 750, "Fidelity Rewards Visa Signature", font("DejaVu Serif", 14, true)),
        at(50, 730, "Statement closing date 02/15/2024"),
        at(50, 700, "Trans Date Post Date Description Amount Category"),
        at(50, 680, "01/20/24 01/21/24 GROCERY OUTLET $ 54.20 Groceries"),
        at(50, 665, "01/22/24 01/23/24 CITY PARKING $ 1,250.00 Travel"),
        at(50, 650, "01/25/24 01/25/24 ONLINE PAYMENT $ -20.00 Payment"),
    };
    // One row continues onto the second page; 54.20 + 1,250.00 − 20.00 + 18.75 = 1,302.95, the
    // printed total.
    const PdfPage second = {
        at(50, 750, "02/01/24 02/02/24 HARDWARE STORE $ 18.75 Home Improvement"),
        at(50, 735, "Total this period $1,302.95"),
    };
    return {first, second};
}

// Fills each page from y = 760 down in 17-point steps while y stays above 60; n runs on across
// pages, so each transaction number appears once.
QList<PdfPage> longStatement(int pageCount)
{
    static const char* const merchants[] = {"AMAZON MKTPLACE", "SHELL OIL 5744", "WHOLE FOODS #123", "NETFLIX.COM",
                                            "CITY PARKING",    "HARDWARE STORE", "CORNER CAFE",      "BOOKSHOP"};
    QList<PdfPage> pages;
    int n = 0;
    for (int p = 0; p < pageCount; ++p) {
        PdfPage page;
        double y = 760;
        const auto line = [&](const QString& text) {
            page.append({text, 50, y, sans()});
            y -= 17;
        };
        if (p == 0) {
            line(QStringLiteral("U.S. Bank Visa Platinum Card"));
            line(QStringLiteral("Statement Date: 06/30/2024"));
        }
        line(QStringLiteral("Purchases and Other Debits - 4421:"));
        while (y > 60) {
            const int month = 6;
            // For n = 30: day 3, date 06/03, reference 100030, amount $31.30.
            const int day = 1 + n % 28;
            const QString date =
                QStringLiteral("%1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'));
            const QString amount = QStringLiteral("$%1.%2").arg(1 + n % 300).arg(n % 100, 2, 10, QLatin1Char('0'));
            // Odd entries put the merchant on a second line; y is checked only before each entry,
            // so that second line can fall at or below 60.
            if (n % 2 == 0) {
                line(date + QLatin1Char(' ') + date + QStringLiteral(" %1 ").arg(100000 + n) +
                     QLatin1StringView(merchants[n % 8]) + QLatin1Char(' ') + amount);
            } else {
                line(date + QLatin1Char(' ') + date + QStringLiteral(" %1 ").arg(100000 + n) + amount);
                line(QLatin1StringView(merchants[n % 8]));
            }
            ++n;
        }
        pages.append(page);
    }
    return pages;
}

QList<PdfPage> textlessDocument()
{
    // One page with no runs, which writePdf outlines with a rectangle.
    return {PdfPage()};
}

} // namespace tools
