#pragma once

#include <QPointer>
#include <QPushButton>

#include <functional>

class QLabel;
class QMenu;
class QWidgetAction;

namespace ui {

// The Dashboard's "Advanced" button and the menu it opens. It only draws the entries and reports
// which one was chosen; the Dashboard runs the actions.
class DashboardMenu final : public QPushButton
{
    Q_OBJECT
public:
    enum class Entry {
        ExportData,
        ImportHistory,
        ImportRules,
        ExportRules,
        RetrainModel,
        CheckForUpdates,
        ResetAllData
    };

    // `withAppGroup`: the "App" group with "Check for Updates", shown only inside the desktop host.
    DashboardMenu(bool withAppGroup, QWidget* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    // Opens the menu below the button, its right edge on the button's.
    void openMenu();

    // The retrain entry: "Training…" and disabled while a retraining runs; the green dot while the
    // model is ready and none runs; disabled while there is no classifier to train.
    void setRetrainState(bool available, bool running, bool ready);
    void setCheckForUpdatesAvailable(bool available);

    // The entry's action, for tests and the keyboard.
    QAction* action(Entry entry) const;

signals:
    void entryChosen(ui::DashboardMenu::Entry entry);

private:
    void buildMenu(bool withAppGroup);
    QWidgetAction* addEntry(Entry entry, const QString& objectName, const QString& iconName, const QString& text,
                            const QString& sideTip = {}, bool destructive = false);
    void addGroupLabel(const QString& text, bool destructive = false);

    QMenu* m_menu = nullptr;
    QList<QWidgetAction*> m_entries; // by Entry; null for an entry the menu does not hold
};

} // namespace ui
