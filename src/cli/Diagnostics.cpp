#include "cli/Diagnostics.h"

#include "import/ImportLog.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace cli {

namespace {

bool g_verbose = false;

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool diagnostic = type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg;
    if (diagnostic && !g_verbose) {
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

} // namespace

void installDiagnostics(bool verbose)
{
    g_verbose = verbose;
    // The readers' own category is switched off at its source too, so its lines are never formatted.
    import::showDiagnostics(verbose);
    qInstallMessageHandler(handleMessage);
}

} // namespace cli
