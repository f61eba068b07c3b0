/*
 * Shows the transactions staged in the store's pending list so they can be reviewed before they
 * join the main list. A fixed header carries Cancel, the title with counts, a column-mapping
 * button and a commit button. Below it, a scroll area holds import notes, a per-month comparison
 * against history, a table of staged lines with one category editor each, and the lines left out
 * as duplicates. refresh reads the store and rebuilds or updates each part, so the other methods
 * change the store and rely on a refresh to show the change. Once after construction, a suggestion
 * pass trains a model on committed transactions and writes predicted categories into the staged
 * lines.
 */
#include "ui/pages/review/ImportReview.h"

#include "analysis/Formats.h"
#include "analysis/ReviewModel.h"
#include "categorization/NaiveBayesCategorizer.h"
#include "import/CsvMapping.h"
#include "persistence/ImportHistory.h"
#include "persistence/SavedCsvLayouts.h"
#include "persistence/TransactionStore.h"
#include "ui/components/ButtonText.h"
#include "ui/components/Cards.h"
#include "ui/components/CategoryEditor.h"
#include "ui/components/CategoryEditorHosts.h"
#include "ui/components/CsvMappingDialog.h"
#include "ui/components/DuplicateSection.h"
#include "ui/components/StyledDialog.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

namespace {

// Amber marks the uncategorized count; green marks non-negative amounts and percentages that are
// not rises.
const QColor kAmber(0xd9, 0x77, 0x06);
const QColor kGreen(0x16, 0xa3, 0x4a);

// Labels built here always show plain text, so descriptions and category names from the data are
// never read as markup. An invalid color means the card foreground.
QLabel* label(const QString& text, QWidget* parent, int pixelSize = 14, bool bold = false, const QColor& color = {})
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("background: transparent; color: %1;")
                         .arg((color.isValid() ? color : basePalette().cardForeground).name()));
    return l;
}

// A label that wraps only when its row is too narrow for it. Qt's own word-wrapped label asks for
// a narrow, squarish box even when its whole text would fit on one line.
class WrappingLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    // Asks for the width of the whole text on one line plus margins, and the height that width
    // needs. The layout then keeps one line when there is room and wraps only when it gives less
    // width.
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1;
        return {width, heightForWidth(width)};
    }
};

// The style rule is scoped to the frame's object name, so child frames with other names keep their
// own backgrounds and borders.
QFrame* card(const QString& objectName, QWidget* parent)
{
    const BasePalette& p = basePalette();
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                             .arg(objectName, p.card.name(), p.border.name()));
    return frame;
}

// Returns the heading row so callers can add more to its right, as the lines heading does with the
// ML badge.
QHBoxLayout* sectionHeading(const QString& iconName, const QString& text, QWidget* parent, QVBoxLayout* into)
{
    const BasePalette& p = basePalette();
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(iconLabel(iconName, p.primary, 20, parent));
    row->addWidget(label(text, parent, 18, true, p.foreground));
    into->addLayout(row);
    return row;
}

// The widths of the numeric columns of the comparison table and of the line table.
constexpr int kMoneyColumn = 120;
constexpr int kPercentColumn = 110;
constexpr int kDateColumn = 120;
constexpr int kCategoryColumn = 230;
constexpr int kAmountColumn = 120;

// No value gives a dash. A positive change is red with a rising icon, and any other value is green
// with a falling icon, so exactly 0 shows green. When the magnitude is above
// analysis::kFlagThresholdPercent, the red's brightness is divided by 1.15 and a rise is bold; a
// strong fall stays plain green.
QWidget* percentCell(const std::optional<double>& change, QWidget* parent)
{
    const BasePalette& p = basePalette();
    auto* cell = new QWidget(parent);
    cell->setFixedWidth(kPercentColumn);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addStretch(1);
    if (!change) {
        layout->addWidget(label(QStringLiteral("—"), cell, 14, false, p.mutedForeground));
        return cell;
    }
    const bool rise = *change > 0;
    const bool strong = std::abs(*change) > analysis::kFlagThresholdPercent;
    const QColor red = strong ? p.destructive.darker(115) : p.destructive;
    const QColor color = rise ? red : kGreen;
    layout->addWidget(
        iconLabel(rise ? QStringLiteral("trending-up") : QStringLiteral("trending-down"), color, 14, cell));
    layout->addWidget(label(analysis::percentText(*change), cell, 14, rise && strong, color));
    return cell;
}

// Puts `next` where `previous` was, in one step: `next` is shown at once rather than when the
// layout gets round to it, so no layout pass sees the page without either of them. Such a pass
// makes the page shorter for a moment, and the scroll area then jumps back towards the top.
void swapIn(QVBoxLayout* layout, QWidget* previous, QWidget* next)
{
    layout->addWidget(next);
    next->show();
    if (previous) {
        previous->hide();
        previous->deleteLater();
    }
}

