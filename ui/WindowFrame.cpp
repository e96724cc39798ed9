/*
 * Talks to the X server over Qt's own xcb connection to learn the frame around a top-level window,
 * both before and after it is mapped. Before mapping, a request goes to the root window and the
 * window's frame extents property is polled until it is filled in or time runs out; afterwards the
 * same property is simply read. Every entry point first needs the connection, so on other
 * platforms they all give empty or false. Measures come back in Qt's scaled pixels, while the
 * reads beneath work in device pixels. Each reply from xcb is freed here once its values are
 * copied out.
 */
#include "ui/WindowFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xcb/xcb.h>

#include "ui/WindowFrame_p.h"

namespace ui::frame {

bool askBeforeMapping = true;

namespace {

xcb_connection_t* Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Costs a round trip to the server. The 0 passed for only-if-exists makes the server create a name
// it does not know yet, so XCB_ATOM_NONE comes back only when the request fails.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!r) return XCB_ATOM_NONE;
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

struct Atoms {
    xcb_atom_t supported = XCB_ATOM_NONE;
    xcb_atom_t request = XCB_ATOM_NONE;
    xcb_atom_t extents = XCB_ATOM_NONE;
};

const Atoms& Names(xcb_connection_t* c) {
    static xcb_connection_t* seen = nullptr;
    static Atoms atoms;
    // Atoms hold for one server connection, so they are fetched once and again only if the
    // connection differs.
    if (seen != c) {
        atoms = {Atom(c, "_NET_SUPPORTED"), Atom(c, "_NET_REQUEST_FRAME_EXTENTS"),
                 Atom(c, "_NET_FRAME_EXTENTS")};
        seen = c;
    }
    return atoms;
}

xcb_window_t RootOf(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Whether the running window manager answers frame requests; asked each time, since a window
// manager may start or change while the program runs.
bool AnswersRequests(xcb_connection_t* c, xcb_window_t root) {
    const Atoms& a = Names(c);
    // The length counts 32-bit units, so at most 4096 atoms are looked at. A root without the
    // property gives a reply of format 0, which counts as not answering.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, a.supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    if (!r) return false;
    bool found = false;
    if (r->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        const int n = xcb_get_property_value_length(r) / 4;
        for (int i = 0; i < n && !found; ++i) found = atoms[i] == a.request;
    }
    std::free(r);
    return found;
}

// The window manager speaks in device pixels; the widgets in Qt's scaled ones.
QMargins Scaled(const QMargins& m, const QWidget* w) {
    const double dpr = w->devicePixelRatioF();
    if (dpr == 1.0 || dpr <= 0) return m;
    // Each side is rounded by itself: at a ratio of 2, a top of 57 device pixels becomes 29.
    auto s = [dpr](int v) { return int(std::lround(v / dpr)); };
    return QMargins(s(m.left()), s(m.top()), s(m.right()), s(m.bottom()));
}

std::optional<QMargins> Read(xcb_connection_t* c, xcb_window_t win) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, win, Names(c).extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    if (!r) return std::nullopt;
    std::optional<QMargins> m;
    // Four 32-bit values make 16 bytes; a missing or shorter property counts as no answer, not as
    // a frame of zero width.
    if (r->format == 32 && xcb_get_property_value_length(r) == 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        // left, right, top, bottom
        m = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    std::free(r);
    return m;
}

xcb_window_t Native(const QWidget* w) {
    // internalWinId is used because winId would create a native window as a side effect of a mere
    // query.
    if (!w->testAttribute(Qt::WA_WState_Created) || !w->internalWinId()) return XCB_WINDOW_NONE;
    return xcb_window_t(w->internalWinId());
}

}  // namespace

bool Available() { return Connection() != nullptr; }

std::optional<QMargins> Ask(QWidget* w) {
    xcb_connection_t* c = Connection();
    if (!c || !w->isWindow() || !askBeforeMapping) return std::nullopt;
    // winId creates the native window if there is none yet, since the request must name one.
    const xcb_window_t win = xcb_window_t(w->winId());
    const xcb_window_t root = RootOf(c);
    if (!win || !root || !AnswersRequests(c, root)) return std::nullopt;
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = win;
    ev.type = Names(c).request;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    // The window manager answers by setting the window's frame extents; a busy one may take a
    // moment, and one that never answers leaves the place to be corrected after showing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Reads at least once and blocks the calling thread for about 300 ms at most. Extents already
    // set on the window are taken at once.
    do {
        if (auto m = Read(c, win)) return Scaled(*m, w);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

std::optional<QMargins> Current(const QWidget* w) {
    xcb_connection_t* c = Connection();
    const xcb_window_t win = Native(w);
    if (!c || !win) return std::nullopt;
    if (auto m = Read(c, win)) return Scaled(*m, w);
    return std::nullopt;
}

bool Framed(const QWidget* w) {
    xcb_connection_t* c = Connection();
    const xcb_window_t win = Native(w);
    if (!c || !win) return false;
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
    if (!r) return false;
    // A window manager that frames a window makes it the child of its own window, so an unframed
    // one still has the root as parent.
    const bool framed = r->parent != r->root;
    std::free(r);
    return framed;
}

bool MapAgainIfLost(const QWidget* w) {
    xcb_connection_t* c = Connection();
    const xcb_window_t win = Native(w);
    if (!c || !win || !w->isVisible()) return false;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, win), nullptr);
    if (!a) return false;
    // A window that is mapped under an unmapped parent reports unviewable, not unmapped, and is
    // left alone. Override-redirect windows bypass the window manager, so no map request of theirs
    // can be dropped by it.
    const bool lost = a->map_state == XCB_MAP_STATE_UNMAPPED && !a->override_redirect;
    std::free(a);
    if (!lost) return false;
    xcb_map_window(c, win);
    xcb_flush(c);
    return true;
}

}  // namespace ui::frame
