// The Dashboard's transactions tab: search, the paged table with its selection, and the merge and
// delete dialogs.

#include "analysis/Formats.h"
#include "persistence/TransactionStore.h"
#include "ui/charts/SortableTable.h"
#include "ui/components/Cards.h"
#include "ui/components/CategoryEditor.h"
#include "ui/components/CategoryEditorHosts.h"
#include "ui/components/StyledDialog.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

namespace {

// Every row's category editor gets this fixed width, so the column lines up across rows and pages.
constexpr int kCategoryColumnWidth = 230;

// Maps a table column key to the model's sort column; any other key, such as "select" or
// "category", gives nullopt, and the sort handler then leaves the model's sort unchanged.
std::optional<analysis::DashboardSortColumn> sortColumnOf(const QString& key)
{
    if (key == QLatin1StringView("date")) {
        return analysis::DashboardSortColumn::Date;
    }
    if (key == QLatin1StringView("amount")) {
        return analysis::DashboardSortColumn::Amount;
    }
    if (key == QLatin1StringView("description")) {
        return analysis::DashboardSortColumn::Description;
    }
    return std::nullopt;
}

// Inverse of sortColumnOf for the three columns; the empty return is reached only for a value
// outside the three enumerators.
QString sortKeyOf(analysis::DashboardSortColumn column)
{
    switch (column) {
    case analysis::DashboardSortColumn::Date:
        return QStringLiteral("date");
    case analysis::DashboardSortColumn::Amount:
        return QStringLiteral("amount");
    case analysis::DashboardSortColumn::Description:
        return QStringLiteral("description");
    }
    return {};
}

} // namespace

