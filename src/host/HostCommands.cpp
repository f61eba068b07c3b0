#include "host/HostCommands.h"

#include "host/HostChannel.h"

namespace host {

void registerHostCommands(HostChannel& channel)
{
    // Backups never lived anywhere else in this program, so there is nothing to move.
    channel.registerCommand({QStringLiteral("migrate_legacy_backups"), {}, [](const HostArgs&) {
                                 return core::Result<QJsonValue>(QJsonValue(QJsonValue::Null));
                             }});
}

} // namespace host
