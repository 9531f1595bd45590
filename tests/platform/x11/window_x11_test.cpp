// The window layer on a real X server (run_on_xvfb.sh starts one, with or
// without a window manager): the stacking of owned windows, the taskbar
// button, transient parent and type that follow the styles, activation,
// frame hints, input from xdotool that arrives while a button is disabled,
// the messages real keys make, and centring that keeps the caption on the
// screen under a window manager.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/afxwin.h"
#include "platform/windiag.h"
#include "res/resources.h"
#include "tests/support/gui.h"

namespace {

bool UnderWindowManager() { return std::getenv("SORVANE_TEST_WINDOW_MANAGER") != nullptr; }
bool UnderWindowManager(const char* name)
{
    const char* wm = std::getenv("SORVANE_TEST_WINDOW_MANAGER");
    return wm && std::strcmp(wm, name) == 0;
}

// A connection of the test's own, to read back what the server keeps.
class XServer {
public:
    XServer() : c_(xcb_connect(nullptr, nullptr)) {}
    ~XServer() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    xcb_atom_t Atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                        nullptr);
        xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }

    std::vector<uint32_t> Property(xcb_window_t w, const char* name)
    {
        std::vector<uint32_t> items;
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                         nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            items.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        free(r);
        return items;
    }

    xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

    // The window itself or, under a window manager, the frame it lies in:
    // what stands among the root's children.
    xcb_window_t TopOf(xcb_window_t w)
    {
        for (;;) {
            auto* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            if (!r)
                return 0;
            const xcb_window_t parent = r->parent;
            free(r);
            if (parent == Root() || parent == 0)
                return w;
            w = parent;
        }
    }

    // The root's children, bottom first.
    std::vector<xcb_window_t> Stacking()
    {
        std::vector<xcb_window_t> order;
        if (auto* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, Root()), nullptr)) {
            const xcb_window_t* v = xcb_query_tree_children(r);
            order.assign(v, v + xcb_query_tree_children_length(r));
            free(r);
        }
        return order;
    }

    bool Size(xcb_window_t w, int* width, int* height)
    {
        auto* r = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (!r)
            return false;
        *width = r->width;
        *height = r->height;
        free(r);
        return true;
    }

    // The window that has the keyboard.
    xcb_window_t InputFocus()
    {
        auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t w = r ? r->focus : 0;
        free(r);
        return w;
    }

    // Where the window or its frame lies on the screen.
    bool FrameOrigin(xcb_window_t w, int* x, int* y)
    {
        auto* r = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, TopOf(w)), nullptr);
        if (!r)
            return false;
        *x = r->x;
        *y = r->y;
        free(r);
        return true;
    }

    // Where the window's client area lies on the screen.
    bool Origin(xcb_window_t w, int* x, int* y)
    {
        auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, Root(), 0, 0), nullptr);
        if (!r)
            return false;
        *x = r->dst_x;
        *y = r->dst_y;
        free(r);
        return true;
    }

private:
    xcb_connection_t* c_;
};

