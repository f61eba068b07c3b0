#include "ui/components/AutoCategorizeDialog.h"

#include "analysis/Formats.h"
#include "ui/components/Cards.h"
#include "ui/components/CategoryInputParts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

using categorization::AutoCategorizeReview;

namespace {

// Cards are built this many at a time, as the list is scrolled towards its end.
constexpr int kCardBatch = 30;

const QColor kSuccessText(0x15, 0x80, 0x3d);
const QColor kSuccessFill(0xf0, 0xfd, 0xf4);
const QColor kSuccessBorder(0xbb, 0xf7, 0xd0);
const QColor kWarningText(0x92, 0x40, 0x0e);
const QColor kWarningFill(0xff, 0xfb, 0xeb);
const QColor kWarningBorder(0xfd, 0xe6, 0x8a);
const QColor kWarningIcon(0xd9, 0x77, 0x06);

QString css(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

QPushButton* plainButton(const QString& text, const QString& objectName, const QString& variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("variant", variant);
    // Enter belongs to the category input, never to a button of the dialog.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QToolButton* iconButton(const QString& iconName, const QString& objectName, const QString& tip, QWidget* parent)
{
    auto* button = categoryInputButton(iconName, objectName, tip, parent);
    button->setProperty("variant", QStringLiteral("outline"));
    button->setFixedSize(34, 34);
    button->setIconSize(QSize(16, 16));
    return button;
}

// A figure with its caption, e.g. "12" over "Categorized".
QFrame* tile(const QString& objectName, const QString& caption, const QColor& color, QLabel** value, QWidget* parent)
{
    const BasePalette& p = basePalette();
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                             .arg(objectName, css(p.muted), css(p.border)));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(2);
    *value = textLabel(QString(), frame, 24, true, color);
    (*value)->setObjectName(objectName + QStringLiteral("Value"));
    (*value)->setAlignment(Qt::AlignCenter);
    layout->addWidget(*value);
    auto* text = textLabel(caption, frame, 12, false, p.mutedForeground);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return frame;
}

QLabel* messageBox(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel#%1 { background: %2; color: %3; border: 1px solid %4;"
                                        " border-radius: 10px; padding: 10px 12px; font-weight: 600; }")
                             .arg(objectName, css(kSuccessFill), css(kSuccessText), css(kSuccessBorder)));
    return label;
}

} // namespace

// One remaining entry: the line, why it was left, its suggestion, and the hand input.
class ReviewEntryCard final : public QFrame
{
public:
    ReviewEntryCard(const AutoCategorizeReview::Entry& entry, AutoCategorizeDialog* dialog, QWidget* parent)
        : QFrame(parent)
        , m_dialog(dialog)
        , m_key(entry.key)
    {
        const BasePalette& p = basePalette();
        const core::Transaction& t = entry.failed.transaction;
        setObjectName(QStringLiteral("reviewEntry"));
        // A sheet of its own: the page's rules reach into a dialog opened over it, and only a widget's
        // own sheet always wins over them.
        setStyleSheet(QStringLiteral("QFrame#reviewEntry { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                     "QFrame#reviewEntry QLabel { background: transparent; }"
                                     "QFrame#reviewEntry QToolButton { padding: 0; }")
                          .arg(css(p.card), css(p.border)));
        setProperty("key", QVariant::fromValue(entry.key));
        setProperty("transactionId", t.id());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(8);

        auto* top = new QHBoxLayout;
        top->setSpacing(10);
        auto* description = new ElidedLabel(t.description(), this, 14, true);
        description->setObjectName(QStringLiteral("entryDescription"));
        top->addWidget(description, 1);
        auto* amount = textLabel(analysis::formatCurrency(std::abs(t.amount())), this, 14, true);
        amount->setObjectName(QStringLiteral("entryAmount"));
        top->addWidget(amount);
        layout->addLayout(top);

        auto* facts = new QHBoxLayout;
        facts->setSpacing(8);
        auto* date = StyledDialog::badge(analysis::formatDate(t.date()), this, true);
        date->setObjectName(QStringLiteral("entryDate"));
        facts->addWidget(date);
        facts->addSpacing(4);
        facts->addWidget(iconLabel(QStringLiteral("alert-triangle"), kWarningIcon, 14, this));
        auto* reason = textLabel(entry.failed.reason, this, 12, false, p.mutedForeground);
        reason->setObjectName(QStringLiteral("entryReason"));
        reason->setWordWrap(true);
        facts->addWidget(reason, 1);
        layout->addLayout(facts);

        if (const std::optional<QString> badge = AutoCategorizeReview::suggestionBadge(entry.failed)) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(textLabel(QStringLiteral("Suggested:"), this, 13, false, p.mutedForeground));
            auto* suggestion = StyledDialog::badge(*badge, this);
            suggestion->setObjectName(QStringLiteral("suggestionBadge"));
            row->addWidget(suggestion);
            row->addStretch(1);
            auto* accept = plainButton(QStringLiteral("Accept Suggestion"), QStringLiteral("acceptSuggestion"),
                                       QStringLiteral("primary"), this);
            accept->setIcon(icon(QStringLiteral("check"), p.primaryForeground, 14));
            const quint64 key = m_key;
            connect(accept, &QPushButton::clicked, dialog, [dialog, key] { dialog->acceptSuggestion(key); });
            row->addWidget(accept);
            layout->addLayout(row);
        }

