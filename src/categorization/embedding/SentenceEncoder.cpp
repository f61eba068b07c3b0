/*
 * Turns texts into unit-length sentence vectors with an ONNX Runtime session. load reads
 * config.json, builds the WordPieceTokenizer from the tokenizer files and opens the model file,
 * checking that the model's inputs and outputs fit. encode tokenizes every text and groups texts
 * of similar token count into batches of 32. runBatch pads each batch into tensors, runs the
 * session and mean-pools each text's own token states. Runtime failures leave as ModelError.
 */
#include "categorization/embedding/SentenceEncoder.h"

#include "categorization/embedding/ModelFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <onnxruntime_cxx_api.h>

namespace categorization::embedding {

namespace {

constexpr int kBatchSize = 32;

Ort::Env& runtime()
{
    // One environment for the process. The runtime's own log stays quiet: its errors reach the
    // caller as exceptions, and a command line tool must print one line for a failure.
    static Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "tarnwick");
    // The same environment is returned on every call: a function-local static, built once on first
    // use.
    return env;
}

QString toQString(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

SentenceEncoder::SentenceEncoder(WordPieceTokenizer tokenizer, std::unique_ptr<Ort::Session> session)
    : m_tokenizer(std::move(tokenizer))
    , m_session(std::move(session))
{
}

SentenceEncoder::~SentenceEncoder() = default;

std::unique_ptr<SentenceEncoder> SentenceEncoder::load(const QString& modelDir, ModelDtype dtype)
{
    const QDir dir(modelDir);
    const QString configName = QStringLiteral("config.json");
    const nlohmann::json config =
        detail::parseModelJson(detail::readModelFile(dir.filePath(configName), configName), configName);
    const auto hidden = config.value("hidden_size", nlohmann::json());
    if (!hidden.is_number_integer() || hidden.get<int>() != kDimensions) {
        detail::throwDamaged(configName, QStringLiteral("hidden_size is not %1").arg(kDimensions));
    }
    // A config without max_position_embeddings is taken as 512; the value is passed on to the
    // tokenizer.
    const auto positions = config.value("max_position_embeddings", nlohmann::json(512));
    if (!positions.is_number_integer() || positions.get<int>() < 3) {
        detail::throwDamaged(configName, QStringLiteral("max_position_embeddings is not a length"));
    }
    WordPieceTokenizer tokenizer =
        WordPieceTokenizer::fromFiles(dir.filePath(QStringLiteral("tokenizer.json")),
                                      dir.filePath(QStringLiteral("tokenizer_config.json")), positions.get<int>());

    const QString modelName =
        dtype == ModelDtype::Q8 ? QStringLiteral("onnx/model_quantized.onnx") : QStringLiteral("onnx/model.onnx");
    const QString modelPath = dir.filePath(modelName);
    if (!QFile::exists(modelPath)) {
        throw ModelError(QStringLiteral("the model file %1 is missing").arg(modelName).toStdString());
    }

    std::unique_ptr<Ort::Session> session;
    std::vector<std::string> inputNames;
    std::string outputName;
    try {
        Ort::SessionOptions options;
        // Each run uses a single thread inside the runtime, with operators executed in sequence.
        options.SetIntraOpNumThreads(1);
        options.SetInterOpNumThreads(1);
        options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
        options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
        session = std::make_unique<Ort::Session>(runtime(), QFile::encodeName(modelPath).constData(), options);

        Ort::AllocatorWithDefaultOptions allocator;
        for (size_t i = 0; i < session->GetInputCount(); ++i) {
            inputNames.emplace_back(session->GetInputNameAllocated(i, allocator).get());
        }
        for (size_t i = 0; i < session->GetOutputCount(); ++i) {
            const std::string name = session->GetOutputNameAllocated(i, allocator).get();
            // The first output is kept unless one is named last_hidden_state: outputs ["x",
            // "last_hidden_state"] give last_hidden_state, and outputs ["x", "y"] give x.
            if (outputName.empty() || name == "last_hidden_state") {
                outputName = name;
            }
        }
    } catch (const Ort::Exception& error) {
        // Session errors, such as an unreadable or invalid file, become a damaged-file message for
        // this model file.
        detail::throwDamaged(modelName, toQString(error.what()));
    }
    // Only the three inputs runBatch can fill are accepted, and input_ids must be among them;
    // attention_mask and token_type_ids are optional.
    for (const std::string& name : inputNames) {
        if (name != "input_ids" && name != "attention_mask" && name != "token_type_ids") {
            detail::throwDamaged(modelName,
                                 QStringLiteral("it asks for the unknown input %1").arg(toQString(name.c_str())));
        }
    }
    if (std::find(inputNames.begin(), inputNames.end(), "input_ids") == inputNames.end() || outputName.empty()) {
        detail::throwDamaged(modelName, QStringLiteral("it is not a sentence model"));
    }

    std::unique_ptr<SentenceEncoder> encoder(new SentenceEncoder(std::move(tokenizer), std::move(session)));
    encoder->m_inputNames = std::move(inputNames);
    encoder->m_outputName = std::move(outputName);
    return encoder;
}

std::vector<std::vector<float>> SentenceEncoder::encode(const QStringList& texts,
                                                        const std::function<void(int done, int total)>& progress) const
{
    const int total = static_cast<int>(texts.size());
    std::vector<std::vector<std::int64_t>> tokens;
    tokens.reserve(static_cast<size_t>(total));
    for (const QString& text : texts) {
        tokens.push_back(m_tokenizer.encode(text));
    }
    // Padding costs most of the time: texts of like length go together. Each vector is the one the
    // text gets alone, because padded positions are masked out of attention and pooling.
    std::vector<int> order(static_cast<size_t>(total));
    // Example: token counts [10, 3, 7] give order [1, 2, 0]; equal counts keep input order because
    // the sort is stable.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&tokens](int a, int b) {
        return tokens[static_cast<size_t>(a)].size() < tokens[static_cast<size_t>(b)].size();
    });

