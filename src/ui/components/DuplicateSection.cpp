/*
 * Lists the lines an import left out as a table that folds away and builds its rows only when
 * needed. setLines stores the lines and marks the rows stale. setOpen shows or hides the table and
 * calls rebuild on the first open after that. rebuild puts a heading row and a "Show N more"
 * button in place, and addRows inserts the lines in batches just above that button, with m_shown
 * counting the rows made and m_built saying whether they match m_lines. Each row's buttons emit
 * importAnyway with the line's id or showMatch with the whole line. showMatchingLine opens a
 * separate dialog, deleted when it closes, with the matched line's non-empty fields.
 */
#include "ui/components/DuplicateSection.h"

#include "analysis/Formats.h"
#include "ui/components/ButtonText.h"
#include "ui/components/Cards.h"
#include "ui/components/StyledDialog.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {
// Pixel widths shared by the heading and every row, so the fixed columns line up; description and
// reason split the rest of the width by stretch 3 to 4.
constexpr int kDateColumn = 110;
constexpr int kAmountColumn = 110;
constexpr int kActionColumn = 140;
// Rows made per batch: the first open makes up to 100, and each press of the more button makes up
// to 100 more.
constexpr qsizetype kRowsAtATime = 100;

// The matched line on one line (date, description and amount joined by middle dots), used as the
// link's text.
QString matchText(const core::Transaction& match)
{
    return analysis::formatDate(match.date()) + QStringLiteral(" · ") + match.description() + QStringLiteral(" · ") +
           analysis::formatCurrency(match.amount());
}
} // namespace

DuplicateSection::DuplicateSection(QWidget* parent)
    : QFrame(parent)
{
    // The object name lets the frame selector below style only this frame and not the widgets
    // inside it.
    setObjectName(QStringLiteral("duplicateSection"));
    const BasePalette& p = basePalette();
    setStyleSheet(
        QStringLiteral("QFrame#duplicateSection { background: %1; border: 1px solid %2; border-radius: 16px; }")
            .arg(p.card.name(), p.border.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(4);
    m_toggle = new QPushButton(this);
    m_toggle->setObjectName(QStringLiteral("duplicateToggle"));
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; text-align: left;"
                                           " padding: 8px 6px; font-size: 15px; font-weight: 600; color: %1; }"
                                           "QPushButton:hover { background: %2; border-radius: 8px; }")
                                .arg(p.cardForeground.name(), p.muted.name()));
    // The heading only flips the fold; setOpen decides whether rows must be built.
    connect(m_toggle, &QPushButton::clicked, this, [this] { setOpen(!m_open); });
    layout->addWidget(m_toggle);
    m_table = new QWidget(this);
    m_table->setObjectName(QStringLiteral("duplicateTable"));
    // One sheet for every row: a sheet per row would be parsed again for each of them.
    m_table->setStyleSheet(
        QStringLiteral("QWidget#duplicateRow, QWidget#duplicateHeading { border-bottom: 1px solid %1; }"
                       "QPushButton#matchLink { background: transparent; border: none; padding: 0; text-align: left;"
                       " color: %2; text-decoration: underline; font-size: 12px; }")
            .arg(p.border.name(), p.primary.name()));
    m_tableLayout = new QVBoxLayout(m_table);
    m_tableLayout->setContentsMargins(6, 0, 6, 6);
    m_tableLayout->setSpacing(0);
    layout->addWidget(m_table);
    // Starts folded, so nothing is built until setOpen(true).
    m_table->hide();
}

void DuplicateSection::setHeadingVisible(bool visible)
{
    m_toggle->setVisible(visible);
    // Without its heading the table sits in the page's own card: no second frame around it.
    if (!visible) {
        // Replaces the whole sheet, which drops the card background and border along with the
        // frame.
        setStyleSheet(QStringLiteral("QFrame#duplicateSection { background: transparent; border: none; }"));
        layout()->setContentsMargins(0, 0, 0, 0);
    }
}