// Makes the search box, the selection bar, the paged table with its footer, and the empty-state
// label, and wires each to m_model; no row appears until updateTransactions fills m_pageRows and
// sets the table's row count.
QWidget* Dashboard::buildTransactionsTab()
{
    const BasePalette& p = basePalette();
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("transactionsTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(10);
    m_search = new QLineEdit(tab);
    m_search->setObjectName(QStringLiteral("searchTransactions"));
    m_search->setPlaceholderText(QStringLiteral("Search transactions..."));
    m_search->setAccessibleName(QStringLiteral("Search transactions"));
    m_search->addAction(icon(QStringLiteral("search"), p.mutedForeground, 16), QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(36);
    m_search->setMaximumWidth(420);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px;"
                                           " padding: 0 8px; color: %3; }"
                                           "QLineEdit:focus { border-color: %4; }")
                                .arg(p.card.name(), p.input.name(), p.foreground.name(), p.ring.name()));
    // Every edit of the box, including clearing it, goes straight to setSearchText.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { setSearchText(text); });
    tools->addWidget(m_search, 1);

    // updateSelectionTools decides what this bar shows: it is hidden with no selection, and Merge
    // is hidden while fewer than two lines are selected.
    m_selectionTools = new QWidget(tab);
    m_selectionTools->setObjectName(QStringLiteral("selectionTools"));
    auto* selection = new QHBoxLayout(m_selectionTools);
    selection->setContentsMargins(0, 0, 0, 0);
    selection->setSpacing(8);
    m_selectedText = textLabel(QString(), m_selectionTools, 14, true);
    m_selectedText->setObjectName(QStringLiteral("selectedCount"));
    selection->addWidget(m_selectedText);
    m_mergeButton =
        new QPushButton(icon(QStringLiteral("git-merge"), p.foreground, 16), QStringLiteral("Merge"), m_selectionTools);
    m_mergeButton->setObjectName(QStringLiteral("mergeSelected"));
    m_mergeButton->setProperty("variant", QStringLiteral("outline"));
    m_mergeButton->setCursor(Qt::PointingHandCursor);
    connect(m_mergeButton, &QPushButton::clicked, this, [this] { openMergeDialog(); });
    selection->addWidget(m_mergeButton);
    m_deleteButton =
        new QPushButton(icon(QStringLiteral("trash"), p.destructiveForeground, 16), QString(), m_selectionTools);
    m_deleteButton->setObjectName(QStringLiteral("deleteSelected"));
    m_deleteButton->setCursor(Qt::PointingHandCursor);
    m_deleteButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; }"
                       "QPushButton:hover { background: %3; color: %2; }")
            .arg(p.destructive.name(), p.destructiveForeground.name(), p.destructive.darker(110).name()));
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { openDeleteDialog(); });
    selection->addWidget(m_deleteButton);
    auto* unselect = new QPushButton(icon(QStringLiteral("x"), p.foreground, 16), QString(), m_selectionTools);
    unselect->setObjectName(QStringLiteral("clearSelection"));
    unselect->setToolTip(QStringLiteral("Clear selection"));
    unselect->setAccessibleName(QStringLiteral("Clear selection"));
    unselect->setCursor(Qt::PointingHandCursor);
    // Clearing the selection rebuilds the table, so every row's checkbox and tint are redrawn from
    // the now empty selection.
    connect(unselect, &QPushButton::clicked, this, [this] {
        m_model.clearSelection();
        updateSelectionTools();
        m_table->rebuild();
    });
    selection->addWidget(unselect);
    tools->addWidget(m_selectionTools);
    tools->addStretch(0);
    layout->addLayout(tools);

    auto* card = new QFrame(tab);
    card->setObjectName(QStringLiteral("transactionsCard"));
    card->setStyleSheet(QStringLiteral("QFrame#transactionsCard { background: %1; border: 1px solid %2;"
                                       " border-radius: 16px; }")
                            .arg(p.card.name(), p.border.name()));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(8, 8, 8, 8);
    m_table = new SortableTable(card);
    m_table->setObjectName(QStringLiteral("transactionsTable"));
    SortableColumn select{QStringLiteral("select"), QString(), false, {}, false, {}, 0};
    // The header box is made anew each time the table asks for it, and m_pageBox is pointed at the
    // newest one, which the row checkboxes later keep in step.
    select.renderHeader = [this]() -> QWidget* {
        m_pageBox = new QCheckBox;
        m_pageBox->setObjectName(QStringLiteral("selectPage"));
        m_pageBox->setAccessibleName(QStringLiteral("Select all on this page"));
        m_pageBox->setCursor(Qt::PointingHandCursor);
        // While a long list's facts are made on a worker, asking for the page would make them here.
        m_pageBox->setChecked(!m_factsPending && m_model.pageAllSelected());
        // Selects or unselects every row of the current page; rebuild then redraws all of the row
        // boxes and tints.
        connect(m_pageBox, &QCheckBox::clicked, this, [this](bool checked) {
            m_model.setPageSelected(checked);
            updateSelectionTools();
            m_table->rebuild();
        });
        return m_pageBox;
    };
    // The column order must match the cell order that transactionRow returns and
    // updateTransactionRow expects: box, date, description, editor, amount.
    m_table->setColumns({
        select,
        {QStringLiteral("date"), QStringLiteral("Date"), true, {}, false, {}, 0},
        {QStringLiteral("description"), QStringLiteral("Description"), true, {}, false, {}, 3},
        {QStringLiteral("category"), QStringLiteral("Category"), false, {}, false, {}, 0},
        {QStringLiteral("amount"), QStringLiteral("Amount"), true, {}, true, {}, 1},
    });
    // The header's sort mark starts from the model's sort, which stays the one source of the
    // order.
    m_table->setSort(sortKeyOf(m_model.sortColumn()), m_model.sortDirection() == analysis::SortDirection::Asc
                                                          ? QStringLiteral("asc")
                                                          : QStringLiteral("desc"));
    // A header click changes the model's sort and refills the page; a key that sortColumnOf does
    // not know changes nothing.
    m_table->setSortChangeHandler([this](const QString& key, const QString& dir) {
        if (const auto column = sortColumnOf(key)) {
            m_model.setSort(*column, dir == QLatin1StringView("desc") ? analysis::SortDirection::Desc
                                                                      : analysis::SortDirection::Asc);
            updateTransactions();
        }
    });
    // A page of fifty rows, each with an editor, takes tens of milliseconds to make; rows added to a
    // table in view cost more the more of them come at once.
    m_table->setRowsPerPass(5);
    // Each row is keyed by its line's id; the updater reports false when it could not refill the
    // cells it was given.
    m_table->setRowKey([this](int row) { return m_pageRows.at(row).id(); });
    m_table->setRowRenderer([this](int row) { return transactionRow(row); });
    m_table->setRowUpdater([this](int row, const QList<QWidget*>& cells) { return updateTransactionRow(row, cells); });
    // A selected row gets the primary color at 8% opacity; any other row gets an invalid QColor.
    m_table->setRowBackground([this](int row) {
        if (!m_model.selection().contains(m_pageRows.at(row).id())) {
            return QColor();
        }
        QColor tint = basePalette().primary;
        tint.setAlphaF(0.08f);
        return tint;
    });
    cardLayout->addWidget(m_table);

    m_footer = new QWidget(card);
    m_footer->setObjectName(QStringLiteral("tableFooter"));
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(12, 8, 12, 4);
    m_showingText = textLabel(QString(), m_footer, 13, false, p.mutedForeground);
    m_showingText->setObjectName(QStringLiteral("showingText"));
    footer->addWidget(m_showingText);
    footer->addStretch(1);
    m_previous = new QPushButton(QStringLiteral("Previous"), m_footer);
    m_previous->setObjectName(QStringLiteral("previousPage"));
    m_previous->setProperty("variant", QStringLiteral("outline"));
    m_previous->setCursor(Qt::PointingHandCursor);
    // Previous and Next move by one page, refill the table, then scroll its top into view;
    // updateTransactions disables each button at its end of the list.
    connect(m_previous, &QPushButton::clicked, this, [this] {
        m_model.setPage(m_model.page() - 1);
        updateTransactions();
        revealTableTop();
    });
    footer->addWidget(m_previous);
    m_pageText = textLabel(QString(), m_footer, 13, false, p.mutedForeground);
    m_pageText->setObjectName(QStringLiteral("pageText"));
    footer->addWidget(m_pageText);
    m_next = new QPushButton(QStringLiteral("Next"), m_footer);
    m_next->setObjectName(QStringLiteral("nextPage"));
    m_next->setProperty("variant", QStringLiteral("outline"));
    m_next->setCursor(Qt::PointingHandCursor);
    connect(m_next, &QPushButton::clicked, this, [this] {
        m_model.setPage(m_model.page() + 1);
        updateTransactions();
        revealTableTop();
    });
    footer->addWidget(m_next);
    cardLayout->addWidget(m_footer);
    layout->addWidget(card);

    // updateTransactions shows this label only when the filter leaves no line at all.
    m_noneFound = textLabel(QStringLiteral("No transactions found"), tab, 14, false, p.mutedForeground);
    m_noneFound->setObjectName(QStringLiteral("noTransactionsFound"));
    m_noneFound->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_noneFound);
    return tab;
}

