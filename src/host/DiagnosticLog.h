#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>

namespace host {

// Everything this run wrote with qDebug/qInfo/qWarning/qCritical: still printed to stderr, and
// kept (the newest lines) for the log window.
class DiagnosticLog final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiagnosticLog)
public:
    static DiagnosticLog& instance();
    // Routes Qt's messages through the log; call once, early in main().
    static void install();

    QStringList lines() const;
    void append(const QString& line);

signals:
    // Emitted on the thread that wrote the line; connect with a queued connection for widgets.
    void lineAdded(const QString& line);

private:
    DiagnosticLog() = default;
    static constexpr qsizetype kMaxLines = 5000;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace host
