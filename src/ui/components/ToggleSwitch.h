#pragma once

#include <QAbstractButton>

namespace ui {

// An on/off switch: a rounded track with a knob, the track in the primary colour when on.
class ToggleSwitch final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ui
