#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QToolButton;
class QWidget;

namespace ui {

// Parts shared by the inputs in which a category is typed.

// A check-mark or cross button beside the input. It never takes the focus from the input, whose
// Enter and Escape do the same.
QToolButton* categoryInputButton(const QString& iconName, const QString& objectName, const QString& tip,
                                 QWidget* parent);

// Replaces the buttons in `holder` (which has a box layout) by one per name, in order. Pressing one
// calls `onPick` with its name, on press, so the name wins over anything the release might set off.
void fillCategorySuggestions(QWidget* holder, const QStringList& names, const QString& objectName, QObject* context,
                             const std::function<void(const QString&)>& onPick);

} // namespace ui
