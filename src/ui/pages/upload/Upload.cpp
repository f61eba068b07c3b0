/*
 * Drives the import page. A drop card and a file chooser hand statement files to a read on a
 * worker. The read's outcome then goes through hand mapping of unreadable CSV files, an optional
 * bank confirmation, and staging. The first-run form loads the lines straight into the store and
 * moves on to the dashboard. The add-statements form on /import sorts new lines from ones already
 * held and stages the new ones for review; when every line is already held, it keeps the import on
 * this page with a card for importing single lines anyway. An intake counter discards superseded
 * results, and m_processing refuses new files while a read runs.
 */
#include "ui/pages/upload/Upload.h"

#include "analysis/DuplicateVerdicts.h"
#include "analysis/ImportStaging.h"
#include "analysis/ReviewModel.h"
#include "core/WorkerPool.h"
#include "persistence/ImportHistory.h"
#include "persistence/SavedCsvLayouts.h"
#include "persistence/TransactionStore.h"
#include "ui/components/DuplicateSection.h"
#include "ui/components/Spinner.h"
#include "ui/pages/upload/SavedLayoutsCard.h"
#include "ui/pages/upload/UploadBackdrop.h"
#include "ui/pages/upload/UploadInstitutionDialog.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/Icons.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace ui {

namespace {

// A process-wide chooser that tests can set; an empty one makes chooseFiles fall back to the
// system dialog.
Upload::FileChooser& fileChooser()
{
    static Upload::FileChooser chooser;
    return chooser;
}

QStringList systemFileChooser(QWidget* parent)
{
    // A fresh dialog each time, so choosing the same file again works.
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("Select File(s)"), {}, analysis::statementFileFilter());
}

// Keeps only local file URLs from a drop, in their order. Null mime data or only remote URLs give
// an empty list, which dropEvent does not emit.
QStringList localFiles(const QMimeData* mime)
{
    QStringList paths;
    if (mime == nullptr) {
        return paths;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

// Plain text, so file or bank names in it are never read as markup; word wrap lets long text take
// the column's width.
QLabel* textLabel(const QString& text, int pixelSize, bool bold, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Rendered at the parent's device pixel ratio so the icon stays sharp on high-density screens;
    // the parent must not be null.
    label->setPixmap(iconPixmap(name, color, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

} // namespace

// --- drop card --------------------------------------------------------------------------------

UploadDropCard::UploadDropCard(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("dropCard"));
    setAcceptDrops(true);
}

// Only a real change restyles and repaints. The dynamic property lets style sheets match on the
// dragging state.
void UploadDropCard::setDragging(bool dragging)
{
    if (m_dragging != dragging) {
        m_dragging = dragging;
        setProperty("dragging", dragging);
        update();
    }
}

// While refusing, the enter is ignored, so Qt sends no move or drop for this drag. m_depth counts
// enters not yet matched by a leave, so that moving across child widgets does not end the dragging
// look early.
void UploadDropCard::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_refusing) {
        event->ignore();
        return;
    }
    ++m_depth;
    setDragging(true);
    event->acceptProposedAction();
}

void UploadDropCard::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_refusing) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void UploadDropCard::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Clamped at zero so that a stray leave cannot drive the count negative and keep a later drag
    // from ending its look.
    if (--m_depth <= 0) {
        m_depth = 0;
        setDragging(false);
    }
    event->accept();
}

void UploadDropCard::dropEvent(QDropEvent* event)
{
    // Reset before the refusal check, so that every drop clears the dragging look, including one
    // that is then ignored.
    m_depth = 0;
    setDragging(false);
    if (m_refusing) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QStringList paths = localFiles(event->mimeData());
    if (!paths.isEmpty()) {
        emit filesDropped(paths);
    }
}

