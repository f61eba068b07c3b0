#pragma once

#include "core/Transaction.h"

#include <QString>

namespace categorization {

// The category that marks a line without one.
inline constexpr QLatin1StringView kUncategorized{"Uncategorized"};

// A line is uncategorised when its category is empty or is "uncategorized" in any letter case.
bool isUncategorized(const QString& category);
inline bool isUncategorized(const core::Transaction& t)
{
    return isUncategorized(t.category());
}
inline bool isCategorized(const core::Transaction& t)
{
    return !isUncategorized(t.category());
}

// The stored category, or "Uncategorized" when it is empty. Grouping, merging, moving and compaction
// work on this name.
QString effectiveCategory(const core::Transaction& t);

} // namespace categorization
