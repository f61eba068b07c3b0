/*
 * Builds the analytics command. It reads a stored transaction list, turns --year and --institution
 * into filters, and computes the figures with analysis::makeAnalyticsBase and
 * computeAnalyticsFigures. The result is printed as one JSON object, assembled whole in a
 * std::string and handed to the context's output in a single write. The Options struct is shared
 * through a shared_ptr between the setup lambda, where CLI11 binds its fields, and the run
 * function, which reads them once parsing is done.
 */
#include "analysis/AnalyticsModel.h"
#include "cli/Command.h"
#include "cli/Input.h"
#include "cli/JsonOutput.h"
#include "core/NumberText.h"
#include "core/TransactionJson.h"

#include <CLI/CLI.hpp>
#include <memory>

namespace cli {

namespace {

// Filled by CLI11 from --year and --institution. An empty string means the option was not given,
// and its filter is then left at its default.
struct Options
{
    std::string year;
    std::string institution;
};

// Every figure of the object goes through core::appendJsNumber, so all numbers share one text
// form.
void appendNumber(std::string& out, double value)
{
    core::appendJsNumber(out, value);
}

// Writes a QStringList as a JSON array through appendArray, escaping each element with
// core::appendJsonString.
void appendTextList(std::string& out, const QStringList& texts)
{
    appendArray(out, texts, [&out](const QString& text) { core::appendJsonString(out, text); });
}

int analytics(Context& context, const core::TransactionList& list, const Options& options)
{
    analysis::AnalyticsFilters filters;
    if (!options.year.empty()) {
        // The --year check lets only four ASCII digits through, so fromStdString is enough here.
        // The institution is free text from the command line, so it is read in the local encoding.
        filters.year = QString::fromStdString(options.year);
    }
    if (!options.institution.empty()) {
        filters.institution = QString::fromLocal8Bit(options.institution.c_str());
    }
    // The base is made from the whole list, without filters. So yearOptions and institutionOptions
    // list every year and institution, even when --year or --institution narrows the figures.
    const analysis::AnalyticsBase base = analysis::makeAnalyticsBase(list);
    const analysis::AnalyticsFigures f = analysis::computeAnalyticsFigures(base, filters);

    // The keys follow the order that command.prints promises; reordering them changes the
    // documented output.
    std::string out = "{\"yearOptions\":";
    appendTextList(out, base.yearOptions);
    out += ",\"institutionOptions\":";
    appendTextList(out, base.institutionOptions);
    out += ",\"merchantTotals\":";
    appendArray(out, f.merchantTotals, [&](const analysis::MerchantTotal& row) {
        out += "{\"merchant\":";
        core::appendJsonString(out, row.merchant);
        out += ",\"total\":";
        appendNumber(out, row.total);
        out += '}';
    });
    out += ",\"categoryAverages\":";
    appendArray(out, f.categoryAverages, [&](const analysis::CategoryAverage& row) {
        out += "{\"category\":";
        core::appendJsonString(out, row.category);
        out += ",\"avg\":";
        appendNumber(out, row.avg);
        out += ",\"count\":" + std::to_string(row.count) + '}';
    });
    out += ",\"monthRows\":";
    appendArray(out, f.monthRows, [&](const analysis::SpendMonth& row) {
        out += "{\"month\":";
        core::appendJsonString(out, row.month);
        out += ",\"monthName\":";
        core::appendJsonString(out, row.monthName);
        out += ",\"total\":";
        appendNumber(out, row.total);
        out += ",\"change\":";
        appendNumber(out, row.change);
        out += '}';
    });
    out += ",\"yearList\":";
    appendArray(out, f.yearList, [&](int year) { out += std::to_string(year); });
    out += ",\"yearOverYear\":";
    appendArray(out, f.yearOverYear, [&](const analysis::YoYRow& row) {
        out += "{\"month\":";
        core::appendJsonString(out, row.month);
        // Each year of a row becomes a key of its own, in the order row.values gives them. For
        // example, month "Jan" with values for "2023" and "2024" prints
        // {"month":"Jan","2023":…,"2024":…}.
        for (const auto& [year, value] : row.values) {
            out += ',';
            core::appendJsonString(out, year);
            out += ':';
            appendNumber(out, value);
        }
        out += '}';
    });
    out += ",\"weekdayRows\":";
    appendArray(out, f.weekdayRows, [&](const analysis::WeekdayTotal& row) {
        out += "{\"day\":";
        core::appendJsonString(out, row.day);
        out += ",\"total\":";
        appendNumber(out, row.total);
        out += ",\"avg\":";
        appendNumber(out, row.avg);
        out += '}';
    });
    out += ",\"institutionRows\":";
    appendArray(out, f.institutionRows, [&](const analysis::InstitutionTotal& row) {
        out += "{\"institution\":";
        core::appendJsonString(out, row.institution);
        out += ",\"total\":";
        appendNumber(out, row.total);
        out += '}';
    });
    out += ",\"largestLine\":";
    // When the figures have no largest line, the key is still written, with null as its value.
    if (f.largestLine) {
        core::appendJsonString(out, f.largestLine->id());
    } else {
        out += "null";
    }
    // The summary is a nested object; its closing brace is written together with the next key, in
    // "},\"insights\"".
    out += ",\"recurringSummary\":{\"count\":" + std::to_string(f.recurringSummary.count) + ",\"projectedMonthly\":";
    appendNumber(out, f.recurringSummary.projectedMonthly);
    out += ",\"projectedAnnual\":";
    appendNumber(out, f.recurringSummary.projectedAnnual);
    out += ",\"totalRealSpend\":";
    appendNumber(out, f.recurringSummary.totalRealSpend);
    out += "},\"insights\":";
    appendArray(out, f.insights, [&](const analysis::Insight& insight) {
        out += "{\"kind\":";
        // The kind is written as the text from insightKindName, not as the enum's number.
        core::appendJsonString(out, analysis::insightKindName(insight.kind));
        out += ",\"label\":";
        core::appendJsonString(out, insight.label);
        out += ",\"value\":";
        core::appendJsonString(out, insight.value);
        out += ",\"detail\":";
        core::appendJsonString(out, insight.detail);
        out += ",\"note\":";
        core::appendJsonString(out, insight.note);
        out += '}';
    });
    // The newline ends the only line of output. The single write means the object reaches the
    // output only once it is complete.
    out += "}\n";
    context.output().write(out);
    return 0;
}

} // namespace

Command analyticsCommand()
{
    Command command;
    command.path = {"analytics"};
    command.summary = "work out the Analytics page's figures: merchants, months, weekdays, insights";
    command.reads = "A JSON array of transactions in their stored form; card payments and transfers are left out. "
                    "Months, years and weekdays follow the local time zone.";
    command.prints = "One JSON object on one line with yearOptions, institutionOptions, merchantTotals, "
                     "categoryAverages, monthRows, yearList, yearOverYear, weekdayRows, institutionRows, largestLine "
                     "(an id or null), recurringSummary and insights (kind, label, value, detail, note), in that "
                     "order.";
    command.example = "tarnwick-cli analytics --year 2024 --institution Chase < transactions.json";
    command.setup = [](CLI::App& app) -> RunFunction {
        auto options = std::make_shared<Options>();
        // Under CLI11's check convention, an empty string accepts the value and any other string
        // is the error message. "2024" passes; "24" and "20a4" are refused.
        app.add_option("--year", options->year, "only the lines of this year (four digits)")
            ->type_name("YYYY")
            ->check([](const std::string& value) -> std::string {
                const bool fourDigits = value.size() == 4 && value.find_first_not_of("0123456789") == std::string::npos;
                return fourDigits ? std::string() : "the year must be four digits, as 2024";
            });
        app.add_option("--institution", options->institution, "only the lines of this institution, as written")
            ->type_name("NAME");
        // The lambda holds the shared_ptr, so the Options outlive setup and still hold the parsed
        // values when the list has been read.
        return readingStoredList(app, [options](Context& context, const core::TransactionList& list) {
            return analytics(context, list, *options);
        });
    };
    return command;
}

} // namespace cli
