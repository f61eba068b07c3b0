#include "categorization/CategoryNames.h"

namespace categorization {

bool isUncategorized(const QString& category)
{
    if (category.isEmpty()) {
        return true;
    }
    // Full lower-casing maps no non-ASCII character of a 13-unit text onto these ASCII letters
    // (U+212A KELVIN SIGN lowers to "k", which the word does not hold), so an ASCII comparison
    // gives the same answer without building a lower-case copy of every category.
    static constexpr char kWord[] = "uncategorized";
    if (category.size() != 13) {
        return false;
    }
    for (qsizetype i = 0; i < 13; ++i) {
        const char16_t c = category.at(i).unicode();
        const char16_t lower = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
        if (lower != static_cast<char16_t>(kWord[i])) {
            return false;
        }
    }
    return true;
}

QString effectiveCategory(const core::Transaction& t)
{
    const QString& category = t.category();
    return category.isEmpty() ? QString(kUncategorized) : category;
}

} // namespace categorization