// Makes a fresh set of five cells for page row `row`, in the column order above; the category
// editor is given the page's category choices and is hooked to the store and notifications through
// hostOnCommittedList.
QList<QWidget*> Dashboard::transactionRow(int row)
{
    const core::Transaction& t = m_pageRows.at(row);
    const QString id = t.id();

    auto* box = new QCheckBox;
    box->setObjectName(QStringLiteral("selectRow"));
    box->setFixedWidth(28);
    box->setCursor(Qt::PointingHandCursor);
    box->setChecked(m_model.selection().contains(id));
    // The row's cells may later show another line: the box reads the line it stands for when pressed.
    box->setProperty("lineId", id);
    box->setAccessibleName(QStringLiteral("Select ") + t.description());
    // Toggles the id the box carries now, not the one it was made with, so a reused row selects
    // the line it shows. update repaints only the tints, without remaking rows, and the header
    // box, when one exists, is set again from the page's state.
    connect(box, &QCheckBox::clicked, this, [this, box] {
        m_model.toggleSelected(box->property("lineId").toString());
        updateSelectionTools();
        m_table->update();
        if (m_pageBox) {
            m_pageBox->setChecked(m_model.pageAllSelected());
        }
    });

    QWidget* description = descriptionCell(t, nullptr);

    auto* editor = new CategoryEditor;
    editor->setObjectName(QStringLiteral("categoryEditor-") + id);
    editor->setFixedWidth(kCategoryColumnWidth);
    editor->setTransaction(t);
    editor->setAllCategories(m_editorCategories);
    hostOnCommittedList(*editor, m_context.store, m_context.notifications);

    auto* date = textLabel(analysis::formatDate(t.date()), nullptr);
    date->setMinimumWidth(110);
    return {box, date, description, editor, amountLabel(t.amount(), nullptr)};
}

bool Dashboard::updateTransactionRow(int row, const QList<QWidget*>& cells)
{
    // Each cell is checked against the type transactionRow puts in that column, and any other
    // count of cells fails all four checks.
    auto* box = cells.size() == 5 ? qobject_cast<QCheckBox*>(cells[0]) : nullptr;
    auto* date = cells.size() == 5 ? qobject_cast<QLabel*>(cells[1]) : nullptr;
    auto* editor = cells.size() == 5 ? qobject_cast<CategoryEditor*>(cells[3]) : nullptr;
    auto* amount = cells.size() == 5 ? qobject_cast<QLabel*>(cells[4]) : nullptr;
    // Refusing while the editor is editing keeps an open edit from being overwritten by another
    // line.
    if (!box || !date || !editor || !amount || editor->isEditing()) {
        return false;
    }
    const core::Transaction& t = m_pageRows.at(row);
    box->setProperty("lineId", t.id());
    box->setAccessibleName(QStringLiteral("Select ") + t.description());
    box->setChecked(m_model.selection().contains(t.id()));
    date->setText(analysis::formatDate(t.date()));
    setDescriptionCell(cells[2], t);
    // The editor's name follows its line, so "categoryEditor-" plus an id always names the editor
    // now showing that line.
    editor->setObjectName(QStringLiteral("categoryEditor-") + t.id());
    editor->setTransaction(t);
    editor->setAllCategories(m_editorCategories);
    showAmount(amount, t.amount());
    return true;
}

