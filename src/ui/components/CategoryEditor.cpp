/*
 * Implements the inline editor as a two-page stacked layout: page 0 is the category badge, page 1
 * the input with confirm and cancel buttons, built lazily by ensureEditingPart. startEditing fills
 * the input and switches pages; Enter, the confirm button, a picked suggestion and a focus loss
 * after kFocusLossCommitMs all lead to commitValue. commitValue lets categorization::editorCommit
 * choose between discarding, handing the value to the update handler, or asking through a dialog
 * whose answer goes to answerBulk. endEditing is the common way back to the badge, stopping the
 * focus timer and hiding the suggestion list, a frame on the window that this editor positions and
 * deletes.
 */
#include "ui/components/CategoryEditor.h"

#include "categorization/CategoryEditing.h"
#include "ui/components/ButtonText.h"
#include "ui/components/CategoryInputParts.h"
#include "ui/components/StyledDialog.h"
#include "ui/theme/AppStyle.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace ui {

namespace {
// Fixes the size at 28 by 28 pixels on top of what categoryInputButton makes.
QToolButton* iconButton(const QString& iconName, const QString& objectName, const QString& tip, QWidget* parent)
{
    auto* button = categoryInputButton(iconName, objectName, tip, parent);
    button->setFixedSize(28, 28);
    return button;
}
} // namespace

CategoryEditor::CategoryEditor(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("categoryEditor"));
    // The check keeps a late firing from committing once editing has ended.
    m_focusLossTimer = core::TimerSource::current().create(this, [this] {
        if (m_editing) {
            commitValue(m_input->text());
        }
    });
    // Page order is relied on by setCurrentIndex: index 0 is the badge page added below, index 1
    // the editing part added by ensureEditingPart.
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto* rest = new QWidget(this);
    auto* restLayout = new QHBoxLayout(rest);
    restLayout->setContentsMargins(0, 0, 0, 0);
    m_badge = new QPushButton(rest);
    m_badge->setObjectName(QStringLiteral("categoryBadge"));
    m_badge->setCursor(Qt::PointingHandCursor);
    m_badge->setToolTip(QStringLiteral("Edit category"));
    // Its look, and the input's, come from the application's style sheet: a table holds many editors,
    // and a style sheet of their own would be parsed once for each.
    restLayout->addWidget(m_badge, 0, Qt::AlignLeft | Qt::AlignVCenter);
    restLayout->addStretch(1);
    connect(m_badge, &QPushButton::clicked, this, &CategoryEditor::startEditing);
    m_stack->addWidget(rest);

    // The editing part is made when editing first starts: a table holds an editor on every row,
    // and most of them are never opened. Until then sizeHint and minimumSizeHint count it in as the
    // stack would, so that an editor takes the same room whether or not it has been opened.

    updateBadge();
}

QWidget* CategoryEditor::makeEditingPart(QWidget* parent)
{
    // Static and given any parent, so editingPartSizes can build a throwaway copy to measure; the
    // object names are how ensureEditingPart finds the pieces again.
    auto* editing = new QWidget(parent);
    auto* editLayout = new QHBoxLayout(editing);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(4);
    auto* input = new QLineEdit(editing);
    input->setObjectName(QStringLiteral("categoryInput"));
    input->setPlaceholderText(QStringLiteral("Enter category..."));
    input->setAccessibleName(QStringLiteral("Category"));
    editLayout->addWidget(input, 1);
    editLayout->addWidget(
        iconButton(QStringLiteral("check"), QStringLiteral("confirmCategory"), QStringLiteral("Save"), editing));
    editLayout->addWidget(
        iconButton(QStringLiteral("x"), QStringLiteral("cancelCategory"), QStringLiteral("Cancel"), editing));
    return editing;
}

std::pair<QSize, QSize> CategoryEditor::editingPartSizes()
{
    // Measured on a part of its own, styled as the editors' parts are; again when the application's
    // style sheet, which sets the input's and the buttons' sizes, has changed.
    static QString measuredSheet;
    static std::optional<std::pair<QSize, QSize>> sizes;
    const QString sheet = qApp->styleSheet();
    // The cached sizes and the sheet they were measured under are function statics shared by every
    // editor, so a restyle costs one new measurement at the next hint request.
    if (!sizes || sheet != measuredSheet) {
        QWidget probe;
        QWidget* part = makeEditingPart(&probe);
        // Polishing applies the application style sheet before the hints are read; otherwise they
        // would be an unstyled widget's.
        part->ensurePolished();
        sizes = {part->sizeHint(), part->minimumSizeHint()};
        measuredSheet = sheet;
    }
    return *sizes;
}

