// The X11 overlay against a real X server (Xvfb): shapes read back, clicks outside
// the panel reaching the window below, root grabs fired by xdotool, conflicts.
// Run a second time under "offscreen": the plain-window fallback.
#include "platform/PlatformFactory.h"
#include "platform/overlay/HiddenPixelPages.h"
#include "platform/overlay/OverlayPlatform.h"
#include "platform/overlay/X11Hotkeys.h"
#include "platform/overlay/X11OverlayWindow.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

using namespace kaleidra;

namespace {

// Counts the mouse presses a window receives, so a click test can tell whether a synthetic click
// landed on the overlay or on the window beneath it.
class ClickTarget : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The binary runs once under xcb and once under offscreen. Each slot checks this first and skips
// the run it does not belong to.
bool isX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

xcb_connection_t* connection() {
    // The X11 native interface exists only on the xcb platform, so every caller sits behind an
    // isX11() guard.
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

QList<QRect> shapeRects(xcb_window_t window, xcb_shape_kind_t kind) {
    QList<QRect> rects;
    // A null reply yields an empty list. Rectangles come back in window coordinates, so they
    // compare directly with the rects handed to the overlay.
    auto* reply = xcb_shape_get_rectangles_reply(connection(), xcb_shape_get_rectangles(connection(), window, kind), nullptr);
    if (!reply) return rects;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i) {
        rects.append(QRect(r[i].x, r[i].y, r[i].width, r[i].height));
    }
    // The library mallocs xcb replies, so they are released with free, not delete.
    std::free(reply);
    return rects;
}

bool boundingShaped(xcb_window_t window) {
    auto* reply = xcb_shape_query_extents_reply(connection(), xcb_shape_query_extents(connection(), window), nullptr);
    // A failed query is reported as not shaped.
    const bool shaped = reply && reply->bounding_shaped;
    std::free(reply);
    return shaped;
}

// The root's children, bottom to top.
QList<xcb_window_t> stackingOrder() {
    QList<xcb_window_t> order;
    // Only direct children of the first screen's root are listed, so a window shows up only if it
    // is top-level and not reparented.
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    auto* reply = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root), nullptr);
    if (!reply) return order;
    const xcb_window_t* children = xcb_query_tree_children(reply);
    for (int i = 0; i < xcb_query_tree_children_length(reply); ++i) order.append(children[i]);
    std::free(reply);
    return order;
}

// Whether the memory page holding `address` is resident (shared memory: in the page cache).
bool resident(const void* address) {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char in = 0;
    // Rounds down to the page start: with 4096-byte pages the mask is ~4095, so 0x1234 becomes
    // 0x1000. A failing mincore counts as resident, so the !resident checks cannot pass on an
    // error.
    if (mincore(reinterpret_cast<void*>(std::uintptr_t(address) & ~(page - 1)), page, &in) != 0) return true;
    // Bit 0 of the result byte is set when the page is in memory.
    return in & 1;
}

// Runs xdotool synchronously against the same display. A non-zero exit fails the test, but
// QCOMPARE returns only from this helper, so the calling slot carries on.
void xdotool(const QStringList& args) { QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), args), 0); }

}  // namespace

class X11OverlayTest : public QObject {
    Q_OBJECT
private slots:
    void otherDesktopsKeepANormalWindow() {
        // Under offscreen the factory falls back to a plain window. Its init and enableOverlay
        // still return an empty optional (success), while the passthrough and global hotkeys
        // report that they are unavailable.
        if (isX11()) QSKIP("runs under the offscreen platform");
        QWidget host;
        auto overlay = platform::createOverlayPlatform(&host);
        QCOMPARE(overlay->kind, std::string("offscreen"));
        QVERIFY(!overlay->window->init());
        QVERIFY(!overlay->window->enableOverlay());
        QVERIFY(!overlay->passthrough->registerDefaultHotkey());
        const auto warning = overlay->permissions->checkSupport();
        QVERIFY(warning && warning->find("ventana normal") != std::string::npos);
        QVERIFY(overlay->hotkeys->registerHotkey("h", HotkeyChord{hotkeymod::kControl, 'h', 'H', U'h'}).status ==
                HotkeyRegistration::Status::Unsupported);
    }

