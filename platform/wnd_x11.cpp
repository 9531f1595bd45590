// What the window layer asks of the X server itself, beside the toolkit:
// the frame a window manager puts around a window, the frame hints that
// follow a window's styles, and a round trip that brings in all input the
// server has sent so far. Everything here is a no-op on other platforms.
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>

#include "platform/wnd_internal.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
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

// A window manager that follows the extended hints runs.
bool ManagerRuns(xcb_connection_t* c)
{
    const std::vector<uint32_t> check = Property(c, Root(c), Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    if (check.empty())
        return false;
    // A check window left by a manager that has gone names no live window.
    const std::vector<uint32_t> self = Property(c, check[0], Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    return !self.empty() && self[0] == check[0];
}

// Such a manager runs, and says that it answers requests for the frame of a
// window it has not framed yet.
bool ManagerAnswersFrameRequests(xcb_connection_t* c)
{
    if (!ManagerRuns(c))
        return false;
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    for (uint32_t a : Property(c, Root(c), Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024))
        if (a == request)
            return true;
    return false;
}

void SendToManager(xcb_connection_t* c, xcb_window_t w, xcb_atom_t type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = type;
    for (int i = 0; i < 5; ++i)
        m.data.data32[i] = data[i];
    xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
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

// The state of a mapped window is the window manager's, changed on request.
void AskForTaskbarState(xcb_connection_t* c, xcb_window_t w, bool taskbarButton)
{
    enum : uint32_t { kRemove = 0, kAdd = 1, kFromApplication = 1 };
    SendToManager(c, w, Atom(c, "_NET_WM_STATE"),
                  {taskbarButton ? kRemove : kAdd, Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                   Atom(c, "_NET_WM_STATE_SKIP_PAGER"), kFromApplication, 0});
}

// The window itself, or the frame a window manager put it in: what stands
// among the root's children.
xcb_window_t TopOf(xcb_connection_t* c, xcb_window_t w)
{
    for (;;) {
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!r)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = r->parent, root = r->root;
        free(r);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return w;
        w = parent;
    }
}

// Tells when a window on the screen may have been restacked, once for all
// that the toolkit takes in at a time: a window manager restacks the frames
// among the root's children, which none of the windows hears of.
class StackingWatch : public QObject, public QAbstractNativeEventFilter {
public:
    StackingWatch(xcb_window_t root, std::function<void()> restacked)
        : QObject(qApp), root_(root), restacked_(std::move(restacked))
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7F) == XCB_CONFIGURE_NOTIFY &&
            reinterpret_cast<const xcb_configure_notify_event_t*>(e)->event == root_ && !pending_) {
            pending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    pending_ = false;
                    restacked_();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    xcb_window_t root_;
    std::function<void()> restacked_;
    bool pending_ = false;
};

}  // namespace

void WatchManagerStacking(std::function<void()> restacked)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return;
    const xcb_window_t root = Root(c);
    // The toolkit takes events of the root too; those stay as they are.
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    const uint32_t mask = (a ? a->your_event_mask : 0) | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    free(a);
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    qApp->installNativeEventFilter(new StackingWatch(root, std::move(restacked)));
}

bool StackedBelow(QWidget* lower, QWidget* upper)
{
    xcb_connection_t* c = Connection();
    if (!c || !lower || !upper || !lower->testAttribute(Qt::WA_WState_Created) ||
        !upper->testAttribute(Qt::WA_WState_Created))
        return false;
    const xcb_window_t a = TopOf(c, static_cast<xcb_window_t>(lower->winId()));
    const xcb_window_t b = TopOf(c, static_cast<xcb_window_t>(upper->winId()));
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, Root(c)), nullptr);
    if (!r)
        return false;
    // The root's children, bottom first.
    const xcb_window_t* children = xcb_query_tree_children(r);
    const int n = xcb_query_tree_children_length(r);
    int at = -1, bt = -1;
    for (int i = 0; i < n; ++i) {
        if (children[i] == a)
            at = i;
        if (children[i] == b)
            bt = i;
    }
    free(r);
    return at >= 0 && bt >= 0 && at < bt;
}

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
        SendToManager(c, w, Atom(c, "_NET_REQUEST_FRAME_EXTENTS"), {0, 0, 0, 0, 0});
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

