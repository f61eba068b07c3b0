#pragma once

#include "ui/shell/App.h"

#include <QMainWindow>
#include <QPointer>

namespace ui {

class LogWindow;

// The one application window. It holds the interface and rebuilds it on "Reload Page".
class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(storage::KeyValueStorage& storage, host::HostChannel* host, host::Updater* updater = nullptr,
               QWidget* parent = nullptr);

    App* app() const { return m_app; }
    // Builds the interface anew at `location`; the store reads the committed list again.
    void reload(const QString& location);
    void showLog();

protected:
    // While changes cannot be stored, closing asks first.
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_quitWithoutSaving = false;
    storage::KeyValueStorage& m_storage;
    host::HostChannel* m_host;
    host::Updater* m_updater;
    App* m_app = nullptr;
    QPointer<LogWindow> m_log;
};

} // namespace ui
