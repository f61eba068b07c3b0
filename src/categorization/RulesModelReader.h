#pragma once

#include "categorization/RulesModelExport.h"
#include "core/Result.h"

#include <optional>
#include <string_view>

namespace categorization {

// Reads a rules record straight from its JSON text, in one pass whose cost grows linearly with the
// text: the record's lists keep the order of the text, a name given twice in one object keeps its
// first place and its last value, and the checks and messages are those of
// rulesModelExportFromJson. Nothing when the text is not JSON.
std::optional<core::Result<RulesModelExport>> readRulesModelExport(std::string_view text);

} // namespace categorization
