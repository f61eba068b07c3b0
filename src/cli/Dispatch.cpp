/*
 * Parses the command line against the tree's CLI11 app and turns each outcome into an exit status.
 * Two hidden options write the manual page or the completion script while parsing and stop the run
 * by throwing Finished. Help, the version and parse errors are answered in the catch clauses.
 * After a clean parse, diagnostics are installed again with the parsed verbosity. A Context is
 * built from the selected node's name and output path, and the node's run function is called; its
 * status, or a caught exception turned into a failure, goes through the context's finish().
 */
#include "cli/Dispatch.h"

#include "cli/CommandTree.h"
#include "cli/Diagnostics.h"
#include "cli/Help.h"

#include <cctype>
#include <cstdio>
#include <exception>

namespace cli {

namespace {

// Thrown by the generators' options to end the run at once with a status.
struct Finished
{
    // The exit status dispatch() returns: 0 once the generated file is committed, 1 when the
    // commit fails.
    int status = 0;
};

void print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

// "tarnwick-cli" for the root; "tarnwick-cli rules train" for a node named "rules train".
std::string commandLineOf(const CommandTree::Node& node)
{
    return std::string(kProgramName) + (node.name.empty() ? "" : ' ' + node.name);
}

// Prints three lines (message, usage, hint to run --help) and returns 2. The message depends on
// the first argument CLI11 left unparsed (remaining(true)).
int usageError(CommandTree& tree, const CLI::ParseError& error)
{
    const CommandTree::Node& node = tree.selected();
    std::string message = error.what();
    const std::vector<std::string> left = tree.app().remaining(true);
    const std::string first = left.empty() ? std::string() : left.front();
    // Example: "tarnwick-cli rules frob" selects the group "rules", and the leftover "frob" gives
    // "unknown command 'frob'".
    if (node.command == nullptr) {
        // No command was named in full: say which word was not one.
        message = first.empty()          ? std::string("no command given")
                  : first.front() != '-' ? "unknown command '" + first + '\''
                                         : "unknown option '" + first + '\'';
    } else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !first.empty()) {
        // A lone "-" means standard input, so the size check reports it as an unexpected argument;
        // "-x" is an unknown option.
        message =
            (first.front() == '-' && first.size() > 1 ? "unknown option '" : "unexpected argument '") + first + '\'';
    } else if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
               std::islower(static_cast<unsigned char>(message[1]))) {
        // Lowercases CLI11's message so it reads on after the "name: " prefix. It is lowered only
        // when the second letter is lowercase, so a message opening with two capitals keeps them.
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    print(stderr, std::string(kProgramName) + ": " + (node.name.empty() ? "" : node.name + ": ") + message + '\n');
    print(stderr, "Usage: " + usageLine(node) + '\n');
    print(stderr, "Run '" + commandLineOf(node) + " --help' for more information.\n");
    return 2;
}

// Writes a generated text to `path` as a command's output is written: atomically.
void writeGenerated(const std::string& path, const std::string& text)
{
    // Both paths throw from inside the option's callback, so parsing stops at once and dispatch()
    // returns the status.
    Output out(path);
    out.write(text);
    if (!out.commit()) {
        print(stderr, std::string(kProgramName) + ": " + out.error().toStdString() + '\n');
        throw Finished{1};
    }
    throw Finished{0};
}

} // namespace

int dispatch(CommandTree& tree, int argc, char** argv)
{
    // Diagnostics stay quiet while parsing, because --verbose is not known yet; they are installed
    // again after the parse.
    installDiagnostics(false);
    CLI::App& app = tree.app();
    // The build writes the manual page and the completion script with these.
    app.add_option_function<std::string>("--write-man-page",
                                         [&tree](const std::string& path) { writeGenerated(path, manPage(tree)); })
        ->group(kHiddenGroup);
    app.add_option_function<std::string>(
           "--write-bash-completion", [&tree](const std::string& path) { writeGenerated(path, bashCompletion(tree)); })
        ->group(kHiddenGroup);
    // In CLI11 the help and version exceptions derive from ParseError, so their catch clauses must
    // come before the ParseError clause.
    try {
        app.parse(argc, argv);
    } catch (const Finished& finished) {
        return finished.status;
    } catch (const CLI::CallForHelp&) {
        // Both help options print the help of the innermost command or group that was named.
        print(stdout, helpText(tree, tree.selected()));
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        print(stdout, helpText(tree, tree.selected()));
        return 0;
    } catch (const CLI::CallForVersion&) {
        print(stdout, std::string(kProgramName) + ' ' + TARNWICK_VERSION + '\n');
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(tree, error);
    }

    installDiagnostics(tree.verbose());
    CommandTree::Node& node = tree.selected();
    Context context(node.name, node.outputPath);
    // A file that cannot be written is found out before any input is read.
    if (!context.output().error().isEmpty()) {
        return context.finish(context.fail(context.output().error()));
    }
    int status = 1;
    try {
        status = node.run(context);
    } catch (const std::exception& e) {
        // An exception escaping the command becomes its failure line, and the value fail() returns
        // is used as the status.
        status = context.fail(QString::fromLocal8Bit(e.what()));
    }
    return context.finish(status);
}

} // namespace cli
