// Window records, the per-thread message queue, window calls, painting and
// the translation of Qt input into queued messages.
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWindowStateChangeEvent>

#include "platform/wnd_qt.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <unordered_set>

#include "platform/afxwin.h"
#include "platform/clock.h"
#include "platform/wnd_private.h"

namespace platform {
namespace {

// ---- Window registry ------------------------------------------------------------

std::mutex g_windowsMutex;
// Every live window record. A handle is the record's own address, so code checks membership here,
// under g_windowsMutex, before it dereferences a handle.
std::unordered_set<HWND> g_windows;
// Owned windows are found by scanning this list in DestroyWindow, and FindPaint visits top-level
// windows in this order.
std::vector<HWND> g_topLevels;  // creation order; touched on the UI thread only
// Maps each registered widget, and each scroll area's viewport, to its window. It stays null until
// EnsureFilter runs, and until then registration and lookups do nothing.
QHash<const QObject*, HWND>* g_widgetMap = nullptr;

// The offscreen platform has no stacking order and says so on every raise.
void Raise(QWidget* w)
{
    // Compared by platform name, so every other platform does raise.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
}

bool IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // False before the application object exists, so no thread counts as the GUI thread then.
    return app && QThread::currentThread() == app->thread();
}

// ---- Queues ---------------------------------------------------------------------------

struct SentCall {
    // The work a sending thread asks another thread to run. done, under m, with cv, lets
    // RunOnThread block until ServeSent has run it.
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

struct QueueEntry {
    // The queued message itself. Its lPrivate is filled only when Take hands the message out.
    MSG msg{};
    // A clone of the toolkit event behind an input message, shared so that WM_CHAR entries made by
    // TranslateMessage can point at the same key event.
    std::shared_ptr<QEvent> event;
    // The widget that first received the event. QPointer turns to null if the widget is deleted
    // before the message is dispatched.
    QPointer<QObject> receiver;
};

class Waker;

struct ThreadQueue {
    std::mutex m;
    // Posted messages in arrival order; Take hands out the first one that matches the filter.
    std::deque<QueueEntry> posted;
    // Calls sent from other threads. ServeSent runs these before any posted message is taken.
    std::deque<std::shared_ptr<SentCall>> sent;
    // Set by PostQuitMessage. An unfiltered Take reports WM_QUIT only once the posted queue holds
    // nothing that matches.
    bool quit = false;
    int quitCode = 0;
    // Exists only for the GUI thread's queue; it receives the event that breaks the toolkit's
    // blocking wait.
    std::atomic<QObject*> waker{nullptr};
    // Folds many wakes into one posted event, until the Waker receives it and clears the flag.
    std::atomic<bool> wakePending{false};
    std::condition_variable cv;

    // Notifies worker threads waiting in WaitForWork, and posts an event so that the GUI thread's
    // processEvents call with WaitForMoreEvents returns.
    void Wake()
    {
        cv.notify_all();
        QObject* w = waker.load();
        if (w && !wakePending.exchange(true))
            QCoreApplication::postEvent(w, new QEvent(QEvent::User));
    }
};

class Waker : public QObject {
public:
    // Parented to the application, so it lives until the application is destroyed.
    explicit Waker(ThreadQueue* q) : QObject(QCoreApplication::instance()), q_(q) {}
    // Clearing the pointer stops Wake from posting to a deleted object.
    ~Waker() override { q_->waker.store(nullptr); }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            // Cleared on delivery, so the next Wake posts a fresh event.
            q_->wakePending.store(false);
            return true;
        }
        return QObject::event(e);
    }

private:
    ThreadQueue* q_;
};

std::mutex g_queuesMutex;
// Queues by thread, allocated on first use by MyQueue. Nothing here removes an entry, so a queue
// outlives its thread.
std::map<std::thread::id, std::shared_ptr<ThreadQueue>>* g_queues = nullptr;

std::shared_ptr<ThreadQueue> QueueOf(std::thread::id tid)
{
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    if (!g_queues)
        return nullptr;
    auto it = g_queues->find(tid);
    // Null when that thread has never called MyQueue; callers then drop the message or call.
    return it == g_queues->end() ? nullptr : it->second;
}

ThreadQueue& MyQueue()
{
    // Caches this thread's queue, so the map's mutex is taken only on the first call.
    thread_local std::shared_ptr<ThreadQueue> mine;
    if (!mine) {
        std::lock_guard<std::mutex> lock(g_queuesMutex);
        if (!g_queues)
            g_queues = new std::map<std::thread::id, std::shared_ptr<ThreadQueue>>;
        auto& slot = (*g_queues)[std::this_thread::get_id()];
        if (!slot)
            slot = std::make_shared<ThreadQueue>();
        mine = slot;
    }
    // Checked on each call, so a queue made before the application existed still gets its waker
    // once the GUI thread calls again.
    if (!mine->waker.load() && IsGuiThread())
        mine->waker.store(new Waker(mine.get()));
    return *mine;
}

void ServeSent(ThreadQueue& q)
{
    // One call at a time is taken under the lock and run without it. That way the call may itself
    // send or post to this same thread.
    for (;;) {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard<std::mutex> lock(q.m);
            if (q.sent.empty())
                return;
            call = q.sent.front();
            q.sent.pop_front();
        }
        call->fn();
        // done is set under the call's own mutex, so the waiting predicate in RunOnThread cannot
        // miss the notify.
        std::lock_guard<std::mutex> lock(call->m);
        call->done = true;
        call->cv.notify_all();
    }
}

// The Qt events behind recently retrieved input messages, by serial.
struct InputRecord {
    DWORD serial;
    QueueEntry entry;
};
// The last 64 input entries that were handed out. lPrivate serials index into it, and older
// serials are no longer found.
thread_local std::deque<InputRecord> t_recent;
// Starts at 1 because a serial of 0 means the message has no toolkit event.
thread_local DWORD t_nextSerial = 1;
// The entry of the message being dispatched. DispatchMessageA saves and restores it, so nested
// dispatches each see their own.
thread_local const QueueEntry* t_dispatching = nullptr;
// Above zero while ReplayInput is sending an event; the input filter then lets the event through.
thread_local int t_replayDepth = 0;
// The message that CallWindowProcedure is running, saved and restored around each nested call.
thread_local MSG t_current{};
// The handle last handed to SetFocus on this thread, which DialogFocus and GetFocus fall back on.
thread_local HWND t_focus = nullptr;

const QueueEntry* FindRecord(DWORD serial)
{
    // Serial 0 never matches; it marks a message without an event.
    if (!serial)
        return nullptr;
    // A linear search of at most 64 records. The pointer returned stays usable only until later
    // records push this one out or DestroyWindow erases it.
    for (auto& r : t_recent)
        if (r.serial == serial)
            return &r.entry;
    return nullptr;
}

DWORD Remember(const QueueEntry& e)
{
    // Only entries with a toolkit event get a serial. Posted messages and paints get 0.
    if (!e.event)
        return 0;
    DWORD serial = t_nextSerial++;
    // The counter skips 0 when it wraps: after 4294967295 comes 1.
    if (!t_nextSerial)
        t_nextSerial = 1;
    t_recent.push_back({serial, e});
    while (t_recent.size() > 64)
        t_recent.pop_front();
    return serial;
}

bool VisibleChain(HWND__* w)
{
    // Walks up through child windows. The chain counts as visible only if it reaches a top-level
    // window that is flagged visible and has a widget.
    while (w) {
        if (!w->visible)
            return false;
        if (!(w->style & WS_CHILD))
            return !w->widget.isNull();
        w = Lookup(w->parent);
    }
    // A parent whose record is gone breaks the chain, and the window counts as hidden.
    return false;
}

HWND FindPaintIn(HWND h)
{
    HWND__* w = Lookup(h);
    // A hidden window's whole subtree is skipped, whatever its children's flags say.
    if (!w || !w->visible)
        return nullptr;
    // Depth first, parent before children. So a dialog is painted before its controls.
    if (w->needsPaint && w->redraw && VisibleChain(w))
        return h;
    for (HWND c : w->children)
        if (HWND f = FindPaintIn(c))
            return f;
    return nullptr;
}

