/*
 * A dialog showing the diagnostic log: at construction it copies the lines logged so far, joined
 * by newlines, then appends each further line as the log's lineAdded signal arrives.
 */
#include "ui/shell/LogWindow.h"

#include "host/DiagnosticLog.h"
#include "ui/theme/AppStyle.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ui {

LogWindow::LogWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("logWindow"));
    setWindowTitle(QStringLiteral("Diagnostic Log"));
    resize(900, 500);
    auto* layout = new QVBoxLayout(this);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(monospaceFontFamily());
    mono.setPixelSize(12);
    m_text->setFont(mono);
    m_text->setPlainText(host::DiagnosticLog::instance().lines().join(QLatin1Char('\n')));
    layout->addWidget(m_text);
    // Queued, so each append runs later from this window's event loop, whichever thread emitted
    // the line; the window as context object ends the connection when it is destroyed.
    connect(&host::DiagnosticLog::instance(), &host::DiagnosticLog::lineAdded, this,
            [this](const QString& line) { m_text->appendPlainText(line); }, Qt::QueuedConnection);
}

} // namespace ui
