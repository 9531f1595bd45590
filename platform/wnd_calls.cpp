// Window calls on records: visibility, state, text, styles, geometry, focus,
// destruction, and the default window procedure.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/wnd_internal.h"

#include <algorithm>
#include <cstring>

#include "platform/afxwin.h"
#include "platform/wnd_private.h"

namespace platform {

// Per-thread record of the window last handed to SetFocus. GetFocus falls back to it when the
// toolkit's focus widget maps to no window. It is cleared when that window is destroyed, or when
// EnableWindow disables it while it holds the focus.
thread_local HWND t_focus = nullptr;
// Per-thread handle of the top-level window that ActivateTopLevel last activated. DestroyWindow
// clears it when that window goes.
thread_local HWND t_active = nullptr;
// Set together with t_active on each activation. DestroyWindow clears each of the two separately,
// so they can differ only once one of them is cleared.
thread_local HWND t_activated = nullptr;
// Counts the activations on this thread that passed ActivateTopLevel's checks. As an unsigned long
// it wraps rather than overflows.
thread_local unsigned long t_activations = 0;

namespace {

// The control that takes the focus when the dialog is activated: the one it
// had last, while it can still take it, else its first tab stop.
HWND FocusControl(HWND__* dlg)
{
    // A widget's focus widget is the last child that took the focus inside that window. It can be
    // found even while the window itself is inactive, which is what lets the dialog's earlier
    // control be restored.
    QWidget* fw = dlg->widget->focusWidget();
    const HWND f = fw ? HwndOfWidget(fw) : nullptr;
    // Lookup drops a handle whose record is gone, so a widget left over from a destroyed control
    // is never chosen.
    HWND__* fr = Lookup(f);
    // The dialog itself does not count as its own focus control. The candidate must lie inside the
    // dialog's child chain, be visible up to its top-level window and not be disabled.
    if (fr && f != dlg && IsSelfOrDescendant(dlg, f) && VisibleChain(fr) && !(fr->style & WS_DISABLED))
        return f;
    // Falls back to the first tab stop in child order. The result is null when the dialog has no
    // visible, enabled tab stop, and then the caller sets no focus.
    return NextTabStop(dlg, nullptr, false);
}

}  // namespace

// Does nothing for a child, a hidden window or a record without a widget. Otherwise it raises and
// activates the window, records it as active, and then lifts its owned windows above it, so those
// never end up beneath their owner.
void ActivateTopLevel(HWND h)
{
    HWND__* w = Lookup(h);
    // VisibleChain requires the window's own visible flag and a live widget; for a top-level
    // window nothing higher is checked.
    if (!w || !w->widget || (w->style & WS_CHILD) || !VisibleChain(w))
        return;
    Raise(w->widget);
    w->widget->activateWindow();
    // Both per-thread handles are set only after the toolkit has been asked to activate, so a
    // failed lookup above leaves them unchanged.
    t_active = t_activated = h;
    ++t_activations;
    // This comes after the raise of the owner. Otherwise the owner's raise would cover popups it
    // owns.
    RaiseOwned(h);
    // Only dialogs get their focus control back; other top-level windows keep whatever focus the
    // toolkit gives them.
    if (w->cls == WndClass::Dialog)
        if (HWND f = FocusControl(w))
            SetFocus(f);
}

namespace {

// What an X window can be: places and sizes of 16 bits.
constexpr int kX11Least = -32768, kX11Most = 32767;

// The client area of a top-level window of the size asked for, with
// `frame` around it: at most what the desktop's work area holds with the
// frame, and never more than an X window can be. The windowing system's
// maximum tracking size keeps a window to about the desktop; more would show
// nothing and cost a backing store of its whole size. The bound is the work
// area rather than the desktop because a window manager cuts a window down
// to it, some without a word when the cut size is the one the window already
// has, and the layer would then go on reporting the size asked for. At least
// one pixel: the toolkit leaves a top-level window asked to be empty at its
// old size.
QSize TopLevelClient(QSize asked, const QMargins& frame)
{
    // The union of every screen's available area. With no screens this stays empty, and only the X
    // limit then bounds the size.
    QRect desktop;
    for (QScreen* s : QGuiApplication::screens())
        desktop |= s->availableGeometry();
    // The total frame width and height. For example, margins of 4, 24, 4 and 4 give 8 by 28.
    const QSize margins(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize limit(kX11Most, kX11Most);
    // The largest client area is the desktop less the frame, capped at the X limit.
    const QSize largest = desktop.isEmpty() ? limit : (desktop.size() - margins).boundedTo(limit);
    // Example: 800 by 600 asked with an 8 by 28 frame gives 792 by 572, which is kept when the
    // desktop allows 1912 by 1012. A request of 0 by 0 goes negative and is raised to 1 by 1.
    return (asked - margins).boundedTo(largest).expandedTo(QSize(1, 1));
}

}  // namespace

// The class's own procedure sees each message first through ControlProc. Only what it leaves
// unhandled reaches the generic cases below. An unknown handle, or an unlisted message, yields 0.
LRESULT DefaultWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND__* w = Lookup(h);
    if (!w)
        return 0;
    bool handled = false;
    LRESULT r = ControlProc(w, message, wParam, lParam, &handled);
    if (handled)
        return r;
    switch (message) {
    case WM_SETTEXT:
        // A null lParam empties the text. The record keeps the string, and the widget is updated
        // from that copy.
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        SetControlText(w, w->text);
        return TRUE;
    case WM_GETTEXT: {
        // wParam is the buffer size including the terminator, so a size of zero writes nothing.
        if (!lParam || wParam == 0)
            return 0;
        std::string s = ControlText(w);
        // Example: with the text "Cancel" and wParam 4, n is 3, so "Can" and a terminator are
        // written and 3 is returned.
        size_t n = std::min(s.size(), static_cast<size_t>(wParam) - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), s.data(), n);
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        // Read through ControlText, so an edit reports its live text rather than the last text set
        // on it.
        return static_cast<LRESULT>(ControlText(w).size());
    case WM_SETFONT: {
        // The handle is stored even if it is not a font, and WM_GETFONT then returns it as given.
        // Only an actual font object changes the widget's font, and a nonzero lParam also queues a
        // repaint with erase.
        w->font = reinterpret_cast<HFONT>(wParam);
        if (w->font && w->font->kind == GdiObject::Font)
            ApplyFont(w, w->font->font);
        if (lParam)
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->font);
    case WM_SETREDRAW:
        // FindPaint and UpdateTree skip a window whose redraw flag is off, so its pending paint
        // waits until redraw is turned back on.
        w->redraw = wParam != 0;
        if (w->widget)
            w->widget->setUpdatesEnabled(w->redraw);
        return 0;
    case WM_PAINT: {
        // An unhandled paint still goes through BeginPaint, which clears the pending flag and the
        // fill layer. EndPaint then repaints the widget with nothing of the window's own on it.
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Nonzero tells the caller that the background counts as erased.
        return 1;
    case WM_ICONERASEBKGND:
        return 0;
    case WM_CLOSE:
        // A dialog turns close into a cancel command, so its own cancel handling decides whether
        // it ends. lParam is the Cancel control's handle, or null when the dialog has none. Any
        // other window is destroyed at once.
        if (w->cls == WndClass::Dialog)
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
        else
            DestroyWindow(h);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the top-level window, whichever of its windows has the focus.
        if (wParam == VK_F4 && (lParam & (static_cast<LPARAM>(1) << 29))) {
            HWND top = h;
            // Climbs parents while the window is a child. The loop stops at the first top-level
            // window, or at a parent whose record is gone, and top holds the last handle reached.
            for (HWND__* t = w; t && (t->style & WS_CHILD); t = Lookup(t->parent))
                top = t->parent;
            // Posted rather than sent, so the close runs from the message loop after this key
            // message is finished.
            PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off before the compare.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(h, WM_CLOSE, 0, 0);
        return 0;
    case WM_SETICON: {
        // ICON_BIG selects the big slot and any other wParam the small one. Only the record
        // changes; the previous icon is returned.
        HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    case DM_GETDEFID:
        // Scans the children in creation order and answers with the first push button whose low
        // four style bits equal BS_DEFPUSHBUTTON. The ID goes in the low word and DC_HASDEFID in
        // the high word. A non-dialog window, or one without such a button, yields 0.
        if (w->cls == WndClass::Dialog)
            for (HWND c : w->children) {
                HWND__* cw = Lookup(c);
                if (cw && cw->cls == WndClass::Button && (cw->style & 0x0F) == BS_DEFPUSHBUTTON)
                    return MAKELONG(cw->id, DC_HASDEFID);
            }
        return 0;
    default:
        return 0;
    }
}

}  // namespace platform

using namespace platform;

// ---- Window calls -------------------------------------------------------------------------------------------

BOOL IsWindow(HWND hWnd) { return Lookup(hWnd) != nullptr; }

HWND GetParent(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> HWND {
        HWND__* w = Lookup(hWnd);
        // For a dialog this is its owner, because CreateDialogWindow stores the owner as the
        // parent.
        return w ? w->parent : nullptr;
    });
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    return OnWindowThread(hDlg, [&]() -> HWND {
        HWND__* w = Lookup(hDlg);
        if (!w)
            return nullptr;
        // Only direct children are searched. With duplicate IDs the earliest created control wins.
        for (HWND c : w->children)
            if (HWND__* cw = Lookup(c); cw && cw->id == nIDDlgItem)
                return c;
        return nullptr;
    });
}

int GetDlgCtrlID(HWND hWnd) { return RecordId(hWnd); }

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    return WithWindow<BOOL>(hWnd, FALSE, [&](HWND__* w) -> BOOL {
        // The value returned is the window's own previous visible flag, not whether its ancestors
        // were shown.
        BOOL was = w->visible ? TRUE : FALSE;
        QWidget* q = w->widget;
        bool top = !(w->style & WS_CHILD);
        // Only top-level windows are activated, and only for these commands; minimize, SW_SHOWNA
        // and SW_SHOWNOACTIVATE leave the activation as it is.
        const bool activates = top && (nCmdShow == SW_SHOW || nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_RESTORE ||
                                       nCmdShow == SW_SHOWDEFAULT || nCmdShow == SW_SHOWMAXIMIZED);
        if (top && nCmdShow != SW_HIDE) {
            PrepareTopLevel(w);
            // Nor does a window manager give the keyboard to a window shown
            // without activation. The toolkit reads the attribute only when
            // it makes the native window, which is made already; its window
            // carries it on as this property, read at every show.
            q->setAttribute(Qt::WA_ShowWithoutActivating, !activates);
            // A window that has no native window yet takes the flag from the widget attribute when
            // it gets one.
            if (QWindow* native = q->windowHandle())
                native->setProperty("_q_showWithoutActivating", !activates);
        }
        switch (nCmdShow) {
        case SW_HIDE:
            // The flag is cleared before the widget hides. Anything the hide triggers then already
            // sees the window as hidden.
            w->visible = false;
            if (top)
                AwaitManagement(q);
            q->hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            w->visible = true;
            // A child cannot be minimized, so it is only shown.
            if (top)
                q->showMinimized();
            else
                q->show();
            break;
        case SW_SHOWMAXIMIZED:
            w->visible = true;
            if (top)
                q->showMaximized();
            else
                q->show();
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            w->visible = true;
            if (top)
                q->showNormal();
            else
                q->show();
            break;
        // These leave the top-level window's normal, minimized or maximized state as it was.
        default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
            w->visible = true;
            q->show();
            break;
        }
        // A window going from hidden to shown is marked for painting with erase. The whole subtree
        // is marked, except below children that clip their own children. Each window then gets
        // WM_PAINT from the queue.
        if (w->visible && !was)
            InvalidateTree(w, true, true);
        // Activation goes through ActivateTopLevel so that a dialog regains its focus control.
        // Without activation the owned windows are still lifted above the window just shown.
        if (activates)
            ActivateTopLevel(hWnd);
        else if (top && w->visible)
            RaiseOwned(hWnd);
        return was;
    });
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        if (!w)
            return FALSE;
        // The return value is whether the window was disabled before the call, as in the windowing
        // system.
        BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
        if (bEnable && wasDisabled) {
            w = StampEnabling(hWnd);
            // When StampEnabling gives back no record, the call fails and the style stays
            // disabled.
            if (!w)
                return FALSE;
        }
        if (bEnable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
        // A disabled window loses the focus, and no other control takes it
        // over (the toolkit would pass it on): keys then go to the top-level
        // window itself, never to a control the user did not choose.
        QWidget* top = w->widget ? w->widget->window() : nullptr;
        // This is read before setEnabled, because the toolkit passes the focus on when the focus
        // widget is disabled. Afterwards the focus widget is whichever control it was passed to.
        const bool hadFocus = !bEnable && top && top->focusWidget() && HwndOfWidget(top->focusWidget()) == hWnd;
        if (w->widget)
            w->widget->setEnabled(bEnable != FALSE);
        if (hadFocus) {
            // That passed-on focus is cleared again, which leaves no control holding it.
            if (QWidget* next = top->focusWidget())
                next->clearFocus();
            if (t_focus == hWnd)
                t_focus = nullptr;
        }
        // The pressed flag is dropped on disable, and enabling does not restore it.
        if (!bEnable && w->pressed)
            w->pressed = false;
        return wasDisabled;
    });
}