HWND FindPaint(HWND filter)
{
    if (filter) {
        HWND__* w = Lookup(filter);
        // With a filter only that one window is checked, never its descendants, and only if it
        // belongs to the calling thread.
        if (w && w->thread == std::this_thread::get_id() && w->needsPaint && w->redraw && VisibleChain(w))
            return filter;
        return nullptr;
    }
    // Top-level windows in creation order, restricted to those created on this thread.
    std::vector<HWND> tops = g_topLevels;
    for (HWND t : tops) {
        HWND__* w = Lookup(t);
        if (!w || w->thread != std::this_thread::get_id())
            continue;
        if (HWND f = FindPaintIn(t))
            return f;
    }
    return nullptr;
}

// A range of 0 to 0 accepts every message; otherwise both bounds are inclusive.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

// Order: the first matching posted message, then a quit for an unfiltered call, then a generated
// WM_PAINT. Paint requests are never queued; one is made whenever a window still needs painting
// and nothing else is waiting.
bool Take(ThreadQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, UINT remove)
{
    {
        std::lock_guard<std::mutex> lock(q.m);
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if ((filter && it->msg.hwnd != filter) || !InRange(it->msg.message, lo, hi))
                continue;
            // Copied before erase because erasing invalidates the iterator.
            QueueEntry e = *it;
            if (remove & PM_REMOVE)
                q.posted.erase(it);
            *out = e.msg;
            // The serial rides in lPrivate, so TranslateMessage, DispatchMessageA and
            // IsDialogMessageA can find the toolkit event later. A peek that leaves the message in
            // place still records it, and a later removal records it again under a new serial.
            out->lPrivate = Remember(e);
            return true;
        }
        if (q.quit && !filter) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(q.quitCode);
            // The quit stays pending until a removing call takes it.
            if (remove & PM_REMOVE)
                q.quit = false;
            return true;
        }
    }
    // Checked outside the queue lock. The paint is not consumed here: the same window comes back
    // on every call until BeginPaint clears its pending flag.
    if (InRange(WM_PAINT, lo, hi)) {
        if (HWND p = FindPaint(filter)) {
            *out = MSG{};
            out->hwnd = p;
            out->message = WM_PAINT;
            return true;
        }
    }
    return false;
}

bool HasWork(ThreadQueue& q)
{
    {
        std::lock_guard<std::mutex> lock(q.m);
        // Sent calls and quit count as work even though Take does not return sent calls.
        if (!q.posted.empty() || !q.sent.empty() || q.quit)
            return true;
    }
    return FindPaint(nullptr) != nullptr;
}

void PumpToolkit()
{
    // Lets the toolkit deliver pending input, which the input filter turns into posted entries.
    if (IsGuiThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PostEntry(HWND h, QueueEntry e)
{
    HWND__* w = nullptr;
    std::thread::id tid;
    {
        std::lock_guard<std::mutex> lock(g_windowsMutex);
        // The handle is checked against the live set under the lock before its thread is read, so
        // a freed record is never dereferenced here.
        if (!g_windows.count(h))
            return;
        w = h;
        tid = w->thread;
    }
    auto q = QueueOf(tid);
    // A window whose thread has no queue loses the message silently.
    if (!q)
        return;
    {
        std::lock_guard<std::mutex> lock(q->m);
        q->posted.push_back(std::move(e));
    }
    // Woken after the queue lock is released.
    q->Wake();
}

// ---- Wait objects -------------------------------------------------------------------------

struct WaitObject {
    std::mutex m;
    std::condition_variable cv;
    // Set to true when signalled; nothing here sets it back, so once signalled the object stays
    // signalled.
    bool signaled = false;
    // The queues of threads blocked in MsgWaitForMultipleObjects. They are weak, so an entry does
    // not keep a finished thread's queue alive.
    std::vector<std::weak_ptr<ThreadQueue>> waiters;
};

std::mutex g_handlesMutex;
std::map<uintptr_t, std::shared_ptr<WaitObject>>* g_handles = nullptr;
// Handles start at 4096 and step by 4, so the first ones are nonzero and none is handed out twice
// before the counter wraps.
uintptr_t g_nextHandle = 0x1000;

std::shared_ptr<WaitObject> FindWaitObject(HANDLE h)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (!g_handles)
        return nullptr;
    auto it = g_handles->find(reinterpret_cast<uintptr_t>(h));
    // Returned as a shared pointer, so CloseHandle during a wait does not free the object under
    // the waiter.
    return it == g_handles->end() ? nullptr : it->second;
}

std::shared_ptr<ThreadQueue> MyQueueShared()
{
    // MyQueue creates the map entry first, so the lookup that follows finds this thread's queue.
    MyQueue();
    return QueueOf(std::this_thread::get_id());
}

// ---- Input filter ---------------------------------------------------------------------------

HWND MouseTarget(QObject* o)
{
    // The widget's own window, or for a scroll area's viewport the scroll area's window.
    HWND h = g_widgetMap ? g_widgetMap->value(o, nullptr) : nullptr;
    if (!h) {
        auto* area = qobject_cast<QAbstractScrollArea*>(o->parent());
        if (area && area->viewport() == o)
            h = g_widgetMap ? g_widgetMap->value(area, nullptr) : nullptr;
    }
    return h;
}

// Installed on the application, so it sees every object's events. Mouse clicks and keys on our
// windows become posted messages and the originals are swallowed. ReplayInput can later send a
// copy, which passes because of t_replayDepth.
class InputFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Replayed events and events for non-widget objects pass through unchanged.
        if (t_replayDepth > 0 || !o->isWidgetType())
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(e);
            HWND h = MouseTarget(o);
            HWND__* w = Lookup(h);
            // Clicks on disabled windows, or on widgets that are not ours, go to the toolkit
            // untouched.
            if (!w || !w->widget || !w->widget->isEnabled())
                return false;
            UINT msg;
            // Only left-button press, release and double-click, and right-button press and
            // release, are translated; anything else passes through.
            if (me->button() == Qt::LeftButton)
                msg = e->type() == QEvent::MouseButtonPress     ? WM_LBUTTONDOWN
                      : e->type() == QEvent::MouseButtonRelease ? WM_LBUTTONUP
                                                                : WM_LBUTTONDBLCLK;
            else if (me->button() == Qt::RightButton && e->type() != QEvent::MouseButtonDblClick)
                msg = e->type() == QEvent::MouseButtonPress ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            else
                return false;
            // Mapped from the receiving widget, possibly a viewport, into the window's widget,
            // then less the client offset. Example: a list box viewport at 1,1 turns a click at
            // 5,5 into 6,6 in the widget, and into 5,5 in client coordinates.
            QPoint p = static_cast<QWidget*>(o)->mapTo(w->widget, me->position().toPoint()) - ClientOffset(w);
            PostInput(h, msg, 0, MAKELPARAM(p.x(), p.y()), o, e);
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // HwndOfWidget climbs the parent chain, so a key in an inner widget goes to the window
            // that owns it. Keys in toolkit windows of their own pass through.
            HWND h = HwndOfWidget(o);
            HWND__* w = Lookup(h);
            if (!w)
                return false;
            auto* ke = static_cast<QKeyEvent*>(e);
            UINT vk = VirtualKeyOf(ke->key());
            bool down = e->type() == QEvent::KeyPress;
            // A repeat count of one. A release also sets the two top bits.
            LPARAM lp = 1 | (down ? 0 : static_cast<LPARAM>(0xC0000000u));
            PostInput(h, down ? WM_KEYDOWN : WM_KEYUP, vk, lp, o, e);
            return true;
        }
        case QEvent::Close: {
            HWND h = g_widgetMap ? g_widgetMap->value(o, nullptr) : nullptr;
            HWND__* w = Lookup(h);
            // Only top-level windows are handled; a child's close event passes to the toolkit.
            if (!w || (w->style & WS_CHILD))
                return false;
            // Ignored so the toolkit does not close the window itself. The posted WM_CLOSE lets
            // the window procedure decide, and the default cancels a dialog or destroys any other
            // window.
            e->ignore();
            if (!w->destroying)
                PostInput(h, WM_CLOSE, 0, 0, nullptr, nullptr);
            return true;
        }
        case QEvent::Resize: {
            HWND h = g_widgetMap ? g_widgetMap->value(o, nullptr) : nullptr;
            HWND__* w = Lookup(h);
            if (!w || (w->style & WS_CHILD) || !w->widget)
                return false;
            QSize s = w->widget->size();
            // Posts only when the size differs from the last one reported and the window is not
            // minimized. SetWindowPos and CreateDialogWindow update the size first, so their own
            // changes are not reported twice.
            if (s != w->lastClientSize && !w->widget->isMinimized()) {
                w->lastClientSize = s;
                PostMessageA(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.width(), s.height()));
            }
            // The event always continues to the toolkit.
            return false;
        }
        case QEvent::WindowStateChange: {
            HWND h = g_widgetMap ? g_widgetMap->value(o, nullptr) : nullptr;
            HWND__* w = Lookup(h);
            if (!w || !w->widget || (w->style & WS_CHILD))
                return false;
            QSize s = w->widget->size();
            // The state change is always reported, with the size type taken from the widget's
            // state; lastClientSize is not updated here.
            WPARAM type = w->widget->isMinimized()   ? SIZE_MINIMIZED
                          : w->widget->isMaximized() ? SIZE_MAXIMIZED
                                                     : SIZE_RESTORED;
            PostMessageA(h, WM_SIZE, type, MAKELPARAM(s.width(), s.height()));
            return false;
        }
        default:
            return false;
        }
    }
};

