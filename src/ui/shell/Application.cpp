/*
 * Wraps every event delivery in a try block, so an exception escaping a handler reaches the error
 * sink, or the critical log when no sink is set, instead of ending the process.
 */
#include "ui/shell/Application.h"

#include <exception>

namespace ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        if (m_sink) {
            m_sink(text);
        } else {
            qCritical("interface: unhandled error: %s", qPrintable(text));
        }
    } catch (...) {
        if (m_sink) {
            m_sink(QStringLiteral("unknown error"));
        }
    }
    // Reached only after a caught exception; false reports the event as not handled.
    return false;
}

} // namespace ui
