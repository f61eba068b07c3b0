/*
 * Totals spending by category and by month from stored records read one at a time, and prints the
 * result as one JSON object on one line. totals feeds each record into SpendingTotals through the
 * read callback. It then writes the byCategory and byMonth rows piece by piece, clearing a small
 * string after each row so the object is never built whole.
 */
#include "analysis/Aggregation.h"
#include "cli/Command.h"
#include "cli/Input.h"
#include "core/Instant.h"
#include "core/NumberText.h"
#include "core/TransactionJson.h"

#include <CLI/CLI.hpp>
#include <memory>

namespace cli {

namespace {

int totals(Context& context, const StoredRecordRead& read, bool includeAll)
{
    // Each record is added to the totals as it is read and let go: the list is never held.
    analysis::SpendingTotals totals(includeAll);
    // A failed read ends the command with status 1 before anything is written.
    if (!read([&totals](core::Transaction&& t) { totals.add(t); })) {
        return 1;
    }
    Output& out = context.output();
    std::string piece = "{\"byCategory\":[";
    bool first = true;
    for (const auto& row : totals.takeByCategory()) {
        // The opening text stays in piece until the first row, so the prefix and the first row go
        // out in one write. With no rows, the "]" is appended to the leftover prefix, giving
        // "byCategory":[].
        piece += first ? "{\"category\":" : ",{\"category\":";
        first = false;
        core::appendJsonString(piece, row.category);
        piece += ",\"total\":";
        core::appendJsNumber(piece, row.total);
        piece += ",\"count\":" + std::to_string(row.count) + ",\"percentage\":";
        core::appendJsNumber(piece, row.percentage);
        piece += '}';
        out.write(piece);
        piece.clear();
    }
    piece += "],\"byMonth\":[";
    first = true;
    for (const auto& month : totals.takeByMonth()) {
        piece += first ? "{\"month\":" : ",{\"month\":";
        first = false;
        core::appendJsonString(piece, month.month);
        piece += ",\"total\":";
        core::appendJsNumber(piece, month.total);
        piece += ",\"categories\":{";
        bool firstCategory = true;
        // Each month's categories form a JSON object keyed by category name, not an array.
        for (const auto& category : month.categories) {
            if (!firstCategory) {
                piece += ',';
            }
            firstCategory = false;
            core::appendJsonString(piece, category.category);
            piece += ':';
            core::appendJsNumber(piece, category.amount);
        }
        piece += "}}";
        out.write(piece);
        piece.clear();
    }
    piece += "],\"totalSpending\":";
    core::appendJsNumber(piece, totals.spending());
    piece += ",\"dateRange\":";
    // dateRange prints null when the totals hold no date range.
    if (const auto range = totals.dateRange()) {
        piece += "{\"start\":\"";
        core::appendIsoUtc(piece, range->start);
        piece += "\",\"end\":\"";
        core::appendIsoUtc(piece, range->end);
        piece += "\"}";
    } else {
        piece += "null";
    }
    piece += "}\n";
    out.write(piece);
    return 0;
}

} // namespace

Command totalsCommand()
{
    Command command;
    command.path = {"totals"};
    command.summary = "total the spending by category and by month";
    command.reads = "A JSON array of transactions in their stored form.";
    command.prints = "One JSON object on one line: byCategory (category, total, count, percentage), byMonth (month "
                     "in the local time zone, total, categories), totalSpending and dateRange. Card payments and "
                     "transfers are left out unless --include-all is given.";
    command.example = "tarnwick-cli totals --include-all < transactions.json";
    command.setup = [](CLI::App& app) -> RunFunction {
        auto includeAll = std::make_shared<bool>(false);
        // The flag goes into SpendingTotals' constructor, so it decides which records count before
        // any record is added.
        app.add_flag("--include-all", *includeAll, "count card payments and transfers as spending too");
        return readingStoredRecords(app, [includeAll](Context& context, const StoredRecordRead& read) {
            return totals(context, read, *includeAll);
        });
    };
    return command;
}

} // namespace cli