QSize CategoryEditor::sizeHint() const
{
    const QSize own = QWidget::sizeHint();
    // Once the part exists the stack already counts it; before, the measured hint widens this one,
    // e.g. a 60-pixel badge page against a 200-pixel part gives 200.
    return m_input ? own : own.expandedTo(editingPartSizes().first);
}

QSize CategoryEditor::minimumSizeHint() const
{
    const QSize own = QWidget::minimumSizeHint();
    return m_input ? own : own.expandedTo(editingPartSizes().second);
}

void CategoryEditor::ensureEditingPart()
{
    if (m_input) {
        return;
    }
    QWidget* editing = makeEditingPart(this);
    // These lookups rely on the object names set in makeEditingPart.
    m_input = editing->findChild<QLineEdit*>(QStringLiteral("categoryInput"));
    m_confirm = editing->findChild<QToolButton*>(QStringLiteral("confirmCategory"));
    m_cancel = editing->findChild<QToolButton*>(QStringLiteral("cancelCategory"));
    // The filter routes the input's Enter, Escape and focus loss to eventFilter.
    m_input->installEventFilter(this);
    m_stack->addWidget(editing);
    connect(m_confirm, &QToolButton::clicked, this, &CategoryEditor::commit);
    connect(m_cancel, &QToolButton::clicked, this, &CategoryEditor::cancel);
    // textEdited, not textChanged, so setText calls from startEditing or a picked suggestion do
    // not refresh the list.
    connect(m_input, &QLineEdit::textEdited, this, &CategoryEditor::updateSuggestions);
}

CategoryEditor::~CategoryEditor()
{
    // Being a QPointer, it is already null if the window deleted the frame first, and deleting
    // null does nothing.
    delete m_suggestions; // lives on the window, not on this widget
}

void CategoryEditor::setTransaction(const core::Transaction& transaction)
{
    m_transaction = transaction;
    updateBadge();
}

void CategoryEditor::updateBadge()
{
    setLiteralText(m_badge, m_transaction.category());
    m_badge->setAccessibleName(QStringLiteral("Category: ") + m_transaction.category());
}

void CategoryEditor::startEditing()
{
    ensureEditingPart();
    // Set before the input is filled, because updateSuggestions below offers nothing while not
    // editing.
    m_editing = true;
    m_input->setText(m_transaction.category());
    m_stack->setCurrentIndex(1);
    m_input->setFocus(Qt::OtherFocusReason);
    m_input->selectAll();
    updateSuggestions();
}

void CategoryEditor::commit()
{
    ensureEditingPart();
    commitValue(m_input->text());
}

void CategoryEditor::cancel()
{
    endEditing(true);
}

void CategoryEditor::commitValue(const QString& value)
{
    // Stopped first so a pending focus-loss commit cannot run after this one.
    m_focusLossTimer->stop();
    const QString current = m_transaction.category();
    // Whether a bulk handler is set is one of editorCommit's inputs, with the typed and current
    // values.
    switch (categorization::editorCommit(value, current, static_cast<bool>(m_onBulkUpdate))) {
    case categorization::EditorCommit::Discard:
        endEditing(true);
        return;
    case categorization::EditorCommit::Update: {
        // The id is taken before editing ends and the handler is called last, so nothing of this
        // editor is touched after the host reacts.
        const QString id = m_transaction.id();
        // false keeps the committed value in the input instead of reverting it to the old
        // category.
        endEditing(false);
        if (m_onUpdate) {
            m_onUpdate(id, value);
        }
        return;
    }
    case categorization::EditorCommit::AskForBulk:
        // The value waits in m_pending until answerBulk; the editor stays in editing mode while
        // the dialog is open.
        m_pending = value;
        showBulkDialog();
        return;
    }
}

void CategoryEditor::endEditing(bool restoreInput)
{
    m_focusLossTimer->stop();
    m_editing = false;
    // m_input is null if editing never started, e.g. cancel on an editor never opened.
    if (restoreInput && m_input) {
        m_input->setText(m_transaction.category());
    }
    if (m_suggestions) {
        m_suggestions->hide();
    }
    m_stack->setCurrentIndex(0);
}

