/*
 * Checks the window placement rules in two layers: data rows feed ScreenLayout values straight
 * into firstWindowGeometry, minimumWindowSize, fitsSomeScreen and readRememberedGeometry, while
 * the widget cases attach a WindowPlacement to a real QWidget and look at where it lands. The
 * widget cases pair windows through one Settings file: the first window is closed so its place is
 * stored, and a second window given the same QSettings shows where it is put. main describes the
 * two screens to the offscreen platform before QApplication exists, since every widget case
 * depends on those rectangles.
 */
#include "ui/shell/WindowPlacement.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using ui::ScreenLayout;

// Registers ScreenLayout with the meta-type system so QTest::addColumn and QFETCH can carry it
// through the data rows.
Q_DECLARE_METATYPE(ScreenLayout)

// The geometry rules run on plain rectangles. The widget cases run on an offscreen platform given
// two screens side by side: 1920 x 1080, and a 1366 x 768 laptop screen to its right.
class TestWindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void firstWindowFitsTheScreen_data();
    void firstWindowFitsTheScreen();
    void rememberedPlaceFitsSomeScreen_data();
    void rememberedPlaceFitsSomeScreen();
    void readsWhatSaveGeometryWrote();
    void restoresTheRememberedPlace();
    void dropsAPlaceOffEveryScreen();
    void keepsAMaximisedWindowMaximised();
    void bringToFrontShowsAMinimisedWindow();
};

namespace {
const QRect kLarge(0, 0, 1920, 1080);
// Starts at x = 1920, the right edge of kLarge, matching the two screens main describes to the
// offscreen platform.
const QRect kLaptop(1920, 0, 1366, 768);

// The default pointer at 10, 10 lies on the first area in every row that keeps it, and the frame
// is empty unless given.
ScreenLayout screens(QList<QRect> areas, QPoint pointer = {10, 10}, QMargins frame = {})
{
    return ScreenLayout{std::move(areas), pointer, frame};
}

// Settings kept in a file of the test's own.
struct Settings
{
    // Declared before settings so the directory exists when the INI path is built, and is removed
    // only after QSettings is destroyed.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("placement.ini")), QSettings::IniFormat};
};
} // namespace

// Each row gives a layout, the expected client geometry and the expected minimum size. Centring:
// 1920 − 1400 = 520 gives x = 260 and 1050 − 900 = 150 gives y = 75; with the 1, 28, 1, 1 title
// bar the 1402 x 929 frame is centred at 259, 60, putting the client at 260, 88.
void TestWindowPlacement::firstWindowFitsTheScreen_data()
{
    QTest::addColumn<ScreenLayout>("layout");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QSize>("minimum");
    const QMargins titleBar(1, 28, 1, 1);

    QTest::newRow("large screen: 1400 x 900, centred")
        << screens({QRect(0, 0, 1920, 1050)}) << QRect(260, 75, 1400, 900) << QSize(1000, 700);
    QTest::newRow("large screen, framed: the frame is centred")
        << screens({QRect(0, 0, 1920, 1050)}, {10, 10}, titleBar) << QRect(260, 88, 1400, 900) << QSize(1000, 700);
    QTest::newRow("1366 x 768: the whole area")
        << screens({QRect(0, 0, 1366, 768)}) << QRect(0, 0, 1366, 768) << QSize(1000, 700);
    // The frame takes the whole 1366 x 768 area, leaving a client of 1366 − 2 = 1364 by 768 − 29 =
    // 739 at 1, 28.
    QTest::newRow("1366 x 768, framed: the frame fills the area")
        << screens({QRect(0, 0, 1366, 768)}, {10, 10}, titleBar) << QRect(1, 28, 1364, 739) << QSize(1000, 700);
    // A side of the minimum is lowered only when the area is shorter than 1000 x 700 on that side:
    // 688 < 700 lowers the height, while 1024 keeps the width at 1000.
    QTest::newRow("1024 x 720 below a panel: minimum lowered")
        << screens({QRect(0, 32, 1024, 688)}) << QRect(0, 32, 1024, 688) << QSize(1000, 688);
    QTest::newRow("800 x 600: minimum lowered both ways")
        << screens({QRect(0, 0, 800, 600)}) << QRect(0, 0, 800, 600) << QSize(800, 600);
    QTest::newRow("wide and short: each side on its own")
        << screens({QRect(0, 0, 2560, 800)}) << QRect(580, 0, 1400, 800) << QSize(1000, 700);
    QTest::newRow("pointer on the second screen")
        << screens({kLarge, kLaptop}, {2500, 300}) << kLaptop << QSize(1000, 700);
    // The first area counts as primary here: 1080 − 900 = 180 gives y = 90.
    QTest::newRow("pointer on no screen: the primary one")
        << screens({kLarge, kLaptop}, {-50, -50}) << QRect(260, 90, 1400, 900) << QSize(1000, 700);
    // The minimum follows the smallest screen, not the one under the pointer: the 600-high second
    // screen lowers the height though the window opens on kLarge.
    QTest::newRow("a small second screen lowers the minimum")
        << screens({kLarge, QRect(1920, 0, 1024, 600)}) << QRect(260, 90, 1400, 900) << QSize(1000, 600);
}

void TestWindowPlacement::firstWindowFitsTheScreen()
{
    QFETCH(ScreenLayout, layout);
    QFETCH(QRect, geometry);
    QFETCH(QSize, minimum);
    QCOMPARE(ui::firstWindowGeometry(layout), geometry);
    QCOMPARE(ui::minimumWindowSize(layout), minimum);
}

