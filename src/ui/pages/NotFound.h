#pragma once

#include "ui/pages/Page.h"

namespace ui {

// Shown for "/404" and every location no route matches; drawn in fixed light colours.
class NotFound final : public Page
{
    Q_OBJECT
public:
    NotFound(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ui
