#pragma once

#include "ui/theme/Oklch.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>

namespace ui {

struct ColorTheme
{
    QString key;
    QString label;
    std::array<Oklch, 8> colors;
};

// The colour themes, in the order the picker lists them.
const QList<ColorTheme>& colorThemes();
const ColorTheme* findColorTheme(const QString& key);
// The eight chart colours of a theme; an unknown key gives those of "default".
QList<QColor> chartColorsOf(const QString& key);

// The named colour roles of the one base look.
struct BasePalette
{
    QColor background, foreground;
    QColor card, cardForeground;
    QColor popover, popoverForeground;
    QColor primary, primaryForeground;
    QColor secondary, secondaryForeground;
    QColor muted, mutedForeground;
    QColor accent, accentForeground;
    QColor destructive, destructiveForeground;
    QColor border, input, ring;
    std::array<QColor, 5> chart;
    QColor sidebar, sidebarForeground, sidebarPrimary, sidebarPrimaryForeground;
    QColor sidebarAccent, sidebarAccentForeground, sidebarBorder, sidebarRing;
    int radius; // corner radius of cards and controls, in pixels
};

const BasePalette& basePalette();

} // namespace ui
