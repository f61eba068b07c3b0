/*
 * Paints a row of filled circles, one per colour, each shifted by two thirds of the diameter so
 * that neighbours overlap. The size hint follows the number of colours, so a layout makes room as
 * the list changes.
 */
#include "ui/components/ColorDots.h"

#include "ui/theme/Themes.h"

#include <QPainter>

namespace ui {

ColorDots::ColorDots(QList<QColor> colors, int diameter, QWidget* parent)
    : QWidget(parent)
    , m_colors(std::move(colors))
    , m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ColorDots::setColors(QList<QColor> colors)
{
    m_colors = std::move(colors);
    // The width depends on the count, so the layout is told to ask for the size hint again.
    updateGeometry();
    update();
}

QSize ColorDots::sizeHint() const
{
    // Example: with diameter 12 the step is 8, and three dots need 12 + 2×8 + 2 = 30 by 14. The
    // extra 2 px leave room for the ring. With no colours the width is 0.
    const int step = m_diameter * 2 / 3;
    const int count = static_cast<int>(m_colors.size());
    return {count > 0 ? m_diameter + (count - 1) * step + 2 : 0, m_diameter + 2};
}

void ColorDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int step = m_diameter * 2 / 3;
    const int top = (height() - m_diameter) / 2;
    QPen ring(basePalette().card, 1.5);
    for (int i = 0; i < m_colors.size(); ++i) {
        painter.setPen(ring);
        painter.setBrush(m_colors[i]);
        painter.drawEllipse(QRectF(1 + i * step, top, m_diameter, m_diameter));
    }
}

} // namespace ui
