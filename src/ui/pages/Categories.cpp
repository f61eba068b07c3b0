/*
 * Category management page: a header with a count badge, search and sort controls, and one card
 * per category summary visible in m_model. Any change to search, sort, selection or expansion
 * rebuilds every card from the model. Small transaction lists are summarized on the UI thread.
 * Larger ones are summarized by a single background job on the worker pool. Its result is adopted
 * only if it was built from the model's current list, and otherwise the job is started again.
 * Merge, rename, delete, move and compaction dialogs ask the model for an operation, and apply
 * writes it to the store with an Undo notification.
 */
#include "ui/pages/Categories.h"

#include "categorization/CategoryOperations.h"
#include "categorization/CompactionSession.h"
#include "core/WorkerPool.h"
#include "persistence/TransactionStore.h"
#include "ui/components/ButtonText.h"
#include "ui/components/CompactionDialog.h"
#include "ui/components/OpenCategoryButton.h"
#include "ui/components/Spinner.h"
#include "ui/components/StyledDialog.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/Icons.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace ui {

using namespace categorization;

namespace {

// Gives #rrggbb for style sheets; any alpha in the colour is dropped.
QString css(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// Used by the delete button and by the blank spacer that replaces it, so both take the same room.
constexpr int kDeleteButtonSize = 30;

// The arrow and the tag of a card's expand button, drawn side by side as one icon.
QIcon expandIcon(bool expanded, const QColor& tagColor)
{
    const BasePalette& p = basePalette();
    // Drawn at twice the density: 40x18 logical is 80x36 device pixels, and it matches the icon
    // size set on the expand button. The 16-pixel chevron is drawn one pixel down to centre it
    // beside the 18-pixel tag at x 22.
    const qreal dpr = 2.0;
    QPixmap pixmap(QSize(40, 18) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.drawPixmap(0, 1,
                       iconPixmap(expanded ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"),
                                  p.mutedForeground, 16, dpr));
    painter.drawPixmap(22, 0, iconPixmap(QStringLiteral("tag"), tagColor, 18, dpr));
    painter.end();
    return QIcon(pixmap);
}

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so category names and descriptions are not read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(basePalette().mutedForeground)));
    return label;
}

QPushButton* smallButton(const QString& text, const QString& objectName, QWidget* parent,
                         const QString& variant = QStringLiteral("outline"))
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // The variant is a dynamic property for style sheets to match; "outline" unless told
    // otherwise.
    button->setProperty("variant", variant);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 12px; font-size: 13px; }"));
    return button;
}

// Shows a row's "Move" button while the pointer is over the row or the button has the keyboard
// focus. Otherwise the button is drawn empty: it stays in its place and in the focus chain, so the
// keyboard reaches it as the pointer does.
class HoverReveal final : public QObject
{
public:
    // Parented to the row, so the filter goes away with the row. m_alive tracks the button
    // separately because it can be destroyed first.
    HoverReveal(QWidget* row, QAbstractButton* revealed)
        : QObject(row)
        , m_revealed(revealed)
        , m_alive(revealed)
        , m_icon(revealed->icon())
    {
        row->installEventFilter(this);
        revealed->installEventFilter(this);
        show(false);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
            // Only the row's own Enter and Leave change the hover state. The button's Enter and
            // Leave leave it as it was, so passing over the button inside the row does not hide
            // it.
            m_hovered = m_hovered || watched != m_revealed;
            break;
        case QEvent::Leave:
            m_hovered = m_hovered && watched == m_revealed;
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            break;
        default:
            return QObject::eventFilter(watched, event);
        }
        // Focus events fall through to here too, so tabbing onto the button shows it and tabbing
        // away hides it unless the pointer is over the row.
        show(m_hovered || (isButton() && m_revealed->hasFocus()));
        // The base result is returned, so no event is swallowed.
        return QObject::eventFilter(watched, event);
    }

