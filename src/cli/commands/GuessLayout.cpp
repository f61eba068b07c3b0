/*
 * Reads one CSV statement from a file or from standard input, refuses it when it is blank or looks
 * binary, and prints the guessed layout as one JSON line. guessLayoutCommand registers the
 * command; its setup binds a shared path string that the command-line parser fills, and the run
 * function it returns later reads that string.
 */
#include "cli/Command.h"
#include "cli/Input.h"
#include "import/CsvLayout.h"
#include "import/StatementFile.h"
#include "import/StatementText.h"

#include <QFileInfo>

#include <CLI/CLI.hpp>
#include <memory>

namespace cli {

namespace {

int guessLayout(Context& context, const std::string& path)
{
    // An empty path reads standard input just as "-" does, and standard input is capped at the
    // same byte limit as a statement file.
    const bool standardInput = path.empty() || path == "-";
    const auto bytes = standardInput ? readStandardInput(import::kMaxStatementFileBytes)
                                     : import::readStatementFile(QString::fromLocal8Bit(path));
    if (!bytes) {
        return context.fail(bytes.error());
    }
    // Only whitespace counts as empty here, so a file of blank lines is refused before the binary
    // test or the guess.
    if (bytes->trimmed().isEmpty()) {
        return context.fail(QStringLiteral("the file is empty"));
    }
    if (import::looksBinary(*bytes)) {
        return context.fail(QStringLiteral("the file is not text"));
    }
    const import::CsvLayout layout = import::guessCsvLayout(*bytes);
    context.output().write(import::csvLayoutToJson(layout) + "\n");
    return 0;
}

} // namespace

Command guessLayoutCommand()
{
    Command command;
    command.path = {"guess-layout"};
    command.summary = "guess how a CSV statement is laid out: delimiter, charset, header and columns";
    command.reads = "A CSV statement file of at most 256 MiB, in any charset, with any line ends.";
    command.prints = "The guessed layout as one JSON object: delimiter, encoding, lineEnd, headerRow, columns "
                     "(date, description, amount, debit, credit, type, category, account, institution, reference: "
                     "a column number from 0, or null), dateOrder, decimalSeparator and sign. Edited, it is what "
                     "parse --layout reads.";
    command.example = "tarnwick-cli guess-layout girokonto.csv -o layout.json";
    command.setup = [](CLI::App& app) -> RunFunction {
        auto path = std::make_shared<std::string>();
        addInputArgument(app, *path, "the CSV statement");
        return [path](Context& context) { return guessLayout(context, *path); };
    };
    return command;
}

} // namespace cli
