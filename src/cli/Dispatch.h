#pragma once

namespace cli {

class CommandTree;

// Parses the command line against `tree` and runs the command it names: help, the version and
// usage errors (exit status 2, usage on standard error) are answered here. Returns the exit status.
int dispatch(CommandTree& tree, int argc, char** argv);

} // namespace cli
