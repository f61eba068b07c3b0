#pragma once

#include "cli/CommandTree.h"

#include <string>
#include <vector>

namespace cli {

inline constexpr const char* kAbout =
    "Reads bank statements and stored transaction lists, and writes the forms that scripts use.";

inline constexpr const char* kConventions =
    "A command reads its FILE argument, or standard input when FILE is - or absent, and writes to "
    "standard output, or to the file given with -o, which is replaced only when the command succeeds. "
    "The exit status is 0 on success, 1 when the input is bad or the operation fails (with one line "
    "on standard error that starts with the command's name), and 2 on a usage error.";

// An option as help, the manual page and completion show it.
struct OptionInfo
{
    std::vector<std::string> flags; // "-o", "--output"
    std::string value;              // "FILE", or empty for a flag
    std::string description;
};

// A positional argument.
struct ArgumentInfo
{
    std::string name;
    bool required = false;
    bool repeated = false;
    std::string description;
};

// The shown options of `app` (its own, not its parents'), in the order they were added.
std::vector<OptionInfo> optionsOf(const CLI::App& app);
std::vector<ArgumentInfo> argumentsOf(const CLI::App& app);

// "tarnwick-cli totals [OPTIONS] [FILE]"
std::string usageLine(const CommandTree::Node& node);

// What --help prints for the program, a group or a command.
std::string helpText(const CommandTree& tree, const CommandTree::Node& node);

// A summary line as a sentence: "Total the spending by category and by month."
std::string sentence(std::string text);

// Breaks `text` into lines of at most `width` columns, each starting with `indent` spaces.
std::string wrapped(const std::string& text, size_t indent, size_t width = 80);

// The manual page, in the man macros of roff.
std::string manPage(const CommandTree& tree);
// The bash completion script; it completes commands, options and file names.
std::string bashCompletion(const CommandTree& tree);

} // namespace cli
