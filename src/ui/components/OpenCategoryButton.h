#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace ui {

class Navigation;

// A small icon button that opens a category's own page, beside a category name whose own press
// does something else (filter, expand). objectName "openCategory"; the property "category" holds
// the name.
QToolButton* openCategoryButton(const QString& category, Navigation& navigation, QWidget* parent);

} // namespace ui