void UploadDropCard::paintEvent(QPaintEvent*)
{
    const BasePalette& p = basePalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At rest the card is drawn 1 % inside its box on every side; dragging fills the box, so the
    // card grows to 102 % without moving anything around it.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // Example: a box 306 wide gives dx = 3, so at rest the card is drawn 300 wide, and dragging
    // draws the full 306, which is 102 % of the resting width.
    const double dx = m_dragging ? 0 : box.width() / 102;
    const double dy = m_dragging ? 0 : box.height() / 102;
    QPainterPath path;
    path.addRoundedRect(box.adjusted(dx, dy, -dx, -dy), 16, 16);
    QColor fill = p.card;
    if (m_dragging) {
        QColor tint = p.primary;
        tint.setAlphaF(0.05);
        // While dragging, the card colour is painted first and the 5 % primary tint over it, so
        // the tint shows over the card and not over the page behind it.
        painter.fillPath(path, fill);
        fill = tint;
    }
    painter.fillPath(path, fill);
    QPen pen(m_dragging ? p.primary : p.border, m_dragging ? 3 : 2, m_dragging ? Qt::SolidLine : Qt::DashLine);
    // setDashPattern switches the pen to a custom dash style, so the style is forced back to solid
    // afterwards for dragging. At rest the border is a 2-pixel dashed line; while dragging it is a
    // 3-pixel solid primary line.
    pen.setDashPattern({5, 4});
    if (m_dragging) {
        pen.setStyle(Qt::SolidLine);
    }
    painter.setPen(pen);
    painter.drawPath(path);
}

// --- page -------------------------------------------------------------------------------------

void Upload::setFileChooser(FileChooser chooser)
{
    // Replacing the static chooser affects every Upload page from then on; an empty function
    // restores the system dialog.
    fileChooser() = std::move(chooser);
}

Upload::Upload(AppContext& context, const RouteMatch& route, QWidget* parent)
    : Page(context, route, parent)
    , m_addStatements(route.path == QLatin1StringView("/import"))
{
    setObjectName(QStringLiteral("page-Import"));
    const BasePalette& p = basePalette();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, p.background);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Index 0 is the loading page and index 1 the form; showFormOnceKnown and chooseFiles rely on
    // this order.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);
    // While the stored list is read, the first-run form would tell a user with years of data to
    // upload it: until the list is known to be empty, the page only says that it is loading.
    auto* loading = new QWidget(m_states);
    loading->setObjectName(QStringLiteral("uploadLoading"));
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new Spinner(p.primary, 32, loading), 0, Qt::AlignHCenter);
    loadingLayout->addSpacing(8);
    loadingLayout->addWidget(
        textLabel(QStringLiteral("Loading transactions..."), 14, false, p.mutedForeground, loading), 0,
        Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    m_states->addWidget(loading);

    auto* form = new QWidget(m_states);
    form->setObjectName(QStringLiteral("uploadForm"));
    m_states->addWidget(form);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 32);
    layout->setSpacing(0);

    m_backdrop = new UploadBackdrop(form);
    m_backdrop->setChartColors(m_context.theme.chartColors());
    auto* bandLayout = new QVBoxLayout(m_backdrop);
    bandLayout->setContentsMargins(56, 24, 56, 28);
    bandLayout->addStretch(1);
    auto* heading = textLabel(m_addStatements ? QStringLiteral("Import Transactions") : QStringLiteral("Tarnwick"),
                              m_addStatements ? 40 : 48, true, p.foreground, m_backdrop);
    heading->setObjectName(QStringLiteral("uploadHeading"));
    auto* subheading = textLabel(
        m_addStatements ? QStringLiteral("Drop in your latest statement(s) — duplicates are filtered out automatically")
                        : QStringLiteral("Understand your spending with intelligent categorization and beautiful "
                                         "visualizations"),
        18, false, p.mutedForeground, m_backdrop);
    subheading->setObjectName(QStringLiteral("uploadSubheading"));
    subheading->setMaximumWidth(720);
    bandLayout->addWidget(heading);
    bandLayout->addSpacing(6);
    bandLayout->addWidget(subheading);
    layout->addWidget(m_backdrop);

    auto* column = new QWidget(this);
    column->setMaximumWidth(780);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 8, 24, 0);
    columnLayout->setSpacing(20);
    // Inset like the drop card at rest, as the information card is.
    m_continueWrap = new QWidget(column);
    auto* continueLayout = new QVBoxLayout(m_continueWrap);
    continueLayout->setContentsMargins(0, 0, 0, 0);
    continueLayout->addWidget(buildContinueCard());
    // Hidden until refresh finds staged lines in the add-statements form.
    m_continueWrap->hide();
    columnLayout->addWidget(m_continueWrap);
    columnLayout->addWidget(buildDropCard());
    m_leftOutWrap = new QWidget(column);
    auto* leftOutLayout = new QVBoxLayout(m_leftOutWrap);
    leftOutLayout->setContentsMargins(0, 0, 0, 0);
    leftOutLayout->addWidget(buildLeftOutCard());
    // Hidden until an intake leaves every one of its lines out as already held.
    m_leftOutWrap->hide();
    columnLayout->addWidget(m_leftOutWrap);
    // Inset like the drop card at rest, so both cards line up.
    m_infoWrap = new QWidget(column);
    auto* wrapLayout = new QVBoxLayout(m_infoWrap);
    wrapLayout->setContentsMargins(0, 0, 0, 0);
    wrapLayout->addWidget(buildInfoCard());
    m_layoutsCard = new SavedLayoutsCard(m_infoWrap);
    // A failed removal is reported. The card is refreshed either way, so it shows what the layout
    // store now holds.
    connect(m_layoutsCard, &SavedLayoutsCard::deleteRequested, this, [this](const QString& headerKey) {
        if (const core::Status removed = m_context.csvLayouts->remove(headerKey); !removed) {
            m_context.notifications.error(QStringLiteral("Could not delete the layout: ") + removed.error());
        }
        showSavedLayouts();
    });
    wrapLayout->addSpacing(20);
    wrapLayout->addWidget(m_layoutsCard);
    // Fills the card and shows or hides it at once, so its first appearance already reflects the
    // stored layouts.
    showSavedLayouts();
    columnLayout->addWidget(m_infoWrap);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    layout->addLayout(centre);
    layout->addStretch(1);
    // Covers a store that is already loaded when the page is built; refresh runs the same check
    // later.
    showFormOnceKnown();
}

