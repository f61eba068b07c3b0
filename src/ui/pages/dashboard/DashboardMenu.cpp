/*
 * Makes a toolbar button that pops up a grouped menu and reports the picked entry through
 * entryChosen. Each entry is a QWidgetAction whose widget is a MenuRow: the row paints its own
 * highlight, takes its own clicks and can show a SideTip, one per menu, placed beside the menu.
 * Group labels are disabled widget actions. buildMenu records each entry's action in m_entries,
 * indexed by Entry, so setRetrainState, setCheckForUpdatesAvailable and action can find it later.
 * The tip is made before any entry because each row looks it up when it is made.
 */
#include "ui/pages/dashboard/DashboardMenu.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidgetAction>

namespace ui {

namespace {

QString css(const QColor& color)
{
    // Uses the #AARRGGBB form so a colour's alpha reaches the style sheets.
    return color.name(QColor::HexArgb);
}

// Widths given in character widths ("em" of the interface font).
int ems(const QWidget* widget, double count)
{
    const QFont font = widget->font();
    // Uses the font's pixel size when one is set, else the line height. For example, a pixel size
    // of 13 and a count of 14 gives 182 pixels.
    const int em = font.pixelSize() > 0 ? font.pixelSize() : widget->fontMetrics().height();
    return qRound(em * count);
}

// A box beside the menu that explains the entry under the pointer.
class SideTip final : public QLabel
{
public:
    explicit SideTip(QWidget* parent)
        : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("menuSideTip"));
        setWordWrap(true);
        const BasePalette& p = basePalette();
        setStyleSheet(QStringLiteral("QLabel#menuSideTip { background: %1; color: %2; border: 1px solid %3; "
                                     "border-radius: 6px; padding: 6px 8px; font-size: 12px; }")
                          .arg(css(p.popover), css(p.popoverForeground), css(p.border)));
        setFixedWidth(ems(parent, 14));
    }

    // Shows `text` with its right edge a little left of `menu` and its top at `top`.
    void showBeside(const QString& text, const QWidget* menu, int top)
    {
        setText(text);
        // The tip is resized to its wrapped text before it is placed, so the height used in the
        // clamp below is current.
        adjustSize();
        const QPoint menuLeft = menu->mapToGlobal(QPoint(0, 0));
        // Leaves a 6 px gap between the tip and the menu's left edge.
        QPoint at(menuLeft.x() - width() - 6, top);
        if (const QScreen* screen = menu->screen()) {
            const QRect area = screen->availableGeometry();
            // The tip is kept inside the screen's free area: x no further left than the area, y so
            // that its bottom fits. The inner max keeps the clamp's bounds in order when the tip
            // is taller than the area. For example, with an area from 0 to 999, a height of 80 and
            // a top of 950, y becomes 919.
            at.setX(std::max(area.left(), at.x()));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        }
        move(at);
        show();
        raise();
    }
};

// One entry of the menu: symbol, label and, for the retrain entry, a status dot. It draws its own
// highlight so that it can take the destructive colour.
class MenuRow final : public QWidget
{
public:
    MenuRow(QAction* action, QMenu* menu, SideTip* tip, const QString& iconName, const QString& text,
            const QString& sideTip, bool destructive)
        : QWidget(menu)
        , m_action(action)
        , m_menu(menu)
        , m_tip(tip)
        , m_iconName(iconName)
        , m_sideTip(sideTip)
        , m_destructive(destructive)
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 6, 10, 6);
        layout->setSpacing(8);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(16, 16);
        layout->addWidget(m_icon);
        m_text = new QLabel(text, this);
        m_text->setObjectName(QStringLiteral("menuEntryText"));
        layout->addWidget(m_text);
        m_dot = new QLabel(QStringLiteral("●"), this);
        m_dot->setObjectName(QStringLiteral("menuEntryDot"));
        m_dot->setVisible(false);
        layout->addWidget(m_dot);
        layout->addStretch(1);
        // The highlight follows the menu's hovered action, so keyboard moves highlight the
        // matching row too. Hiding the menu clears the highlight and the tip.
        connect(menu, &QMenu::hovered, this, [this](QAction* hovered) { setHighlighted(hovered == m_action); });
        connect(menu, &QMenu::aboutToHide, this, [this] { setHighlighted(false); });
        // A change to the action, such as enabling or disabling it, restyles the row.
        connect(action, &QAction::changed, this, [this] { restyle(); });
        restyle();
    }

    void setText(const QString& text) { m_text->setText(text); }
    void setDotVisible(bool visible) { m_dot->setVisible(visible); }