void EnsureFilter()
{
    // Created once per process and parented to the application; the widget map is made at the same
    // time.
    static InputFilter* filter = nullptr;
    if (!filter) {
        filter = new InputFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
        g_widgetMap = new QHash<const QObject*, HWND>;
    }
}

// ---- Geometry helpers ---------------------------------------------------------------------------

QSize FrameExtra(QWidget* top)
{
    // The frame's extra width and height over the client size.
    QRect f = top->frameGeometry();
    return f.size() - top->size();
}

void InvalidateTree(HWND__* w, bool erase, bool children)
{
    // A pending erase stays set until BeginPaint clears it; a later invalidation without erase
    // does not drop it.
    w->needsPaint = true;
    w->erase = w->erase || erase;
    if (!children)
        return;
    // Each child in turn recurses into its own children unless that child has WS_CLIPCHILDREN.
    for (HWND c : w->children)
        if (HWND__* cw = Lookup(c))
            InvalidateTree(cw, erase, !(cw->style & WS_CLIPCHILDREN));
}

void UpdateTree(HWND h)
{
    HWND__* w = Lookup(h);
    if (!w)
        return;
    // Paints synchronously, parent before children, under the same conditions FindPaint uses.
    if (w->needsPaint && w->redraw && VisibleChain(w))
        CallWindowProcedure(h, WM_PAINT, 0, 0);
    // Looked up again because the paint handler may have destroyed the window.
    w = Lookup(h);
    if (!w)
        return;
    // Copied because a child's paint handler can change the list.
    std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        UpdateTree(c);
}

HWND NextTabStop(HWND__* dlg, HWND from, bool backwards)
{
    std::vector<HWND> stops;
    for (HWND c : dlg->children) {
        HWND__* cw = Lookup(c);
        // A stop must have WS_TABSTOP, its own visible flag and no WS_DISABLED; its parent's
        // visibility is not checked.
        if (cw && (cw->style & WS_TABSTOP) && cw->visible && !(cw->style & WS_DISABLED))
            stops.push_back(c);
    }
    if (stops.empty())
        return nullptr;
    auto it = std::find(stops.begin(), stops.end(), from);
    // A start that is not a stop, including null, gives the first stop going forward or the last
    // going back.
    if (it == stops.end())
        return backwards ? stops.back() : stops.front();
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    // Wraps around. With stops A, B and C, forward from C gives A, and backward from A gives index
    // (0+3-1)%3 = 2, which is C.
    return stops[backwards ? (i + n - 1) % n : (i + 1) % n];
}

bool IsSelfOrDescendant(HWND ancestor, HWND h)
{
    while (HWND__* w = Lookup(h)) {
        if (h == ancestor)
            return true;
        // The climb stops at a top-level window, so windows owned by a dialog are not its
        // descendants.
        if (!(w->style & WS_CHILD))
            return false;
        h = w->parent;
    }
    return false;
}

HWND DialogFocus(HWND__* dlg)
{
    if (!dlg->widget)
        return nullptr;
    QWidget* f = dlg->widget->focusWidget();
    HWND h = f ? HwndOfWidget(f) : nullptr;
    // The fallback may name a window outside the dialog. NextTabStop then starts from the first or
    // last stop, and IsDialogMessageA's Return branch checks membership itself.
    if (!h && t_focus)
        h = t_focus;
    return h;
}

void ApplyWindowFlags(HWND__* w)
{
    QWidget* top = w->widget;
    if (!top)
        return;
    // CustomizeWindowHint limits the decorations to the hints added below.
    Qt::WindowFlags f = (w->exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
    f |= Qt::CustomizeWindowHint;
    // A title needs every bit of WS_CAPTION. Minimize and maximize buttons appear only together
    // with the system menu.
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
    // Unchanged flags return early, avoiding the hide and show that setting them causes.
    if (top->windowFlags() == f)
        return;
    // Qt hides a window whose flags change; the window keeps its place and
    // visibility as it would on Windows.
    bool shown = top->isVisible();
    bool minimized = top->isMinimized();
    QPoint at = top->pos();
    top->setWindowFlags(f);
    top->move(at);
    if (shown) {
        if (minimized)
            top->showMinimized();
        else
            top->show();
    }
}

HWND__* NewRecord(WndClass cls, int id, DWORD style, DWORD exStyle, HWND parent, const char* text)
{
    auto* w = new HWND__;
    w->cls = cls;
    w->id = id;
    // WS_VISIBLE is kept out of the stored style and tracked in the visible flag. WS_DISABLED is
    // taken from the requested style.
    w->style = style & ~(WS_VISIBLE | WS_DISABLED);
    w->exStyle = exStyle;
    w->parent = parent;
    // The creating thread owns the window: its messages go to that thread's queue.
    w->thread = std::this_thread::get_id();
    w->text = text ? text : "";
    w->visible = false;
    if (style & WS_DISABLED)
        w->style |= WS_DISABLED;
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    // Registered before returning, so Lookup accepts the handle at once.
    g_windows.insert(w);
    return w;
}

HGDIOBJ NewFont(const QFont& f)
{
    // The caller owns the object. Dialog fonts are kept in g_dialogFonts and freed when the dialog
    // is destroyed.
    auto* o = new HGDIOBJ__;
    o->kind = GdiObject::Font;
    o->font = f;
    return o;
}

// The font made for each dialog from its template, by dialog handle.
std::map<HWND, HFONT> g_dialogFonts;

}  // namespace

// ---- Records ---------------------------------------------------------------------------------------

HWND__* Lookup(HWND h)
{
    if (!h)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    // Returns the handle itself, as a record pointer, only while it is in the live set.
    return g_windows.count(h) ? h : nullptr;
}

bool WindowThread(HWND h, std::thread::id* tid)
{
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    if (!h || !g_windows.count(h))
        return false;
    *tid = h->thread;
    return true;
}

void RegisterWidget(QWidget* widget, HWND h)
{
    // Does nothing before EnsureFilter has created the map.
    if (g_widgetMap && widget)
        g_widgetMap->insert(widget, h);
}