private:
    void show(bool on)
    {
        // The button's focus leaves as it is destroyed: by then it is no longer a button, or gone.
        if (!isButton()) {
            return;
        }
        // Skips when the state is already as asked, so repeated events do not repolish. On the
        // first call the property is not yet set, so it is always written.
        if (m_revealed->property("concealed").isValid() && m_revealed->property("concealed").toBool() == !on) {
            return;
        }
        m_revealed->setProperty("concealed", !on);
        // The style rule hides only text and frame, so the icon is taken off and restored from the
        // copy made at construction.
        m_revealed->setIcon(on ? m_icon : QIcon());
        // Unpolish and polish make the style sheet re-evaluate the [concealed] selector after the
        // property change.
        m_revealed->style()->unpolish(m_revealed);
        m_revealed->style()->polish(m_revealed);
    }

    bool isButton() const { return m_alive && qobject_cast<QAbstractButton*>(m_alive.data()) != nullptr; }

    QAbstractButton* m_revealed;
    QPointer<QObject> m_alive; // cleared once the button is gone
    QIcon m_icon;
    bool m_hovered = false;
};

QComboBox* categoryPicker(const QString& objectName, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    // The placeholder shows while the current index is -1.
    combo->setPlaceholderText(QStringLiteral("Select target category"));
    combo->setAccessibleName(QStringLiteral("Target category"));
    combo->setMinimumWidth(300);
    return combo;
}

} // namespace

Categories::Categories(AppContext& context, const RouteMatch& route, QWidget* parent)
    : Page(context, route, parent)
{
    const BasePalette& p = basePalette();
    setObjectName(QStringLiteral("page-Categories"));
    // %1 card, %2 border, %3 primary and %4 muted colour. A ticked card gets a 2px primary border,
    // and a concealed Move button is made transparent.
    setStyleSheet(
        QStringLiteral(
            "QLineEdit#categorySearch, QComboBox#sortSelector { background: %1; border: 1px solid %2;"
            " border-radius: 10px; padding: 7px 12px; }"
            "QLineEdit#categorySearch:focus { border: 1px solid %3; }"
            "QFrame#categoryCard { background: %1; border: 1px solid %2; border-radius: 16px; }"
            "QFrame#categoryCard[ticked=\"true\"] { border: 2px solid %3; }"
            "QFrame#descriptionRow { background: transparent; border-radius: 8px; }"
            "QFrame#descriptionRow:hover { background: %4; }"
            "QToolButton#expandButton { border: none; padding: 4px 6px; font-size: 15px; font-weight: 600; }"
            "QToolButton#deleteButton { padding: 4px; }"
            "QPushButton#moveButton[concealed=\"true\"] { color: transparent; background: transparent;"
            " border: 1px solid transparent; }"
            "QComboBox#sortSelector::drop-down { border: none; width: 28px; }"
            "QComboBox#sortSelector::down-arrow { image: url(:/icons/chevron-down.svg); width: 14px; height: 14px; }")
            .arg(css(p.card), css(p.border), css(p.primary), css(p.muted)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 32, 40, 40);
    layout->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Category Management"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(28);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    m_countBadge = StyledDialog::badge({}, this);
    m_countBadge->setObjectName(QStringLiteral("categoryCountBadge"));
    header->addWidget(m_countBadge, 0, Qt::AlignVCenter);
    header->addStretch(1);
    layout->addLayout(header);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(10);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("categorySearch"));
    m_search->setPlaceholderText(QStringLiteral("Search categories or descriptions..."));
    m_search->setAccessibleName(QStringLiteral("Search categories or descriptions"));
    m_search->addAction(icon(QStringLiteral("search"), p.mutedForeground, 16), QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    tools->addWidget(m_search, 1);
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("sortSelector"));
    m_sort->setAccessibleName(QStringLiteral("Sort categories"));
    // Each item carries its SummarySortKey as an int, which is read back when the index changes.
    m_sort->addItem(QStringLiteral("By transactions"), static_cast<int>(SummarySortKey::Count));
    m_sort->addItem(QStringLiteral("By spending"), static_cast<int>(SummarySortKey::Total));
    m_sort->addItem(QStringLiteral("By name"), static_cast<int>(SummarySortKey::Name));
    m_sort->setMinimumWidth(170);
    tools->addWidget(m_sort);
    m_direction = new QToolButton(this);
    m_direction->setObjectName(QStringLiteral("sortDirection"));
    m_direction->setProperty("variant", QStringLiteral("outline"));
    // Reset from the model's direction each time it is toggled.
    m_direction->setText(QStringLiteral("↓"));
    m_direction->setToolTip(QStringLiteral("Toggle sort direction"));
    m_direction->setAccessibleName(QStringLiteral("Toggle sort direction"));
    m_direction->setMinimumSize(38, 36);
    m_direction->setCursor(Qt::PointingHandCursor);
    tools->addWidget(m_direction);
    layout->addLayout(tools);

    // Holds either the loading spinner or the single cards widget; the stretch after it keeps both
    // at the top.
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(0);
    layout->addLayout(m_cardsLayout);
    layout->addStretch(1);
    // While this spinner exists, rebuildCards does nothing; showSummaries removes it once.
    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("categoriesLoading"));
    m_loading->setMinimumHeight(160);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new Spinner(p.primary, 32, m_loading), 0, Qt::AlignCenter);
    m_cardsLayout->addWidget(m_loading);
    m_countBadge->hide();
    connect(&m_watcher, &QFutureWatcher<Summaries>::finished, this, &Categories::jobFinished);

    // Each control change updates the model and then rebuilds all cards.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.setSearch(text);
        rebuildCards();
    });
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this] {
        m_model.setSortKey(static_cast<SummarySortKey>(m_sort->currentData().toInt()));
        rebuildCards();
    });
    connect(m_direction, &QToolButton::clicked, this, [this] {
        m_model.toggleSortDirection();
        m_direction->setText(m_model.sortDirection() == SortDirection::Descending ? QStringLiteral("↓")
                                                                                  : QStringLiteral("↑"));
        rebuildCards();
    });
}

