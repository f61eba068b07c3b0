/*
 * Defines the fixed colour themes and the one base palette as OKLCH values converted with toSrgb.
 * Both are built once, on first use, in function-local statics. The references and pointers handed
 * out therefore stay valid for the rest of the run.
 */
#include "ui/theme/Themes.h"

namespace ui {

namespace {
ColorTheme theme(const char* key, const char* label, std::array<Oklch, 8> colors)
{
    return {QString::fromLatin1(key), QString::fromLatin1(label), colors};
}
} // namespace

const QList<ColorTheme>& colorThemes()
{
    // Five themes of eight colours each. The first, "default", is the fallback for unknown keys.
    static const QList<ColorTheme> themes{
        theme("default", "Default",
              {{{0.62, 0.04, 135}, {0.65, 0.08, 35}, {0.58, 0.06, 220}, {0.70, 0.06, 85}, {0.45, 0.03, 135},
                {0.68, 0.06, 160}, {0.72, 0.07, 50}, {0.55, 0.08, 280}}}),
        theme("vibrant", "Vibrant",
              {{{0.60, 0.24, 265}, {0.65, 0.27, 350}, {0.72, 0.20, 145}, {0.78, 0.18, 75}, {0.55, 0.22, 305},
                {0.70, 0.22, 25}, {0.75, 0.16, 195}, {0.68, 0.20, 110}}}),
        theme("ocean", "Ocean",
              {{{0.45, 0.15, 240}, {0.55, 0.14, 210}, {0.65, 0.12, 195}, {0.72, 0.10, 185}, {0.65, 0.18, 25},
                {0.50, 0.16, 255}, {0.75, 0.08, 175}, {0.60, 0.13, 220}}}),
        theme("sunset", "Sunset",
              {{{0.68, 0.22, 35}, {0.62, 0.24, 350}, {0.50, 0.20, 305}, {0.80, 0.16, 80}, {0.58, 0.22, 15},
                {0.70, 0.20, 5}, {0.55, 0.18, 330}, {0.75, 0.14, 55}}}),
        theme("neon", "Neon",
              {{{0.85, 0.25, 145}, {0.78, 0.20, 195}, {0.70, 0.28, 330}, {0.88, 0.20, 95}, {0.65, 0.25, 265},
                {0.75, 0.25, 25}, {0.80, 0.22, 165}, {0.72, 0.26, 305}}}),
    };
    return themes;
}

const ColorTheme* findColorTheme(const QString& key)
{
    // Linear search by exact, case-sensitive key. The pointer points into the static list.
    for (const ColorTheme& theme : colorThemes()) {
        if (theme.key == key) {
            return &theme;
        }
    }
    return nullptr;
}

QList<QColor> chartColorsOf(const QString& key)
{
    const ColorTheme* theme = findColorTheme(key);
    if (!theme) {
        theme = &colorThemes().front();
    }
    QList<QColor> colors;
    for (const Oklch& c : theme->colors) {
        // Converted on every call, so each call returns a fresh list.
        colors.append(toSrgb(c));
    }
    return colors;
}

const BasePalette& basePalette()
{
    // Built by an immediately invoked lambda, so every colour is converted once and then only
    // read.
    static const BasePalette palette = [] {
        BasePalette p;
        p.background = toSrgb({0.98, 0.01, 90});
        p.foreground = toSrgb({0.25, 0.01, 90});
        // Lightness 1 maps straight to white, whatever the hue.
        p.card = toSrgb({1, 0, 0});
        p.cardForeground = toSrgb({0.25, 0.01, 90});
        p.popover = toSrgb({1, 0, 0});
        p.popoverForeground = toSrgb({0.25, 0.01, 90});
        p.primary = toSrgb({0.62, 0.04, 135});
        p.primaryForeground = toSrgb({0.98, 0.01, 90});
        p.secondary = toSrgb({0.92, 0.02, 135});
        p.secondaryForeground = toSrgb({0.35, 0.02, 90});
        p.muted = toSrgb({0.94, 0.015, 135});
        p.mutedForeground = toSrgb({0.50, 0.02, 90});
        p.accent = toSrgb({0.92, 0.02, 135});
        p.accentForeground = toSrgb({0.25, 0.01, 90});
        p.destructive = toSrgb({0.60, 0.10, 35});
        p.destructiveForeground = toSrgb({0.98, 0.01, 90});
        p.border = toSrgb({0.88, 0.015, 135});
        p.input = toSrgb({0.88, 0.015, 135});
        p.ring = toSrgb({0.62, 0.04, 135});
        // Only five chart colours, the same as the first five of the "default" theme.
        p.chart = {toSrgb({0.62, 0.04, 135}), toSrgb({0.65, 0.08, 35}), toSrgb({0.58, 0.06, 220}),
                   toSrgb({0.70, 0.06, 85}), toSrgb({0.45, 0.03, 135})};
        p.sidebar = toSrgb({0.98, 0.01, 90});
        p.sidebarForeground = toSrgb({0.25, 0.01, 90});
        p.sidebarPrimary = toSrgb({0.58, 0.045, 135});
        p.sidebarPrimaryForeground = toSrgb({0.98, 0.01, 90});
        p.sidebarAccent = toSrgb({0.92, 0.02, 135});
        p.sidebarAccentForeground = toSrgb({0.25, 0.01, 90});
        p.sidebarBorder = toSrgb({0.88, 0.015, 135});
        p.sidebarRing = toSrgb({0.62, 0.04, 135});
        p.radius = 16;
        return p;
    }();
    return palette;
}

} // namespace ui
