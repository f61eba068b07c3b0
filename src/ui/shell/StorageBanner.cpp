/*
 * Builds a strip of two stacked rows, one explaining why nothing is being saved and one naming a
 * data file that was set aside. update refreshes both rows whenever the store or the optional
 * import history signals a storage status change. It picks which status to explain, shows each row
 * only while that row has something to say, and hides the whole strip when neither does.
 * Dismissing the kept-aside row remembers the file name, so that file stays hidden while a
 * different one would still show.
 */
#include "ui/shell/StorageBanner.h"

#include "persistence/ImportHistory.h"
#include "persistence/TransactionStore.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {

namespace {
// One row: an icon, the text, and the buttons, on a band of `background`.
QWidget* makeRow(QWidget* parent, const QString& name, const QColor& background, const QColor& foreground,
                 const QString& icon, QLabel*& text)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    row->setAttribute(Qt::WA_StyledBackground);
    // The rules are scoped by the row's object name, so the colours reach only this row and the
    // labels inside it.
    row->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; } QWidget#%1 QLabel { color: %3; }")
                           .arg(name, background.name(), foreground.name()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    auto* mark = new QLabel(row);
    // The icon is drawn in the foreground colour at 18 pixels, scaled for the row's device pixel
    // ratio.
    mark->setPixmap(iconPixmap(icon, foreground, 18, row->devicePixelRatioF()));
    mark->setFixedSize(18, 18);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    // Handed back through the reference so the caller can set the row's text later.
    text = new QLabel(row);
    text->setObjectName(name + QStringLiteral("Text"));
    text->setWordWrap(true);
    // Plain text, so a message that contains markup characters is shown literally.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1);
    return row;
}

QPushButton* addButton(QWidget* row, const QString& name, const QString& label, const QString& variant)
{
    auto* button = new QPushButton(label, row);
    button->setObjectName(name);
    button->setProperty("variant", variant);
    button->setCursor(Qt::PointingHandCursor);
    // Relies on the QHBoxLayout that makeRow set up. The text label has stretch 1, so buttons
    // added after it sit at the right.
    static_cast<QHBoxLayout*>(row->layout())->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}
} // namespace

StorageBanner::StorageBanner(persistence::TransactionStore& store, QWidget* parent, persistence::ImportHistory* imports)
    : QWidget(parent)
    , m_store(store)
    , m_imports(imports)
{
    setObjectName(QStringLiteral("storageBanner"));
    const BasePalette& p = basePalette();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_notSaving = makeRow(this, QStringLiteral("storageNotSaving"), p.destructive, p.destructiveForeground,
                          QStringLiteral("alert-triangle"), m_notSavingText);
    connect(addButton(m_notSaving, QStringLiteral("storageRetry"), QStringLiteral("Retry"), QStringLiteral("outline")),
            &QPushButton::clicked, this, [this] {
                // The strip is not refreshed here; it changes when the storageStatusChanged
                // signals arrive.
                m_store.retrySaving();
                if (m_imports) {
                    m_imports->retrySaving();
                }
            });
    connect(addButton(m_notSaving, QStringLiteral("storageOpenFolder"), QStringLiteral("Open data folder"),
                      QStringLiteral("outline")),
            &QPushButton::clicked, this, &StorageBanner::openDataFolder);
    layout->addWidget(m_notSaving);

    m_keptAside = makeRow(this, QStringLiteral("storageKeptAside"), p.accent, p.accentForeground,
                          QStringLiteral("info-circle"), m_keptAsideText);
    connect(addButton(m_keptAside, QStringLiteral("storageKeptAsideOpenFolder"), QStringLiteral("Open data folder"),
                      QStringLiteral("outline")),
            &QPushButton::clicked, this, &StorageBanner::openDataFolder);
    connect(addButton(m_keptAside, QStringLiteral("storageKeptAsideDismiss"), QStringLiteral("Dismiss"),
                      QStringLiteral("outline")),
            &QPushButton::clicked, this, [this] {
                // update hides the row while the store's status still names this same file.
                m_dismissedFile = m_store.storageStatus().keptAsideFile;
                update();
            });
    layout->addWidget(m_keptAside);

    connect(&m_store, &persistence::TransactionStore::storageStatusChanged, this, &StorageBanner::update);
    if (m_imports) {
        connect(m_imports, &persistence::ImportHistory::storageStatusChanged, this, &StorageBanner::update);
    }
    // Sets visibility from the current status before any signal arrives.
    update();
}

void StorageBanner::update()
{
    const persistence::StorageStatus& status = m_store.storageStatus();
    // The list's trouble first; the history's when the list is saved.
    const persistence::StorageStatus& shown =
        status.saving && m_imports && !m_imports->storageStatus().saving ? m_imports->storageStatus() : status;
    m_notSaving->setVisible(!shown.saving);
    // The text is cleared while saving, so no stale reason is left in the hidden label.
    m_notSavingText->setText(shown.saving ? QString() : persistence::notSavingMessage(shown));
    // The kept-aside row reads only the store's status, never the history's.
    const bool keptAside = !status.keptAsideFile.isEmpty() && status.keptAsideFile != m_dismissedFile;
    m_keptAside->setVisible(keptAside);
    m_keptAsideText->setText(keptAside ? persistence::keptAsideMessage(status) : QString());
    // The strip hides only when the chosen status is saving and there is no kept-aside row to
    // show.
    setVisible(!shown.saving || keptAside);
}

void StorageBanner::openDataFolder()
{
    // Opens the store's data directory through a local file URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_store.dataDirectory()));
}

} // namespace ui
