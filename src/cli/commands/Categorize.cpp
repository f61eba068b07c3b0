#include "categorization/AutoCategorize.h"
#include "categorization/ResultJson.h"
#include "cli/Command.h"
#include "cli/Input.h"
#include "cli/JsonOutput.h"

#include <CLI/CLI.hpp>

namespace cli {

namespace {

int categorize(Context& context, const core::TransactionList& transactions)
{
    const auto result = categorization::autoCategorizeByRules(transactions);
    Output& out = context.output();
    out.write(std::string_view("{\"transactions\":"));
    writeTransactions(out, result.transactions);
    out.write(",\"categorized\":" + std::to_string(result.categorized) +
              ",\"skipped\":" + std::to_string(result.skipped) + ",\"failed\":[");
    bool first = true;
    for (const auto& failure : result.failed) {
        out.write((first ? "" : ",") + categorization::failedCategorizationJson(failure));
        first = false;
    }
    out.write("],\"trainingDataCount\":" + std::to_string(result.trainingDataCount) + "}\n");
    return 0;
}

} // namespace

Command categorizeCommand()
{
    Command command;
    command.path = {"categorize"};
    command.summary = "categorise the uncategorised transactions with the rules model";
    command.reads = "A JSON array of transactions in their stored form; the model is trained on the categorised "
                    "ones, which must be at least five.";
    command.prints = "One JSON object on one line: transactions (the whole list with the new categories), "
                     "categorized, skipped, failed (each with the transaction and the reason) and trainingDataCount.";
    command.example = "tarnwick-cli categorize transactions.json -o categorized.json";
    command.setup = [](CLI::App& app) { return readingStoredList(app, categorize); };
    return command;
}

} // namespace cli
