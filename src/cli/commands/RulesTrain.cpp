/*
 * Trains the rules model on a stored transaction list and writes its export record as indented
 * JSON. trainRules trains the model, exports it and inserts the JSON into a std::ostream. That
 * stream's only buffer is OutputBuffer, which forwards every byte to the command's Output.
 */
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/RulesModelExport.h"
#include "cli/Command.h"
#include "cli/Input.h"

#include <CLI/CLI.hpp>
#include <iomanip>
#include <ostream>
#include <streambuf>

namespace cli {

namespace {

// Lets the JSON library write the record straight into the output as it goes.
class OutputBuffer final : public std::streambuf
{
public:
    explicit OutputBuffer(Output& out)
        : m_out(out)
    {
    }

protected:
    // Handles single characters. EOF is ignored, and not_eof returns a non-EOF value, so the
    // stream never sees a failure.
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            m_out.write(std::string_view(&byte, 1));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        // Bulk writes are forwarded whole, and all size bytes are reported as written.
        m_out.write(std::string_view(data, static_cast<size_t>(size)));
        return size;
    }

private:
    Output& m_out;
};

int trainRules(Context& context, const core::TransactionList& transactions)
{
    categorization::NaiveBayesCategorizer model;
    model.train(transactions);
    OutputBuffer buffer(context.output());
    // OutputBuffer never sets a put area, so each insertion reaches overflow or xsputn directly
    // and nothing waits to be flushed.
    std::ostream stream(&buffer);
    // The form of a rules file: two-space indentation.
    stream << std::setw(2) << categorization::toJson(model.exportModel()) << '\n';
    return 0;
}

} // namespace

Command rulesTrainCommand()
{
    Command command;
    command.path = {"rules", "train"};
    command.summary = "train the rules model on categorised transactions";
    command.reads = "A JSON array of transactions in their stored form; the categorised ones are learnt from.";
    command.prints = "The model's export record, the form of a rules file: JSON with two-space indentation, members "
                     "categoryWordCounts, categoryCounts, vocabulary, totalDocuments, exportedAt and version.";
    command.example = "tarnwick-cli rules train transactions.json -o rules.json";
    command.setup = [](CLI::App& app) { return readingStoredList(app, trainRules); };
    return command;
}

} // namespace cli
