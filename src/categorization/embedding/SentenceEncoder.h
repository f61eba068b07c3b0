#pragma once

#include "categorization/embedding/ModelError.h"
#include "categorization/embedding/WordPieceTokenizer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ort {
struct Session;
} // namespace Ort

namespace categorization::embedding {

// The length of every sentence vector.
inline constexpr int kDimensions = 384;

// Which weights of the model to run: the 8-bit file the application uses, or the single-precision one.
enum class ModelDtype { Q8, Fp32 };

// A BERT sentence model run by ONNX Runtime on one thread: texts in, unit-length mean-pooled
// vectors out.
class SentenceEncoder final
{
public:
    // Reads config.json, tokenizer.json, tokenizer_config.json and onnx/model_quantized.onnx (Q8)
    // or onnx/model.onnx (Fp32) from modelDir. Throws ModelError when a file is missing or damaged.
    static std::unique_ptr<SentenceEncoder> load(const QString& modelDir, ModelDtype dtype);

    ~SentenceEncoder();
    SentenceEncoder(const SentenceEncoder&) = delete;
    SentenceEncoder& operator=(const SentenceEncoder&) = delete;

    // One unit-length vector of kDimensions floats per text, in input order. Calls progress(done, total)
    // after every batch of 32 input texts. Use from one thread at a time (may be a worker thread).
    // Throws ModelError when the runtime fails.
    std::vector<std::vector<float>> encode(const QStringList& texts,
                                           const std::function<void(int done, int total)>& progress = {}) const;

    const WordPieceTokenizer& tokenizer() const { return m_tokenizer; }

private:
    SentenceEncoder(WordPieceTokenizer tokenizer, std::unique_ptr<Ort::Session> session);

    // Runs one batch of tokenised texts, padded to the longest, and writes each text's vector.
    void runBatch(const std::vector<const std::vector<std::int64_t>*>& batch,
                  const std::vector<std::vector<float>*>& outputs) const;

    WordPieceTokenizer m_tokenizer;
    std::unique_ptr<Ort::Session> m_session;
    // The model's inputs, in its order, among input_ids, attention_mask and token_type_ids.
    std::vector<std::string> m_inputNames;
    std::string m_outputName;
};

} // namespace categorization::embedding
