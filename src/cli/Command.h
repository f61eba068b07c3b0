#pragma once

#include "cli/Output.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
} // namespace CLI

namespace cli {

class Context;

// What runs a command once its options are parsed; returns the exit status (0 or 1).
using RunFunction = std::function<int(Context&)>;

// One command of the tool. The command line, the help texts, the manual page and the shell
// completion are all built from these definitions.
struct Command
{
    // The words that name it: {"totals"}, or {"rules", "train"} for a command of a group.
    std::vector<std::string> path;
    // One line for the list of commands.
    std::string summary;
    // What it reads and what it prints, a sentence or two each.
    std::string reads;
    std::string prints;
    // One command line that shows a typical use.
    std::string example;
    // Registers the command's arguments and options on `command` (the input argument of the
    // conventions comes from addInputArgument(); -o and --help are added for every command) and
    // returns what runs it. The values it binds must outlive the returned function: keep them in a
    // shared_ptr that the function captures.
    std::function<RunFunction(CLI::App& command)> setup;
};

// The words of a group of commands ("rules") and its line in the list of commands.
struct CommandGroup
{
    std::string name;
    std::string summary;
};

// Every command and group, in the order in which help lists them.
const std::vector<Command>& allCommands();
const std::vector<CommandGroup>& allGroups();

// What a running command needs from the tool around it.
class Context
{
public:
    Context(std::string commandName, std::string outputPath);

    // "totals", "rules train".
    const std::string& commandName() const { return m_commandName; }

    // Prints the one line of a failure, "tarnwick-cli: COMMAND: message", and returns 1.
    int fail(const QString& message) const;
    // Prints a warning line in the same form; the command goes on.
    void warn(const QString& message) const;

    // Where the command writes its output: standard output, or the -o file, which replaces the
    // file named only once the command has succeeded. Opened on first use.
    Output& output();
    // Called by the dispatcher after the command has run: commits the output when `status` is 0
    // and discards it otherwise. Returns the final status (1 when the output could not be written).
    int finish(int status);

private:
    std::string m_commandName;
    std::string m_outputPath;
    std::unique_ptr<Output> m_output;
};

// The input argument of a command that reads one input: FILE, where "-" or nothing means
// standard input.
void addInputArgument(CLI::App& command, std::string& path, const std::string& description);

} // namespace cli
