/*
 * Builds what --help prints and the usage line of errors, and gives the manual page its option and
 * argument listings. optionsOf() and argumentsOf() copy a CLI11 app's options into plain structs.
 * table() lays rows out in two columns and wraps the right column with wrapped(). helpText()
 * assembles the sections for each kind of node. section() drops an empty body, so a heading
 * appears only when it has content.
 */
#include "cli/Help.h"

#include <algorithm>
#include <cctype>

namespace cli {

namespace {

// Example: "-o, --output FILE"; a flag has no value part.
std::string optionNames(const OptionInfo& option)
{
    std::string out;
    for (const std::string& flag : option.flags) {
        out += out.empty() ? "" : ", ";
        out += flag;
    }
    if (!option.value.empty()) {
        out += ' ' + option.value;
    }
    return out;
}

struct Row
{
    std::string left;
    std::string right;
};

// The column is the longest left text plus 4, capped at 28. Example: a longest left of 13 gives
// column 17. A row whose indented left text leaves fewer than 2 spaces before the column gets a
// line of its own, and its right text starts on the next line. The right text is wrapped with the
// column as indent, and the first line's indent is cut off because the padded left part already
// fills it.
std::string table(const std::vector<Row>& rows)
{
    size_t width = 0;
    for (const Row& row : rows) {
        width = std::max(width, row.left.size());
    }
    const size_t column = std::min<size_t>(width + 4, 28);
    std::string out;
    for (const Row& row : rows) {
        std::string line = "  " + row.left;
        if (line.size() + 2 > column) {
            out += line + '\n';
            line.clear();
        }
        line.resize(column, ' ');
        std::string text = wrapped(row.right, column);
        out += line + text.substr(std::min(column, text.size()));
    }
    return out;
}

// `withHelp` false drops --help. This is used for the global options shown under a command, which
// lists its own --help.
std::vector<Row> optionRows(const CLI::App& app, bool withHelp = true)
{
    std::vector<Row> rows;
    for (const OptionInfo& option : optionsOf(app)) {
        if (!withHelp && option.flags.back() == "--help") {
            continue;
        }
        rows.push_back({optionNames(option), option.description});
    }
    return rows;
}

// Keeps the commands whose name starts with the node's name and shows the rest after that prefix
// and its space. The root's empty name matches every command with prefix 0; under "rules", "rules
// train" shows as "train".
std::string commandList(const CommandTree::Node& node, const std::vector<const CommandTree::Node*>& commands)
{
    std::vector<Row> rows;
    const size_t prefix = node.name.empty() ? 0 : node.name.size() + 1;
    for (const CommandTree::Node* command : commands) {
        if (command->name.compare(0, node.name.size(), node.name) == 0) {
            rows.push_back({command->name.substr(prefix), command->summary});
        }
    }
    return table(rows);
}

// Empty bodies give nothing, so a command with no positional arguments has no "Arguments" heading.
std::string section(const char* title, const std::string& body)
{
    return body.empty() ? std::string() : '\n' + std::string(title) + ":\n" + body;
}

} // namespace

// Positionals and the hidden generator options are skipped. Short names come before long ones, and
// a value name is shown only when the option takes a value.
std::vector<OptionInfo> optionsOf(const CLI::App& app)
{
    std::vector<OptionInfo> out;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_positional() || option->get_group() == kHiddenGroup) {
            continue;
        }
        OptionInfo info;
        for (const std::string& name : option->get_snames()) {
            info.flags.push_back('-' + name);
        }
        for (const std::string& name : option->get_lnames()) {
            info.flags.push_back("--" + name);
        }
        if (option->get_type_size_max() > 0) {
            info.value = option->get_type_name();
        }
        info.description = option->get_description();
        out.push_back(std::move(info));
    }
    // Help comes last, after what the command itself offers.
    std::stable_partition(out.begin(), out.end(),
                          [](const OptionInfo& option) { return option.flags.back() != "--help"; });
    // stable_partition keeps the other options in the order they were added.
    return out;
}

std::vector<ArgumentInfo> argumentsOf(const CLI::App& app)
{
    std::vector<ArgumentInfo> out;
    for (const CLI::Option* option : app.get_options()) {
        if (!option->get_positional()) {
            continue;
        }
        // An argument counts as repeated when it takes more than one value, and is then shown with
        // "...".
        out.push_back(
            {option->get_name(), option->get_required(), option->get_expected_max() > 1, option->get_description()});
    }
    return out;
}

std::string usageLine(const CommandTree::Node& node)
{
    std::string out = kProgramName;
    if (!node.name.empty()) {
        out += ' ' + node.name;
    }
    // The root and a group share the generic form, since the command word follows them.
    if (node.command == nullptr) {
        return out + " [OPTIONS] COMMAND [ARGS...]";
    }
    out += " [OPTIONS]";
    for (const ArgumentInfo& argument : argumentsOf(*node.app)) {
        std::string shown = argument.name + (argument.repeated ? "..." : "");
        // Optional arguments are bracketed: "[FILE]"; a required repeated one shows as "FILE...".
        out += ' ' + (argument.required ? shown : '[' + shown + ']');
    }
    return out;
}

// Empty text stays empty; otherwise the first letter is raised and a period added unless there is
// one.
std::string sentence(std::string text)
{
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (text.back() != '.') {
            text += '.';
        }
    }
    return text;
}

// Words are split on single spaces, and the empty words from repeated spaces are skipped. A word
// moves to a new line only when the line already holds one, so a word longer than `width` stays
// whole. The result always ends in a newline, even for empty text.
std::string wrapped(const std::string& text, size_t indent, size_t width)
{
    std::string out;
    std::string line(indent, ' ');
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            continue;
        }
        if (line.size() > indent && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.assign(indent, ' ');
        }
        line += (line.size() > indent ? " " : "") + word;
    }
    return out + line + '\n';
}

std::string helpText(const CommandTree& tree, const CommandTree::Node& node)
{
    std::string out = "Usage: " + usageLine(node) + "\n\n";
    if (node.command == nullptr) {
        // The root describes the program; a group shows its own summary as a sentence.
        out += wrapped(node.name.empty() ? std::string(kAbout) : sentence(node.summary), 0);
        out += section("Commands", commandList(node, tree.commands()));
        out += section("Options", table(optionRows(*node.app)));
        if (node.name.empty()) {
            out += '\n' + wrapped(kConventions, 0);
        }
        const std::string command = std::string(kProgramName) + (node.name.empty() ? "" : ' ' + node.name);
        out += '\n' + wrapped("Run '" + command +
                                  " COMMAND --help' for a command's options, what it reads and "
                                  "prints, and an example.",
                              0);
        return out;
    }
    const Command& command = *node.command;
    out += wrapped(sentence(command.summary), 0);
    std::vector<Row> arguments;
    for (const ArgumentInfo& argument : argumentsOf(*node.app)) {
        arguments.push_back({argument.name, argument.description});
    }
    out += section("Arguments", table(arguments));
    out += section("Options", table(optionRows(*node.app)));
    // The root's options without --help, since a command shows its own.
    out += section("Global options", table(optionRows(*tree.root().app, false)));
    out += section("Reads", wrapped(command.reads, 2));
    out += section("Prints", wrapped(command.prints, 2));
    out += section("Example", "  " + command.example + '\n');
    return out;
}

} // namespace cli
