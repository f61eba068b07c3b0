// The Dashboard's "Advanced" menu: building it, running its entries, and the reset confirmation.
#include "categorization/RulesModelExport.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "persistence/BackupClient.h"
#include "persistence/TransactionStore.h"
#include "ui/components/StyledDialog.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/shell/Notifications.h"
#include "ui/shell/UpdateCheck.h"

#include <QPushButton>

namespace ui {

namespace {
FileDialogs& fileDialogsOverride()
{
    static FileDialogs dialogs;
    return dialogs;
}
// The shared classifier, when the program has an embedding service to run it; without one a file's
// classifier record is left aside, as for a file that has none.
EmbeddingModelAccess classifierAccess()
{
    namespace embedding = categorization::embedding;
    EmbeddingModelAccess access;
    if (!core::CurrentInstance<embedding::EmbeddingService>::find()) {
        return access;
    }
    access.exportData = []() -> std::optional<nlohmann::ordered_json> {
        if (!core::CurrentInstance<embedding::EmbeddingService>::find()) {
            return std::nullopt;
        }
        const auto record = embedding::getEmbeddingClassifier().exportData();
        return record ? std::optional(embedding::toJson(*record)) : std::nullopt;
    };
    access.importData = [](const nlohmann::ordered_json& json) {
        if (!core::CurrentInstance<embedding::EmbeddingService>::find()) {
            return core::Status::failure(QStringLiteral("the AI model is not available"));
        }
        const auto record = embedding::embeddingModelExportFromJson(json);
        if (!record) {
            return core::Status::failure(record.error());
        }
        embedding::getEmbeddingClassifier().importData(record.value());
        return core::Status::success();
    };
    return access;
}
} // namespace

void Dashboard::setFileDialogs(FileDialogs dialogs)
{
    fileDialogsOverride() = std::move(dialogs);
}

DashboardMenu* Dashboard::buildMenu(QWidget* parent)
{
    m_menu = new DashboardMenu(m_context.isDesktopHost(), parent);
    // Retraining waits for an owner that outlives this page; see runMenuEntry().
    m_menu->setRetrainState(false, false, false);
    m_menu->setCheckForUpdatesAvailable(m_context.updater != nullptr);
    connect(m_menu, &DashboardMenu::entryChosen, this, &Dashboard::runMenuEntry);

    FileDialogs dialogs = FileDialogs::system(this);
    const FileDialogs& chosen = fileDialogsOverride();
    if (chosen.savePath) {
        dialogs.savePath = chosen.savePath;
    }
    if (chosen.openPath) {
        dialogs.openPath = chosen.openPath;
    }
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
        m_menuActions->exportData(m_model.filtered());
        break;
    case DashboardMenu::Entry::ImportRules:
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
        // Disabled until a retraining can run on after the page is gone.
        break;
    }
}

StyledDialog* Dashboard::openResetDialog()
{
    if (m_resetDialog && m_resetDialog->isVisible()) {
        return m_resetDialog;
    }
    auto* dialog = new StyledDialog(QStringLiteral("Reset all data?"),
                                    QStringLiteral("This will permanently delete all transactions, categorization "
                                                   "rules, and AI model weights. This cannot be undone."),
                                    this);
    dialog->setObjectName(QStringLiteral("resetDialog"));
    auto* cancel =
        dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelReset"), QStringLiteral("outline"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* confirm = dialog->addButton(QStringLiteral("Reset Everything"), QStringLiteral("confirmReset"),
                                      QStringLiteral("destructive"));
    connect(confirm, &QPushButton::clicked, this, [this, dialog] {
        dialog->accept();
        m_menuActions->resetAllData();
    });
    m_resetDialog = dialog;
    dialog->open();
    return dialog;
}

} // namespace ui
