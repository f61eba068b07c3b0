#pragma once

#include <QLoggingCategory>

namespace import {

// The readers' diagnostics go to the diagnostic log under the category "tarnwick.import": MuPDF's
// own warnings and errors, and why a statement file gave no lines. The window keeps them in its log
// (F12); a command-line tool that should stay quiet on standard error turns the category off with
// showDiagnostics(false), or QT_LOGGING_RULES="tarnwick.import=false" from outside.
Q_DECLARE_LOGGING_CATEGORY(lcImport)

// Whether the readers' diagnostics reach the message handler (and so standard error) at all.
// Replaces the logging rules set through QLoggingCategory::setFilterRules().
void showDiagnostics(bool shown);

} // namespace import