HWND HwndOfWidget(const QObject* o)
{
    while (o && g_widgetMap) {
        HWND h = g_widgetMap->value(o, nullptr);
        // Entries whose record has been destroyed are skipped, and the search goes on to the
        // parent.
        if (h && Lookup(h))
            return h;
        // A toolkit window of its own (a message box, a file dialog) takes its
        // own input, even when its owner is one of ours.
        if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow())
            return nullptr;
        o = o->parent();
    }
    return nullptr;
}

QWidget* ClientWidget(HWND__* w)
{
    if (!w->widget)
        return nullptr;
    // For scroll areas the client is the viewport, the widget that paints and takes the clicks.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w->widget.data()))
        return area->viewport();
    return w->widget;
}

QPoint ClientOffset(HWND__* w)
{
    if (!w->widget)
        return QPoint();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w->widget.data()))
        return area->viewport()->mapTo(area, QPoint(0, 0));
    // Bordered progress bars and statics draw a one-pixel border, so their client area starts at
    // 1,1.
    if ((w->style & WS_BORDER) && (w->cls == WndClass::Progress || w->cls == WndClass::Static))
        return QPoint(1, 1);
    return QPoint();
}

void RunOnThread(std::thread::id tid, std::function<void()> fn)
{
    auto q = QueueOf(tid);
    // With no queue for that thread the function is never run, and this returns at once.
    if (!q)
        return;
    auto call = std::make_shared<SentCall>();
    call->fn = std::move(fn);
    {
        std::lock_guard<std::mutex> lock(q->m);
        q->sent.push_back(call);
    }
    q->Wake();
    std::unique_lock<std::mutex> lock(call->m);
    // Blocks until the target thread runs the call in ServeSent.
    call->cv.wait(lock, [&] { return call->done; });
}

void PostInput(HWND h, UINT message, WPARAM wParam, LPARAM lParam, QObject* receiver, const QEvent* event)
{
    QueueEntry e;
    e.msg.hwnd = h;
    e.msg.message = message;
    e.msg.wParam = wParam;
    e.msg.lParam = lParam;
    e.msg.time = GetTickCount();
    // Cloned because the toolkit deletes its event once delivery ends, while the message is
    // handled later.
    if (event)
        e.event.reset(event->clone());
    e.receiver = receiver;
    PostEntry(h, std::move(e));
}

const QEvent* CurrentInputEvent(UINT message)
{
    // Only a message of the same type sees the event. A handler for a different, nested message
    // gets null.
    if (!t_dispatching || t_dispatching->msg.message != message)
        return nullptr;
    return t_dispatching->event.get();
}

QObject* CurrentInputReceiver() { return t_dispatching ? t_dispatching->receiver.data() : nullptr; }

void ReplayInput(QObject* receiver, const QEvent* event)
{
    if (!receiver || !event)
        return;
    // A fresh copy each time, so the stored event stays intact for further replays.
    std::unique_ptr<QEvent> copy(event->clone());
    ++t_replayDepth;
    QCoreApplication::sendEvent(receiver, copy.get());
    --t_replayDepth;
}

bool Replaying() { return t_replayDepth > 0; }

LRESULT CallWindowProcedure(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND__* w = Lookup(h);
    if (!w)
        return 0;
    MSG saved = t_current;
    t_current = MSG{};
    t_current.hwnd = h;
    t_current.message = message;
    t_current.wParam = wParam;
    t_current.lParam = lParam;
    CWnd* p = w->permanent;
    // A window with a permanent CWnd goes through its WindowProc; otherwise the default procedure
    // handles the message.
    LRESULT r = p ? p->WindowProc(message, wParam, lParam) : DefaultWindowProc(h, message, wParam, lParam);
    t_current = saved;
    return r;
}

const MSG& CurrentMessage() { return t_current; }

void PaintLayer(QWidget* widget, HWND__* w)
{
    // An empty layer draws nothing, leaving the widget's own painting alone.
    if (w->layer.empty())
        return;
    QPainter p(widget);
    QPoint off = ClientOffset(w);
    // The fills that FillRect recorded during the last paint, drawn in order and shifted by the
    // client offset.
    for (const FillOp& op : w->layer)
        p.fillRect(op.rect.translated(off), op.colour);
}

void CountPaint(HWND__* w) { ++w->paintCount; }

CWnd* PermanentOf(HWND h)
{
    HWND__* w = Lookup(h);
    return w ? w->permanent : nullptr;
}

void SetPermanent(HWND h, CWnd* object)
{
    if (HWND__* w = Lookup(h))
        w->permanent = object;
}

CWnd* ObjectOf(HWND h)
{
    return OnWindowThread(h, [&]() -> CWnd* {
        // The permanent object wins; otherwise a temporary object is made for the record if there
        // is none yet.
        if (CWnd* p = PermanentOf(h))
            return p;
        return TemporaryOf(h);
    });
}

CWnd* TemporaryOf(HWND h)
{
    HWND__* w = Lookup(h);
    if (!w)
        return nullptr;
    // One temporary per record, kept until DestroyWindow deletes it.
    if (!w->temporary) {
        // Of the control's own class, so that the usual casts of GetDlgItem's
        // result name the object's real type.
        switch (w->cls) {
        case WndClass::Button: w->temporary = new CButton; break;
        case WndClass::Static: w->temporary = new CStatic; break;
        case WndClass::Edit: w->temporary = new CEdit; break;
        case WndClass::ListBox: w->temporary = new CListBox; break;
        case WndClass::Progress: w->temporary = new CProgressCtrl; break;
        case WndClass::ListView: w->temporary = new CListCtrl; break;
        default: w->temporary = new CWnd; break;
        }
        w->temporary->m_hWnd = h;
    }
    return w->temporary;
}

void WakeThisThread() { MyQueue().Wake(); }

void WaitForWork()
{
    ThreadQueue& q = MyQueue();
    // Returns at once when anything is queued, sent or waiting to be painted.
    if (HasWork(q))
        return;
    if (IsGuiThread()) {
        // A first pass without blocking may turn toolkit input into posted work. Only if none
        // appears does the GUI thread block until the next event, which Wake also produces.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (HasWork(q))
            return;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    std::unique_lock<std::mutex> lock(q.m);
    // Other threads wait at most 20 ms. Pending paints are not in the predicate, so the timeout
    // bounds how long they wait.
    q.cv.wait_for(lock, std::chrono::milliseconds(20),
                  [&] { return !q.posted.empty() || !q.sent.empty() || q.quit; });
}

HANDLE NewWaitObject()
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (!g_handles)
        g_handles = new std::map<uintptr_t, std::shared_ptr<WaitObject>>;
    uintptr_t id = g_nextHandle;
    g_nextHandle += 4;
    (*g_handles)[id] = std::make_shared<WaitObject>();
    return reinterpret_cast<HANDLE>(id);
}

void SignalWaitObject(HANDLE h)
{
    auto o = FindWaitObject(h);
    if (!o)
        return;
    // Waiters are copied under the lock and woken after it is released.
    std::vector<std::weak_ptr<ThreadQueue>> waiters;
    {
        std::lock_guard<std::mutex> lock(o->m);
        o->signaled = true;
        waiters = o->waiters;
    }
    o->cv.notify_all();
    for (auto& w : waiters)
        if (auto q = w.lock())
            q->Wake();
}

// ---- Dialog creation ---------------------------------------------------------------------------------

