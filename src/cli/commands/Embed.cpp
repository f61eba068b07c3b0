/*
 * Builds the embed command, which prints one sentence vector per text. It picks the model folder:
 * the one given, or the program's own copy after ensureModelFiles has fetched any missing files.
 * It takes the texts from the arguments, or else one per line of standard input, and loads a
 * SentenceEncoder. The texts are encoded kChunk at a time, and each chunk's vectors are flushed
 * before the next chunk starts. A ModelError from loading or encoding becomes a failure through
 * context.fail.
 */
#include "categorization/embedding/ModelDownload.h"
#include "categorization/embedding/SentenceEncoder.h"
#include "cli/Command.h"
#include "cli/EmbeddingModel.h"
#include "cli/Input.h"

#include <QSettings>
#include <QStringDecoder>

#include <CLI/CLI.hpp>
#include <charconv>
#include <limits>
#include <memory>

namespace cli {

namespace {

namespace embedding = categorization::embedding;

struct Options
{
    std::string modelDir;
    // Only "fp32" selects the full weights in embed; any other value maps to Q8, and the --dtype
    // check allows just these two.
    std::string dtype = "q8";
    std::vector<std::string> texts;
};

// Texts are embedded this many at a time, so that a long input is written as it goes and its
// vectors never all sit in memory.
constexpr qsizetype kChunk = 4096;

// One JSON array per vector, each element the shortest text that reads back as the same float.
void writeVector(Output& out, const std::vector<float>& vector)
{
    std::string line;
    // The reserve is an estimate of 14 characters per number plus the brackets and newline. A
    // longer line simply grows.
    line.reserve(vector.size() * 14 + 2);
    line.push_back('[');
    char buffer[32];
    for (size_t i = 0; i < vector.size(); ++i) {
        if (i > 0) {
            line.push_back(',');
        }
        // std::to_chars with no format argument gives the shortest text that reads back as the
        // same float.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, vector[i]);
        line.append(buffer, result.ptr);
    }
    line.append("]\n");
    out.write(line);
}

// The lines of standard input: split at "\n" only, nothing trimmed; a final "\n" ends the last
// line rather than starting an empty one.
core::Result<QStringList> readLines()
{
    using R = core::Result<QStringList>;
    // The largest qint64 is passed as the limit, so standard input is read whole with no size cap.
    const auto bytes = readStandardInput(std::numeric_limits<qint64>::max());
    if (!bytes) {
        return R::failure(bytes.error());
    }
    // The whole input is decoded in one call; a malformed UTF-8 sequence sets hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*bytes);
    if (decoder.hasError()) {
        return R::failure(QStringLiteral("standard input is not UTF-8 text"));
    }
    // Empty input gives no texts at all; splitting an empty string would give one empty text.
    if (text.isEmpty()) {
        return QStringList();
    }
    // For example, "a\nb\n" becomes ["a","b"], while "a\n\n" becomes ["a",""]: only the single
    // final newline is dropped.
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text.split(u'\n');
}

int embed(Context& context, const Options& options)
{
    const auto dtype = options.dtype == "fp32" ? embedding::ModelDtype::Fp32 : embedding::ModelDtype::Q8;
    QString modelDir = QString::fromLocal8Bit(options.modelDir);
    if (modelDir.isEmpty()) {
        // The program's own copy, fetched first when files are missing.
        modelDir = programModelDirectory();
        const core::Status files =
            embedding::ensureModelFiles(embedding::modelSourceFromSettings(QSettings()), modelDir, dtype);
        if (!files) {
            return context.fail(files.error());
        }
    }
    QStringList texts;
    if (options.texts.empty()) {
        auto lines = readLines();
        if (!lines) {
            return context.fail(lines.error());
        }
        texts = std::move(*lines);
    } else {
        for (const std::string& text : options.texts) {
            texts.append(QString::fromLocal8Bit(text));
        }
    }
    try {
        const auto encoder = embedding::SentenceEncoder::load(modelDir, dtype);
        Output& out = context.output();
        // The texts go in slices from mid(start, kChunk). For 10000 texts that is 4096, 4096, then
        // 1808. With no texts, the loop is skipped after the encoder has loaded, and nothing is
        // printed.
        for (qsizetype start = 0; start < texts.size(); start += kChunk) {
            for (const std::vector<float>& vector : encoder->encode(texts.mid(start, kChunk))) {
                writeVector(out, vector);
            }
            // Flushing after each chunk lets a reader take in vectors while later chunks are still
            // being encoded.
            out.flush();
        }
    } catch (const embedding::ModelError& error) {
        return context.fail(QString::fromStdString(error.what()));
    }
    return 0;
}

} // namespace

Command embedCommand()
{
    Command command;
    command.path = {"embed"};
    command.summary = "turn texts into the sentence vectors of the embedding model";
    command.reads = "The model's folder (config.json, tokenizer.json, tokenizer_config.json and onnx/), or without "
                    "--model-dir the program's own copy (downloaded first if needed), and the texts given as "
                    "arguments; with none, one text per line of standard input, each line as it is.";
    command.prints = "One JSON array of 384 numbers per text, one per line, in input order: the text's mean-pooled, "
                     "unit-length vector.";
    command.example = "tarnwick-cli embed --model-dir all-MiniLM-L6-v2 \"CORNER BAKERY 0042\"";
    command.setup = [](CLI::App& app) -> RunFunction {
        auto options = std::make_shared<Options>();
        app.add_option("--model-dir", options->modelDir, "the model's folder, laid out as in the model repository")
            ->type_name("DIR");
        app.add_option("--dtype", options->dtype, "q8 for the 8-bit weights (the default), fp32 for the full ones")
            ->check(CLI::Validator(
                [](const std::string& value) {
                    // An empty string accepts the value; the message otherwise names the rejected
                    // value.
                    return value == "q8" || value == "fp32" ? std::string() : "must be q8 or fp32, not " + value;
                },
                std::string()))
            ->type_name("q8|fp32");
        app.add_option("TEXT", options->texts,
                       "the texts to embed; none to read them from standard input, one per line");
        return [options](Context& context) { return embed(context, *options); };
    };
    return command;
}

} // namespace cli
