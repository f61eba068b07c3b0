/*
 * Paints a faint ring with a 100-degree arc that a timer turns only while the widget is shown.
 */
#include "ui/components/Spinner.h"

#include <QPainter>

namespace ui {

Spinner::Spinner(QColor color, int size, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms tick: one full turn takes 45 ticks, about 0.72 s.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*)
{
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is an eighth of the width and the circle is inset by it: a size of 24 gives a pen
    // of 3 and an 18-pixel circle, so the stroke stays inside.
    const qreal pen = width() / 8.0;
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor faint = m_color;
    faint.setAlphaF(0.2f);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(r);
    painter.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree; the negated start makes the arc move clockwise
    // as m_angle grows.
    painter.drawArc(r, -m_angle * 16, 100 * 16);
}

} // namespace ui
