// What the window layer asks of the X server itself, beside the toolkit:
// the frame a window manager puts around a window, the frame hints that
// follow a window's styles, and a round trip that brings in all input the
// server has sent so far. Everything here is a no-op on other platforms.
#include <QGuiApplication>
#include <QWidget>

#include "platform/wnd_internal.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "platform/winstyles.h"

namespace platform {
namespace {

xcb_connection_t* Connection()
{
    if (!IsGuiThread() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Asked of the server once per name; used on the user-interface thread only.
xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    static std::map<std::pair<xcb_connection_t*, std::string>, xcb_atom_t> known;
    const auto key = std::make_pair(c, std::string(name));
    if (auto it = known.find(key); it != known.end())
        return it->second;
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    if (atom != XCB_ATOM_NONE)
        known[key] = atom;
    return atom;
}

xcb_window_t Root(xcb_connection_t* c)
{
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return s ? s->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// The 32-bit items of a property, at most `count` of them.
std::vector<uint32_t> Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type, uint32_t count)
{
    std::vector<uint32_t> items;
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, count), nullptr);
    if (r && r->format == 32 && r->type == type) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        items.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return items;
}

// A window manager that follows the extended hints runs, and says that it
// answers requests for the frame of a window it has not framed yet.
bool ManagerAnswersFrameRequests(xcb_connection_t* c)
{
    const xcb_window_t root = Root(c);
    const std::vector<uint32_t> check = Property(c, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    if (check.empty())
        return false;
    // A check window left by a manager that has gone names no live window.
    const std::vector<uint32_t> self = Property(c, check[0], Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    if (self.empty() || self[0] != check[0])
        return false;
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    for (uint32_t a : Property(c, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024))
        if (a == request)
            return true;
    return false;
}

// Motif window manager hints: what the frame offers and what it shows.
enum : uint32_t {
    kHintFunctions = 1,
    kHintDecorations = 2,
    kFuncResize = 2,
    kFuncMove = 4,
    kFuncMinimize = 8,
    kFuncMaximize = 16,
    kFuncClose = 32,
    kDecorBorder = 2,
    kDecorResizeHandle = 4,
    kDecorTitle = 8,
    kDecorMenu = 16,
    kDecorMinimize = 32,
    kDecorMaximize = 64,
};

}  // namespace

void SyncWithServer()
{
    if (xcb_connection_t* c = Connection())
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::optional<QMargins> ManagerFrameExtents(QWidget* top)
{
    xcb_connection_t* c = Connection();
    if (!c || !top || !top->isWindow() || !ManagerAnswersFrameRequests(c))
        return std::nullopt;
    const xcb_window_t w = static_cast<xcb_window_t>(top->winId());
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    std::vector<uint32_t> v = Property(c, w, extents, XCB_ATOM_CARDINAL, 4);
    if (v.size() < 4) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
        xcb_flush(c);
        // The manager answers at once; one that does not is not waited for long.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        while ((v = Property(c, w, extents, XCB_ATOM_CARDINAL, 4)).size() < 4 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (v.size() < 4)
            return std::nullopt;
    }
    const auto side = [](uint32_t x) { return static_cast<int>(std::min<uint32_t>(x, 1000)); };
    return QMargins(side(v[0]), side(v[2]), side(v[1]), side(v[3]));
}

void AnnounceTransient(QWidget* owned, QWidget* owner)
{
    xcb_connection_t* c = Connection();
    if (!c || !owned || !owner || !owned->testAttribute(Qt::WA_WState_Created) ||
        !owner->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t parent = static_cast<xcb_window_t>(owner->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(owned->winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &parent);
    xcb_flush(c);
}

void SetFrameHints(QWidget* top, DWORD style)
{
    xcb_connection_t* c = Connection();
    if (!c || !top || !top->isWindow())
        return;
    uint32_t functions = 0, decorations = 0;
    if (style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME))
        decorations |= kDecorBorder;
    if ((style & WS_CAPTION) == WS_CAPTION) {
        functions |= kFuncMove;
        decorations |= kDecorTitle;
    }
    if (style & WS_THICKFRAME) {
        functions |= kFuncResize;
        decorations |= kDecorResizeHandle;
    }
    if (style & WS_SYSMENU) {
        functions |= kFuncClose;
        decorations |= kDecorMenu;
        if (style & WS_MINIMIZEBOX) {
            functions |= kFuncMinimize;
            decorations |= kDecorMinimize;
        }
        if (style & WS_MAXIMIZEBOX) {
            functions |= kFuncMaximize;
            decorations |= kDecorMaximize;
        }
    }
    const uint32_t hints[5] = {kHintFunctions | kHintDecorations, functions, decorations, 0, 0};
    const xcb_atom_t motif = Atom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(top->winId()), motif, motif, 32, 5, hints);
    xcb_flush(c);
}

}  // namespace platform