// Only an exact zero turns into a dash, so 0 shows "—" while 0.004 is still formatted as money.
QString moneyOrDash(double value)
{
    return value == 0 ? QStringLiteral("—") : analysis::formatCurrency(value);
}

// One model for the whole program, kept in a function-local static. It starts empty, and an empty
// predict makes both of its callers fall back to rulesModel.
ImportReview::SuggestionModel& suggestionModel()
{
    static ImportReview::SuggestionModel model;
    return model;
}

// Wraps the shared rules model from categorization::getRulesModel in the three functions of a
// SuggestionModel, in the order train, isTrained, predict. The lambdas hold a reference to that
// shared instance, so training through the returned copy trains the shared model.
ImportReview::SuggestionModel rulesModel()
{
    auto& model = categorization::getRulesModel();
    return {[&model](const core::TransactionList& list) { model.train(list); }, [&model] { return model.isTrained(); },
            [&model](const QString& description) {
                const auto prediction = model.predict(description);
                return std::pair{prediction.category, prediction.confidence};
            }};
}

} // namespace

// Replaces the shared model for every later pass and remapping, on any ImportReview, not only this
// one.
void ImportReview::setSuggestionModel(SuggestionModel model)
{
    suggestionModel() = std::move(model);
}

// Builds the fixed layout once. Every part that depends on the staged lines is filled in by
// refresh, and the suggestion pass is deferred to the event loop.
ImportReview::ImportReview(AppContext& context, const RouteMatch& route, QWidget* parent)
    : Page(context, route, parent)
{
    setObjectName(QStringLiteral("page-ImportReview"));
    const BasePalette& p = basePalette();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, p.background);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_header = buildHeader();
    outer->addWidget(m_header);

    // The lines scroll under the header, which keeps "Cancel" and the commit button in view. The
    // page itself then asks for no more height than the window has, so the shell's own scroll area
    // stays still.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("reviewScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Horizontal scrolling is off and the content is resized with the viewport, so wide rows
    // shrink or wrap instead of scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clears the backgrounds of the scroll area and of the content widget inside its viewport, so
    // the page's own background shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#reviewScroll, QScrollArea#reviewScroll > QWidget > QWidget"
                                         " { background: transparent; }"));
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("reviewContent"));
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(32, 24, 32, 32);
    layout->setSpacing(16);
    scroll->setWidget(m_content);
    m_scroll = scroll;
    outer->addWidget(scroll, 1);

    // Import notes.
    m_notesCard = new QFrame(m_content);
    m_notesCard->setObjectName(QStringLiteral("importNotes"));
    // The primary color at 7% and 30% opacity. HexArgb keeps the alpha in the color names, which
    // the default name format drops.
    QColor tint = p.primary;
    tint.setAlphaF(0.07);
    QColor edge = p.primary;
    edge.setAlphaF(0.3);
    m_notesCard->setStyleSheet(
        QStringLiteral("QFrame#importNotes { background: %1; border: 1px solid %2; border-radius: 16px; }")
            .arg(tint.name(QColor::HexArgb), edge.name(QColor::HexArgb)));
    auto* notesLayout = new QHBoxLayout(m_notesCard);
    notesLayout->setContentsMargins(20, 16, 20, 16);
    notesLayout->setSpacing(12);
    notesLayout->addWidget(iconLabel(QStringLiteral("info-circle"), p.primary, 20, m_notesCard), 0, Qt::AlignTop);
    m_notesText = new QLabel(m_notesCard);
    m_notesText->setObjectName(QStringLiteral("importNotesText"));
    // Rich text, because refresh fills this label with one HTML paragraph per note and escapes
    // each note first.
    m_notesText->setTextFormat(Qt::RichText);
    m_notesText->setWordWrap(true);
    m_notesText->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 14px;").arg(p.foreground.name()));
    notesLayout->addWidget(m_notesText, 1);
    layout->addWidget(m_notesCard);

    // Monthly comparison.
    layout->addSpacing(8);
    sectionHeading(QStringLiteral("chart-bar"), QStringLiteral("Monthly Spend Comparison"), m_content, layout);
    m_comparisonLayout = new QVBoxLayout;
    m_comparisonLayout->setSpacing(0);
    layout->addLayout(m_comparisonLayout);

    // Line table.
    layout->addSpacing(8);
    auto* linesHeading =
        sectionHeading(QStringLiteral("sparkles"), QStringLiteral("Categorize Transactions"), m_content, layout);
    // The badge is two labels side by side: the sparkle icon with its left corners rounded and the
    // text with them squared off, so together they read as one pill. The row stays hidden until
    // runSuggestionPass finishes.
    m_mlBadge = new QLabel(m_content);
    m_mlBadge->setObjectName(QStringLiteral("mlBadge"));
    m_mlBadge->setTextFormat(Qt::RichText);
    m_mlBadge->setText(QStringLiteral("ML suggestions applied"));
    m_mlBadge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; padding: 2px 9px;"
                                            " font-size: 12px; font-weight: 600; }")
                                 .arg(p.secondary.name(), p.secondaryForeground.name()));
    auto* badgeRow = new QWidget(m_content);
    auto* badgeLayout = new QHBoxLayout(badgeRow);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->setSpacing(0);
    auto* sparkle = new QLabel(badgeRow);
    sparkle->setPixmap(iconPixmap(QStringLiteral("sparkles"), p.secondaryForeground, 12, devicePixelRatioF()));
    sparkle->setStyleSheet(QStringLiteral("background: %1; border-top-left-radius: 9px;"
                                          " border-bottom-left-radius: 9px; padding: 3px 0 3px 8px;")
                               .arg(p.secondary.name()));
    // Appended after the first rule, these declarations win over its radius and padding on the
    // left side.
    m_mlBadge->setStyleSheet(m_mlBadge->styleSheet() +
                             QStringLiteral("QLabel { border-top-left-radius: 0; border-bottom-left-radius: 0;"
                                            " padding-left: 4px; }"));
    badgeLayout->addWidget(sparkle);
    badgeLayout->addWidget(m_mlBadge);
    badgeRow->setVisible(false);
    m_mlBadgeRow = badgeRow;
    linesHeading->addSpacing(6);
    linesHeading->addWidget(badgeRow);
    linesHeading->addStretch(1);
    m_linesLayout = new QVBoxLayout;
    m_linesLayout->setSpacing(0);
    layout->addLayout(m_linesLayout);

    // The lines left out, folded under the new ones.
    m_duplicates = new DuplicateSection(m_content);
    m_duplicates->hide();
    connect(m_duplicates, &DuplicateSection::importAnyway, this, [this](const QString& id) {
        if (m_context.imports) {
            persistence::importAnyway(m_context.store, *m_context.imports, id);
        }
    });
    connect(m_duplicates, &DuplicateSection::showMatch, this,
            [this](const analysis::LeftOutLine& line) { showMatchingLine(line, this); });
    layout->addSpacing(8);
    layout->addWidget(m_duplicates);

    // Bottom actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addStretch(1);
    auto* discard = new QPushButton(QStringLiteral("Discard Import"), m_content);
    discard->setObjectName(QStringLiteral("discardImport"));
    discard->setProperty("variant", QStringLiteral("outline"));
    discard->setMinimumHeight(40);
    discard->setCursor(Qt::PointingHandCursor);
    connect(discard, &QPushButton::clicked, this, [this] { openDiscardDialog(); });
    // Both commit buttons start without text; refresh puts the staged count on them.
    m_commitBottom = new QPushButton(icon(QStringLiteral("circle-check"), p.primaryForeground, 18), {}, m_content);
    m_commitBottom->setObjectName(QStringLiteral("commitBottom"));
    m_commitBottom->setProperty("variant", QStringLiteral("primary"));
    m_commitBottom->setMinimumHeight(44);
    m_commitBottom->setStyleSheet(QStringLiteral("QPushButton { padding: 10px 24px; font-size: 16px; }"));
    m_commitBottom->setCursor(Qt::PointingHandCursor);
    connect(m_commitBottom, &QPushButton::clicked, this, &ImportReview::commit);
    actions->addWidget(discard);
    actions->addWidget(m_commitBottom);
    layout->addSpacing(8);
    layout->addLayout(actions);
    layout->addStretch(1);

    // The pass runs once per showing, after the page has first been drawn.
    QTimer::singleShot(0, this, &ImportReview::runSuggestionPass);
}

