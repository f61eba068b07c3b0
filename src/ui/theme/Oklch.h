#pragma once

#include <QColor>

namespace ui {

// A colour in OKLCH: lightness 0..1, chroma, hue in degrees, and an opacity.
struct Oklch
{
    double l;
    double c;
    double h;
    double alpha = 1.0;
};

// The sRGB colour a browser shows for `color`: colours outside the sRGB gamut are brought in by
// lowering their chroma at constant lightness and hue until clipping is no longer visible.
QColor toSrgb(const Oklch& color);

} // namespace ui