// Serves messages while it waits, as a message loop would; true as soon as
// the condition holds.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        testsupport::PumpMessages();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// Real input through the X server's test extension.
void Xdotool(const std::string& args)
{
    const std::string command = "xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

POINT MiddleOf(HWND h)
{
    RECT r;
    ::GetWindowRect(h, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ClickAt(POINT p, const std::string& clickArgs = "")
{
    Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click " + clickArgs + " 1");
}

void Focus(HWND top)
{
    Xdotool("windowfocus --sync " + std::to_string(platform::NativeWindowId(top)));
}

// Shows the window and, once the server has it, gives it the keyboard;
// false when it never shows.
bool ShowWithTheKeyboard(HWND top)
{
    ::ShowWindow(top, SW_SHOWNORMAL);
    if (!PumpUntil([&] { return ::IsWindowVisible(top); }))
        return false;
    PumpFor(200);
    Focus(top);
    return true;
}

class X11WindowTest : public testsupport::ModalHookTest {
protected:
    void SetUp() override
    {
        testsupport::ModalHookTest::SetUp();
        platform::SetResourceTable(res::ProgramResources());
        ASSERT_TRUE(x_.ok()) << "no X server at DISPLAY";
    }
    void TearDown() override
    {
        platform::SetResourceTable(nullptr);
        testsupport::ModalHookTest::TearDown();
    }
    XServer x_;
};

// The program's own case: the programmer window, owned and with a taskbar
// button of its own (WS_EX_APPWINDOW), names no transient parent, so that a
// window manager lists it; it is made and shown first, its owner, a tool
// window, shown after it, raised, or clicked into, which has a window
// manager raise the owner; the layer keeps the owned window above it.
TEST_F(X11WindowTest, OwnedWindowWithATaskbarButtonStaysAboveItsOwner)
{
    CDialog owner(IDD_NAVIGATOR);
    CDialog owned(IDD_PROGRAMMER);
    ASSERT_TRUE(owner.Create(IDD_NAVIGATOR));
    owner.ShowWindow(SW_HIDE);
    ::SetWindowLongA(owner.m_hWnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    owner.SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(owned.Create(IDD_PROGRAMMER, &owner));
    owned.SetWindowPos(nullptr, 300, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    owned.ShowWindow(SW_RESTORE);
    const xcb_window_t ownerId = platform::NativeWindowId(owner.m_hWnd);
    const xcb_window_t ownedId = platform::NativeWindowId(owned.m_hWnd);
    // Where the owned window leaves the owner in sight: into its client
    // area, or onto its frame's caption (without a window manager, the top
    // of the client area).
    const auto clickIntoOwner = [&] {
        int x = 0, y = 0;
        ASSERT_TRUE(x_.Origin(ownerId, &x, &y));
        ClickAt(POINT{x + 40, y + 60});
    };
    const auto clickOwnersCaption = [&] {
        int x = 0, y = 0;
        ASSERT_TRUE(x_.FrameOrigin(ownerId, &x, &y));
        ClickAt(POINT{x + 60, y + 5});
    };

    const struct {
        const char* name;
        std::function<void()> act;
    } kCases[] = {
        {"owner shown after the owned window", [&] { owner.ShowWindow(SW_SHOWNORMAL); }},
        {"owner brought to the top", [&] { owner.BringWindowToTop(); }},
        {"owner placed at the top", [&] { owner.SetWindowPos(&CWnd::wndTop, 100, 100, 0, 0, SWP_NOSIZE); }},
        {"owner shown without being activated", [&] {
             owner.ShowWindow(SW_HIDE);
             owner.ShowWindow(SW_SHOWNA);
         }},
        {"a click on the owner's caption, which the owner never sees", clickOwnersCaption},
        {"a click into the owner", clickIntoOwner},
        {"another click into the owner, active already", clickIntoOwner},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        c.act();
        PumpFor(300);
        const bool above = PumpUntil([&] {
            const std::vector<xcb_window_t> order = x_.Stacking();
            const auto at = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), x_.TopOf(w)); };
            return at(ownerId) != order.end() && at(ownedId) != order.end() && at(ownedId) > at(ownerId);
        });
        EXPECT_TRUE(above) << "the owned window is not above its owner";
    }
    EXPECT_EQ(::GetActiveWindow(), owner.m_hWnd) << "the clicks did not reach the owner";
    EXPECT_TRUE(x_.Property(ownedId, "WM_TRANSIENT_FOR").empty());
}

// Taskbar button, transient parent, window type and window group follow
// the styles, as told to a window manager: a button for an unowned window
// that is no tool window, and for one with WS_EX_APPWINDOW; the owner as
// transient parent of an owned window without a button; a utility window
// for a tool window, a dialog for an owned window with a dialog frame, else
// a normal window. A window hidden and shown again at once keeps them.
TEST_F(X11WindowTest, TaskbarTransientParentAndTypeFollowTheStyles)
{
    enum Type { Normal, Dialog, Utility };
    const struct {
        const char* name;
        UINT id;
        bool owned;
        LONG exStyle;     // -1: the template's
        bool shownFirst;  // the style changed while the window is shown
        bool button;
        Type type;
    } kCases[] = {
        {"an unowned dialog", IDD_NAVIGATOR, false, -1, false, true, Normal},
        {"an unowned tool window", IDD_NAVIGATOR, false, WS_EX_TOOLWINDOW, false, false, Utility},
        {"an unowned dialog made a tool window while shown", IDD_NAVIGATOR, false, WS_EX_TOOLWINDOW, true, false,
         Utility},
        {"an unowned tool window with WS_EX_APPWINDOW", IDD_NAVIGATOR, false, WS_EX_TOOLWINDOW | WS_EX_APPWINDOW, false,
         true, Utility},
        {"the owned programmer window (WS_EX_APPWINDOW)", IDD_PROGRAMMER, true, -1, false, true, Normal},
        {"the owned programmer window without WS_EX_APPWINDOW", IDD_PROGRAMMER, true, 0, false, false, Dialog},
        {"the same, WS_EX_APPWINDOW taken while shown", IDD_PROGRAMMER, true, 0, true, false, Dialog},
        {"the owned telegram analyzer", IDD_TELE_ANALYZER, true, -1, false, false, Dialog},
        {"the owned terminal window, resizable, with minimise and maximise boxes", IDD_TERMINAL, true, -1, false,
         false, Normal},
        {"an owned tool window", IDD_TELE_ANALYZER, true, WS_EX_TOOLWINDOW, false, false, Utility},
    };
    const char* kTypes[] = {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY"};
    const xcb_atom_t skipTaskbar = x_.Atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = x_.Atom("_NET_WM_STATE_SKIP_PAGER");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CDialog owner(IDD_NAVIGATOR);
        ASSERT_TRUE(owner.Create(IDD_NAVIGATOR));
        CDialog dlg(c.id);
        ASSERT_TRUE(dlg.Create(c.id, c.owned ? &owner : nullptr));
        PumpFor(200);
        if (!c.shownFirst)
            dlg.ShowWindow(SW_HIDE);
        if (c.exStyle != -1)
            ::SetWindowLongA(dlg.m_hWnd, GWL_EXSTYLE, c.exStyle);
        dlg.ShowWindow(SW_SHOWNORMAL);
        const xcb_window_t id = platform::NativeWindowId(dlg.m_hWnd);
        const auto has = [&](xcb_atom_t a) {
            const std::vector<uint32_t> state = x_.Property(id, "_NET_WM_STATE");
            return std::find(state.begin(), state.end(), a) != state.end();
        };
        PumpFor(200);
        EXPECT_TRUE(PumpUntil([&] { return has(skipTaskbar) == !c.button && has(skipPager) == !c.button; }))
            << "skips the taskbar: " << has(skipTaskbar) << ", the pager: " << has(skipPager);
        EXPECT_EQ(platform::HasTaskbarEntry(dlg.m_hWnd), c.button);
        const std::vector<uint32_t> types = x_.Property(id, "_NET_WM_WINDOW_TYPE");
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types[0], x_.Atom(kTypes[c.type])) << "the type asked for first";
        const std::vector<uint32_t> transient = x_.Property(id, "WM_TRANSIENT_FOR");
        if (c.owned && !c.button)
            EXPECT_EQ(transient, std::vector<uint32_t>{static_cast<uint32_t>(platform::NativeWindowId(owner.m_hWnd))});
        else
            EXPECT_TRUE(transient.empty());
        // An owned window with a button forms a group of its own (the last
        // item of the window hints).
        const std::vector<uint32_t> hints = x_.Property(id, "WM_HINTS");
        ASSERT_EQ(hints.size(), 9u);
        EXPECT_EQ(hints[8] == id, c.owned && c.button);
    }
}

// What the frame offers and shows follows the window's styles: the fixed
// dialogs have a caption, a system menu and a close box; the terminal window
// is resizable and has minimise and maximise boxes.
TEST_F(X11WindowTest, FrameHintsFollowTheStyles)
{
    enum : uint32_t { Resize = 2, Move = 4, Minimize = 8, Maximize = 16, Close = 32 };
    enum : uint32_t { Border = 2, Handle = 4, Title = 8, Menu = 16, MinBox = 32, MaxBox = 64 };
    const struct {
        UINT id;
        uint32_t functions;
        uint32_t decorations;
    } kCases[] = {
        {IDD_NAVIGATOR, Move | Close, Border | Title | Menu},
        {IDD_PROGRAMMER, Move | Close, Border | Title | Menu},
        {IDD_TERMINAL, Move | Close | Resize | Minimize | Maximize, Border | Title | Menu | Handle | MinBox | MaxBox},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        CDialog dlg(c.id);
        ASSERT_TRUE(dlg.Create(c.id));
        dlg.ShowWindow(SW_SHOWNORMAL);
        PumpFor(100);
        const std::vector<uint32_t> hints = x_.Property(platform::NativeWindowId(dlg.m_hWnd), "_MOTIF_WM_HINTS");
        ASSERT_GE(hints.size(), 3u);
        EXPECT_EQ(hints[0] & 3u, 3u) << "functions and decorations both given";
        EXPECT_EQ(hints[1], c.functions);
        EXPECT_EQ(hints[2], c.decorations);
    }
}

// A window given a size beyond what the display holds, or none at all, has
// the size it reports, on the X server as in the layer, and no larger than
// the screen; so too when it is given the same size again, which a window
// manager that cut it down the first time may refuse without a word.
TEST_F(X11WindowTest, SizeBeyondTheDisplayIsTheSizeTheWindowHas)
{
    CDialog dlg(IDD_TERMINAL);
    ASSERT_TRUE(dlg.Create(IDD_TERMINAL));
    dlg.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(dlg.m_hWnd); }));
    PumpFor(200);
    const xcb_window_t id = platform::NativeWindowId(dlg.m_hWnd);
    const struct {
        const char* name;
        int cx, cy;
    } kSizes[] = {
        {"40000 square", 40000, 40000}, {"40000 square again", 40000, 40000}, {"20000 square", 20000, 20000},
        {"none", 0, 0},                 {"less than none", -5, -5},           {"1 square, less than the frame", 1, 1},
        {"400 by 300", 400, 300},       {"20000 square after", 20000, 20000},
    };
    for (const auto& size : kSizes) {
        SCOPED_TRACE(size.name);
        dlg.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        // Whatever a window manager makes of it, once it and the server have answered.
        PumpFor(500);
        int width = 0, height = 0;
        CRect client;
        const bool same = PumpUntil([&] {
            dlg.GetClientRect(&client);
            return x_.Size(id, &width, &height) && width == client.Width() && height == client.Height();
        });
        EXPECT_TRUE(same) << "X window " << width << "x" << height << ", layer " << client.Width() << "x"
                          << client.Height();
        EXPECT_LE(width, 1280);
        EXPECT_LE(height, 1024);
        EXPECT_GE(width, 1);
        EXPECT_GE(height, 1);
    }
    dlg.DestroyWindow();
}