void CategoryEditor::showBulkDialog()
{
    if (m_bulkDialog) {
        return; // a second commit (e.g. the focus the dialog took) while it is open asks nothing new
    }
    // The question is about the value chosen: the list that offered it goes.
    if (m_suggestions) {
        m_suggestions->hide();
    }
    // open() shows the dialog window-modal and returns at once, so the answer arrives through the
    // button connections below.
    auto* dialog = new StyledDialog(
        QStringLiteral("Apply to Similar Transactions?"),
        QStringLiteral("Do you want to update the category for all transactions with the description:"), this);
    dialog->setObjectName(QStringLiteral("applySimilarDialog"));
    auto* box = new QLabel(m_transaction.description(), dialog);
    box->setObjectName(QStringLiteral("applySimilarDescription"));
    box->setTextFormat(Qt::PlainText);
    box->setWordWrap(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setFont(QFont(monospaceFontFamily(), 10));
    box->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px;"
                                      " padding: 10px 12px; font-size: 13px; }")
                           .arg(basePalette().muted.name(), basePalette().border.name()));
    dialog->body()->addWidget(box);
    auto* only = dialog->addButton(QStringLiteral("Only This One"), QStringLiteral("onlyThisOne"));
    auto* all = dialog->addButton(QStringLiteral("Apply to All Similar"), QStringLiteral("applyToAllSimilar"),
                                  QStringLiteral("primary"));
    connect(only, &QPushButton::clicked, this, [this] { answerBulk(false); });
    connect(all, &QPushButton::clicked, this, [this] { answerBulk(true); });
    m_bulkDialog = dialog;
    dialog->open();
}

void CategoryEditor::answerBulk(bool all)
{
    // Copied before the dialog closes and editing ends, so the handler gets the values as they
    // stood when the question was asked.
    const QString id = m_transaction.id();
    const QString description = m_transaction.description();
    const QString category = m_pending;
    if (m_bulkDialog) {
        m_bulkDialog->close();
    }
    // The input keeps the pending value.
    m_input->setText(category);
    endEditing(false);
    // If the chosen handler is unset, the answer only ends editing and nothing is written.
    if (all) {
        if (m_onBulkUpdate) {
            m_onBulkUpdate(description, category);
        }
    } else if (m_onUpdate) {
        m_onUpdate(id, category);
    }
}

QStringList CategoryEditor::suggestions() const
{
    QStringList shown;
    // Empty unless the list exists and is visible; names are read through literalText, the
    // unescaped form, not button->text().
    if (m_suggestions && m_suggestions->isVisible()) {
        for (auto* button : m_suggestions->findChildren<QPushButton*>(QStringLiteral("categorySuggestion"))) {
            shown << literalText(button);
        }
    }
    return shown;
}

void CategoryEditor::updateSuggestions()
{
    const QStringList names =
        m_editing ? categorization::categorySuggestions(m_allCategories, m_input->text(), m_transaction.category())
                  : QStringList();
    if (names.isEmpty()) {
        if (m_suggestions) {
            m_suggestions->hide();
        }
        return;
    }
    const BasePalette& p = basePalette();
    if (!m_suggestions) {
        // Created on first need as a child of the window, not of this widget, so it can overlap
        // neighbouring cells.
        m_suggestions = new QFrame(window());
        m_suggestions->setObjectName(QStringLiteral("categorySuggestions"));
        m_suggestions->setStyleSheet(
            QStringLiteral("QFrame#categorySuggestions { background: %1; border: 1px solid %2; border-radius: 8px; }"
                           "QPushButton { text-align: left; border-radius: 6px; padding: 5px 8px; }")
                .arg(p.popover.name(), p.border.name()));
        auto* layout = new QVBoxLayout(m_suggestions);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(0);
    }
    // A picked name goes into the input and is committed at once, through the same editorCommit
    // decision as Enter.
    fillCategorySuggestions(m_suggestions, names, QStringLiteral("categorySuggestion"), this,
                            [this](const QString& name) {
                                m_input->setText(name);
                                commitValue(name);
                            });
    placeSuggestions();
    m_suggestions->show();
    m_suggestions->raise();
}

void CategoryEditor::placeSuggestions()
{
    if (!m_suggestions) {
        return;
    }
    // Just under the input's bottom-left corner with a 4-pixel gap, mapped into window coordinates
    // because the frame is a window child.
    const QPoint below = m_input->mapTo(window(), QPoint(0, m_input->height() + 4));
    // At least 180 pixels: a 120-pixel input gets a 180-pixel list, a 250-pixel one a 250-pixel
    // list.
    m_suggestions->setFixedWidth(std::max(m_input->width(), 180));
    m_suggestions->adjustSize();
    m_suggestions->move(below);
}

bool CategoryEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Returning true consumes the key, so the input does not handle it further.
                commit();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                cancel();
                return true;
            }
            break;
        }
        case QEvent::FocusOut:
            if (m_editing) {
                // Delayed rather than immediate, so a click that takes focus from the input
                // (confirm, cancel, a suggestion) runs first; each of those paths stops the timer.
                m_focusLossTimer->start(kFocusLossCommitMs);
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CategoryEditor::hideEvent(QHideEvent* event)
{
    // The list lives on the window, so without this it would stay shown after the editor is
    // hidden.
    if (m_suggestions) {
        m_suggestions->hide();
    }
    QWidget::hideEvent(event);
}

} // namespace ui
