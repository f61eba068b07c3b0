#pragma once

#include "cli/Command.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

namespace cli {

inline constexpr const char* kProgramName = "tarnwick-cli";

// The command line built from allCommands(): one CLI11 app per command and group, and what each
// stands for. The help texts, the manual page and the completion script are written from it.
class CommandTree final
{
public:
    struct Node
    {
        CLI::App* app = nullptr;
        std::string name;                 // "rules train"; empty for the program itself
        std::string summary;              // the line in the list of commands
        const Command* command = nullptr; // null for a group and for the program
        RunFunction run;
        std::string outputPath;
        std::vector<Node*> children;
    };

    CommandTree();
    CommandTree(const CommandTree&) = delete;
    CommandTree& operator=(const CommandTree&) = delete;

    CLI::App& app() { return m_app; }
    const Node& root() const { return *m_nodes.front(); }
    Node* find(const CLI::App* app);
    const Node* find(const CLI::App* app) const;
    // Every command (not group), in the order of the list of commands.
    std::vector<const Node*> commands() const;

    // The innermost command or group named on the parsed command line (the root when none).
    Node& selected();

    bool verbose() const { return m_verbose; }

private:
    Node& addNode(CLI::App* app, std::string name, std::string summary);
    Node& groupFor(const std::vector<std::string>& path);

    CLI::App m_app;
    std::vector<std::unique_ptr<Node>> m_nodes;
    bool m_verbose = false;
};

// Options that take no part in a command's help: the generators of the manual page and the
// completion script, used by the build.
inline constexpr const char* kHiddenGroup = "";

} // namespace cli
