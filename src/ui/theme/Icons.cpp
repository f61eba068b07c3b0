/*
 * Draws icons from the embedded SVG set in a chosen colour. The SVG text is read once per name,
 * and its currentColor is replaced by the colour. The rendered pixmap is cached in QPixmapCache
 * under the name, colour, size and pixel ratio. icon() bundles the 1x and 2x pixmaps into one
 * QIcon.
 */
#include "ui/theme/Icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace ui {

namespace {
QString resourcePath(const QString& name)
{
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

QByteArray svgSource(const QString& name)
{
    // Missing names are cached too, as empty data, so each missing name warns once and later draws
    // a blank pixmap.
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        QFile file(resourcePath(name));
        QByteArray data;
        if (file.open(QIODevice::ReadOnly)) {
            data = file.readAll();
        } else {
            qWarning("icons: no icon named %s", qPrintable(name));
        }
        it = cache.insert(name, data);
    }
    return *it;
}
} // namespace

bool hasIcon(const QString& name)
{
    return QFile::exists(resourcePath(name));
}

QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    // A page of cards draws the same few icons dozens of times: each is drawn from its SVG once.
    const QString key = QStringLiteral("tarnwick-icon:%1:%2:%3:%4")
                            .arg(name, color.name(QColor::HexArgb))
                            .arg(size)
                            .arg(devicePixelRatio);
    QPixmap cached;
    // QPixmapCache can evict entries, so a miss only costs another render.
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    // The set draws with the text colour; give it ours.
    QByteArray svg = svgSource(name);
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // For example, size 16 at ratio 1.5 gives a 24-pixel square.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The hex colour drops the alpha, so the painter's opacity carries it. An empty or invalid
        // SVG leaves the pixmap transparent.
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon icon(const QString& name, const QColor& color, int size)
{
    QIcon result;
    result.addPixmap(iconPixmap(name, color, size, 1.0));
    result.addPixmap(iconPixmap(name, color, size, 2.0));
    return result;
}

} // namespace ui
