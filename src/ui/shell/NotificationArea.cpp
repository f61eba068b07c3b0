/*
 * Shows the notifications in shown() as a stack of toasts in the parent's bottom-right corner.
 * rebuild runs on each changed signal: it deletes all toasts, makes fresh ones, hides the area
 * when none remain, then sizes and places it and finds which toast the pointer rests on. The event
 * filter watches the parent's resizes to re-place the area, and each toast's pointer enter and
 * leave, which it reports to the notifications as the id under the pointer, or an empty id when
 * there is none.
 */
#include "ui/shell/NotificationArea.h"

#include "ui/components/Spinner.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QCursor>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace ui {

namespace {
// kWidth is the fixed toast width; kMargin is the gap kept between the toasts and the parent's
// right and bottom edges.
constexpr int kWidth = 356;
constexpr int kMargin = 24;

// Builds one toast: a spinner for progress, otherwise an icon by kind, then the text, an optional
// description beneath it and an optional action button. The notification id is stored as a
// property so the event filter and findPointer can map a toast back to its notification.
QWidget* makeToast(const Notification& n, Notifications& notifications, QWidget* parent)
{
    const BasePalette& p = basePalette();
    auto* toast = new QFrame(parent);
    toast->setObjectName(QStringLiteral("toast"));
    toast->setProperty("notificationId", n.id);
    toast->setStyleSheet(QStringLiteral("QFrame#toast { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                        "QFrame#toast QLabel { color: %3; background: transparent; }")
                             .arg(p.popover.name(), p.border.name(), p.popoverForeground.name()));
    toast->setFixedWidth(kWidth);
    auto* shadow = new QGraphicsDropShadowEffect(toast);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 40));
    toast->setGraphicsEffect(shadow);

    auto* layout = new QHBoxLayout(toast);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    if (n.kind == NotificationKind::Progress) {
        layout->addWidget(new Spinner(p.foreground, 16, toast), 0, Qt::AlignTop);
    } else {
        auto* iconLabel = new QLabel(toast);
        QString name;
        QColor color;
        switch (n.kind) {
        case NotificationKind::Success:
            name = QStringLiteral("circle-check");
            color = p.primary.darker(115);
            break;
        case NotificationKind::Error:
            name = QStringLiteral("alert-circle");
            color = p.destructive;
            break;
        // Any kind not named above, including info, gets the info icon in the foreground colour.
        default:
            name = QStringLiteral("info-circle");
            color = p.foreground;
            break;
        }
        iconLabel->setPixmap(iconPixmap(name, color, 18, toast->devicePixelRatioF()));
        iconLabel->setFixedSize(18, 18);
        layout->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    auto* text = new QLabel(n.text, toast);
    text->setObjectName(QStringLiteral("toastText"));
    text->setWordWrap(true);
    // Plain text format shows the notification text literally, never reading it as rich text.
    text->setTextFormat(Qt::PlainText);
    QFont font = text->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    text->setFont(font);
    if (n.description.isEmpty()) {
        layout->addWidget(text, 1);
    } else {
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(text);
        auto* description = new QLabel(n.description, toast);
        description->setObjectName(QStringLiteral("toastDescription"));
        description->setWordWrap(true);
        description->setTextFormat(Qt::PlainText);
        QFont plain = description->font();
        plain.setPixelSize(13);
        description->setFont(plain);
        column->addWidget(description);
        layout->addLayout(column, 1);
    }
    if (n.action) {
        auto* action = new QPushButton(n.action.label, toast);
        action->setObjectName(QStringLiteral("toastAction"));
        action->setProperty("variant", QStringLiteral("outline"));
        action->setCursor(Qt::PointingHandCursor);
        // Queued: the action rebuilds the toasts, this button included.
        QObject::connect(action, &QPushButton::clicked, &notifications, [&notifications, id = n.id] {
            // The id is copied and the context is the notifications object, so the queued call
            // holds no pointer to the toast it deletes.
            QMetaObject::invokeMethod(
                &notifications, [&notifications, id] { notifications.trigger(id); }, Qt::QueuedConnection);
        });
        layout->addWidget(action, 0, Qt::AlignVCenter);
    }
    return toast;
}
} // namespace

