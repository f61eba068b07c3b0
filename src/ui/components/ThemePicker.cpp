/*
 * Shows an outline button with the first four chart colours of the current theme. Pressing it
 * rebuilds a menu and pops it up: a disabled heading, then one ThemeRow per colour theme. ThemeRow
 * is a widget for a menu action that highlights when hovered and runs its callback when a click is
 * released inside it. The callback closes the menu, then sets the theme on the shared ThemeState,
 * whose colorThemeChanged updates the button's dots.
 */
#include "ui/components/ThemePicker.h"

#include "ui/components/ColorDots.h"
#include "ui/theme/Icons.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace ui {

namespace {
// One entry of the menu: five dots, the label, and a check mark on the current theme.
class ThemeRow final : public QWidget
{
public:
    ThemeRow(const ColorTheme& theme, bool current, std::function<void()> choose, QWidget* parent)
        : QWidget(parent)
        , m_choose(std::move(choose))
    {
        setObjectName(QStringLiteral("themeRow-") + theme.key);
        // WA_Hover repaints the row when the mouse enters or leaves, so paintEvent's highlight
        // follows it.
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        setMinimumWidth(200);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 7, 10, 7);
        layout->setSpacing(10);
        QList<QColor> colors = chartColorsOf(theme.key);
        // Cut or padded to exactly five colours.
        colors.resize(5);
        layout->addWidget(new ColorDots(colors, 14, this));
        auto* label = new QLabel(theme.label, this);
        layout->addWidget(label, 1);
        auto* check = new QLabel(this);
        check->setObjectName(QStringLiteral("themeCheck"));
        check->setFixedSize(16, 16);
        if (current) {
            check->setPixmap(iconPixmap(QStringLiteral("check"), basePalette().foreground, 16, devicePixelRatioF()));
        }
        // The check mark shows only on the current theme's row.
        check->setVisible(current);
        layout->addWidget(check);
    }

    void choose() { m_choose(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Draws only the hover background; the child labels paint themselves.
        if (underMouse()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(basePalette().accent);
            painter.drawRoundedRect(rect(), 6, 6);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Chooses only if the button is released inside the row, so dragging off the row cancels.
        if (rect().contains(event->position().toPoint())) {
            m_choose();
        }
    }

private:
    std::function<void()> m_choose;
};
} // namespace

ThemePicker::ThemePicker(ThemeState& theme, QWidget* parent)
    : QPushButton(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("themePicker"));
    setAccessibleName(QStringLiteral("Theme"));
    setProperty("variant", QStringLiteral("outline"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    auto* paletteIcon = new QLabel(this);
    paletteIcon->setPixmap(iconPixmap(QStringLiteral("palette"), basePalette().foreground, 16, devicePixelRatioF()));
    layout->addWidget(paletteIcon);
    auto* text = new QLabel(QStringLiteral("Theme"), this);
    text->setObjectName(QStringLiteral("themePickerText"));
    layout->addWidget(text);
    m_dots = new ColorDots(m_theme.chartColors().mid(0, 4), 12, this);
    layout->addWidget(m_dots);
    setFixedHeight(34);
    // The minimum width comes from the contents, so the text and dots are not cut.
    setMinimumWidth(layout->sizeHint().width());

    connect(&m_theme, &ThemeState::colorThemeChanged, this,
            [this] { m_dots->setColors(m_theme.chartColors().mid(0, 4)); });
    connect(this, &QPushButton::clicked, this, &ThemePicker::openMenu);
}

void ThemePicker::rebuildMenu()
{
    // The old menu is deleted through the event loop rather than at once.
    if (m_menu) {
        m_menu->deleteLater();
    }
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("themeMenu"));
    auto* heading = new QWidgetAction(m_menu);
    // Made without a parent; setDefaultWidget gives ownership to the action.
    auto* headingLabel = new QLabel(QStringLiteral("Chart Color Theme"));
    headingLabel->setObjectName(QStringLiteral("themeMenuHeading"));
    headingLabel->setContentsMargins(10, 6, 10, 6);
    QFont bold = headingLabel->font();
    bold.setBold(true);
    headingLabel->setFont(bold);
    heading->setDefaultWidget(headingLabel);
    // Disabled, so the heading cannot be highlighted or triggered like a theme row.
    heading->setEnabled(false);
    m_menu->addAction(heading);
    m_menu->addSeparator();
    // The menu is rebuilt on every open, so the check mark always matches the current theme.
    for (const ColorTheme& theme : colorThemes()) {
        auto* action = new QWidgetAction(m_menu);
        const QString key = theme.key;
        // QPointer becomes null once this menu is deleted, so the callback skips closing a menu
        // that a later rebuild has already removed.
        QPointer<QMenu> menu = m_menu;
        action->setDefaultWidget(new ThemeRow(theme, theme.key == m_theme.colorTheme(), [this, key, menu] {
            if (menu) {
                menu->close();
            }
            m_theme.setColorTheme(key);
        }, m_menu));
        m_menu->addAction(action);
    }
}

void ThemePicker::openMenu()
{
    rebuildMenu();
    const QSize size = m_menu->sizeHint();
    // Aligned to the button's right edge, just below it.
    const QPoint below = mapToGlobal(QPoint(width() - size.width(), height() + 4));
    m_menu->popup(below);
}

} // namespace ui
