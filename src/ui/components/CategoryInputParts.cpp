/*
 * Builds the small controls that sit beside a category text input: an icon tool button, and a row
 * of suggestion buttons that is rebuilt whole each time the list of names changes. Both kinds
 * refuse focus, so the input keeps the caret. Both carry the "keyboardEquivalent" property. Each
 * suggestion hands its own name to the caller's callback.
 */
#include "ui/components/CategoryInputParts.h"

#include "ui/components/ButtonText.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QToolButton>

namespace ui {

QToolButton* categoryInputButton(const QString& iconName, const QString& objectName, const QString& tip,
                                 QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(icon(iconName, basePalette().foreground, 16));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("keyboardEquivalent", true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void fillCategorySuggestions(QWidget* holder, const QStringList& names, const QString& objectName, QObject* context,
                             const std::function<void(const QString&)>& onPick)
{
    // `holder` must already have a box layout; the static cast does not check.
    auto* layout = static_cast<QBoxLayout*>(holder->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Detached first: a pressed suggestion may be what brought us here.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            // deleteLater defers destruction to the event loop, so a button whose pressed signal
            // is still running is not destroyed under it.
            w->deleteLater();
        }
        delete item;
    }
    for (const QString& name : names) {
        auto* button = new QPushButton(holder);
        setLiteralText(button, name);
        button->setObjectName(objectName);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("keyboardEquivalent", true); // typing the name and Enter
        button->setCursor(Qt::PointingHandCursor);
        // The lambda keeps its own copies of `onPick` and `name`, so it does not depend on the
        // caller's list or function. The connection ends when `context` is destroyed.
        QObject::connect(button, &QPushButton::pressed, context, [onPick, name] { onPick(name); });
        layout->addWidget(button);
        // Widgets added to a parent that is already visible stay hidden until shown.
        button->show();
    }
}

} // namespace ui
