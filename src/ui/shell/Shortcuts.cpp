/*
 * Registers the interface's shortcuts as QShortcut objects parented to the App, each wrapped so
 * that it does nothing while the error screen is shown. The navigation shortcuts take their
 * targets from navItems by position, while Ctrl+O and Ctrl+F act through whatever page is current.
 */
#include "ui/shell/Shortcuts.h"

#include "persistence/TransactionStore.h"
#include "ui/shell/App.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Routes.h"

#include <QShortcut>

namespace ui {

namespace {

template <typename Action> void addShortcut(App* app, const QKeySequence& keys, Action action)
{
    // Parented to the app, so the shortcut lives as long as the app does; the action is copied
    // into the slot.
    auto* shortcut = new QShortcut(keys, app);
    QObject::connect(shortcut, &QShortcut::activated, app, [app, action] {
        // The error screen offers only "Reload Page".
        if (!app->showsErrorScreen()) {
            action();
        }
    });
}

} // namespace

void installShortcuts(App& app)
{
    App* self = &app;
    const QList<NavItem>& items = navItems();
    // At most nine items get a key, Ctrl+1 to Ctrl+9; Key_1 + 1 gives Ctrl+2 for the second item.
    for (qsizetype i = 0; i < items.size() && i < 9; ++i) {
        const QString target = items[i].target;
        addShortcut(self, QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)),
                    [self, target] { self->navigation().navigate(target); });
    }
    addShortcut(self, QKeySequence(Qt::CTRL | Qt::Key_O), [self] {
        // A page that opened its own file chooser (openFiles returned true) ends the shortcut
        // here.
        if (Page* page = self->currentPage(); page && page->openFiles()) {
            return;
        }
        // The import page in the form that fits the data: the first-run form while there is none.
        self->navigation().navigate(self->store().transactions().isEmpty() ? QStringLiteral("/")
                                                                           : QStringLiteral("/import"));
        // The current page is asked for again because navigating may have replaced it.
        if (Page* page = self->currentPage()) {
            page->openFiles();
        }
    });
    addShortcut(self, QKeySequence(Qt::CTRL | Qt::Key_F), [self] {
        if (Page* page = self->currentPage()) {
            page->focusSearch();
        }
    });
}

} // namespace ui
