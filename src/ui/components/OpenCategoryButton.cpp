/*
 * Makes a flat icon button that, when pressed, navigates to the location computed from a category
 * name; the parent owns it and the caller places it.
 */
#include "ui/components/OpenCategoryButton.h"

#include "analysis/CategoryDetailModel.h"
#include "ui/shell/Navigation.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QToolButton>

namespace ui {

QToolButton* openCategoryButton(const QString& category, Navigation& navigation, QWidget* parent)
{
    const BasePalette& p = basePalette();
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("openCategory"));
    button->setProperty("category", category);
    button->setIcon(icon(QStringLiteral("external-link"), p.mutedForeground, 16));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(QStringLiteral("Open"));
    button->setAccessibleName(QStringLiteral("Open ") + category);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; border-radius: 6px; }"
                                         "QToolButton:hover { background: %1; }")
                              .arg(p.muted.name()));
    const QString location = analysis::categoryLocation(category);
    // navigation is captured by reference and must outlive the button. The location is computed
    // once, so the button keeps the category it was made for, and the button as context object
    // ends the connection when it is deleted.
    QObject::connect(button, &QToolButton::clicked, button, [&navigation, location] { navigation.navigate(location); });
    return button;
}

} // namespace ui
