/*
 * Generates the roff manual page from the command tree, using the same listings, usage lines and
 * texts as --help. Every text from the tree or the constants passes through roff() before it is
 * written. The page goes header, name, synopsis and description (the about text and the
 * conventions), then the root's options including --help. Each command gets a subsection with its
 * usage line, arguments, own options without --help, and what it reads, prints and an example. The
 * exit statuses and a pointer to --help close it.
 */
#include "cli/Help.h"

namespace cli {

namespace {

// Text as roff shows it literally: backslashes escaped, minus signs as minus signs, and no line
// that starts with a control character.
std::string roff(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // "\e" prints a backslash in roff; "\-" prints a true minus, so option names copied from
        // the page keep their hyphen.
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A leading '.' or '\'' would be read as a request; the zero-width "\&" in front keeps it as
    // text.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

std::string bold(const std::string& text)
{
    return "\\fB" + roff(text) + "\\fR";
}

// Each option becomes a .TP tagged paragraph: the flags in bold joined by commas, then any value
// in italic, with the description as its body.
std::string optionEntries(const std::vector<OptionInfo>& options, bool withHelp)
{
    std::string out;
    for (const OptionInfo& option : options) {
        if (!withHelp && option.flags.back() == "--help") {
            continue;
        }
        out += ".TP\n";
        std::string names;
        for (const std::string& flag : option.flags) {
            names += (names.empty() ? "" : ", ") + bold(flag);
        }
        if (!option.value.empty()) {
            names += " \\fI" + roff(option.value) + "\\fR";
        }
        out += names + '\n' + roff(option.description) + '\n';
    }
    return out;
}

} // namespace

std::string manPage(const CommandTree& tree)
{
    std::string out;
    // .TH fields: the title, section 1, an empty date, the program and version as source, and the
    // manual's name.
    out += ".TH TARNWICK\\-CLI 1 \"\" \"" + roff(std::string(kProgramName) + ' ' + TARNWICK_VERSION) +
           "\" \"User Commands\"\n";
    // Command and option names must not be hyphenated or stretched.
    out += ".nh\n.ad l\n";
    out +=
        ".SH NAME\n" + roff(kProgramName) + " \\- read bank statements and transaction lists from the command line\n";
    out += ".SH SYNOPSIS\n";
    out += bold(kProgramName) + " [\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR...]\n";
    out += ".SH DESCRIPTION\n";
    out += roff(kAbout) + "\n.PP\n" + roff(kConventions) + '\n';
    out += ".SH OPTIONS\n" + optionEntries(optionsOf(*tree.root().app), true);
    out += ".SH COMMANDS\n";
    // commands() gives only commands, so each node's `command` is set here.
    for (const CommandTree::Node* node : tree.commands()) {
        const Command& command = *node->command;
        out += ".SS \"" + roff(usageLine(*node)) + "\"\n";
        out += roff(sentence(command.summary)) + '\n';
        for (const ArgumentInfo& argument : argumentsOf(*node->app)) {
            out += ".TP\n\\fI" + roff(argument.name) + "\\fR\n" + roff(argument.description) + '\n';
        }
        out += optionEntries(optionsOf(*node->app), false);
        out += ".PP\n" + bold("Reads:") + ' ' + roff(command.reads) + '\n';
        out += ".PP\n" + bold("Prints:") + ' ' + roff(command.prints) + '\n';
        // .RS indents the example and .nf keeps its line unfilled.
        out += ".PP\n" + bold("Example:") + "\n.RS\n.nf\n" + roff(command.example) + "\n.fi\n.RE\n";
    }
    out += ".SH EXIT STATUS\n";
    out += ".TP\n0\nSuccess.\n";
    out += ".TP\n1\n" +
           roff("The input is bad or the operation failed; one line on standard error, starting with the command's "
                "name, says why.") +
           '\n';
    out += ".TP\n2\n" + roff("A usage error: an unknown command or option, or a missing or extra argument.") + '\n';
    out += ".SH SEE ALSO\n" + roff(std::string(kProgramName) + " COMMAND --help") + '\n';
    return out;
}

} // namespace cli
