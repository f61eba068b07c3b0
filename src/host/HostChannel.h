#pragma once

#include "core/Result.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QThread>

#include <functional>

namespace host {

using HostArgs = QHash<QString, QString>;

struct HostCommand
{
    QString name;
    // Arguments a call must carry; a missing one fails the call with a message naming it.
    QStringList requiredArgs;
    // Runs on the host's worker thread and does all its work before it returns.
    std::function<core::Result<QJsonValue>(const HostArgs&)> run;
};

// The answer to one call, delivered on the thread that made the call. It deletes itself after
// finished() has been emitted.
class HostReply final : public QObject
{
    Q_OBJECT
public:
    bool isError() const { return m_isError; }
    const QJsonValue& result() const { return m_result; }
    // One line of text.
    const QString& errorText() const { return m_error; }

signals:
    void finished();

private:
    friend class HostChannel;
    explicit HostReply(QObject* parent) : QObject(parent) {}
    void finish(const core::Result<QJsonValue>& outcome);

    bool m_isError = false;
    QJsonValue m_result;
    QString m_error;
};

// The interface's way to the host: commands called by name with text arguments, run one at a
// time in the order they arrive on one worker thread, each answered once, asynchronously.
class HostChannel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostChannel)
public:
    explicit HostChannel(QObject* parent = nullptr);
    // Lets the commands already sent finish, then stops the worker.
    ~HostChannel() override;

    // Commands are registered while the host is being built, before the first call.
    void registerCommand(HostCommand command);
    bool hasCommand(const QString& name) const { return m_commands.contains(name); }

    HostReply* call(const QString& name, const HostArgs& args = {});

private:
    QHash<QString, HostCommand> m_commands;
    QThread m_thread;
    QObject* m_worker;
};

} // namespace host
