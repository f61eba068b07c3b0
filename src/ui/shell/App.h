#pragma once

#include "categorization/embedding/AiModelRetraining.h"
#include "core/Clock.h"
#include "persistence/BackupClient.h"
#include "persistence/ImportHistory.h"
#include "persistence/SavedCsvLayouts.h"
#include "persistence/TransactionStore.h"
#include "ui/pages/Page.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/ThemeState.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace storage {
class KeyValueStorage;
}

namespace ui {

class ErrorScreen;
class NavBar;
class NotificationArea;
class UpdateDialog;

// What the interface is given by its host.
struct AppEnvironment
{
    AppEnvironment(storage::KeyValueStorage& storage, host::HostChannel* host = nullptr,
                   const core::Clock& clock = core::Clock::system())
        : storage(storage)
        , clock(clock)
        , host(host)
    {
    }

    storage::KeyValueStorage& storage;
    const core::Clock& clock;
    host::HostChannel* host;          // null: running without the host's features
    host::Updater* updater = nullptr; // the update check at start and "Check for Updates"
    // Replaces the page built for a route; for tests.
    QHash<PageId, PageFactory> pageOverrides;
};

// The interface: the application-wide services in their nesting, the navigation bar, the page of
// the current location, the notification area, and the error screen that replaces all of it when
// building or refreshing a screen fails.
class App final : public QWidget
{
    Q_OBJECT
public:
    App(AppEnvironment environment, const QString& location, QWidget* parent = nullptr);
    ~App() override;

    // Runs the start-up requests: look for backups to offer, load the store, ask the host to migrate
    // old backups.
    void start();

    Navigation& navigation() { return *m_navigation; }
    persistence::TransactionStore& store() { return *m_store; }
    persistence::ImportHistory& imports() { return *m_imports; }
    persistence::SavedCsvLayouts& csvLayouts() { return *m_csvLayouts; }
    ThemeState& theme() { return *m_theme; }
    Notifications& notifications() { return *m_notifications; }
    Page* currentPage() const { return m_page; }
    NavBar* navBar() const { return m_navBar; }
    bool showsErrorScreen() const;
    // The update offered at start, while its dialog is open; null when there is none.
    UpdateDialog* pendingUpdate() const;

    // Replaces the interface with the error screen.
    void showError(const QString& details);
    // Runs `work`, sending any exception to the error screen.
    void guarded(const QString& what, const std::function<void()>& work);

signals:
    // "Reload Page": the window rebuilds the interface at `location`.
    void reloadRequested(const QString& location);

private:
    void showLocation(const QString& location);
    void checkForUpdatesAtStart();
    void refreshPage();
    void updateNavBar();
    Page* buildPage(const RouteMatch& match);

    AppEnvironment m_env;
    // Outermost first, as the services nest; destroyed in the reverse order.
    std::unique_ptr<ThemeState> m_theme;
    std::optional<ThemeProvider> m_themeScope;
    // Only with a host; it outlives the store, which hands it every saved list.
    std::unique_ptr<persistence::BackupClient> m_backupClient;
    std::optional<persistence::BackupClientScope> m_backupClientScope;
    std::unique_ptr<persistence::TransactionStore> m_store;
    std::unique_ptr<persistence::SavedCsvLayouts> m_csvLayouts;
    std::optional<persistence::TransactionProvider> m_storeScope;
    std::unique_ptr<persistence::ImportHistory> m_imports;
    std::unique_ptr<Notifications> m_notifications;
    std::optional<NotificationsProvider> m_notificationsScope;
    // "Retrain AI Model" outlives the page that starts it and reports through m_notifications; made
    // when the program has a sentence model to run.
    std::unique_ptr<categorization::embedding::AiModelRetraining> m_retraining;
    std::optional<categorization::embedding::AiModelRetrainingScope> m_retrainingScope;
    std::unique_ptr<Navigation> m_navigation;
    std::unique_ptr<AppContext> m_context;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_main = nullptr;
    NavBar* m_navBar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_pages = nullptr; // the scroll area's one widget, holding the page
    QVBoxLayout* m_pagesLayout = nullptr;
    QPointer<Page> m_page;
    ErrorScreen* m_errorScreen = nullptr;
    NotificationArea* m_notificationArea = nullptr;
    QPointer<UpdateDialog> m_updateDialog;
};

} // namespace ui