// Closes the discard confirmation if it is still alive, so no dialog stays up after the page goes.
ImportReview::~ImportReview()
{
    if (m_discardDialog) {
        m_discardDialog->close();
    }
}

// Builds the header that stays outside the scroll area. refresh sets the subtitle, the
// uncategorized count, the mapping button's visibility and the commit text later.
QWidget* ImportReview::buildHeader()
{
    const BasePalette& p = basePalette();
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("reviewHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#reviewHeader { background: %1; border-bottom: 1px solid %2; }")
                              .arg(p.card.name(), p.border.name()));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(24, 14, 24, 14);
    layout->setSpacing(16);

    auto* cancel =
        new QPushButton(icon(QStringLiteral("arrow-left"), p.foreground, 16), QStringLiteral("Cancel"), header);
    cancel->setObjectName(QStringLiteral("cancelReview"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 6px 10px; }"
                                         "QPushButton:hover { background: %1; border-radius: 8px; }")
                              .arg(p.muted.name()));
    connect(cancel, &QPushButton::clicked, this, [this] { openDiscardDialog(); });
    layout->addWidget(cancel);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = label(QStringLiteral("Review Import"), header, 22, true, p.foreground);
    titles->addWidget(title);
    auto* subtitleRow = new QHBoxLayout;
    subtitleRow->setSpacing(6);
    // A long import names many months: they wrap rather than widen the page past the window.
    m_subtitle = new WrappingLabel(header);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    QFont subtitleFont = m_subtitle->font();
    subtitleFont.setPixelSize(14);
    m_subtitle->setFont(subtitleFont);
    m_subtitle->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(p.mutedForeground.name()));
    m_subtitle->setObjectName(QStringLiteral("reviewSubtitle"));
    // Starts empty; refresh sets its text and hides it when nothing is uncategorized.
    m_uncategorized = label({}, header, 14, false, kAmber);
    m_uncategorized->setObjectName(QStringLiteral("uncategorizedCount"));
    subtitleRow->addWidget(m_subtitle);
    subtitleRow->addWidget(m_uncategorized);
    subtitleRow->addStretch(1);
    titles->addLayout(subtitleRow);
    layout->addLayout(titles, 1);

    m_mapColumns = new QPushButton(icon(QStringLiteral("file-spreadsheet"), p.foreground, 16),
                                   QStringLiteral("Map columns…"), header);
    m_mapColumns->setObjectName(QStringLiteral("mapColumns"));
    m_mapColumns->setProperty("variant", QStringLiteral("outline"));
    m_mapColumns->setMinimumHeight(38);
    m_mapColumns->setCursor(Qt::PointingHandCursor);
    m_mapColumns->setToolTip(QStringLiteral("Read a CSV file of this import again with the columns you choose"));
    // Hidden until refresh finds at least one CSV source in the pending import.
    m_mapColumns->hide();
    connect(m_mapColumns, &QPushButton::clicked, this, &ImportReview::chooseFileToMap);
    layout->addWidget(m_mapColumns);

    m_commitTop = new QPushButton(icon(QStringLiteral("circle-check"), p.primaryForeground, 16), {}, header);
    m_commitTop->setObjectName(QStringLiteral("commitTop"));
    m_commitTop->setProperty("variant", QStringLiteral("primary"));
    m_commitTop->setMinimumHeight(38);
    m_commitTop->setCursor(Qt::PointingHandCursor);
    connect(m_commitTop, &QPushButton::clicked, this, &ImportReview::commit);
    layout->addWidget(m_commitTop);
    return header;
}

