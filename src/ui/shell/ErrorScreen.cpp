/*
 * Builds a centred, fixed-width column on the base palette: a warning icon, a heading, a read-only
 * monospace box for the failure text, and a button whose click is forwarded as reloadRequested.
 * setDetails and details only write and read that box, so the owner fills it after construction.
 */
#include "ui/shell/ErrorScreen.h"

#include "ui/theme/AppStyle.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

ErrorScreen::ErrorScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("errorScreen"));
    const BasePalette& p = basePalette();
    // Auto-fill makes the palette's Window colour paint the whole screen, so nothing of the
    // widgets beneath shows through.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, p.background);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    auto* column = new QWidget(this);
    // The outer layout centres this fixed 680 px column horizontally, and the stretches added at
    // the end centre it vertically.
    column->setFixedWidth(680);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(16);

    auto* warning = new QLabel(column);
    warning->setPixmap(iconPixmap(QStringLiteral("alert-triangle"), p.destructive, 48, devicePixelRatioF()));
    warning->setFixedSize(48, 48);
    layout->addWidget(warning, 0, Qt::AlignHCenter);

    auto* heading = new QLabel(QStringLiteral("An unexpected error occurred."), column);
    heading->setObjectName(QStringLiteral("errorHeading"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    m_details = new QPlainTextEdit(column);
    m_details->setObjectName(QStringLiteral("errorDetails"));
    m_details->setReadOnly(true);
    // Wrapping at widget width, with the horizontal scroll bar off, makes long error lines wrap
    // instead of scrolling sideways; the fixed 200 px height leaves longer text to the vertical
    // scroll bar.
    m_details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono(monospaceFontFamily());
    mono.setPixelSize(12);
    m_details->setFont(mono);
    m_details->setFixedHeight(200);
    m_details->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_details->setFrameShape(QFrame::NoFrame);
    m_details->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; border-radius: 8px; padding: 8px; }")
                                 .arg(p.muted.name(), p.foreground.name()));
    layout->addWidget(m_details);

    auto* reload = new QPushButton(QStringLiteral("Reload Page"), column);
    reload->setObjectName(QStringLiteral("reloadButton"));
    reload->setProperty("variant", QStringLiteral("primary"));
    reload->setIcon(icon(QStringLiteral("rotate"), p.primaryForeground, 16));
    reload->setCursor(Qt::PointingHandCursor);
    reload->setFixedHeight(38);
    // Signal to signal: the screen does not reload anything itself, its owner decides what the
    // reload does.
    connect(reload, &QPushButton::clicked, this, &ErrorScreen::reloadRequested);
    layout->addWidget(reload, 0, Qt::AlignHCenter);

    // Equal stretches above and below the column keep it in the vertical middle at any window
    // height.
    outer->addStretch(1);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

void ErrorScreen::setDetails(const QString& details)
{
    m_details->setPlainText(details);
}

QString ErrorScreen::details() const
{
    return m_details->toPlainText();
}

} // namespace ui
