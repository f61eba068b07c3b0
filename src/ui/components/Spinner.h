#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace ui {

// A small turning arc that says work is going on.
class Spinner final : public QWidget
{
    Q_OBJECT
public:
    Spinner(QColor color, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace ui