// Brings the page in line with the store. When lines are staged, it sets the header texts, notes,
// mapping button and duplicates, rebuilds the comparison, and then either updates or rebuilds the
// line table.
void ImportReview::refresh()
{
    const auto& store = m_context.store;
    const auto& staged = store.pendingTransactions();
    if (staged.isEmpty()) {
        // Nothing to review: show nothing and move on.
        m_header->hide();
        m_scroll->hide();
        // Navigation is deferred to the event loop and happens only if the location is still this
        // page's path, so a navigation made in the meantime is not overridden. The lambda holds
        // the navigation object and a copy of the path, not the page, and runs in navigation's
        // context.
        QTimer::singleShot(0, &m_context.navigation, [nav = &m_context.navigation, from = m_route.path] {
            if (nav->location() == from) {
                nav->navigate(QStringLiteral("/dashboard"));
            }
        });
        return;
    }
    m_header->show();
    m_scroll->show();
    const qsizetype count = staged.size();
    m_subtitle->setText(analysis::reviewSubtitle(count, analysis::reviewMonthKeys(staged)));
    const qsizetype uncategorized = analysis::uncategorizedCount(staged);
    m_uncategorized->setVisible(uncategorized > 0);
    // The text is set even while the label is hidden; 3 uncategorized lines give "· 3 still
    // uncategorized".
    m_uncategorized->setText(QStringLiteral("· %1 still uncategorized").arg(uncategorized));
    const QString commitText = QStringLiteral("Commit %1 Transactions").arg(count);
    m_commitTop->setText(commitText);
    m_commitBottom->setText(commitText);

    const QStringList& notes = store.pendingImportNotes();
    m_notesCard->setVisible(!notes.isEmpty());
    QString html;
    for (const QString& note : notes) {
        // Each note is escaped before going into the rich-text label, so a "<" in a note shows as
        // written.
        html += QStringLiteral("<p style=\"margin: 0 0 4px 0;\">") + note.toHtmlEscaped() + QStringLiteral("</p>");
    }
    m_notesText->setText(html);

    // The mapping button needs both an import history and at least one CSV file among the pending
    // import's sources.
    m_mapColumns->setVisible(m_context.imports &&
                             !persistence::csvSources(m_context.imports->pendingImport()).isEmpty());

    const QList<analysis::LeftOutLine> leftOut =
        m_context.imports ? m_context.imports->pendingImport().leftOut : QList<analysis::LeftOutLine>();
    m_duplicates->setVisible(!leftOut.isEmpty());
    // The section gets new lines only when they differ, so a refresh with the same left-out lines
    // leaves it as it is.
    if (leftOut != m_duplicates->lines()) {
        m_duplicates->setLines(leftOut);
    }

    rebuildComparison();
    QStringList ids;
    for (const auto& t : staged) {
        ids.append(t.id());
    }
    // The same ids in the same order mean only the contents of lines changed, such as a category
    // picked in an editor, so the existing editors are updated in place. Any added, removed or
    // reordered id, as after remapping a file, rebuilds the table.
    if (ids == m_lineIds) {
        updateLines();
    } else {
        m_lineIds = ids;
        rebuildLines();
    }
}

