// The per-thread message queue: posted and sent messages, calls carried to a
// window's thread, and the waits that serve them.
#include <QCoreApplication>
#include <QThread>

#include "platform/wnd_internal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/afxexception.h"
#include "platform/afxwin.h"
#include "platform/clock.h"
#include "platform/wnd_private.h"

namespace platform {

// The entry whose message DispatchMessageA is passing to a window procedure on this thread, or
// nullptr outside a dispatch; it is saved and restored, so a nested dispatch gives back the outer
// one.
thread_local const QueueEntry* t_dispatching = nullptr;

namespace {

// An event delivered to this object on the user-interface thread clears the queue's wakePending
// flag. The application owns it, and its destructor clears the queue's waker, so MyQueue makes a
// new one.
class Waker : public QObject {
public:
    explicit Waker(ThreadQueue* q) : QObject(QCoreApplication::instance()), q_(q) {}
    ~Waker() override { q_->waker.store(nullptr); }

protected:
    // The event itself is not read: it comes from another thread through the
    // toolkit's own lock, which the thread sanitizer cannot see.
    void customEvent(QEvent*) override { q_->wakePending.store(false); }

private:
    ThreadQueue* q_;
};

std::mutex g_queuesMutex;
// Holds each thread's queue by thread id and is created on first use. The shared pointers let
// another thread keep a queue alive while it posts or sends to it.
std::map<std::thread::id, std::shared_ptr<ThreadQueue>>* g_queues = nullptr;

}  // namespace

// Returns nullptr for a thread that has never called MyQueue, so messages and calls meant for it
// are dropped.
std::shared_ptr<ThreadQueue> QueueOf(std::thread::id tid)
{
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    if (!g_queues)
        return nullptr;
    auto it = g_queues->find(tid);
    return it == g_queues->end() ? nullptr : it->second;
}

// The first call on a thread registers its queue, or reuses one already in the map under the same
// id; later calls use the thread-local copy without taking the lock. A waker is made only on the
// user-interface thread.
ThreadQueue& MyQueue()
{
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
    if (!mine->waker.load() && IsGuiThread())
        mine->waker.store(new Waker(mine.get()));
    return *mine;
}

namespace {

// Each call is popped under the lock and run without it, so the call may itself post or send.
// Calls that arrive meanwhile are served in the same loop. Marking the call done wakes its sender
// in RunOnThread.
void ServeSent(ThreadQueue& q)
{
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
thread_local std::deque<InputRecord> t_recent;
thread_local DWORD t_nextSerial = 1;
thread_local MSG t_current{};

}  // namespace

const QueueEntry* FindRecord(DWORD serial)
{
    if (!serial)
        return nullptr;
    for (auto& r : t_recent)
        if (r.serial == serial)
            return &r.entry;
    return nullptr;
}

namespace {

// Posted messages carry no Qt event and get serial 0, which FindRecord never matches. Serials skip
// 0 when they wrap. Only the last 64 records are kept, so an older message is dispatched without
// its event.
DWORD Remember(const QueueEntry& e)
{
    if (!e.event)
        return 0;
    DWORD serial = t_nextSerial++;
    if (!t_nextSerial)
        t_nextSerial = 1;
    t_recent.push_back({serial, e});
    while (t_recent.size() > 64)
        t_recent.pop_front();
    return serial;
}

// A range of 0 to 0 accepts every message.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

// Posted entries come first, oldest first, then WM_QUIT, then a WM_PAINT built from a window that
// still needs painting. WM_PAINT is never removed here: it keeps coming back until the window is
// validated.
bool Take(ThreadQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, UINT remove)
{
    {
        std::lock_guard<std::mutex> lock(q.m);
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if ((filter && it->msg.hwnd != filter) || !InRange(it->msg.message, lo, hi))
                continue;
            QueueEntry e = *it;
            if (remove & PM_REMOVE)
                q.posted.erase(it);
            *out = e.msg;
            out->lPrivate = Remember(e);
            return true;
        }
        // WM_QUIT is reported only to unfiltered calls, and PM_REMOVE clears the flag so it is
        // seen once.
        if (q.quit && !filter) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(q.quitCode);
            if (remove & PM_REMOVE)
                q.quit = false;
            return true;
        }
    }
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

// With q.m held.
bool HasQueued(const ThreadQueue& q)
{
    // Object signals count only while MsgWaitForMultipleObjects has marked the thread as waiting,
    // and only when the counter has moved past the count it saw before its wait.
    return !q.posted.empty() || !q.sent.empty() || q.quit || (q.waitingForObjects && q.objectSignals != q.objectSignalsSeen);
}

bool HasWork(ThreadQueue& q)
{
    {
        std::lock_guard<std::mutex> lock(q.m);
        if (HasQueued(q))
            return true;
    }
    // Pending paint is checked outside q.m.
    return FindPaint(nullptr) != nullptr;
}

void PumpToolkit()
{
    if (IsGuiThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

// The entry is dropped without notice when h is not a live window or its thread has no queue.
void PostEntry(HWND h, QueueEntry e)
{
    std::thread::id tid;
    if (!WindowThread(h, &tid))
        return;
    auto q = QueueOf(tid);
    if (!q)
        return;
    {
        std::lock_guard<std::mutex> lock(q->m);
        q->posted.push_back(std::move(e));
    }
    q->Wake();
}

namespace {

// ---- Wait objects -------------------------------------------------------------------------

struct WaitObject {
    std::mutex m;
    std::condition_variable cv;
    bool signaled = false;
    // The queues of threads now inside MsgWaitForMultipleObjects on this object; a signal wakes
    // each one.
    std::vector<std::weak_ptr<ThreadQueue>> waiters;
};

std::mutex g_handlesMutex;
std::map<uintptr_t, std::shared_ptr<WaitObject>>* g_handles = nullptr;
// Handles are handed out 4 apart starting at this value, so no handle is 0.
uintptr_t g_nextHandle = 0x1000;

std::shared_ptr<WaitObject> FindWaitObject(HANDLE h)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (!g_handles)
        return nullptr;
    auto it = g_handles->find(reinterpret_cast<uintptr_t>(h));
    return it == g_handles->end() ? nullptr : it->second;
}

// Registers this thread's queue first, then returns the shared pointer from the map so that weak
// references to it can be given to wait objects.
std::shared_ptr<ThreadQueue> MyQueueShared()
{
    MyQueue();
    return QueueOf(std::this_thread::get_id());
}

}  // namespace

// Only this thread's queue and records are cleaned, so this must run on the window's own thread.
void ForgetMessages(HWND h)
{
    {
        ThreadQueue& q = MyQueue();
        std::lock_guard<std::mutex> lock(q.m);
        q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                      [&](const QueueEntry& e) { return e.msg.hwnd == h; }),
                       q.posted.end());
    }
    t_recent.erase(std::remove_if(t_recent.begin(), t_recent.end(),
                                  [&](const InputRecord& r) { return r.entry.msg.hwnd == h; }),
                   t_recent.end());
}

// Blocks until the target thread runs fn in ServeSent, and returns without running fn when that
// thread has no queue. It must never be given the caller's own id: nothing would serve the call,
// and the caller would wait forever.
void RunOnThread(std::thread::id tid, std::function<void()> fn)
{
    auto q = QueueOf(tid);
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
    call->cv.wait(lock, [&] { return call->done; });
}

namespace {

// The result of a message whose handler threw. The window is validated
// before the box opens: left invalid, it would be painted again, and its
// handler throw again, in every loop that runs next, the box's own among
// them. A window whose creation threw is not made.
LRESULT EndMessageAfterException(HWND h, UINT message)
{
    // A WM_CREATE answer of -1 means the window is not made.
    if (message == WM_CREATE)
        return -1;
    if (message == WM_PAINT)
        ValidateRect(h, nullptr);
    return 0;
}

}  // namespace

LRESULT CallWindowProcedure(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND__* w = Lookup(h);
    if (!w)
        return 0;
    // The current message is saved so that a nested send restores the outer one. It is also
    // restored before the error box opens, so CurrentMessage there reports the outer message.
    MSG saved = t_current;
    t_current = MSG{};
    t_current.hwnd = h;
    t_current.message = message;
    t_current.wParam = wParam;
    t_current.lParam = lParam;
    CWnd* p = PermanentOf(h);
    LRESULT r = 0;
    // A window with no permanent object gets the default handling.
    if (!p) {
        r = DefaultWindowProc(h, message, wParam, lParam);
    } else {
        // As the class library does around every message: an exception that
        // leaves a handler ends the message and is shown to the user in one
        // box, and the program goes on.
        try {
            r = p->WindowProc(message, wParam, lParam);
        } catch (const CException& e) {
            r = EndMessageAfterException(h, message);
            t_current = saved;
            e.ReportError(MB_OK | MB_ICONEXCLAMATION);
        } catch (const std::exception& e) {
            r = EndMessageAfterException(h, message);
            t_current = saved;
            AfxMessageBox(e.what(), MB_OK | MB_ICONEXCLAMATION);
        }
    }
    t_current = saved;
    return r;
}

const MSG& CurrentMessage() { return t_current; }

void WakeThisThread() { MyQueue().Wake(); }

// On the user-interface thread it first handles pending toolkit events, then blocks until new ones
// arrive. Any other thread waits on its queue at most 20 ms and does not check for paint, so
// callers must loop.
void WaitForWork()
{
    ThreadQueue& q = MyQueue();
    if (HasWork(q))
        return;
    if (IsGuiThread()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (HasWork(q))
            return;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    std::unique_lock<std::mutex> lock(q.m);
    q.cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return HasQueued(q); });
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

// The waiter list is copied under the object's lock and the queues are woken after it is released,
// so the two locks are never held together. Bumping objectSignals is what makes HasQueued see the
// signal.
void SignalWaitObject(HANDLE h)
{
    auto o = FindWaitObject(h);
    if (!o)
        return;
    std::vector<std::weak_ptr<ThreadQueue>> waiters;
    {
        std::lock_guard<std::mutex> lock(o->m);
        o->signaled = true;
        waiters = o->waiters;
    }
    o->cv.notify_all();
    for (auto& w : waiters)
        if (auto q = w.lock()) {
            {
                std::lock_guard<std::mutex> lock(q->m);
                ++q->objectSignals;
            }
            q->Wake();
        }
}

}  // namespace platform

