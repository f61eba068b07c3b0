/*
 * Holds one App at a time and replaces it on reload, giving each new one the same storage, host
 * channel and updater. On close it checks the current store: with unsaved changes and no save in
 * progress it cancels the close and asks, once, whether to quit anyway; choosing to quit sets a
 * flag and closes again, so the second pass goes straight through. F12 anywhere in the application
 * opens the diagnostic log.
 */
#include "ui/shell/MainWindow.h"

#include "ui/components/StyledDialog.h"
#include "ui/shell/LogWindow.h"

#include <QCloseEvent>
#include <QPushButton>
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
    // Application-wide context, so F12 also works while another window of the program, such as the
    // log itself, has focus.
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, &MainWindow::showLog);
    // The first interface starts at the root location.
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
    // reload deletes the App that emitted this signal, so it must run after the emission has
    // returned; `where` is copied into the queued lambda.
    connect(m_app, &App::reloadRequested, this, [this](const QString& where) {
        // Not from inside the button's own click handler.
        QMetaObject::invokeMethod(
            this, [this, where] { reload(where); }, Qt::QueuedConnection);
    });
    // start runs only after the reload connection is made and the widget is in place, so a failure
    // during start can already request a reload.
    m_app->start();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Both the flag set by "Quit Without Saving" and the absence of an interface let the close go
    // ahead without asking.
    if (m_quitWithoutSaving || !m_app) {
        QMainWindow::closeEvent(event);
        return;
    }
    const persistence::TransactionStore& store = m_app->store();
    const qint64 unsaved = store.unsavedChanges();
    // While saves land, the store finishes the last of them as it goes.
    if (store.storageStatus().saving || unsaved <= 0) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The close is cancelled; the window stays open until the user answers the question.
    event->ignore();
    // A further close attempt while the question is open only cancels again, so at most one such
    // dialog exists.
    if (findChild<StyledDialog*>(QStringLiteral("quitUnsavedDialog"))) {
        return;
    }
    // Singular wording for exactly one change; for example 3 gives "Quit without saving 3
    // changes?". The body takes the problem text from the store's storage status.
    auto* dialog = new StyledDialog(
        unsaved == 1 ? QStringLiteral("Quit without saving 1 change?")
                     : QStringLiteral("Quit without saving %1 changes?").arg(unsaved),
        QStringLiteral("Tarnwick cannot save to its data file: %1. If you quit now, these changes will not be in "
                       "your list when Tarnwick starts again. Keep the window open to fix the problem and press "
                       "\"Retry\".")
            .arg(store.storageStatus().problem),
        this);
    dialog->setObjectName(QStringLiteral("quitUnsavedDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* keep = dialog->addButton(QStringLiteral("Keep Window Open"), QStringLiteral("keepWindowOpen"),
                                   QStringLiteral("outline"));
    auto* quit = dialog->addButton(QStringLiteral("Quit Without Saving"), QStringLiteral("quitWithoutSaving"),
                                   QStringLiteral("destructive"));
    // "Keep Window Open" is the default button, so pressing Enter does not discard changes.
    keep->setDefault(true);
    connect(keep, &QPushButton::clicked, dialog, &QDialog::reject);
    // The flag is set before close(), so the repeated closeEvent passes its first check and the
    // window really closes.
    connect(quit, &QPushButton::clicked, this, [this, dialog] {
        dialog->accept();
        m_quitWithoutSaving = true;
        close();
    });
    // open shows the dialog window-modal and returns at once, so closeEvent finishes with the
    // event ignored.
    dialog->open();
}

void MainWindow::showLog()
{
    // The QPointer becomes null once the log window deletes itself on close, so the next F12
    // builds a fresh one that copies the log again.
    if (!m_log) {
        m_log = new LogWindow(this);
        m_log->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_log->show();
    m_log->raise();
    m_log->activateWindow();
}

} // namespace ui
