/*
 * Turns a matched route into a newly allocated page of the kind its PageId names, passing every
 * page the same context and route. Each call builds a new object, so asking twice for one route
 * gives two pages.
 */
#include "ui/pages/PageRegistry.h"

#include "ui/pages/Categories.h"
#include "ui/pages/NotFound.h"
#include "ui/pages/analytics/Analytics.h"
#include "ui/pages/category/CategoryDetail.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/pages/imports/ImportHistoryPage.h"
#include "ui/pages/review/ImportReview.h"
#include "ui/pages/upload/Upload.h"

namespace ui {

Page* createPage(AppContext& context, const RouteMatch& match)
{
    switch (match.page) {
    case PageId::Upload:
        return new Upload(context, match);
    case PageId::ImportReview:
        return new ImportReview(context, match);
    case PageId::ImportHistory:
        return new ImportHistoryPage(context, match);
    case PageId::Dashboard:
        return new Dashboard(context, match);
    case PageId::Analytics:
        return new Analytics(context, match);
    case PageId::Categories:
        return new Categories(context, match);
    case PageId::CategoryDetail:
        return new CategoryDetail(context, match);
    // NotFound breaks out to the shared return below. Any PageId value the switch does not list
    // also ends there.
    case PageId::NotFound:
        break;
    }
    return new NotFound(context, match);
}

} // namespace ui
