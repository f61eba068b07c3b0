/*
 * Offers to restore the backups found at startup, then restores them in a fixed chain:
 * transactions, import history, rules, column layouts, and finally accepts the dialog.
 * Transactions are parsed on the worker pool and applied only once the store has loaded its own
 * list. The m_transactionsRestored and m_rulesRestored flags let a retry after a failure resume
 * where the chain stopped instead of redoing earlier steps. While m_restoring is set, the buttons
 * are disabled and reject is ignored. offerBackupRestore looks for an offer and opens a
 * self-deleting dialog only when one exists.
 */
#include "ui/components/BackupRestoreDialog.h"

#include "core/WorkerPool.h"
#include "persistence/ImportHistory.h"
#include "persistence/TransactionStore.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace ui {

namespace {
QString css(const QColor& c)
{
    // HexArgb gives #AARRGGBB, so colors whose alpha was lowered below keep their transparency
    // inside the style sheets.
    return c.name(QColor::HexArgb);
}

// Size, weight and color are set through the font and palette rather than a style sheet, so the
// label inherits nothing from the dialog's style rules.
QLabel* textLabel(const QString& text, int pixelSize, bool bold, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// One rounded box naming a backup that was found.
QFrame* backupBox(const QString& objectName, const QString& iconName, const QString& heading, const QString& line,
                  QWidget* parent)
{
    const BasePalette& p = basePalette();
    auto* box = new QFrame(parent);
    box->setObjectName(objectName);
    // The rule is scoped to the box's object name because QLabel is itself a QFrame; a plain
    // QFrame selector would also draw the border on the labels inside.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                           .arg(objectName, css(p.background), css(p.border)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);

    auto* tile = new QLabel(box);
    // The icon tile is a faint wash of the primary color, with the icon in a darker primary drawn
    // at the screen's device pixel ratio so it stays sharp.
    QColor tint = p.primary;
    tint.setAlphaF(0.14f);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(css(tint)));
    tile->setPixmap(iconPixmap(iconName, p.primary.darker(115), 20, box->devicePixelRatioF()));
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = textLabel(heading, 14, true, p.cardForeground, box);
    title->setObjectName(QStringLiteral("heading"));
    texts->addWidget(title);
    texts->addWidget(textLabel(line, 13, false, p.mutedForeground, box));
    row->addLayout(texts, 1);
    return box;
}

// Lets a long directory path wrap at its separators; the label's text otherwise stays the path.
QString breakablePath(const QString& path)
{
    // The path is escaped first because the label renders rich text. A zero-width space after each
    // separator then gives wrap points, e.g. "/a/b" becomes "/&#8203;a/&#8203;b".
    QString out = path.toHtmlEscaped();
    out.replace(u'/', QStringLiteral("/&#8203;"));
    return out;
}
} // namespace