void Dashboard::updateTransactions()
{
    // The page rows and the category choices are set before setRowCount, so any row made or
    // refilled from that call reads the new page.
    m_pageRows = m_model.pageRows();
    // The model holds the committed list, so its category choices are the editors' choices.
    m_editorCategories = m_model.categoryOptions();
    m_table->setSort(sortKeyOf(m_model.sortColumn()), m_model.sortDirection() == analysis::SortDirection::Asc
                                                          ? QStringLiteral("asc")
                                                          : QStringLiteral("desc"));
    m_table->setRowCount(int(m_pageRows.size()));
    const bool footer = m_model.showsFooter();
    m_footer->setVisible(footer);
    if (footer) {
        m_showingText->setText(m_model.showingText());
        m_pageText->setText(m_model.pageText());
        // Pages count from 1: on page 1 of 3 Previous is off and Next on, and on page 3 of 3 it is
        // the other way round.
        m_previous->setEnabled(m_model.page() > 1);
        m_next->setEnabled(m_model.page() < m_model.pageCount());
    }
    m_noneFound->setVisible(m_model.filteredCount() == 0);
    updateSelectionTools();
}

// Scrolls so the table's first row is in view, after a page change.
void Dashboard::revealTableTop()
{
    // After the rows' layout: the first row's height is only known then.
    QTimer::singleShot(0, this, [this] {
        QWidget* card = m_table->parentWidget();
        const QRect firstRow = m_table->rowRect(0);
        // bottom is the first row's lower edge in the card's coordinates, or the table's top edge
        // when there is no row; the +1 makes the strip include that edge.
        const int bottom = firstRow.isValid() ? m_table->mapTo(card, firstRow.bottomLeft()).y() : m_table->y();
        scrollIntoView(card, QRect(0, 0, card->width(), bottom + 1), false);
    });
}

void Dashboard::updateSelectionTools()
{
    // With one line selected the bar shows its count and the delete button but not Merge; with
    // none the whole bar is hidden.
    const qsizetype count = m_model.selection().size();
    m_selectionTools->setVisible(count > 0);
    m_selectedText->setText(m_model.selectedText());
    m_mergeButton->setVisible(count >= 2);
    m_deleteButton->setText(m_model.deleteButtonText());
}

