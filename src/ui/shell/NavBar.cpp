/*
 * The top bar: the product title, one tool button per entry of navItems that navigates to that
 * entry's target, then a stretch and the theme picker. The buttons are kept in m_items in the same
 * order as navItems, which setLocation relies on to pair each button with its item when marking
 * the current one.
 */
#include "ui/shell/NavBar.h"

#include "ui/components/ThemePicker.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Routes.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace ui {

NavBar::NavBar(Navigation& navigation, ThemeState& theme, QWidget* parent)
    : QFrame(parent)
    , m_navigation(navigation)
{
    setObjectName(QStringLiteral("navBar"));
    const BasePalette& p = basePalette();
    // The card colour at 85% opacity; the style sheet gets its channels as rgba because name()
    // gives only #RRGGBB and would drop the alpha.
    QColor translucentCard = p.card;
    translucentCard.setAlphaF(0.85f);
    setStyleSheet(QStringLiteral("QFrame#navBar { background: rgba(%1,%2,%3,%4); border: none; border-bottom: 1px solid %5; }")
                      .arg(translucentCard.red())
                      .arg(translucentCard.green())
                      .arg(translucentCard.blue())
                      .arg(translucentCard.alphaF())
                      .arg(p.border.name()));
    setFixedHeight(64);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(6);

    auto* title = new QLabel(QStringLiteral("Tarnwick"), this);
    title->setObjectName(QStringLiteral("productName"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addSpacing(24);

    for (const NavItem& item : navItems()) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("navItem-") + item.label);
        button->setText(item.label);
        button->setIcon(icon(item.icon, p.foreground, 16));
        button->setIconSize(QSize(16, 16));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(34);
        // Copied, so the lambda holds its own target string rather than anything tied to the
        // loop's item.
        const QString target = item.target;
        connect(button, &QToolButton::clicked, this, [this, target] { m_navigation.navigate(target); });
        layout->addWidget(button);
        m_items.append(button);
    }
    layout->addStretch(1);
    layout->addWidget(new ThemePicker(theme, this));
    // Marks the starting location at once; later changes arrive only through calls to setLocation.
    setLocation(navigation.location());
}

void NavBar::setLocation(const QString& location)
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        QToolButton* button = m_items[i];
        // Index i of m_items matches index i of navItems, as the constructor appended the buttons
        // in that order.
        const bool current = isNavItemCurrent(navItems()[i], location);
        button->setProperty("current", current);
        button->setProperty("variant", current ? QStringLiteral("secondary") : QString());
        // Unpolish and polish make the style re-read the dynamic properties just set; changing a
        // property alone does not restyle the button.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

} // namespace ui
