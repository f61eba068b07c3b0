/*
 * Finds the repeating charges in a stored transaction list and prints them as one JSON array on
 * one line. recurring runs the detection over the list that readingStoredList hands it, and
 * appendRecurringChargeJson writes each RecurringCharge with its fields in the order the command's
 * help lists them.
 */
#include "analysis/Recurring.h"

#include "cli/Command.h"
#include "cli/Input.h"
#include "cli/JsonOutput.h"
#include "core/Instant.h"
#include "core/NumberText.h"
#include "core/TransactionJson.h"

#include <CLI/CLI.hpp>

namespace cli {

namespace {

void appendRecurringChargeJson(std::string& out, const analysis::RecurringCharge& record)
{
    out += "{\"merchant\":";
    core::appendJsonString(out, record.merchant);
    out += ",\"normalizedMerchant\":";
    core::appendJsonString(out, record.normalizedMerchant);
    out += ",\"amount\":";
    core::appendJsNumber(out, record.amount);
    out += ",\"firstAmount\":";
    core::appendJsNumber(out, record.firstAmount);
    out += ",\"frequency\":";
    core::appendJsonString(out, analysis::frequencyName(record.frequency));
    // intervalDays is written as an integer with std::to_string; the other numbers go through
    // appendJsNumber.
    out += ",\"intervalDays\":" + std::to_string(record.intervalDays);
    out += ",\"confidence\":";
    core::appendJsNumber(out, record.confidence);
    out += ",\"lastCharged\":\"";
    core::appendIsoUtc(out, record.lastCharged);
    // nextExpected is optional: a quoted ISO UTC time when it is set, and the bare JSON null
    // otherwise.
    out += "\",\"nextExpected\":";
    if (record.nextExpected) {
        out += '"';
        core::appendIsoUtc(out, *record.nextExpected);
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"projectedAnnualCost\":";
    core::appendJsNumber(out, record.projectedAnnualCost);
    out += ",\"totalRealSpend\":";
    core::appendJsNumber(out, record.totalRealSpend);
    out += ",\"transactions\":";
    // Only each transaction's id is written, not the whole transaction.
    appendArray(out, record.transactions,
                [&out](const core::Transaction& line) { core::appendJsonString(out, line.id()); });
    out += ",\"priceIncreased\":";
    out += record.priceIncreased ? "true" : "false";
    out += '}';
}

int recurring(Context& context, const core::TransactionList& list)
{
    // No sorting happens here; the records print in the order detectRecurringCharges returns them.
    const auto records = analysis::detectRecurringCharges(list);
    std::string out;
    // The whole array is built in one string and written with a single call, followed by a
    // newline.
    appendArray(out, records,
                [&out](const analysis::RecurringCharge& record) { appendRecurringChargeJson(out, record); });
    out += '\n';
    context.output().write(out);
    return 0;
}

} // namespace

Command recurringCommand()
{
    Command command;
    command.path = {"recurring"};
    command.summary = "find the charges that repeat: subscriptions, bills and memberships";
    command.reads = "A JSON array of transactions in their stored form; the lines below zero are the charges.";
    command.prints = "One JSON array on one line, largest projected yearly cost first; each record has merchant, "
                     "normalizedMerchant, amount, firstAmount, frequency, intervalDays, confidence, lastCharged, "
                     "nextExpected (null when there is none), projectedAnnualCost, totalRealSpend, transactions (the "
                     "lines' ids, oldest first) and priceIncreased.";
    command.example = "tarnwick-cli recurring < transactions.json";
    // readingStoredList reads the input list and passes it to recurring.
    command.setup = [](CLI::App& app) { return readingStoredList(app, recurring); };
    return command;
}

} // namespace cli
