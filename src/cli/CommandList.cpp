/*
 * Builds the command and group lists by including Commands.def three times. Each time
 * TARNWICK_COMMAND and TARNWICK_GROUP are redefined to declare each command function, to call it,
 * or to emit a group entry.
 */
#include "cli/Command.h"

namespace cli {

#define TARNWICK_COMMAND(function) Command function();
#define TARNWICK_GROUP(name, summary)
#include "cli/commands/Commands.def"
#undef TARNWICK_COMMAND
#undef TARNWICK_GROUP

const std::vector<Command>& allCommands()
{
    // A function-local static, so the commands are built once, on the first call, in the order
    // that Commands.def gives.
    static const std::vector<Command> commands{
#define TARNWICK_COMMAND(function) function(),
#define TARNWICK_GROUP(name, summary)
#include "cli/commands/Commands.def"
#undef TARNWICK_COMMAND
#undef TARNWICK_GROUP
    };
    return commands;
}

const std::vector<CommandGroup>& allGroups()
{
    static const std::vector<CommandGroup> groups{
#define TARNWICK_COMMAND(function)
#define TARNWICK_GROUP(name, summary) {name, summary},
#include "cli/commands/Commands.def"
#undef TARNWICK_COMMAND
#undef TARNWICK_GROUP
    };
    return groups;
}

} // namespace cli
