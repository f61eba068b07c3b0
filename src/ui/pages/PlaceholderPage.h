#pragma once

#include "ui/pages/Page.h"

class QLabel;

namespace ui {

// Stands in for a page that has not been built yet: its name, centred.
class PlaceholderPage final : public Page
{
    Q_OBJECT
public:
    PlaceholderPage(AppContext& context, const RouteMatch& route, const QString& name, QWidget* parent = nullptr);
    void refresh() override;

private:
    QLabel* m_detail;
};

} // namespace ui
