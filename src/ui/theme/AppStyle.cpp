/*
 * Sets the application's whole look in one call. It registers the embedded fonts and sets the
 * application font. It installs Fusion wrapped in a proxy that zeroes the tooltip delays. It maps
 * the base palette's colour roles onto a QPalette, then sets a style sheet generated from the same
 * palette. The helpers turn QColors into style-sheet colour text and fill the placeholders of two
 * sheet templates, with the disabled and drop-down list rules appended after the main rules.
 */
#include "ui/theme/AppStyle.h"

#include "ui/theme/Themes.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>

namespace ui {

namespace {
// Fusion, with tooltips that open at once.
class AppProxyStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    // Both tooltip delay hints are answered with 0. Every other hint goes to the wrapped style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay || hint == SH_ToolTip_FallAsleepDelay) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QString css(const QColor& c)
{
    // Opaque colours become #rrggbb. Any alpha below 255 gives rgba() with the alpha written as a
    // fraction between 0 and 1.
    return c.alpha() == 255 ? c.name(QColor::HexRgb)
                            : QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QString loadFonts()
{
    QString family;
    // Each file is loaded on its own, so a missing font only warns. The family of the first font
    // that loads is kept.
    for (const char* file : {":/fonts/NotoSans-Regular.ttf", ":/fonts/NotoSans-Bold.ttf", ":/fonts/DejaVuSansMono.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id < 0) {
            qWarning("style: cannot load the font %s", file);
        } else if (family.isEmpty()) {
            // value(0) gives an empty string when a font reports no family, so a later font can
            // still supply one.
            family = QFontDatabase::applicationFontFamilies(id).value(0);
        }
    }
    // Empty when no font loaded; applyAppStyle then falls back to the fixed family name.
    return family;
}

QColor faded(QColor c, float alpha)
{
    // The colour is taken by value, so the palette's own colour keeps its alpha.
    c.setAlphaF(alpha);
    return c;
}

// Disabled controls look unpressable: muted text, and a faded fill for the filled variants. The
// open list of a drop-down draws its current entry in the accent colours, whatever style sheet its
// box has.
QString disabledAndListRules(const BasePalette& p)
{
    // Each arg() call replaces the lowest-numbered placeholders still in the text. The
    // nine-argument call fills %1 to %9, and the second call fills %10 and %11.
    return QStringLiteral(R"(
QPushButton:disabled, QToolButton:disabled { color: %1; }
QPushButton[variant="outline"]:disabled, QToolButton[variant="outline"]:disabled { background: %2; border: 1px solid %3; color: %1; }
QPushButton[variant="secondary"]:disabled, QToolButton[variant="secondary"]:disabled { background: %2; color: %1; }
QPushButton[variant="primary"]:disabled, QToolButton[variant="primary"]:disabled { background: %4; color: %5; }
QPushButton[variant="destructive"]:disabled { background: %6; color: %7; }
QLineEdit:disabled, QComboBox:disabled { color: %1; }
QComboBox QAbstractItemView { background: %8; color: %9; border: 1px solid %3; outline: 0; selection-background-color: %10; selection-color: %11; }
)")
        .arg(css(p.mutedForeground), css(p.muted), css(p.border), css(faded(p.primary, 0.45f)),
             css(faded(p.primaryForeground, 0.9f)), css(faded(p.destructive, 0.45f)),
             css(faded(p.destructiveForeground, 0.9f)), css(p.popover), css(p.popoverForeground))
        .arg(css(p.accent), css(p.accentForeground));
}

// The placeholders are filled in two calls: %1 to %9, then %10 to %14. A hovered primary button
// takes the primary colour through darker(110), which divides its value by 1.1.
QString styleSheet(const BasePalette& p)
{
    // Rules by objectName or dynamic property; widgets set `variant` to choose a button look.
    return QStringLiteral(R"(
QWidget#appRoot, QWidget#pageHost, QScrollArea#pageScroll, QScrollArea#pageScroll > QWidget > QWidget { background: %1; }
QToolTip { background: %2; color: %3; border: 1px solid %4; border-radius: 6px; padding: 4px 8px; }
QMenu { background: %2; color: %3; border: 1px solid %4; border-radius: 10px; padding: 6px; }
QMenu::item { padding: 6px 10px; border-radius: 6px; }
QMenu::item:selected { background: %5; color: %6; }
QMenu::separator { height: 1px; background: %4; margin: 4px 2px; }
QPushButton, QToolButton { border-radius: 8px; padding: 6px 12px; color: %7; background: transparent; border: 1px solid transparent; }
QPushButton:hover, QToolButton:hover { background: %5; color: %6; }
QPushButton[variant="outline"], QToolButton[variant="outline"] { background: %8; border: 1px solid %4; }
QPushButton[variant="outline"]:hover, QToolButton[variant="outline"]:hover { background: %5; }
QPushButton[variant="secondary"], QToolButton[variant="secondary"] { background: %9; color: %10; }
QPushButton[variant="primary"], QToolButton[variant="primary"] { background: %11; color: %12; }
QPushButton[variant="primary"]:hover { background: %13; }
QToolButton::menu-indicator { image: none; width: 0; }
QPushButton#categoryBadge { background: %8; color: %7; border: 1px solid %4; border-radius: 10px; padding: 2px 10px; font-size: 12px; }
QPushButton#categoryBadge:hover { background: %5; }
QLineEdit#categoryInput { background: %8; border: 1px solid %14; border-radius: 8px; padding: 3px 8px; }
QToolButton#confirmCategory, QToolButton#cancelCategory { padding: 0; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %4; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: %4; border-radius: 4px; min-width: 24px; }
)")
               .arg(css(p.background), css(p.popover), css(p.popoverForeground), css(p.border), css(p.accent),
                    css(p.accentForeground), css(p.foreground), css(p.card), css(p.secondary))
               .arg(css(p.secondaryForeground), css(p.primary), css(p.primaryForeground), css(p.primary.darker(110)),
                    css(p.ring)) +
           disabledAndListRules(p);
}
} // namespace

QString interfaceFontFamily()
{
    // Only a name, used when none of the embedded fonts registered.
    return QStringLiteral("Noto Sans");
}

QString monospaceFontFamily()
{
    // Only a name; loadFonts() registers the monospaced file together with the interface fonts.
    return QStringLiteral("DejaVu Sans Mono");
}

void applyAppStyle(QApplication& app)
{
    const QString family = loadFonts();
    // Falls back to the fixed family name when loadFonts() found none.
    QFont font(family.isEmpty() ? interfaceFontFamily() : family);
    // The size is set in pixels rather than points, so it does not depend on the point-to-pixel
    // conversion.
    font.setPixelSize(14);
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);