// Builds a new comparison widget from the committed and the staged transactions and swaps it in.
// There is one card per month that analysis::monthlyComparisons returns, each with a heading row
// and one row per category.
void ImportReview::rebuildComparison()
{
    const BasePalette& p = basePalette();
    QWidget* previous = m_comparison;
    m_comparison = new QWidget(m_content);
    m_comparison->setObjectName(QStringLiteral("monthlyComparison"));
    auto* cards = new QVBoxLayout(m_comparison);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(14);
    const auto months =
        analysis::monthlyComparisons(m_context.store.transactions(), m_context.store.pendingTransactions());
    for (const auto& month : months) {
        // Each card carries its month key as a property, and its rows follow the order of
        // month.rows.
        auto* monthCard = card(QStringLiteral("monthCard"), m_comparison);
        monthCard->setProperty("monthKey", month.monthKey);
        auto* layout = new QVBoxLayout(monthCard);
        layout->setContentsMargins(20, 16, 20, 14);
        layout->setSpacing(0);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(10);
        heading->addWidget(label(analysis::formatMonthKey(month.monthKey), monthCard, 16, true));
        // The badge appears only when flaggedCount is above zero.
        if (month.flaggedCount > 0) {
            auto* badge = new QWidget(monthCard);
            badge->setObjectName(QStringLiteral("flaggedBadge"));
            badge->setStyleSheet(QStringLiteral("QWidget#flaggedBadge { background: %1; border-radius: 9px; }")
                                     .arg(p.destructive.name()));
            auto* badgeLayout = new QHBoxLayout(badge);
            badgeLayout->setContentsMargins(8, 2, 9, 2);
            badgeLayout->setSpacing(4);
            badgeLayout->addWidget(iconLabel(QStringLiteral("alert-triangle"), p.destructiveForeground, 12, badge));
            auto* text = label(QStringLiteral("%1 increase%2 flagged")
                                   .arg(month.flaggedCount)
                                   .arg(analysis::pluralS(month.flaggedCount)),
                               badge, 12, true, p.destructiveForeground);
            text->setObjectName(QStringLiteral("flaggedText"));
            badgeLayout->addWidget(text);
            heading->addWidget(badge);
        }
        heading->addStretch(1);
        layout->addLayout(heading);
        layout->addSpacing(10);

        // A null row builds the column heading: smaller, bold, muted text with no top border and
        // no tint. A real row gets a top border, the destructive color at 7% opacity when flagged,
        // and its category and flag as properties on the frame.
        auto addRow = [&](const analysis::ComparisonRow* row) {
            auto* frame = new QFrame(monthCard);
            frame->setObjectName(row ? QStringLiteral("comparisonRow") : QStringLiteral("comparisonHead"));
            QColor flaggedTint = p.destructive;
            flaggedTint.setAlphaF(0.07);
            frame->setStyleSheet(
                QStringLiteral(
                    "QFrame#%1 { background: %2; border: none; border-top: 1px solid %3; border-radius: 0; }")
                    .arg(frame->objectName(),
                         row && row->flagged ? flaggedTint.name(QColor::HexArgb) : QStringLiteral("transparent"),
                         row ? p.border.name() : QStringLiteral("transparent")));
            if (row) {
                frame->setProperty("category", row->category);
                frame->setProperty("flagged", row->flagged);
            }
            auto* cells = new QHBoxLayout(frame);
            cells->setContentsMargins(8, 8, 8, 8);
            cells->setSpacing(8);
            const QColor headColor = p.mutedForeground;
            // Every numeric cell is right-aligned at a fixed width, so the heading and each row
            // line up within a card; the category column takes the remaining width.
            auto cell = [&](const QString& text, int width, bool bold = false) {
                auto* l = label(text, frame, row ? 14 : 13, row ? bold : true, row ? p.cardForeground : headColor);
                l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                l->setFixedWidth(width);
                cells->addWidget(l);
                return l;
            };
            if (!row) {
                auto* name = label(QStringLiteral("Category"), frame, 13, true, headColor);
                cells->addWidget(name, 1);
                cell(QStringLiteral("This Month"), kMoneyColumn);
                cell(QStringLiteral("Last Year"), kMoneyColumn);
                cell(QStringLiteral("Prev 3 Mo Avg"), kMoneyColumn);
                cell(QStringLiteral("vs Last Year"), kPercentColumn);
                cell(QStringLiteral("vs 3 Mo Avg"), kPercentColumn);
            } else {
                auto* nameBox = new QHBoxLayout;
                nameBox->setSpacing(6);
                nameBox->addWidget(label(row->category, frame));
                if (row->flagged) {
                    nameBox->addWidget(iconLabel(QStringLiteral("alert-triangle"), p.destructive, 14, frame));
                }
                nameBox->addStretch(1);
                cells->addLayout(nameBox, 1);
                // This Month is always a bold currency value. The two past figures show a dash
                // when they are exactly zero, and each percentage shows a dash when it has no
                // value.
                cell(analysis::formatCurrency(row->thisMonth), kMoneyColumn, true);
                cell(moneyOrDash(row->lastYearSameMonth), kMoneyColumn);
                cell(moneyOrDash(row->prev3MonthsAvg), kMoneyColumn);
                cells->addWidget(percentCell(row->vsLastYear, frame));
                cells->addWidget(percentCell(row->vsPrev3Months, frame));
            }
            layout->addWidget(frame);
        };
        addRow(nullptr);
        for (const auto& row : month.rows) {
            addRow(&row);
        }
        cards->addWidget(monthCard);
    }
    swapIn(m_comparisonLayout, previous, m_comparison);
}

