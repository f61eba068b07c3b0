/*
 * Trains a multinomial naive Bayes classifier with add-one smoothing from the categorized
 * transactions and predicts a category with a confidence for a description. train() counts lines
 * per category and token occurrences per word list, interning tokens in a TokenIndex and keying
 * (list, token) counts in a PairIndex. prepare() turns the counts into log priors, a log term for
 * unseen tokens, and per-token postings laid out flat. predictWith() adds those terms up token by
 * token and softmaxes the scores. Export and import move the raw counts, so every import ends in
 * prepare(); one shared model is created lazily and can be discarded.
 */
#include "categorization/NaiveBayesCategorizer.h"

#include "categorization/CategoryNames.h"
#include "categorization/RulesModelReader.h"
#include "categorization/Tokenizer.h"
#include "core/Instant.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace categorization {

// Buffers reused across the descriptions of predictBatch(), so no vectors are allocated per
// description.
struct NaiveBayesCategorizer::PredictScratch
{
    std::string word;
    std::vector<double> scores;
    std::vector<double> terms;
};

namespace {
CategoryPrediction untrainedPrediction()
{
    // Used while no model data exists: kUncategorized with confidence 0.
    return {QString(kUncategorized), 0.0};
}
} // namespace

void NaiveBayesCategorizer::reset()
{
    m_tokens.clear();
    m_vocabulary.clear();
    m_inVocabulary.clear();
    m_wordLists.clear();
    m_wordListIndex.clear();
    m_wordCounts.clear();
    m_wordCountIndex.clear();
    m_categories.clear();
    m_categoryIndex.clear();
    m_totalDocuments = 0;
    m_priors.clear();
    m_unseenTerms.clear();
    m_postingOffsets.clear();
    m_postings.clear();
}

// Word lists are kept apart from categories: an imported record may give word counts for a name
// that has no document count, or the reverse.
int NaiveBayesCategorizer::wordListIndex(const QString& category)
{
    const auto it = m_wordListIndex.constFind(category);
    if (it != m_wordListIndex.constEnd()) {
        return it.value();
    }
    const int index = static_cast<int>(m_wordLists.size());
    m_wordLists.push_back({category, 0});
    m_wordListIndex.insert(category, index);
    return index;
}

void NaiveBayesCategorizer::addToVocabulary(int token)
{
    // The flag array grows lazily to cover the highest token id seen.
    if (static_cast<size_t>(token) >= m_inVocabulary.size()) {
        m_inVocabulary.resize(static_cast<size_t>(token) + 1, 0);
    }
    if (!m_inVocabulary[static_cast<size_t>(token)]) {
        m_inVocabulary[static_cast<size_t>(token)] = 1;
        m_vocabulary.push_back(token);
    }
}

qint64& NaiveBayesCategorizer::wordCount(int list, int token)
{
    // Entries in m_wordCounts are appended in the same order as the pair indexes are given out, so
    // `index` addresses the matching entry. The returned reference is valid only until the next
    // push_back.
    const auto [index, added] =
        m_wordCountIndex.insert(static_cast<std::uint32_t>(list), static_cast<std::uint32_t>(token));
    if (added) {
        m_wordCounts.push_back({list, token, 0});
    }
    return m_wordCounts[static_cast<size_t>(index)].count;
}

