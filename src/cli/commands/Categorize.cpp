/*
 * Builds the categorize command, which fills in categories with the rules model or with the
 * embedding classifier. The rules path calls autoCategorizeByRules directly. The embeddings path
 * reads a classifier record from the --classifier file, imports it into an EmbeddingClassifier
 * backed by an EmbeddingService, starts the asynchronous autoCategorize, and spins runUntil until
 * the callback has stored its result. Both paths end in writeResult, which prints one JSON object
 * with the whole list and the counts.
 */
#include "categorization/AutoCategorize.h"
#include "categorization/ResultJson.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "categorization/embedding/SentenceEncoder.h"
#include "cli/Command.h"
#include "cli/EmbeddingModel.h"
#include "cli/Input.h"
#include "cli/JsonOutput.h"

#include <QFile>

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>

namespace cli {

namespace {

namespace embedding = categorization::embedding;

struct Options
{
    // Only "embeddings" changes the path; classifier and modelDir are read only on that path.
    std::string model = "rules";
    std::string classifier;
    std::string modelDir;
};

// The object is written in several pieces: the transaction array through writeTransactions, then
// the counters, the failures and trainingDataCount. The Output buffers the pieces before they
// reach the output.
void writeResult(Context& context, const categorization::AutoCategorizeResult& result)
{
    Output& out = context.output();
    out.write(std::string_view("{\"transactions\":"));
    writeTransactions(out, result.transactions);
    out.write(",\"categorized\":" + std::to_string(result.categorized) +
              ",\"skipped\":" + std::to_string(result.skipped) + ",\"failed\":[");
    // The flag keeps a comma off the first failure, so an empty failed list prints as [] and two
    // failures print as [a,b].
    bool first = true;
    for (const auto& failure : result.failed) {
        out.write((first ? "" : ",") + categorization::failedCategorizationJson(failure));
        first = false;
    }
    out.write("],\"trainingDataCount\":" + std::to_string(result.trainingDataCount) + "}\n");
}

// Checks run in order: the option was given, the file opens, the record parses, and the record has
// centroids. Each failure returns through context.fail with its own message, before any model is
// loaded.
int categorizeByEmbeddings(Context& context, const core::TransactionList& transactions, const Options& options)
{
    if (options.classifier.empty()) {
        return context.fail(QStringLiteral("--model embeddings needs the classifier: give it with --classifier FILE"));
    }
    const QString path = QString::fromLocal8Bit(options.classifier);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return context.fail(QStringLiteral("cannot read the classifier %1: %2").arg(path, file.errorString()));
    }
    const QByteArray text = file.readAll();
    const auto record =
        embedding::readEmbeddingModelExport(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    if (!record.ok()) {
        return context.fail(QStringLiteral("the classifier %1 cannot be used: %2").arg(path, record.error()));
    }
    // A record that parses but has no centroids is turned away as untrained before the embedding
    // model is set up.
    if (record->centroids.empty()) {
        return context.fail(QStringLiteral("the classifier %1 is not trained").arg(path));
    }
    // The 8-bit weights are used whatever the record came from. There is no dtype option for this
    // command.
    embedding::EmbeddingService service(nullptr, embeddingModelLoader(options.modelDir, embedding::ModelDtype::Q8));
    embedding::EmbeddingClassifier classifier(service, nullptr);
    classifier.importData(record.value());
    // The callback fills the optional, and runUntil returns once it holds a value. The dereference
    // at result-> below relies on that.
    std::optional<core::Result<categorization::AutoCategorizeResult>> result;
    classifier.autoCategorize(transactions, {}, nullptr, [&result](auto r) { result = std::move(r); });
    runUntil([&result] { return result.has_value(); });
    if (!result->ok()) {
        return context.fail(result->error());
    }
    writeResult(context, result->value());
    return 0;
}

int categorize(Context& context, const core::TransactionList& transactions, const Options& options)
{
    // The check on --model lets only "rules" and "embeddings" through, so everything but
    // "embeddings" takes the rules path.
    if (options.model == "embeddings") {
        return categorizeByEmbeddings(context, transactions, options);
    }
    writeResult(context, categorization::autoCategorizeByRules(transactions));
    return 0;
}

} // namespace

Command categorizeCommand()
{
    Command command;
    command.path = {"categorize"};
    command.summary = "categorise the uncategorised transactions with the rules model or the semantic classifier";
    command.reads = "A JSON array of transactions in their stored form. The rules model is trained on the "
                    "categorised ones, which must be at least five; --model embeddings uses the classifier record "
                    "of --classifier instead, with the embedding model of --model-dir or the program's own.";
    command.prints = "One JSON object on one line: transactions (the whole list with the new categories), "
                     "categorized, skipped, failed (each with the transaction and the reason) and trainingDataCount.";
    command.example = "tarnwick-cli categorize transactions.json -o categorized.json";
    command.setup = [](CLI::App& app) {
        auto options = std::make_shared<Options>();
        app.add_option("--model", options->model, "rules (the default) or embeddings")
            ->check(CLI::IsMember({"rules", "embeddings"}))
            ->type_name("rules|embeddings");
        app.add_option("--classifier", options->classifier,
                       "the classifier record (as 'embeddings train' prints it), for --model embeddings")
            ->type_name("FILE");
        app.add_option("--model-dir", options->modelDir, "the embedding model's folder, for --model embeddings")
            ->type_name("DIR");
        return readingStoredList(app, [options](Context& context, const core::TransactionList& transactions) {
            return categorize(context, transactions, *options);
        });
    };
    return command;
}

} // namespace cli
