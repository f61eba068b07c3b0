#pragma once

#include "core/Timers.h"
#include "core/Transaction.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
class QFrame;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace ui {

// The inline editor of one line's category. At rest it shows the category as an outlined badge;
// activating the badge starts editing. It never changes a store: its host decides what a commit does
// through onUpdate and, when it offers a bulk action, onBulkUpdate (which first asks "Apply to
// Similar Transactions?").
class CategoryEditor final : public QWidget
{
    Q_OBJECT
public:
    // Called with the line's id and the new category.
    using UpdateHandler = std::function<void(const QString& id, const QString& category)>;
    // Called with the line's description and the new category.
    using BulkUpdateHandler = std::function<void(const QString& description, const QString& category)>;

    explicit CategoryEditor(QWidget* parent = nullptr);
    ~CategoryEditor() override;

    // The line as the host has it now; a change while editing does not touch the typed text.
    void setTransaction(const core::Transaction& transaction);
    const core::Transaction& transaction() const { return m_transaction; }
    void setAllCategories(const QStringList& categories) { m_allCategories = categories; }
    void setOnUpdate(UpdateHandler handler) { m_onUpdate = std::move(handler); }
    // Leave unset (or clear) when the host offers no bulk update.
    void setOnBulkUpdate(BulkUpdateHandler handler) { m_onBulkUpdate = std::move(handler); }

    bool isEditing() const { return m_editing; }
    void startEditing();
    // Enter and the confirm button.
    void commit();
    // Escape and the cancel button.
    void cancel();

    // The shown suggestions, in order; for tests and hosts.
    QStringList suggestions() const;
    // The open "Apply to Similar Transactions?" dialog, if any.
    QDialog* bulkDialog() const { return m_bulkDialog; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kFocusLossCommitMs = 200;

    // The input with its two buttons, made on the first edit.
    static QWidget* makeEditingPart(QWidget* parent);
    // Its size hint and minimum size hint.
    static std::pair<QSize, QSize> editingPartSizes();
    void ensureEditingPart();
    void commitValue(const QString& value);
    void endEditing(bool restoreInput);
    void showBulkDialog();
    void answerBulk(bool all);
    void updateSuggestions();
    void placeSuggestions();
    void updateBadge();

    core::Transaction m_transaction;
    QStringList m_allCategories;
    UpdateHandler m_onUpdate;
    BulkUpdateHandler m_onBulkUpdate;

    bool m_editing = false;
    QString m_pending;
    QStackedLayout* m_stack = nullptr;
    QPushButton* m_badge = nullptr;
    QLineEdit* m_input = nullptr;
    QToolButton* m_confirm = nullptr;
    QToolButton* m_cancel = nullptr;
    // Drawn over the window, under the input, so that a table cell does not clip it.
    QPointer<QFrame> m_suggestions;
    QPointer<QDialog> m_bulkDialog;
    // From the timer source in place when the editor is made.
    std::unique_ptr<core::OneShotTimer> m_focusLossTimer;
};

} // namespace ui
