#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "core/Transaction.h"

#include <QString>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QWidget;

namespace categorization {
struct RulesModelExport;
namespace embedding {
struct EmbeddingModelExport;
}
} // namespace categorization
namespace persistence {
class TransactionStore;
}

namespace ui {

class Navigation;
class Notifications;

// Where the menu's files go and come from. Each returns a path, or an empty text when the user
// cancels; tests put their own answers in.
struct FileDialogs
{
    // Asks where to save a file offered under `suggestedName`; `filter` as QFileDialog takes it.
    std::function<QString(const QString& suggestedName, const QString& filter)> savePath;
    // Asks for one file to read.
    std::function<QString(const QString& filter)> openPath;

    // The system's dialogs, parented to `parent`.
    static FileDialogs system(QWidget* parent);
};

// The embedding classifier as the menu reaches it; both parts are empty while the program has none.
struct EmbeddingModelAccess
{
    // The classifier's export record, nothing while it is untrained.
    std::function<std::optional<nlohmann::ordered_json>()> exportData;
    // Replaces the classifier's state by the record, which has been checked, and keeps it; fails
    // only when the classifier is not there to take it, and then changes nothing.
    std::function<core::Status(const categorization::embedding::EmbeddingModelExport&)> importData;
};

// The actions of the Dashboard's "Advanced" menu, apart from the widgets that start them: exporting
// the filtered list, exporting and importing both learning models as one rules file, and erasing
// everything. Each ends in a notification.
class DashboardMenuActions final
{
public:
    struct Services
    {
        persistence::TransactionStore& store;
        Notifications& notifications;
        Navigation& navigation;
        const core::Clock& clock;
        FileDialogs dialogs;
        // Saves a rules backup; empty when backups are not written (no host).
        std::function<void(const categorization::RulesModelExport&)> backupRules;
        EmbeddingModelAccess embedding;
    };

    explicit DashboardMenuActions(Services services);

    // Writes `filtered` in the export form to the file the user picks.
    void exportData(const core::TransactionList& filtered);
    void exportRules();
    void importRules();
    // Erases the committed list and both models, then goes to the import page. Runs from the event
    // loop, since leaving the Dashboard deletes the page (and the dialog) that asked for it.
    void resetAllData();

    // "transactions-2024-03-09.csv", with the UTC date of `nowMs`.
    static QString exportFileName(qint64 nowMs);

private:
    // Writes `content` to the path the user chooses; false when nothing was written (cancelled or
    // failed; a failure has been shown).
    bool offerFile(const QString& suggestedName, const QString& filter, const QString& content);

    Services m_services;
};

} // namespace ui