void Upload::showFormOnceKnown()
{
    // Once shown, the form stays: after a first import it is what the user looks at until the
    // dashboard takes over.
    const auto& store = m_context.store;
    // The add-statements form shows at once; the first-run form shows only once the store has
    // loaded and holds no transactions. Nothing here ever switches back to the loading page.
    if (m_addStatements || (store.isLoaded() && store.transactions().isEmpty())) {
        m_states->setCurrentIndex(1);
    }
}

Upload::~Upload()
{
    // Closing a visible dialog rejects it. Disconnecting first keeps the rejected handler, which
    // clears members, from running on a page that is being torn down.
    if (m_dialog) {
        m_dialog->disconnect(this);
        m_dialog->close();
    }
}

QWidget* Upload::buildDropCard()
{
    const BasePalette& p = basePalette();
    m_dropCard = new UploadDropCard(this);
    connect(m_dropCard, &UploadDropCard::filesDropped, this, &Upload::takeFiles);
    auto* layout = new QVBoxLayout(m_dropCard);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(10);

    auto* bubble = new QLabel(m_dropCard);
    QColor tint = p.primary;
    tint.setAlphaF(0.1);
    bubble->setFixedSize(64, 64);
    bubble->setAlignment(Qt::AlignCenter);
    bubble->setPixmap(iconPixmap(m_addStatements ? QStringLiteral("plus") : QStringLiteral("upload"), p.primary, 30,
                                 devicePixelRatioF()));
    bubble->setStyleSheet(QStringLiteral("background: %1; border-radius: 32px;").arg(tint.name(QColor::HexArgb)));
    layout->addWidget(bubble, 0, Qt::AlignHCenter);
    layout->addSpacing(6);

    auto* heading =
        textLabel(m_addStatements ? QStringLiteral("Add New Statements") : QStringLiteral("Upload Your Transactions"),
                  20, true, p.cardForeground, m_dropCard);
    heading->setObjectName(QStringLiteral("dropHeading"));
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    auto* hint =
        textLabel(QStringLiteral("Drag and drop CSV, PDF, OFX, QFX or QIF statement files here, or click to browse"),
                  14, false, p.mutedForeground, m_dropCard);
    hint->setAlignment(Qt::AlignHCenter);
    layout->addWidget(hint);
    layout->addSpacing(10);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // Kept so that setProcessing can restore the label after showing "Processing...".
    m_selectText = m_addStatements ? QStringLiteral("Select File(s)") : QStringLiteral("Select File");
    m_selectButton =
        new QPushButton(icon(QStringLiteral("file-spreadsheet"), p.primaryForeground, 18), m_selectText, m_dropCard);
    m_selectButton->setObjectName(QStringLiteral("selectFiles"));
    m_selectButton->setProperty("variant", QStringLiteral("primary"));
    m_selectButton->setCursor(Qt::PointingHandCursor);
    m_selectButton->setMinimumHeight(40);
    m_selectButton->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 20px; font-size: 15px; }"));
    connect(m_selectButton, &QPushButton::clicked, this, &Upload::chooseFiles);
    buttons->addWidget(m_selectButton);
    // Cancel and Import History exist only in the add-statements form; each navigates away from
    // the page.
    if (m_addStatements) {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_dropCard);
        cancel->setObjectName(QStringLiteral("cancelImport"));
        cancel->setProperty("variant", QStringLiteral("outline"));
        cancel->setCursor(Qt::PointingHandCursor);
        cancel->setMinimumHeight(40);
        cancel->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 20px; font-size: 15px; }"));
        connect(cancel, &QPushButton::clicked, this,
                [this] { m_context.navigation.navigate(QStringLiteral("/dashboard")); });
        buttons->addWidget(cancel);
        auto* history = new QPushButton(icon(QStringLiteral("history"), p.foreground, 18),
                                        QStringLiteral("Import History"), m_dropCard);
        history->setObjectName(QStringLiteral("openImportHistory"));
        history->setProperty("variant", QStringLiteral("outline"));
        history->setCursor(Qt::PointingHandCursor);
        history->setMinimumHeight(40);
        history->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 20px; font-size: 15px; }"));
        connect(history, &QPushButton::clicked, this,
                [this] { m_context.navigation.navigate(QStringLiteral("/imports")); });
        buttons->addWidget(history);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return m_dropCard;
}