    void shapesClicksAndRestore() {
        if (!isX11()) QSKIP("needs an X server");
        ClickTarget below;
        // Frameless and outside any window manager, it sits exactly at 600,400 to 800,600, so
        // clicking a known screen point hits it.
        below.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        below.setGeometry(600, 400, 200, 200);
        below.show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));

        ClickTarget host;
        host.setAttribute(Qt::WA_TranslucentBackground);
        host.setGeometry(50, 50, 640, 480);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto overlay = platform::createOverlayPlatform(&host);
        QCOMPARE(overlay->kind, std::string("x11"));
        auto* window = static_cast<X11OverlayWindow*>(overlay->window.get());

        // Before init, enableOverlay fails with this message. On success these calls return an
        // empty optional, hence the negated checks that follow.
        QCOMPARE(window->enableOverlay().value_or(""), std::string("OverlayWindow no inicializada."));
        QVERIFY(!window->init());
        QVERIFY(!window->enableOverlay());
        window->makeFullScreenOnVirtualDesktop();
        // The window grows to cover the whole virtual desktop. QTRY is used because the geometry
        // change arrives asynchronously.
        QTRY_COMPARE(host.geometry(), QGuiApplication::primaryScreen()->virtualGeometry());
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The rect is read as left, top, right, bottom with rounding. 300.4 becomes 300 and 199.6
        // becomes 200, giving the 200 by 100 rectangle at 100,100 that the server reports.
        window->setInteractiveRects({{100, 100, 300.4, 199.6}});
        const auto wid = xcb_window_t(host.windowHandle()->winId());
        // The input shape decides where clicks land and the bounding shape decides what is drawn.
        // Both must hold the same panel rectangle.
        QTRY_COMPARE(shapeRects(wid, XCB_SHAPE_SK_INPUT), QList<QRect>{QRect(100, 100, 200, 100)});
        QCOMPARE(shapeRects(wid, XCB_SHAPE_SK_BOUNDING), QList<QRect>{QRect(100, 100, 200, 100)});

        // The same region again sends nothing.
        const int updates = window->shapeUpdates();
        window->setInteractiveRects({{100, 100, 300.4, 199.6}});
        // A watchdog tick with the shape already in place must not resend it either.
        window->stabilize();
        QCOMPARE(window->shapeUpdates(), updates);

        // Outside the panel the click reaches the window below; inside, the overlay.
        xdotool({"mousemove", "700", "500", "click", "1"});
        // 700,500 lies inside the window below (600..800, 400..600) but outside the panel
        // (100..300, 100..200), so only below counts it.
        QTRY_COMPARE(below.presses, 1);
        QCOMPARE(host.presses, 0);
        xdotool({"mousemove", "150", "150", "click", "1"});
        QTRY_COMPARE(host.presses, 1);
        QCOMPARE(below.presses, 1);

        // No region: the whole overlay takes the click.
        window->clearInteractiveRegion();
        // Clearing leaves the window unshaped, so all of it is drawn and clickable. The next click
        // at 700,500 therefore lands on the overlay.
        QTRY_VERIFY(!boundingShaped(wid));
        xdotool({"mousemove", "700", "500", "click", "1"});
        QTRY_COMPARE(host.presses, 2);
        QCOMPARE(below.presses, 1);

        // A live shape is set just before disabling, so disableOverlay must remove it as well as
        // drop the bypass flag.
        window->setInteractiveRects({{0, 0, 10, 10}});
        window->disableOverlay();
        QVERIFY(!window->isEnabled());
        QVERIFY(!host.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
        // The id is looked up again because the flag change may give the widget a new native
        // window.
        QTRY_VERIFY(!boundingShaped(xcb_window_t(host.windowHandle()->winId())));
    }

    // A 64-pixel-wide image, 1 KiB pages of 4 rows: which pages are given back.
    void hiddenPages_data() {
        QTest::addColumn<quintptr>("address");
        QTest::addColumn<QRegion>("painted");
        QTest::addColumn<QRegion>("shape");
        QTest::addColumn<QList<quint64>>("ranges");  // begin, end, ...
        const QRegion all(0, 0, 64, 16);
        // Sixteen rows of 256 bytes fill 4096 bytes, which is four pages of four rows. The shape's
        // rows 5 and 6 lie in page 1 (bytes 1024 to 2047), so pages 0, 2 and 3 go back as [0,1024)
        // and [2048,4096).
        QTest::newRow("around the shape's page") << quintptr(0) << all << QRegion(0, 5, 8, 2)
                                                 << QList<quint64>{0, 1024, 2048, 4096};
        QTest::newRow("painted inside only") << quintptr(0) << QRegion(0, 5, 8, 2) << QRegion(0, 5, 8, 2)
                                             << QList<quint64>{};
        // Rows 12 to 15 are page 3 alone, bytes 3072 to 4096.
        QTest::newRow("painted below") << quintptr(0) << QRegion(60, 12, 4, 4) << QRegion(0, 5, 8, 2)
                                       << QList<quint64>{3072, 4096};
        // Not page-aligned: the partial pages at both ends are not the image's alone, and
        // a page holds the end of one row and the start of the next.
        QTest::newRow("image not aligned") << quintptr(16) << all << QRegion(0, 12, 1, 1)
                                           << QList<quint64>{1008, 3056};
        // Ranges are offsets from the image's address. With the image at 16, whole pages start at
        // absolute 1024, 2048 and 3072. In the previous row, pixel 0,12 sits at byte 16+3072 =
        // 3088 and keeps page 3072, so 1024..3072 goes back as 1008..3056. Here, pixel 62,3 sits
        // at 16+768+248 = 1032 and keeps page 1024, so 2048..4096 goes back as 2032..4080.
        QTest::newRow("shape at a row's end") << quintptr(16) << all << QRegion(62, 3, 1, 1)
                                              << QList<quint64>{2032, 4080};
        QTest::newRow("nothing painted") << quintptr(0) << QRegion() << QRegion(0, 5, 8, 2) << QList<quint64>{};
        // Painting that lies wholly beyond the 64 by 16 image is ignored, so nothing is returned.
        QTest::newRow("painted outside the image") << quintptr(0) << QRegion(64, 16, 10, 10) << QRegion()
                                                   << QList<quint64>{};
    }
    void hiddenPages() {
        QFETCH(quintptr, address);
        QFETCH(QRegion, painted);
        QFETCH(QRegion, shape);
        QFETCH(QList<quint64>, ranges);
        HiddenPixelPages pages;
        pages.painted(painted);
        // Built from the row's address with 256-byte rows of 64 four-byte pixels, 16 rows and
        // 1024-byte pages, the figures the table is worked from.
        const HiddenPixelPages::Image image{address, 256, 64, 16, 4, 1024};
        QList<quint64> found;
        // Each range is flattened into begin and end so it compares against the table's flat
        // column.
        for (const auto& r : pages.take(image, shape)) found << r.begin << r.end;
        QCOMPARE(found, ranges);
        // take consumes the painted record, whatever it returned.
        QVERIFY(!pages.pending());
        QVERIFY(pages.take(image, shape).empty());  // painted pages are reported once
    }

    // The full-screen window image is painted whole when the overlay appears; the pages
    // outside the panel are given back, and painted again when the region grows over them.
    void pagesOutsideTheRegionAreGivenBack() {
        if (!isX11()) QSKIP("needs an X server");
        QWidget host;
        host.setAttribute(Qt::WA_TranslucentBackground);
        QWidget panel(&host);
        panel.setAutoFillBackground(true);
        QPalette red;
        red.setColor(QPalette::Window, Qt::red);
        panel.setPalette(red);
        panel.setGeometry(100, 100, 200, 100);
        QWidget hidden(&host);  // painted, but outside the region
        hidden.setAutoFillBackground(true);
        QPalette blue;
        blue.setColor(QPalette::Window, Qt::blue);
        hidden.setPalette(blue);
        hidden.setGeometry(600, 500, 100, 100);
        host.setGeometry(50, 50, 640, 480);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto overlay = platform::createOverlayPlatform(&host);
        QVERIFY(!overlay->window->init());
        QVERIFY(!overlay->window->enableOverlay());
        overlay->window->makeFullScreenOnVirtualDesktop();
        QTRY_COMPARE(host.geometry(), QGuiApplication::primaryScreen()->virtualGeometry());
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The backing store's image is fetched on every use, so each check reads whatever image
        // the store holds at that moment.
        auto image = [&host] { return static_cast<QImage*>(host.backingStore()->paintDevice()); };
        // Waits until the full-screen image has been painted whole, including the blue widget that
        // will fall outside the region.
        QTRY_COMPARE(image()->pixel(650, 550), QColor(Qt::blue).rgba());

        overlay->window->setInteractiveRects({{100, 100, 300, 200}});
        const QImage* pixels = image();
        // Row 150 crosses the red panel, so its page stays in memory. Rows 550 (the blue widget)
        // and 700 (nothing drawn) lie wholly outside the region, so their pages were given back.
        QVERIFY(resident(pixels->constScanLine(150)));
        QVERIFY(!resident(pixels->constScanLine(550)));
        QVERIFY(!resident(pixels->constScanLine(700)));

        // Growing the region over the blue widget's rectangle must repaint its dropped pixels,
        // while the red panel keeps its own.
        overlay->window->setInteractiveRects({{100, 100, 300, 200}, {600, 500, 700, 600}});
        QTRY_COMPARE(image()->pixel(650, 550), QColor(Qt::blue).rgba());
        QCOMPARE(image()->pixel(150, 150), QColor(Qt::red).rgba());
    }

    // Held down (push-to-talk): the keyboard's auto-repeat (after 660 ms) brings more
    // presses, but one press and one release are all that is reported.
    // No window manager: a menu opened from the overlay stays above it when the overlay
    // raises itself again, as it does whenever the focus moves and on every watchdog tick.
    void popupStaysAboveTheOverlay() {
        if (!isX11()) QSKIP("needs an X server");
        QWidget host;
        host.setGeometry(0, 0, 400, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto overlay = platform::createOverlayPlatform(&host);
        QVERIFY(!overlay->window->init());
        QVERIFY(!overlay->window->enableOverlay());
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QMenu menu(&host);
        menu.addAction(QStringLiteral("Unirse a escena"));
        // Popped up at 40,40, inside the 400 by 300 overlay, so the two overlap.
        menu.popup(QPoint(40, 40));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const auto overlayId = xcb_window_t(host.windowHandle()->winId());
        const auto menuId = xcb_window_t(menu.windowHandle()->winId());
        // The focus moving, then the watchdog's tick.
        for (auto raise : {&OverlayWindow::setClickThrough, &OverlayWindow::stabilize}) {
            (overlay->window.get()->*raise)();
            // Reads the server's stacking after each of the two raising paths, called through a
            // member pointer.
            const QList<xcb_window_t> order = stackingOrder();
            // Both must be direct children of the root, which holds only because no window manager
            // reparents them.
            QVERIFY(order.contains(overlayId) && order.contains(menuId));
            // A later place in the bottom-to-top list means higher, so the menu must come after
            // the overlay.
            QVERIFY(order.indexOf(menuId) > order.indexOf(overlayId));
        }
        menu.close();
    }

    void heldKeyIsOnePressAndOneRelease() {
        if (!isX11()) QSKIP("needs an X server");
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        // The grabber is built on the application's own display and connection and shared with the
        // hotkey set, so the test can read its repeat counter.
        auto grabber = std::make_shared<X11KeyGrabber>(x11->display(), x11->connection());
        X11GlobalHotkeys hotkeys(grabber);
        std::vector<std::string> seen;
        hotkeys.setHandler([&](const std::string& id, HotkeyEdge edge) {
            seen.push_back(id + (edge == HotkeyEdge::Pressed ? ":down" : ":up"));
        });
        QVERIFY(hotkeys.registerHotkey("ptt", HotkeyChord{hotkeymod::kControl | hotkeymod::kShift, 'p', 'P', U'p'}).ok());
        xdotool({"keydown", "ctrl+shift+p"});
        // At least three swallowed repeats prove that the single reported press spanned several
        // auto-repeats.
        QTRY_VERIFY(grabber->repeatsIgnored() >= 3);
        QCOMPARE(seen, std::vector<std::string>{"ptt:down"});
        xdotool({"keyup", "p", "shift", "ctrl"});
        // Exactly two entries: the one press and its one release.
        QTRY_COMPARE(seen.size(), std::size_t(2));
        QCOMPARE(seen[1], std::string("ptt:up"));
    }

    void hotkeysPressReleaseAndConflicts() {
        if (!isX11()) QSKIP("needs an X server");
        QWidget host;
        host.setGeometry(0, 0, 200, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto overlay = platform::createOverlayPlatform(&host);

        std::vector<std::string> seen;
        overlay->hotkeys->setHandler([&](const std::string& id, HotkeyEdge edge) {
            seen.push_back(id + (edge == HotkeyEdge::Pressed ? ":down" : ":up"));
        });
        HotkeyChord chord{hotkeymod::kControl | hotkeymod::kAlt, 'k', 'K', U'k'};
        QVERIFY(overlay->hotkeys->registerHotkey("hide", chord).ok());
        xdotool({"key", "ctrl+alt+k"});
        QTRY_COMPARE(seen.size(), std::size_t(2));
        QCOMPARE(seen, (std::vector<std::string>{"hide:down", "hide:up"}));
        // CapsLock on: the lock-mask variant still fires.
        xdotool({"key", "Caps_Lock", "ctrl+alt+k", "Caps_Lock"});
        // Caps_Lock is toggled on just for the chord and off again. Two more edges bring the total
        // to four.
        QTRY_COMPARE(seen.size(), std::size_t(4));
        // With a field of ours focused: still both edges, every time, and no typing.
        QLineEdit field;
        // A focused line edit of this application must not receive the grabbed key. Two taps give
        // four more edges, eight in all, and the field stays empty.
        field.setGeometry(300, 300, 200, 30);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.activateWindow();
        field.setFocus();
        QTRY_VERIFY(field.hasFocus());
        xdotool({"key", "ctrl+alt+k"});
        xdotool({"key", "ctrl+alt+k"});
        QTRY_COMPARE(seen.size(), std::size_t(8));
        QCOMPARE(seen[6], std::string("hide:down"));
        QCOMPARE(seen[7], std::string("hide:up"));
        QVERIFY(field.text().isEmpty());

        // Another client holds Ctrl+Alt+J: a conflict, not a success.
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        // A second connection to the default display acts as another X client with its own grabs.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        // Registering and then dropping the same chord first shows it is free and leaves no grab
        // of ours, so afterwards only the other client holds it.
        QVERIFY(overlay->hotkeys->registerHotkey("probe", HotkeyChord{hotkeymod::kControl | hotkeymod::kAlt, 'j', 'J', U'j'}).ok());
        overlay->hotkeys->unregisterAll();
        // The keycode of 'j' as the server maps it: grab it from the other client.
        auto* mapping = xcb_get_keyboard_mapping_reply(
            other, xcb_get_keyboard_mapping(other, xcb_get_setup(other)->min_keycode,
                                            xcb_get_setup(other)->max_keycode - xcb_get_setup(other)->min_keycode + 1),
            nullptr);
        QVERIFY(mapping);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t keycodeJ = 0;
        const int perCode = mapping->keysyms_per_keycode;
        const int codes = xcb_get_keyboard_mapping_keysyms_length(mapping) / perCode;
        // Keysyms come keysyms_per_keycode to a keycode, starting at min_keycode. Only the first
        // column of each is compared, and 'j' equals its own keysym. Index i maps back to keycode
        // min_keycode + i.
        for (int i = 0; i < codes && !keycodeJ; ++i) {
            if (syms[i * perCode] == 'j') keycodeJ = xcb_keycode_t(xcb_get_setup(other)->min_keycode + i);
        }
        std::free(mapping);
        QVERIFY(keycodeJ);
        // The other client grabs exactly Control plus Mod1 on that key at the root. A null error
        // from request_check means the grab took.
        QVERIFY(!xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                                               keycodeJ, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        const auto taken = overlay->hotkeys->registerHotkey("hide", HotkeyChord{hotkeymod::kControl | hotkeymod::kAlt, 'j', 'J', U'j'});
        // The server refuses our grab on the same key and modifiers, which must surface as
        // Conflict.
        QVERIFY(taken.status == HotkeyRegistration::Status::Conflict);

        // Ctrl+Shift+O only in overlay mode, and then held: the other client is refused.
        QVERIFY(!overlay->passthrough->registerDefaultHotkey());
        QVERIFY(!overlay->window->init());
        QVERIFY(!overlay->window->enableOverlay());
        QVERIFY(overlay->passthrough->registerDefaultHotkey());
        xdotool({"key", "ctrl+shift+o"});  // consumed, no crash, nothing reported
        // Lets queued events run, so any report for ctrl+shift+o would reach the handler before
        // the count is checked.
        QTest::qWait(0);
        QCOMPARE(seen.size(), std::size_t(8));
        // Disconnecting the other client releases its grab. The next two calls undo our hotkey and
        // overlay state.
        xcb_disconnect(other);
        overlay->passthrough->unregisterHotkey();
        overlay->window->disableOverlay();
    }
};

QTEST_MAIN(X11OverlayTest)
#include "tst_x11_overlay.moc"