    // Results go to each text's original index, so the returned list follows input order whatever
    // the batch order.
    std::vector<std::vector<float>> vectors(static_cast<size_t>(total), std::vector<float>(kDimensions, 0.0F));
    std::vector<const std::vector<std::int64_t>*> batch;
    std::vector<std::vector<float>*> outputs;
    // With no texts the loop does not run: no session call, no progress call, and an empty result.
    for (int begin = 0; begin < total; begin += kBatchSize) {
        const int end = std::min(total, begin + kBatchSize);
        batch.clear();
        outputs.clear();
        for (int i = begin; i < end; ++i) {
            const auto index = static_cast<size_t>(order[static_cast<size_t>(i)]);
            batch.push_back(&tokens[index]);
            outputs.push_back(&vectors[index]);
        }
        runBatch(batch, outputs);
        if (progress) {
            // end counts the texts finished so far: for 70 texts, progress gets 32, 64, then 70.
            progress(end, total);
        }
    }
    return vectors;
}

void SentenceEncoder::runBatch(const std::vector<const std::vector<std::int64_t>*>& batch,
                               const std::vector<std::vector<float>*>& outputs) const
{
    const size_t rows = batch.size();
    // At least one column, so a batch whose texts all have no tokens still gives a valid tensor
    // shape.
    size_t columns = 1;
    for (const auto* ids : batch) {
        columns = std::max(columns, ids->size());
    }
    // Each row holds its tokens from the left, then pad ids; the mask marks real tokens with 1 and
    // padding with 0. Example: lengths 3 and 5 give 5 columns, and row 0's mask is 1 1 1 0 0.
    // Token types are all 0.
    std::vector<std::int64_t> inputIds(rows * columns, m_tokenizer.padId());
    std::vector<std::int64_t> attentionMask(rows * columns, 0);
    std::vector<std::int64_t> tokenTypeIds(rows * columns, 0);
    for (size_t r = 0; r < rows; ++r) {
        std::copy(batch[r]->begin(), batch[r]->end(), inputIds.begin() + static_cast<std::ptrdiff_t>(r * columns));
        std::fill_n(attentionMask.begin() + static_cast<std::ptrdiff_t>(r * columns), batch[r]->size(), 1);
    }

    try {
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const std::array<std::int64_t, 2> shape{static_cast<std::int64_t>(rows), static_cast<std::int64_t>(columns)};
        std::vector<Ort::Value> values;
        std::vector<const char*> names;
        for (const std::string& name : m_inputNames) {
            std::vector<std::int64_t>& data =
                name == "input_ids" ? inputIds : (name == "attention_mask" ? attentionMask : tokenTypeIds);
            // The tensors wrap the local vectors without copying, so those vectors must stay alive
            // until Run returns; inputs are passed in the session's own input order.
            values.push_back(
                Ort::Value::CreateTensor<std::int64_t>(memory, data.data(), data.size(), shape.data(), shape.size()));
            names.push_back(name.c_str());
        }
        const char* outputName = m_outputName.c_str();
        std::vector<Ort::Value> result =
            m_session->Run(Ort::RunOptions{nullptr}, names.data(), values.data(), values.size(), &outputName, 1);
        const std::vector<std::int64_t> outputShape = result.at(0).GetTensorTypeAndShapeInfo().GetShape();
        // The output must be [rows, columns, kDimensions]; any other shape would make the pooling
        // below read the wrong memory.
        if (outputShape.size() != 3 || outputShape[0] != shape[0] || outputShape[1] != shape[1] ||
            outputShape[2] != kDimensions) {
            throw ModelError("the model gave hidden states of an unexpected shape");
        }
        const float* hidden = result.at(0).GetTensorData<float>();

        // Mean over the text's own tokens, then unit length: sums in double precision, each step
        // stored in single precision, as transformers.js computes it.
        std::array<double, kDimensions> sums{};
        for (size_t r = 0; r < rows; ++r) {
            std::vector<float>& vector = *outputs[r];
            const size_t count = batch[r]->size();
            // A text with no tokens gets the zero vector instead of a division by zero.
            if (count == 0) {
                std::fill(vector.begin(), vector.end(), 0.0F);
                continue;
            }
            sums.fill(0.0);
            // Only the first count positions are read, and these are the text's own tokens because
            // each row starts with them; padded positions never enter the mean.
            for (size_t t = 0; t < count; ++t) {
                const float* token = hidden + (r * columns + t) * kDimensions;
                for (size_t d = 0; d < kDimensions; ++d) {
                    sums[d] += token[d];
                }
            }
            double squares = 0.0;
            for (size_t d = 0; d < kDimensions; ++d) {
                vector[d] = static_cast<float>(sums[d] / static_cast<double>(count));
                squares += static_cast<double>(vector[d]) * vector[d];
            }
            const auto norm = static_cast<float>(std::sqrt(squares));
            // An all-zero mean is left as it is rather than divided by zero.
            if (norm > 0.0F) {
                for (float& value : vector) {
                    value = static_cast<float>(static_cast<double>(value) / norm);
                }
            }
        }
    } catch (const Ort::Exception& error) {
        // The ModelError thrown for a bad shape is not an Ort::Exception and passes through
        // unchanged.
        throw ModelError(QStringLiteral("the model failed to run: %1").arg(toQString(error.what())).toStdString());
    }
}

} // namespace categorization::embedding
