/*
 * Loads a rules model from a JSON file and prints a category prediction for each description, one
 * JSON line apiece. The descriptions come from the arguments or, when there are none, from
 * standard input line by line, so in that case the model must come from a file. predictRules reads
 * and imports the model first, and only after that does it answer descriptions through predict.
 */
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/ResultJson.h"
#include "cli/Command.h"
#include "cli/Input.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

namespace cli {

namespace {

struct Options
{
    std::string model;
    std::vector<std::string> descriptions;
};

void predict(Output& out, const categorization::NaiveBayesCategorizer& model, const QString& description)
{
    out.write(categorization::predictionJson(description, model.predict(description)) + '\n');
}

int predictRules(Context& context, const Options& options)
{
    const bool readLines = options.descriptions.empty();
    // When the descriptions would also come from standard input, both "-" and an empty model path
    // are refused.
    if (readLines && (options.model.empty() || options.model == "-")) {
        return context.fail(QStringLiteral("the model and the descriptions cannot both come from standard input"));
    }
    const auto text = readInput(options.model);
    if (!text) {
        return context.fail(QString(categorization::kFailedToReadFile) + QStringLiteral(": ") + text.error());
    }
    // The record's own reason is more use on a terminal than the dialog's one fixed text.
    const auto json = nlohmann::ordered_json::parse(text->begin(), text->end(), nullptr, false);
    categorization::NaiveBayesCategorizer model;
    // Bad JSON becomes a failure with its own reason; otherwise importModel decides. Either
    // failure is then prefixed with the fixed invalid-model text.
    const core::Status imported =
        json.is_discarded() ? core::Status::failure(QStringLiteral("the file is not JSON")) : model.importModel(json);
    if (!imported) {
        return context.fail(QString(categorization::kInvalidModelFileFormat) + QStringLiteral(": ") + imported.error());
    }
    Output& out = context.output();
    if (!readLines) {
        for (const std::string& description : options.descriptions) {
            predict(out, model, QString::fromLocal8Bit(description));
        }
        return 0;
    }
    // One description per line, each answered as soon as it is read.
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    // getline reuses and grows one buffer across lines. It returns -1 both at end of input and on
    // an error; ferror tells the two apart after the loop.
    while ((length = ::getline(&line, &capacity, stdin)) >= 0) {
        // Trailing CR and LF are stripped so CR LF line ends never reach the model. For example,
        // "CITY PARKING\r\n" of length 14 becomes length 12.
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
            --length;
        }
        // Lines are decoded as UTF-8, and an empty line is still predicted.
        predict(out, model, QString::fromUtf8(line, length));
        // Flushing after each answer lets a caller that feeds lines through a pipe read each
        // prediction before it sends the next line.
        out.flush();
    }
    const bool failed = std::ferror(stdin) != 0;
    // The getline buffer is freed on both the end-of-input path and the error path.
    std::free(line);
    if (failed) {
        return context.fail(QStringLiteral("cannot read standard input"));
    }
    return 0;
}

} // namespace

Command rulesPredictCommand()
{
    Command command;
    command.path = {"rules", "predict"};
    command.summary = "predict the categories of descriptions with a rules model";
    command.reads = "A rules file (the output of rules train) and the descriptions given as arguments; with none, "
                    "one description per line of standard input.";
    command.prints = "One JSON line per description: {\"description\":D,\"category\":C,\"confidence\":X}.";
    command.example = "tarnwick-cli rules predict rules.json \"CORNER BAKERY 0042\" \"CITY PARKING\"";
    command.setup = [](CLI::App& app) -> RunFunction {
        auto options = std::make_shared<Options>();
        app.add_option("MODEL", options->model, "the rules file; - for standard input")->required();
        app.add_option("DESCRIPTION", options->descriptions,
                       "the descriptions to predict; none to read them from standard input, one per line");
        return [options](Context& context) { return predictRules(context, *options); };
    };
    return command;
}

} // namespace cli
