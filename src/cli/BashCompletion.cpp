/*
 * Writes a bash completion script for tarnwick-cli from the command tree. bashCompletion visits
 * every node, parent before children, and builds one case arm per node. Each arm holds the node's
 * subcommand words, its option flags, the flags that take a value and whether it takes file
 * arguments, and the arms are wrapped in a shell function. When completing, that function rebuilds
 * the command path from the words typed so far and picks the matching arm. It then offers file
 * names after a valued flag, then options, subcommands or files, in that order.
 */
#include "cli/Help.h"

namespace cli {

namespace {

// Joins the words with single spaces; an empty list gives an empty string.
std::string words(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& word : list) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// Pre-order: each node is pushed before its children.
void collect(const CommandTree::Node& node, std::vector<const CommandTree::Node*>& out)
{
    out.push_back(&node);
    for (const CommandTree::Node* child : node.children) {
        collect(*child, out);
    }
}

} // namespace

std::string bashCompletion(const CommandTree& tree)
{
    std::vector<const CommandTree::Node*> nodes;
    collect(tree.root(), nodes);
    const std::vector<OptionInfo> global = optionsOf(*tree.root().app);

    std::string known;
    std::string cases;
    for (const CommandTree::Node* node : nodes) {
        if (!node->name.empty()) {
            // Builds a case pattern such as "rules"|"rules train" from every named node; the
            // root's empty name is left out.
            known += (known.empty() ? "\"" : "|\"") + node->name + '"';
        }
        std::vector<std::string> commands;
        // Child names are full paths such as "rules train"; cutting the parent's name and a space
        // leaves "train", the word to type, and under the root nothing is cut.
        const size_t prefix = node->name.empty() ? 0 : node->name.size() + 1;
        for (const CommandTree::Node* child : node->children) {
            commands.push_back(child->name.substr(prefix));
        }
        std::vector<std::string> options;
        std::vector<std::string> valued;
        for (const OptionInfo& option : optionsOf(*node->app)) {
            for (const std::string& flag : option.flags) {
                options.push_back(flag);
                // Flags whose option has a non-empty value go into valued, so the word after them
                // completes as a file name.
                if (!option.value.empty()) {
                    valued.push_back(flag);
                }
            }
        }
        if (node != &tree.root()) {
            // The program's own options are taken after a command name as well.
            for (const OptionInfo& option : global) {
                // Skips the program's help entry; the other global flags are added to options but
                // not to valued.
                if (option.flags.back() != "--help") {
                    options.insert(options.end(), option.flags.begin(), option.flags.end());
                }
            }
        }
        // Files are offered only for nodes that have a command with positional arguments; group
        // nodes have no command.
        const bool files = node->command != nullptr && !argumentsOf(*node->app).empty();
        // Each arm reads like: "rules train") commands="" options="..." valued="..." files=1 ;;
        // and the root's arm is "").
        cases += "    \"" + node->name + "\") commands=\"" + words(commands) + "\" options=\"" + words(options) +
                 "\" valued=\"" + words(valued) + "\" files=" + (files ? "1" : "0") + " ;;\n";
    }

    std::string out;
    out += "# bash completion for tarnwick-cli, written by tarnwick-cli from its command definitions\n";
    out += "_tarnwick_cli()\n{\n";
    out += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    out += "    local path=\"\" word i\n";
    out += "    # The command named so far: the words that continue a known command.\n";
    // Extends path word by word only while the result is a known command name, so words such as
    // options do not change it.
    out += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    out += "        word=\"$path${path:+ }${COMP_WORDS[i]}\"\n";
    out += "        case $word in\n";
    out += "        " + known + ") path=$word ;;\n";
    out += "        esac\n";
    out += "    done\n";
    out += "    local commands=\"\" options=\"\" valued=\"\" files=0\n";
    out += "    case $path in\n" + cases + "    esac\n";
    out += "    COMPREPLY=()\n";
    // This test comes first so that the value after a valued flag completes as a file, even when
    // it begins with "-".
    out += "    if [[ \" $valued \" == *\" $prev \"* ]]; then\n";
    out += "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
    out += "    elif [[ $cur == -* ]]; then\n";
    out += "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n";
    out += "    elif [[ -n $commands ]]; then\n";
    out += "        mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\")\n";
    out += "    elif ((files)); then\n";
    out += "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
    out += "    fi\n";
    out += "}\n";
    out += "complete -o filenames -F _tarnwick_cli tarnwick-cli\n";
    return out;
}

} // namespace cli
