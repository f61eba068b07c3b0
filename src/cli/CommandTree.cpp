/*
 * Builds the CLI11 application and a tree of nodes that mirrors it, one node per command and per
 * group, from allCommands(). The nodes are owned by m_nodes with the root first, and children hold
 * plain pointers into it. groupFor creates the missing group nodes on the way to each command.
 * After parsing, selected() follows the chosen subcommands down to the deepest one and maps that
 * App back to its node.
 */
#include "cli/CommandTree.h"

#include <algorithm>

namespace cli {

namespace {

// Joins the first count words with spaces; a count of 0 gives the empty string, which is the
// root's name.
std::string joined(const std::vector<std::string>& words, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += i == 0 ? "" : " ";
        out += words[i];
    }
    return out;
}

} // namespace

CommandTree::CommandTree()
    : m_app("", kProgramName)
{
    // Subcommands copy the help flag of their parent when they are made, so it is set first.
    m_app.set_help_flag("-h,--help", "show this help and exit");
    m_app.set_version_flag("--version", std::string(TARNWICK_VERSION), "print the program's version and exit");
    m_app.add_flag("--verbose", m_verbose,
                   "print diagnostic messages (such as the PDF reader's warnings) on standard error");
    // Options given after the command name reach the program's own options.
    m_app.fallthrough();
    // One subcommand must be given; the program does nothing on its own.
    m_app.require_subcommand(1);
    // The root node has an empty name and summary; it is m_nodes.front(), where groupFor and
    // selected() start.
    addNode(&m_app, {}, {});

    for (const Command& command : allCommands()) {
        // Creates any group on the way that does not exist yet, so Commands.def need not list
        // groups before their commands.
        Node& parent = groupFor(command.path);
        CLI::App* app = parent.app->add_subcommand(command.path.back(), command.summary);
        Node& node = addNode(app, joined(command.path, command.path.size()), command.summary);
        node.command = &command;
        parent.children.push_back(&node);
        // setup registers the command's own options on its App; -o is added after it.
        node.run = command.setup(*app);
        // outputPath is bound by reference; the node lives in a unique_ptr, so its address
        // survives later growth of m_nodes.
        app->add_option("-o,--output", node.outputPath,
                        "write the output to FILE instead of standard output; FILE is replaced only when the "
                        "command succeeds")
            ->type_name("FILE");
    }
}

CommandTree::Node& CommandTree::addNode(CLI::App* app, std::string name, std::string summary)
{
    auto node = std::make_unique<Node>();
    node->app = app;
    node->name = std::move(name);
    node->summary = std::move(summary);
    m_nodes.push_back(std::move(node));
    return *m_nodes.back();
}

CommandTree::Node& CommandTree::groupFor(const std::vector<std::string>& path)
{
    // Walks one group per word except the last, which names the command itself: for {"rules",
    // "train"} only "rules" is visited.
    Node* parent = m_nodes.front().get();
    for (size_t depth = 1; depth < path.size(); ++depth) {
        const std::string name = joined(path, depth);
        const auto existing = std::find_if(parent->children.begin(), parent->children.end(),
                                           [&name](const Node* child) { return child->name == name; });
        if (existing != parent->children.end()) {
            parent = *existing;
            continue;
        }
        std::string summary;
        // A group without an entry in allGroups() gets an empty summary; with duplicate names the
        // last entry wins.
        for (const CommandGroup& group : allGroups()) {
            if (group.name == name) {
                summary = group.summary;
            }
        }
        // path[depth - 1] is the group's own word, the last word of its joined name.
        CLI::App* app = parent->app->add_subcommand(path[depth - 1], summary);
        // A group cannot run alone; one of its commands must follow it.
        app->require_subcommand(1);
        Node& node = addNode(app, name, summary);
        parent->children.push_back(&node);
        parent = &node;
    }
    return *parent;
}

CommandTree::Node* CommandTree::find(const CLI::App* app)
{
    for (const auto& node : m_nodes) {
        if (node->app == app) {
            return node.get();
        }
    }
    return nullptr;
}

const CommandTree::Node* CommandTree::find(const CLI::App* app) const
{
    // The const overload reuses the search and changes nothing.
    return const_cast<CommandTree*>(this)->find(app);
}

std::vector<const CommandTree::Node*> CommandTree::commands() const
{
    std::vector<const Node*> out;
    std::vector<const Node*> pending{&root()};
    // Depth first, children in their order: the order of the list of commands.
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (node->command != nullptr) {
            out.push_back(node);
        }
        // Children are pushed in reverse so that the first child is popped first.
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            pending.push_back(*child);
        }
    }
    return out;
}

CommandTree::Node& CommandTree::selected()
{
    CLI::App* app = &m_app;
    for (;;) {
        const auto chosen = app->get_subcommands();
        if (chosen.empty()) {
            break;
        }
        // Takes the first chosen subcommand at each level, down to the leaf.
        app = chosen.front();
    }
    Node* node = find(app);
    // Falls back to the root when no node holds the App.
    return node != nullptr ? *node : *m_nodes.front();
}

} // namespace cli