BOOL IsWindowEnabled(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        // Only the window's own style is tested, so a child of a disabled dialog still reports
        // enabled.
        return w && !(w->style & WS_DISABLED);
    });
}

BOOL IsWindowVisible(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        // True only when the window and every parent up to its top-level window are flagged
        // visible.
        return w && VisibleChain(w);
    });
}

BOOL IsIconic(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        // Children are never reported minimized.
        return w && w->widget && !(w->style & WS_CHILD) && w->widget->isMinimized();
    });
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    // Goes through the window procedure, so a CWnd override can intercept the text. The default
    // handling returns TRUE.
    return static_cast<BOOL>(SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    if (!lpString || nMaxCount <= 0)
        return 0;
    // The buffer is emptied first. If the send returns 0 because the handle is unknown, the caller
    // still gets an empty string.
    lpString[0] = '\0';
    return static_cast<int>(
        SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthA(HWND hWnd) { return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

LONG GetWindowLongA(HWND hWnd, int nIndex)
{
    return OnWindowThread(hWnd, [&]() -> LONG {
        HWND__* w = Lookup(hWnd);
        if (!w)
            return 0;
        switch (nIndex) {
        case GWL_STYLE: {
            // NewRecord and SetWindowLongA keep WS_VISIBLE out of the stored style. It is added
            // here from the visible flag, and WS_MINIMIZE from the widget's state.
            DWORD s = w->style;
            if (w->visible)
                s |= WS_VISIBLE;
            if (w->widget && !(w->style & WS_CHILD) && w->widget->isMinimized())
                s |= WS_MINIMIZE;
            return static_cast<LONG>(s);
        }
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWL_ID:
            return w->id;
        default:
            return 0;
        }
    });
}

LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong)
{
    return OnWindowThread(hWnd, [&]() -> LONG {
        HWND__* w = Lookup(hWnd);
        if (!w)
            return 0;
        DWORD v = static_cast<DWORD>(dwNewLong);
        switch (nIndex) {
        case GWL_EXSTYLE: {
            DWORD old = w->exStyle;
            w->exStyle = v;
            // Window flags are applied only to top-level windows; a child's extended style is
            // stored without any effect on the widget.
            if (!(w->style & WS_CHILD))
                ApplyWindowFlags(w);
            return static_cast<LONG>(old);
        }
        case GWL_STYLE: {
            DWORD old = w->style | (w->visible ? WS_VISIBLE : 0);
            // The WS_VISIBLE and WS_DISABLED bits of the new value are ignored; ShowWindow and
            // EnableWindow own them. Example: a disabled, shown child set to WS_CHILD plus
            // WS_VISIBLE keeps WS_CHILD and WS_DISABLED. The call returns the old style with
            // WS_VISIBLE.
            w->style = (v & ~(WS_VISIBLE | WS_DISABLED)) | (w->style & WS_DISABLED);
            if (!(w->style & WS_CHILD))
                ApplyWindowFlags(w);
            return static_cast<LONG>(old);
        }
        case GWL_ID: {
            int old = w->id;
            SetRecordId(hWnd, static_cast<int>(dwNewLong));
            return old;
        }
        default:
            return 0;
        }
    });
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    if (!lpRect)
        return FALSE;
    return WithWindow<BOOL>(hWnd, FALSE, [&](HWND__* w) -> BOOL {
        QRect r;
        // A child's rectangle is its widget's screen position and size. A top-level window's is
        // its client geometry widened by the frame margins, the same terms in which SetWindowPos
        // takes a size.
        if (w->style & WS_CHILD)
            r = QRect(w->widget->mapToGlobal(QPoint(0, 0)), w->widget->size());
        else
            r = w->widget->geometry().marginsAdded(FrameMargins(w));
        *lpRect = RectOf(r);
        return TRUE;
    });
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect)
{
    if (!lpRect)
        return FALSE;
    return WithWindow<BOOL>(hWnd, FALSE, [&](HWND__* w) -> BOOL {
        QSize s = ClientWidget(w)->size();
        QPoint off = ClientOffset(w);
        // Outside scroll areas the border offset is removed on both sides. A bordered static of
        // 100 by 20 with offset 1 by 1 reports 98 by 18. Scroll areas already report their
        // viewport's size.
        if (qobject_cast<QAbstractScrollArea*>(w->widget.data()) == nullptr)
            s -= QSize(2 * off.x(), 2 * off.y());
        SetRect(lpRect, 0, 0, std::max(0, s.width()), std::max(0, s.height()));
        return TRUE;
    });
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags)
{
    return WithWindow<BOOL>(hWnd, FALSE, [&](HWND__* w) -> BOOL {
        QWidget* q = w->widget;
        bool top = !(w->style & WS_CHILD);
        QSize before = q->size();
        const QMargins frame = top ? FrameMargins(w) : QMargins();
        // The size is applied before the move, so that the setGeometry below carries the new size
        // rather than the old one.
        if (!(uFlags & SWP_NOSIZE)) {
            // The size given is the window's with its frame.
            const QSize asked(ClampCoordinate(cx), ClampCoordinate(cy));
            // A child takes the size as asked, with negatives raised to zero; a top-level window
            // is limited by TopLevelClient.
            const QSize s = top ? TopLevelClient(asked, frame) : asked.expandedTo(QSize(0, 0));
            // A top-level window without a sizing frame is fixed at the new size, so the user
            // cannot resize it.
            if (top && !(w->style & WS_THICKFRAME))
                q->setFixedSize(s);
            else
                q->resize(s);
        }
        if (!(uFlags & SWP_NOMOVE)) {
            const int x = ClampCoordinate(X), y = ClampCoordinate(Y);
            if (top) {
                // The place given is that of the frame, on a screen or not;
                // the client area's corner stays where an X window can be.
                const QPoint client(Saturate(x + frame.left(), kX11Least, kX11Most),
                                    Saturate(y + frame.top(), kX11Least, kX11Most));
                q->setGeometry(QRect(client, q->size()));
            } else {
                // A child's position is relative to its parent's client area, so the parent's
                // border offset is added.
                HWND__* p = Lookup(w->parent);
                QPoint off = p ? ClientOffset(p) : QPoint();
                q->move(x + off.x(), y + off.y());
            }
        }
        // Only HWND_TOP and HWND_TOPMOST restack, and only top-level windows. Other insert-after
        // values and children leave the stacking order alone.
        if (!(uFlags & SWP_NOZORDER) && top && (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST)) {
            Raise(q);
            RaiseOwned(hWnd);
        }
        if (uFlags & SWP_SHOWWINDOW)
            ShowWindow(hWnd, top && !(uFlags & SWP_NOACTIVATE) ? SW_SHOW : SW_SHOWNA);
        // Hide runs after show, so when both flags are given the window ends up hidden.
        if (uFlags & SWP_HIDEWINDOW)
            ShowWindow(hWnd, SW_HIDE);
        if (top && !(uFlags & SWP_NOACTIVATE) && w->visible)
            ActivateTopLevel(hWnd);
        // Re-checked with Lookup because a show or activation above can run handlers that destroy
        // the window.
        if (q->size() != before && Lookup(hWnd)) {
            QSize s = ClientWidget(w)->size();
            if (top)
                w->lastClientSize = q->size();
            // The size reported is that of the client widget, so for a scroll area it is the
            // viewport.
            CallWindowProcedure(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.width(), s.height()));
        }
        return TRUE;
    });
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint)
{
    // A move never restacks or activates. A requested repaint invalidates the whole window with
    // erase.
    BOOL ok = SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (ok && bRepaint)
        InvalidateRect(hWnd, nullptr, TRUE);
    return ok;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    if (!lpPoint)
        return FALSE;
    return WithWindow<BOOL>(hWnd, FALSE, [&](HWND__* w) -> BOOL {
        QPoint p = ClientWidget(w)->mapFromGlobal(QPoint(ClampCoordinate(lpPoint->x), ClampCoordinate(lpPoint->y)));
        if (!qobject_cast<QAbstractScrollArea*>(w->widget.data()))
            p -= ClientOffset(w);
        lpPoint->x = p.x();
        lpPoint->y = p.y();
        return TRUE;
    });
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    if (!lpPoint)
        return FALSE;
    return WithWindow<BOOL>(hWnd, FALSE, [&](HWND__* w) -> BOOL {
        QPoint local(ClampCoordinate(lpPoint->x), ClampCoordinate(lpPoint->y));
        // The inverse of ScreenToClient: the border offset is added before the point is mapped to
        // the screen.
        if (!qobject_cast<QAbstractScrollArea*>(w->widget.data()))
            local += ClientOffset(w);
        QPoint p = ClientWidget(w)->mapToGlobal(local);
        lpPoint->x = p.x();
        lpPoint->y = p.y();
        return TRUE;
    });
}

BOOL BringWindowToTop(HWND hWnd)
{
    return WithWindow<BOOL>(hWnd, FALSE, [&](HWND__* w) -> BOOL {
        // A child is raised only among its siblings. A top-level window is activated, which does
        // nothing while it is hidden.
        if (w->style & WS_CHILD)
            Raise(w->widget);
        else
            ActivateTopLevel(hWnd);
        return TRUE;
    });
}

HWND GetActiveWindow()
{
    // Other threads get null. So does a toolkit window of its own, since HwndOfWidget maps it to
    // no window.
    if (!IsGuiThread())
        return nullptr;
    QWidget* a = QApplication::activeWindow();
    return a ? HwndOfWidget(a) : nullptr;
}

HWND SetActiveWindow(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> HWND {
        HWND before = GetActiveWindow();
        HWND__* w = Lookup(hWnd);
        // Children and records without a widget fail with null. Null is also what comes back when
        // nothing was active before.
        if (!w || !w->widget || (w->style & WS_CHILD))
            return nullptr;
        ActivateTopLevel(hWnd);
        return before;
    });
}