        m_manual = plainButton(QStringLiteral("Set Category Manually"), QStringLiteral("setCategoryManually"),
                               QStringLiteral("outline"), this);
        m_manual->setIcon(icon(QStringLiteral("pencil"), p.foreground, 14));
        {
            const quint64 key = m_key;
            connect(m_manual, &QPushButton::clicked, dialog, [dialog, key] { dialog->startEditing(key); });
        }
        auto* manualRow = new QHBoxLayout;
        manualRow->addWidget(m_manual);
        manualRow->addStretch(1);
        layout->addLayout(manualRow);

        m_editor = new QWidget(this);
        m_editor->setObjectName(QStringLiteral("manualEditor"));
        auto* editor = new QVBoxLayout(m_editor);
        editor->setContentsMargins(0, 0, 0, 0);
        editor->setSpacing(4);
        auto* inputRow = new QHBoxLayout;
        inputRow->setSpacing(6);
        m_input = new QLineEdit(m_editor);
        m_input->setObjectName(QStringLiteral("manualCategoryInput"));
        m_input->setPlaceholderText(QStringLiteral("Enter category..."));
        m_input->setAccessibleName(QStringLiteral("Category"));
        m_input->installEventFilter(this);
        connect(m_input, &QLineEdit::textEdited, dialog, [dialog](const QString& text) { dialog->setInput(text); });
        inputRow->addWidget(m_input, 1);
        auto* confirm = iconButton(QStringLiteral("check"), QStringLiteral("confirmManualCategory"),
                                   QStringLiteral("Save"), m_editor);
        auto* cancel =
            iconButton(QStringLiteral("x"), QStringLiteral("cancelManualCategory"), QStringLiteral("Cancel"), m_editor);
        connect(confirm, &QToolButton::clicked, dialog, [dialog] { dialog->confirmInput(); });
        connect(cancel, &QToolButton::clicked, dialog, [dialog] { dialog->cancelEditing(); });
        inputRow->addWidget(confirm);
        inputRow->addWidget(cancel);
        editor->addLayout(inputRow);
        m_suggestions = new QFrame(m_editor);
        m_suggestions->setObjectName(QStringLiteral("manualSuggestions"));
        m_suggestions->setStyleSheet(
            QStringLiteral("QFrame#manualSuggestions { background: %1; border: 1px solid %2; border-radius: 8px; }"
                           "QFrame#manualSuggestions QPushButton { text-align: left; border-radius: 6px;"
                           " padding: 5px 8px; }")
                .arg(css(p.popover), css(p.border)));
        auto* suggestions = new QVBoxLayout(m_suggestions);
        suggestions->setContentsMargins(4, 4, 4, 4);
        suggestions->setSpacing(0);
        m_suggestions->hide();
        editor->addWidget(m_suggestions);
        m_editor->hide();
        layout->addWidget(m_editor);
    }

    quint64 key() const { return m_key; }

    void showEditing(bool editing, const QString& text)
    {
        m_manual->setVisible(!editing);
        m_editor->setVisible(editing);
        if (editing) {
            m_input->setText(text);
            m_input->setFocus(Qt::OtherFocusReason);
        } else {
            showSuggestions({});
        }
    }

    void showSuggestions(const QStringList& names)
    {
        AutoCategorizeDialog* dialog = m_dialog;
        fillCategorySuggestions(m_suggestions, names, QStringLiteral("manualSuggestion"), dialog,
                                [dialog](const QString& name) { dialog->pickSuggestion(name); });
        m_suggestions->setVisible(!names.isEmpty());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_input && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                m_dialog->confirmInput();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                // Closes the input, not the dialog.
                m_dialog->cancelEditing();
                return true;
            }
        }
        return QFrame::eventFilter(watched, event);
    }

private:
    AutoCategorizeDialog* m_dialog;
    quint64 m_key;
    QPushButton* m_manual = nullptr;
    QWidget* m_editor = nullptr;
    QLineEdit* m_input = nullptr;
    QFrame* m_suggestions = nullptr;
};