// Returns the merge dialog already on screen instead of opening a second one. Otherwise it lists
// the model's merge candidates, each with a radio button, checks the model's default choice, and
// on confirm replaces the store's list with the model's list after the merge.
StyledDialog* Dashboard::openMergeDialog()
{
    if (m_mergeDialog && m_mergeDialog->isVisible()) {
        return m_mergeDialog;
    }
    const BasePalette& p = basePalette();
    auto* dialog = new StyledDialog(QStringLiteral("Merge duplicate transactions"),
                                    QStringLiteral("Select which transaction to keep. The others will be permanently "
                                                   "deleted."),
                                    this);
    dialog->setObjectName(QStringLiteral("mergeDialog"));
    dialog->setMinimumWidth(520);

    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(320);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* list = new QWidget(scroll);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(8);
    auto* group = new QButtonGroup(dialog);
    const core::TransactionList candidates = m_model.mergeCandidates();
    const QString keep = m_model.defaultKeepId();
    // Stays null when no candidate has the default id; outline(nullptr) then draws every entry
    // with the plain one-pixel border.
    QFrame* chosen = nullptr;

    // Runs from the choices' handlers long after this function has returned: it finds the entries
    // through the list widget it holds, never through a local of this function.
    const auto outline = [list, p](QFrame* picked) {
        for (QFrame* frame : list->findChildren<QFrame*>(QStringLiteral("mergeEntry"))) {
            frame->setStyleSheet(QStringLiteral("QFrame#mergeEntry { border: %1px solid %2; border-radius: 10px;"
                                                " background: %3; }")
                                     .arg(frame == picked ? 2 : 1)
                                     .arg((frame == picked ? p.primary : p.border).name(), p.card.name()));
        }
    };
    for (const core::Transaction& t : candidates) {
        auto* frame = new QFrame(list);
        frame->setObjectName(QStringLiteral("mergeEntry"));
        // The frame and its radio both carry the line's id as "lineId"; on confirm the id is read
        // from the checked radio.
        frame->setProperty("lineId", t.id());
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* radio = new QRadioButton(frame);
        radio->setObjectName(QStringLiteral("keepChoice"));
        radio->setProperty("lineId", t.id());
        radio->setAccessibleName(QStringLiteral("Keep ") + t.description());
        radio->setCursor(Qt::PointingHandCursor);
        group->addButton(radio);
        row->addWidget(radio);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // One line, cut with an ellipsis at whatever width the dialog gives it.
        auto* description = new ElidedLabel(t.description(), frame, 14, true);
        description->setObjectName(QStringLiteral("mergeDescription"));
        texts->addWidget(description);
        const QString where = t.institution().isEmpty() ? QStringLiteral("Unknown") : t.institution();
        texts->addWidget(textLabel(analysis::formatDate(t.date()) + QStringLiteral(" · ") + where, frame, 12, false,
                                   p.mutedForeground));
        row->addLayout(texts, 1);
        row->addWidget(amountLabel(t.amount(), frame));
        entries->addWidget(frame);
        if (t.id() == keep) {
            radio->setChecked(true);
            chosen = frame;
        }
        // With the frame as context, the connection ends with its entry; only the newly checked
        // radio redraws the outlines, so the one being unchecked adds no second pass.
        connect(radio, &QRadioButton::toggled, frame, [outline, frame](bool on) {
            if (on) {
                outline(frame);
            }
        });
    }
    outline(chosen);
    entries->addStretch(1);
    scroll->setWidget(list);
    dialog->body()->addWidget(scroll);

    auto* cancel =
        dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelMerge"), QStringLiteral("outline"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* confirm =
        dialog->addButton(m_model.mergeButtonText(), QStringLiteral("confirmMerge"), QStringLiteral("destructive"));
    // Confirm starts disabled when the model offers no default line to keep, then follows whether
    // any radio is checked.
    confirm->setEnabled(!keep.isEmpty());
    connect(group, &QButtonGroup::buttonToggled, confirm,
            [confirm, group] { confirm->setEnabled(group->checkedButton()); });
    connect(confirm, &QPushButton::clicked, this, [this, dialog, group] {
        // Returns without changes if no radio is checked, even though the button should already be
        // disabled then.
        QAbstractButton* checked = group->checkedButton();
        if (!checked) {
            return;
        }
        const QString keepId = checked->property("lineId").toString();
        // The message and the remaining list are taken before clearSelection, so they come from
        // the selection the user confirmed; the dialog closes before the store's list is replaced.
        const QString message = m_model.mergedMessage();
        const core::TransactionList remaining = m_model.listAfterMerge(keepId);
        m_model.clearSelection();
        dialog->accept();
        m_context.store.setTransactions(remaining);
        m_context.notifications.success(message);
    });
    // Keeping the newest dialog lets a second click while it is visible return it instead of
    // stacking another.
    m_mergeDialog = dialog;
    dialog->open();
    return dialog;
}

StyledDialog* Dashboard::openDeleteDialog()
{
    // Same single-dialog rule as the merge dialog: a visible delete dialog is returned instead of
    // a new one.
    if (m_deleteDialog && m_deleteDialog->isVisible()) {
        return m_deleteDialog;
    }
    auto* dialog = new StyledDialog(
        m_model.deleteTitle(),
        QStringLiteral("This will permanently delete the selected transactions. This cannot be undone."), this);
    dialog->setObjectName(QStringLiteral("deleteDialog"));
    auto* cancel =
        dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelDelete"), QStringLiteral("outline"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* confirm =
        dialog->addButton(QStringLiteral("Delete"), QStringLiteral("confirmDelete"), QStringLiteral("destructive"));
    connect(confirm, &QPushButton::clicked, this, [this, dialog] {
        // As with merging, the message and the remaining list come from the selection before it is
        // cleared, and the dialog closes before the store's list is replaced.
        const QString message = m_model.deletedMessage();
        const core::TransactionList remaining = m_model.listAfterDelete();
        m_model.clearSelection();
        dialog->accept();
        m_context.store.setTransactions(remaining);
        m_context.notifications.success(message);
    });
    m_deleteDialog = dialog;
    dialog->open();
    return dialog;
}

} // namespace ui
