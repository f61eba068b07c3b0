/*
 * Paints a decorative picture of stacked bars, a smooth curve and a donut ring in chart colours,
 * with a veil of the page background over the left side and the bottom. paintEvent keeps the
 * drawing in a cached pixmap. It calls paintPicture again only when one of three things differs
 * from the last paint: the device-pixel size, the pixel ratio, or the colour set, which is the
 * caller's colours plus the palette's background, secondary and chart colours. setChartColors
 * stores the caller's colours and schedules a repaint. An empty list makes the drawing use the
 * palette's chart colours.
 */
#include "ui/pages/upload/UploadBackdrop.h"

#include "ui/theme/Themes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace ui {

UploadBackdrop::UploadBackdrop(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("uploadBackdrop"));
    // The cached pixmap is drawn over the whole widget on each paint, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void UploadBackdrop::setChartColors(const QList<QColor>& colors)
{
    m_colors = colors;
    update();
}

void UploadBackdrop::paintEvent(QPaintEvent*)
{
    const BasePalette& p = basePalette();
    const qreal ratio = devicePixelRatioF();
    // The cache is sized in device pixels. For example, an 800×200 widget at ratio 1.5 gives a
    // 1200×300 pixmap.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The cache key adds the palette colours to m_colors, so a theme change redraws the picture
    // even when the caller's colours stay the same.
    QList<QColor> colors = m_colors;
    colors << p.background << p.secondary;
    colors.append(QList<QColor>(p.chart.begin(), p.chart.end()));
    // An empty size always takes this branch and leaves a null pixmap that is never painted into.
    if (m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio || m_pictureColors != colors ||
        pixels.isEmpty()) {
        m_picture = QPixmap(pixels);
        m_picture.setDevicePixelRatio(ratio);
        m_pictureColors = colors;
        if (!pixels.isEmpty()) {
            // The pixmap carries the ratio, so paintPicture draws in logical coordinates taken
            // from rect().
            QPainter picture(&m_picture);
            paintPicture(picture);
        }
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void UploadBackdrop::paintPicture(QPainter& painter) const
{
    const BasePalette& p = basePalette();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const double w = area.width();
    const double h = area.height();

    QLinearGradient sky(area.topLeft(), area.topRight());
    sky.setColorAt(0, p.background.darker(104));
    sky.setColorAt(1, p.secondary);
    painter.fillRect(area, sky);

    auto color = [&](int i, int alpha) {
        // Colours cycle by index. With three caller colours, index 4 gives the second one. With no
        // caller colours, the palette's chart list is cycled instead.
        QColor c = m_colors.isEmpty() ? p.chart[size_t(i) % p.chart.size()] : m_colors[i % m_colors.size()];
        c.setAlpha(alpha);
        return c;
    };

    // Stacked monthly bars across the right part, rising and falling like a year of spending.
    constexpr std::array<double, 14> kHeights = {0.42, 0.55, 0.48, 0.62, 0.58, 0.71, 0.52,
                                                 0.66, 0.78, 0.6,  0.69, 0.83, 0.74, 0.64};
    // The bars fill the span from 40% to 97% of the width in 14 equal slots. At w = 1000 each slot
    // is (1000 − 400 − 30) / 14 ≈ 40.7, and each bar is 26 wide, inset by 7.3.
    const double barsLeft = w * 0.40;
    const double slot = (w - barsLeft - w * 0.03) / kHeights.size();
    const double base = h * 0.98;
    for (size_t i = 0; i < kHeights.size(); ++i) {
        const double x = barsLeft + double(i) * slot + slot * 0.18;
        const double barWidth = slot * 0.64;
        double top = base;
        // The four shares add up to 1, so the stacked segments reach the bar's full height. Each
        // segment is drawn 2 short of its slot, which leaves a gap between segments.
        const double total = kHeights[i] * h * 0.78;
        const std::array<double, 4> shares = {0.42, 0.27, 0.19, 0.12};
        for (size_t s = 0; s < shares.size(); ++s) {
            const double segment = total * shares[s];
            QPainterPath path;
            path.addRoundedRect(QRectF(x, top - segment, barWidth, segment - 2), 4, 4);
            painter.fillPath(path, color(int(s), 120));
            top -= segment;
        }
    }

    // A smooth spending curve with a soft area under it, over the whole width.
    QPainterPath curve;
    // The curve has ten points from x = 0 to x = w. Both control points of each cubic sit at the
    // horizontal midpoint, one at the previous height and one at the new height, so the curve is
    // flat at every point.
    const int points = 9;
    for (int i = 0; i <= points; ++i) {
        const double x = w * i / points;
        const double y = h * (0.5 - 0.16 * std::sin(i * 0.9) - 0.05 * std::cos(i * 2.1));
        if (i == 0) {
            curve.moveTo(x, y);
        } else {
            const QPointF prev = curve.currentPosition();
            curve.cubicTo(prev.x() + (x - prev.x()) / 2, prev.y(), prev.x() + (x - prev.x()) / 2, y, x, y);
        }
    }
    // The curve is closed down to the bottom corners and filled with a gradient that fades from
    // colour 0 to transparent at the bottom.
    QPainterPath under = curve;
    under.lineTo(w, h);
    under.lineTo(0, h);
    under.closeSubpath();
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, color(0, 90));
    fill.setColorAt(1, color(0, 0));
    painter.fillPath(under, fill);
    painter.setPen(QPen(color(0, 200), 3));
    painter.drawPath(curve);

    // A donut in the upper right.
    const double radius = h * 0.24;
    // The square's left edge is at 0.86w − radius, which centres the ring at 86% of the width.
    const QRectF ring(w * 0.86 - radius, h * 0.1, radius * 2, radius * 2);
    constexpr std::array<int, 5> kSpans = {130, 90, 70, 45, 25};
    // Qt measures arc angles in sixteenths of a degree. The first arc starts at 12 o'clock, and
    // negative spans run clockwise. The spans add up to 360°, and each is drawn 24/16 = 1.5° short
    // to leave a gap.
    int start = 90 * 16;
    for (size_t i = 0; i < kSpans.size(); ++i) {
        painter.setPen(QPen(color(int(i), 170), radius * 0.42, Qt::SolidLine, Qt::FlatCap));
        // The pen is 0.42r wide and centred on the arc, so insetting the square by half of that
        // keeps the ring inside it.
        painter.drawArc(ring.adjusted(radius * 0.21, radius * 0.21, -radius * 0.21, -radius * 0.21), start,
                        -kSpans[i] * 16 + 24);
        start -= kSpans[i] * 16;
    }

    // Fade into the page: a veil from the left, where the heading sits, and one towards the bottom.
    QLinearGradient side(0, 0, w, 0);
    // The left-to-right veil goes from alpha 235 through 150 at 45% of the width to 40, so the
    // left part is mostly covered.
    QColor bg = p.background;
    bg.setAlpha(235);
    side.setColorAt(0, bg);
    bg.setAlpha(150);
    side.setColorAt(0.45, bg);
    bg.setAlpha(40);
    side.setColorAt(1, bg);
    painter.fillRect(area, side);
    QLinearGradient bottom(0, 0, 0, h);
    // The bottom veil stays transparent down to 55% of the height and then becomes opaque
    // background at the bottom edge.
    bg.setAlpha(0);
    bottom.setColorAt(0, bg);
    bottom.setColorAt(0.55, bg);
    bg.setAlpha(255);
    bottom.setColorAt(1, bg);
    painter.fillRect(area, bottom);
}

} // namespace ui