void NaiveBayesCategorizer::train(const core::TransactionList& transactions)
{
    reset();
    // The tokens of one line, gathered first so that their table lookups can be prefetched together:
    // with a vocabulary of many thousand words nearly every lookup misses the cache, and training
    // is dominated by waiting for those misses one after another.
    std::string scratch;
    std::string lineText;
    std::vector<std::pair<size_t, size_t>> lineTokens; // offset and length in lineText
    std::vector<std::uint64_t> lineHashes;
    std::vector<int> lineIds;
    int current = -1;
    for (const core::Transaction& t : transactions) {
        if (!isCategorized(t)) {
            continue;
        }
        const QString& name = t.category();
        // Statement lists come in runs of one category often enough that checking the previous
        // line's category first saves most of the hash lookups.
        if (current < 0 || m_categories[static_cast<size_t>(current)].category != name) {
            const auto it = m_categoryIndex.constFind(name);
            if (it != m_categoryIndex.constEnd()) {
                current = it.value();
            } else {
                current = static_cast<int>(m_categories.size());
                m_categories.push_back({name, 0, wordListIndex(name)});
                m_categoryIndex.insert(name, current);
            }
        }
        CategoryEntry& category = m_categories[static_cast<size_t>(current)];
        // The line is counted before its tokens are known, so a description with no tokens still
        // adds to the category's prior.
        ++category.documents;
        ++m_totalDocuments;
        const int list = category.words;

        lineText.clear();
        lineTokens.clear();
        lineHashes.clear();
        detail::forEachToken(t.description(), scratch, [&](std::string_view text) {
            lineTokens.emplace_back(lineText.size(), text.size());
            lineText.append(text);
            lineHashes.push_back(detail::TokenIndex::hash(text));
        });
        if (lineTokens.empty()) {
            continue;
        }
        // Reserving first means interning cannot grow the table, which would invalidate the slots
        // just prefetched.
        m_tokens.reserveFor(lineTokens.size());
        for (const std::uint64_t h : lineHashes) {
            m_tokens.prefetch(h);
        }
        lineIds.clear();
        for (size_t i = 0; i < lineTokens.size(); ++i) {
            const std::string_view text(lineText.data() + lineTokens[i].first, lineTokens[i].second);
            // Training adds every token to the vocabulary, so a token is new to one exactly when it is
            // new to the other.
            bool added = false;
            const int token = m_tokens.intern(text, lineHashes[i], &added);
            if (added) {
                // Skips m_inVocabulary during training; the flags are set for every token at once
                // after the loop.
                m_vocabulary.push_back(token);
            }
            lineIds.push_back(token);
        }
        m_wordCountIndex.reserveFor(lineIds.size());
        for (const int token : lineIds) {
            m_wordCountIndex.prefetch(static_cast<std::uint32_t>(list), static_cast<std::uint32_t>(token));
        }
        for (const int token : lineIds) {
            // A token repeated in a line is counted once per occurrence.
            ++wordCount(list, token);
        }
    }
    // Every token interned during training is in the vocabulary, so all flags are 1.
    m_inVocabulary.assign(static_cast<size_t>(m_tokens.size()), 1);
    prepare();
}

void NaiveBayesCategorizer::prepare()
{
    for (WordList& list : m_wordLists) {
        list.total = 0;
    }
    for (const WordCount& entry : m_wordCounts) {
        // T for each word list is recomputed from the counts, so imported counts are covered as
        // well.
        m_wordLists[static_cast<size_t>(entry.list)].total += static_cast<double>(entry.count);
    }

    const size_t categoryCount = m_categories.size();
    m_priors.assign(categoryCount, 0.0);
    m_unseenTerms.assign(categoryCount, 0.0);
    std::vector<int> categoryOfList(m_wordLists.size(), -1);
    // When n is 0 the priors are not finite; predictWith() returns before using them.
    const double n = static_cast<double>(m_totalDocuments);
    const double v = static_cast<double>(m_vocabulary.size());
    for (size_t c = 0; c < categoryCount; ++c) {
        const CategoryEntry& category = m_categories[c];
        // With no word seen at all, T + V is 0 and this term is infinite; predictWith() catches that.
        const double total = category.words >= 0 ? m_wordLists[static_cast<size_t>(category.words)].total : 0.0;
        m_priors[c] = std::log(static_cast<double>(category.documents) / n);
        // The add-one estimate for a token this category never saw, log(1 / (T + V)): with T = 10
        // and V = 5 it is log(1/15).
        m_unseenTerms[c] = std::log((0.0 + 1.0) / (total + v));
        if (category.words >= 0) {
            categoryOfList[static_cast<size_t>(category.words)] = static_cast<int>(c);
        }
    }

    // Postings grouped by token, laid out flat: a count pass, then a fill pass.
    const size_t tokenCount = static_cast<size_t>(m_tokens.size());
    m_postingOffsets.assign(tokenCount + 1, 0);
    for (const WordCount& entry : m_wordCounts) {
        // Only word lists tied to a category produce postings; imported word counts for a name
        // with no document count are left out.
        if (categoryOfList[static_cast<size_t>(entry.list)] >= 0) {
            ++m_postingOffsets[static_cast<size_t>(entry.token) + 1];
        }
    }
    for (size_t i = 0; i < tokenCount; ++i) {
        // A prefix sum, so token i's postings span offsets[i] to offsets[i + 1]: counts [0, 2, 1]
        // become offsets [0, 2, 3].
        m_postingOffsets[i + 1] += m_postingOffsets[i];
    }
    m_postings.resize(m_postingOffsets[tokenCount]);
    // A write cursor per token, starting at the token's first posting.
    std::vector<size_t> next(m_postingOffsets.begin(), m_postingOffsets.end() - 1);
    for (const WordCount& entry : m_wordCounts) {
        const int c = categoryOfList[static_cast<size_t>(entry.list)];
        if (c < 0) {
            continue;
        }
        const double total = m_wordLists[static_cast<size_t>(entry.list)].total;
        // With count 3, T = 10 and V = 5 the term is log(4/15).
        const double term = std::log((static_cast<double>(entry.count) + 1.0) / (total + v));
        m_postings[next[static_cast<size_t>(entry.token)]++] = {c, term};
    }
}

