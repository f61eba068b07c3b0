/*
 * Binds the channel's command names to BackupFileService calls and turns each outcome into a JSON
 * answer: a success with no value becomes null, text becomes a string, a name list becomes an
 * array, and any failure keeps the service's error text.
 */
#include "host/HostCommands.h"

#include "host/HostChannel.h"

#include <QJsonArray>

namespace host {

namespace {
using Answer = core::Result<QJsonValue>;

Answer null(const core::Status& status)
{
    return status ? Answer(QJsonValue(QJsonValue::Null)) : Answer::failure(status.error());
}

Answer text(const core::Result<QString>& result)
{
    return result ? Answer(QJsonValue(*result)) : Answer::failure(result.error());
}

Answer names(const core::Result<QStringList>& result)
{
    return result ? Answer(QJsonValue(QJsonArray::fromStringList(*result))) : Answer::failure(result.error());
}

// Latin-1 is enough for the ASCII command and argument names given here.
QString arg(const char* name)
{
    return QString::fromLatin1(name);
}
} // namespace

// Each backup command captures its own copy of `backups` and runs on the channel's worker thread;
// the picked-file commands use static members and capture nothing.
void registerHostCommands(HostChannel& channel, BackupFileService backups)
{
    channel.registerCommand(
        {arg("get_backup_dir"), {}, [backups](const HostArgs&) { return text(backups.getBackupDir()); }});
    // The channel fails a call that lacks filename or content before this runs, so a.value never
    // falls back to an empty string for a missing key.
    channel.registerCommand({arg("save_backup"), {arg("filename"), arg("content")}, [backups](const HostArgs& a) {
                                 return null(backups.saveBackup(a.value(arg("filename")), a.value(arg("content"))));
                             }});
    channel.registerCommand({arg("load_backup"), {arg("filename")}, [backups](const HostArgs& a) {
                                 return text(backups.loadBackup(a.value(arg("filename"))));
                             }});
    channel.registerCommand({arg("list_backups"), {arg("prefix")}, [backups](const HostArgs& a) {
                                 return names(backups.listBackups(a.value(arg("prefix"))));
                             }});
    channel.registerCommand(
        {arg("delete_backups"), {}, [backups](const HostArgs&) { return null(backups.deleteBackups()); }});
    // Backups never lived anywhere else in this program, so there is nothing to move.
    channel.registerCommand(
        {arg("migrate_legacy_backups"), {}, [](const HostArgs&) { return Answer(QJsonValue(QJsonValue::Null)); }});
    channel.registerCommand({arg("write_picked_file"), {arg("path"), arg("content")}, [](const HostArgs& a) {
                                 return null(
                                     BackupFileService::writePickedFile(a.value(arg("path")), a.value(arg("content"))));
                             }});
    channel.registerCommand({arg("read_picked_file"), {arg("path")}, [](const HostArgs& a) {
                                 return text(BackupFileService::readPickedFile(a.value(arg("path"))));
                             }});
}

} // namespace host
