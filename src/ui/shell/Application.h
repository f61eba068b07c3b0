#pragma once

#include <QApplication>

#include <functional>

namespace ui {

// The application object. An exception that escapes an event handler of the interface (a
// button's slot, a page's paint) is not allowed to end the process: it is handed to the error
// sink, which shows the error screen.
class Application final : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    void setErrorSink(std::function<void(const QString&)> sink) { m_sink = std::move(sink); }

private:
    std::function<void(const QString&)> m_sink;
};

} // namespace ui
