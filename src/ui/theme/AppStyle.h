#pragma once

class QApplication;
class QString;

namespace ui {

// Loads the interface fonts and gives the application the base palette and its style sheet.
void applyAppStyle(QApplication& app);
// The family of the interface font and of the monospaced font.
QString interfaceFontFamily();
QString monospaceFontFamily();

} // namespace ui