// The rows expect a place to fit only when its centre lies on a screen that is also large enough
// for its size: the 1400 x 900 row, centred at 2600, 450, is on the 1366 x 768 laptop screen but
// too large for it.
void TestWindowPlacement::rememberedPlaceFitsSomeScreen_data()
{
    QTest::addColumn<QRect>("remembered");
    QTest::addColumn<bool>("fits");
    QTest::newRow("on the large screen") << QRect(100, 100, 1400, 900) << true;
    QTest::newRow("on the laptop screen") << QRect(1930, 10, 1300, 700) << true;
    QTest::newRow("partly off, centre on a screen") << QRect(-300, 200, 1200, 800) << true;
    QTest::newRow("where a third screen was") << QRect(3400, 100, 1200, 800) << false;
    QTest::newRow("above every screen") << QRect(100, -1200, 1200, 800) << false;
    QTest::newRow("centre on the laptop screen, too large for it") << QRect(1900, 0, 1400, 900) << false;
    // The centre is at −500, −300, off both screens, although the window covers the top-left
    // corner of kLarge.
    QTest::newRow("only a corner on a screen") << QRect(-1100, -700, 1200, 800) << false;
}

void TestWindowPlacement::rememberedPlaceFitsSomeScreen()
{
    QFETCH(QRect, remembered);
    QFETCH(bool, fits);
    QCOMPARE(ui::fitsSomeScreen(remembered, screens({kLarge, kLaptop})), fits);
}

// Uses real QWidget::saveGeometry output, so the reader is checked against Qt's own format; an
// empty array, foreign bytes and a 12-byte prefix must each give no value.
void TestWindowPlacement::readsWhatSaveGeometryWrote()
{
    QWidget window;
    window.setGeometry(300, 200, 1100, 750);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const std::optional<ui::RememberedGeometry> read = ui::readRememberedGeometry(window.saveGeometry());
    QVERIFY(read);
    QCOMPARE(read->normal, QRect(300, 200, 1100, 750));
    QCOMPARE(read->maximized, false);

    QVERIFY(!ui::readRememberedGeometry(QByteArray()));
    QVERIFY(!ui::readRememberedGeometry(QByteArray("not a geometry")));
    QVERIFY(!ui::readRememberedGeometry(window.saveGeometry().left(12)));
}

// Relies on closing the first window storing its place in s.settings; the inner scope destroys
// that window before the second reads the same settings. The place 1960, 30 on the laptop screen
// must come back exactly, on that screen.
void TestWindowPlacement::restoresTheRememberedPlace()
{
    Settings s;
    {
        QWidget first;
        new ui::WindowPlacement(first, s.settings);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.setGeometry(QRect(kLaptop.topLeft() + QPoint(40, 30), QSize(1200, 700)));
        first.close();
    }
    QWidget next;
    new ui::WindowPlacement(next, s.settings);
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.geometry(), QRect(kLaptop.topLeft() + QPoint(40, 30), QSize(1200, 700)));
    QCOMPARE(next.screen()->geometry(), kLaptop);
}

void TestWindowPlacement::dropsAPlaceOffEveryScreen()
{
    Settings s;
    {
        QWidget first;
        first.setGeometry(5000, 100, 1200, 800);
        // Stores the place under window/geometry directly, at x = 5000, right of the laptop's edge
        // at 3286, so no screen holds its centre.
        s.settings.setValue(QStringLiteral("window/geometry"), first.saveGeometry());
    }
    // Puts the pointer on the laptop so the fallback's choice of screen shows in the result.
    QCursor::setPos(kLaptop.center());
    QWidget next;
    new ui::WindowPlacement(next, s.settings);
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    // The first-window rule: the laptop screen under the pointer, filled.
    QVERIFY2(kLaptop.contains(next.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                    .arg(next.frameGeometry().x())
                                                                    .arg(next.frameGeometry().y())
                                                                    .arg(next.frameGeometry().width())
                                                                    .arg(next.frameGeometry().height())));
    // Together with the containment check, these show the window was sized to fill the laptop
    // screen rather than merely kept inside it.
    QVERIFY(next.width() > 1300);
    QVERIFY(next.height() > 700);
}

void TestWindowPlacement::keepsAMaximisedWindowMaximised()
{
    Settings s;
    {
        QWidget first;
        new ui::WindowPlacement(first, s.settings);
        first.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        // QTRY_VERIFY polls, since maximising can complete after the window is exposed.
        QTRY_VERIFY(first.isMaximized());
        first.close();
    }
    QWidget next;
    new ui::WindowPlacement(next, s.settings);
    next.show();
    // Only show() is called, so the maximised state has to come from the stored settings.
    QTRY_VERIFY(next.isMaximized());
}

void TestWindowPlacement::bringToFrontShowsAMinimisedWindow()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    // Called as a static member; no WindowPlacement is attached to this window.
    ui::WindowPlacement::bringToFront(window);
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
    QTRY_VERIFY(window.isActiveWindow());
}

int main(int argc, char** argv)
{
    // Declared before the application so the config file outlives it; the offscreen platform reads
    // it when QApplication starts.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    // The two screens match kLarge and kLaptop; frame margins are turned on so frameGeometry
    // differs from geometry.
    file.write(R"({"windowFrameMargins": true, "screens": [
        {"name": "large", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1},
        {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "dpr": 1}]})");
    file.close();
    // Has to be set before QApplication is constructed, because the platform plugin is chosen
    // then.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toUtf8());
    QApplication app(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestWindowPlacement.moc"
