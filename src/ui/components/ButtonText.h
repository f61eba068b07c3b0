#pragma once

#include <QString>

class QAbstractButton;

namespace ui {

// Push buttons, check boxes, radio buttons and tool buttons read "&" as a shortcut marker, so
// "Food & Drink" would show as "Food _Drink". Every text taken from the user's data that goes onto
// such a button passes through here, so that each "&" shows as itself.
QString literalButtonText(const QString& text);

// Puts `text` on `button` as it is, and keeps the unescaped text as the button's "literalText"
// property for whoever needs the name back (button->text() holds the escaped form).
void setLiteralText(QAbstractButton* button, const QString& text);
QString literalText(const QAbstractButton* button);

} // namespace ui