HWND CreateDialogWindow(const DialogTemplate* t, HWND owner, CWnd* object)
{
    // Only the GUI thread can create dialogs; elsewhere the result is null.
    if (!t || !IsGuiThread())
        return nullptr;
    // The filter and widget map must exist before the widgets are registered.
    EnsureFilter();
    MyQueue();
    HWND__* ownerRec = Lookup(owner);
    // WS_CHILD is stripped so a dialog is always top-level. The owner is kept as parent only if
    // its record is live.
    HWND__* w = NewRecord(WndClass::Dialog, 0, t->style & ~WS_CHILD, t->exStyle, ownerRec ? owner : nullptr,
                          t->caption);
    HWND h = w;
    // With the owner's widget as parent and the Window flag, the dialog stays a separate window
    // tied to its owner.
    auto* dw = new DialogWidget(w, ownerRec ? ownerRec->widget.data() : nullptr);
    w->widget = dw;
    RegisterWidget(dw, h);
    g_topLevels.push_back(h);
    ApplyWindowFlags(w);
    dw->setWindowTitle(QString::fromUtf8(w->text.c_str()));

    HFONT font = nullptr;
    // Example: an 8-point font gives 80 tenths, and (80*96+360)/720 = 11 pixels. FontForFace then
    // cuts a substituted dialog face to 11*10/11 = 10.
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
    // Template positions are relative to the owner's top-left corner on screen, or to the screen
    // origin without an owner.
    QPoint origin = ownerRec && ownerRec->widget ? ownerRec->widget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    dw->move(origin + QPoint(DluToPixelsX(t->x), DluToPixelsY(t->y)));
    // Set so that the filter's Resize case posts no second WM_SIZE for the initial size.
    w->lastClientSize = client;

    // The object is attached before the first message, so WM_SIZE already reaches its WindowProc.
    if (object) {
        w->permanent = object;
        object->m_hWnd = h;
    }
    CallWindowProcedure(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.width(), client.height()));

    // The loop stops if a handler has destroyed the dialog.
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
        // Every control is made a child of the dialog, whatever its template style says.
        HWND__* cw = NewRecord(cls, c.id, c.style | WS_CHILD, c.exStyle, h, c.text);
        QWidget* widget = CreateControlWidget(cw, c, dw);
        cw->widget = widget;
        RegisterWidget(widget, cw);
        // The viewport is registered too, so input on it maps to the control.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
            RegisterWidget(area->viewport(), cw);
        widget->setGeometry(DluToPixelsX(c.x), DluToPixelsY(c.y), DluToPixelsX(c.cx), DluToPixelsY(c.cy));
        widget->setEnabled(!(c.style & WS_DISABLED));
        cw->visible = (c.style & WS_VISIBLE) != 0;
        widget->setVisible(cw->visible);
        // Marked for painting so the first paint pass reaches every control.
        cw->needsPaint = true;
        w->children.push_back(cw);
        if (font)
            CallWindowProcedure(cw, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    if (!Lookup(h))
        return nullptr;
    w->needsPaint = true;
    HWND first = NextTabStop(w, nullptr, false);
    // wParam names the first tab stop. A nonzero result asks for focus, and the first stop is
    // looked up again because the handler may have changed the controls.
    LRESULT r = CallWindowProcedure(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    // Re-checked because WM_INITDIALOG may destroy the dialog.
    w = Lookup(h);
    if (!w)
        return nullptr;
    if (r) {
        if (HWND f = NextTabStop(w, nullptr, false))
            SetFocus(f);
    }
    if (t->style & DS_CENTER)
        CenterWindow(h, nullptr);
    // Shown only if the template asks for it, EndDialog was not called during setup and no handler
    // has shown it already.
    if ((t->style & WS_VISIBLE) && !w->dialogEnded && !w->visible)
        ShowWindow(h, SW_SHOWNORMAL);
    return Lookup(h) ? h : nullptr;
}

void CenterWindow(HWND h, HWND alternateOwner)
{
    WithWindow(h, [&](HWND__* w) {
        RECT rc;
        ::GetWindowRect(h, &rc);
        // Width and height of the whole window, frame included.
        int width = rc.right - rc.left, height = rc.bottom - rc.top;
        QRect area;
        QRect over;
        if (w->style & WS_CHILD) {
            HWND__* p = Lookup(w->parent);
            if (!p || !p->widget)
                return;
            QWidget* pc = ClientWidget(p);
            area = QRect(pc->mapToGlobal(QPoint(0, 0)), pc->size());
            over = area;
        } else {
            QScreen* screen = w->widget->screen() ? w->widget->screen() : QGuiApplication::primaryScreen();
            // Without any screen, an 800 by 600 area at the origin is used.
            area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
            HWND ownerH = alternateOwner ? alternateOwner : w->parent;
            HWND__* o = Lookup(ownerH);
            // Centred over the owner only while the owner is visible and not minimized; otherwise
            // over the work area.
            if (o && o->widget && VisibleChain(o) && !o->widget->isMinimized()) {
                RECT orc;
                ::GetWindowRect(ownerH, &orc);
                // RECT's right and bottom are exclusive, and QRect's corners are inclusive, hence
                // the minus one.
                over = QRect(QPoint(orc.left, orc.top), QPoint(orc.right - 1, orc.bottom - 1));
            } else {
                over = area;
            }
        }
        int left = over.left() + (over.width() - width) / 2;
        int top = over.top() + (over.height() - height) / 2;
        // Example: an area 1920 wide, an owner from 1700 to 2100 and a dialog 300 wide give left
        // 1750. That would end at 2050, so left becomes 1620.
        if (left + width > area.right() + 1)
            left = area.right() + 1 - width;
        if (left < area.left())
            left = area.left();
        if (top + height > area.bottom() + 1)
            top = area.bottom() + 1 - height;
        if (top < area.top())
            top = area.top();
        // A child's result is turned back into coordinates of its parent's client widget.
        if (w->style & WS_CHILD) {
            QWidget* pc = ClientWidget(Lookup(w->parent));
            QPoint local = pc->mapFromGlobal(QPoint(left, top));
            left = local.x();
            top = local.y();
        }
        ::SetWindowPos(h, nullptr, left, top, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

// ---- Default window procedure ----------------------------------------------------------------------------

LRESULT DefaultWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND__* w = Lookup(h);
    if (!w)
        return 0;
    bool handled = false;
    // Class procedures answer first; the cases below are the fallback for every window class.
    LRESULT r = ControlProc(w, message, wParam, lParam, &handled);
    if (handled)
        return r;
    switch (message) {
    case WM_SETTEXT:
        // The stored text and the widget are updated together; the return is always TRUE.
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        SetControlText(w, w->text);
        return TRUE;
    case WM_GETTEXT: {
        if (!lParam || wParam == 0)
            return 0;
        std::string s = ControlText(w);
        // One byte of the buffer is kept for the terminator, so a buffer of size 1 gets only an
        // empty string.
        size_t n = std::min(s.size(), static_cast<size_t>(wParam) - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), s.data(), n);
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(ControlText(w).size());
    case WM_SETFONT: {
        // Stored even when null, which clears the font that WM_GETFONT reports.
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
        w->redraw = wParam != 0;
        if (w->widget)
            w->widget->setUpdatesEnabled(w->redraw);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The paint clears the pending flag and the fill layer, and the widget repaints.
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_ICONERASEBKGND:
        return 0;
    case WM_CLOSE:
        // Dialogs post a Cancel command; other windows are destroyed synchronously here.
        if (w->cls == WndClass::Dialog)
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
        else
            DestroyWindow(h);
        return 0;
    case WM_SYSCOMMAND:
        // A system close is sent as WM_CLOSE, which runs before this returns.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(h, WM_CLOSE, 0, 0);
        return 0;
    case WM_SETICON: {
        // The previous icon handle is returned to the caller.
        HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    case DM_GETDEFID:
        if (w->cls == WndClass::Dialog)
            for (HWND c : w->children) {
                HWND__* cw = Lookup(c);
                // The first default push button in child order supplies the ID.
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
    // For top-level windows the parent is the owner.
    return OnWindowThread(hWnd, [&]() -> HWND {
        HWND__* w = Lookup(hWnd);
        return w ? w->parent : nullptr;
    });
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    return OnWindowThread(hDlg, [&]() -> HWND {
        HWND__* w = Lookup(hDlg);
        if (!w)
            return nullptr;
        // Direct children only, first match in creation order.
        for (HWND c : w->children)
            if (HWND__* cw = Lookup(c); cw && cw->id == nIDDlgItem)
                return c;
        return nullptr;
    });
}

int GetDlgCtrlID(HWND hWnd)
{
    HWND__* w = Lookup(hWnd);
    // Zero for an unknown handle.
    return w ? w->id : 0;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    return WithWindow<BOOL>(hWnd, FALSE, [&](HWND__* w) -> BOOL {
        // Returns the window's previous own visible flag.
        BOOL was = w->visible ? TRUE : FALSE;
        QWidget* q = w->widget;
        bool top = !(w->style & WS_CHILD);
        switch (nCmdShow) {
        case SW_HIDE:
            w->visible = false;
            q->hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            w->visible = true;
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
            // Here only the normal-show commands raise and activate a top-level window; maximize
            // and plain show do not.
            if (top) {
                q->showNormal();
                Raise(q);
                q->activateWindow();
            } else {
                q->show();
            }
            break;
        default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
            w->visible = true;
            q->show();
            break;
        }
        // A newly shown window is marked for painting, together with its children.
        if (w->visible && !was)
            InvalidateTree(w, true, true);
        return was;
    });
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        if (!w)
            return FALSE;
        // Returns whether the window was disabled before.
        BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
        if (bEnable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
        // Only the style and the widget's enabled state change here; the focus is left to the
        // toolkit.
        if (w->widget)
            w->widget->setEnabled(bEnable != FALSE);
        if (!bEnable && w->pressed)
            w->pressed = false;
        return wasDisabled;
    });
}

BOOL IsWindowEnabled(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        return w && !(w->style & WS_DISABLED);
    });
}

BOOL IsWindowVisible(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        // The whole parent chain must be flagged visible.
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
    return static_cast<BOOL>(SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    if (!lpString || nMaxCount <= 0)
        return 0;
    // An empty string is left in the buffer if the send fails.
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
            // WS_VISIBLE and WS_MINIMIZE are synthesized from state.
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
            if (!(w->style & WS_CHILD))
                ApplyWindowFlags(w);
            return static_cast<LONG>(old);
        }
        case GWL_STYLE: {
            DWORD old = w->style | (w->visible ? WS_VISIBLE : 0);
            // The visible and disabled bits of the new style are ignored.
            w->style = (v & ~(WS_VISIBLE | WS_DISABLED)) | (w->style & WS_DISABLED);
            if (!(w->style & WS_CHILD))
                ApplyWindowFlags(w);
            return static_cast<LONG>(old);
        }
        case GWL_ID: {
            int old = w->id;
            // The ID is stored directly on the record.
            w->id = static_cast<int>(dwNewLong);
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
        if (w->style & WS_CHILD)
            r = QRect(w->widget->mapToGlobal(QPoint(0, 0)), w->widget->size());
        else
            r = w->widget->frameGeometry();
        // QRect to RECT: right is left plus width, so it is exclusive.
        SetRect(lpRect, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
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
        // The move happens before the resize in this version.
        if (!(uFlags & SWP_NOMOVE)) {
            if (top) {
                q->move(X, Y);
            } else {
                HWND__* p = Lookup(w->parent);
                QPoint off = p ? ClientOffset(p) : QPoint();
                q->move(X + off.x(), Y + off.y());
            }
        }
        if (!(uFlags & SWP_NOSIZE)) {
            // Example: a top-level window asked for 400 by 300 with a frame 8 by 30 larger than
            // its client gets 392 by 270.
            QSize s(std::max(0, cx), std::max(0, cy));
            if (top)
                s -= FrameExtra(q);
            s = s.expandedTo(QSize(0, 0));
            if (top && !(w->style & WS_THICKFRAME))
                q->setFixedSize(s);
            else
                q->resize(s);
        }
        // Only HWND_TOP and HWND_TOPMOST raise a top-level window.
        if (!(uFlags & SWP_NOZORDER) && top && (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST))
            Raise(q);
        if (uFlags & SWP_SHOWWINDOW)
            ShowWindow(hWnd, top && !(uFlags & SWP_NOACTIVATE) ? SW_SHOW : SW_SHOWNA);
        if (uFlags & SWP_HIDEWINDOW)
            ShowWindow(hWnd, SW_HIDE);
        // Activation goes straight to the toolkit, without restoring any dialog focus.
        if (top && !(uFlags & SWP_NOACTIVATE) && w->visible)
            q->activateWindow();
        // Reported after the show and hide, only if the window still exists.
        if (q->size() != before && Lookup(hWnd)) {
            QSize s = ClientWidget(w)->size();
            if (top)
                w->lastClientSize = q->size();
            CallWindowProcedure(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.width(), s.height()));
        }
        return TRUE;
    });
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint)
{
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
        QPoint p = ClientWidget(w)->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y));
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
        QPoint local(lpPoint->x, lpPoint->y);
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
        // Raises children and top-level windows alike; only a top-level window is also activated.
        Raise(w->widget);
        if (!(w->style & WS_CHILD))
            w->widget->activateWindow();
        return TRUE;
    });
}

