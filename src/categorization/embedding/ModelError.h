#pragma once

#include <stdexcept>

namespace categorization::embedding {

// The embedding model cannot be used: a file is missing or damaged, or the runtime failed. The
// message is one line that says which file and why.
struct ModelError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

} // namespace categorization::embedding
