/*
 * Implements Context, the handle a running command uses for its messages and its output, and the
 * common input argument. Messages go to standard error as "program: command: message". The Output
 * is made on the first call to output(), and finish commits it after success or discards it after
 * failure.
 */
#include "cli/Command.h"

#include "cli/CommandTree.h"

#include <cstdio>

namespace cli {

namespace {

void printLine(const std::string& command, const QString& message)
{
    // The whole line is built first and written with one fwrite.
    const std::string line = std::string(kProgramName) + ": " + command + ": " + message.toStdString() + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

Context::Context(std::string commandName, std::string outputPath)
    : m_commandName(std::move(commandName))
    , m_outputPath(std::move(outputPath))
{
}

int Context::fail(const QString& message) const
{
    printLine(m_commandName, message);
    return 1;
}

void Context::warn(const QString& message) const
{
    printLine(m_commandName, QStringLiteral("warning: ") + message);
}

Output& Context::output()
{
    if (!m_output) {
        // An empty path means standard output; otherwise the Output writes to the -o file.
        m_output = m_outputPath.empty() ? std::make_unique<Output>() : std::make_unique<Output>(m_outputPath);
    }
    return *m_output;
}

int Context::finish(int status)
{
    // Goes through output() so that an Output exists to commit or discard even when the command
    // never asked for one.
    Output& out = output();
    if (status != 0) {
        out.discard();
        return status;
    }
    if (!out.commit()) {
        // A failed commit turns success into status 1 and prints the Output's error message.
        return fail(out.error());
    }
    return 0;
}

void addInputArgument(CLI::App& command, std::string& path, const std::string& description)
{
    command.add_option("FILE", path, description + "; - or none for standard input");
}

} // namespace cli