AutoCategorizeDialog::AutoCategorizeDialog(QWidget* parent)
    : StyledDialog(QStringLiteral("Auto-Categorization Results"), QString(), parent)
{
    const BasePalette& p = basePalette();
    setObjectName(QStringLiteral("autoCategorizeDialog"));
    setMinimumWidth(640);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    tiles->addWidget(
        tile(QStringLiteral("tileCategorized"), QStringLiteral("Categorized"), kSuccessText, &m_categorizedValue, this),
        1);
    tiles->addWidget(
        tile(QStringLiteral("tileRemaining"), QStringLiteral("Remaining"), kWarningIcon, &m_remainingValue, this), 1);
    tiles->addWidget(
        tile(QStringLiteral("tileTrainingData"), QStringLiteral("Training Data"), p.primary, &m_trainingValue, this),
        1);
    body()->addLayout(tiles);

    m_success = messageBox(QStringLiteral("successMessage"), this);
    body()->addWidget(m_success);
    m_allDone = messageBox(QStringLiteral("allDoneMessage"), this);
    body()->addWidget(m_allDone);

    m_warning = new QFrame(this);
    m_warning->setObjectName(QStringLiteral("notEnoughData"));
    m_warning->setStyleSheet(
        QStringLiteral("QFrame#notEnoughData { background: %1; border: 1px solid %2; border-radius: 10px; }"
                       "QFrame#notEnoughData QLabel { background: transparent; }")
            .arg(css(kWarningFill), css(kWarningBorder)));
    auto* warning = new QVBoxLayout(m_warning);
    warning->setContentsMargins(14, 12, 14, 12);
    warning->setSpacing(4);
    auto* warningTitle = textLabel(QStringLiteral("⚠ Not Enough Training Data"), m_warning, 14, true, kWarningText);
    warningTitle->setObjectName(QStringLiteral("notEnoughDataTitle"));
    warning->addWidget(warningTitle);
    m_warningDetail = textLabel(QString(), m_warning, 13, false, kWarningText);
    m_warningDetail->setObjectName(QStringLiteral("notEnoughDataDetail"));
    m_warningDetail->setWordWrap(true);
    warning->addWidget(m_warningDetail);
    body()->addWidget(m_warning);

    m_heading = textLabel(QString(), this, 15, true);
    m_heading->setObjectName(QStringLiteral("reviewHeading"));
    body()->addWidget(m_heading);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("reviewScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; border: none; }")
            .arg(css(p.card)));
    m_list = new QWidget(m_scroll);
    m_list->setObjectName(QStringLiteral("reviewList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 6, 0);
    m_listLayout->setSpacing(10);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    body()->addWidget(m_scroll, 1);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &AutoCategorizeDialog::fillList);
    connect(bar, &QScrollBar::rangeChanged, this, &AutoCategorizeDialog::fillList);

    m_close = addButton(QStringLiteral("Close"), QStringLiteral("closeButton"), QStringLiteral("primary"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    rebuild();
}

QWidget* AutoCategorizeDialog::card(quint64 key) const
{
    return m_cards.value(key);
}

void AutoCategorizeDialog::setResult(std::optional<categorization::AutoCategorizeResult> result)
{
    m_review.setResult(std::move(result));
    rebuild();
}

void AutoCategorizeDialog::setAllCategories(const QStringList& names)
{
    m_review.setAllCategories(names);
    if (m_review.editing()) {
        if (ReviewEntryCard* c = m_cards.value(*m_review.editing())) {
            c->showSuggestions(m_review.inputSuggestions());
        }
    }
}

void AutoCategorizeDialog::acceptSuggestion(quint64 key)
{
    settle(m_review.acceptSuggestion(key));
}

void AutoCategorizeDialog::startEditing(quint64 key)
{
    m_review.startEditing(key);
    updateEditing();
}

void AutoCategorizeDialog::cancelEditing()
{
    m_review.cancelEditing();
    updateEditing();
}

void AutoCategorizeDialog::setInput(const QString& text)
{
    m_review.setInput(text);
    if (m_review.editing()) {
        if (ReviewEntryCard* c = m_cards.value(*m_review.editing())) {
            c->showSuggestions(m_review.inputSuggestions());
        }
    }
}

void AutoCategorizeDialog::confirmInput()
{
    settle(m_review.confirmInput());
}

void AutoCategorizeDialog::pickSuggestion(const QString& name)
{
    settle(m_review.pickSuggestion(name));
}

void AutoCategorizeDialog::settle(const QList<categorization::CategoryUpdate>& updates)
{
    if (updates.isEmpty()) {
        return;
    }
    // The review has moved on before the host hears of it, so whatever the host does in return
    // sees the entries gone.
    dropSettledCards();
    updateTexts();
    updateEditing();
    fillList();
    for (const categorization::CategoryUpdate& update : updates) {
        if (m_onUpdate) {
            m_onUpdate(update.id, update.category);
        }
    }
}

void AutoCategorizeDialog::rebuild()
{
    for (ReviewEntryCard* c : std::as_const(m_cards)) {
        c->hide();
        c->setParent(nullptr);
        c->deleteLater();
    }
    m_cards.clear();
    m_shownEditing.reset();
    updateTexts();
    fillList();
    if (m_review.showsReviewList()) {
        m_scroll->setMinimumHeight(320);
        const QWidget* top = parentWidget() ? parentWidget()->window() : nullptr;
        const int room = top ? top->height() - 80 : 760;
        resize(std::max(width(), 680), std::clamp(room, 480, 760));
    } else {
        m_scroll->setMinimumHeight(0);
        adjustSize();
    }
}

void AutoCategorizeDialog::updateTexts()
{
    const std::optional<categorization::AutoCategorizeResult>& result = m_review.result();
    descriptionLabel()->setText(m_review.description());
    descriptionLabel()->setVisible(result.has_value());
    m_categorizedValue->setText(result ? QString::number(result->categorized) : QString());
    m_remainingValue->setText(QString::number(m_review.remaining().size()));
    m_trainingValue->setText(result ? QString::number(result->trainingDataCount) : QString());
    m_success->setText(m_review.successMessage());
    m_success->setVisible(!m_success->text().isEmpty());
    m_allDone->setText(m_review.allDoneMessage());
    m_allDone->setVisible(!m_allDone->text().isEmpty());
    m_warningDetail->setText(m_review.notEnoughDataDetail());
    m_warning->setVisible(m_review.showsNotEnoughData());
    m_heading->setText(m_review.reviewHeading());
    m_heading->setVisible(m_review.showsReviewList());
    m_scroll->setVisible(m_review.showsReviewList());
    m_close->setText(m_review.closeLabel());
    if (!m_review.showsReviewList() && m_scroll->minimumHeight() > 0) {
        // The list has gone: the dialog shrinks to what is left.
        m_scroll->setMinimumHeight(0);
        adjustSize();
    }
}

void AutoCategorizeDialog::updateEditing()
{
    const std::optional<quint64> editing = m_review.editing();
    if (m_shownEditing && m_shownEditing != editing) {
        if (ReviewEntryCard* c = m_cards.value(*m_shownEditing)) {
            c->showEditing(false, QString());
        }
    }
    m_shownEditing = editing;
    if (editing) {
        if (ReviewEntryCard* c = m_cards.value(*editing)) {
            c->showEditing(true, m_review.input());
            c->showSuggestions(m_review.inputSuggestions());
            m_scroll->ensureWidgetVisible(c, 0, 10);
        }
    }
}

void AutoCategorizeDialog::fillList()
{
    if (!m_review.showsReviewList()) {
        return;
    }
    const QList<AutoCategorizeReview::Entry>& remaining = m_review.remaining();
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // A screenful ahead of what is shown; the first batch before anything is laid out.
    const bool wanted =
        m_cards.isEmpty() || bar->maximum() - bar->value() < std::max(m_scroll->viewport()->height(), 400);
    if (!wanted || m_cards.size() >= remaining.size()) {
        return;
    }
    const qsizetype end = std::min<qsizetype>(remaining.size(), m_cards.size() + kCardBatch);
    for (qsizetype i = m_cards.size(); i < end; ++i) {
        auto* c = new ReviewEntryCard(remaining.at(i), this, m_list);
        // Before the closing stretch.
        m_listLayout->insertWidget(m_listLayout->count() - 1, c);
        m_cards.insert(c->key(), c);
    }
}

void AutoCategorizeDialog::dropSettledCards()
{
    QSet<quint64> open;
    for (const AutoCategorizeReview::Entry& e : m_review.remaining()) {
        open.insert(e.key);
    }
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (open.contains(it.key())) {
            ++it;
            continue;
        }
        ReviewEntryCard* c = it.value();
        // It may hold the button being handled.
        c->hide();
        m_listLayout->removeWidget(c);
        c->setParent(nullptr);
        c->deleteLater();
        if (m_shownEditing == it.key()) {
            m_shownEditing.reset();
        }
        it = m_cards.erase(it);
    }
}

void AutoCategorizeDialog::showEvent(QShowEvent* event)
{
    StyledDialog::showEvent(event);
    updateEditing();
}

} // namespace ui
