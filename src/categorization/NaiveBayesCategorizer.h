#pragma once

#include "categorization/CategoryPrediction.h"
#include "categorization/FlatIndex.h"
#include "categorization/RulesModelExport.h"
#include "core/Clock.h"
#include "core/Result.h"
#include "core/Transaction.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace categorization {

struct RulesModelStats
{
    qint64 totalDocuments = 0;
    int categories = 0;
    int vocabularySize = 0;
    std::vector<std::pair<QString, qint64>> categoryDistribution; // in model order
};

// The keyword model: multinomial naive Bayes over the description words of categorised lines, with
// add-one smoothing. It is cheap enough to be retrained from scratch whenever the list changes.
//
// The order in which categories were first met (or the key order of an imported record) decides
// between equal scores, so every container here keeps insertion order.
class NaiveBayesCategorizer final
{
public:
    NaiveBayesCategorizer() = default;

    // Forgets everything, then learns from the categorised lines of `transactions`, in list order.
    void train(const core::TransactionList& transactions);
    CategoryPrediction predict(QStringView description) const;
    QList<CategoryPrediction> predictBatch(const QStringList& descriptions) const;
    // Category names sorted by UTF-16 code unit.
    QStringList getCategories() const;
    bool isTrained() const { return m_totalDocuments > 0; }
    RulesModelStats getStats() const;
    void reset();

    RulesModelExport exportModel(const core::Clock& clock = core::Clock::system()) const;
    // Replaces the whole state by the record. Never fails: counts are taken as they are.
    void importModel(const RulesModelExport& record);
    // Reads and imports a record; on failure the model is left empty (untrained).
    core::Status importModel(const nlohmann::ordered_json& json);

private:
    // The word counts of one category; its (token, count) entries live in m_wordCounts.
    struct WordList
    {
        QString category;
        double total = 0; // T_c: the sum of its counts
    };
    struct WordCount
    {
        int list;
        int token;
        qint64 count;
    };
    // One entry of the category counts; `words` indexes m_wordLists, -1 for a category without any.
    struct CategoryEntry
    {
        QString category;
        qint64 documents = 0;
        int words = -1;
    };
    // Precomputed score term of a token for one category that has counted it.
    struct Posting
    {
        int category;
        double term;
    };
    struct PredictScratch;

    CategoryPrediction predictWith(QStringView description, PredictScratch& scratch) const;
    int wordListIndex(const QString& category);
    void addToVocabulary(int token);
    // Adds `count` to the count of `token` in the word list `list`, creating it after the others.
    qint64& wordCount(int list, int token);
    // Derives the prediction tables from the counts; called after training and import.
    void prepare();

    detail::TokenIndex m_tokens;
    std::vector<int> m_vocabulary;    // token ids, in order of first appearance
    std::vector<char> m_inVocabulary; // by token id
    std::vector<WordList> m_wordLists;
    QHash<QString, int> m_wordListIndex;
    // Every (list, token) count in order of first count; restricted to one list this is that
    // list's own order.
    std::vector<WordCount> m_wordCounts;
    detail::PairIndex m_wordCountIndex;
    std::vector<CategoryEntry> m_categories;
    QHash<QString, int> m_categoryIndex;
    qint64 m_totalDocuments = 0;

    // Prediction tables: per category ln(N_c / N) and the term of a token it never counted; per token
    // id (offsets into m_postings) the categories that counted it.
    std::vector<double> m_priors;
    std::vector<double> m_unseenTerms;
    std::vector<size_t> m_postingOffsets;
    std::vector<Posting> m_postings;
};

// The application's one rules model, created empty on first use. A reference stays valid until
// discardRulesModel().
NaiveBayesCategorizer& getRulesModel();
// Drops the shared model, so that the next use starts from an empty one ("Reset All Data").
void discardRulesModel();

// The record as a rules file holds it: JSON with two-space indentation.
std::string exportRulesModelJson(const NaiveBayesCategorizer& model, const core::Clock& clock = core::Clock::system());
// Parses `text` and imports it into `model`. Fails with "Invalid model file format" when the text is not
// JSON or the record is rejected; the model is then left empty.
core::Status importRulesModelJson(NaiveBayesCategorizer& model, const QByteArray& text);

inline constexpr QLatin1StringView kInvalidModelFileFormat{"Invalid model file format"};
// For the caller that reads the file: the message when it cannot be read.
inline constexpr QLatin1StringView kFailedToReadFile{"Failed to read file"};
inline constexpr QLatin1StringView kRulesModelFileName{"categorization-rules.json"};
inline constexpr QLatin1StringView kRulesModelMediaType{"application/json"};

} // namespace categorization
