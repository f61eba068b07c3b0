#pragma once

namespace host {

class HostChannel;

// Installs the host's file commands on the channel.
void registerHostCommands(HostChannel& channel);

} // namespace host