BOOL SetForegroundWindow(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        // Unlike SetActiveWindow, a hidden window fails here with FALSE.
        if (!w || !w->widget || (w->style & WS_CHILD) || !VisibleChain(w))
            return FALSE;
        ActivateTopLevel(hWnd);
        return TRUE;
    });
}

HWND GetFocus()
{
    if (!IsGuiThread())
        return nullptr;
    QWidget* f = QApplication::focusWidget();
    HWND h = f ? HwndOfWidget(f) : nullptr;
    // The toolkit's focus comes first. The recorded handle is used only when that names no window
    // of ours and the record still exists.
    if (!h && Lookup(t_focus))
        h = t_focus;
    return h;
}

HWND SetFocus(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> HWND {
        HWND before = GetFocus();
        HWND__* w = Lookup(hWnd);
        if (!w || !w->widget)
            return nullptr;
        // The handle is recorded before the toolkit call, so GetFocus reports it even if the
        // toolkit does not move the focus.
        t_focus = hWnd;
        w->widget->setFocus(Qt::OtherFocusReason);
        return before;
    });
}

BOOL DestroyWindow(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        // The destroying flag stops re-entry: a WM_DESTROY handler, or the recursion over owned
        // windows, can call back for the same handle.
        if (!w || w->destroying)
            return FALSE;
        w->destroying = true;
        // Owned popups and children go first, as with the windowing system.
        std::vector<HWND> owned;
        // Owned windows are the top-level windows whose parent is this one; each of them is
        // destroyed before the window's own children.
        for (HWND t : g_topLevels)
            if (HWND__* tw = Lookup(t); tw && tw->parent == hWnd && t != hWnd)
                owned.push_back(t);
        for (HWND t : owned)
            DestroyWindow(t);
        // The list is copied because each child's destruction erases that child from this vector.
        std::vector<HWND> kids = w->children;
        for (HWND c : kids)
            DestroyWindow(c);
        // Sent after all descendants are gone, while this record is still live, so the handler can
        // still query it.
        CallWindowProcedure(hWnd, WM_DESTROY, 0, 0);
        if (PermanentOf(hWnd))
            AfxDetachWindow(hWnd);
        SetPermanent(hWnd, nullptr);
        if (HWND__* p = Lookup(w->parent); p && (w->style & WS_CHILD))
            p->children.erase(std::remove(p->children.begin(), p->children.end(), hWnd), p->children.end());
        // Removed from the top-level list even when the window is a child; for a child this
        // removes nothing.
        g_topLevels.erase(std::remove(g_topLevels.begin(), g_topLevels.end(), hWnd), g_topLevels.end());
        ForgetMessages(hWnd);
        // The per-thread handles must not keep naming a record that is about to be freed.
        if (t_focus == hWnd)
            t_focus = nullptr;
        if (t_active == hWnd)
            t_active = nullptr;
        if (t_activated == hWnd)
            t_activated = nullptr;
        ForgetRecord(hWnd);
        if (w->temporary) {
            // The temporary object's handle is cleared before deletion, so its destructor sees no
            // window.
            w->temporary->m_hWnd = nullptr;
            delete w->temporary;
        }
        if (QWidget* q = w->widget) {
            // Both the widget and a scroll area's viewport were registered, and both entries go.
            // That way no later event can map a freed widget to this handle.
            if (g_widgetMap) {
                g_widgetMap->remove(q);
                if (auto* area = qobject_cast<QAbstractScrollArea*>(q))
                    g_widgetMap->remove(area->viewport());
            }
            q->hide();
            // During a replay the widget may be the receiver of the event being sent, so its
            // deletion is left to the event loop.
            if (Replaying())
                q->deleteLater();
            else
                delete q;
        }
        ReleaseDialogFont(hWnd);
        // The record is freed last; w must not be used after this.
        delete w;
        return TRUE;
    });
}

BOOL EndDialog(HWND hDlg, INT_PTR)
{
    return OnWindowThread(hDlg, [&]() -> BOOL {
        HWND__* w = Lookup(hDlg);
        if (!w)
            return FALSE;
        // The result argument is ignored. The dialog is only marked and hidden, not destroyed, and
        // CreateDialogWindow reads the mark to skip showing a dialog that ended during its setup.
        w->dialogEnded = true;
        ShowWindow(hDlg, SW_HIDE);
        return TRUE;
    });
}
int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        // Both icon sizes are a fixed 32.
        return 32;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        QScreen* s = IsGuiThread() ? QGuiApplication::primaryScreen() : nullptr;
        if (!s)
            return 0;
        // The primary screen's full geometry is used, not its available area. Off the GUI thread,
        // or with no screen, the result is 0.
        return nIndex == SM_CXSCREEN ? s->geometry().width() : s->geometry().height();
    }
    default:
        return 0;
    }
}
