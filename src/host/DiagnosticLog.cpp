/*
 * Collects every Qt message of the run: install() puts handler in front of the previously
 * installed one, and handler stamps each message with time and level, appends it to the bounded
 * list and passes it on unchanged.
 */
#include "host/DiagnosticLog.h"

#include <QDateTime>

#include <cstdio>

namespace host {

namespace {
QtMessageHandler g_previous = nullptr;

// Values outside the five known types fall through to "log".
const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "log";
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    DiagnosticLog::instance().append(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) +
                                     QLatin1StringView(levelName(type)) + QStringLiteral(": ") + message);
    if (g_previous) {
        g_previous(type, context, message);
    }
}
} // namespace

DiagnosticLog& DiagnosticLog::instance()
{
    static DiagnosticLog log;
    return log;
}

void DiagnosticLog::install()
{
    instance();
    g_previous = qInstallMessageHandler(handler);
}

QStringList DiagnosticLog::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void DiagnosticLog::append(const QString& line)
{
    {
        QMutexLocker lock(&m_mutex);
        m_lines.append(line);
        // Keeps the newest kMaxLines: at 5001 lines, the oldest one goes.
        if (m_lines.size() > kMaxLines) {
            m_lines.remove(0, m_lines.size() - kMaxLines);
        }
    }
    // Emitted outside the lock, so a directly connected slot may call lines() without deadlocking
    // on the mutex.
    emit lineAdded(line);
}

} // namespace host