protected:
    // Only an enabled row becomes the menu's active action, which keeps the menu's hover and
    // keyboard state in step with the pointer.
    void enterEvent(QEnterEvent*) override
    {
        if (isEnabled()) {
            m_menu->setActiveAction(m_action);
        }
        setHighlighted(isEnabled());
        // A disabled entry still explains itself.
        if (!isEnabled()) {
            showTip();
        }
    }
    void leaveEvent(QEvent*) override { setHighlighted(false); }
    // Fires only on a left-button release inside an enabled row. The menu closes before the action
    // triggers, so the handler runs with the popup gone.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) {
            m_menu->close();
            m_action->trigger();
        }
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::EnabledChange) {
            restyle();
        }
    }

private:
    void setHighlighted(bool on)
    {
        // Even with no change, turning off hides the tip if this row owns it. This covers a
        // disabled row that showed its tip from enterEvent without being highlighted.
        if (on == m_highlighted) {
            if (!on && m_tip->isVisible() && m_tip->property("owner").value<QWidget*>() == this) {
                m_tip->hide();
            }
            return;
        }
        m_highlighted = on;
        restyle();
        if (on) {
            showTip();
        } else if (m_tip->property("owner").value<QWidget*>() == this) {
            m_tip->hide();
        }
    }
    void showTip()
    {
        // Rows without tip text show nothing, and neither does any row while the menu is hidden.
        if (m_sideTip.isEmpty() || !m_menu->isVisible()) {
            return;
        }
        m_tip->setProperty("owner", QVariant::fromValue<QWidget*>(this));
        // The tip's top lines up with this row's top on screen.
        m_tip->showBeside(m_sideTip, m_menu, mapToGlobal(QPoint(0, 0)).y());
    }
    void restyle()
    {
        const BasePalette& p = basePalette();
        const bool enabled = isEnabled();
        // A disabled row takes the muted colour. Otherwise a destructive row always uses the
        // destructive colour, and the others switch between the accent and the popover foreground
        // as the highlight changes. The icon is drawn in the same colour.
        QColor color = m_destructive ? p.destructive : (m_highlighted ? p.accentForeground : p.popoverForeground);
        if (!enabled) {
            color = p.mutedForeground;
        }
        m_text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
        m_dot->setStyleSheet(QStringLiteral("color: #22c55e; background: transparent; font-size: 10px;"));
        m_icon->setPixmap(iconPixmap(m_iconName, color, 16, devicePixelRatioF()));
        update();
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!m_highlighted || !isEnabled()) {
            return;
        }
        const BasePalette& p = basePalette();
        QColor background = p.accent;
        // Destructive rows are backed by the destructive colour at 10% opacity instead of the
        // accent.
        if (m_destructive) {
            background = p.destructive;
            background.setAlphaF(0.1f);
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }

    QAction* m_action;
    QMenu* m_menu;
    SideTip* m_tip;
    QString m_iconName;
    QString m_sideTip;
    bool m_destructive;
    bool m_highlighted = false;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_dot = nullptr;
};

MenuRow* rowOf(const QWidgetAction* action)
{
    // The static_cast needs the action's default widget to be a MenuRow, so only entry actions may
    // be passed, never group-label actions.
    return action ? static_cast<MenuRow*>(action->defaultWidget()) : nullptr;
}

} // namespace

DashboardMenu::DashboardMenu(bool withAppGroup, QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("advancedMenuButton"));
    setProperty("variant", QStringLiteral("outline"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Advanced"));
    const BasePalette& p = basePalette();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 8, 0);
    layout->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(iconPixmap(QStringLiteral("settings"), p.foreground, 16, devicePixelRatioF()));
    auto* text = new QLabel(QStringLiteral("Advanced"), this);
    text->setObjectName(QStringLiteral("advancedMenuText"));
    auto* chevron = new QLabel(this);
    chevron->setPixmap(iconPixmap(QStringLiteral("chevron-down"), p.mutedForeground, 14, devicePixelRatioF()));
    for (QLabel* label : {symbol, text, chevron}) {
        // The labels let mouse events through so that presses land on the button itself.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet(QStringLiteral("background: transparent; font-weight: 500;"));
        layout->addWidget(label);
    }
    setFixedHeight(32);
    // The minimum width comes from the layout's hint so that the icon, the text and the chevron
    // are not clipped.
    setMinimumWidth(layout->sizeHint().width());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    buildMenu(withAppGroup);
    connect(this, &QPushButton::clicked, this, &DashboardMenu::openMenu);
}

void DashboardMenu::addGroupLabel(const QString& text, bool destructive)
{
    const BasePalette& p = basePalette();
    auto* label = new QLabel(text, m_menu);
    label->setObjectName(QStringLiteral("menuGroupLabel"));
    label->setContentsMargins(10, 6, 10, 4);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 12px; font-weight: 600; background: transparent; }")
            .arg(css(destructive ? p.destructive : p.mutedForeground)));
    auto* action = new QWidgetAction(m_menu);
    action->setDefaultWidget(label);
    // Disabled so that the label can't be picked or triggered; the groupLabel property marks it.
    action->setEnabled(false);
    action->setText(text);
    action->setProperty("groupLabel", true);
    m_menu->addAction(action);
}

