#pragma once

#include "ui/shell/Routes.h"

#include <QWidget>

#include <functional>

namespace host {
class HostChannel;
class Updater;
} // namespace host
namespace persistence {
class ImportHistory;
class SavedCsvLayouts;
class TransactionStore;
} // namespace persistence

namespace ui {

class Navigation;
class Notifications;
class ThemeState;

// The application-wide services a page works with.
struct AppContext
{
    persistence::TransactionStore& store;
    ThemeState& theme;
    Navigation& navigation;
    Notifications& notifications;
    host::HostChannel* host; // null when the interface runs without its host
    bool isDesktopHost() const { return host != nullptr; }
    // Checks for and installs updates; null without the host, and in tests that need none.
    host::Updater* updater = nullptr;
    // The record of every import; null where a test builds pages without one.
    persistence::ImportHistory* imports = nullptr;
    // The CSV column layouts the user chose, by header row; null where a test builds pages without.
    persistence::SavedCsvLayouts* csvLayouts = nullptr;
};

// One screen of the interface. The shell builds it for a route and calls refresh() whenever the
// data it shows may have changed; an exception from either lands on the error screen.
class Page : public QWidget
{
    Q_OBJECT
public:
    Page(AppContext& context, RouteMatch route, QWidget* parent = nullptr);
    virtual void refresh() {}
    // The keyboard's ways in (Ctrl+F, Ctrl+O); false when the page has no search field or no file
    // chooser.
    virtual bool focusSearch() { return false; }
    virtual bool openFiles() { return false; }
    const RouteMatch& route() const { return m_route; }

protected:
    AppContext& m_context;
    RouteMatch m_route;
};

using PageFactory = std::function<Page*(AppContext&, const RouteMatch&)>;

} // namespace ui
