#include "ui/shell/MainWindow.h"

#include "ui/shell/LogWindow.h"

#include <QShortcut>

namespace ui {

MainWindow::MainWindow(storage::KeyValueStorage& storage, host::HostChannel* host, host::Updater* updater,
                       QWidget* parent)
    : QMainWindow(parent)
    , m_storage(storage)
    , m_host(host)
    , m_updater(updater)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    resize(1400, 900);
    setMinimumSize(1000, 700);
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F12), this);
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, &MainWindow::showLog);
    reload(QStringLiteral("/"));
}

void MainWindow::reload(const QString& location)
{
    // The old interface goes first: its store finishes writing before the new one reads.
    if (m_app) {
        delete m_app;
        m_app = nullptr;
    }
    AppEnvironment environment(m_storage, m_host);
    environment.updater = m_updater;
    m_app = new App(std::move(environment), location, this);
    setCentralWidget(m_app);
    connect(m_app, &App::reloadRequested, this, [this](const QString& where) {
        // Not from inside the button's own click handler.
        QMetaObject::invokeMethod(
            this, [this, where] { reload(where); }, Qt::QueuedConnection);
    });
    m_app->start();
}

void MainWindow::showLog()
{
    if (!m_log) {
        m_log = new LogWindow(this);
        m_log->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_log->show();
    m_log->raise();
    m_log->activateWindow();
}

} // namespace ui
