/*
 * Builds the screen for a location no route matches. A fixed-width white card with a drop shadow
 * sits centred between two stretches, over a light gradient that paintEvent draws behind it. The
 * card stacks a pulsing alert disc, the "404" heading, a title, an explanation and a "Go Home"
 * button that navigates to "/". After construction the only thing that changes is PulsingAlert,
 * which runs its own endless animation and repaints on each value.
 */
#include "ui/pages/NotFound.h"

#include "ui/shell/Navigation.h"
#include "ui/theme/Icons.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ui {

namespace {
const QColor kRed(0xef, 0x44, 0x44);
const QColor kBlue(0x25, 0x63, 0xeb);
const QColor kText(0x0f, 0x17, 0x2a);
const QColor kMutedText(0x47, 0x55, 0x69);

// The red alert icon on a disc whose colour breathes slowly.
class PulsingAlert final : public QWidget
{
public:
    // The animation is a child of this widget, so it is destroyed with the widget.
    explicit PulsingAlert(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(96, 96);
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        // The key value at the halfway point makes each cycle rise from 0 to 1 in the first second
        // and fall back to 0 in the next. Because of this the loop shows no jump where it
        // restarts.
        animation->setKeyValueAt(0.5, 1.0);
        animation->setEndValue(0.0);
        animation->setDuration(2000);
        // A loop count of -1 repeats the animation for as long as it exists.
        animation->setLoopCount(-1);
        // Each new value is stored and a repaint is scheduled. paintEvent reads only m_phase, so
        // this is the one path that changes the disc's colour.
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_phase = v.toDouble();
            update();
        });
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = kRed;
        // The disc's opacity runs from 0.10 at phase 0 to 0.18 at phase 1. At phase 0.5, for
        // example, it is 0.10 + 0.08 × 0.5 = 0.14.
        disc.setAlphaF(static_cast<float>(0.10 + 0.08 * m_phase));
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(rect());
        // The icon is requested at the widget's device pixel ratio and then centred. On the
        // 96-pixel square the 48-pixel icon starts at (96 − 48) / 2 = 24 on each axis.
        const QPixmap alert = iconPixmap(QStringLiteral("alert-circle"), kRed, 48, devicePixelRatioF());
        painter.drawPixmap((width() - 48) / 2, (height() - 48) / 2, alert);
    }

private:
    // Current animation value between 0 and 1. It stays 0 until the first valueChanged arrives.
    double m_phase = 0;
};
} // namespace

NotFound::NotFound(AppContext& context, const RouteMatch& route, QWidget* parent) : Page(context, route, parent)
{
    setObjectName(QStringLiteral("notFoundPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 48, 24, 48);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("notFoundCard"));
    // The selector names the card's object, so the white background and rounded corners do not
    // cascade into the labels and button inside it.
    card->setStyleSheet(QStringLiteral("QFrame#notFoundCard { background: white; border-radius: 16px; }"));
    card->setFixedWidth(440);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(15, 23, 42, 40));
    // Once installed, the effect belongs to the card and draws the soft shadow below it, offset 8
    // pixels down.
    card->setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    layout->addWidget(new PulsingAlert(card), 0, Qt::AlignHCenter);

    // Makes a centred, word-wrapped label inside the card with the given pixel size, weight and
    // colour. The transparent background lets the card's white show through.
    const auto label = [card](const QString& text, int px, bool bold, const QColor& color) {
        auto* l = new QLabel(text, card);
        QFont f = l->font();
        f.setPixelSize(px);
        f.setBold(bold);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
        return l;
    };
    layout->addSpacing(8);
    layout->addWidget(label(QStringLiteral("404"), 56, true, kText));
    layout->addWidget(label(QStringLiteral("Page Not Found"), 22, true, kText));
    layout->addWidget(label(QStringLiteral("Sorry, the page you are looking for doesn't exist.\nIt may have been moved or deleted."),
                            15, false, kMutedText));
    layout->addSpacing(12);

    auto* home = new QPushButton(QStringLiteral("Go Home"), card);
    home->setObjectName(QStringLiteral("goHomeButton"));
    home->setIcon(icon(QStringLiteral("home"), Qt::white, 16));
    home->setCursor(Qt::PointingHandCursor);
    home->setFixedHeight(40);
    home->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 0 20px; }"
                                       "QPushButton:hover { background: %2; }")
                            .arg(kBlue.name(), kBlue.darker(115).name()));
    // Navigation goes through the shared context, so the shell decides what replaces this page.
    connect(home, &QPushButton::clicked, this, [this] { m_context.navigation.navigate(QStringLiteral("/")); });
    layout->addWidget(home, 0, Qt::AlignHCenter);

    // Equal stretches above and below centre the card vertically in whatever height the page is
    // given.
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

// Paints a diagonal gradient from the top-left corner to the bottom-right corner behind the card.
// Its colours are fixed and do not follow the theme.
void NotFound::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(0xf8, 0xfa, 0xfc));
    gradient.setColorAt(1, QColor(0xe2, 0xe8, 0xf0));
    painter.fillRect(rect(), gradient);
}

} // namespace ui