using namespace platform;

// ---- Messages ----------------------------------------------------------------------------------------------

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Runs at once on the window's own thread and blocks when called from another; returns 0 when
    // h is not a live window.
    return OnWindowThread(hWnd, [&]() -> LRESULT { return CallWindowProcedure(hWnd, Msg, wParam, lParam); });
}

// From another thread the call is queued and this returns without waiting. The lambda captures by
// value because it outlives this frame.
BOOL SendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::thread::id tid;
    if (!WindowThread(hWnd, &tid))
        return FALSE;
    if (tid == std::this_thread::get_id()) {
        CallWindowProcedure(hWnd, Msg, wParam, lParam);
        return TRUE;
    }
    auto q = QueueOf(tid);
    if (!q)
        return FALSE;
    auto call = std::make_shared<SentCall>();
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
    if (!Lookup(hWnd))
        return FALSE;
    // With no receiver and no event, the message gets no input record.
    PostInput(hWnd, Msg, wParam, lParam, nullptr, nullptr);
    return TRUE;
}

// Sent calls are served both before and after pumping, so calls that arrive while the toolkit runs
// are served in the same call.
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg)
        return FALSE;
    ThreadQueue& q = MyQueue();
    ServeSent(q);
    // A filtered peek takes only what is already queued: input still with the
    // toolkit stays there, as it would stay in the system queue.
    if (!hWnd) {
        PumpToolkit();
        ServeSent(q);
    }
    return Take(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg) ? TRUE : FALSE;
}