Categories::~Categories()
{
    // The job owns a copy of the list it reads; its result is simply not wanted any more.
    m_watcher.disconnect(this);
    // The watcher is disconnected first, so a finishing job cannot call jobFinished on a page
    // being destroyed.
    core::releaseJobInBackground(m_watcher);
}

bool Categories::isComputing() const
{
    // True from startJob until jobFinished runs.
    return m_jobUnderWay;
}

void Categories::refresh()
{
    const persistence::TransactionStore& store = m_context.store;
    if (!store.isLoaded()) {
        return; // the spinner stays until the list is there
    }
    // Lists below kBackgroundLines are summarized right away through setTransactions.
    if (store.transactions().size() < kBackgroundLines) {
        m_model.setTransactions(store.transactions());
        showSummaries();
        return;
    }
    // Larger lists are stored without fresh summaries. A job starts only when the model says its
    // summaries are not for this list.
    m_model.setTransactionsAwaitingSummaries(store.transactions());
    if (!m_model.summariesCurrent()) {
        if (m_cards) {
            m_cards->setEnabled(false); // its figures are of the list before
        }
        startJob();
    }
}

void Categories::startJob()
{
    // One job at a time: a list set meanwhile is caught by jobFinished, which compares and
    // restarts.
    if (m_jobUnderWay) {
        return; // its end looks at the list again
    }
    m_jobUnderWay = true;
    // The lambda captures a copy of the model's list, so the worker reads it while the model moves
    // on. The result carries that list back so adoptSummaries can tell whether it is still the
    // current one.
    m_watcher.setFuture(QtConcurrent::run(core::workerPool(), [from = m_model.transactions()] {
        return Summaries{from, buildCategorySummaries(from)};
    }));
}

void Categories::jobFinished()
{
    // Cleared before a possible restart, otherwise startJob would return at once.
    m_jobUnderWay = false;
    // Taken, not copied: a copy left in the future would let go of the list on this thread.
    Summaries result = m_watcher.future().takeResult();
    // Returns false when result.from is no longer the model's list; the summaries are then not
    // shown.
    const bool adopted = m_model.adoptSummaries(result.from, std::move(result.summaries));
    core::releaseOnWorker(std::move(result.from)); // the last holder of a list replaced meanwhile
    if (adopted) {
        showSummaries();
    } else {
        startJob(); // the list changed while the job ran
    }
}

void Categories::showSummaries()
{
    // Runs in full only on the first display; later calls just refresh the badge and the cards.
    if (m_loading) {
        m_cardsLayout->removeWidget(m_loading);
        m_loading->deleteLater();
        m_loading = nullptr;
    }
    m_countBadge->setText(m_model.headerBadge());
    m_countBadge->show();
    rebuildCards();
}

bool Categories::focusSearch()
{
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
    return true;
}

