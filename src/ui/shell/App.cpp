#include "ui/shell/App.h"

#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "categorization/embedding/EmbeddingService.h"
#include "host/HostChannel.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/BackupRestoreDialog.h"
#include "ui/components/UpdateDialog.h"
#include "ui/pages/PageRegistry.h"
#include "ui/shell/ErrorScreen.h"
#include "ui/shell/NavBar.h"
#include "ui/shell/NotificationArea.h"
#include "ui/shell/Shortcuts.h"
#include "ui/shell/StorageBanner.h"
#include "ui/shell/UpdateCheck.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cxxabi.h>
#include <typeinfo>

namespace ui {

namespace {
// The exception's type and message: the closest C++ has to a stack trace at the point of catching.
QString describe(const std::exception& e)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString type = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return type + QStringLiteral(": ") + QString::fromUtf8(e.what());
}

} // namespace

App::App(AppEnvironment environment, const QString& location, QWidget* parent)
    : QWidget(parent)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("appRoot"));
    setAttribute(Qt::WA_StyledBackground);

    m_theme = std::make_unique<ThemeState>(&m_env.storage);
    m_themeScope.emplace(*m_theme);
    if (m_env.host) {
        m_backupClient = std::make_unique<persistence::BackupClient>(*m_env.host, m_env.clock);
        m_backupClientScope.emplace(*m_backupClient);
    }
    m_store = std::make_unique<persistence::TransactionStore>(m_env.storage, m_env.clock);
    m_imports = std::make_unique<persistence::ImportHistory>(m_env.storage, m_env.clock);
    if (m_backupClient) {
        m_imports->setBackupWriter([client = m_backupClient.get()](const analysis::ImportRecords& records) {
            client->backupImports(records);
        });
    }
    persistence::StoreHooks hooks;
    hooks.resetImportHistory = [imports = m_imports.get()] { imports->clear(); };
    hooks.resetRulesModel = &categorization::discardRulesModel;
    hooks.resetEmbeddingModel = &categorization::embedding::resetEmbeddingModel;
    hooks.resetSavedLayouts = [this] {
        if (m_csvLayouts) {
            m_csvLayouts->clear();
        }
    };
    hooks.keysKeptOnReset = {QString::fromLatin1(kThemeKey)};
    if (m_backupClient) {
        persistence::addBackupHooks(hooks, *m_backupClient);
    }
    m_store->setHooks(std::move(hooks));
    m_storeScope.emplace(*m_store);
    m_notifications = std::make_unique<Notifications>();
    m_notificationsScope.emplace(*m_notifications);
    if (auto* service = core::CurrentInstance<categorization::embedding::EmbeddingService>::find()) {
        m_retraining = std::make_unique<categorization::embedding::AiModelRetraining>(
            *service, []() -> categorization::embedding::EmbeddingClassifier& {
                return categorization::embedding::getEmbeddingClassifier();
            });
        m_retrainingScope.emplace(*m_retraining);
    }
    m_navigation = std::make_unique<Navigation>(location);
    m_csvLayouts = std::make_unique<persistence::SavedCsvLayouts>(&m_env.storage, m_env.clock);
    if (m_backupClient) {
        m_csvLayouts->setBackupWriter([client = m_backupClient.get()](const persistence::SavedCsvLayoutList& layouts) {
            client->backupLayouts(layouts);
        });
    }
    m_context.reset(new AppContext{*m_store, *m_theme, *m_navigation, *m_notifications, m_env.host,
                                   m_env.host ? m_env.updater : nullptr, m_imports.get()});
    m_context->csvLayouts = m_csvLayouts.get();

    auto* rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    // Above everything, the error screen included: what the user must know about saving.
    rootLayout->addWidget(new StorageBanner(*m_store, this, m_imports.get()));
    m_stack = new QStackedWidget(this);
    rootLayout->addWidget(m_stack);

    m_main = new QWidget(m_stack);
    m_main->setObjectName(QStringLiteral("pageHost"));
    auto* mainLayout = new QVBoxLayout(m_main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    // The bar sits outside the scroll area, so it stays in place while the page scrolls.
    m_navBar = new NavBar(*m_navigation, *m_theme, m_main);
    mainLayout->addWidget(m_navBar);
    m_scroll = new QScrollArea(m_main);
    m_scroll->setObjectName(QStringLiteral("pageScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Pages come and go inside one holder that stays in the scroll area: taking a page out of
    // the scroll area would move it to another parent, and every widget of a long page would
    // be styled again on the way out.
    m_pages = new QWidget;
    m_pages->setObjectName(QStringLiteral("pages"));
    m_pagesLayout = new QVBoxLayout(m_pages);
    m_pagesLayout->setContentsMargins(0, 0, 0, 0);
    m_pagesLayout->setSpacing(0);
    m_scroll->setWidget(m_pages);
    mainLayout->addWidget(m_scroll, 1);
    m_stack->addWidget(m_main);

    m_errorScreen = new ErrorScreen(m_stack);
    m_stack->addWidget(m_errorScreen);
    connect(m_errorScreen, &ErrorScreen::reloadRequested, this,
            [this] { emit reloadRequested(m_navigation->location()); });

    // Over the page, and gone with it when the error screen takes the window.
    m_notificationArea = new NotificationArea(*m_notifications, m_main);

    installShortcuts(*this);

    connect(m_navigation.get(), &Navigation::locationChanged, this, &App::showLocation);
    connect(m_store.get(), &persistence::TransactionStore::transactionsChanged, this, &App::refreshPage);
    connect(m_store.get(), &persistence::TransactionStore::loadedChanged, this, &App::refreshPage);
    connect(m_store.get(), &persistence::TransactionStore::pendingChanged, this, &App::refreshPage);
    connect(m_theme.get(), &ThemeState::colorThemeChanged, this, &App::refreshPage);
    connect(m_imports.get(), &persistence::ImportHistory::recordsChanged, this, &App::refreshPage);
    connect(m_imports.get(), &persistence::ImportHistory::pendingChanged, this, &App::refreshPage);

    showLocation(m_navigation->location());
}

App::~App()
{
    // Pages and the notification area go first: they hold on to the services below.
    delete m_stack;
    m_stack = nullptr;
    m_notificationArea = nullptr;
}

void App::start()
{
    // After the first screen has been built, none of these waiting for another.
    QTimer::singleShot(0, this, [this] {
        offerBackupRestore(this, m_backupClient.get(), *m_store, *m_notifications, m_env.clock, m_imports.get(),
                           m_csvLayouts.get());
        m_store->load();
        m_imports->load();
        if (m_backupClient) {
            m_backupClient->requestLegacyMigration();
        }
        checkForUpdatesAtStart();
    });
}

UpdateDialog* App::pendingUpdate() const
{
    return m_updateDialog;
}

void App::checkForUpdatesAtStart()
{
    if (!m_env.host || !m_env.updater) {
        return;
    }
    QPointer<App> self(this);
    CheckForUpdatesOptions options;
    options.silent = true;
    checkForUpdates(
        *m_env.updater,
        [self](const QString& version, const QString& notes, InstallOperation install) {
            // A copy that cannot replace itself has nothing to install: its user hears of a newer
            // version from "Check for Updates", which says where to get it.
            if (!self || !install || self->m_updateDialog) {
                return;
            }
            auto* dialog = new UpdateDialog(version, notes, std::move(install), *self->m_notifications, self);
            self->m_updateDialog = dialog;
            dialog->open();
        },
        std::move(options));
}

bool App::showsErrorScreen() const
{
    return m_stack && m_stack->currentWidget() == m_errorScreen;
}

void App::showError(const QString& details)
{
    qWarning("interface: %s", qPrintable(details));
    m_errorScreen->setDetails(details);
    m_stack->setCurrentWidget(m_errorScreen);
}

void App::guarded(const QString& what, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        showError(describe(e) + QStringLiteral("\n    while ") + what);
    } catch (...) {
        showError(QStringLiteral("unknown error\n    while ") + what);
    }
}

Page* App::buildPage(const RouteMatch& match)
{
    if (const auto it = m_env.pageOverrides.constFind(match.page); it != m_env.pageOverrides.constEnd()) {
        return (*it)(*m_context, match);
    }
    return createPage(*m_context, match);
}

void App::showLocation(const QString& location)
{
    if (showsErrorScreen()) {
        return;
    }
    updateNavBar();
    const RouteMatch match = resolveLocation(location);
    guarded(QStringLiteral("building the page at ") + location, [&] {
        Page* page = buildPage(match);
        QWidget* old = m_page;
        m_pagesLayout->addWidget(page);
        page->show(); // now, not once the layout gets round to it
        m_page = page;
        // A page often asks for the move itself, from a button or a chart of its own that is still
        // inside its event handler: it goes once that handler has returned. It stays in the
        // holder meanwhile, hidden, so that closing the window still takes it first.
        if (old) {
            old->hide();
            m_pagesLayout->removeWidget(old);
            // Later still than a posted deletion, which would run in the pass that first draws the
            // new page: taking a long list's page apart costs ~10 ms of its own.
            QTimer::singleShot(1, old, &QObject::deleteLater);
            // First among the holder's children, so that a search of the window finds the new
            // page's widgets before those of the one on its way out.
            page->lower();
        }
        // Every page opens at its top.
        m_scroll->verticalScrollBar()->setValue(0);
        m_scroll->horizontalScrollBar()->setValue(0);
        page->refresh();
    });
}

void App::refreshPage()
{
    if (showsErrorScreen()) {
        return;
    }
    updateNavBar();
    if (m_page) {
        guarded(QStringLiteral("refreshing the page at ") + m_navigation->location(), [this] { m_page->refresh(); });
    }
}

void App::updateNavBar()
{
    const QString& location = m_navigation->location();
    m_navBar->setVisible(isNavBarVisible(location, m_store->transactions().isEmpty()));
    m_navBar->setLocation(location);
}

} // namespace ui