HWND GetActiveWindow()
{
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
        if (!w || !w->widget)
            return nullptr;
        // The widget's window is activated, so a child's handle activates its dialog.
        w->widget->window()->activateWindow();
        return before;
    });
}

HWND GetFocus()
{
    if (!IsGuiThread())
        return nullptr;
    QWidget* f = QApplication::focusWidget();
    HWND h = f ? HwndOfWidget(f) : nullptr;
    if (!h && Lookup(t_focus))
        h = t_focus;
    return h;
}

HWND SetFocus(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> HWND {
        // Returns the focus handle from before the call.
        HWND before = GetFocus();
        HWND__* w = Lookup(hWnd);
        if (!w || !w->widget)
            return nullptr;
        t_focus = hWnd;
        w->widget->setFocus(Qt::OtherFocusReason);
        return before;
    });
}

BOOL DestroyWindow(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        // Refuses an unknown handle or a destruction already under way.
        if (!w || w->destroying)
            return FALSE;
        w->destroying = true;
        // Owned popups and children go first, as with the windowing system.
        std::vector<HWND> owned;
        for (HWND t : g_topLevels)
            if (HWND__* tw = Lookup(t); tw && tw->parent == hWnd && t != hWnd)
                owned.push_back(t);
        for (HWND t : owned)
            DestroyWindow(t);
        // Copied because each child removes itself from the list.
        std::vector<HWND> kids = w->children;
        for (HWND c : kids)
            DestroyWindow(c);
        // WM_DESTROY goes out after every owned window and child is gone.
        CallWindowProcedure(hWnd, WM_DESTROY, 0, 0);
        if (w->permanent)
            AfxDetachWindow(hWnd);
        w->permanent = nullptr;
        if (HWND__* p = Lookup(w->parent); p && (w->style & WS_CHILD))
            p->children.erase(std::remove(p->children.begin(), p->children.end(), hWnd), p->children.end());
        g_topLevels.erase(std::remove(g_topLevels.begin(), g_topLevels.end(), hWnd), g_topLevels.end());
        {
            // Posted messages for the handle are purged from the calling thread's queue.
            ThreadQueue& q = MyQueue();
            std::lock_guard<std::mutex> lock(q.m);
            q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                          [&](const QueueEntry& e) { return e.msg.hwnd == hWnd; }),
                           q.posted.end());
        }
        // Recent input records for the handle are dropped, so FindRecord cannot return them.
        t_recent.erase(std::remove_if(t_recent.begin(), t_recent.end(),
                                      [&](const InputRecord& r) { return r.entry.msg.hwnd == hWnd; }),
                       t_recent.end());
        if (t_focus == hWnd)
            t_focus = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_windowsMutex);
            // Once erased from the set, Lookup no longer accepts the handle.
            g_windows.erase(hWnd);
        }
        if (w->temporary) {
            w->temporary->m_hWnd = nullptr;
            delete w->temporary;
        }
        if (QWidget* q = w->widget) {
            if (g_widgetMap) {
                g_widgetMap->remove(q);
                if (auto* area = qobject_cast<QAbstractScrollArea*>(q))
                    g_widgetMap->remove(area->viewport());
            }
            q->hide();
            // Deferred during a replay, when the widget may be receiving the event.
            if (Replaying())
                q->deleteLater();
            else
                delete q;
        }
        // Frees the dialog font that CreateDialogWindow made.
        auto f = g_dialogFonts.find(hWnd);
        if (f != g_dialogFonts.end()) {
            delete f->second;
            g_dialogFonts.erase(f);
        }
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
        w->dialogEnded = true;
        ShowWindow(hDlg, SW_HIDE);
        return TRUE;
    });
}

