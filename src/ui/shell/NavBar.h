#pragma once

#include <QFrame>
#include <QHash>

class QToolButton;

namespace ui {

class Navigation;
class ThemeState;

// The bar across the top: the product name, the four page buttons and the theme picker.
class NavBar final : public QFrame
{
    Q_OBJECT
public:
    NavBar(Navigation& navigation, ThemeState& theme, QWidget* parent = nullptr);
    // Marks the item of `location` as current.
    void setLocation(const QString& location);

private:
    Navigation& m_navigation;
    QList<QToolButton*> m_items;
};

} // namespace ui
