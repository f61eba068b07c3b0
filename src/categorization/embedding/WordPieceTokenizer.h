#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace categorization::embedding {

// The tokenizer of a BERT sentence model, read from the model's tokenizer.json and
// tokenizer_config.json: special tokens matched in the raw text; the BERT normaliser (control
// characters dropped, white space made a space, Chinese characters spaced, lower case, accents
// stripped after canonical decomposition); the BERT pre-tokeniser (white space and punctuation);
// WordPiece with the "##" continuing prefix; [CLS] ... [SEP]; and a cut at the model's length limit.
class WordPieceTokenizer final
{
public:
    // Throws ModelError, naming the file, when a file cannot be read or describes a tokenizer of
    // another kind. `maxPositions` bounds the length limit by what the model can take.
    static WordPieceTokenizer fromFiles(const QString& tokenizerJsonPath, const QString& tokenizerConfigPath,
                                        int maxPositions);
    static WordPieceTokenizer fromJson(const QByteArray& tokenizerJson, const QByteArray& tokenizerConfig,
                                       int maxPositions);

    // The ids of the text, [CLS] first; [SEP] last unless the text was cut to maxLength().
    std::vector<std::int64_t> encode(const QString& text) const;

    std::int64_t padId() const { return m_padId; }
    int maxLength() const { return m_maxLength; }

private:
    WordPieceTokenizer() = default;

    void encodeSection(const QString& section, std::vector<std::int64_t>& ids) const;
    void encodeWord(const std::u32string& word, std::vector<std::int64_t>& ids) const;

    std::unordered_map<std::u32string, std::int64_t> m_vocabulary;
    // Special tokens that are matched in the raw text before normalisation, longest first.
    std::vector<std::pair<QString, std::int64_t>> m_addedTokens;
    std::vector<std::int64_t> m_prefix; // [CLS]
    std::vector<std::int64_t> m_suffix; // [SEP]
    std::u32string m_continuingPrefix;
    std::int64_t m_unknownId = 0;
    std::int64_t m_padId = 0;
    int m_maxInputCharsPerWord = 100;
    int m_maxLength = 512;
    bool m_cleanText = true;
    bool m_chineseCharacters = true;
    bool m_lowercase = true;
    bool m_stripAccents = true;
};

} // namespace categorization::embedding