QWidget* Upload::buildContinueCard()
{
    // Staged lines wait for their review when the user has left it through the navigation bar.
    const BasePalette& p = basePalette();
    m_continueCard = new QPushButton(icon(QStringLiteral("arrow-right"), p.primary, 18), {}, this);
    m_continueCard->setObjectName(QStringLiteral("continueReview"));
    m_continueCard->setCursor(Qt::PointingHandCursor);
    m_continueCard->setLayoutDirection(Qt::RightToLeft); // the arrow after the text
    m_continueCard->setMinimumHeight(52);
    QColor tint = p.primary;
    tint.setAlphaF(0.1);
    QColor edge = p.primary;
    edge.setAlphaF(0.5);
    m_continueCard->setStyleSheet(
        QStringLiteral("QPushButton#continueReview { background: %1; border: 1px solid %2; border-radius: 16px;"
                       " color: %3; font-size: 15px; font-weight: 600; padding: 12px 20px; }"
                       "QPushButton#continueReview:hover, QPushButton#continueReview:focus { border: 2px solid %4; }")
            .arg(tint.name(QColor::HexArgb), edge.name(QColor::HexArgb), p.foreground.name(), p.primary.name()));
    connect(m_continueCard, &QPushButton::clicked, this,
            [this] { m_context.navigation.navigate(QStringLiteral("/import-review")); });
    return m_continueCard;
}

