/*
 * Lists the records of an import history as one JSON line per import. The input is read whole and
 * parsed into records. A history flagged as incomplete still prints, after a warning. Each line is
 * built in its own string and written out as soon as it is finished.
 */
#include "analysis/ImportRecord.h"
#include "cli/Command.h"
#include "cli/Input.h"
#include "core/Instant.h"
#include "core/TransactionJson.h"

#include <CLI/CLI.hpp>
#include <memory>

namespace cli {

namespace {

int listImports(Context& context, const std::string& path)
{
    const auto bytes = readInput(path);
    if (!bytes) {
        return context.fail(bytes.error());
    }
    const auto stored = analysis::parseImportRecords(std::string_view(bytes->constData(), size_t(bytes->size())));
    if (!stored) {
        return context.fail(stored.error());
    }
    if (!stored->complete) {
        context.warn(QStringLiteral("some records could not be read in full"));
    }
    Output& out = context.output();
    const analysis::ImportRecords& records = stored->records;
    // The records are printed in the reverse of their stored order.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        std::string line = "{\"id\":";
        core::appendJsonString(line, it->id);
        line += ",\"importedAt\":\"";
        core::appendIsoUtc(line, it->importedAt);
        line += "\",\"files\":[";
        // first keeps the comma off the first file name, so an import with no files prints
        // "files":[].
        bool first = true;
        for (const auto& f : it->files) {
            line += first ? "" : ",";
            first = false;
            core::appendJsonString(line, f.name);
        }
        line += "],\"institution\":";
        core::appendJsonString(line, it->institution);
        // The counts go out as plain integers. undone is true whenever undoneAt is set, and the
        // time itself is not printed.
        line += ",\"read\":" + std::to_string(it->read) + ",\"duplicates\":" + std::to_string(it->duplicates) +
                ",\"added\":" + std::to_string(it->added) + ",\"undone\":" + (it->undoneAt ? "true" : "false") + "}\n";
        out.write(line);
    }
    return 0;
}

} // namespace

Command importsCommand()
{
    Command command;
    command.path = {"imports"};
    command.summary = "list the imports of an import history, newest first";
    command.reads = "An import history: the stored records, or an imports backup file.";
    command.prints = "One JSON line per import, newest first, with its id, importedAt, files (their names), "
                     "institution, the counts read, duplicates and added, and undone (true or false).";
    command.example = "tarnwick-cli imports < imports.json";
    command.setup = [](CLI::App& app) -> RunFunction {
        auto path = std::make_shared<std::string>();
        addInputArgument(app, *path, "the import history");
        return [path](Context& context) { return listImports(context, *path); };
    };
    return command;
}

} // namespace cli
