/*
 * Paints a checkable button as a pill-shaped track with a round knob. The track is in the
 * palette's primary colour when checked and in its input colour otherwise, the knob sits at the
 * right or left end, and a ring-coloured outline is drawn over the track while the switch has
 * keyboard focus.
 */
#include "ui/components/ToggleSwitch.h"

#include "ui/theme/Themes.h"

#include <QPainter>

namespace ui {

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // The paint geometry assumes 36x20, so the size is fixed to the hint.
    setFixedSize(sizeHint());
}

QSize ToggleSwitch::sizeHint() const
{
    return {36, 20};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    const BasePalette& p = basePalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget: the track is 35x19 at
    // (0.5, 0.5).
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? p.primary : p.input);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // With a 19-high track the knob is 15: checked x = 35.5 - 2 - 15 = 18.5, unchecked x = 2.5,
    // top 2.5.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(p.card);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(p.ring, 1.5));
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    }
}

} // namespace ui
