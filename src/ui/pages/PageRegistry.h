#pragma once

#include "ui/pages/Page.h"

namespace ui {

// Builds the page of a route. Each page registers itself here, in one line.
Page* createPage(AppContext& context, const RouteMatch& match);

} // namespace ui
