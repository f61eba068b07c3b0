// tarnwick-cli: the command-line companion. Each command is defined in commands/; this file only
// builds the command line and hands it the arguments.
#include "cli/CommandTree.h"
#include "cli/Dispatch.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    cli::CommandTree tree;
    return cli::dispatch(tree, argc, argv);
}
