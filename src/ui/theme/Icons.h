#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace ui {

// A line icon of the embedded set, drawn in `color`.
QIcon icon(const QString& name, const QColor& color, int size = 16);
QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
bool hasIcon(const QString& name);

} // namespace ui
