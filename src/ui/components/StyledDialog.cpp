/*
 * Builds the shared dialog frame. The constructor sets deletion on close, modality and one style
 * sheet for fields and button variants, then stacks the title, the description, a body that takes
 * the spare height and a bottom row of buttons. Callers fill body() and call addButton, which
 * appends after a leading stretch so the buttons sit at the right. badge and fieldLabel are static
 * helpers that make styled labels for any parent.
 */
#include "ui/components/StyledDialog.h"

#include "ui/theme/Themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {
// `c` at half strength over the card, as an opaque colour.
QColor fadedOnCard(const QColor& c, const QColor& card)
{
    // Averages each channel with the card's and ignores alpha: (0.8, 0.2, 0.2) over white (1, 1,
    // 1) gives (0.9, 0.6, 0.6).
    return QColor::fromRgbF((c.redF() + card.redF()) / 2, (c.greenF() + card.greenF()) / 2,
                            (c.blueF() + card.blueF()) / 2);
}
} // namespace

StyledDialog::StyledDialog(const QString& title, const QString& description, QWidget* parent)
    : QDialog(parent)
{
    const BasePalette& p = basePalette();
    // The dialog is deleted once closed, so a caller's pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(460);
    // %5 is used twice: a disabled destructive button keeps its foreground while its background
    // fades through fadedOnCard. A disabled primary button uses a lightened primary.
    setStyleSheet(
        QStringLiteral("QDialog { background: %1; }"
                       "QLineEdit, QComboBox { background: %1; border: 1px solid %2; border-radius: 8px;"
                       " padding: 6px 10px; min-height: 20px; }"
                       "QLineEdit:focus, QComboBox:focus { border: 1px solid %3; }"
                       "QComboBox::drop-down { border: none; width: 28px; }"
                       "QComboBox::down-arrow { image: url(:/icons/chevron-down.svg); width: 14px; height: 14px; }"
                       "QPushButton[variant=\"destructive\"] { background: %4; color: %5; }"
                       "QPushButton:disabled { color: %6; }"
                       "QPushButton[variant=\"primary\"]:disabled { background: %7; color: %8; }"
                       "QPushButton[variant=\"destructive\"]:disabled { background: %9; color: %5; }")
            .arg(p.card.name(), p.input.name(), p.ring.name(), p.destructive.name(), p.destructiveForeground.name(),
                 p.mutedForeground.name(), p.primary.lighter(125).name(), p.primaryForeground.name(),
                 fadedOnCard(p.destructive, p.card).name()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    // Plain text, so a title with markup characters shows them literally.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setPixelSize(18);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);

    m_description = new QLabel(description, this);
    m_description->setObjectName(QStringLiteral("dialogDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setStyleSheet(QStringLiteral("color: %1;").arg(p.mutedForeground.name()));
    // Hidden when empty, so an empty description takes no room in the layout.
    m_description->setVisible(!description.isEmpty());
    layout->addWidget(m_description);

    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    // Stretch 1 gives the body the spare height, which keeps the buttons at the bottom.
    layout->addLayout(m_body, 1);

    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    // The stretch comes before any button, so every button added later sits at the right.
    m_buttons->addStretch(1);
    layout->addSpacing(4);
    layout->addLayout(m_buttons);
}

QPushButton* StyledDialog::addButton(const QString& text, const QString& objectName, const QString& variant)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    // An empty variant falls back to "outline".
    button->setProperty("variant", variant.isEmpty() ? QStringLiteral("outline") : variant);
    // Not auto-default, so a button does not become the default that Enter presses just because it
    // has focus.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    m_buttons->addWidget(button);
    return button;
}

QLabel* StyledDialog::badge(const QString& text, QWidget* parent, bool outlined)
{
    const BasePalette& p = basePalette();
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(outlined ? QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3;"
                                                   " border-radius: 9px; padding: 2px 9px; font-size: 12px; }")
                                        .arg(p.card.name(), p.foreground.name(), p.border.name())
                                  : QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px;"
                                                   " padding: 2px 9px; font-size: 12px; font-weight: 600; }")
                                        .arg(p.secondary.name(), p.secondaryForeground.name()));
    // Maximum keeps the badge no wider than its text inside a layout.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

QLabel* StyledDialog::fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(13);
    label->setFont(font);
    return label;
}

} // namespace ui