BOOL IsDialogMessageA(HWND hDlg, LPMSG lpMsg)
{
    // Only messages for the dialog or one of its descendants are taken. Every one of them is
    // either handled here or translated and dispatched, and TRUE is returned, so the caller must
    // not dispatch it again.
    HWND__* dlg = Lookup(hDlg);
    if (!dlg || !lpMsg || !IsSelfOrDescendant(hDlg, lpMsg->hwnd))
        return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        switch (lpMsg->wParam) {
        case VK_TAB: {
            // Shift comes from the queued key event while its record is still held; otherwise from
            // the current modifier state.
            bool back = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
            if (const QueueEntry* e = FindRecord(lpMsg->lPrivate))
                if (e->event && (e->event->type() == QEvent::KeyPress))
                    back = static_cast<QKeyEvent*>(e->event.get())->modifiers() & Qt::ShiftModifier;
            if (HWND next = NextTabStop(dlg, DialogFocus(dlg), back))
                SetFocus(next);
            return TRUE;
        }
        case VK_ESCAPE:
            // Escape sends Cancel synchronously, with the Cancel control's handle or null.
            SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
            return TRUE;
        case VK_RETURN: {
            HWND f = DialogFocus(dlg);
            HWND__* fw = Lookup(f);
            // A focused, enabled push button in the dialog is clicked directly.
            if (fw && IsSelfOrDescendant(hDlg, f) && fw->cls == WndClass::Button &&
                ((fw->style & 0x0F) == BS_PUSHBUTTON || (fw->style & 0x0F) == BS_DEFPUSHBUTTON) &&
                !(fw->style & WS_DISABLED)) {
                SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(fw->id, BN_CLICKED), reinterpret_cast<LPARAM>(f));
                return TRUE;
            }
            LRESULT def = SendMessageA(hDlg, DM_GETDEFID, 0, 0);
            // Otherwise the default button's ID from DM_GETDEFID is used, else IDOK.
            int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
            HWND b = GetDlgItem(hDlg, id);
            // The command is still sent when no control has that ID, with null as lParam; only a
            // disabled button stops it.
            if (!b || IsWindowEnabled(b))
                SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
            return TRUE;
        }
        default:
            break;
        }
    }
    // All other messages are translated and dispatched here.
    TranslateMessage(lpMsg);
    DispatchMessageA(lpMsg);
    return TRUE;
}

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        QScreen* s = IsGuiThread() ? QGuiApplication::primaryScreen() : nullptr;
        if (!s)
            return 0;
        // The width or height of the primary screen's full geometry.
        return nIndex == SM_CXSCREEN ? s->geometry().width() : s->geometry().height();
    }
    default:
        return 0;
    }
}

// ---- Messages ----------------------------------------------------------------------------------------------

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // The window procedure runs on the window's own thread, and the result comes back to the
    // caller.
    return OnWindowThread(hWnd, [&]() -> LRESULT { return CallWindowProcedure(hWnd, Msg, wParam, lParam); });
}

BOOL SendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::thread::id tid;
    if (!WindowThread(hWnd, &tid))
        return FALSE;
    // On the window's own thread the procedure is called directly.
    if (tid == std::this_thread::get_id()) {
        CallWindowProcedure(hWnd, Msg, wParam, lParam);
        return TRUE;
    }
    auto q = QueueOf(tid);
    if (!q)
        return FALSE;
    auto call = std::make_shared<SentCall>();
    // Captured by value because the caller does not wait for the call to run.
    call->fn = [=] { CallWindowProcedure(hWnd, Msg, wParam, lParam); };
    {
        std::lock_guard<std::mutex> lock(q->m);
        q->sent.push_back(call);
    }
    q->Wake();
    return TRUE;
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Fails at once for an unknown handle; PostEntry checks again under the lock.
    if (!Lookup(hWnd))
        return FALSE;
    QueueEntry e;
    e.msg.hwnd = hWnd;
    e.msg.message = Msg;
    e.msg.wParam = wParam;
    e.msg.lParam = lParam;
    e.msg.time = GetTickCount();
    PostEntry(hWnd, std::move(e));
    return TRUE;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg)
        return FALSE;
    ThreadQueue& q = MyQueue();
    // Sent calls are served before anything is taken.
    ServeSent(q);
    // A filtered peek takes only what is already queued: input still with the
    // toolkit stays there, as it would stay in the system queue.
    if (!hWnd) {
        PumpToolkit();
        ServeSent(q);
    }
    return Take(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!lpMsg)
        return FALSE;
    ThreadQueue& q = MyQueue();
    for (;;) {
        ServeSent(q);
        if (Take(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE))
            return lpMsg->message != WM_QUIT;
        // Waits for work, then pumps the toolkit so that new input is queued before the next try.
        WaitForWork();
        PumpToolkit();
    }
}

BOOL TranslateMessage(const MSG* lpMsg)
{
    if (!lpMsg || lpMsg->message != WM_KEYDOWN)
        return FALSE;
    std::string chars;
    const QueueEntry* e = FindRecord(lpMsg->lPrivate);
    // The characters come from the key event's text when its record is still held.
    if (e && e->event && e->event->type() == QEvent::KeyPress) {
        chars = static_cast<QKeyEvent*>(e->event.get())->text().toUtf8().toStdString();
    } else {
        UINT vk = static_cast<UINT>(lpMsg->wParam);
        // Without an event only letters, lowercased, digits and a few control keys give a
        // character.
        if (vk >= 'A' && vk <= 'Z')
            chars = std::string(1, static_cast<char>(vk - 'A' + 'a'));
        else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB ||
                 vk == VK_ESCAPE)
            chars = std::string(1, static_cast<char>(vk));
    }
    if (chars.empty())
        return FALSE;
    HWND__* w = Lookup(lpMsg->hwnd);
    if (!w)
        return FALSE;
    auto q = QueueOf(w->thread);
    if (!q)
        return FALSE;
    // The characters go to the queue of the window's thread, under its lock.
    std::lock_guard<std::mutex> lock(q->m);
    // The characters come next, before any later input.
    for (size_t i = chars.size(); i-- > 0;) {
        QueueEntry c;
        c.msg = *lpMsg;
        c.msg.message = WM_CHAR;
        c.msg.wParam = static_cast<unsigned char>(chars[i]);
        c.msg.lPrivate = 0;
        // Each character keeps the key event and its receiver, so a handler can replay it.
        if (e) {
            c.event = e->event;
            c.receiver = e->receiver;
        }
        q->posted.push_front(std::move(c));
    }
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* lpMsg)
{
    if (!lpMsg || !lpMsg->hwnd)
        return 0;
    const QueueEntry* saved = t_dispatching;
    QueueEntry entry;
    // The record is copied, because nested loops may drop it while the message is handled. The
    // caller's MSG then overwrites the message fields.
    if (const QueueEntry* e = FindRecord(lpMsg->lPrivate))
        entry = *e;
    entry.msg = *lpMsg;
    t_dispatching = &entry;
    LRESULT r = CallWindowProcedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    t_dispatching = saved;
    return r;
}