void Categories::rebuildCards()
{
    if (m_loading) {
        // Before the first summaries there is nothing to build; the spinner stays.
        return; // nothing to show yet
    }
    // The old cards may be in the middle of the click that caused this, so they leave later.
    if (m_cards) {
        // Taking the old widget out of the layout, hiding it and unparenting it clears it from the
        // page at once, while deletion waits for the event loop.
        m_cardsLayout->removeWidget(m_cards);
        m_cards->hide();
        m_cards->setParent(nullptr);
        m_cards->deleteLater();
    }
    m_cards = new QWidget(this);
    m_cards->setObjectName(QStringLiteral("categoryCards"));
    // Cards built from summaries of an older list are shown disabled until the job catches up.
    m_cards->setEnabled(m_model.summariesCurrent());
    auto* layout = new QVBoxLayout(m_cards);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    const QList<CategorySummary> visible = m_model.visible();
    if (visible.isEmpty()) {
        auto* empty = mutedLabel(QString(kNoCategoriesMatch), m_cards);
        empty->setObjectName(QStringLiteral("emptyMessage"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(120);
        layout->addWidget(empty);
    }
    const auto& summaries = m_model.summaries();
    for (const CategorySummary& summary : visible) {
        // The colour index is the card's position in the full summaries, not in the filtered list,
        // so a search does not change a card's colour. Example: with summaries Food, Rent, Travel
        // and only Travel shown, index is 2. A name not found gives summaries.size().
        int index = 0;
        for (; index < summaries.size() && summaries[index].name != summary.name; ++index) {
        }
        layout->addWidget(buildCard(summary, index, m_cards));
    }
    m_cardsLayout->addWidget(m_cards);
}

QWidget* Categories::buildCard(const CategorySummary& summary, int colorIndex, QWidget* parent)
{
    const BasePalette& p = basePalette();
    const QList<QColor>& colors = m_context.theme.chartColors();
    // Wraps around the theme's chart colours: with 7 colours, index 9 takes colour 2. An empty
    // palette falls back to primary.
    const QColor mark = colors.isEmpty() ? p.primary : colors[colorIndex % colors.size()];
    const QString name = summary.name;
    // The model keeps one expanded name, so opening a card closes any other.
    const bool expanded = m_model.expanded() == name;
    const bool ticked = m_model.isSelected(name);

    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("categoryCard"));
    card->setProperty("categoryName", name);
    // Read by the [ticked="true"] rule for the highlighted border.
    card->setProperty("ticked", ticked);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->setSpacing(10);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* check = new QCheckBox(card);
    check->setObjectName(QStringLiteral("mergeCheck"));
    check->setChecked(ticked);
    check->setAccessibleName(QStringLiteral("Select ") + name);
    check->setCursor(Qt::PointingHandCursor);
    row->addWidget(check);

    auto* expand = new QToolButton(card);
    expand->setObjectName(QStringLiteral("expandButton"));
    expand->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expand->setIcon(expandIcon(expanded, mark));
    expand->setIconSize(QSize(40, 18));
    setLiteralText(expand, name);
    expand->setCursor(Qt::PointingHandCursor);
    row->addWidget(expand);

    auto* count = StyledDialog::badge(transactionCountBadge(summary.count), card);
    count->setObjectName(QStringLiteral("transactionCountBadge"));
    row->addWidget(count);
    row->addWidget(openCategoryButton(name, m_context.navigation, card));
    row->addStretch(1);

    auto* spending = new QLabel(spendingText(summary.total), card);
    spending->setObjectName(QStringLiteral("spending"));
    QFont spendingFont = spending->font();
    spendingFont.setPixelSize(15);
    spendingFont.setWeight(QFont::DemiBold);
    spending->setFont(spendingFont);
    row->addWidget(spending);
    row->addSpacing(6);

    // Each ticked card gets its own Merge button, but only when at least two categories are
    // selected.
    const int selected = static_cast<int>(m_model.selection().size());
    if (ticked && selected >= 2) {
        auto* merge =
            smallButton(mergeButtonText(selected), QStringLiteral("mergeButton"), card, QStringLiteral("primary"));
        merge->setIcon(icon(QStringLiteral("git-merge"), p.primaryForeground, 14));
        merge->setAccessibleName(mergeButtonAccessibleName(selected));
        connect(merge, &QPushButton::clicked, this, &Categories::openMerge);
        row->addWidget(merge);
    }
    auto* rename = smallButton(QStringLiteral("Rename"), QStringLiteral("renameButton"), card);
    rename->setIcon(icon(QStringLiteral("pencil"), p.foreground, 14));
    connect(rename, &QPushButton::clicked, this, [this, name] { openRename(name); });
    row->addWidget(rename);
    // A category that cannot be deleted gets a blank widget of the same size instead.
    if (canDeleteCategory(name)) {
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("deleteButton"));
        remove->setIcon(icon(QStringLiteral("trash"), p.destructive, 16));
        remove->setToolTip(QStringLiteral("Delete category"));
        remove->setAccessibleName(QStringLiteral("Delete category"));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setFixedSize(kDeleteButtonSize, kDeleteButtonSize);
        connect(remove, &QToolButton::clicked, this, [this, name] { openDelete(name); });
        row->addWidget(remove);
    } else {
        // Keeps the amounts and buttons of every card in one column.
        auto* gap = new QWidget(card);
        gap->setFixedSize(kDeleteButtonSize, kDeleteButtonSize);
        row->addWidget(gap);
    }
    layout->addLayout(row);

    // Toggling rebuilds the whole list, including this card, which is why rebuildCards defers
    // deleting the old widgets.
    connect(check, &QCheckBox::toggled, this, [this, name](bool on) {
        m_model.setSelected(name, on);
        rebuildCards();
    });
    connect(expand, &QToolButton::clicked, this, [this, name] {
        m_model.toggleExpanded(name);
        rebuildCards();
    });

    // Descriptions are built only for the expanded card.
    if (expanded) {
        layout->addWidget(buildDescriptions(summary, card));
    }
    return card;
}