NotificationArea::NotificationArea(Notifications& notifications, QWidget* parent)
    : QWidget(parent)
    , m_notifications(notifications)
{
    setObjectName(QStringLiteral("notificationArea"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    // Watching the parent's resizes keeps the area in its corner; this needs a non-null parent.
    parent->installEventFilter(this);
    connect(&m_notifications, &Notifications::changed, this, &NotificationArea::rebuild);
    // On the parent: this area is hidden while nothing is shown. A text field keeps Ctrl+Z for its
    // own undo.
    auto* undo = new QShortcut(QKeySequence::Undo, parent);
    connect(undo, &QShortcut::activated, this, [this] { m_notifications.undoNewest(); });
    // The first build shows notifications that already exist and hides the area when there are
    // none.
    rebuild();
}

bool NotificationArea::eventFilter(QObject* watched, QEvent* event)
{
    // Only the parent's resizes matter here; any other watched object is a toast, whose enter and
    // leave events track the pointer.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    } else if (watched != parentWidget() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        if (event->type() == QEvent::Enter) {
            // Entering a toast reports its stored id directly.
            m_notifications.setPointerOn(watched->property("notificationId").toString());
        } else {
            // A toast replaced by a rebuild leaves too, while the pointer may rest on its successor.
            findPointer();
        }
    }
    // Events are never swallowed: the base result lets them continue to the parent and the toasts.
    return QWidget::eventFilter(watched, event);
}

void NotificationArea::rebuild()
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    // takeAt(0) until null empties the layout; deleting each widget removes the old toasts along
    // with their event filters.
    while (QLayoutItem* item = box->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Notification& n : m_notifications.shown()) {
        QWidget* toast = makeToast(n, m_notifications, this);
        toast->installEventFilter(this);
        box->addWidget(toast);
    }
    // Visibility is set before findPointer, which reports no toast while the area is hidden.
    setVisible(!m_notifications.shown().isEmpty());
    place();
    findPointer();
}

void NotificationArea::findPointer()
{
    QString on;
    if (isVisible()) {
        // Without activating the layout, newly added toasts would not have their geometry yet and
        // the pointer test would use stale rects.
        layout()->activate(); // the toasts' places
        const QPoint pointer = QCursor::pos();
        const auto toasts = findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly);
        // Each toast's rect is tested against the cursor mapped into it; if none contains it, `on`
        // stays empty, which clears the pointer state.
        for (const QWidget* toast : toasts) {
            if (toast->rect().contains(toast->mapFromGlobal(pointer))) {
                on = toast->property("notificationId").toString();
            }
        }
    }
    m_notifications.setPointerOn(on);
}

void NotificationArea::place()
{
    // Sized by hand: the toasts wrap their text, and the box layout's own hint ignores that.
    const QMargins m = layout()->contentsMargins();
    int height = m.top() + m.bottom();
    const auto toasts = findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly);
    for (QWidget* toast : toasts) {
        // Takes the larger of a toast's size hint and its height for the fixed width, so wrapped
        // text gets its room. For example, toasts of 60 and 80 px with 12 px margins and 10 px
        // spacing give 12 + 12 + 60 + 80 + 10 = 174.
        height += std::max(toast->sizeHint().height(), toast->heightForWidth(kWidth));
    }
    // Spacing counts the gaps, one fewer than the toasts, clamped to zero when there are none.
    height += layout()->spacing() * std::max<int>(0, static_cast<int>(toasts.size()) - 1);
    resize(kWidth + m.left() + m.right(), height);
    if (QWidget* p = parentWidget()) {
        // Adding back the right and bottom margins puts the toasts themselves, not the area's
        // transparent border, kMargin from the parent's edges. For example, with the parent 1400
        // wide and the area 380: x = 1400 - 380 - 24 + 12 = 1008, so the toasts end at 1008 + 12 +
        // 356 = 1376, which is 24 from the edge.
        move(p->width() - width() - kMargin + m.right(), p->height() - height - kMargin + m.bottom());
    }
    // Raising keeps the area above the parent's other children, which may have been added after
    // it.
    raise();
}

} // namespace ui
