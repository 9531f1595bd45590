// Worker threads: AfxBeginThread and the thread object whose handle is
// signalled when the thread ends.
#include "platform/afxwin.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/wnd_private.h"

// Start gate shared by the thread object and the new thread. The thread waits until resumed is
// true. Holding it by shared_ptr keeps it alive for both sides, even after an auto-deleting
// CWinThread is gone.
struct ThreadStart {
    std::mutex m;
    std::condition_variable cv;
    bool resumed = false;
};

namespace {
std::atomic<DWORD> g_nextThreadId{1};
}

CWinThread::~CWinThread()
{
    if (m_hThread)
        CloseHandle(m_hThread);
}

DWORD CWinThread::ResumeThread()
{
    std::shared_ptr<ThreadStart> gate = m_pStart;
    if (!gate)
        return 0;
    std::lock_guard<std::mutex> lock(gate->m);
    // Reports the earlier suspend count, which here is only ever 1 (was suspended) or 0 (already
    // running).
    DWORD previous = gate->resumed ? 0 : 1;
    gate->resumed = true;
    gate->cv.notify_all();
    return previous;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int, UINT, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES)
{
    if (!pfnThreadProc)
        return nullptr;
    auto* t = new CWinThread;
    t->m_hThread = platform::NewWaitObject();
    // IDs come from a process-wide counter starting at 1 and are not system thread IDs.
    t->m_nThreadID = g_nextThreadId++;
    auto gate = std::make_shared<ThreadStart>();
    // Without CREATE_SUSPENDED the gate opens at once; with it, the thread waits for ResumeThread.
    gate->resumed = !(dwCreateFlags & CREATE_SUSPENDED);
    t->m_pStart = gate;
    HANDLE handle = t->m_hThread;
    try {
        std::thread([t, gate, handle, pfnThreadProc, pParam] {
            {
                std::unique_lock<std::mutex> lock(gate->m);
                gate->cv.wait(lock, [&] { return gate->resumed; });
            }
            pfnThreadProc(pParam);
            // Read before signalling: a waiter may delete a kept object at once.
            bool autoDelete = t->m_bAutoDelete != FALSE;
            platform::SignalWaitObject(handle);
            if (autoDelete)
                delete t;
        }).detach();
    } catch (const std::system_error&) {
        // If the thread cannot be started, the object and its wait handle go away and the caller
        // gets nullptr.
        delete t;
        return nullptr;
    }
    return t;
}