void AwaitManagement(QWidget* top)
{
    xcb_connection_t* c = Connection();
    if (!c || !top || !top->isWindow() || !top->isVisible() || !top->testAttribute(Qt::WA_WState_Created) ||
        !ManagerRuns(c))
        return;
    const xcb_window_t w = static_cast<xcb_window_t>(top->winId());
    const xcb_atom_t wmState = Atom(c, "WM_STATE");
    // Mapped by the program, not yet by the manager, which has not taken it.
    const auto pending = [&] {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool unmapped = a && a->map_state == XCB_MAP_STATE_UNMAPPED;
        free(a);
        return unmapped && Property(c, w, wmState, wmState, 1).empty();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (pending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void AwaitWithdrawal(QWidget* top)
{
    xcb_connection_t* c = Connection();
    if (!c || !top || !top->isWindow() || !top->testAttribute(Qt::WA_WState_Created) || !ManagerRuns(c))
        return;
    const xcb_window_t w = static_cast<xcb_window_t>(top->winId());
    const xcb_atom_t wmState = Atom(c, "WM_STATE");
    enum : uint32_t { kWithdrawn = 0 };
    const auto managed = [&] {
        const std::vector<uint32_t> state = Property(c, w, wmState, wmState, 1);
        return !state.empty() && state[0] != kWithdrawn;
    };
    // A manager answers at once, or within a second on a busy machine; a
    // window mapped again before it has let go of it is left unmanaged on
    // the screen, without a frame, below none of the windows it manages. One
    // that does not answer at all is not waited for long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (managed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void SetKindHints(QWidget* top, WindowType type, bool taskbarButton, bool groupOfItsOwn)
{
    xcb_connection_t* c = Connection();
    if (!c || !top || !top->isWindow())
        return;
    const xcb_window_t w = static_cast<xcb_window_t>(top->winId());

    // The window group of the window hints; the toolkit puts every window
    // into the group of its client leader, and keeps the group it finds.
    enum : uint32_t { kWindowGroupHint = 1u << 6, kHintItems = 9, kGroupItem = 8 };
    std::vector<uint32_t> hints = Property(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, kHintItems);
    const std::vector<uint32_t> leader = Property(c, w, Atom(c, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 1);
    const uint32_t group = groupOfItsOwn ? w : !leader.empty() ? leader[0] : 0;
    hints.resize(kHintItems, 0);
    if (group) {
        hints[0] |= kWindowGroupHint;
        hints[kGroupItem] = group;
    } else {
        hints[0] &= ~kWindowGroupHint;
        hints[kGroupItem] = 0;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, kHintItems,
                        hints.data());

    const char* typeName = type == WindowType::Utility  ? "_NET_WM_WINDOW_TYPE_UTILITY"
                           : type == WindowType::Dialog ? "_NET_WM_WINDOW_TYPE_DIALOG"
                                                        : "_NET_WM_WINDOW_TYPE_NORMAL";
    const xcb_atom_t types[2] = {Atom(c, typeName), Atom(c, "_NET_WM_WINDOW_TYPE_NORMAL")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                        type == WindowType::Normal ? 1 : 2, types);

    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t skips[2] = {Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (top->isVisible() && ManagerRuns(c)) {
        AskForTaskbarState(c, w, taskbarButton);
    } else {
        // The toolkit keeps these when it writes the states it knows of.
        std::vector<uint32_t> atoms = Property(c, w, state, XCB_ATOM_ATOM, 64);
        atoms.erase(std::remove_if(atoms.begin(), atoms.end(),
                                   [&](uint32_t a) { return a == skips[0] || a == skips[1]; }),
                    atoms.end());
        if (!taskbarButton)
            atoms.insert(atoms.end(), std::begin(skips), std::end(skips));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()),
                            atoms.data());
    }
    xcb_flush(c);
}

}  // namespace platform
