/*
 * Carries out the Dashboard menu's file and reset actions through the injected Services: the
 * dialogs pick paths, BackupFileService reads and writes the files, the rules and embedding models
 * are exported or loaded, and Notifications report the outcome. Both exports go through offerFile,
 * which asks for a path and writes the text, so a cancel ends quietly while a failed write shows
 * an error. Importing reads and checks the whole rules file before loading anything, and it loads
 * the classifier before the rules model. Resetting defers its work to the event loop through a
 * zero-delay timer.
 */
#include "ui/pages/dashboard/DashboardMenuActions.h"

#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/RulesFile.h"
#include "host/BackupFileService.h"
#include "import/CsvStatementParser.h"
#include "persistence/TransactionStore.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"

#include <QDateTime>
#include <QFileDialog>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>

namespace ui {

namespace {
const QString kCsvFilter = QStringLiteral("CSV files (*.csv)");
const QString kJsonFilter = QStringLiteral("JSON files (*.json)");

QString importFailed(const QString& why)
{
    return QStringLiteral("Failed to import rules: ") + why;
}
} // namespace

FileDialogs FileDialogs::system(QWidget* parent)
{
    // The dialogs hold the parent through a QPointer, so a lambda run after the parent is deleted
    // passes a null parent rather than a dangling one.
    QPointer<QWidget> owner = parent;
    FileDialogs dialogs;
    dialogs.savePath = [owner](const QString& suggestedName, const QString& filter) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("Save File"), suggestedName, filter);
    };
    dialogs.openPath = [owner](const QString& filter) {
        return QFileDialog::getOpenFileName(owner, QStringLiteral("Open File"), {}, filter);
    };
    return dialogs;
}

DashboardMenuActions::DashboardMenuActions(Services services)
    : m_services(std::move(services))
{
}

QString DashboardMenuActions::exportFileName(qint64 nowMs)
{
    // Takes the UTC calendar day, not the local one: nowMs 1709942400000 gives
    // "transactions-2024-03-09.csv", and one millisecond earlier gives 2024-03-08 in every time
    // zone.
    const QDate day = QDateTime::fromMSecsSinceEpoch(nowMs, QTimeZone::utc()).date();
    return QStringLiteral("transactions-") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
}

bool DashboardMenuActions::offerFile(const QString& suggestedName, const QString& filter, const QString& content)
{
    // Returns false with no message when no savePath function is set or the user cancels with an
    // empty path; only a failed write shows an error.
    if (!m_services.dialogs.savePath) {
        return false;
    }
    const QString path = m_services.dialogs.savePath(suggestedName, filter);
    if (path.isEmpty()) {
        return false;
    }
    // Written whole or not at all: a full disk leaves any earlier file as it was.
    const core::Status written = host::BackupFileService::writePickedFile(path, content);
    if (!written) {
        m_services.notifications.error(QStringLiteral("Could not save the file: ") + written.error());
        return false;
    }
    return true;
}

void DashboardMenuActions::exportData(const core::TransactionList& filtered)
{
    const QString csv = import::exportTransactionsCsv(filtered);
    if (offerFile(exportFileName(m_services.clock.nowMs()), kCsvFilter, csv)) {
        m_services.notifications.success(QStringLiteral("Transactions exported successfully"));
    }
}

void DashboardMenuActions::exportRules()
{
    const categorization::NaiveBayesCategorizer& model = categorization::getRulesModel();
    // Stops before any dialog when the rules model is untrained, so no empty rules file is
    // offered.
    if (!model.isTrained()) {
        m_services.notifications.error(
            QStringLiteral("No categorization rules to export. Categorize some transactions first."));
        return;
    }
    const categorization::RulesModelExport rules = model.exportModel(m_services.clock);
    // Stays empty when no export function is set or the classifier returns nothing; the file is
    // then written without it, and the success message says so.
    std::optional<nlohmann::ordered_json> embedding;
    if (m_services.embedding.exportData) {
        embedding = m_services.embedding.exportData();
    }
    const std::string text = categorization::writeRulesFile(rules, embedding, m_services.clock.nowMs());
    if (!offerFile(QString(categorization::kRulesFileName), kJsonFilter, QString::fromStdString(text))) {
        return;
    }
    // Runs only after the file was saved, so a cancelled or failed export writes no backup.
    if (m_services.backupRules) {
        m_services.backupRules(rules);
    }
    m_services.notifications.success(embedding ? QStringLiteral("Exported keyword rules + AI model weights")
                                               : QStringLiteral("Exported keyword rules (AI model not yet trained)"));
}

void DashboardMenuActions::importRules()
{
    if (!m_services.dialogs.openPath) {
        return;
    }
    const QString path = m_services.dialogs.openPath(kJsonFilter);
    if (path.isEmpty()) {
        return;
    }
    const core::Result<QString> text = host::BackupFileService::readPickedFile(path);
    if (!text) {
        m_services.notifications.error(importFailed(text.error()));
        return;
    }
    QByteArray bytes = text->toUtf8();
    // When the text starts with this fixed three-byte prefix, the prefix is dropped before
    // parsing.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    // The whole file is read and checked before anything is loaded: an import that fails leaves
    // both models as they were and writes no rules backup, which would otherwise push the last good
    // one out of the two that are kept.
    const auto contents =
        categorization::readRulesFile(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!contents) {
        m_services.notifications.error(importFailed(contents.error()));
        return;
    }
    // The classifier goes first, since only it can still refuse (when it is not there); loading
    // the rules model cannot fail.
    const bool classifierRestored = contents->embeddingModel && m_services.embedding.importData;
    if (classifierRestored) {
        const core::Status imported = m_services.embedding.importData(*contents->embeddingModel);
        if (!imported) {
            m_services.notifications.error(importFailed(imported.error()));
            return;
        }
    }
    categorization::getRulesModel().importModel(contents->rules);
    if (m_services.backupRules) {
        m_services.backupRules(contents->rules);
    }
    m_services.notifications.success(classifierRestored
                                         ? QStringLiteral("Keyword rules imported · AI model weights restored")
                                         : QStringLiteral("Keyword rules imported"));
}

void DashboardMenuActions::resetAllData()
{
    // The lambda captures pointers to the services rather than this, so the deferred work does not
    // reach through this object; with navigation as the timer's context, the call is dropped if
    // navigation is destroyed first.
    persistence::TransactionStore* store = &m_services.store;
    Navigation* navigation = &m_services.navigation;
    Notifications* notifications = &m_services.notifications;
    QTimer::singleShot(0, navigation, [store, navigation, notifications] {
        store->resetAllData();
        navigation->navigate(QStringLiteral("/"));
        notifications->success(QStringLiteral("All data and rules cleared"));
    });
}

} // namespace ui
