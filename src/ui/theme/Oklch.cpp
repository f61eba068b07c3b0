/*
 * Converts OKLCH colours to 8-bit sRGB. Hue and chroma become Oklab a and b, and Oklab becomes
 * linear sRGB. Colours outside the gamut are brought in by bisecting the chroma. The linear
 * channels are then gamma-encoded and rounded. The gamut mapping measures visible change as the
 * Euclidean distance in Oklab between a colour and its clipped copy.
 */
#include "ui/theme/Oklch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ui {

namespace {
using Vec3 = std::array<double, 3>;

Vec3 oklabToLinearSrgb(double L, double a, double b)
{
    const double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
    const double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
    const double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
    // Cubing undoes the cube roots taken in linearSrgbToOklab.
    const double l = l_ * l_ * l_;
    const double m = m_ * m_ * m_;
    const double s = s_ * s_ * s_;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

Vec3 linearSrgbToOklab(const Vec3& rgb)
{
    const double l = std::cbrt(0.4122214708 * rgb[0] + 0.5363325363 * rgb[1] + 0.0514459929 * rgb[2]);
    const double m = std::cbrt(0.2119034982 * rgb[0] + 0.6806995451 * rgb[1] + 0.1073969566 * rgb[2]);
    const double s = std::cbrt(0.0883024619 * rgb[0] + 0.2817188376 * rgb[1] + 0.6299787005 * rgb[2]);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double encodeGamma(double x)
{
    // Linear below the threshold and a power curve above it. For example, 0.5 encodes to about
    // 0.735.
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}

bool inGamut(const Vec3& rgb)
{
    // The tolerance keeps rounding noise in the matrices from putting a boundary colour outside.
    constexpr double eps = 1e-6;
    return std::all_of(rgb.begin(), rgb.end(), [](double v) { return v >= -eps && v <= 1 + eps; });
}

Vec3 clip(Vec3 rgb)
{
    for (double& v : rgb) {
        v = std::clamp(v, 0.0, 1.0);
    }
    return rgb;
}

double deltaEOk(const Vec3& a, const Vec3& b)
{
    const Vec3 la = linearSrgbToOklab(a);
    const Vec3 lb = linearSrgbToOklab(b);
    return std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
}

Vec3 fromLch(double L, double C, double hDegrees)
{
    const double h = hDegrees * std::numbers::pi / 180.0;
    return oklabToLinearSrgb(L, C * std::cos(h), C * std::sin(h));
}

// Chroma reduction with a just-noticeable-difference test on the clipped colour.
Vec3 mapIntoGamut(double L, double C, double h)
{
    // Extreme lightness short-circuits to white or black, whatever the chroma.
    if (L >= 1) {
        return {1, 1, 1};
    }
    if (L <= 0) {
        return {0, 0, 0};
    }
    Vec3 rgb = fromLch(L, C, h);
    if (inGamut(rgb)) {
        return rgb;
    }
    constexpr double jnd = 0.02;
    Vec3 clipped = clip(rgb);
    // When plain clipping changes the colour less than the threshold, the full chroma is kept.
    if (deltaEOk(clipped, rgb) < jnd) {
        return clipped;
    }
    double low = 0;
    double high = C;
    bool minInGamut = true;
    // Bisects the chroma down to a width of 0.0001. low stays on a chroma that was in gamut or
    // clipped within the threshold.
    while (high - low > 0.0001) {
        const double chroma = (low + high) / 2;
        const Vec3 candidate = fromLch(L, chroma, h);
        // Once a clipped candidate has been accepted, the in-gamut shortcut is off and only the
        // clipping distance decides.
        if (minInGamut && inGamut(candidate)) {
            low = chroma;
            continue;
        }
        clipped = clip(candidate);
        const double e = deltaEOk(clipped, candidate);
        if (e < jnd) {
            // A distance just under the threshold is as close as the search can get, so that
            // clipped colour is returned at once.
            if (jnd - e < 0.0001) {
                return clipped;
            }
            minInGamut = false;
            low = chroma;
        } else {
            high = chroma;
        }
    }
    return clip(fromLch(L, low, h));
}
} // namespace

QColor toSrgb(const Oklch& color)
{
    const Vec3 rgb = mapIntoGamut(color.l, color.c, color.h);
    // Clamped after encoding, so small overshoots still land in 0..255. For example, linear 0.5
    // gives 188.
    const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(encodeGamma(v), 0.0, 1.0) * 255)); };
    QColor result(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
    result.setAlphaF(static_cast<float>(color.alpha));
    return result;
}

} // namespace ui