    // The proxy owns the Fusion style it wraps, and the application owns the proxy.
    QApplication::setStyle(new AppProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // The palette is set after the style, because switching styles resets the application palette.
    const BasePalette& p = basePalette();
    QPalette palette;
    palette.setColor(QPalette::Window, p.background);
    palette.setColor(QPalette::WindowText, p.foreground);
    palette.setColor(QPalette::Base, p.card);
    palette.setColor(QPalette::AlternateBase, p.muted);
    palette.setColor(QPalette::Text, p.foreground);
    palette.setColor(QPalette::PlaceholderText, p.mutedForeground);
    palette.setColor(QPalette::Button, p.card);
    palette.setColor(QPalette::ButtonText, p.foreground);
    palette.setColor(QPalette::Highlight, p.primary);
    palette.setColor(QPalette::HighlightedText, p.primaryForeground);
    palette.setColor(QPalette::ToolTipBase, p.popover);
    palette.setColor(QPalette::ToolTipText, p.popoverForeground);
    palette.setColor(QPalette::Light, p.card);
    palette.setColor(QPalette::Midlight, p.border);
    palette.setColor(QPalette::Mid, p.border);
    palette.setColor(QPalette::Dark, p.mutedForeground);
    palette.setColor(QPalette::Link, p.primary);
    // setColor() without a group sets every group. So disabled widgets share all colours except
    // these three text roles, which are muted.
    palette.setColor(QPalette::Disabled, QPalette::Text, p.mutedForeground);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, p.mutedForeground);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, p.mutedForeground);
    QApplication::setPalette(palette);
    // The sheet is set last. Its rules decide the look of the widgets they match, over the
    // palette.
    app.setStyleSheet(styleSheet(p));
}

} // namespace ui