QWidgetAction* DashboardMenu::addEntry(Entry entry, const QString& objectName, const QString& iconName,
                                       const QString& text, const QString& sideTip, bool destructive)
{
    auto* action = new QWidgetAction(m_menu);
    action->setObjectName(objectName);
    action->setText(text);
    // Finds the SideTip that buildMenu made as a direct child of the menu before adding any entry.
    auto* tip = m_menu->findChild<SideTip*>(QStringLiteral("menuSideTip"), Qt::FindDirectChildrenOnly);
    auto* row = new MenuRow(action, m_menu, tip, iconName, text, sideTip, destructive);
    row->setObjectName(objectName + QStringLiteral("Row"));
    action->setDefaultWidget(row);
    m_menu->addAction(action);
    connect(action, &QAction::triggered, this, [this, entry] { emit entryChosen(entry); });
    // The entry's enum value is its index in m_entries.
    m_entries[static_cast<int>(entry)] = action;
    return action;
}

void DashboardMenu::buildMenu(bool withAppGroup)
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("advancedMenu"));
    m_menu->setFixedWidth(ems(this, 15));
    new SideTip(m_menu);
    // One slot per index up to ResetAllData, each null until addEntry fills it.
    m_entries = QList<QWidgetAction*>(static_cast<int>(Entry::ResetAllData) + 1, nullptr);

    addGroupLabel(QStringLiteral("Data"));
    addEntry(Entry::ExportData, QStringLiteral("exportDataAction"), QStringLiteral("download"),
             QStringLiteral("Export Data"));
    addEntry(Entry::ImportHistory, QStringLiteral("importHistoryAction"), QStringLiteral("history"),
             QStringLiteral("Import History"));
    m_menu->addSeparator();
    addGroupLabel(QStringLiteral("Rules"));
    addEntry(Entry::ImportRules, QStringLiteral("importRulesAction"), QStringLiteral("upload"),
             QStringLiteral("Import Rules"));
    addEntry(Entry::ExportRules, QStringLiteral("exportRulesAction"), QStringLiteral("download"),
             QStringLiteral("Export Rules"));
    m_menu->addSeparator();
    addGroupLabel(QStringLiteral("AI Model"));
    addEntry(Entry::RetrainModel, QStringLiteral("retrainModelAction"), QStringLiteral("brain"),
             QStringLiteral("Retrain AI Model"),
             QStringLiteral("Re-embeds all categorized transactions and rebuilds the semantic classifier. Run this "
                            "after making bulk category changes to improve accuracy. Requires a one-time ~22 MB "
                            "model download."));
    // The App group appears only when withAppGroup is set; otherwise the CheckForUpdates slot
    // stays null, which setCheckForUpdatesAvailable and action must allow for.
    if (withAppGroup) {
        m_menu->addSeparator();
        addGroupLabel(QStringLiteral("App"));
        addEntry(Entry::CheckForUpdates, QStringLiteral("checkForUpdatesAction"), QStringLiteral("refresh"),
                 QStringLiteral("Check for Updates"));
    }
    m_menu->addSeparator();
    addGroupLabel(QStringLiteral("Danger Zone"), true);
    addEntry(Entry::ResetAllData, QStringLiteral("resetAllDataAction"), QStringLiteral("trash"),
             QStringLiteral("Reset All Data"),
             QStringLiteral("Deletes all transactions, categorization rules, and AI model weights. Cannot be undone. "
                            "Use this to start completely fresh."),
             true);
}

void DashboardMenu::openMenu()
{
    const QSize size = m_menu->sizeHint();
    // Right-aligns the popup with the button, 4 px below it. For example, a button 120 wide and a
    // menu 210 wide place the popup 90 px left of the button's left edge.
    m_menu->popup(mapToGlobal(QPoint(width() - size.width(), height() + 4)));
}

void DashboardMenu::setRetrainState(bool available, bool running, bool ready)
{
    // The RetrainModel entry is always added, so this slot is filled.
    QWidgetAction* action = m_entries.at(static_cast<int>(Entry::RetrainModel));
    const QString text = running ? QStringLiteral("Training…") : QStringLiteral("Retrain AI Model");
    action->setText(text);
    // The entry can be picked only while a retraining exists and isn't running. The dot shows only
    // when the model is also ready.
    action->setEnabled(available && !running);
    // The row draws its own label, so the text is set on both the action and the row.
    rowOf(action)->setText(text);
    rowOf(action)->setDotVisible(available && ready && !running);
}

void DashboardMenu::setCheckForUpdatesAvailable(bool available)
{
    if (QWidgetAction* action = m_entries.at(static_cast<int>(Entry::CheckForUpdates))) {
        action->setEnabled(available);
    }
}

QAction* DashboardMenu::action(Entry entry) const
{
    // Null for CheckForUpdates when the App group was left out.
    return m_entries.at(static_cast<int>(entry));
}

} // namespace ui
