/*
 * Doubles each "&" so buttons show user text literally, and keeps the unescaped text in a property
 * that literalText reads back.
 */
#include "ui/components/ButtonText.h"

#include <QAbstractButton>
#include <QVariant>

namespace ui {

QString literalButtonText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1StringView("&&"));
    return escaped;
}

void setLiteralText(QAbstractButton* button, const QString& text)
{
    button->setText(literalButtonText(text));
    button->setProperty("literalText", text);
}

QString literalText(const QAbstractButton* button)
{
    // Empty for a button whose text was never set through setLiteralText.
    return button->property("literalText").toString();
}

} // namespace ui
