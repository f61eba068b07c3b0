/*
 * Builds the "embeddings train" command. It creates an EmbeddingService, using the --model-dir
 * folder or the program's own model with 8-bit weights, and an EmbeddingClassifier on top of it.
 * It starts the asynchronous train, waits in runUntil for the callback's status, exports the
 * trained record and prints it as one JSON line.
 */
#include "categorization/embedding/EmbeddingClassifier.h"
#include "categorization/embedding/SentenceEncoder.h"
#include "cli/Command.h"
#include "cli/EmbeddingModel.h"
#include "cli/Input.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>

namespace cli {

namespace {

namespace embedding = categorization::embedding;

int trainEmbeddings(Context& context, const core::TransactionList& transactions, const std::string& modelDir)
{
    embedding::EmbeddingService service(nullptr, embeddingModelLoader(modelDir, embedding::ModelDtype::Q8));
    embedding::EmbeddingClassifier classifier(service, nullptr);
    std::optional<core::Status> trained;
    // The callback stores the status, and runUntil returns once it is set. The dereference below
    // relies on this.
    classifier.train(transactions, {}, nullptr, [&trained](const core::Status& status) { trained = status; });
    runUntil([&trained] { return trained.has_value(); });
    if (!trained->ok()) {
        return context.fail(trained->error());
    }
    // Training can succeed and still leave no record to export; that case is reported as having
    // nothing categorised to train on.
    const auto record = classifier.exportData();
    if (!record) {
        return context.fail(QStringLiteral("no categorised transactions to train on"));
    }
    context.output().write(embedding::embeddingModelExportJson(*record) + '\n');
    return 0;
}

} // namespace

Command embeddingsTrainCommand()
{
    Command command;
    command.path = {"embeddings", "train"};
    command.summary = "train the semantic classifier on categorised transactions";
    command.reads = "A JSON array of transactions in their stored form; the descriptions of the categorised ones "
                    "are embedded with the model of --model-dir, or the program's own (downloaded if needed).";
    command.prints = "The classifier record as the program stores it, on one line: centroids (one vector of 384 "
                     "numbers per category), trainedAt, trainedOnCount and version.";
    command.example = "tarnwick-cli embeddings train transactions.json -o classifier.json";
    command.setup = [](CLI::App& app) {
        // The string sits in a shared_ptr, so the string CLI11 fills is the same one the run
        // lambda reads later.
        auto modelDir = std::make_shared<std::string>();
        app.add_option("--model-dir", *modelDir, "the model's folder, laid out as in the model repository")
            ->type_name("DIR");
        return readingStoredList(app, [modelDir](Context& context, const core::TransactionList& transactions) {
            return trainEmbeddings(context, transactions, *modelDir);
        });
    };
    return command;
}

} // namespace cli