CategoryPrediction NaiveBayesCategorizer::predict(QStringView description) const
{
    PredictScratch scratch;
    return predictWith(description, scratch);
}

CategoryPrediction NaiveBayesCategorizer::predictWith(QStringView description, PredictScratch& scratch) const
{
    if (m_totalDocuments == 0 || m_categories.empty()) {
        return untrainedPrediction();
    }
    std::vector<double>& scores = scratch.scores;
    std::vector<double>& terms = scratch.terms;
    scores = m_priors;
    // `terms` holds, for each category, what the current token adds; it starts at the unseen term.
    terms = m_unseenTerms;
    const size_t categoryCount = m_categories.size();

    // Each category's score is summed token by token in description order, so that two categories
    // with the same counts come out bit-for-bit equal and the earlier one wins.
    detail::forEachToken(description, scratch.word, [&](std::string_view token) {
        // A token absent from the model has no postings, so every category adds its unseen term,
        // which differs between categories whose T differs.
        const int id = m_tokens.find(token);
        const Posting* begin = nullptr;
        const Posting* end = nullptr;
        if (id >= 0) {
            begin = m_postings.data() + m_postingOffsets[static_cast<size_t>(id)];
            end = m_postings.data() + m_postingOffsets[static_cast<size_t>(id) + 1];
        }
        for (const Posting* p = begin; p != end; ++p) {
            // Overwrites only the categories that saw this token, adds every category's term, then
            // restores those entries below. The cost per token is the number of categories plus
            // the number of postings.
            terms[static_cast<size_t>(p->category)] = p->term;
        }
        for (size_t c = 0; c < categoryCount; ++c) {
            scores[c] += terms[c];
        }
        for (const Posting* p = begin; p != end; ++p) {
            terms[static_cast<size_t>(p->category)] = m_unseenTerms[static_cast<size_t>(p->category)];
        }
    });

    int best = -1;
    double bestScore = -std::numeric_limits<double>::infinity();
    bool comparable = true;
    for (size_t c = 0; c < categoryCount; ++c) {
        if (std::isnan(scores[c])) {
            comparable = false;
        }
        // A strict comparison keeps the earliest category on a tie. NaN never compares greater, so
        // it is flagged separately above.
        if (scores[c] > bestScore) {
            bestScore = scores[c];
            best = static_cast<int>(c);
        }
    }
    // Scores that cannot be compared (a model that counted no word at all, asked about a description
    // that has words; or an imported model whose counts give no finite score) must not yield a
    // prediction that anyone applies.
    if (!comparable || best < 0 || !std::isfinite(bestScore)) {
        // Falls back to the first category in training order with confidence 0.
        return {m_categories.front().category, 0.0};
    }
    double sum = 0;
    for (size_t c = 0; c < categoryCount; ++c) {
        // Shifting by the best score keeps exp() from underflowing; the best term is exp(0) = 1.
        // For scores -10 and -11, sum ≈ 1.368 and confidence ≈ 0.731.
        sum += std::exp(scores[c] - bestScore);
    }
    const double confidence = std::exp(scores[static_cast<size_t>(best)] - bestScore) / sum;
    return {m_categories[static_cast<size_t>(best)].category, std::min(confidence, kMaxConfidence)};
}

QList<CategoryPrediction> NaiveBayesCategorizer::predictBatch(const QStringList& descriptions) const
{
    QList<CategoryPrediction> predictions;
    predictions.reserve(descriptions.size());
    PredictScratch scratch;
    for (const QString& description : descriptions) {
        predictions.append(predictWith(description, scratch));
    }
    return predictions;
}

QStringList NaiveBayesCategorizer::getCategories() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(m_categories.size()));
    for (const CategoryEntry& category : m_categories) {
        names.append(category.category);
    }
    // Sorted by name for display; prediction uses the first-seen order to break ties.
    std::sort(names.begin(), names.end());
    return names;
}

RulesModelStats NaiveBayesCategorizer::getStats() const
{
    RulesModelStats stats;
    stats.totalDocuments = m_totalDocuments;
    stats.categories = static_cast<int>(m_categories.size());
    // After an import this counts the record's vocabulary, which can differ from the number of
    // tokens interned.
    stats.vocabularySize = static_cast<int>(m_vocabulary.size());
    stats.categoryDistribution.reserve(m_categories.size());
    for (const CategoryEntry& category : m_categories) {
        stats.categoryDistribution.emplace_back(category.category, category.documents);
    }
    return stats;
}

