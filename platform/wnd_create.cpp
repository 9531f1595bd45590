// Creation of dialogs from their templates; what a top-level window is to a
// window manager (its frame, its kind, its owned windows kept above it); placement.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "platform/wnd_internal.h"

#include <algorithm>
#include <map>

#include "platform/afxwin.h"
#include "platform/wnd_private.h"

namespace platform {
namespace {

HGDIOBJ NewFont(const QFont& f)
{
    auto* o = new HGDIOBJ__;
    o->kind = GdiObject::Font;
    o->font = f;
    return o;
}

std::map<HWND, HFONT> g_dialogFonts;

// What the user and a window manager do to the windows: an owner that a
// window manager raised (activated or clicked into, or its frame clicked,
// which the window never hears of) gets the windows it owns above it again;
// the layer's view of the active window follows the user's.
void WatchWindows()
{
    static QPointer<QGuiApplication> watched;
    if (!qGuiApp || watched == qGuiApp)
        return;
    watched = qGuiApp;
    WatchManagerStacking(RestoreOwnedAbove);
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* focus) {
        t_active = nullptr;
        for (HWND t : g_topLevels)
            if (HWND__* tw = Lookup(t); focus && tw && tw->widget && tw->widget->windowHandle() == focus)
                t_active = t;
    });
}

// Whether the top-level window `h` owns `owned`, directly or through others.
bool Owns(HWND h, HWND owned)
{
    for (HWND__* w = Lookup(owned); w && !(w->style & WS_CHILD); w = Lookup(w->parent))
        if (w->parent == h)
            return true;
    return false;
}

}  // namespace