// "Program" disables itself for the whole of its work, which here does what
// the user does meanwhile; none of it may run the work a second time.
class SelfDisablingDialog : public CDialog {
public:
    SelfDisablingDialog() : CDialog(IDD_PROGRAMMER) {}
    int runs = 0;
    int loads = 0;
    std::vector<HWND> spaces;
    std::function<void()> meanwhile;

    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if ((pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) && pMsg->wParam == VK_SPACE)
            spaces.push_back(pMsg->hwnd);
        return CDialog::PreTranslateMessage(pMsg);
    }

protected:
    afx_msg void OnLoad() { ++loads; }
    afx_msg void OnProgram()
    {
        ++runs;
        CWnd* program = GetDlgItem(1150);
        program->EnableWindow(FALSE);
        // Busy, serving nothing, as the update is; what the user does comes
        // later than a double-click would.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        if (meanwhile)
            meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        program->EnableWindow(TRUE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SelfDisablingDialog, CDialog)
    ON_BN_CLICKED(1150, &SelfDisablingDialog::OnProgram)
    ON_BN_CLICKED(1156, &SelfDisablingDialog::OnLoad)
END_MESSAGE_MAP()

TEST_F(X11WindowTest, InputForADisabledButtonNeverReachesItLater)
{
    const struct {
        const char* name;
        const char* firstClick;  // xdotool click options
        const char* meanwhile;   // what happens during the work: click, key or nothing
    } kCases[] = {
        {"a double-click", "--repeat 2 --delay 40", ""},
        {"a second click during the work", "", "click"},
        {"three clicks during the work", "", "clicks"},
        {"Space on the focused button during the work", "", "space"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SelfDisablingDialog dlg;
        ASSERT_TRUE(dlg.Create(IDD_PROGRAMMER));
        ASSERT_TRUE(ShowWithTheKeyboard(dlg.m_hWnd));
        const POINT program = MiddleOf(dlg.GetDlgItem(1150)->m_hWnd);
        const std::string meanwhile = c.meanwhile;
        dlg.meanwhile = [&] {
            if (dlg.runs > 1)
                return;
            if (meanwhile == "click")
                ClickAt(program);
            else if (meanwhile == "clicks")
                ClickAt(program, "--repeat 3 --delay 30");
            else if (!meanwhile.empty())
                Xdotool("key " + meanwhile);
        };
        ClickAt(program, c.firstClick);
        ASSERT_TRUE(PumpUntil([&] { return dlg.runs > 0; })) << "the first click did not run the work";
        PumpFor(500);
        EXPECT_EQ(dlg.runs, 1);
        EXPECT_EQ(dlg.loads, 0) << "the input reached \"Load\"";
        // The disabled button lost the focus and no other control took it
        // over: the key reached the window itself.
        if (meanwhile == "space") {
            EXPECT_EQ(dlg.spaces, std::vector<HWND>{dlg.m_hWnd});
        }

        // Once enabled again, the button takes a click as before.
        dlg.meanwhile = nullptr;
        ClickAt(program);
        EXPECT_TRUE(PumpUntil([&] { return dlg.runs == 2; }));
        dlg.DestroyWindow();
    }
}

// A push button takes the second press of a double-click as a press: on an
// enabled button that stays enabled, a double-click clicks twice.
class CountingDialog : public CDialog {
public:
    CountingDialog() : CDialog(IDD_PROGRAMMER) {}
    int clicks = 0;

protected:
    afx_msg void OnProgram() { ++clicks; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingDialog, CDialog)
    ON_BN_CLICKED(1150, &CountingDialog::OnProgram)
END_MESSAGE_MAP()

TEST_F(X11WindowTest, DoubleClickOnAnEnabledButtonClicksTwice)
{
    CountingDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_PROGRAMMER));
    ASSERT_TRUE(ShowWithTheKeyboard(dlg.m_hWnd));
    ClickAt(MiddleOf(dlg.GetDlgItem(1150)->m_hWnd), "--repeat 2 --delay 40");
    EXPECT_TRUE(PumpUntil([&] { return dlg.clicks == 2; })) << dlg.clicks << " clicks";
    PumpFor(200);
    EXPECT_EQ(dlg.clicks, 2);
    dlg.DestroyWindow();
}

// Takes every key message and character before the dialog keys act on
// them; the modifier keys' own presses are left out.
class KeyLogDialog : public CDialog {
public:
    KeyLogDialog() : CDialog(IDD_PROGRAMMER) {}
    std::vector<std::pair<UINT, WPARAM>> seen;
    int keyUps = 0;

    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        switch (pMsg->message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (pMsg->wParam != VK_SHIFT && pMsg->wParam != VK_CONTROL && pMsg->wParam != VK_MENU)
                seen.emplace_back(pMsg->message, pMsg->wParam);
            ::TranslateMessage(pMsg);
            return TRUE;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            ++keyUps;
            return TRUE;
        case WM_CHAR:
        case WM_SYSCHAR:
            seen.emplace_back(pMsg->message, pMsg->wParam);
            return TRUE;
        default:
            return CDialog::PreTranslateMessage(pMsg);
        }
    }
};