// Loops until a message passes the filter; returns FALSE only for WM_QUIT.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!lpMsg)
        return FALSE;
    ThreadQueue& q = MyQueue();
    for (;;) {
        ServeSent(q);
        if (Take(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE))
            return lpMsg->message != WM_QUIT;
        WaitForWork();
        PumpToolkit();
    }
}

LRESULT DispatchMessageA(const MSG* lpMsg)
{
    if (!lpMsg || !lpMsg->hwnd)
        return 0;
    const QueueEntry* saved = t_dispatching;
    QueueEntry entry;
    // With no record (posted messages, or a record already dropped) a default entry is used.
    if (const QueueEntry* e = FindRecord(lpMsg->lPrivate))
        entry = *e;
    // Input that came while its window was disabled goes nowhere.
    if (InputArrivedDisabled(lpMsg->hwnd, entry.arrival))
        return 0;
    // The caller's MSG replaces the recorded one, so any change the caller made to it is what gets
    // dispatched.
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
    // When called more than once, the last exit code is the one reported.
    q.quit = true;
    q.quitCode = nExitCode;
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return DefaultWindowProc(hWnd, Msg, wParam, lParam);
}
// ---- Waits ----------------------------------------------------------------------------------------------------

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    // Messages are not served during this wait. A finite wait polls in 1 ms steps, and the
    // unsigned tick difference stays right across a counter wrap.
    auto o = FindWaitObject(hHandle);
    if (!o)
        return WAIT_FAILED;
    DWORD start = GetTickCount();
    std::unique_lock<std::mutex> lock(o->m);
    while (!o->signaled) {
        if (dwMilliseconds == INFINITE) {
            o->cv.wait(lock);
            continue;
        }
        if (GetTickCount() - start >= dwMilliseconds)
            return WAIT_TIMEOUT;
        o->cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    return WAIT_OBJECT_0;
}