// Throws away the line table and builds one row per staged line, in the order of the indexes
// analysis::newestFirst returns, each with a CategoryEditor bound to the staged list. m_editors is
// cleared first because its editors belong to the old table, which swapIn deletes.
void ImportReview::rebuildLines()
{
    const BasePalette& p = basePalette();
    QWidget* previous = m_lines;
    m_editors.clear();
    auto* table = card(QStringLiteral("lineTable"), m_content);
    m_lines = table;
    auto* layout = new QVBoxLayout(table);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(0);

    auto makeRow = [&](const QString& objectName) {
        auto* frame = new QFrame(table);
        frame->setObjectName(objectName);
        frame->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: transparent; border: none; border-top: 1px solid %2;"
                           " border-radius: 0; }")
                .arg(objectName,
                     objectName == QLatin1StringView("lineHead") ? QStringLiteral("transparent") : p.border.name()));
        auto* cells = new QHBoxLayout(frame);
        cells->setContentsMargins(8, 8, 8, 8);
        cells->setSpacing(12);
        layout->addWidget(frame);
        return std::pair{frame, cells};
    };

    {
        auto [frame, cells] = makeRow(QStringLiteral("lineHead"));
        const QColor c = p.mutedForeground;
        auto* date = label(QStringLiteral("Date"), frame, 13, true, c);
        date->setFixedWidth(kDateColumn);
        cells->addWidget(date);
        cells->addWidget(label(QStringLiteral("Description"), frame, 13, true, c), 1);
        auto* category = label(QStringLiteral("Category"), frame, 13, true, c);
        category->setFixedWidth(kCategoryColumn);
        cells->addWidget(category);
        auto* amount = label(QStringLiteral("Amount"), frame, 13, true, c);
        amount->setFixedWidth(kAmountColumn);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cells->addWidget(amount);
    }

    const auto& staged = m_context.store.pendingTransactions();
    // The category list is read once and given to every editor.
    const QStringList categories = stagedListCategories(m_context.store);
    for (const qsizetype index : analysis::newestFirst(staged)) {
        const core::Transaction& t = staged[index];
        auto [frame, cells] = makeRow(QStringLiteral("lineRow"));
        frame->setProperty("lineId", t.id());
        auto* date = label(analysis::formatDate(t.date()), frame);
        date->setFixedWidth(kDateColumn);
        cells->addWidget(date);
        auto* description = new QVBoxLayout;
        description->setSpacing(1);
        auto* text = label(t.description(), frame);
        text->setWordWrap(true);
        description->addWidget(text);
        if (!t.institution().isEmpty()) {
            description->addWidget(label(t.institution(), frame, 12, false, p.mutedForeground));
        }
        cells->addLayout(description, 1);
        auto* editor = new CategoryEditor(frame);
        // The editor's object name carries the transaction id, which keeps it unique in the table.
        editor->setObjectName(QStringLiteral("categoryEditor-") + t.id());
        editor->setFixedWidth(kCategoryColumn);
        editor->setTransaction(t);
        editor->setAllCategories(categories);
        hostOnStagedList(*editor, m_context.store);
        cells->addWidget(editor);
        m_editors.append(editor);
        auto* amount =
            label(analysis::formatCurrency(t.amount()), frame, 14, true, t.amount() < 0 ? p.destructive : kGreen);
        amount->setFixedWidth(kAmountColumn);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cells->addWidget(amount);
    }
    swapIn(m_linesLayout, previous, table);
}

