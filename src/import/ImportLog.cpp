/*
 * Defines the import logging category and toggles its output through filter rules.
 */
#include "import/ImportLog.h"

namespace import {

Q_LOGGING_CATEGORY(lcImport, "tarnwick.import")

void showDiagnostics(bool shown)
{
    QLoggingCategory::setFilterRules(shown ? QString() : QStringLiteral("tarnwick.import=false"));
}

} // namespace import