void PostQuitMessage(int nExitCode)
{
    ThreadQueue& q = MyQueue();
    std::lock_guard<std::mutex> lock(q.m);
    // Sets the quit only on the calling thread's queue; that thread is not woken.
    q.quit = true;
    q.quitCode = nExitCode;
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return DefaultWindowProc(hWnd, Msg, wParam, lParam);
}

// ---- Painting ------------------------------------------------------------------------------------------------

BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL bErase)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        if (!w)
            return FALSE;
        // The rectangle is ignored and the whole window is invalidated. Children are included
        // unless the window has WS_CLIPCHILDREN.
        InvalidateTree(w, bErase != FALSE, !(w->style & WS_CLIPCHILDREN));
        return TRUE;
    });
}

BOOL ValidateRect(HWND hWnd, const RECT*)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        HWND__* w = Lookup(hWnd);
        if (!w)
            return FALSE;
        // Clears only this window; its children stay pending.
        w->needsPaint = false;
        w->erase = false;
        return TRUE;
    });
}

BOOL UpdateWindow(HWND hWnd)
{
    return OnWindowThread(hWnd, [&]() -> BOOL {
        if (!Lookup(hWnd))
            return FALSE;
        // Paints the whole subtree synchronously, parent first.
        UpdateTree(hWnd);
        return TRUE;
    });
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    if (!lpPaint)
        return nullptr;
    // The struct is zeroed even on failure, so hdc is null then.
    std::memset(lpPaint, 0, sizeof(*lpPaint));
    HWND__* w = Lookup(hWnd);
    if (!w)
        return nullptr;
    // The device context is allocated here and freed by EndPaint.
    auto* dc = new HDC__;
    dc->hwnd = hWnd;
    lpPaint->hdc = dc;
    lpPaint->fErase = w->erase ? TRUE : FALSE;
    // The paint area is always the whole client rectangle.
    GetClientRect(hWnd, &lpPaint->rcPaint);
    // Clearing the flag stops Take from generating WM_PAINT for this window.
    w->needsPaint = false;
    w->erase = false;
    // FillRect calls during this paint start a fresh layer.
    w->layer.clear();
    return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint)
{
    if (lpPaint)
        delete lpPaint->hdc;
    HWND__* w = Lookup(hWnd);
    if (!w || !w->widget)
        return FALSE;
    // The window's face is drawn now, so that it shows before the caller goes on.
    if (w->redraw && VisibleChain(w))
        ClientWidget(w)->repaint();
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* o = new HGDIOBJ__;
    o->kind = GdiObject::Brush;
    // Red, green and blue are taken from the COLORREF's channels.
    o->colour = QColor(GetRValue(color), GetGValue(color), GetBValue(color));
    return o;
}

BOOL DeleteObject(HGDIOBJ ho)
{
    if (!ho)
        return FALSE;
    // Deletes any GDI object; null fails with FALSE.
    delete ho;
    return TRUE;
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
{
    // Only brushes can fill.
    if (!hDC || !lprc || !hbr || hbr->kind != GdiObject::Brush)
        return 0;
    HWND__* w = Lookup(hDC->hwnd);
    if (!w)
        return 0;
    // Records the fill for the next repaint. Example: a RECT of 0,0,10,5 gives a QRect with
    // corners 0,0 and 9,4.
    w->layer.push_back({QRect(QPoint(lprc->left, lprc->top), QPoint(lprc->right - 1, lprc->bottom - 1)), hbr->colour});
    return 1;
}

// Draws nothing; it returns TRUE for any non-null icon.
BOOL DrawIcon(HDC, int, int, HICON hIcon) { return hIcon ? TRUE : FALSE; }

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom)
{
    if (!lprc)
        return FALSE;
    lprc->left = xLeft;
    lprc->top = yTop;
    lprc->right = xRight;
    lprc->bottom = yBottom;
    return TRUE;
}

BOOL SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

// A null pointer, or zero or negative width or height, counts as empty.
BOOL IsRectEmpty(const RECT* lprc) { return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top; }

BOOL OffsetRect(LPRECT lprc, int dx, int dy)
{
    if (!lprc)
        return FALSE;
    lprc->left += dx;
    lprc->right += dx;
    lprc->top += dy;
    lprc->bottom += dy;
    return TRUE;
}

BOOL PtInRect(const RECT* lprc, POINT pt)
{
    // Right and bottom are excluded, so 10,5 is outside 0,0,10,5.
    return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

// ---- Waits ----------------------------------------------------------------------------------------------------

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    auto o = FindWaitObject(hHandle);
    if (!o)
        return WAIT_FAILED;
    // The unsigned subtraction survives a wrap of the tick count: a start of 4294967280 and a now
    // of 16 give 32.
    DWORD start = GetTickCount();
    std::unique_lock<std::mutex> lock(o->m);
    while (!o->signaled) {
        if (dwMilliseconds == INFINITE) {
            o->cv.wait(lock);
            continue;
        }
        // Finite waits poll once a millisecond; nothing here pumps messages.
        if (GetTickCount() - start >= dwMilliseconds)
            return WAIT_TIMEOUT;
        o->cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    return WAIT_OBJECT_0;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds, DWORD)
{
    std::vector<std::shared_ptr<WaitObject>> objs;
    for (DWORD i = 0; i < nCount; ++i) {
        // One unknown handle fails the whole call with WAIT_FAILED.
        auto o = pHandles ? FindWaitObject(pHandles[i]) : nullptr;
        if (!o)
            return WAIT_FAILED;
        objs.push_back(o);
    }
    // This thread's queue is registered as a waiter each pass, so a signal wakes it.
    auto self = MyQueueShared();
    ThreadQueue& q = *self;
    DWORD start = GetTickCount();
    for (;;) {
        for (auto& o : objs) {
            std::lock_guard<std::mutex> lock(o->m);
            // Registered before the check, so a signal that comes between the check and the wait
            // still wakes the thread.
            o->waiters.push_back(self);
        }
        DWORD result = WAIT_TIMEOUT;
        bool all = nCount > 0;
        for (DWORD i = 0; i < nCount; ++i) {
            std::lock_guard<std::mutex> lock(objs[i]->m);
            if (objs[i]->signaled) {
                // Without wait-all, the first signalled index wins.
                if (!fWaitAll && result == WAIT_TIMEOUT)
                    result = WAIT_OBJECT_0 + i;
            } else {
                all = false;
            }
        }
        if (fWaitAll && all)
            result = WAIT_OBJECT_0;
        if (result == WAIT_TIMEOUT) {
            PumpToolkit();
            // Queued work gives WAIT_OBJECT_0 plus nCount. The wake mask argument is not read, so
            // any queued work counts.
            if (HasWork(q))
                result = WAIT_OBJECT_0 + nCount;
        }
        if (result == WAIT_TIMEOUT && dwMilliseconds != INFINITE && GetTickCount() - start >= dwMilliseconds)
            result = WAIT_TIMEOUT + 1;  // marker: timed out
        if (result == WAIT_TIMEOUT) {
            if (dwMilliseconds == INFINITE)
                WaitForWork();
            else
                CurrentClock().SleepMs(1);
        }
        // Unregistered on every pass, and expired waiters are dropped at the same time.
        for (auto& o : objs) {
            std::lock_guard<std::mutex> lock(o->m);
            auto& v = o->waiters;
            v.erase(std::remove_if(v.begin(), v.end(),
                                   [&](const std::weak_ptr<ThreadQueue>& w) {
                                       auto s = w.lock();
                                       return !s || s == self;
                                   }),
                    v.end());
        }
        if (result == WAIT_TIMEOUT + 1)
            return WAIT_TIMEOUT;
        if (result != WAIT_TIMEOUT)
            return result;
    }
}

BOOL CloseHandle(HANDLE hObject)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (!g_handles)
        return FALSE;
    // Removes the handle from the map. A wait already holding the object keeps it alive.
    return g_handles->erase(reinterpret_cast<uintptr_t>(hObject)) ? TRUE : FALSE;
}

// The kernel's thread ID of the caller, truncated to a DWORD.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
