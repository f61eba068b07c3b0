#pragma once

#include <QPointer>
#include <QPushButton>

#include <QMenu>

namespace ui {

class ColorDots;
class ThemeState;

// The outlined "Theme" button of the navigation bar and its menu of colour themes.
class ThemePicker final : public QPushButton
{
    Q_OBJECT
public:
    explicit ThemePicker(ThemeState& theme, QWidget* parent = nullptr);
    // The open menu, if any; for tests and screenshots.
    QMenu* menu() const { return m_menu; }
    void openMenu();

private:
    void rebuildMenu();

    ThemeState& m_theme;
    ColorDots* m_dots;
    QPointer<QMenu> m_menu;
};

} // namespace ui