QMargins FrameMargins(HWND__* w)
{
    QWidget* top = w->widget;
    if (!top)
        return QMargins();
    // Once the window is framed the toolkit knows its frame; before that, a
    // window manager is asked what it will put around it.
    const QRect f = top->frameGeometry(), g = top->geometry();
    const QMargins known(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    if (!known.isNull())
        return known;
    if (!w->frameAsked) {
        w->frameAsked = true;
        w->managerFrame = ManagerFrameExtents(top).value_or(QMargins());
    }
    return w->managerFrame;
}

bool HasTaskbarButton(const HWND__* w)
{
    if (w->style & WS_CHILD)
        return false;
    return (w->exStyle & WS_EX_APPWINDOW) || (!Lookup(w->parent) && !(w->exStyle & WS_EX_TOOLWINDOW));
}

bool NamesTransientParent(const HWND__* w)
{
    // A window manager leaves a transient window off its taskbar.
    return !(w->style & WS_CHILD) && Lookup(w->parent) && !HasTaskbarButton(w);
}

WindowType TypeOf(const HWND__* w)
{
    if (w->exStyle & WS_EX_TOOLWINDOW)
        return WindowType::Utility;
    // A window manager gives a dialog neither a resize handle nor minimise
    // and maximise boxes.
    const bool dialogFrame =
        (w->style & DS_MODALFRAME) && !(w->style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    return dialogFrame && NamesTransientParent(w) ? WindowType::Dialog : WindowType::Normal;
}

namespace {

// Type, taskbar button and transient parent; the group follows from them.
int KindOf(const HWND__* w)
{
    return static_cast<int>(TypeOf(w)) * 4 + (HasTaskbarButton(w) ? 2 : 0) + (NamesTransientParent(w) ? 1 : 0);
}

}  // namespace

bool KindChanged(const HWND__* w) { return w->kindTold != -1 && w->kindTold != KindOf(w); }

void PrepareTopLevel(HWND__* w)
{
    QWidget* top = w->widget;
    if (!top || (w->style & WS_CHILD))
        return;
    top->winId();
    // An owned window without a taskbar button names its owner as its
    // transient parent, so that a window manager keeps it above its owner;
    // the toolkit names it for a window of the dialog type only.
    HWND__* o = Lookup(w->parent);
    if (NamesTransientParent(w) && o && o->widget) {
        o->widget->winId();
        QWindow* mine = top->windowHandle();
        QWindow* owner = o->widget->windowHandle();
        if (mine && owner && mine->transientParent() != owner)
            mine->setTransientParent(owner);
    }
    // What a window manager reads when it maps the window is written once it
    // has let go of the window, if it was hidden a moment ago.
    if (!top->isVisible())
        AwaitWithdrawal(top);
    SetFrameHints(top, w->style);
    SetKindHints(top, TypeOf(w), HasTaskbarButton(w), HasTaskbarButton(w) && Lookup(w->parent));
    w->kindTold = KindOf(w);
}

void RaiseOwned(HWND owner)
{
    // An owned window with a taskbar button names no transient parent, so
    // the layer alone keeps it above its owner, as it does without a window
    // manager for every owned window; an owner shown after the windows it
    // owns is made known to a window manager as their transient parent.
    HWND__* ow = Lookup(owner);
    const std::vector<HWND> tops = g_topLevels;
    for (HWND t : tops) {
        HWND__* tw = Lookup(t);
        if (tw && t != owner && tw->parent == owner && tw->visible && tw->widget && tw->widget->isVisible()) {
            if (ow && ow->widget && NamesTransientParent(tw))
                AnnounceTransient(tw->widget, ow->widget);
            Raise(tw->widget);
            RaiseOwned(t);
        }
    }
}

void RestoreOwnedAbove()
{
    // A window manager that puts an owner back above its windows each time
    // is given up on after a few rounds, until the order holds again.
    static int fruitless = 0;
    std::vector<HWND> owners;
    for (HWND t : g_topLevels) {
        HWND__* tw = Lookup(t);
        HWND__* ow = tw ? Lookup(tw->parent) : nullptr;
        if (tw && ow && !(tw->style & WS_CHILD) && VisibleChain(tw) && VisibleChain(ow) && tw->widget->isVisible() &&
            ow->widget->isVisible() && StackedBelow(tw->widget, ow->widget))
            owners.push_back(tw->parent);
    }
    fruitless = owners.empty() ? 0 : fruitless + 1;
    if (fruitless > 3)
        return;
    for (HWND o : owners)
        RaiseOwned(o);
}

void ApplyWindowFlags(HWND__* w)
{
    QWidget* top = w->widget;
    if (!top)
        return;
    // Of the toolkit's types, the dialog type alone names the transient
    // parent it is given (its tool type names one always); the type itself
    // the layer tells the window manager (PrepareTopLevel).
    Qt::WindowFlags f = NamesTransientParent(w) ? Qt::Dialog : Qt::Window;
    f |= Qt::CustomizeWindowHint;
    if ((w->style & WS_CAPTION) == WS_CAPTION)
        f |= Qt::WindowTitleHint;
    if (w->style & WS_SYSMENU) {
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (w->style & WS_MINIMIZEBOX)
            f |= Qt::WindowMinimizeButtonHint;
        if (w->style & WS_MAXIMIZEBOX)
            f |= Qt::WindowMaximizeButtonHint;
    }
    if (w->exStyle & WS_EX_TOPMOST)
        f |= Qt::WindowStaysOnTopHint;
    // A window manager takes in a shown window's type and transient parent
    // when it maps the window: a shown window of another kind is mapped anew.
    const bool remap = top->isVisible() && KindChanged(w);
    if (top->windowFlags() == f && !remap)
        return;
    w->frameAsked = false;
    // Qt hides a window whose flags change; the window keeps its place,
    // visibility and activation as it would on Windows.
    bool shown = top->isVisible();
    bool minimized = top->isMinimized();
    const bool active = shown && (top->isActiveWindow() || t_active == w);
    QPoint at = top->pos();
    AwaitManagement(top);
    if (top->windowFlags() != f)
        top->setWindowFlags(f);
    else
        top->hide();
    top->move(at);
    // The toolkit writes frame hints of its own for the new flags.
    if (top->testAttribute(Qt::WA_WState_Created) || shown)
        PrepareTopLevel(w);
    if (shown) {
        if (minimized)
            top->showMinimized();
        else
            top->show();
        if (active)
            ActivateTopLevel(w);
    }
}

void ReleaseDialogFont(HWND h)
{
    auto f = g_dialogFonts.find(h);
    if (f != g_dialogFonts.end()) {
        delete f->second;
        g_dialogFonts.erase(f);
    }
}

// ---- Dialog creation ---------------------------------------------------------------------------------

HWND CreateDialogWindow(const DialogTemplate* t, HWND owner, CWnd* object)
{
    if (!t || !IsGuiThread())
        return nullptr;
    EnsureFilter();
    WatchWindows();
    MyQueue();
    const unsigned long activationsBefore = t_activations;
    HWND__* ownerRec = Lookup(owner);
    HWND__* w = NewRecord(WndClass::Dialog, 0, t->style & ~WS_CHILD, t->exStyle, ownerRec ? owner : nullptr,
                          t->caption);
    HWND h = w;
    auto* dw = new DialogWidget(w, ownerRec ? ownerRec->widget.data() : nullptr);
    w->widget = dw;
    RegisterWidget(dw, h);
    g_topLevels.push_back(h);
    ApplyWindowFlags(w);
    dw->setWindowTitle(QString::fromUtf8(w->text.c_str()));

    HFONT font = nullptr;
    if ((t->style & DS_SETFONT) && t->fontFace) {
        font = NewFont(FontForFace(t->fontFace, PointsToPixels(t->fontPointSize * 10)));
        g_dialogFonts[h] = font;
        w->font = font;
        dw->setFont(font->font);
    }
    QSize client(DluToPixelsX(t->cx), DluToPixelsY(t->cy));
    if (t->style & WS_THICKFRAME)
        dw->resize(client);
    else
        dw->setFixedSize(client);
    QPoint origin = ownerRec && ownerRec->widget ? ownerRec->widget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    dw->move(origin + QPoint(DluToPixelsX(t->x), DluToPixelsY(t->y)));
    w->lastClientSize = client;

    if (object) {
        SetPermanent(h, object);
        object->m_hWnd = h;
    }
    CREATESTRUCTA cs{};
    cs.hwndParent = ownerRec ? owner : nullptr;
    cs.x = dw->x();
    cs.y = dw->y();
    cs.cx = client.width();
    cs.cy = client.height();
    cs.style = static_cast<LONG>(t->style);
    cs.lpszName = t->caption;
    cs.dwExStyle = t->exStyle;
    // A window whose WM_CREATE answers -1 is not made: it is destroyed again.
    if (CallWindowProcedure(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (!Lookup(h))
        return nullptr;
    CallWindowProcedure(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.width(), client.height()));

    for (size_t i = 0; i < t->controlCount && Lookup(h); ++i) {
        const ControlTemplate& c = t->controls[i];
        WndClass cls = WndClass::Static;
        switch (c.kind) {
        case ControlKind::Static:
            cls = WndClass::Static;
            break;
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::GroupBox:
            cls = WndClass::Button;
            break;
        case ControlKind::Edit:
            cls = WndClass::Edit;
            break;
        case ControlKind::ListBox:
            cls = WndClass::ListBox;
            break;
        case ControlKind::ProgressBar:
            cls = WndClass::Progress;
            break;
        case ControlKind::ListView:
            cls = WndClass::ListView;
            break;
        }
        HWND__* cw = NewRecord(cls, c.id, c.style | WS_CHILD, c.exStyle, h, c.text);
        QWidget* widget = CreateControlWidget(cw, c, dw);
        cw->widget = widget;
        RegisterWidget(widget, cw);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
            RegisterWidget(area->viewport(), cw);
        widget->setGeometry(DluToPixelsX(c.x), DluToPixelsY(c.y), DluToPixelsX(c.cx), DluToPixelsY(c.cy));
        widget->setEnabled(!(c.style & WS_DISABLED));
        cw->visible = (c.style & WS_VISIBLE) != 0;
        widget->setVisible(cw->visible);
        cw->needsPaint = true;
        w->children.push_back(cw);
        if (font)
            CallWindowProcedure(cw, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    if (!Lookup(h))
        return nullptr;
    w->needsPaint = true;
    HWND first = NextTabStop(w, nullptr, false);
    LRESULT r = CallWindowProcedure(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    w = Lookup(h);
    if (!w)
        return nullptr;
    if (r) {
        if (HWND f = NextTabStop(w, nullptr, false))
            SetFocus(f);
    }
    if (t->style & DS_CENTER)
        CenterWindow(h, nullptr);
    if ((t->style & WS_VISIBLE) && !w->dialogEnded && !w->visible) {
        // A window that the dialog owns and activated while it was made keeps
        // the activation: it stands above the dialog, to be worked in first.
        const bool ownedActive =
            t_activations != activationsBefore && Owns(h, t_activated) && IsWindowVisible(t_activated);
        ShowWindow(h, ownedActive ? SW_SHOWNA : SW_SHOWNORMAL);
    }
    return Lookup(h) ? h : nullptr;
}

void CenterWindow(HWND h, HWND alternateOwner)
{
    WithWindow(h, [&](HWND__* w) {
        CRect window;
        ::GetWindowRect(h, window);
        QRect area;
        CRect over;
        bool overOwner = false;
        if (w->style & WS_CHILD) {
            HWND__* p = Lookup(w->parent);
            if (!p || !p->widget)
                return;
            QWidget* pc = ClientWidget(p);
            area = QRect(pc->mapToGlobal(QPoint(0, 0)), pc->size());
        } else {
            QScreen* screen = w->widget->screen() ? w->widget->screen() : QGuiApplication::primaryScreen();
            area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
            HWND ownerH = alternateOwner ? alternateOwner : w->parent;
            HWND__* o = Lookup(ownerH);
            overOwner = o && o->widget && VisibleChain(o) && !o->widget->isMinimized();
            if (overOwner)
                ::GetWindowRect(ownerH, over);
        }
        const CRect work = RectOf(area);
        if (!overOwner)
            over = work;
        // The whole window, frame and caption included, stays in the work
        // area; where it is the larger, its top-left corner does. Taken 64
        // bits wide: a rectangle read from outside may lie at either end of
        // the range.
        const long long width = window.Width(), height = window.Height();
        int left = Saturate(over.left + (over.Width() - width) / 2, work.left, work.right - width);
        int top = Saturate(over.top + (over.Height() - height) / 2, work.top, work.bottom - height);
        if (w->style & WS_CHILD) {
            QWidget* pc = ClientWidget(Lookup(w->parent));
            QPoint local = pc->mapFromGlobal(QPoint(ClampCoordinate(left), ClampCoordinate(top)));
            left = local.x();
            top = local.y();
        }
        ::SetWindowPos(h, nullptr, ClampCoordinate(left), ClampCoordinate(top), -1, -1,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

}  // namespace platform
