/*
 * Shows the saved CSV column layouts as a card: a heading and hint built once, then one row per
 * layout, rebuilt by setLayouts whenever it is called. Each row shows the readable header-row
 * text, elided to fit and whole in its tooltip, beside a button that emits deleteRequested with
 * that row's header key. The card itself deletes nothing, so the owner must remove the layout and
 * call setLayouts again.
 */
#include "ui/pages/upload/SavedLayoutsCard.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

SavedLayoutsCard::SavedLayoutsCard(QWidget* parent)
    : QFrame(parent)
{
    const BasePalette& p = basePalette();
    setObjectName(QStringLiteral("savedLayoutsCard"));
    // The object-name selector limits the frame style to this card, so child widgets do not take
    // its border. Labels are made transparent so the card's background shows through them.
    setStyleSheet(
        QStringLiteral("QFrame#savedLayoutsCard { background: %1; border: 1px solid %2; border-radius: 16px; }"
                       "QLabel { background: transparent; }")
            .arg(p.card.name(), p.border.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 18, 28, 18);
    layout->setSpacing(8);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(iconPixmap(QStringLiteral("file-spreadsheet"), p.primary, 20, devicePixelRatioF()));
    headingRow->addWidget(iconLabel);
    auto* heading = new QLabel(QStringLiteral("Saved layouts"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(p.cardForeground.name()));
    headingRow->addWidget(heading, 1);
    layout->addLayout(headingRow);

    auto* hint = new QLabel(QStringLiteral("CSV files with one of these header rows are read with the columns you "
                                           "chose for it."),
                            this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(p.mutedForeground.name()));
    layout->addWidget(hint);

    // m_rows holds only the layout rows, so setLayouts can empty it without touching the heading
    // or the hint.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    layout->addLayout(m_rows);
}

void SavedLayoutsCard::setLayouts(const persistence::SavedCsvLayoutList& layouts)
{
    const BasePalette& p = basePalette();
    // takeAt(0) returns null once the layout is empty, which ends the loop. Deleting the row
    // widget also deletes its label and button; the layout item itself is deleted separately.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Newest first: the layout just chosen is the one a user looks for.
    for (auto it = layouts.crbegin(); it != layouts.crend(); ++it) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("savedLayout"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        const QString text = persistence::headerKeyText(it->headerKey);
        auto* label = new QLabel(row);
        label->setTextFormat(Qt::PlainText);
        label->setToolTip(text);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(p.cardForeground.name()));
        // Elided to 560 pixels in the label's own font; the full text stays reachable through the
        // tooltip set above.
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, 560));
        rowLayout->addWidget(label, 1);
        auto* remove = new QPushButton(icon(QStringLiteral("trash"), p.mutedForeground, 16), {}, row);
        remove->setObjectName(QStringLiteral("deleteLayout"));
        remove->setAccessibleName(QStringLiteral("Delete layout"));
        remove->setToolTip(QStringLiteral("Delete layout"));
        remove->setProperty("variant", QStringLiteral("outline"));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setFixedSize(30, 30);
        // The key is captured by value, so the signal still names the right layout after the list
        // passed in is gone.
        connect(remove, &QPushButton::clicked, this, [this, key = it->headerKey] { emit deleteRequested(key); });
        rowLayout->addWidget(remove);
        m_rows->addWidget(row);
    }
}

} // namespace ui
