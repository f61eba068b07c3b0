#pragma once

#include "host/BackupFileService.h"

namespace host {

class HostChannel;

// Installs the host's seven file commands on the channel, working on the backups of `backups`.
void registerHostCommands(HostChannel& channel, BackupFileService backups = BackupFileService());

} // namespace host
