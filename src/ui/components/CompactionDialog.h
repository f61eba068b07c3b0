#pragma once

#include "categorization/CompactionSession.h"
#include "ui/components/StyledDialog.h"

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ui {

// "Compact Similar Descriptions" for one category: draws a CompactionSession and forwards every
// change to it. "Compact" emits compactRequested(); the page rewrites the list from session().
class CompactionDialog final : public StyledDialog
{
    Q_OBJECT
public:
    CompactionDialog(categorization::CompactionSession session, QWidget* parent);

    const categorization::CompactionSession& session() const { return m_session; }
    // The time a hand-made group is stamped with; for tests.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

signals:
    void compactRequested();

private:
    void rebuildGroups();
    void rebuildManual();
    void syncNameField();
    void updateButtons();
    void addGroup();

    categorization::CompactionSession m_session;
    std::function<qint64()> m_nowMs;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_groupsLayout = nullptr;
    QWidget* m_groups = nullptr;
    QFrame* m_rule = nullptr;
    QWidget* m_manual = nullptr;
    QLabel* m_manualCaption = nullptr;
    QLineEdit* m_nameField = nullptr;
    QPushButton* m_addGroup = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_list = nullptr;
    QPushButton* m_compact = nullptr;
};

} // namespace ui
