/*
 * Builds the dedupe command. It reads a committed list and a list of new lines, then asks
 * analysis::duplicateVerdicts for one verdict per new line. Without --explain it prints the kept
 * new lines as one stored-form array. With --explain it prints one JSON line per new line, giving
 * its verdict, reason code and explanation and, for a dropped line, the committed line it matches.
 * The verdicts run parallel to the new lines by index, and a verdict's match is an index into the
 * committed list.
 */
#include "analysis/DuplicateVerdicts.h"
#include "cli/Command.h"
#include "cli/Input.h"
#include "cli/JsonOutput.h"
#include "core/Instant.h"
#include "core/NumberText.h"
#include "core/TransactionJson.h"

#include <CLI/CLI.hpp>
#include <memory>

namespace cli {

namespace {

struct Options
{
    // An empty string or "-" means standard input here; the check in dedupe relies on this.
    std::string committed;
    std::string incoming;
    bool explain = false;
};

// Writes a line in a compact form: id, UTC ISO date, description and amount. transactionId,
// institution and accountNumber appear only when they are not empty.
void appendLine(std::string& out, const core::Transaction& t)
{
    out += "{\"id\":";
    core::appendJsonString(out, t.id());
    out += ",\"date\":\"";
    core::appendIsoUtc(out, t.date());
    out += "\",\"description\":";
    core::appendJsonString(out, t.description());
    out += ",\"amount\":";
    core::appendJsNumber(out, t.amount());
    if (!t.transactionId().isEmpty()) {
        out += ",\"transactionId\":";
        core::appendJsonString(out, t.transactionId());
    }
    // A reference id counts within its account: what names the account goes along with it.
    if (!t.institution().isEmpty()) {
        out += ",\"institution\":";
        core::appendJsonString(out, t.institution());
    }
    if (!t.accountNumber().isEmpty()) {
        out += ",\"accountNumber\":";
        core::appendJsonString(out, t.accountNumber());
    }
    out += '}';
}

int dedupe(Context& context, const Options& options)
{
    // Standard input can be read only once. Both lists coming from it is refused before anything
    // is read.
    if ((options.committed.empty() || options.committed == "-") &&
        (options.incoming.empty() || options.incoming == "-")) {
        return context.fail(QStringLiteral("the committed and the new lines cannot both come from standard input"));
    }
    // The committed list is read first. On a failed read, these branches return 1 with no message
    // of their own.
    const auto committed = readStoredList(context, options.committed);
    if (!committed) {
        return 1;
    }
    const auto incoming = readStoredList(context, options.incoming);
    if (!incoming) {
        return 1;
    }
    // verdicts[i] belongs to (*incoming)[i], which the loops below index by the same i.
    const std::vector<analysis::DuplicateVerdict> verdicts = analysis::duplicateVerdicts(*committed, *incoming);
    Output& out = context.output();
    if (!options.explain) {
        core::TransactionList kept;
        // The kept lines stay in their input order; dropped lines are skipped.
        for (qsizetype i = 0; i < incoming->size(); ++i) {
            if (verdicts[size_t(i)].kept()) {
                kept.append((*incoming)[i]);
            }
        }
        writeTransactions(out, kept);
        out.write(std::string_view("\n"));
        return 0;
    }
    for (qsizetype i = 0; i < incoming->size(); ++i) {
        const analysis::DuplicateVerdict& v = verdicts[size_t(i)];
        const core::Transaction& line = (*incoming)[i];
        std::string text = "{\"line\":";
        appendLine(text, line);
        text += v.kept() ? ",\"kept\":true" : ",\"kept\":false";
        text += ",\"reason\":";
        core::appendJsonString(text, analysis::reasonCode(v.reason));
        // The text for a kept line depends on whether it has a reference id. With one, the line
        // was compared by account and id; without one, by date, description and amount.
        if (v.kept()) {
            text += line.transactionId().isEmpty()
                        ? ",\"explanation\":\"no line of the list has its date, description and amount\"}\n"
                        : ",\"explanation\":\"no line of the list from its account has its reference id\"}\n";
        } else {
            // v.match indexes the committed list; it is read only for a line that was not kept.
            const core::Transaction& match = (*committed)[v.match];
            text += ",\"explanation\":";
            core::appendJsonString(text, analysis::reasonText(v.reason, line, match));
            text += ",\"match\":";
            appendLine(text, match);
            text += "}\n";
        }
        // Each new line's object is a separate write ending in "\n", so the output is one JSON
        // value per line.
        out.write(text);
    }
    return 0;
}

} // namespace

Command dedupeCommand()
{
    Command command;
    command.path = {"dedupe"};
    command.summary = "leave out the new lines already in a list, as an import does, and say why";
    command.reads = "The committed list and the new lines, both in their stored form; the new lines from standard "
                    "input unless NEW names a file.";
    command.prints = "The new lines kept, in their stored form; with --explain, one JSON line per new line: "
                     "{\"line\",\"kept\",\"reason\",\"explanation\",\"match\"}, where match is the line of the list it "
                     "repeats.";
    command.example = "tarnwick-cli dedupe --explain committed.json < new.json";
    command.setup = [](CLI::App& app) -> RunFunction {
        auto options = std::make_shared<Options>();
        // Only COMMITTED is required. Leaving out NEW gives an empty string, which dedupe treats
        // as standard input.
        app.add_option("COMMITTED", options->committed, "the committed list; - for standard input")->required();
        app.add_option("NEW", options->incoming, "the new lines; - or nothing for standard input");
        app.add_flag("--explain", options->explain, "say for each new line whether it is kept, and why");
        return [options](Context& context) { return dedupe(context, *options); };
    };
    return command;
}

} // namespace cli