// Returns WAIT_OBJECT_0 + i for the first signalled object when not waiting for all, WAIT_OBJECT_0
// when all are signalled, and WAIT_OBJECT_0 + nCount when this thread's queue has work. For
// example, with 2 handles, only the second signalled and fWaitAll false, it returns WAIT_OBJECT_0
// + 1.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds, DWORD)
{
    std::vector<std::shared_ptr<WaitObject>> objs;
    for (DWORD i = 0; i < nCount; ++i) {
        auto o = pHandles ? FindWaitObject(pHandles[i]) : nullptr;
        if (!o)
            return WAIT_FAILED;
        objs.push_back(o);
    }
    auto self = MyQueueShared();
    ThreadQueue& q = *self;
    DWORD start = GetTickCount();
    for (;;) {
        unsigned long signalsSeen;
        {
            std::lock_guard<std::mutex> lock(q.m);
            // The signal count is read before registering as a waiter, so a signal that lands
            // between the two still makes HasQueued report work.
            signalsSeen = q.objectSignals;
        }
        for (auto& o : objs) {
            std::lock_guard<std::mutex> lock(o->m);
            o->waiters.push_back(self);
        }
        DWORD result = WAIT_TIMEOUT;
        // With no handles nothing can be all signalled, so only queue work or a timeout ends the
        // wait.
        bool all = nCount > 0;
        for (DWORD i = 0; i < nCount; ++i) {
            std::lock_guard<std::mutex> lock(objs[i]->m);
            if (objs[i]->signaled) {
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
            if (HasWork(q))
                result = WAIT_OBJECT_0 + nCount;
        }
        if (result == WAIT_TIMEOUT && dwMilliseconds != INFINITE && GetTickCount() - start >= dwMilliseconds)
            result = WAIT_TIMEOUT + 1;  // marker: timed out
        if (result == WAIT_TIMEOUT) {
            if (dwMilliseconds == INFINITE) {
                // A message handled inside WaitForWork may start a wait of its own, so the outer
                // wait's state is restored afterwards.
                const bool outerWaiting = q.waitingForObjects;
                const unsigned long outerSeen = q.objectSignalsSeen;
                q.waitingForObjects = true;
                q.objectSignalsSeen = signalsSeen;
                WaitForWork();
                q.waitingForObjects = outerWaiting;
                q.objectSignalsSeen = outerSeen;
            } else
                CurrentClock().SleepMs(1);
        }
        for (auto& o : objs) {
            std::lock_guard<std::mutex> lock(o->m);
            auto& v = o->waiters;
            v.erase(std::remove_if(v.begin(), v.end(),
                                   [&](const std::weak_ptr<ThreadQueue>& w) {
                                       auto s = w.lock();
                                       // Drops this thread's own entries along with those of
                                       // queues already gone.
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

// Only wait-object handles are known; any other handle returns FALSE. Waiters that still hold the
// object keep it alive.
BOOL CloseHandle(HANDLE hObject)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (!g_handles)
        return FALSE;
    return g_handles->erase(reinterpret_cast<uintptr_t>(hObject)) ? TRUE : FALSE;
}

// Returns the Linux kernel id of the calling thread.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// The records know a window's thread only as the standard library's id, so
// the thread itself is asked.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    // Yields 0 when hWnd is not a live window; called from another thread, it blocks until the
    // window's thread answers.
    const DWORD thread = platform::OnWindowThread(hWnd, [] { return GetCurrentThreadId(); });
    if (thread && lpdwProcessId)
        *lpdwProcessId = static_cast<DWORD>(getpid());
    return thread;
}
