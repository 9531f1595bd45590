// Private to the window layer's own sources: what its files share beyond
// wnd_qt.h (the records' registry, the per-thread queues, paint and input helpers).
#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QMargins>

#include <atomic>
#include <optional>

#include "platform/wnd_qt.h"

namespace platform {

// ---- Places and sizes ----

// Window coordinates and sizes are kept within the toolkit's largest widget
// size, so that no sum of a place and a size can overflow.
constexpr long long kCoordinateLimit = 16777215;
constexpr int ClampCoordinate(long long v) { return Saturate(v, -kCoordinateLimit, kCoordinateLimit); }

// A toolkit rectangle as the windowing system's, its right and bottom edges
// at most at the end of the range.
inline RECT RectOf(const QRect& r)
{
    return {r.left(), r.top(), Saturate(static_cast<long long>(r.left()) + r.width()),
            Saturate(static_cast<long long>(r.top()) + r.height())};
}

// ---- Records (wnd_records.cpp) ----

extern std::vector<HWND> g_topLevels;  // creation order; touched on the UI thread only
extern QHash<const QObject*, HWND>* g_widgetMap;

bool IsGuiThread();
// The offscreen platform has no stacking order and says so on every raise.
void Raise(QWidget* w);
bool VisibleChain(HWND__* w);
HWND__* NewRecord(WndClass cls, int id, DWORD style, DWORD exStyle, HWND parent, const char* text);
// Ends the record's life as a window: Lookup no longer finds it.
void ForgetRecord(HWND h);
// The control id, which other threads read (PermanentOf is its twin for the
// attached object); 0 unless a live window.
int RecordId(HWND h);
void SetRecordId(HWND h, int id);

// ---- Window calls (wnd_calls.cpp) ----

extern thread_local HWND t_focus;
// The top-level window activated last, by a call or by the user, as the
// layer knows it at once (the toolkit learns it from the server later); the
// one that a call activated last, and how many activations calls have made.
extern thread_local HWND t_active;
extern thread_local HWND t_activated;
extern thread_local unsigned long t_activations;
// Activation, as the windowing system gives it to a shown top-level window:
// it comes to the top with the windows it owns above it, takes the keyboard,
// and the focus goes to the control its dialog gives it.
void ActivateTopLevel(HWND h);

// ---- Queues (wnd_queue.cpp) ----

struct SentCall {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

struct QueueEntry {
    MSG msg{};
    unsigned long long arrival = 0;  // of input with a toolkit event; 0 for all else
    std::shared_ptr<QEvent> event;
    QPointer<QObject> receiver;
};

struct ThreadQueue {
    std::mutex m;
    std::deque<QueueEntry> posted;
    std::deque<std::shared_ptr<SentCall>> sent;
    bool quit = false;
    int quitCode = 0;
    // Counts the signals of objects that this thread waits for. A signal since
    // the wait looked at its objects is work for the wait, so that its wake-up
    // cannot be lost to an earlier pass of the toolkit's event loop.
    unsigned long objectSignals = 0;
    // The wait's view, kept by the queue's own thread.
    bool waitingForObjects = false;
    unsigned long objectSignalsSeen = 0;
    std::atomic<QObject*> waker{nullptr};
    std::atomic<bool> wakePending{false};
    std::condition_variable cv;