void DuplicateSection::setOpen(bool open)
{
    m_open = open;
    const BasePalette& p = basePalette();
    // The chevron points down when open and right when folded.
    m_toggle->setIcon(
        icon(open ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"), p.cardForeground, 16));
    m_table->setVisible(open);
    // Builds only when open and stale. A folded section with thousands of lines makes no rows, and
    // reopening an unchanged section keeps its rows and how many were shown.
    if (open && !m_built) {
        rebuild();
    }
}

void DuplicateSection::setLines(const QList<analysis::LeftOutLine>& lines)
{
    m_lines = lines;
    // The heading counts every line, not just the rows shown so far.
    m_toggle->setText(analysis::alreadyInListHeading(lines.size()));
    // Marks the rows stale and applies the current fold again: if open they are rebuilt at once,
    // if folded on the next open.
    m_built = false;
    setOpen(m_open);
}

void DuplicateSection::rebuild()
{
    const BasePalette& p = basePalette();
    // Empties the table, deleting each row and the old more button along with their layout items;
    // the heading is made again below.
    while (QLayoutItem* item = m_tableLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Makes a row with the shared margins and spacing. The heading differs only in its object
    // name, which the table's sheet gives the same bottom border.
    const auto rowWidget = [this, &p](bool heading) {
        auto* row = new QWidget(m_table);
        row->setObjectName(heading ? QStringLiteral("duplicateHeading") : QStringLiteral("duplicateRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 8, 4, 8);
        layout->setSpacing(12);
        return std::pair{row, layout};
    };
    {
        auto [row, layout] = rowWidget(true);
        // Adds one heading label: a width above zero fixes it to that column's constant, otherwise
        // the stretch shares out the free width as the rows' columns do.
        const auto head = [&](const QString& text, int width, int stretch) {
            auto* l = textLabel(text, row, 12, true, p.mutedForeground);
            if (width > 0) {
                l->setFixedWidth(width);
            }
            layout->addWidget(l, stretch);
        };
        head(QStringLiteral("Date"), kDateColumn, 0);
        head(QStringLiteral("Description"), 0, 3);
        head(QStringLiteral("Amount"), kAmountColumn, 0);
        head(QStringLiteral("Why it was left out"), 0, 4);
        // An empty heading over the action column keeps that column's width reserved so the
        // heading lines up with the buttons.
        head(QString(), kActionColumn, 0);
        m_tableLayout->addWidget(row);
    }
    // Reset before the first batch, so addRows starts at m_lines[0].
    m_shown = 0;
    m_built = true;
    m_more = new QPushButton(m_table);
    m_more->setObjectName(QStringLiteral("moreDuplicates"));
    m_more->setProperty("variant", QStringLiteral("outline"));
    m_more->setCursor(Qt::PointingHandCursor);
    connect(m_more, &QPushButton::clicked, this, [this] { addRows(kRowsAtATime); });
    // The more button stays last in the layout; addRows inserts every row in front of it.
    m_tableLayout->addWidget(m_more, 0, Qt::AlignLeft);
    addRows(kRowsAtATime);
}

void DuplicateSection::addRows(qsizetype count)
{
    const BasePalette& p = basePalette();
    const auto rowWidget = [this]() {
        auto* row = new QWidget(m_table);
        row->setObjectName(QStringLiteral("duplicateRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 8, 4, 8);
        layout->setSpacing(12);
        return std::pair{row, layout};
    };
    // The table stays hidden while the batch is added and is shown again after the loop.
    m_table->hide();
    // Clamped to the list's size: with 250 lines, 200 shown and a count of 100, end is 250, so the
    // last batch makes 50 rows.
    const qsizetype end = std::min(m_lines.size(), m_shown + count);
    for (; m_shown < end; ++m_shown) {
        const analysis::LeftOutLine& left = m_lines[m_shown];
        auto [row, layout] = rowWidget();
        // Tags the row with its line's id.
        row->setProperty("lineId", left.line.id());
        auto* date = textLabel(analysis::formatDate(left.line.date()), row);
        date->setFixedWidth(kDateColumn);
        layout->addWidget(date, 0, Qt::AlignTop);
        auto* description = new QWidget(row);
        auto* descriptionLayout = new QVBoxLayout(description);
        descriptionLayout->setContentsMargins(0, 0, 0, 0);
        descriptionLayout->setSpacing(2);
        descriptionLayout->addWidget(new ElidedLabel(left.line.description(), description));
        // A second, muted line names the file, but only when the line has one.
        if (!left.file.isEmpty()) {
            descriptionLayout->addWidget(new ElidedLabel(left.file, description, 12, false, p.mutedForeground));
        }
        descriptionLayout->addStretch(1);
        layout->addWidget(description, 3);
        auto* amount = textLabel(analysis::formatCurrency(left.line.amount()), row, 14, true,
                                 left.line.amount() < 0 ? p.destructive : QColor(0x16, 0xa3, 0x4a));
        amount->setFixedWidth(kAmountColumn);
        layout->addWidget(amount, 0, Qt::AlignTop);
        auto* why = new QWidget(row);
        auto* whyLayout = new QVBoxLayout(why);
        whyLayout->setContentsMargins(0, 0, 0, 0);
        whyLayout->setSpacing(2);
        auto* reason = textLabel(analysis::reasonText(left), why);
        reason->setObjectName(QStringLiteral("duplicateReason"));
        reason->setWordWrap(true);
        whyLayout->addWidget(reason);
        // The link takes the width of its column, not of its text: a long description would
        // otherwise squeeze the other columns down to nothing.
        auto* link = new QPushButton(literalButtonText(matchText(left.match)), why);
        link->setObjectName(QStringLiteral("matchLink"));
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(QStringLiteral("Show the line already in your list"));
        link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Captures `left` by value, so the emitted line is a copy that stays valid after setLines
        // replaces m_lines.
        connect(link, &QPushButton::clicked, this, [this, left] { emit showMatch(left); });
        whyLayout->addWidget(link);
        whyLayout->addStretch(1);
        // No alignment here: an aligned item loses the wrapped reason's height for its width, and
        // the row would cut the reason's last line off.
        layout->addWidget(why, 4);
        auto* anyway = new QPushButton(QStringLiteral("Import anyway"), row);
        anyway->setObjectName(QStringLiteral("importAnyway"));
        anyway->setProperty("variant", QStringLiteral("outline"));
        anyway->setCursor(Qt::PointingHandCursor);
        anyway->setFixedWidth(kActionColumn);
        // Only the id string is captured, by value.
        connect(anyway, &QPushButton::clicked, this, [this, id = left.line.id()] { emit importAnyway(id); });
        layout->addWidget(anyway, 0, Qt::AlignTop);
        // count() - 1 is the more button's index: a heading, three rows and the button give a
        // count of 5, so the new row goes in at 4, just above the button.
        m_tableLayout->insertWidget(m_tableLayout->count() - 1, row);
    }
    // Shown at once, and laid out once for all the new rows rather than once per row.
    m_table->setVisible(m_open);

    // With 250 lines the button reads "Show 100 more" after the first batch and "Show 50 more"
    // after the second, then hides at 250.
    const qsizetype remaining = m_lines.size() - m_shown;
    m_more->setVisible(remaining > 0);
    m_more->setText(QStringLiteral("Show %1 more").arg(std::min(remaining, kRowsAtATime)));
}

void showMatchingLine(const analysis::LeftOutLine& line, QWidget* parent)
{
    const core::Transaction& m = line.match;
    // The reason text becomes the dialog's description; StyledDialog deletes the dialog when it
    // closes.
    auto* dialog = new StyledDialog(QStringLiteral("Already in your list"), analysis::reasonText(line), parent);
    dialog->setObjectName(QStringLiteral("matchingLineDialog"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    int row = 0;
    // Skips empty values and moves to the next row only for a field that is shown, so the grid has
    // no gaps: a line with no category and no reference id fills rows 0 to 3.
    const auto add = [&](const QString& name, const QString& value) {
        if (value.isEmpty()) {
            return;
        }
        grid->addWidget(StyledDialog::fieldLabel(name, dialog), row, 0);
        auto* v = textLabel(value, dialog);
        // Selectable, so a value can be copied out.
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(v, row++, 1);
    };
    add(QStringLiteral("Date"), analysis::formatDate(m.date()));
    add(QStringLiteral("Description"), m.description());
    add(QStringLiteral("Category"), m.category());
    add(QStringLiteral("Amount"), analysis::formatCurrency(m.amount()));
    add(QStringLiteral("Institution"), m.institution());
    add(QStringLiteral("Reference id"), m.transactionId());
    dialog->body()->addLayout(grid);
    auto* close = dialog->addButton(QStringLiteral("Close"), QStringLiteral("closeMatch"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    // open() shows it modal without blocking the caller.
    dialog->open();
}

} // namespace ui