QWidget* Categories::buildDescriptions(const CategorySummary& summary, QWidget* parent)
{
    const BasePalette& p = basePalette();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("expandedDescriptions"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);

    auto* rule = new QFrame(box);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(css(p.border)));
    layout->addWidget(rule);
    layout->addSpacing(8);

    auto* head = new QHBoxLayout;
    auto* caption = mutedLabel(descriptionsCaption(static_cast<int>(summary.descriptions.size())), box);
    caption->setObjectName(QStringLiteral("descriptionsCaption"));
    QFont captionFont = caption->font();
    captionFont.setPixelSize(11);
    captionFont.setWeight(QFont::DemiBold);
    captionFont.setCapitalization(QFont::AllUppercase);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption->setFont(captionFont);
    head->addWidget(caption);
    head->addStretch(1);
    auto* compact = smallButton(QStringLiteral("Compact Similar"), QStringLiteral("compactButton"), box);
    compact->setIcon(icon(QStringLiteral("wand"), p.foreground, 14));
    const QString name = summary.name;
    connect(compact, &QPushButton::clicked, this, [this, name] { openCompaction(name); });
    head->addWidget(compact);
    layout->addLayout(head);
    layout->addSpacing(4);

    // One row per description in sortedByCount order, each with a hover-revealed Move button and
    // its count.
    for (const DescriptionCount& entry : sortedByCount(summary.descriptions)) {
        auto* row = new QFrame(box);
        row->setObjectName(QStringLiteral("descriptionRow"));
        row->setProperty("description", entry.description);
        // Needed for the descriptionRow:hover rule to react.
        row->setAttribute(Qt::WA_Hover);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 3, 6, 3);
        rowLayout->setSpacing(8);
        auto* text = new QLabel(entry.description, row);
        text->setObjectName(QStringLiteral("descriptionText"));
        text->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(text, 1);
        auto* move = smallButton(QStringLiteral("Move"), QStringLiteral("moveButton"), row);
        move->setIcon(icon(QStringLiteral("arrows-exchange"), p.foreground, 14));
        move->setAccessibleName(QStringLiteral("Move ") + entry.description);
        // Owned by the row; no pointer is kept.
        new HoverReveal(row, move);
        const QString description = entry.description;
        connect(move, &QPushButton::clicked, this, [this, name, description] { openMove(name, description); });
        rowLayout->addWidget(move);
        auto* badge = StyledDialog::badge(descriptionCountBadge(entry.count), row, true);
        badge->setObjectName(QStringLiteral("descriptionCount"));
        badge->setMinimumWidth(44);
        badge->setAlignment(Qt::AlignCenter);
        rowLayout->addWidget(badge);
        layout->addWidget(row);
    }
    return box;
}