QWidget* Upload::buildInfoCard()
{
    const BasePalette& p = basePalette();
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("infoCard"));
    card->setStyleSheet(QStringLiteral("QFrame#infoCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(p.card.name(), p.border.name()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 22, 28, 22);
    layout->setSpacing(10);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(iconLabel(QStringLiteral("alert-circle"), p.primary, 20, card));
    headingRow->addWidget(
        textLabel(m_addStatements ? QStringLiteral("Import Details") : QStringLiteral("Supported Formats"), 16, true,
                  p.cardForeground, card),
        1);
    layout->addLayout(headingRow);

    auto richLabel = [&](const QString& html) {
        auto* label = new QLabel(html, card);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setStyleSheet(
            QStringLiteral("color: %1; font-size: 14px; background: transparent;").arg(p.mutedForeground.name()));
        return label;
    };
    if (m_addStatements) {
        QString list = QStringLiteral("<ul style=\"margin-left: -18px;\">");
        for (const auto* item : {"Select multiple files at once to import statements from several months",
                                 "Already-imported transactions are automatically filtered out",
                                 "New transactions go through a review screen before being saved"}) {
            // Each item is escaped before it goes into the rich-text label, so characters such as
            // & or < show as themselves.
            list += QStringLiteral("<li style=\"margin-bottom: 4px;\">") + QString::fromUtf8(item).toHtmlEscaped() +
                    QStringLiteral("</li>");
        }
        list += QStringLiteral("</ul>");
        layout->addWidget(richLabel(list));
    } else {
        // Only the bold format names are markup; each description is escaped before it is
        // appended.
        const QString strong = QStringLiteral("<b style=\"color: %1;\">").arg(p.cardForeground.name());
        layout->addWidget(richLabel(
            strong + QStringLiteral("CSV:</b> ") +
            QStringLiteral("Should include Date, Description, Amount, and optionally Category, Account, Institution, "
                           "Transaction ID. Supports Chase, Citi, and generic formats.")
                .toHtmlEscaped()));
        layout->addWidget(richLabel(strong + QStringLiteral("PDF:</b> ") +
                                    QStringLiteral("Bank and credit card statement PDFs are parsed automatically. "
                                                   "Transaction rows are extracted from the statement layout.")
                                        .toHtmlEscaped()));
        layout->addWidget(
            richLabel(strong + QStringLiteral("OFX / QFX:</b> ") +
                      QStringLiteral("Bank and card downloads in any version; every account in the file is read.")
                          .toHtmlEscaped()));
        layout->addWidget(
            richLabel(strong + QStringLiteral("QIF:</b> ") +
                      QStringLiteral("Bank, card and cash accounts; a split becomes one line, investments are skipped.")
                          .toHtmlEscaped()));
    }
    auto* last =
        textLabel(QStringLiteral("All data is processed and stored locally. Nothing is uploaded to any server."), 13,
                  false, p.mutedForeground, card);
    last->setObjectName(QStringLiteral("localOnlyNote"));
    layout->addSpacing(4);
    layout->addWidget(last);
    return card;
}

QWidget* Upload::buildLeftOutCard()
{
    const BasePalette& p = basePalette();
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("leftOutCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#leftOutCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
            .arg(p.card.name(), p.border.name()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(iconLabel(QStringLiteral("info-circle"), p.primary, 20, card));
    auto* text = textLabel(QStringLiteral("All transactions in these files already exist in your data"), 15, false,
                           p.cardForeground, card);
    text->setObjectName(QStringLiteral("leftOutText"));
    row->addWidget(text, 1);
    m_showLines = new QPushButton(QStringLiteral("Show the lines"), card);
    m_showLines->setObjectName(QStringLiteral("showTheLines"));
    m_showLines->setProperty("variant", QStringLiteral("outline"));
    m_showLines->setCursor(Qt::PointingHandCursor);
    // Reveals the left-out lines in place and hides the button. takeFiles shows the button again
    // and hides the section for the next intake.
    connect(m_showLines, &QPushButton::clicked, this, [this] {
        m_leftOutSection->setOpen(true);
        m_leftOutSection->show();
        m_showLines->hide();
    });
    row->addWidget(m_showLines);
    layout->addLayout(row);
    m_leftOutSection = new DuplicateSection(card);
    m_leftOutSection->setHeadingVisible(false);
    m_leftOutSection->hide();
    connect(m_leftOutSection, &DuplicateSection::importAnyway, this, &Upload::importAnyway);
    connect(m_leftOutSection, &DuplicateSection::showMatch, this,
            [this](const analysis::LeftOutLine& line) { showMatchingLine(line, this); });
    layout->addWidget(m_leftOutSection);
    return card;
}

// Acts only while an all-left-out import is held and an import history exists. Either branch ends
// by rereading the held import from the history, so the card and the pending import agree.
void Upload::importAnyway(const QString& lineId)
{
    persistence::ImportHistory* imports = m_context.imports;
    if (!m_allLeftOut || !imports) {
        return;
    }
    auto& store = m_context.store;
    // The first line imported anyway makes the held import the pending one. That line is removed
    // from its left-out list and staged alone, with the notes kept from parsing. Later lines go
    // through persistence::importAnyway on the pending import.
    if (!m_leftOutStaged) {
        // The first line imported anyway begins a new import under review, as any staging does.
        const auto it = std::find_if(m_allLeftOut->leftOut.cbegin(), m_allLeftOut->leftOut.cend(),
                                     [&lineId](const analysis::LeftOutLine& l) { return l.line.id() == lineId; });
        // An id that is not among the left-out lines changes nothing.
        if (it == m_allLeftOut->leftOut.cend()) {
            return;
        }
        const core::Transaction line = it->line;
        persistence::PendingImport pending = *m_allLeftOut;
        pending.leftOut.removeAt(std::distance(m_allLeftOut->leftOut.cbegin(), it));
        m_leftOutStaged = true;
        imports->setPendingImport(pending);
        store.setPendingTransactions({line}, m_parsedNotes);
    } else {
        persistence::importAnyway(store, *imports, lineId);
    }
    m_allLeftOut = imports->pendingImport();
    refresh();
}

void Upload::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    // The band takes 40 % of the window's height, whatever the page's own height.
    m_backdrop->setFixedHeight(qMax(240, int(window()->height() * 0.4)));
    // The same 1/102 inset that the drop card draws at rest, so the other cards' edges line up
    // with its resting outline. For example, a drop card 510 wide gives an inset of 5 on each
    // side.
    const int inset = qRound(m_dropCard->width() / 102.0);
    m_infoWrap->layout()->setContentsMargins(inset, 0, inset, 0);
    m_continueWrap->layout()->setContentsMargins(inset, 0, inset, 0);
    m_leftOutWrap->layout()->setContentsMargins(inset, 0, inset, 0);
    // Wrapped text counts at its full height only at the width it gets, which the page's minimum
    // size does not know: with the saved layouts the column can be taller than the window, and the
    // page then scrolls rather than squeezing the cards. The column is at most 780 wide, less its
    // margins of 24 on either side.
    const int columnWidth = std::min(780, event->size().width()) - 48;
    m_infoWrap->setMinimumHeight(m_infoWrap->layout()->totalHeightForWidth(columnWidth));
    m_dropCard->setMinimumHeight(m_dropCard->layout()->totalHeightForWidth(columnWidth));
}

void Upload::refresh()
{
    m_backdrop->setChartColors(m_context.theme.chartColors());
    const auto& store = m_context.store;
    const qsizetype staged = store.pendingTransactions().size();
    // The continue card shows only in the add-statements form and only while lines are staged; its
    // text is built from their count.
    m_continueWrap->setVisible(m_addStatements && staged > 0);
    m_continueCard->setText(analysis::continueReviewingText(staged));
    showFormOnceKnown();
    const bool leftOut = m_addStatements && m_allLeftOut && !m_allLeftOut->leftOut.isEmpty();
    m_leftOutWrap->setVisible(leftOut);
    // The lines are handed to the section only when they differ from the ones it shows.
    if (leftOut && m_leftOutSection->lines() != m_allLeftOut->leftOut) {
        m_leftOutSection->setLines(m_allLeftOut->leftOut);
    }
    // The first-run form moves on to the dashboard as soon as there is data to show.
    if (!m_addStatements && store.isLoaded() && !store.transactions().isEmpty()) {
        // Deferred to the event loop and dropped if the navigation is no longer at this page's
        // route by then, so a late refresh cannot pull the user to the dashboard from elsewhere.
        QTimer::singleShot(0, &m_context.navigation, [nav = &m_context.navigation, from = m_route.path] {
            if (nav->location() == from) {
                nav->navigate(QStringLiteral("/dashboard"));
            }
        });
    }
}

bool Upload::openFiles()
{
    // Always reports the request as handled, even when chooseFiles returns early.
    chooseFiles();
    return true;
}

void Upload::chooseFiles()
{
    // No choosing while a read runs or while the loading page is showing.
    if (m_processing || m_states->currentIndex() != 1) {
        return;
    }
    // An empty result, as from a cancelled dialog, does nothing.
    const QStringList paths = fileChooser() ? fileChooser()(this) : systemFileChooser(this);
    if (!paths.isEmpty()) {
        takeFiles(paths);
    }
}

void Upload::setProcessing(bool processing)
{
    m_processing = processing;
    // A refusing drop card ignores drags, so no drop arrives while a read runs.
    m_dropCard->setRefusing(processing);
    m_selectButton->setEnabled(!processing);
    m_selectButton->setText(processing ? QStringLiteral("Processing...") : m_selectText);
}

void Upload::takeFiles(const QStringList& paths)
{
    if (m_processing) {
        return;
    }
    // If statementFiles leaves no paths, the user is told what to upload and nothing else changes.
    const QStringList files = statementFiles(paths);
    if (files.isEmpty()) {
        m_context.notifications.error(analysis::pleaseUploadMessage());
        return;
    }
    setProcessing(true);
    // Everything from the previous intake is dropped before the new read, including a held
    // all-left-out import and its card.
    m_parsedLines.clear();
    m_parsedNotes.clear();
    m_allLeftOut.reset();
    m_leftOutStaged = false;
    m_showLines->show();
    m_leftOutSection->hide();
    m_leftOutWrap->hide();
    // Each intake gets a new number. A watcher whose number is no longer current only deletes
    // itself, so only the newest read reaches intakeFinished.
    const quint64 intake = ++m_intake;
    auto* watcher = new QFutureWatcher<IntakeOutcome>(this);
    connect(watcher, &QFutureWatcher<IntakeOutcome>::finished, this, [this, watcher, intake] {
        watcher->deleteLater();
        if (intake == m_intake) {
            intakeFinished(watcher->result());
        }
    });
    // A copy for the worker: the user may delete a layout meanwhile.
    const persistence::SavedCsvLayoutList layouts =
        m_context.csvLayouts ? m_context.csvLayouts->layouts() : persistence::SavedCsvLayoutList();
    // The read runs on the shared worker pool with its own copies of the paths and layouts, and
    // with the system clock.
    watcher->setFuture(QtConcurrent::run(
        core::workerPool(), [files, layouts] { return readStatementFiles(files, core::Clock::system(), layouts); }));
}

void Upload::intakeFinished(const IntakeOutcome& outcome)
{
    // Processing ends before mapping or the bank dialog, so new files can be taken while those are
    // open; the intake number then keeps a stale outcome out.
    setProcessing(false);
    // A failed read shows its error, or a generic message when it gives none, and stages nothing.
    if (!outcome.ok) {
        qWarning().noquote() << "Error parsing file(s):" << outcome.error;
        m_context.notifications.error(outcome.error.isEmpty() ? QStringLiteral("Failed to parse file(s)")
                                                              : outcome.error);
        return;
    }
    // Files needing hand mapping go through CsvMappingFlow first. Its finished outcome comes back
    // here with nothing left to map, so this branch is not taken twice for the same files.
    if (!outcome.toMap.isEmpty()) {
        mapColumns(outcome);
        return;
    }
    if (!outcome.readWithSavedLayout.isEmpty()) {
        m_context.notifications.info(QStringLiteral("Read with your saved column layout: ") +
                                     outcome.readWithSavedLayout.join(QStringLiteral(", ")));
    }
    QStringList notes;
    // The sign-flip note comes before the outcome's own notes.
    if (outcome.signFlipped) {
        notes.append(analysis::signFlipNote());
    }
    notes.append(outcome.notes);
    // A read with no lines ends here; the saved-layout notice above has already been shown.
    if (outcome.lines.isEmpty()) {
        m_context.notifications.error(kNoTransactionsFound);
        return;
    }
    // Kept for stage, which may run later from the bank dialog.
    m_parsedFiles = outcome.files;
    m_parsedCounts = outcome.lineCounts;
    m_parsedSources = outcome.sources;
    const QString detected = analysis::detectedInstitution(outcome.lines);
    // A file that names its bank leaves nothing to confirm; nor does a bank the user knows already.
    if (outcome.institutionStated ||
        (!detected.isEmpty() && analysis::knownInstitutions(m_context.store.transactions()).contains(detected))) {
        stage(outcome.lines, notes, detected);
        return;
    }
    // Held until the dialog answers; rejecting it clears them, so nothing is staged.
    m_parsedLines = outcome.lines;
    m_parsedNotes = notes;
    openInstitutionDialog(detected);
}

void Upload::openInstitutionDialog(const QString& detected)
{
    // Only one bank dialog is open at a time. The old one is disconnected before closing, so its
    // rejected handler cannot clear the lines just stored for the new one.
    if (m_dialog) {
        m_dialog->disconnect(this);
        m_dialog->close();
    }
    m_dialog = new UploadInstitutionDialog(detected, analysis::knownInstitutions(m_context.store.transactions()), this);
    connect(m_dialog, &UploadInstitutionDialog::confirmed, this, [this](const QString& name) {
        // Confirming writes the chosen name onto every line and marks the import as having its
        // bank on the lines. Skipping stages the lines as read, without a name.
        stage(analysis::withInstitution(m_parsedLines, name), m_parsedNotes, name, true);
    });
    connect(m_dialog, &UploadInstitutionDialog::skipped, this, [this] { stage(m_parsedLines, m_parsedNotes); });
    connect(m_dialog, &QDialog::rejected, this, [this] {
        m_parsedLines.clear();
        m_parsedNotes.clear();
    });
    m_dialog->open();
}

void Upload::mapColumns(const IntakeOutcome& outcome)
{
    // A flow still open from an earlier intake is disconnected and deleted later, so its signals
    // no longer reach the page.
    if (m_mappingFlow) {
        m_mappingFlow->disconnect(this);
        m_mappingFlow->deleteLater();
    }
    m_mappingFlow = new CsvMappingFlow(outcome, m_context.csvLayouts, this);
    // The intake number when mapping starts: a mapped outcome is used only if no newer intake
    // began while the dialogs were open.
    const quint64 intake = m_intake;
    connect(m_mappingFlow, &CsvMappingFlow::finished, this, [this, intake](const IntakeOutcome& mapped) {
        m_mappingFlow->deleteLater();
        // Layouts may have been saved during mapping, so the card is refreshed even when the
        // outcome is stale.
        showSavedLayouts();
        if (intake == m_intake) {
            intakeFinished(mapped);
        }
    });
    // Cancelling drops the whole intake: the flow is deleted and nothing reaches intakeFinished.
    connect(m_mappingFlow, &CsvMappingFlow::cancelled, this, [this] { m_mappingFlow->deleteLater(); });
    connect(m_mappingFlow, &CsvMappingFlow::layoutNotSaved, this, [this](const QString& why) {
        m_context.notifications.error(QStringLiteral("Could not remember this column layout: ") + why);
    });
    m_mappingFlow->start();
}

void Upload::showSavedLayouts()
{
    // With no layout store or no layouts, the card is hidden and its old rows are left as they
    // were.
    const bool any = m_context.csvLayouts && !m_context.csvLayouts->layouts().isEmpty();
    if (any) {
        m_layoutsCard->setLayouts(m_context.csvLayouts->layouts());
    }
    m_layoutsCard->setVisible(any);
}

void Upload::stage(core::TransactionList lines, QStringList notes, const QString& institution, bool onLines)
{
    auto& store = m_context.store;
    // The held lines are cleared first. The lines to stage arrive by value, so staging from
    // m_parsedLines itself is not affected.
    m_parsedLines.clear();
    persistence::PendingImport import;
    import.files = m_parsedFiles;
    import.institution = institution;
    import.read = lines.size();
    import.institutionOnLines = onLines && !institution.isEmpty();
    // Which lines each file gave, so that the review can swap a file's lines for those of a new reading.
    if (m_parsedSources.size() == m_parsedCounts.size()) {
        import.sources = m_parsedSources;
        qsizetype at = 0;
        for (qsizetype f = 0; f < import.sources.size(); ++f) {
            for (qsizetype i = 0; i < m_parsedCounts[f] && at < lines.size(); ++i, ++at) {
                import.sources[f].lineIds.append(lines[at].id());
            }
        }
    }
    m_parsedSources.clear();
    // Only the add-statements form over existing data sorts out lines already held; the first-run
    // form, or an empty store, loads every line.
    if (m_addStatements && !store.transactions().isEmpty()) {
        QStringList names;
        for (const auto& f : std::as_const(m_parsedFiles)) {
            names.append(f.name);
        }
        analysis::SortedLines sorted = analysis::sortNewLines(store.transactions(), lines, names, m_parsedCounts);
        import.leftOut = std::move(sorted.leftOut);
        const core::TransactionList& kept = sorted.kept;
        // With nothing new, the import is held on the page instead of staged, and refresh shows
        // the left-out card from it.
        if (kept.isEmpty()) {
            // The notes stay for a line imported anyway.
            m_parsedNotes = notes;
            m_context.notifications.info(QStringLiteral("All transactions in these files already exist in your data"));
            m_allLeftOut = std::move(import);
            refresh();
            return;
        }
        m_parsedNotes.clear();
        // Without an import history, the kept lines are still staged, only with no record of the
        // import.
        if (m_context.imports) {
            m_context.imports->setPendingImport(std::move(import));
        }
        store.setPendingTransactions(kept, notes);
        m_context.notifications.success(analysis::foundMessage(kept.size()));
        navigateLater(kReviewDelayMs, QStringLiteral("/import-review"));
        return;
    }
    m_parsedNotes.clear();
    if (m_context.imports) {
        // With an import history, the first import is loaded together with its record; without
        // one, the lines replace the store's transactions.
        persistence::loadFirstImport(store, *m_context.imports, lines, import);
    } else {
        store.setTransactions(lines);
    }
    m_context.notifications.success(analysis::loadedMessage(lines.size(), notes));
    Notifications* notifications = &m_context.notifications;
    // Only a failed save is reported. The callback captures the notifications and the count, not
    // the page.
    store.whenSaved(notifications, [notifications, count = lines.size()](bool stored, const QString& problem) {
        if (!stored) {
            notifications->error(QStringLiteral("The %1 transactions could not be saved: %2").arg(count).arg(problem));
        }
    });
    // The first-run form has moved there already through its start-up rule, leaving this page.
    navigateLater(kDashboardDelayMs, QStringLiteral("/dashboard"));
}

void Upload::navigateLater(int ms, const QString& location)
{
    // Tied to the page: a user who has gone elsewhere meanwhile is not pulled back.
    m_navigateLater =
        core::TimerSource::current().create(this, [this, location] { m_context.navigation.navigate(location); });
    m_navigateLater->start(ms);
}

} // namespace ui
