/*
 * Builds the import history page: a header with a button to the import route, then one card per
 * stored import record, built from the back of the record list to the front. refresh throws away
 * the whole card container and builds a new one from m_context.imports. That makes m_open, the set
 * of record ids whose lines are shown, the only display state that survives a refresh. An open
 * card looks its lines up in the transaction store by id. Undoing goes through a confirmation
 * dialog, then persistence::undoImport, and leaves a notification whose action passes the returned
 * result to redoImport.
 */
#include "ui/pages/imports/ImportHistoryPage.h"

#include "analysis/Formats.h"
#include "core/LocalTime.h"
#include "persistence/ImportHistory.h"
#include "persistence/TransactionStore.h"
#include "ui/components/ButtonText.h"
#include "ui/components/Cards.h"
#include "ui/components/StyledDialog.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {
// Fixed widths of the date, category and amount columns. The heading row and every line row of
// buildLines share them, so the cells line up under their headings.
constexpr int kDateColumn = 110;
constexpr int kCategoryColumn = 180;
constexpr int kAmountColumn = 110;

// "Mar 3, 2024, 14:05": the moment of an import in local time.
QString importMoment(qint64 ms)
{
    // The date part comes from analysis::formatDate on the same milliseconds; only hour and minute
    // are taken from the local conversion. Each is padded to two base-10 digits, so 9 hours and 5
    // minutes give "09:05".
    const core::LocalDateTime local = core::toLocal(ms);
    return analysis::formatDate(ms) + QStringLiteral(", ") +
           QStringLiteral("%1:%2").arg(local.hour, 2, 10, QLatin1Char('0')).arg(local.minute, 2, 10, QLatin1Char('0'));
}

// Puts a record's three counts on one line: read 12, duplicates 3 and added 9 read "12 read · 3
// left out as already in your list · 9 added".
QString countsText(const analysis::ImportRecord& record)
{
    return QStringLiteral("%1 read · %2 left out as already in your list · %3 added")
        .arg(record.read)
        .arg(record.duplicates)
        .arg(record.added);
}

