/*
 * Writes a list as one JSON array by serializing it in slices of 512 records and joining the
 * slices' contents with commas.
 */
#include "cli/JsonOutput.h"

#include "core/ByteBuffer.h"
#include "core/TransactionJson.h"

namespace cli {

void writeTransactions(Output& out, const core::TransactionList& transactions)
{
    constexpr qsizetype kChunk = 512;
    core::ByteBuffer buffer;
    out.write(std::string_view("["));
    // An empty list writes only "[]". Each slice's own brackets are cut, so the joined output
    // stays one array.
    for (qsizetype start = 0; start < transactions.size(); start += kChunk) {
        core::serializeTransactions(transactions.mid(start, kChunk), buffer);
        const std::string_view array = buffer.view();
        if (start > 0) {
            out.write(std::string_view(","));
        }
        out.write(array.substr(1, array.size() - 2)); // the records inside "[…]"
    }
    out.write(std::string_view("]"));
}

} // namespace cli
