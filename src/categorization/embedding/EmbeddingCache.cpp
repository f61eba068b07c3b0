/*
 * Holds embedding vectors in a list kept in insertion order, plus a hash from text to list
 * iterator, so lookup and replacement are quick while the list order decides what trimming drops.
 * List iterators survive the insertion and removal of other entries, which is what lets the index
 * keep them. The free functions write the list as one JSON object and read it back.
 */
#include "categorization/embedding/EmbeddingCache.h"

#include "core/NumberText.h"

#include <nlohmann/json.hpp>

namespace categorization::embedding {

const Vector* EmbeddingCache::find(const QString& text) const
{
    const auto found = m_index.constFind(text);
    // Points into the list node, so it stays valid until that entry is trimmed or cleared, and it
    // shows any later replacement of the vector.
    return found == m_index.constEnd() ? nullptr : &(*found)->second;
}

void EmbeddingCache::insert(const QString& text, Vector vector)
{
    if (const auto found = m_index.constFind(text); found != m_index.constEnd()) {
        (*found)->second = std::move(vector);
        return;
    }
    m_entries.emplace_back(text, std::move(vector));
    m_index.insert(text, std::prev(m_entries.end()));
}

void EmbeddingCache::trim(int maxEntries)
{
    while (static_cast<int>(m_entries.size()) > maxEntries) {
        // The key is erased from the index before pop_front destroys the string it reads; a
        // maxEntries of zero or below empties everything.
        m_index.remove(m_entries.front().first);
        m_entries.pop_front();
    }
}

void EmbeddingCache::clear()
{
    m_entries.clear();
    m_index.clear();
}

std::string embeddingCacheJson(const std::list<EmbeddingCache::Entry>& entries)
{
    std::string out;
    // Guesses 21 characters per number plus 64 per key; two entries of 384 values reserve 2 × 8128
    // + 2 = 16258.
    out.reserve(entries.size() * (entries.empty() ? 0 : entries.front().second.size() * 21 + 64) + 2);
    out += '{';
    bool first = true;
    for (const auto& [text, vector] : entries) {
        if (!first) {
            out += ',';
        }
        first = false;
        // Invalid UTF-8 in the text is replaced rather than making dump throw.
        out += nlohmann::json(text.toStdString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ":[";
        for (size_t i = 0; i < vector.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            core::appendJsNumber(out, static_cast<double>(vector[i]));
        }
        out += ']';
    }
    out += '}';
    return out;
}

core::Result<std::vector<EmbeddingCache::Entry>> parseEmbeddingCacheJson(std::string_view json, int dimensions)
{
    // Malformed input gives a discarded value, which is not an object and so fails here.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json, nullptr, false);
    if (!parsed.is_object()) {
        return core::Result<std::vector<EmbeddingCache::Entry>>::failure(
            QStringLiteral("the stored embedding cache is not a JSON object"));
    }
    std::vector<EmbeddingCache::Entry> entries;
    entries.reserve(parsed.size());
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_array() || static_cast<int>(value.size()) != dimensions) {
            continue;
        }
        Vector vector;
        vector.reserve(static_cast<size_t>(dimensions));
        for (const auto& element : value) {
            if (!element.is_number()) {
                // A non-number stops the row short, so the size check below drops that entry.
                break;
            }
            vector.push_back(element.get<float>());
        }
        if (static_cast<int>(vector.size()) == dimensions) {
            entries.emplace_back(QString::fromStdString(key), std::move(vector));
        }
    }
    return entries;
}

} // namespace categorization::embedding