RulesModelExport NaiveBayesCategorizer::exportModel(const core::Clock& clock) const
{
    RulesModelExport record;
    record.categoryWordCounts.resize(m_wordLists.size());
    for (size_t i = 0; i < m_wordLists.size(); ++i) {
        record.categoryWordCounts[i].category = m_wordLists[i].category;
    }
    for (const WordCount& entry : m_wordCounts) {
        // Tokens go under their word list in the order their counts were first added.
        record.categoryWordCounts[static_cast<size_t>(entry.list)].tokens.push_back(
            {std::string(m_tokens.text(entry.token)), entry.count});
    }
    record.categoryCounts.reserve(m_categories.size());
    for (const CategoryEntry& category : m_categories) {
        record.categoryCounts.push_back({category.category, category.documents});
    }
    record.vocabulary.reserve(m_vocabulary.size());
    for (const int token : m_vocabulary) {
        record.vocabulary.emplace_back(m_tokens.text(token));
    }
    record.totalDocuments = m_totalDocuments;
    record.exportedAt = core::formatIsoUtc(clock.nowMs());
    return record;
}

void NaiveBayesCategorizer::importModel(const RulesModelExport& record)
{
    reset();
    for (const RulesModelExport::CategoryWords& entry : record.categoryWordCounts) {
        const int list = wordListIndex(entry.category);
        for (const RulesModelExport::TokenCount& token : entry.tokens) {
            // An assignment, so a token listed twice in one list keeps the later count.
            wordCount(list, m_tokens.intern(token.token)) = token.count;
        }
    }
    for (const RulesModelExport::CategoryCount& entry : record.categoryCounts) {
        const auto it = m_categoryIndex.constFind(entry.category);
        if (it != m_categoryIndex.constEnd()) {
            // m_categoryIndex starts empty after reset(), so this branch is taken only when a name
            // repeats in categoryCounts; the later count replaces the earlier one.
            m_categories[static_cast<size_t>(it.value())].documents = entry.count;
            continue;
        }
        m_categoryIndex.insert(entry.category, static_cast<int>(m_categories.size()));
        // A category the record gives no word counts for scores as one that counted no words.
        m_categories.push_back({entry.category, entry.count, m_wordListIndex.value(entry.category, -1)});
    }
    for (const std::string& token : record.vocabulary) {
        // Vocabulary tokens may carry no counts; V in prepare() is this list's size, not the
        // number of interned tokens.
        addToVocabulary(m_tokens.intern(token));
    }
    m_totalDocuments = record.totalDocuments;
    prepare();
}

core::Status NaiveBayesCategorizer::importModel(const nlohmann::ordered_json& json)
{
    auto record = rulesModelExportFromJson(json);
    if (!record) {
        // JSON that does not form a record empties the model rather than leaving it half filled.
        reset();
        return core::Status::failure(record.error());
    }
    importModel(record.value());
    return core::Status::success();
}

namespace {
std::unique_ptr<NaiveBayesCategorizer>& sharedRulesModel()
{
    // A function-local static created on first use. discardRulesModel() destroys it, so references
    // taken earlier must not be used after that.
    static std::unique_ptr<NaiveBayesCategorizer> model;
    return model;
}
} // namespace

NaiveBayesCategorizer& getRulesModel()
{
    auto& model = sharedRulesModel();
    if (!model) {
        model = std::make_unique<NaiveBayesCategorizer>();
    }
    return *model;
}

void discardRulesModel()
{
    sharedRulesModel().reset();
}

std::string exportRulesModelJson(const NaiveBayesCategorizer& model, const core::Clock& clock)
{
    // Indented by two spaces; invalid UTF-8 in the texts is replaced with U+FFFD instead of making
    // dump() throw.
    return toJson(model.exportModel(clock)).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

core::Status importRulesModelJson(NaiveBayesCategorizer& model, const QByteArray& text)
{
    auto record = readRulesModelExport(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    if (!record) {
        // Not JSON: nothing was imported, so the model keeps what it had.
        return core::Status::failure(QString(kInvalidModelFileFormat));
    }
    // Valid JSON in the wrong shape empties the model, as importModel(json) does.
    if (!*record) {
        model.reset();
        return core::Status::failure(QString(kInvalidModelFileFormat));
    }
    model.importModel(record->value());
    return core::Status::success();
}

} // namespace categorization