// Makes the outline-styled buttons of a record card. Each kind of button gets a fixed object name,
// and the buttons of every card share it.
QPushButton* linkButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("variant", QStringLiteral("outline"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

// Sets the page background from the palette, builds the header row and adds the empty m_list
// layout that refresh fills. The stretch after it keeps the cards at the top when they are shorter
// than the page.
ImportHistoryPage::ImportHistoryPage(AppContext& context, const RouteMatch& route, QWidget* parent)
    : Page(context, route, parent)
{
    setObjectName(QStringLiteral("page-ImportHistory"));
    const BasePalette& p = basePalette();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, p.background);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 28, 32, 32);
    outer->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(iconLabel(QStringLiteral("history"), p.primary, 26, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = textLabel(QStringLiteral("Import History"), this, 26, true, p.foreground);
    title->setObjectName(QStringLiteral("importHistoryTitle"));
    titles->addWidget(title);
    titles->addWidget(textLabel(QStringLiteral("Every import, newest first. Undo one to take its lines out again."),
                                this, 14, false, p.mutedForeground));
    header->addLayout(titles, 1);
    auto* importMore = new QPushButton(icon(QStringLiteral("upload"), p.primaryForeground, 16),
                                       QStringLiteral("Import Transactions"), this);
    importMore->setObjectName(QStringLiteral("historyToImport"));
    importMore->setProperty("variant", QStringLiteral("primary"));
    importMore->setCursor(Qt::PointingHandCursor);
    // The button only changes the route to "/import"; nothing on this page is read or changed.
    connect(importMore, &QPushButton::clicked, this,
            [this] { m_context.navigation.navigate(QStringLiteral("/import")); });
    header->addWidget(importMore, 0, Qt::AlignVCenter);
    outer->addLayout(header);

    // m_list holds only the records container that refresh swaps in and out.
    m_list = new QVBoxLayout;
    m_list->setSpacing(0);
    outer->addLayout(m_list);
    outer->addStretch(1);
}

// If the undo confirmation is still alive, it is closed before the page is destroyed.
ImportHistoryPage::~ImportHistoryPage()
{
    if (m_undoDialog) {
        m_undoDialog->close();
    }
}

// Rebuilds every card from scratch on each call, so a toggle or a change in the history shows up
// by calling refresh again. The new container is added and shown before the old one is hidden, so
// the list never passes through an empty layout. deleteLater is needed rather than delete because
// refresh runs from a click on a toggle button that lives inside the old container, and that
// button must survive until its signal returns.
void ImportHistoryPage::refresh()
{
    QWidget* previous = m_records;
    m_records = new QWidget(this);
    m_records->setObjectName(QStringLiteral("importRecords"));
    auto* layout = new QVBoxLayout(m_records);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // A missing import history is treated the same as an empty one and shows the "No imports yet"
    // text.
    const analysis::ImportRecords* records = m_context.imports ? &m_context.imports->records() : nullptr;
    if (!records || records->isEmpty()) {
        auto* empty = textLabel(QStringLiteral("No imports yet. Statements you import are listed here."), m_records, 15,
                                false, basePalette().mutedForeground);
        empty->setObjectName(QStringLiteral("noImports"));
        layout->addWidget(empty);
    } else {
        // Walks the records back to front, so the last stored record becomes the top card.
        for (auto it = records->crbegin(); it != records->crend(); ++it) {
            layout->addWidget(buildRecord(*it, m_records));
        }
    }
    m_list->addWidget(m_records);
    m_records->show();
    if (previous) {
        previous->hide();
        previous->deleteLater();
    }
}

// Lays out one card. The top row holds the date and time, an institution badge when the record
// names one, an "Undone" badge once undoneAt is set, the toggle and, only for records not yet
// undone, the undo button. Below come the files line and the counts line, and the lines table when
// the record's id is in m_open.
QWidget* ImportHistoryPage::buildRecord(const analysis::ImportRecord& record, QWidget* parent)
{
    const BasePalette& p = basePalette();
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("importRecord"));
    card->setProperty("recordId", record.id);
    card->setStyleSheet(
        QStringLiteral("QFrame#importRecord { background: %1; border: 1px solid %2; border-radius: 16px; }")
            .arg(p.card.name(), p.border.name()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* when = textLabel(importMoment(record.importedAt), card, 16, true);
    when->setObjectName(QStringLiteral("recordDate"));
    top->addWidget(when);
    if (!record.institution.isEmpty()) {
        top->addWidget(StyledDialog::badge(record.institution, card));
    }
    if (record.undoneAt) {
        auto* undone = StyledDialog::badge(QStringLiteral("Undone"), card, true);
        undone->setObjectName(QStringLiteral("undoneBadge"));
        top->addWidget(undone);
    }
    top->addStretch(1);
    // Whether the lines show is read from m_open, not from the old card, because each refresh
    // discards the old cards.
    const bool open = m_open.contains(record.id);
    auto* toggle = linkButton(open ? QStringLiteral("Hide lines") : QStringLiteral("Show lines"),
                              QStringLiteral("toggleLines"), card);
    toggle->setIcon(icon(open ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"), p.foreground, 16));
    // The handlers capture the record's id by value, not the record, so they do not depend on the
    // record outliving this build.
    connect(toggle, &QPushButton::clicked, this, [this, id = record.id] { setRecordOpen(id, !m_open.contains(id)); });
    top->addWidget(toggle);
    if (!record.undoneAt) {
        auto* undo = linkButton(QStringLiteral("Undo this import"), QStringLiteral("undoImport"), card);
        undo->setIcon(icon(QStringLiteral("arrow-back-up"), p.foreground, 16));
        connect(undo, &QPushButton::clicked, this, [this, id = record.id] { openUndoDialog(id); });
        top->addWidget(undo);
    }
    layout->addLayout(top);

    QStringList files;
    for (const auto& f : record.files) {
        // A file with an empty layout shows its name alone; otherwise it shows name, format and
        // layout, so "a.csv" with format "CSV" and layout "Bank" gives "a.csv (CSV, Bank)".
        files.append(f.layout.isEmpty() ? f.name : QStringLiteral("%1 (%2, %3)").arg(f.name, f.format, f.layout));
    }
    auto* filesLabel =
        textLabel(files.isEmpty() ? QStringLiteral("No file recorded") : files.join(QStringLiteral(", ")), card, 14,
                  false, p.cardForeground);
    filesLabel->setObjectName(QStringLiteral("recordFiles"));
    filesLabel->setWordWrap(true);
    layout->addWidget(filesLabel);
    auto* counts = textLabel(countsText(record), card, 13, false, p.mutedForeground);
    counts->setObjectName(QStringLiteral("recordCounts"));
    layout->addWidget(counts);
    if (open) {
        layout->addSpacing(6);
        layout->addWidget(buildLines(record, card));
    }
    return card;
}

// Builds a table of the record's lines, matched against the current store by transaction id rather
// than by position. The store's list can have changed since the import.
QWidget* ImportHistoryPage::buildLines(const analysis::ImportRecord& record, QWidget* parent)
{
    const BasePalette& p = basePalette();
    auto* table = new QWidget(parent);
    table->setObjectName(QStringLiteral("recordLines"));
    auto* layout = new QVBoxLayout(table);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the ids of this record are indexed, so byId stays as small as the record even when the
    // store is large. If an id appears twice in the store, its last index is kept, because insert
    // overwrites.
    QHash<QString, qsizetype> byId;
    const core::TransactionList& list = m_context.store.transactions();
    QSet<QString> wanted;
    for (const auto& line : record.lines) {
        wanted.insert(line.id);
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (wanted.contains(list[i].id())) {
            byId.insert(list[i].id(), i);
        }
    }
    // row adds a bordered row widget to the table and returns it with its layout. The style rule
    // is keyed on the row's object name, so the top border stays on the row and not on its labels.
    const auto row = [&](const QString& name) {
        auto* r = new QWidget(table);
        r->setObjectName(name);
        r->setAttribute(Qt::WA_StyledBackground);
        r->setStyleSheet(QStringLiteral("QWidget#%1 { border-top: 1px solid %2; }").arg(name, p.border.name()));
        auto* l = new QHBoxLayout(r);
        l->setContentsMargins(4, 7, 4, 7);
        l->setSpacing(12);
        layout->addWidget(r);
        return std::pair{r, l};
    };
    {
        auto [r, l] = row(QStringLiteral("recordLinesHeading"));
        const auto head = [&](const QString& text, int width, int stretch) {
            auto* h = textLabel(text, r, 12, true, p.mutedForeground);
            // Only the Amount heading is right-aligned; the choice is made by comparing the
            // heading text.
            if (text == QLatin1StringView("Amount")) {
                h->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            if (width > 0) {
                h->setFixedWidth(width);
            }
            l->addWidget(h, stretch);
        };
        head(QStringLiteral("Date"), kDateColumn, 0);
        head(QStringLiteral("Description"), 0, 1);
        head(QStringLiteral("Category"), kCategoryColumn, 0);
        head(QStringLiteral("Amount"), kAmountColumn, 0);
    }
    for (const auto& line : record.lines) {
        auto [r, l] = row(QStringLiteral("recordLine"));
        r->setProperty("lineId", line.id);
        const auto it = byId.constFind(line.id);
        // A line whose id is not in the store shows its recorded description with a note, in place
        // of the four cells.
        if (it == byId.constEnd()) {
            auto* gone = textLabel(line.description + QStringLiteral(" — no longer in your list"), r, 14, false,
                                   p.mutedForeground);
            gone->setObjectName(QStringLiteral("lineGone"));
            l->addWidget(gone, 1);
            continue;
        }
        const core::Transaction& t = list[*it];
        auto* date = textLabel(analysis::formatDate(t.date()), r);
        date->setFixedWidth(kDateColumn);
        l->addWidget(date);
        l->addWidget(new ElidedLabel(t.description(), r), 1);
        // A line counts as edited when its current category or description differs from what the
        // record kept. With a recorded "Groceries" and a current "Dining", the cell reads "Dining
        // (edited)" in amber.
        const bool edited = t.category() != line.category || t.description() != line.description;
        auto* category = new ElidedLabel(edited ? t.category() + QStringLiteral(" (edited)") : t.category(), r, 14,
                                         false, edited ? QColor(0xd9, 0x77, 0x06) : QColor());
        category->setFixedWidth(kCategoryColumn);
        l->addWidget(category);
        auto* amount = amountLabel(t.amount(), r);
        amount->setFixedWidth(kAmountColumn);
        l->addWidget(amount);
    }
    return table;
}

// Changing one record's open state rebuilds the whole list, since cards are never updated in
// place.
void ImportHistoryPage::setRecordOpen(const QString& recordId, bool open)
{
    if (open) {
        m_open.insert(recordId);
    } else {
        m_open.remove(recordId);
    }
    refresh();
}

// Returns null when there is no import history or the id is unknown. Any earlier undo dialog is
// closed first, so at most one is open. The plan is made from the store as it is now, and when the
// plan names no lines to remove, the dialog offers only Cancel.
StyledDialog* ImportHistoryPage::openUndoDialog(const QString& recordId)
{
    if (!m_context.imports) {
        return nullptr;
    }
    const analysis::ImportRecord* record = m_context.imports->find(recordId);
    if (!record) {
        return nullptr;
    }
    if (m_undoDialog) {
        m_undoDialog->close();
    }
    const analysis::UndoPlan plan = analysis::planUndo(*record, m_context.store.transactions());
    auto* dialog = new StyledDialog(QStringLiteral("Undo this import?"), analysis::undoQuestion(plan), this);
    dialog->setObjectName(QStringLiteral("undoImportDialog"));
    auto* keep = dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelUndo"));
    connect(keep, &QPushButton::clicked, dialog, &QDialog::close);
    if (!plan.indexes.isEmpty()) {
        auto* confirm = dialog->addButton(QStringLiteral("Undo this import"), QStringLiteral("confirmUndo"),
                                          QStringLiteral("destructive"));
        // The dialog closes before undo runs, so the confirmation is gone by the time the
        // notification appears.
        connect(confirm, &QPushButton::clicked, this, [this, dialog, recordId] {
            dialog->close();
            undo(recordId);
        });
    }
    m_undoDialog = dialog;
    dialog->open();
    return dialog;
}

// Removes the record's lines through persistence::undoImport and reports how many were removed;
// the notification's Undo action hands exactly that result back to redoImport. It dereferences
// m_context.imports without a check, and it is reached only from the confirm button of
// openUndoDialog, which returns early when imports is null.
void ImportHistoryPage::undo(const QString& recordId)
{
    auto& store = m_context.store;
    persistence::ImportHistory* imports = m_context.imports;
    const persistence::UndoneImport undone = persistence::undoImport(store, *imports, recordId);
    const qsizetype count = undone.lines.size();
    // The action outlives this page: it holds the services, never the page.
    m_context.notifications.success(
        QStringLiteral("Removed %1 transaction%2 of this import").arg(count).arg(analysis::pluralS(count)),
        NotificationAction{QStringLiteral("Undo"), [&store, imports, undone, &notifications = m_context.notifications] {
                               persistence::redoImport(store, *imports, undone);
                               notifications.success(QStringLiteral("Restored %1 transaction%2")
                                                         .arg(undone.lines.size())
                                                         .arg(analysis::pluralS(undone.lines.size())));
                           }});
}

} // namespace ui
