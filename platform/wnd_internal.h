// Private to the window layer's own sources: what its files share beyond
// wnd_qt.h (the records' registry, the per-thread queues, paint and input helpers).
#pragma once

#include <QCoreApplication>
#include <QHash>

#include <atomic>

#include "platform/wnd_qt.h"

namespace platform {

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

// ---- Queues (wnd_queue.cpp) ----

struct SentCall {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

struct QueueEntry {
    MSG msg{};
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

void ApplyWindowFlags(HWND__* w);
void ReleaseDialogFont(HWND h);

// ---- Input (wnd_input.cpp) ----

void EnsureFilter();
HWND NextTabStop(HWND__* dlg, HWND from, bool backwards);
bool IsSelfOrDescendant(HWND ancestor, HWND h);
HWND DialogFocus(HWND__* dlg);

}  // namespace platform
