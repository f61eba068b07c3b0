#pragma once

namespace ui {

class App;

// The interface's keyboard shortcuts: Ctrl+1 to Ctrl+4 open the pages of the navigation bar, in its
// order; Ctrl+O opens the file chooser of the import page (going there first from any other page);
// Ctrl+F puts the focus in the current page's search field.
void installShortcuts(App& app);

} // namespace ui