// Refreshes the existing editors without rebuilding them. Each editor gets its current staged
// transaction, found by id, and the current category list. An editor whose id is no longer staged
// is left untouched.
void ImportReview::updateLines()
{
    const auto& staged = m_context.store.pendingTransactions();
    QHash<QString, qsizetype> byId;
    for (qsizetype i = 0; i < staged.size(); ++i) {
        byId.insert(staged[i].id(), i);
    }
    const QStringList categories = stagedListCategories(m_context.store);
    for (auto* editor : std::as_const(m_editors)) {
        const auto it = byId.constFind(editor->transaction().id());
        if (it != byId.cend()) {
            editor->setTransaction(staged[*it]);
            editor->setAllCategories(categories);
        }
    }
}

// Runs at most once per page: m_passStarted is set before any work, so a second call returns at
// once. An empty pending list returns before the flag is set. The injected model is used when it
// has a predict function, and the rules model otherwise. The model is trained only when committed
// transactions exist. m_passDone then lets lines added later by remapping get suggestions too.
void ImportReview::runSuggestionPass()
{
    if (m_passStarted) {
        return;
    }
    auto& store = m_context.store;
    if (store.pendingTransactions().isEmpty()) {
        return;
    }
    m_passStarted = true;
    const SuggestionModel model = suggestionModel().predict ? suggestionModel() : rulesModel();
    if (!store.transactions().isEmpty()) {
        model.train(store.transactions());
    }
    applySuggestions(model, store.pendingTransactions());
    m_passDone = true;
    m_mlBadgeRow->setVisible(true);
}

// Does nothing with an untrained model. Each suggestion becomes a change that sets only the
// category of its pending line, by id. A single notification gives how many lines were changed,
// and none is shown when there were no suggestions.
void ImportReview::applySuggestions(const SuggestionModel& model, const core::TransactionList& lines)
{
    if (!model.isTrained()) {
        return;
    }
    // All predictions come from the state the model has now, before any line changes.
    const auto suggestions = analysis::suggestCategories(lines, [&model](const QString& d) {
        const auto [category, confidence] = model.predict(d);
        return analysis::Prediction{category, confidence};
    });
    for (const auto& s : suggestions) {
        core::TransactionChanges change;
        change.setCategory(s.category);
        m_context.store.updatePendingTransaction(s.id, change);
    }
    if (!suggestions.isEmpty()) {
        m_context.notifications.success(QStringLiteral("ML auto-categorized %1 transaction%2")
                                            .arg(suggestions.size())
                                            .arg(analysis::pluralS(suggestions.size())));
    }
}

// Does nothing without an import history or while a mapping dialog is open. One CSV source opens
// its mapping at once, none does nothing, and several open a menu below the button listing each
// file by name.
void ImportReview::chooseFileToMap()
{
    if (!m_context.imports || m_mappingDialog) {
        return;
    }
    const persistence::PendingImport& pending = m_context.imports->pendingImport();
    const QList<qsizetype> csv = persistence::csvSources(pending);
    if (csv.size() == 1) {
        mapColumns(csv.first());
        return;
    }
    if (csv.isEmpty()) {
        return;
    }
    // Only one menu at a time: an earlier menu is deleted later rather than at once.
    if (m_mapMenu) {
        m_mapMenu->deleteLater();
    }
    m_mapMenu = new QMenu(this);
    m_mapMenu->setObjectName(QStringLiteral("mapColumnsMenu"));
    m_mapMenu->setAttribute(Qt::WA_DeleteOnClose);
    for (const qsizetype index : csv) {
        // A menu reads "&" as a shortcut marker too.
        auto* action = m_mapMenu->addAction(literalButtonText(pending.sources[index].name));
        // Each action captures its source's index, which mapColumns checks again before use.
        connect(action, &QAction::triggered, this, [this, index] { mapColumns(index); });
    }
    m_mapMenu->popup(m_mapColumns->mapToGlobal(QPoint(0, m_mapColumns->height())));
}