    void Wake()
    {
        cv.notify_all();
        QObject* w = waker.load();
        if (w && !wakePending.exchange(true))
            QCoreApplication::postEvent(w, new QEvent(QEvent::User));
    }
};

std::shared_ptr<ThreadQueue> QueueOf(std::thread::id tid);
ThreadQueue& MyQueue();
void PostEntry(HWND h, QueueEntry e);
// The Qt events behind recently retrieved input messages, by serial.
const QueueEntry* FindRecord(DWORD serial);
// Drops what is queued and remembered for a window that goes.
void ForgetMessages(HWND h);
extern thread_local const QueueEntry* t_dispatching;

// ---- Painting (wnd_paint.cpp) ----

HWND FindPaint(HWND filter);
void InvalidateTree(HWND__* w, bool erase, bool children);
void UpdateTree(HWND h);

// ---- Creation (wnd_create.cpp) ----

// The frame around a top-level window's client area.
QMargins FrameMargins(HWND__* w);
// What the window's styles make of a top-level window for the taskbar and a
// window manager, as the windowing system has it: a taskbar button when it
// is unowned and no tool window, or has WS_EX_APPWINDOW; its owner named as
// transient parent, which keeps it off the taskbar, unless it has a button;
// a utility window when a tool window, a dialog when owned with a dialog
// frame and without a button, else a normal window. An owned window with a
// button forms a window group of its own: a window manager may keep the
// utility windows of a group above all others of it (Openbox does), which
// would keep a tool window that owns it above it.
enum class WindowType { Normal, Dialog, Utility };
bool HasTaskbarButton(const HWND__* w);
bool NamesTransientParent(const HWND__* w);
WindowType TypeOf(const HWND__* w);
// Before a top-level window is shown: its native window, its owner as its
// transient parent where it names one, frame hints that follow its styles,
// its type and whether it goes on the taskbar.
void PrepareTopLevel(HWND__* w);
// Whether the window manager was told another kind of window than the
// styles now make of it.
bool KindChanged(const HWND__* w);
// Keeps the visible windows that the window owns above it, and theirs above them.
void RaiseOwned(HWND owner);
// After a window manager restacked the windows: owned windows that it put
// below their owners go above them again.
void RestoreOwnedAbove();

void ApplyWindowFlags(HWND__* w);
void ReleaseDialogFont(HWND h);

// ---- Input (wnd_input.cpp) ----

void EnsureFilter();
HWND NextTabStop(HWND__* dlg, HWND from, bool backwards);
bool IsSelfOrDescendant(HWND ancestor, HWND h);
HWND DialogFocus(HWND__* dlg);
// Whether input that arrived at `arrival` came while the window, or a window
// it lies in, was disabled, or was disabled before it could be handled. False
// for 0: what a program posts has no arrival.
bool InputArrivedDisabled(HWND h, unsigned long long arrival);
// Before a disabled window is enabled: the input that came meanwhile is taken
// in, and marked as older than the enabling. The window's record, or nullptr
// when that input ended the window.
HWND__* StampEnabling(HWND h);

// ---- The X server (wnd_x11.cpp); no-ops on other platforms ----

// A round trip: afterwards the toolkit has all input the server sent before.
void SyncWithServer();
// The frame that a running window manager puts around the top-level window,
// asked of it before the window is framed; nothing without such a manager.
std::optional<QMargins> ManagerFrameExtents(QWidget* top);
// Names the owner as the shown window's transient parent once more: a
// window manager that was not yet managing the owner when the window was
// shown links the two only when the hint changes.
void AnnounceTransient(QWidget* owned, QWidget* owner);
// Frame hints that offer and show what the window's styles give it.
void SetFrameHints(QWidget* top, DWORD style);
// The window's type, whether taskbars and pagers leave it out, and whether
// it forms a window group of its own rather than the program's.
void SetKindHints(QWidget* top, WindowType type, bool taskbarButton, bool groupOfItsOwn);
// Calls `restacked`, from the event loop, after windows on the screen may
// have been restacked: by a window manager, when the user clicked a
// window's frame, say.
void WatchManagerStacking(std::function<void()> restacked);
// Whether the top-level window `lower` stands below `upper` on the screen.
bool StackedBelow(QWidget* lower, QWidget* upper);
// Waits, briefly, until a window manager has let go of a window that was
// hidden, as the conventions ask before it is shown again: it clears the
// states of the window once it takes in that the window went.
void AwaitWithdrawal(QWidget* top);
// Waits, briefly, until a window manager has taken a window that was shown,
// before it is hidden: one that takes it only after it was hidden would map
// it all the same and, letting go of it then, leave it on the screen
// without its frame and unmanaged.
void AwaitManagement(QWidget* top);

}  // namespace platform
