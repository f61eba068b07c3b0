#pragma once

#include "core/Result.h"

#include <QHash>
#include <QString>

#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace categorization::embedding {

using Vector = std::vector<float>;

// Vectors of texts already embedded, keyed by the exact text (case and spaces count), in insertion
// order. Replacing the vector of a text keeps its place, and looking a text up does not make it
// younger: trimming removes the entries inserted first.
class EmbeddingCache
{
public:
    using Entry = std::pair<QString, Vector>;

    const Vector* find(const QString& text) const;
    void insert(const QString& text, Vector vector);
    // Removes the oldest entries until at most `maxEntries` remain.
    void trim(int maxEntries);
    void clear();
    int size() const { return static_cast<int>(m_entries.size()); }
    const std::list<Entry>& entries() const { return m_entries; }

private:
    std::list<Entry> m_entries;
    QHash<QString, std::list<Entry>::iterator> m_index;
};

// The stored form: one JSON object, the texts as keys in cache order, each vector an array of its
// single-precision values written as the shortest decimals that read back to them as doubles.
std::string embeddingCacheJson(const std::list<EmbeddingCache::Entry>& entries);
// Reads the stored form. An entry whose value is not an array of `dimensions` numbers is left out;
// anything that is not such an object fails.
core::Result<std::vector<EmbeddingCache::Entry>> parseEmbeddingCacheJson(std::string_view json, int dimensions);

} // namespace categorization::embedding