// Each key as xdotool presses it (its modifiers first, released last): the
// key-down message with its virtual-key code, and the characters it types,
// as the windowing system makes them on the US layout.
TEST_F(X11WindowTest, RealKeysMakeTheMessagesOfTheWindowingSystem)
{
    const UINT D = WM_KEYDOWN, C = WM_CHAR, SD = WM_SYSKEYDOWN, SC = WM_SYSCHAR;
    const struct {
        const char* key;  // xdotool's name
        std::vector<std::pair<UINT, WPARAM>> expected;
    } kKeys[] = {
        {"a", {{D, 'A'}, {C, 'a'}}},
        {"shift+c", {{D, 'C'}, {C, 'C'}}},
        {"5", {{D, '5'}, {C, '5'}}},
        {"BackSpace", {{D, VK_BACK}, {C, 0x08}}},
        {"Tab", {{D, VK_TAB}, {C, 0x09}}},
        {"Return", {{D, VK_RETURN}, {C, 0x0D}}},
        {"KP_Enter", {{D, VK_RETURN}, {C, 0x0D}}},
        {"Escape", {{D, VK_ESCAPE}, {C, 0x1B}}},
        // Keys that type nothing, Delete although its X key text is DEL.
        {"Delete", {{D, VK_DELETE}}},
        {"KP_Delete", {{D, VK_DELETE}}},
        {"Left", {{D, VK_LEFT}}},
        {"Home", {{D, VK_HOME}}},
        {"Prior", {{D, VK_PRIOR}}},
        {"Insert", {{D, VK_INSERT}}},
        {"F1", {{D, VK_F1}}},
        {"F12", {{D, VK_F12}}},
        {"Menu", {{D, VK_APPS}}},
        // Ctrl: what the key types with it, not what the X key text holds.
        {"ctrl+a", {{D, 'A'}, {C, 0x01}}},
        {"ctrl+z", {{D, 'Z'}, {C, 0x1A}}},
        {"ctrl+shift+2", {{D, '2'}, {C, 0x00}}},
        {"ctrl+space", {{D, VK_SPACE}, {C, ' '}}},
        {"ctrl+bracketleft", {{D, VK_OEM_4}, {C, 0x1B}}},
        {"ctrl+backslash", {{D, VK_OEM_5}, {C, 0x1C}}},
        {"ctrl+bracketright", {{D, VK_OEM_6}, {C, 0x1D}}},
        {"ctrl+shift+6", {{D, '6'}, {C, 0x1E}}},
        {"ctrl+shift+minus", {{D, VK_OEM_MINUS}, {C, 0x1F}}},
        {"ctrl+Return", {{D, VK_RETURN}, {C, 0x0A}}},
        {"ctrl+BackSpace", {{D, VK_BACK}, {C, 0x7F}}},
        // With Shift as well, only the letters and 2 6 - type.
        {"ctrl+shift+a", {{D, 'A'}, {C, 0x01}}},
        {"ctrl+shift+bracketleft", {{D, VK_OEM_4}}},
        {"ctrl+shift+backslash", {{D, VK_OEM_5}}},
        {"ctrl+shift+bracketright", {{D, VK_OEM_6}}},
        {"ctrl+shift+space", {{D, VK_SPACE}}},
        {"ctrl+shift+Return", {{D, VK_RETURN}}},
        {"ctrl+shift+BackSpace", {{D, VK_BACK}}},
        {"ctrl+2", {{D, '2'}}},
        {"ctrl+7", {{D, '7'}}},
        {"ctrl+minus", {{D, VK_OEM_MINUS}}},
        {"ctrl+Tab", {{D, VK_TAB}}},
        {"ctrl+alt+a", {{D, 'A'}}},
        // Alt: system keys, which type system characters only.
        {"alt+a", {{SD, 'A'}, {SC, 'a'}}},
        {"alt+shift+a", {{SD, 'A'}, {SC, 'A'}}},
        {"alt+semicolon", {{SD, VK_OEM_1}, {SC, ';'}}},
        {"alt+Return", {{SD, VK_RETURN}, {SC, 0x0D}}},
        {"F10", {{SD, VK_F10}}},
        // Punctuation keys carry their own codes, shifted or not.
        {"semicolon", {{D, VK_OEM_1}, {C, ';'}}},
        {"shift+semicolon", {{D, VK_OEM_1}, {C, ':'}}},
        {"equal", {{D, VK_OEM_PLUS}, {C, '='}}},
        {"shift+equal", {{D, VK_OEM_PLUS}, {C, '+'}}},
        {"comma", {{D, VK_OEM_COMMA}, {C, ','}}},
        {"minus", {{D, VK_OEM_MINUS}, {C, '-'}}},
        {"period", {{D, VK_OEM_PERIOD}, {C, '.'}}},
        {"slash", {{D, VK_OEM_2}, {C, '/'}}},
        {"grave", {{D, VK_OEM_3}, {C, '`'}}},
        {"bracketleft", {{D, VK_OEM_4}, {C, '['}}},
        {"backslash", {{D, VK_OEM_5}, {C, '\\'}}},
        {"bracketright", {{D, VK_OEM_6}, {C, ']'}}},
        {"apostrophe", {{D, VK_OEM_7}, {C, '\''}}},
        {"shift+apostrophe", {{D, VK_OEM_7}, {C, '"'}}},
        {"shift+2", {{D, '2'}, {C, '@'}}},
        {"KP_Add", {{D, VK_ADD}, {C, '+'}}},
        {"KP_Multiply", {{D, VK_MULTIPLY}, {C, '*'}}},
    };
    KeyLogDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_PROGRAMMER));
    ASSERT_TRUE(ShowWithTheKeyboard(dlg.m_hWnd));
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.key);
        dlg.seen.clear();
        dlg.keyUps = 0;
        const std::string name = k.key;
        const int ups = 1 + static_cast<int>(std::count(name.begin(), name.end(), '+'));
        Xdotool("key " + name);
        EXPECT_TRUE(PumpUntil([&] { return dlg.keyUps >= ups; })) << dlg.keyUps << " of the keys went up";
        EXPECT_EQ(dlg.seen, k.expected);
    }
}

