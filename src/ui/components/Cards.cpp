/*
 * Builds the pages' basic widgets: plain-text labels coloured through their palette, icon labels,
 * a label that elides and paints its own text, titled cards, description cells and coloured amount
 * labels. An invalid colour passed in falls back to the base palette's card foreground.
 * setDescriptionCell refills a cell made by descriptionCell by finding its two labels through the
 * object names descriptionCell gave them, so those names tie the two together. amountLabel and
 * showAmount share their colouring through amountColor.
 */
#include "ui/components/Cards.h"

#include "analysis/Formats.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

QLabel* textLabel(const QString& text, QWidget* parent, int pixelSize, bool bold, const QColor& color)
{
    auto* l = new QLabel(text, parent);
    // Plain text, so a description holding markup such as "<b>" shows as typed.
    l->setTextFormat(Qt::PlainText);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    l->setFont(font);
    // A palette rather than a style sheet: pages make hundreds of these.
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color.isValid() ? color : basePalette().cardForeground);
    l->setPalette(palette);
    return l;
}

QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // Without a parent the pixmap is drawn at a device pixel ratio of 1.0.
    l->setPixmap(iconPixmap(name, color, size, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

// The colour is resolved once, here; a later change of the base palette does not reach an existing
// label.
ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, int pixelSize, bool bold, const QColor& color)
    : QFrame(parent)
    , m_text(text)
    , m_color(color.isValid() ? color : basePalette().cardForeground)
{
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    setFont(f);
    setToolTip(text);
    // Expanding width lets the label take its column's room; the fixed height keeps it to one
    // line.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    // An unchanged text returns early, sparing a relayout and a repaint.
    if (text == m_text) {
        return;
    }
    m_text = text;
    setToolTip(text);
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up, and a pixel more: the text is drawn at fractional widths, and a hint rounded down
    // would make the label cut its own text.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The minimum is room for two letters and an ellipsis, so even a narrow column shows the start
    // of the text.
    return {fontMetrics().horizontalAdvance(QStringLiteral("Wi…")), fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    const QRect r = contentsRect();
    // Elision is done at paint time against the current contents width, so a resize needs no extra
    // bookkeeping; m_text and the tool tip keep the whole text.
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(m_text, Qt::ElideRight, r.width()));
}

Card::Card(const QString& objectName, const QString& title, QWidget* parent)
    : QFrame(parent)
{
    const BasePalette& p = basePalette();
    setObjectName(objectName);
    // The selector names this card's object name so the rule does not cascade into child frames;
    // objectName "summary" gives "QFrame#summary { … }".
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                      .arg(objectName, p.card.name(), p.border.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(4);
    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(8);
    m_title = textLabel(title, this, 16, true);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    m_titleRow->addWidget(m_title);
    m_hint = textLabel(QString(), this, 12, false, p.mutedForeground);
    // Hint and caption start hidden; their setters show them only for non-empty text, so an unused
    // one takes no room.
    m_hint->hide();
    m_titleRow->addWidget(m_hint, 0, Qt::AlignBottom);
    m_titleRow->addStretch(1);
    layout->addLayout(m_titleRow);
    m_caption = textLabel(QString(), this, 13, false, p.mutedForeground);
    m_caption->setObjectName(QStringLiteral("cardCaption"));
    m_caption->hide();
    layout->addWidget(m_caption);
    layout->addSpacing(10);
    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    layout->addLayout(m_body);
    // A card stretched by its row keeps its content at the top.
    layout->addStretch(1);
}

void Card::setCaption(const QString& caption)
{
    m_caption->setText(caption);
    m_caption->setVisible(!caption.isEmpty());
}

void Card::setTitleHint(const QString& hint)
{
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
}

QWidget* descriptionCell(const core::Transaction& t, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* description = new ElidedLabel(t.description(), cell, 14, true);
    description->setObjectName(QStringLiteral("lineDescription"));
    layout->addWidget(description);
    auto* institution = new ElidedLabel(t.institution(), cell, 12, false, basePalette().mutedForeground);
    institution->setObjectName(QStringLiteral("lineInstitution"));
    // An empty institution hides its line, leaving the description alone in the cell.
    institution->setVisible(!t.institution().isEmpty());
    layout->addWidget(institution);
    return cell;
}

void setDescriptionCell(QWidget* cell, const core::Transaction& t)
{
    // A cell not made by descriptionCell has no such children and is left unchanged.
    if (auto* description = cell->findChild<ElidedLabel*>(QStringLiteral("lineDescription"))) {
        description->setText(t.description());
    }
    if (auto* institution = cell->findChild<ElidedLabel*>(QStringLiteral("lineInstitution"))) {
        institution->setText(t.institution());
        institution->setVisible(!t.institution().isEmpty());
    }
}

QColor amountColor(double amount)
{
    // Zero counts as incoming: 0.00 shows in green, -0.01 in the destructive red.
    return amount < 0 ? basePalette().destructive : QColor(0x16, 0xa3, 0x4a);
}

QLabel* amountLabel(double amount, QWidget* parent)
{
    auto* l = textLabel(QString(), parent, 14, true);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showAmount(l, amount);
    return l;
}

void showAmount(QLabel* label, double amount)
{
    // Text and colour are set together, so a reused label never shows one amount in another
    // amount's colour.
    label->setText(analysis::formatCurrency(amount));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, amountColor(amount));
    label->setPalette(palette);
}

} // namespace ui