void Categories::apply(PageOperation operation)
{
    persistence::TransactionStore& store = m_context.store;
    Notifications& notifications = m_context.notifications;
    // Both outlive every page; the action keeps only the slot it was made with.
    NotificationAction undo{QStringLiteral("Undo"), [action = operation.undo, &store, &notifications] {
                                if (auto outcome = action.run()) {
                                    store.setTransactions(outcome->transactions);
                                    notifications.success(outcome->confirmation);
                                }
                            }};
    // The store is updated before the notification, so Undo always follows an applied change.
    store.setTransactions(operation.transactions);
    notifications.success(operation.message, std::move(undo));
}

void Categories::openMerge()
{
    // The model returns a message when the current selection cannot be merged, and the dialog is
    // not opened.
    if (auto error = m_model.mergeGuard()) {
        m_context.notifications.error(*error);
        return;
    }
    auto* dialog = new StyledDialog(
        QStringLiteral("Merge Categories"),
        QStringLiteral("All transactions from the selected categories will be reassigned to the target category."),
        this);
    dialog->setObjectName(QStringLiteral("mergeDialog"));
    dialog->body()->addWidget(StyledDialog::fieldLabel(QStringLiteral("Merging:"), dialog));
    auto* badges = new QGridLayout;
    badges->setHorizontalSpacing(6);
    badges->setVerticalSpacing(6);
    const QStringList selection = m_model.selection();
    for (int i = 0; i < selection.size(); ++i) {
        auto* badge = StyledDialog::badge(selection[i], dialog);
        badge->setObjectName(QStringLiteral("mergingBadge"));
        // Four badges per grid row: selection index 5 lands at row 1, column 1. The stretch in
        // column 4 keeps them packed to the left.
        badges->addWidget(badge, i / 4, i % 4, Qt::AlignLeft);
    }
    badges->setColumnStretch(4, 1);
    dialog->body()->addLayout(badges);
    dialog->body()->addSpacing(4);
    dialog->body()->addWidget(StyledDialog::fieldLabel(QStringLiteral("Keep as:"), dialog));
    auto* target = categoryPicker(QStringLiteral("mergeTarget"), dialog);
    for (const QString& name : selection) {
        const CategorySummary* summary = findSummary(m_model.summaries(), name);
        // A name with no summary is listed with a count of 0.
        target->addItem(categoryOptionText(name, summary ? summary->count : 0), name);
    }
    // If the default target is not in the selection, indexOf gives -1, no item is chosen, and the
    // placeholder shows.
    target->setCurrentIndex(static_cast<int>(selection.indexOf(m_model.defaultMergeTarget())));
    dialog->body()->addWidget(target);

    auto* cancel = dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto* merge = dialog->addButton(QStringLiteral("Merge"), QStringLiteral("mergeConfirm"), QStringLiteral("primary"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    connect(merge, &QPushButton::clicked, this, [this, dialog, target] {
        const QString chosen = target->currentData().toString();
        // With nothing chosen, the dialog stays open and nothing is merged.
        if (chosen.isEmpty()) {
            return;
        }
        // The dialog closes even when the model returns no operation; only a returned operation is
        // applied.
        auto operation = m_model.merge(chosen);
        dialog->close();
        if (operation) {
            apply(std::move(*operation));
        }
    });
    dialog->open();
}

void Categories::openRename(const QString& name)
{
    auto* dialog = new StyledDialog(QStringLiteral("Rename Category"), renameDescription(name), this);
    dialog->setObjectName(QStringLiteral("renameDialog"));
    auto* input = new QLineEdit(name, dialog);
    input->setObjectName(QStringLiteral("renameInput"));
    input->setPlaceholderText(QStringLiteral("New category name"));
    input->setAccessibleName(QStringLiteral("New category name"));
    dialog->body()->addWidget(input);
    auto* cancel = dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto* rename =
        dialog->addButton(QStringLiteral("Rename"), QStringLiteral("renameConfirm"), QStringLiteral("primary"));
    // Rename is enabled only for text that is not blank after trimming. It is checked once now for
    // the prefilled name, then on each edit.
    auto enable = [rename, input] { rename->setEnabled(!input->text().trimmed().isEmpty()); };
    enable();
    connect(input, &QLineEdit::textChanged, rename, enable);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    auto act = [this, dialog, input, name] {
        auto operation = m_model.rename(name, input->text());
        dialog->close();
        if (operation) {
            apply(std::move(*operation));
        }
    };
    connect(rename, &QPushButton::clicked, this, act);
    // Enter in the field runs the same action as the button.
    connect(input, &QLineEdit::returnPressed, this, act);
    dialog->open();
    // Focus is set after open, so the field is focused in the shown dialog.
    input->setFocus(Qt::OtherFocusReason);
}

void Categories::openDelete(const QString& name)
{
    const CategorySummary* summary = findSummary(m_model.summaries(), name);
    // A category with no summary is described with a count of 0.
    auto* dialog = new StyledDialog(deleteTitle(name), deleteText(summary ? summary->count : 0), this);
    dialog->setObjectName(QStringLiteral("deleteDialog"));
    auto* cancel = dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto* remove =
        dialog->addButton(QStringLiteral("Delete"), QStringLiteral("deleteConfirm"), QStringLiteral("destructive"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    connect(remove, &QPushButton::clicked, this, [this, dialog, name] {
        // Unlike the other actions, remove always returns an operation, so it is always applied.
        auto operation = m_model.remove(name);
        dialog->close();
        apply(std::move(operation));
    });
    dialog->open();
}

void Categories::openMove(const QString& category, const QString& description)
{
    auto* dialog = new StyledDialog(QStringLiteral("Move Description"), moveText(description, category), this);
    dialog->setObjectName(QStringLiteral("moveDialog"));
    auto* matches = new QHBoxLayout;
    matches->addWidget(StyledDialog::fieldLabel(QStringLiteral("Transactions:"), dialog));
    auto* badge =
        StyledDialog::badge(moveMatchBadge(moveMatchCount(m_model.transactions(), description, category)), dialog);
    badge->setObjectName(QStringLiteral("moveMatchBadge"));
    matches->addWidget(badge);
    matches->addStretch(1);
    dialog->body()->addLayout(matches);
    dialog->body()->addWidget(StyledDialog::fieldLabel(QStringLiteral("Move to category:"), dialog));
    auto* target = categoryPicker(QStringLiteral("moveTarget"), dialog);
    for (const CategorySummary& summary : moveTargets(m_model.summaries(), category)) {
        target->addItem(categoryOptionText(summary.name, summary.count), summary.name);
    }
    // Starts with no target; Move stays disabled until a target is picked.
    target->setCurrentIndex(-1);
    dialog->body()->addWidget(target);
    auto* cancel = dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto* move = dialog->addButton(QStringLiteral("Move"), QStringLiteral("moveConfirm"), QStringLiteral("primary"));
    move->setEnabled(false);
    connect(target, &QComboBox::currentIndexChanged, move,
            [move, target] { move->setEnabled(target->currentIndex() >= 0); });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    connect(move, &QPushButton::clicked, this, [this, dialog, target, category, description] {
        auto operation = m_model.move(description, category, target->currentData().toString());
        dialog->close();
        if (operation) {
            apply(std::move(*operation));
        }
    });
    dialog->open();
}

void Categories::openCompaction(const QString& category)
{
    const CategorySummary* summary = findSummary(m_model.summaries(), category);
    // The session is opened over the category's description counts, or an empty set if it has no
    // summary. When none is returned, there is nothing to compact and only an info notification is
    // shown.
    auto session = CompactionSession::open(category, summary ? summary->descriptions : DescriptionCounts{});
    if (!session) {
        m_context.notifications.info(QString(kNothingToCompact));
        return;
    }
    auto* dialog = new CompactionDialog(std::move(*session), this);
    connect(dialog, &CompactionDialog::compactRequested, this, [this, dialog] {
        // The model builds the operation from the session as edited in the dialog.
        auto operation = m_model.compact(dialog->session());
        dialog->close();
        if (operation) {
            apply(std::move(*operation));
        }
    });
    dialog->open();
}

} // namespace ui
