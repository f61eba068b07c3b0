#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

namespace ui {

// A row of small overlapping colour dots, each with a thin ring in the card colour.
class ColorDots final : public QWidget
{
    Q_OBJECT
public:
    explicit ColorDots(QList<QColor> colors = {}, int diameter = 12, QWidget* parent = nullptr);
    void setColors(QList<QColor> colors);
    const QList<QColor>& colors() const { return m_colors; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QColor> m_colors;
    int m_diameter;
};

} // namespace ui
