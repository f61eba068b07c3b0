#pragma once

#include <QFont>
#include <QList>
#include <QString>

namespace tools {

// One run of text placed on a page: x from the left edge, baseline y from the bottom edge, in
// points, as a PDF places it.
struct PlacedText
{
    QString text;
    double x = 0;
    double y = 0;
    QFont font;
};
using PdfPage = QList<PlacedText>;

// Writes a letter-sized PDF with one page per entry, drawing the runs in the order given.
bool writePdf(const QString& path, const QList<PdfPage>& pages);

// A statement in the sectioned layout: sections of debits, credits, fees and interest, reference
// numbers, descriptions on the line after their amount, one of them across the page break, and
// lines that cross the turn of a year. Its first page also carries the awkward placements: a line
// of mixed fonts and sizes, runs drawn right to left, baselines of 700.4 and 700.6, and one line
// whose runs sit just above 600.5 and just below 601.5.
QList<PdfPage> sectionedStatement();

// A statement in the dated-category layout over two pages.
QList<PdfPage> datedCategoryStatement();

// A sectioned statement of `pageCount` pages, about forty lines each.
QList<PdfPage> longStatement(int pageCount);

// A page with a drawn frame and no text at all.
QList<PdfPage> textlessDocument();

} // namespace tools
