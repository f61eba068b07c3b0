#pragma once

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
    QList<QColor> m_colors;
};

} // namespace ui
