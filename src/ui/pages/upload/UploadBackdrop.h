#pragma once

#include <QPixmap>
#include <QWidget>

namespace ui {

// The picture of the import page's top band: the application's own chart shapes (stacked monthly
// bars, a spending curve, a donut) painted in the theme's chart colours, fading into the page
// background towards the bottom. Painted, so it stays sharp at any size.
class UploadBackdrop final : public QWidget
{
    Q_OBJECT
public:
    explicit UploadBackdrop(QWidget* parent = nullptr);
    void setChartColors(const QList<QColor>& colors);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintPicture(QPainter& painter) const;

    QList<QColor> m_colors;
    // The picture as last painted, and what it was painted with: the page repaints it under every
    // change of the card above it, and painting it afresh takes ~10 ms at a window's width.
    QPixmap m_picture;
    QList<QColor> m_pictureColors; // with the palette's background, secondary and chart colours
};

} // namespace ui
