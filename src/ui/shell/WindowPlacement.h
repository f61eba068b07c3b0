#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QSettings;
class QWidget;

namespace ui {

inline constexpr QSize kPreferredWindowSize{1400, 900};
inline constexpr QSize kLargestMinimumWindowSize{1000, 700};

// Where the window goes: the screens' available areas (without panels and docks) in the order the
// platform lists them, its primary screen first.
struct ScreenLayout
{
    QList<QRect> availableAreas;
    QPoint pointer;
    // The window manager's frame around the window; empty until the window has been shown once.
    QMargins frame;
};

// The first window: 1400 x 900, or the available area when that is smaller, centred on the screen
// that holds the pointer (the primary screen when none does). The result is the window's own
// geometry, without the frame; the frame is what must fit the screen.
QRect firstWindowGeometry(const ScreenLayout& screens);

// The minimum size, lowered so that the window still fits the smallest screen.
QSize minimumWindowSize(const ScreenLayout& screens);

// The parts of a remembered window geometry (the form QWidget::saveGeometry writes) that decide
// whether it can be used again. Nothing when the bytes are not such a form.
struct RememberedGeometry
{
    QRect normal; // the window's place when not maximised
    bool maximized = false;
};
std::optional<RememberedGeometry> readRememberedGeometry(const QByteArray& saved);

// A remembered place is used again only while some screen can hold it: a screen whose available
// area holds its centre and is at least as large.
bool fitsSomeScreen(const QRect& geometry, const ScreenLayout& screens);

// Places a window that has not been shown yet: where it was last closed, when that still fits a
// screen, else by the first-window rule (keeping a remembered maximised state). Once shown it
// keeps its place in `settings` each time it closes.
class WindowPlacement final : public QObject
{
    Q_OBJECT
public:
    WindowPlacement(QWidget& window, QSettings& settings);

    // The screens as the platform sees them now.
    static ScreenLayout currentScreens(const QWidget& window);

    // Shows a window that is minimised, hidden or behind others, and gives it the focus.
    static void bringToFront(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitFrame();

    QWidget& m_window;
    QSettings& m_settings;
    bool m_placedByRule = false;
};

} // namespace ui
