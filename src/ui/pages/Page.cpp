/*
 * Keeps the shared services and the route, which is moved in.
 */
#include "ui/pages/Page.h"

namespace ui {

Page::Page(AppContext& context, RouteMatch route, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_route(std::move(route))
{
}

} // namespace ui
