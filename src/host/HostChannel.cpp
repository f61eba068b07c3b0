#include "host/HostChannel.h"

#include <QPointer>

#include <exception>

namespace host {

namespace {
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

core::Result<QJsonValue> runCommand(const HostCommand* command, const QString& name, const HostArgs& args)
{
    using R = core::Result<QJsonValue>;
    if (!command) {
        return R::failure(QStringLiteral("command %1 not found").arg(name));
    }
    for (const QString& arg : command->requiredArgs) {
        if (!args.contains(arg)) {
            return R::failure(QStringLiteral("invalid args `%1` for command `%2`: command %2 missing required key %1")
                                  .arg(arg, name));
        }
    }
    try {
        return command->run(args);
    } catch (const std::exception& e) {
        return R::failure(QString::fromUtf8(e.what()));
    } catch (...) {
        return R::failure(QStringLiteral("command %1 failed").arg(name));
    }
}
} // namespace

void HostReply::finish(const core::Result<QJsonValue>& outcome)
{
    m_isError = !outcome.ok();
    if (m_isError) {
        m_error = oneLine(outcome.error());
    } else {
        m_result = outcome.value();
    }
    emit finished();
    deleteLater();
}

HostChannel::HostChannel(QObject* parent)
    : QObject(parent)
    , m_worker(new QObject)
{
    m_thread.setObjectName(QStringLiteral("host"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

HostChannel::~HostChannel()
{
    // Queued behind every command already sent: quitting at once would leave those still waiting
    // unrun, and a backup written while the program closes would never reach the disk.
    QThread* thread = &m_thread;
    QMetaObject::invokeMethod(
        m_worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread.wait();
}

void HostChannel::registerCommand(HostCommand command)
{
    const QString name = command.name;
    m_commands.insert(name, std::move(command));
}

HostReply* HostChannel::call(const QString& name, const HostArgs& args)
{
    auto* reply = new HostReply(nullptr);
    reply->moveToThread(thread());
    const auto it = m_commands.constFind(name);
    // A copy travels with the call, so the table is only ever read on this thread.
    std::optional<HostCommand> command;
    if (it != m_commands.constEnd()) {
        command = *it;
    }
    QPointer<HostReply> target(reply);
    // Calls queued to one object run in the order they were posted.
    QMetaObject::invokeMethod(
        m_worker,
        [command = std::move(command), name, args, target] {
            const core::Result<QJsonValue> outcome = runCommand(command ? &*command : nullptr, name, args);
            QMetaObject::invokeMethod(
                target.data(),
                [outcome, target] {
                    if (target) {
                        target->finish(outcome);
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return reply;
}

} // namespace host
