/*
 * Decides where the main window first appears and keeps where it was closed. The constructor reads
 * the screens, restores the saved geometry when it still fits a screen, else centres the window by
 * the first-window rule, and installs itself as an event filter. Every close writes the window's
 * geometry to the settings. After a rule-based placement, the first show starts watching the
 * native window, whose first expose places the window again now that the frame margins are known.
 * The free functions compute over a ScreenLayout value instead of asking the platform.
 */
#include "ui/shell/WindowPlacement.h"

#include <QCursor>
#include <QDataStream>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace ui {

namespace {
// Settings key holding the saveGeometry() bytes: written on each close and read in the
// constructor.
const QString kGeometryKey = QStringLiteral("window/geometry");

QSize frameExtent(const QMargins& frame)
{
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

// A top-level window's position is its frame's; setGeometry() would count a known frame twice on
// some window managers.
void placeFramed(QWidget& window, const QRect& geometry, const QMargins& frame)
{
    window.resize(geometry.size());
    // Subtracting the frame's top-left turns a client position back into the frame position move()
    // takes. For example, a client at (1, 30) with margins 1 left and 30 top moves the frame to
    // (0, 0).
    window.move(geometry.topLeft() - QPoint(frame.left(), frame.top()));
}
} // namespace

QRect firstWindowGeometry(const ScreenLayout& screens)
{
    const QSize extent = frameExtent(screens.frame);
    // With no screens, the window keeps the preferred size, and its frame's corner sits at the
    // origin.
    if (screens.availableAreas.isEmpty()) {
        return QRect(QPoint(screens.frame.left(), screens.frame.top()), kPreferredWindowSize);
    }
    const auto holder = std::find_if(screens.availableAreas.begin(), screens.availableAreas.end(),
                                     [&](const QRect& area) { return area.contains(screens.pointer); });
    // The area under the pointer wins; when no area holds the pointer, the first listed area is
    // used.
    const QRect area = holder != screens.availableAreas.end() ? *holder : screens.availableAreas.front();
    // Shrinks the window until it fits the area with its frame. A 1366 x 768 area with margins
    // adding 2 x 31 gives 1364 x 737. A 1920 x 1080 area with no known frame keeps 1400 x 900.
    const QSize size = kPreferredWindowSize.boundedTo(area.size() - extent);
    const QSize outer = size + extent;
    // Centres the framed rectangle. For a 1920 x 1080 area at (0, 0) and a 1400 x 900 window
    // without a frame, the corner is (260, 90).
    const QPoint corner(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    // The frame's left and top are added back, because the result is the client rectangle.
    return QRect(corner + QPoint(screens.frame.left(), screens.frame.top()), size);
}

QSize minimumWindowSize(const ScreenLayout& screens)
{
    QSize minimum = kLargestMinimumWindowSize;
    for (const QRect& area : screens.availableAreas) {
        // Each area can only lower the minimum. For example, a 1024 x 600 area with no frame turns
        // 1000 x 700 into 1000 x 600. With no screens, the largest minimum stands.
        minimum = minimum.boundedTo(area.size() - frameExtent(screens.frame));
    }
    return minimum;
}

std::optional<RememberedGeometry> readRememberedGeometry(const QByteArray& saved)
{
    // QWidget::saveGeometry's layout: a magic number, a version, the frame and normal geometries,
    // the screen's number, then the maximised and full-screen flags.
    constexpr quint32 kMagic = 0x1D9D0CB;
    QDataStream in(saved);
    // The stream version is pinned so the rectangles and integers are read in the encoding the
    // saved bytes use.
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    in >> magic >> major >> minor;
    // Only majors 1 to 3 pass. Empty input leaves magic at 0, so it is rejected here.
    if (magic != kMagic || major < 1 || major > 3) {
        return std::nullopt;
    }
    QRect frame;
    RememberedGeometry out;
    qint32 screen = 0;
    quint8 maximized = 0;
    in >> frame >> out.normal >> screen >> maximized;
    // A stream that ran short, or a normal rectangle with no area, rejects the whole record. The
    // full-screen flag is never read.
    if (in.status() != QDataStream::Ok || !out.normal.isValid()) {
        return std::nullopt;
    }
    out.maximized = maximized != 0;
    return out;
}

bool fitsSomeScreen(const QRect& geometry, const ScreenLayout& screens)
{
    return std::any_of(screens.availableAreas.begin(), screens.availableAreas.end(), [&](const QRect& area) {
        // Only the centre must lie inside the area, but the whole size must fit it, so a window
        // hanging partly off a large enough screen still counts.
        return area.contains(geometry.center()) && area.width() >= geometry.width() &&
               area.height() >= geometry.height();
    });
}

WindowPlacement::WindowPlacement(QWidget& window, QSettings& settings)
    : QObject(&window)
    , m_window(window)
    , m_settings(settings)
{
    const ScreenLayout screens = currentScreens(window);
    window.setMinimumSize(minimumWindowSize(screens));
    const QByteArray saved = settings.value(kGeometryKey).toByteArray();
    const std::optional<RememberedGeometry> remembered = readRememberedGeometry(saved);
    // The order of the checks matters: restoreGeometry() is only tried on bytes that parsed and
    // fit a screen. If restoreGeometry() still fails, the rule places the window.
    if (!remembered || !fitsSomeScreen(remembered->normal, screens) || !window.restoreGeometry(saved)) {
        placeFramed(window, firstWindowGeometry(screens), screens.frame);
        // A remembered maximised state survives the fallback. Such a window is not refitted at
        // expose, because m_placedByRule stays false.
        if (remembered && remembered->maximized) {
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
        } else {
            // This is the only case fitFrame() corrects later.
            m_placedByRule = true;
        }
    }
    window.installEventFilter(this);
}

ScreenLayout WindowPlacement::currentScreens(const QWidget& window)
{
    ScreenLayout screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.availableAreas.append(screen->availableGeometry());
    }
    screens.pointer = QCursor::pos();
    // Before the window has a native handle, the frame stays empty, so the rule sizes the window
    // as if it had no frame.
    if (const QWindow* handle = window.windowHandle()) {
        screens.frame = handle->frameMargins();
    }
    return screens;
}

void WindowPlacement::bringToFront(QWidget& window)
{
    // Clearing only the minimised bit keeps a maximised state.
    if (window.isMinimized()) {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window.show();
    window.raise();
    window.activateWindow();
}

// Watches two objects: the widget, for close and show, and, after a rule-based placement, its
// native QWindow, for expose. No event is swallowed; each one is passed on to the base class.
bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window) {
        if (event->type() == QEvent::Close) {
            // Written on every close, maximised or not; readRememberedGeometry later takes the
            // normal rectangle and the maximised flag from these bytes.
            m_settings.setValue(kGeometryKey, m_window.saveGeometry());
        } else if (event->type() == QEvent::Show && m_placedByRule) {
            // The frame is known once a window manager has framed the window, before it is exposed.
            if (QWindow* handle = m_window.windowHandle()) {
                handle->installEventFilter(this);
            }
        }
    } else if (event->type() == QEvent::Expose && m_placedByRule) {
        // Runs at most once, because fitFrame() clears m_placedByRule before anything else, so
        // later exposes fall through.
        fitFrame();
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::fitFrame()
{
    // The first window was sized without its frame, so on a small screen the title bar may stand
    // off the top: placed again with it.
    m_placedByRule = false;
    ScreenLayout screens = currentScreens(m_window);
    // When the platform still reports no frame, there is nothing to correct, and the cleared flag
    // means no retry follows.
    if (screens.frame.isNull()) {
        return;
    }
    m_window.setMinimumSize(minimumWindowSize(screens));
    // The window's own centre now picks the area, in place of the pointer.
    screens.pointer = m_window.geometry().center();
    const QRect outer = m_window.frameGeometry();
    // Moves the window only when its framed rectangle fits in no available area.
    if (std::none_of(screens.availableAreas.begin(), screens.availableAreas.end(),
                     [&](const QRect& area) { return area.contains(outer); })) {
        placeFramed(m_window, firstWindowGeometry(screens), screens.frame);
    }
}

} // namespace ui
