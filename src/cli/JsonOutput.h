#pragma once

#include "cli/Output.h"
#include "core/Transaction.h"

#include <string>

namespace cli {

// The records in their stored JSON form, "[{…},{…}]", written a few hundred records at a time.
void writeTransactions(Output& out, const core::TransactionList& transactions);

// Appends "[a,b,…]" to `out`, each element written by `write`.
template <typename List, typename Write> void appendArray(std::string& out, const List& list, Write write)
{
    out += '[';
    bool first = true;
    for (const auto& element : list) {
        if (!first) {
            out += ',';
        }
        first = false;
        write(element);
    }
    out += ']';
}

} // namespace cli