BackupRestoreDialog::BackupRestoreDialog(persistence::RestoreOffer offer, persistence::TransactionStore& store,
                                         Notifications& notifications, const core::Clock& clock, QWidget* parent,
                                         persistence::ImportHistory* imports, persistence::SavedCsvLayouts* layouts)
    : QDialog(parent)
    , m_offer(std::move(offer))
    , m_store(store)
    , m_imports(imports)
    , m_layouts(layouts)
    , m_notifications(notifications)
    , m_clock(clock)
{
    const BasePalette& p = basePalette();
    setObjectName(QStringLiteral("backupRestoreDialog"));
    setWindowTitle(QStringLiteral("Backups Found"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QDialog#backupRestoreDialog { background: %1; }").arg(css(p.card)));
    setFixedWidth(480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(0);

    auto* title = textLabel(QStringLiteral("Backups Found"), 18, true, p.cardForeground, this);
    title->setObjectName(QStringLiteral("backupTitle"));
    layout->addWidget(title);
    layout->addSpacing(6);
    auto* description = textLabel(
        QStringLiteral("Previous backups were found in your backup directory. Would you like to restore them?"), 14,
        false, p.mutedForeground, this);
    description->setObjectName(QStringLiteral("backupDescription"));
    description->setWordWrap(true);
    layout->addWidget(description);
    layout->addSpacing(18);

    // Each box is shown only when the matching restore step will run.
    if (m_offer.hasTransactions) {
        layout->addWidget(backupBox(QStringLiteral("transactionsBackupBox"), QStringLiteral("file-text"),
                                    QStringLiteral("Transaction Data"), QStringLiteral("Most recent CSV backup found"),
                                    this));
        layout->addSpacing(10);
    }
    // Import history is restored only inside applyTransactions, so its box also needs the
    // transactions backup and a history to receive it.
    if (m_offer.hasTransactions && m_imports && !m_offer.importsContent.isEmpty()) {
        layout->addWidget(backupBox(QStringLiteral("importsBackupBox"), QStringLiteral("history"),
                                    QStringLiteral("Import History"),
                                    QStringLiteral("Most recent import history backup found"), this));
        layout->addSpacing(10);
    }
    if (m_offer.hasRules) {
        layout->addWidget(backupBox(QStringLiteral("rulesBackupBox"), QStringLiteral("database"),
                                    QStringLiteral("Categorization Rules"),
                                    QStringLiteral("Most recent rules backup found"), this));
        layout->addSpacing(10);
    }
    // Layouts are restored only when a layout store was passed, matching the check in
    // restoreLayouts.
    if (m_offer.hasLayouts && m_layouts) {
        layout->addWidget(backupBox(QStringLiteral("layoutsBackupBox"), QStringLiteral("columns"),
                                    QStringLiteral("Saved Column Layouts"),
                                    QStringLiteral("Most recent layouts backup found"), this));
        layout->addSpacing(10);
    }

    auto* location = textLabel(QStringLiteral("Backup location: ") + breakablePath(m_offer.backupDir), 12, false,
                               p.mutedForeground, this);
    location->setObjectName(QStringLiteral("backupLocation"));
    location->setTextFormat(Qt::RichText);
    location->setWordWrap(true);
    location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The unescaped path is kept as a property, since the label's text holds HTML and zero-width
    // spaces.
    location->setProperty("path", m_offer.backupDir);
    layout->addSpacing(4);
    layout->addWidget(location);
    layout->addSpacing(22);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_skip = new QPushButton(QStringLiteral("Skip"), this);
    m_skip->setObjectName(QStringLiteral("skipButton"));
    m_skip->setProperty("variant", QStringLiteral("outline"));
    m_restore = new QPushButton(QStringLiteral("Restore Backups"), this);
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_restore->setProperty("variant", QStringLiteral("primary"));
    // Being the default button, Restore is triggered by Enter.
    m_restore->setDefault(true);
    for (QPushButton* b : {m_skip, m_restore}) {
        b->setFixedHeight(38);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    // A disabled button keeps its look, only fainter.
    QColor faintPrimary = p.primary;
    faintPrimary.setAlphaF(0.55f);
    m_restore->setStyleSheet(QStringLiteral("QPushButton:disabled { background: %1; color: %2; }")
                                 .arg(css(faintPrimary), css(p.primaryForeground)));
    layout->addLayout(buttons);

    // Skip goes through the overridden reject, like Escape, so neither can dismiss the dialog
    // mid-restore.
    connect(m_skip, &QPushButton::clicked, this, &BackupRestoreDialog::reject);
    connect(m_restore, &QPushButton::clicked, this, &BackupRestoreDialog::restore);
}

void BackupRestoreDialog::setRestoring(bool restoring)
{
    // Called with true at the start of the chain and with false at either end: success or failure.
    m_restoring = restoring;
    m_skip->setEnabled(!restoring);
    m_restore->setEnabled(!restoring);
    m_restore->setText(restoring ? QStringLiteral("Restoring...") : QStringLiteral("Restore Backups"));
}

void BackupRestoreDialog::reject()
{
    // With WA_DeleteOnClose set, closing now would delete the dialog while the worker's watcher
    // and the chain still use it.
    if (!m_restoring) {
        QDialog::reject();
    }
}

void BackupRestoreDialog::restore()
{
    // Ignores a second click that arrives while a restore is already running.
    if (m_restoring) {
        return;
    }
    setRestoring(true);
    // A retry after a failed later part restores only what is left: the list is already in place,
    // and replacing it again would undo what was changed since.
    if (!m_offer.hasTransactions || m_transactionsRestored) {
        restoreRules();
        return;
    }
    // A backup of years of statements takes a while to read: off the GUI thread.
    using Parsed = core::Result<core::TransactionList>;
    // The watcher is owned by the dialog and deletes itself once its result has been read.
    auto* watcher = new QFutureWatcher<Parsed>(this);
    connect(watcher, &QFutureWatcher<Parsed>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const Parsed parsed = watcher->result();
        // A parse failure ends the chain here. Nothing has been changed yet, so a retry parses
        // again.
        if (!parsed) {
            fail(parsed.error());
            return;
        }
        // If the store has already loaded its list, the restored transactions can replace it right
        // away.
        if (m_store.isLoaded()) {
            applyTransactions(*parsed);
            return;
        }
        // The stored list, once read, would replace the restored one: wait for it.
        connect(
            &m_store, &persistence::TransactionStore::loadedChanged, this,
            [this, list = *parsed] { applyTransactions(list); }, Qt::SingleShotConnection);
    });
    // The backup text is copied into the task, so the worker never reads the dialog's members
    // while the GUI thread runs.
    const core::Clock* clock = &m_clock;
    watcher->setFuture(QtConcurrent::run(core::workerPool(), [text = m_offer.transactionsContent, clock] {
        return persistence::readTransactionsBackup(text, *clock);
    }));
}

void BackupRestoreDialog::applyTransactions(const core::TransactionList& transactions)
{
    m_store.setTransactions(transactions);
    // Set before the later steps, so a failure in rules or layouts does not bring about a second
    // replacement of the list on retry.
    m_transactionsRestored = true;
    // The lines keep their identifiers, so the history names them as it did; a history that cannot
    // be read is left out without failing the restore, as it holds no transaction.
    if (m_imports && !m_offer.importsContent.isEmpty()) {
        auto records = persistence::readImportsBackup(m_offer.importsContent);
        if (records) {
            m_imports->setRecords(std::move(records).value());
        } else {
            qWarning("backups: the import history backup cannot be read: %s", qPrintable(records.error()));
        }
    }
    // Reports the count of the parsed list, e.g. "Restored 250 transactions".
    m_notifications.success(QStringLiteral("Restored %1 transactions").arg(transactions.size()));
    restoreRules();
}

void BackupRestoreDialog::restoreRules()
{
    // A retry skips rules that were already imported, so only the step that failed and those after
    // it run again.
    if (m_offer.hasRules && !m_rulesRestored) {
        const core::Status imported = persistence::restoreRulesBackup(m_offer.rulesContent);
        if (!imported) {
            fail(imported.error());
            return;
        }
        m_rulesRestored = true;
        m_notifications.success(QStringLiteral("Restored categorization rules"));
    }
    restoreLayouts();
}

void BackupRestoreDialog::restoreLayouts()
{
    if (m_offer.hasLayouts && m_layouts) {
        // The result holds how many layouts were restored.
        const core::Result<qsizetype> restored = persistence::restoreLayoutsBackup(m_offer.layoutsContent, *m_layouts);
        if (!restored) {
            fail(restored.error());
            return;
        }
        // One layout reads "Restored 1 saved column layout"; three read "Restored 3 saved column
        // layouts".
        m_notifications.success(*restored == 1 ? QStringLiteral("Restored 1 saved column layout")
                                               : QStringLiteral("Restored %1 saved column layouts").arg(*restored));
    }
    // Cleared before accept, because the overridden reject path and the buttons depend on
    // m_restoring.
    setRestoring(false);
    accept();
}

void BackupRestoreDialog::fail(const QString& message)
{
    // The dialog stays open with its buttons enabled again, so the user can retry from the failed
    // step or skip. An empty message is shown as "Unknown error".
    m_notifications.error(QStringLiteral("Failed to restore backups: ") +
                          (message.isEmpty() ? QStringLiteral("Unknown error") : message));
    setRestoring(false);
}

void offerBackupRestore(QWidget* parent, persistence::BackupClient* client, persistence::TransactionStore& store,
                        Notifications& notifications, const core::Clock& clock, persistence::ImportHistory* imports,
                        persistence::SavedCsvLayouts* layouts)
{
    // The callback captures store, notifications and clock by reference and hands them to the
    // dialog, which holds on to them.
    persistence::findRestoreOffer(
        store, client, parent,
        [parent, &store, &notifications, &clock, imports, layouts](std::optional<persistence::RestoreOffer> offer) {
            // When no offer is found, nothing is shown.
            if (!offer) {
                return;
            }
            auto* dialog =
                new BackupRestoreDialog(std::move(*offer), store, notifications, clock, parent, imports, layouts);
            // open() shows the dialog window-modal without blocking. WA_DeleteOnClose frees it
            // once it is accepted or rejected.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        },
        layouts);
}

} // namespace ui
