// The Dashboard's "Advanced" menu: building it, running its entries, and the reset confirmation.
#include "categorization/RulesModelExport.h"
#include "categorization/RulesRetrainer.h"
#include "categorization/embedding/AiModelRetraining.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "persistence/BackupClient.h"
#include "persistence/TransactionStore.h"
#include "ui/components/StyledDialog.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/shell/UpdateCheck.h"

#include <QPushButton>

namespace ui {

namespace embedding = categorization::embedding;

namespace {
// A process-wide override held in a function-local static. setFileDialogs writes it and buildMenu
// reads it once per menu, so an override reaches only menus built after it is set.
FileDialogs& fileDialogsOverride()
{
    static FileDialogs dialogs;
    return dialogs;
}
// The shared classifier, when the program has an embedding service to run it; without one a file's
// classifier record is left aside, as for a file that has none.
EmbeddingModelAccess classifierAccess()
{
    // If no embedding service is current, the access is returned with neither callback set.
    EmbeddingModelAccess access;
    if (!core::CurrentInstance<embedding::EmbeddingService>::find()) {
        return access;
    }
    // Each callback checks for the service again when it runs, because the service found when the
    // menu is built may be gone by the time of an export or import. Without a service, or without
    // an exported record, the export yields nothing.
    access.exportData = []() -> std::optional<nlohmann::ordered_json> {
        if (!core::CurrentInstance<embedding::EmbeddingService>::find()) {
            return std::nullopt;
        }
        const auto record = embedding::getEmbeddingClassifier().exportData();
        return record ? std::optional(embedding::toJson(*record)) : std::nullopt;
    };
    // With no service current, the import returns a failure status and leaves the classifier
    // untouched.
    access.importData = [](const embedding::EmbeddingModelExport& record) {
        if (!core::CurrentInstance<embedding::EmbeddingService>::find()) {
            return core::Status::failure(QStringLiteral("the AI model is not available"));
        }
        embedding::getEmbeddingClassifier().importData(record);
        return core::Status::success();
    };
    return access;
}
} // namespace

void Dashboard::setFileDialogs(FileDialogs dialogs)
{
    fileDialogsOverride() = std::move(dialogs);
}

// The menu's entries reach this page only through entryChosen, and the actions object gets its
// services once, here.
DashboardMenu* Dashboard::buildMenu(QWidget* parent)
{
    m_menu = new DashboardMenu(m_context.isDesktopHost(), parent);
    // The retraining belongs to the interface, not to this page: it runs on when the user moves on,
    // and the menu shows its state whenever the Dashboard is back.
    if (embedding::AiModelRetraining* retraining = embedding::findAiModelRetraining()) {
        // A change in the running state redraws both the menu entry and the auto-categorisation
        // card. The page is the connections' context, so they end with the page while the
        // retraining goes on.
        connect(retraining, &embedding::AiModelRetraining::runningChanged, this, [this] {
            updateRetrainEntry();
            updateAutoCategorizeCard();
        });
        connect(retraining, &embedding::AiModelRetraining::modelReadyChanged, this, &Dashboard::updateRetrainEntry);
    }
    // Called once now so the entry shows the current state before any signal fires.
    updateRetrainEntry();
    m_menu->setCheckForUpdatesAvailable(m_context.updater != nullptr);
    connect(m_menu, &DashboardMenu::entryChosen, this, &Dashboard::runMenuEntry);

    // Starts from the system dialogs and replaces only the ones the override sets, so a test may
    // override just the save dialog or just the open dialog.
    FileDialogs dialogs = FileDialogs::system(this);
    const FileDialogs& chosen = fileDialogsOverride();
    if (chosen.savePath) {
        dialogs.savePath = chosen.savePath;
    }
    if (chosen.openPath) {
        dialogs.openPath = chosen.openPath;
    }
    // classifierAccess runs now, so whether the classifier callbacks exist is decided when the
    // menu is built. The rules backup callback does nothing when there is no backup client.
    m_menuActions = std::make_unique<DashboardMenuActions>(DashboardMenuActions::Services{
        m_context.store,
        m_context.notifications,
        m_context.navigation,
        core::Clock::system(),
        std::move(dialogs),
        [](const categorization::RulesModelExport& record) {
            if (persistence::BackupClient* client = persistence::findBackupClient()) {
                client->backupRules(record);
            }
        },
        classifierAccess(),
    });
    return m_menu;
}

void Dashboard::runMenuEntry(DashboardMenu::Entry entry)
{
    switch (entry) {
    case DashboardMenu::Entry::ExportData:
        // Exports only what the current filters leave, not the whole committed list.
        m_menuActions->exportData(m_model.filtered());
        break;
    case DashboardMenu::Entry::ImportHistory:
        m_context.navigation.navigate(QStringLiteral("/imports"));
        break;
    case DashboardMenu::Entry::ImportRules:
        // The imported model replaces the one the last edit was training.
        m_rulesRetrainer->cancel();
        m_menuActions->importRules();
        break;
    case DashboardMenu::Entry::ExportRules:
        m_menuActions->exportRules();
        break;
    case DashboardMenu::Entry::ResetAllData:
        openResetDialog();
        break;
    case DashboardMenu::Entry::CheckForUpdates:
        if (m_context.updater) {
            runCheckForUpdates(*m_context.updater, m_context.notifications);
        }
        break;
    case DashboardMenu::Entry::RetrainModel:
        retrainAiModel();
        break;
    }
}

void Dashboard::updateRetrainEntry()
{
    if (!m_menu) {
        return;
    }
    // Available, running and ready are all false when no retraining is found.
    const embedding::AiModelRetraining* retraining = embedding::findAiModelRetraining();
    m_menu->setRetrainState(retraining != nullptr, retraining && retraining->running(),
                            retraining && retraining->modelReady());
}

void Dashboard::retrainAiModel()
{
    embedding::AiModelRetraining* retraining = embedding::findAiModelRetraining();
    if (!retraining) {
        return;
    }
    // One notification, changed in place from "Loading AI model…" to the outcome. The interface's
    // notifications outlive the retraining, which the interface owns.
    Notifications& notifications = m_context.notifications;
    // The id is shared by all three callbacks. The first progress call stores the id that
    // notifications.progress returns, and each later progress, success or error call passes it
    // back. It lives behind a shared_ptr so that the separately copied lambdas all see one value.
    auto id = std::make_shared<QString>();
    embedding::RetrainingNotices notices;
    notices.progress = [&notifications, id](const QString& text) { *id = notifications.progress(text, *id); };
    notices.success = [&notifications, id](const QString& text) { notifications.success(text, *id); };
    notices.error = [&notifications, id](const QString& text) { notifications.error(text, *id); };
    // Retrains on every transaction in the store, whatever the filters.
    retraining->start(m_context.store.transactions(), std::move(notices));
}

StyledDialog* Dashboard::openResetDialog()
{
    // A second request while the dialog is showing returns the open dialog instead of stacking
    // another.
    if (m_resetDialog && m_resetDialog->isVisible()) {
        return m_resetDialog;
    }
    auto* dialog = new StyledDialog(QStringLiteral("Reset all data?"),
                                    QStringLiteral("This will permanently delete all transactions, categorization "
                                                   "rules, and AI model weights, with the import history, the saved "
                                                   "column layouts and every backup of them. This cannot be undone."),
                                    this);
    dialog->setObjectName(QStringLiteral("resetDialog"));
    auto* cancel =
        dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelReset"), QStringLiteral("outline"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* confirm = dialog->addButton(QStringLiteral("Reset Everything"), QStringLiteral("confirmReset"),
                                      QStringLiteral("destructive"));
    // Data is reset only by this button; Cancel or closing the dialog rejects it and nothing
    // happens.
    connect(confirm, &QPushButton::clicked, this, [this, dialog] {
        dialog->accept();
        m_menuActions->resetAllData();
    });
    // The QPointer reads null once the dialog is deleted, so the check above then builds a new
    // one.
    m_resetDialog = dialog;
    dialog->open();
    return dialog;
}

} // namespace ui