// Alt+F4 closes the window, whichever control has the focus: through the
// window manager where one takes the key, else as the windowing system's
// default handling of the key.
class CloseLogDialog : public CDialog {
public:
    CloseLogDialog() : CDialog(IDD_PROGRAMMER) {}
    int closes = 0;

protected:
    afx_msg void OnClose() { ++closes; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CloseLogDialog, CDialog)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

TEST_F(X11WindowTest, AltF4ClosesTheWindow)
{
    CloseLogDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_PROGRAMMER));
    ASSERT_TRUE(ShowWithTheKeyboard(dlg.m_hWnd));
    dlg.GetDlgItem(1150)->SetFocus();
    Xdotool("key alt+F4");
    EXPECT_TRUE(PumpUntil([&] { return dlg.closes == 1; }));
    PumpFor(100);
    EXPECT_EQ(dlg.closes, 1);
}

// After Tab to "Program" its dotted focus rectangle shows, in the heavier
// border of the button that Enter presses; a message box speaks in the
// dialogs' font and has no icons on its buttons, and its focused default
// button shows both marks, as with the windowing system. Pictures: x11_program_focused_<wm>.png, x11_message_box_<wm>.png.
TEST_F(X11WindowTest, FocusedButtonAndMessageBoxLookAsTheWindowingSystemsDo)
{
    const std::string wm = UnderWindowManager() ? std::getenv("SORVANE_TEST_WINDOW_MANAGER") : "none";
    CDialog dlg(IDD_PROGRAMMER);
    ASSERT_TRUE(dlg.Create(IDD_PROGRAMMER));
    ASSERT_TRUE(ShowWithTheKeyboard(dlg.m_hWnd));
    HWND program = dlg.GetDlgItem(1150)->m_hWnd;
    for (int i = 0; i < 4 && ::GetFocus() != program; ++i) {
        Xdotool("key Tab");
        PumpFor(100);
    }
    ASSERT_EQ(::GetFocus(), program);
    EXPECT_FALSE(testsupport::SaveWindowPicture(dlg.m_hWnd, "x11_program_focused_" + wm).empty());
    CRect r;
    ::GetClientRect(program, &r);
    EXPECT_EQ(platform::WindowPixel(program, 0, r.Height() / 2), RGB(0, 0, 0)) << "no heavier border";
    int dots = 0;
    for (int x = 6; x < r.Width() - 6; ++x)
        dots += GetRValue(platform::WindowPixel(program, x, 4)) < 0x60;
    EXPECT_NEAR(dots, (r.Width() - 12) / 2, 2) << "no dotted focus rectangle";

    platform::SetModalBoxHook(nullptr);
    const std::string picture = testsupport::SaveWindowPicture(dlg.m_hWnd, "x11_message_box_" + wm);
    platform::OpenBoxLooks looks;
    std::atomic<bool> seen{false};
    std::thread user([&] {
        // Looked at once the box has the keyboard, or after 2 s.
        for (int i = 0, open = 0; i < 500; ++i) {
            if (!seen && platform::LooksOfOpenBox(dlg.m_hWnd, &looks, picture) &&
                (looks.buttonsWithFocusDots > 0 || ++open == 200))
                seen = true;
            if (seen && platform::SimulateKeyInOpenBox(dlg.m_hWnd, VK_ESCAPE))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    dlg.MessageBox("Open USB Port failed!\n\nPlease check your USB connection\nbetween Camera and PC!",
                   "platform_x11_tests", MB_OKCANCEL | MB_ICONEXCLAMATION);
    user.join();
    platform::SetModalBoxHook(&modal_);
    ASSERT_TRUE(seen);
    HWND label = dlg.GetDlgItem(1100)->m_hWnd;
    EXPECT_EQ(looks.fontFamily, platform::ResolvedFontFamily(label));
    EXPECT_EQ(looks.fontPixelSize, platform::ResolvedFontPixelSize(label));
    EXPECT_EQ(looks.buttonsWithIcons, 0);
    EXPECT_EQ(looks.buttonsWithHeavyBorder, 1) << "OK, which Enter presses";
    EXPECT_EQ(looks.buttonsWithFocusDots, 1) << "OK, which has the focus";
    dlg.DestroyWindow();
}

// Under a window manager that is slow to answer (stopped for a moment, as on
// a busy machine): a window hidden and shown again at once is shown only
// once the manager has let go of it, so that it manages the window anew; a
// window mapped before is left on the screen unmanaged, without its frame
// and below none of the windows the manager stacks.
TEST_F(X11WindowTest, WindowShownAgainWhileTheManagerIsSlowIsManaged)
{
    const char* pid = std::getenv("SORVANE_TEST_WINDOW_MANAGER_PID");
    if (!UnderWindowManager() || !pid)
        GTEST_SKIP() << "needs a window manager (run_on_xvfb.sh openbox)";
    const pid_t manager = static_cast<pid_t>(std::atoi(pid));
    CDialog dlg(IDD_NAVIGATOR);
    ASSERT_TRUE(dlg.Create(IDD_NAVIGATOR));
    dlg.ShowWindow(SW_SHOWNORMAL);
    const xcb_window_t id = platform::NativeWindowId(dlg.m_hWnd);
    const auto managed = [&] {
        const std::vector<uint32_t> state = x_.Property(id, "WM_STATE");
        return !state.empty() && state[0] == 1 && x_.TopOf(id) != id;
    };
    ASSERT_TRUE(PumpUntil(managed)) << "the manager did not manage the window";
    PumpFor(200);

    ASSERT_EQ(::kill(manager, SIGSTOP), 0);
    std::thread resume([manager] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ::kill(manager, SIGCONT);
    });
    dlg.ShowWindow(SW_HIDE);
    dlg.ShowWindow(SW_SHOWNORMAL);
    resume.join();
    EXPECT_TRUE(PumpUntil(managed)) << "the window was shown again unmanaged";
    dlg.DestroyWindow();
}

// Under a window manager: a window centred over an owner near the top of
// the screen keeps its caption on the screen, and the place the layer gives
// is that of the frame.
TEST_F(X11WindowTest, CentredWindowKeepsItsCaptionOnTheScreen)
{
    if (!UnderWindowManager())
        GTEST_SKIP() << "needs a window manager (run_on_xvfb.sh openbox)";
    CDialog owner(IDD_NAVIGATOR);
    CDialog owned(IDD_PROGRAMMER);
    ASSERT_TRUE(owner.Create(IDD_NAVIGATOR));
    owner.SetWindowPos(&CWnd::wndTop, 100, 100, 0, 0, SWP_NOSIZE);
    PumpFor(300);
    ASSERT_TRUE(owned.Create(IDD_PROGRAMMER, &owner));
    owned.ShowWindow(SW_RESTORE);
    owned.BringWindowToTop();
    owned.CenterWindow();

    const xcb_window_t ownedId = platform::NativeWindowId(owned.m_hWnd);
    const xcb_window_t ownerId = platform::NativeWindowId(owner.m_hWnd);
    // Where the window manager put the frames, once it has framed both.
    struct Frame {
        int left = 0, top = 0;
    };
    const auto frameOf = [&](xcb_window_t w, Frame* f) {
        const std::vector<uint32_t> extents = x_.Property(w, "_NET_FRAME_EXTENTS");
        int x, y;
        if (extents.size() < 4 || x_.TopOf(w) == w || !x_.Origin(w, &x, &y))
            return false;
        f->left = x - static_cast<int>(extents[0]);
        f->top = y - static_cast<int>(extents[2]);
        return true;
    };
    Frame ownedFrame, ownerFrame;
    ASSERT_TRUE(PumpUntil([&] { return frameOf(ownedId, &ownedFrame) && frameOf(ownerId, &ownerFrame); }));
    PumpFor(300);
    ASSERT_TRUE(frameOf(ownedId, &ownedFrame) && frameOf(ownerId, &ownerFrame));
    EXPECT_EQ(ownerFrame.left, 100);
    EXPECT_EQ(ownerFrame.top, 100);
    EXPECT_GE(ownedFrame.top, 0) << "the caption is above the screen";
    RECT r;
    owned.GetWindowRect(&r);
    EXPECT_EQ(r.left, ownedFrame.left);
    EXPECT_EQ(r.top, ownedFrame.top);
    // Centred over the owner across, kept on the screen from top to bottom.
    RECT o;
    owner.GetWindowRect(&o);
    EXPECT_LE(std::abs((r.left + r.right) - (o.left + o.right)), 1);
}

// Logs the clicks of its buttons.
class ClickLoggingDialog : public CDialog {
public:
    explicit ClickLoggingDialog(UINT id) : CDialog(id) {}
    std::vector<int> clicks;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (HIWORD(wParam) == BN_CLICKED && lParam)
            clicks.push_back(LOWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
};

// Whether the window is active for the layer and, without a window manager
// to put it elsewhere, has the keyboard on the X server, with the focus on
// the given control.
bool ActiveWithFocusOn(XServer& x, HWND top, int control)
{
    if (::GetActiveWindow() != top || ::GetFocus() != ::GetDlgItem(top, control))
        return false;
    return UnderWindowManager() || x.InputFocus() == platform::NativeWindowId(top);
}

// Of two windows, the other one active, a call on the second one activates
// it or leaves the first one active; the focus goes to the control that the
// dialog gives it: its first tab stop, or the next one when that has since
// been disabled.
TEST_F(X11WindowTest, ShowingAndRaisingActivateATopLevelWindow)
{
    if (UnderWindowManager("icewm"))
        GTEST_SKIP() << "IceWM decides itself: it focuses every window it maps and turns a program's request "
                        "to activate one into a flashing taskbar button (FocusOnMap=1, FocusOnAppRaise=0)";
    const struct {
        const char* name;
        bool hiddenFirst;
        std::function<void(CDialog&)> act;
        bool activates;
        int focus;  // the control that takes the focus
    } kCases[] = {
        {"SW_SHOW", true, [](CDialog& d) { d.ShowWindow(SW_SHOW); }, true, 1150},
        {"SW_SHOWNORMAL", true, [](CDialog& d) { d.ShowWindow(SW_SHOWNORMAL); }, true, 1150},
        {"SW_RESTORE", true, [](CDialog& d) { d.ShowWindow(SW_RESTORE); }, true, 1150},
        {"SW_SHOWMAXIMIZED", true, [](CDialog& d) { d.ShowWindow(SW_SHOWMAXIMIZED); }, true, 1150},
        {"BringWindowToTop", false, [](CDialog& d) { d.BringWindowToTop(); }, true, 1150},
        {"SetActiveWindow", false, [](CDialog& d) { d.SetActiveWindow(); }, true, 1150},
        {"SetForegroundWindow", false, [](CDialog& d) { d.SetForegroundWindow(); }, true, 1150},
        {"SetActiveWindow, its first tab stop disabled",
         false,
         [](CDialog& d) {
             d.GetDlgItem(1150)->EnableWindow(FALSE);
             d.SetActiveWindow();
         },
         true, 1156},
        {"SetActiveWindow, then a style that makes a new native window",
         false,
         [](CDialog& d) {
             d.SetActiveWindow();
             ::SetWindowLongA(d.m_hWnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
         },
         true, 1150},
        {"SW_SHOWNA", true, [](CDialog& d) { d.ShowWindow(SW_SHOWNA); }, false, 0},
        {"SW_SHOWNOACTIVATE", true, [](CDialog& d) { d.ShowWindow(SW_SHOWNOACTIVATE); }, false, 0},
        {"SW_SHOWMINNOACTIVE", true, [](CDialog& d) { d.ShowWindow(SW_SHOWMINNOACTIVE); }, false, 0},
    };
    // Out of the windows' way: under a window manager whose focus follows
    // the pointer (JWM's own setting), a window that appears under it takes
    // the keyboard.
    Xdotool("mousemove 1270 600");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CDialog first(IDD_NAVIGATOR), second(IDD_PROGRAMMER);
        ASSERT_TRUE(second.Create(IDD_PROGRAMMER));
        ASSERT_TRUE(first.Create(IDD_NAVIGATOR));
        first.SetWindowPos(nullptr, 600, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(PumpUntil([&] { return ActiveWithFocusOn(x_, first.m_hWnd, 1176); }))
            << "the dialog shown last is not active";
        if (c.hiddenFirst)
            second.ShowWindow(SW_HIDE);
        c.act(second);
        if (c.activates) {
            EXPECT_TRUE(PumpUntil([&] { return ActiveWithFocusOn(x_, second.m_hWnd, c.focus); }));
        } else {
            PumpFor(300);
            EXPECT_TRUE(second.IsWindowVisible());
            EXPECT_TRUE(ActiveWithFocusOn(x_, first.m_hWnd, 1176)) << "the active window lost the activation";
        }
    }
}

// The program's start-up: the main window's own creation shows and raises
// a window that it owns, which keeps the activation once the main window is
// shown, so that the keys go to the window in front.
class OwnerOfAnActivatedWindow : public ClickLoggingDialog {
public:
    OwnerOfAnActivatedWindow() : ClickLoggingDialog(IDD_NAVIGATOR) {}
    ClickLoggingDialog owned{IDD_PROGRAMMER};

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        owned.Create(IDD_PROGRAMMER, this);
        owned.ShowWindow(SW_RESTORE);
        owned.BringWindowToTop();
        owned.CenterWindow();
        return TRUE;
    }
};

TEST_F(X11WindowTest, WindowActivatedWhileItsOwnerIsMadeKeepsTheKeyboard)
{
    OwnerOfAnActivatedWindow owner;
    ASSERT_TRUE(owner.Create(IDD_NAVIGATOR));
    ASSERT_TRUE(owner.IsWindowVisible());
    EXPECT_TRUE(PumpUntil([&] { return ActiveWithFocusOn(x_, owner.owned.m_hWnd, 1150); }));
    PumpFor(200);
    EXPECT_TRUE(ActiveWithFocusOn(x_, owner.owned.m_hWnd, 1150));
    // Tab then Space press the owned window's button, never the owner's.
    Xdotool("key --delay 50 Tab space");
    EXPECT_TRUE(PumpUntil([&] { return !owner.owned.clicks.empty(); }));
    EXPECT_EQ(owner.owned.clicks, std::vector<int>{1150});
    EXPECT_TRUE(owner.clicks.empty());
}

}  // namespace
