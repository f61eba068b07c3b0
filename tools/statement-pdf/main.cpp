// Writes the statement PDFs the tests read into the directory given as the only argument.
#include "StatementPdf.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-statement-pdfs OUTPUT_DIRECTORY\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        return 1;
    }
    const auto write = [&out](const char* name, const QList<tools::PdfPage>& pages) {
        const QString path = out.filePath(QString::fromLatin1(name));
        if (!tools::writePdf(path, pages)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        return true;
    };
    if (!write("sectioned.pdf", tools::sectionedStatement()) ||
        !write("dated-category.pdf", tools::datedCategoryStatement()) ||
        !write("textless.pdf", tools::textlessDocument())) {
        return 1;
    }

    // A copy cut off before its cross-reference table, which a reader has to rebuild, one cut off
    // before its first page, and a file that only claims to be a PDF.
    QFile whole(out.filePath(QStringLiteral("sectioned.pdf")));
    if (!whole.open(QIODevice::ReadOnly)) {
        return 1;
    }
    const QByteArray bytes = whole.readAll();
    const qsizetype xref = bytes.lastIndexOf("\nxref");
    const qsizetype firstPage = bytes.lastIndexOf("\n", bytes.lastIndexOf(" obj", bytes.indexOf("/Type /Page\n")));
    QFile truncated(out.filePath(QStringLiteral("truncated.pdf")));
    QFile noPages(out.filePath(QStringLiteral("no-pages.pdf")));
    QFile damaged(out.filePath(QStringLiteral("damaged.pdf")));
    if (xref < 0 || firstPage < 0 || !truncated.open(QIODevice::WriteOnly) || !noPages.open(QIODevice::WriteOnly) ||
        !damaged.open(QIODevice::WriteOnly)) {
        return 1;
    }
    truncated.write(bytes.left(xref + 1));
    noPages.write(bytes.left(firstPage + 1));
    damaged.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n" + QByteArray(2000, 'x') + "\n%%EOF\n");
    return 0;
}
