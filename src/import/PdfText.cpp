#include "import/PdfText.h"

#include "import/ImportLog.h"
#include "import/TextUtil.h"

#include <cstring>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// MuPDF reports failures by longjmp out of fz_try blocks, skipping destructors. Every block below
// therefore touches only plain pointers and numbers; Qt objects are built outside them.

namespace import {

namespace {

// MuPDF passes every error to this callback as it is thrown, caught or not, so its own words for
// what went wrong are in the log; the user is told in plainer ones.
void logError(void*, const char* message)
{
    qCWarning(lcImport, "MuPDF: %s", message);
}

void logWarning(void*, const char* message)
{
    qCWarning(lcImport, "MuPDF warning: %s", message);
}

bool isSpaceCodePoint(int c)
{
    return c <= 0xFFFF ? isSpace(static_cast<char16_t>(c)) : false;
}

void appendCodePoint(QString& text, int c)
{
    if (c < 0 || c > 0x10FFFF) {
        text += QChar(QChar::ReplacementCharacter);
        return;
    }
    const auto code = static_cast<char32_t>(c);
    text += QString::fromUcs4(&code, 1);
}

// Splits the characters of a structured-text page into items at white space. `toPage` maps the
// device space MuPDF reports (y downwards from the top) back to the page's user space.
PageText itemsOf(const fz_stext_page* page, const fz_matrix& toPage)
{
    PageText items;
    for (const fz_stext_block* block = page->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) {
            continue;
        }
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            TextItem current;
            bool open = false;
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (isSpaceCodePoint(ch->c)) {
                    if (open) {
                        items.append(std::move(current));
                        current = TextItem();
                        open = false;
                    }
                    continue;
                }
                if (!open) {
                    const double x = ch->origin.x;
                    const double y = ch->origin.y;
                    current.x = toPage.a * x + toPage.c * y + toPage.e;
                    current.y = toPage.b * x + toPage.d * y + toPage.f;
                    open = true;
                }
                appendCodePoint(current.text, ch->c);
            }
            if (open) {
                items.append(std::move(current));
            }
        }
    }
    return items;
}

// The inverse of the page transform, computed in double precision so that baselines keep the
// fraction they were written with.
fz_matrix invert(const fz_matrix& m)
{
    const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
    if (det == 0) {
        return fz_identity;
    }
    fz_matrix r;
    r.a = static_cast<float>(m.d / det);
    r.b = static_cast<float>(-m.b / det);
    r.c = static_cast<float>(-m.c / det);
    r.d = static_cast<float>(m.a / det);
    r.e = static_cast<float>((static_cast<double>(m.c) * m.f - static_cast<double>(m.d) * m.e) / det);
    r.f = static_cast<float>((static_cast<double>(m.b) * m.e - static_cast<double>(m.a) * m.f) / det);
    return r;
}

// The structured text of one page, or null when MuPDF cannot read it.
fz_stext_page* loadPageText(fz_context* ctx, fz_document* doc, int index, fz_matrix& toPage)
{
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(page);
    fz_var(text);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, index);
        fz_matrix ctm = fz_identity;
        if (pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page)) {
            pdf_page_transform(ctx, pdfPage, nullptr, &ctm);
        }
        toPage = invert(ctm);
        fz_stext_options options;
        std::memset(&options, 0, sizeof options);
        text = fz_new_stext_page_from_page(ctx, page, &options);
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        text = nullptr;
    }
    return text;
}

} // namespace

core::Result<QList<PageText>> extractPdfText(const QByteArray& bytes)
{
    using R = core::Result<QList<PageText>>;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        return R::failure(QStringLiteral("cannot create the PDF reader"));
    }
    fz_set_error_callback(ctx, logError, nullptr);
    fz_set_warning_callback(ctx, logWarning, nullptr);

    bool failed = false;
    bool locked = false;
    int pageCount = 0;
    fz_stream* stream = nullptr;
    fz_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                static_cast<size_t>(bytes.size()));
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        if (fz_needs_password(ctx, doc)) {
            locked = true;
        } else {
            pageCount = fz_count_pages(ctx, doc);
        }
    }
    fz_catch(ctx)
    {
        failed = true;
    }

    QList<PageText> pages;
    for (int i = 0; i < pageCount && !failed && !locked; ++i) {
        fz_matrix toPage = fz_identity;
        fz_stext_page* text = loadPageText(ctx, doc, i, toPage);
        if (!text) {
            failed = true;
            break;
        }
        pages.append(itemsOf(text, toPage));
        fz_drop_stext_page(ctx, text);
    }

    fz_drop_document(ctx, doc);
    fz_drop_stream(ctx, stream);
    fz_drop_context(ctx);

    if (locked) {
        return R::failure(QString(kPdfLockedMessage));
    }
    // A document has at least one page; none at all is what is left of a file cut off early.
    if (failed || pageCount <= 0) {
        return R::failure(QString(kPdfDamagedMessage));
    }
    return pages;
}

} // namespace import
