/*
 * Shows a bold heading with the page's name and, under it, a muted line that refresh() fills from
 * the transaction store.
 */
#include "ui/pages/PlaceholderPage.h"

#include "persistence/TransactionStore.h"
#include "ui/theme/Themes.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ui {

PlaceholderPage::PlaceholderPage(AppContext& context, const RouteMatch& route, const QString& name, QWidget* parent)
    : Page(context, route, parent)
{
    // The object name is "page-" followed by the given name, so each placeholder can be found by
    // its own name.
    setObjectName(QStringLiteral("page-") + name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    auto* heading = new QLabel(name, this);
    heading->setObjectName(QStringLiteral("pageHeading"));
    QFont font = heading->font();
    font.setPixelSize(28);
    font.setBold(true);
    heading->setFont(font);
    m_detail = new QLabel(this);
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(basePalette().mutedForeground.name()));
    layout->addWidget(heading);
    layout->addWidget(m_detail);
    layout->addStretch(1);
}

// Reads the store on every call, so the line stays current as long as the shell calls refresh()
// after the data changes. Before the store has loaded, the line reads "Loading…" instead of
// showing a count of zero.
void PlaceholderPage::refresh()
{
    const auto& store = m_context.store;
    m_detail->setText(store.isLoaded() ? QStringLiteral("%1 transactions").arg(store.transactions().size())
                                       : QStringLiteral("Loading…"));
}

} // namespace ui
