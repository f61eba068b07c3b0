/*
 * Builds the Dashboard card that offers an auto-categorization run. It holds a tinted badge, a
 * title, a status line, a warning line that shows only when it has text, and the run button. The
 * constructor lays the card out once. After that the owner calls setTexts and setBusy whenever the
 * models' status or the run's state changes. The card itself starts nothing: a press of its button
 * only goes out as runRequested.
 */
#include "ui/pages/dashboard/AutoCategorizeCard.h"

#include "ui/components/Cards.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

AutoCategorizeCard::AutoCategorizeCard(QWidget* parent)
    : QFrame(parent)
{
    const BasePalette& p = basePalette();
    setObjectName(QStringLiteral("autoCategorizeCard"));
    QColor tint = p.primary;
    // The tint is the primary colour at 8% opacity and is used only for the badge's round
    // background; the frame keeps the plain card colour.
    tint.setAlphaF(0.08f);
    // The object-name selector keeps the frame rule off the child widgets, and the second rule
    // clears the labels' backgrounds so they sit on the card colour.
    setStyleSheet(QStringLiteral("QFrame#autoCategorizeCard { background: %1; border: 1px solid %2;"
                                 " border-radius: 16px; }"
                                 "QFrame#autoCategorizeCard QLabel { background: transparent; }")
                      .arg(p.card.name(), p.border.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(14);

    auto* badge = new QLabel(this);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    // HexArgb keeps the alpha in the colour's name, where a plain name() would drop it and paint
    // the badge opaque; a radius of 20 on a 40×40 label makes a circle.
    badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 20px; }").arg(tint.name(QColor::HexArgb)));
    badge->setPixmap(iconPixmap(QStringLiteral("sparkles"), p.primary, 20, devicePixelRatioF()));
    row->addWidget(badge, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = textLabel(QStringLiteral("Auto-Categorize Transactions"), this, 15, true);
    title->setObjectName(QStringLiteral("autoCategorizeTitle"));
    texts->addWidget(title);
    m_status = textLabel(QString(), this, 13, false, p.mutedForeground);
    m_status->setObjectName(QStringLiteral("autoCategorizeStatus"));
    m_status->setWordWrap(true);
    texts->addWidget(m_status);
    m_warning = textLabel(QString(), this, 13, false, QColor(0xb4, 0x53, 0x09));
    m_warning->setObjectName(QStringLiteral("autoCategorizeWarning"));
    m_warning->setWordWrap(true);
    // Starts hidden; setTexts shows it only when a warning arrives.
    m_warning->hide();
    texts->addWidget(m_warning);
    row->addLayout(texts, 1);

    m_run = new QPushButton(icon(QStringLiteral("wand"), p.primaryForeground, 16),
                            categorization::kRunButtonLabel.toString(), this);
    m_run->setObjectName(QStringLiteral("runAutoCategorize"));
    m_run->setProperty("variant", QStringLiteral("primary"));
    m_run->setCursor(Qt::PointingHandCursor);
    m_run->setMinimumHeight(36);
    connect(m_run, &QPushButton::clicked, this, &AutoCategorizeCard::runRequested);
    row->addWidget(m_run, 0, Qt::AlignVCenter);
}

void AutoCategorizeCard::setTexts(const categorization::AutoCategorizeCardTexts& texts)
{
    m_status->setText(texts.status);
    m_warning->setText(texts.warning);
    // An empty warning hides the line, so the card keeps no blank row for it.
    m_warning->setVisible(!texts.warning.isEmpty());
}

void AutoCategorizeCard::setBusy(bool running, bool retraining)
{
    // The label follows only `running`: during a retraining alone the button still reads as the
    // run label, but it is greyed out.
    m_run->setText(running ? categorization::kRunningButtonLabel.toString()
                           : categorization::kRunButtonLabel.toString());
    // No run can be asked for while one goes on or while the AI model retrains.
    m_run->setEnabled(!running && !retraining);
}

} // namespace ui