// Opens the column-mapping dialog for one pending source. It returns without a dialog when there
// is no import history, a dialog is already open, the index is out of range or the source is not
// CSV.
void ImportReview::mapColumns(qsizetype source)
{
    if (!m_context.imports || m_mappingDialog) {
        return;
    }
    const persistence::PendingImport& pending = m_context.imports->pendingImport();
    if (source < 0 || source >= pending.sources.size() || !pending.sources[source].isCsv) {
        return;
    }
    const persistence::PendingImport::Source& file = pending.sources[source];
    m_mappingDialog = new CsvMappingDialog(
        file.name, import::CsvMapping(file.bytes),
        QStringLiteral("Choose what each column of this file holds; the preview shows the first rows as they will be "
                       "imported. The file's lines in this review are replaced by the lines read this way, and files "
                       "with the same header row will be read this way from now on."),
        this);
    // The file is named by its place among the import's files, which no change to the review moves.
    connect(m_mappingDialog, &CsvMappingDialog::mapped, this,
            [this, source](const import::CsvLayout& layout, const QString& headerKey,
                           const import::StatementResult& result) {
                // The history can be gone by the time the dialog reports, so it is checked again
                // here.
                if (!m_context.imports) {
                    return;
                }
                // The ids staged before the replacement tell which lines the new mapping added.
                QSet<QString> before;
                for (const auto& t : m_context.store.pendingTransactions()) {
                    before.insert(t.id());
                }
                persistence::replaceSourceLines(m_context.store, *m_context.imports, source, result);
                // The layout is saved under the header key only when a layout store exists and the
                // key is non-empty. A failed save is reported, but the replaced lines stay.
                if (m_context.csvLayouts && !headerKey.isEmpty()) {
                    if (const core::Status saved = m_context.csvLayouts->save(headerKey, layout); !saved) {
                        m_context.notifications.error(QStringLiteral("Could not remember this column layout: ") +
                                                      saved.error());
                    }
                }
                // The new lines get the suggestions every staged line got on arrival.
                core::TransactionList added;
                for (const auto& t : m_context.store.pendingTransactions()) {
                    if (!before.contains(t.id())) {
                        added.append(t);
                    }
                }
                // Before the first pass has finished, the new lines are left to it; afterwards
                // they get the same model choice the pass uses.
                if (m_passDone && !added.isEmpty()) {
                    applySuggestions(suggestionModel().predict ? suggestionModel() : rulesModel(), added);
                }
                // If the remapped file leaves nothing staged, the pending import is cleared as
                // well.
                if (m_context.store.pendingTransactions().isEmpty()) {
                    m_context.notifications.info(
                        QStringLiteral("All transactions in these files already exist in your data"));
                    m_context.imports->clearPendingImport();
                }
            });
    m_mappingDialog->open();
}

// Returns the existing dialog if one is still alive, so repeated Cancel clicks do not stack
// dialogs. The message counts the pending lines at the moment it opens. Discard clears the staged
// lines and the pending import, then leaves for "/dashboard"; Keep Reviewing only closes the
// dialog.
StyledDialog* ImportReview::openDiscardDialog()
{
    if (m_discardDialog) {
        return m_discardDialog;
    }
    const qsizetype count = m_context.store.pendingTransactions().size();
    auto* dialog =
        new StyledDialog(QStringLiteral("Discard import?"),
                         QStringLiteral("This will discard %1 pending transaction%2. This action cannot be undone.")
                             .arg(count)
                             .arg(analysis::pluralS(count)),
                         this);
    dialog->setObjectName(QStringLiteral("discardDialog"));
    auto* keep = dialog->addButton(QStringLiteral("Keep Reviewing"), QStringLiteral("keepReviewing"));
    auto* discard =
        dialog->addButton(QStringLiteral("Discard"), QStringLiteral("confirmDiscard"), QStringLiteral("destructive"));
    connect(keep, &QPushButton::clicked, dialog, &QDialog::close);
    connect(discard, &QPushButton::clicked, this, [this, dialog] {
        dialog->close();
        m_context.store.clearPendingTransactions();
        if (m_context.imports) {
            m_context.imports->clearPendingImport();
        }
        m_context.navigation.navigate(QStringLiteral("/dashboard"));
    });
    m_discardDialog = dialog;
    dialog->open();
    return dialog;
}

// Does nothing when no lines are staged. The count is read before committing. With an import
// history the commit goes through persistence::commitImport; otherwise it goes straight to the
// store.
void ImportReview::commit()
{
    auto& store = m_context.store;
    const qsizetype count = store.pendingTransactions().size();
    if (count == 0) {
        return;
    }
    if (m_context.imports) {
        persistence::commitImport(store, *m_context.imports);
    } else {
        store.commitPendingTransactions();
    }
    // Said once the lines are on disk: a notice of success for lines the data file refused would
    // hide that they are lost when Tarnwick closes.
    Notifications* notifications = &m_context.notifications;
    // The callback holds the notifications pointer and the count, not the page, since the
    // navigation below can replace the page before the save finishes.
    store.whenSaved(notifications, [notifications, count](bool stored, const QString& problem) {
        if (stored) {
            notifications->success(QStringLiteral("Saved %1 new transactions").arg(count));
        } else {
            notifications->error(
                QStringLiteral("Added %1 new transactions, but they could not be saved: %2").arg(count).arg(problem));
        }
    });
    // Navigation does not wait for the save result.
    m_context.navigation.navigate(QStringLiteral("/dashboard"));
}

} // namespace ui
