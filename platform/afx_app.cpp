// The application object and the platform's entry: AfxWinMain and the
// message loop of a user-interface thread.
#include "platform/afxwin.h"

#include <atomic>

namespace {
// Holds the registered application object. The first CWinApp constructed claims it by
// compare-exchange. A CWinApp built while one is registered is not seen by AfxGetApp, and a
// destructor clears the slot only while it still points at its own object.
std::atomic<CWinApp*> g_app{nullptr};
}

// ---- CWinThread as a user-interface thread ----------------------------------------------------------

BOOL CWinThread::InitInstance() { return FALSE; }

BOOL CWinThread::PumpMessage() { return AfxPumpMessage(); }

BOOL CWinThread::OnIdle(LONG) { return FALSE; }

// Run drains idle work, then dispatches one message per pass until PumpMessage reports WM_QUIT,
// and returns ExitInstance's value as the thread's exit code.
int CWinThread::Run()
{
    MSG msg;
    LONG idle = 0;
    for (;;) {
        // While the queue is empty, OnIdle is called with a rising count (0, 1, 2, ...) until it
        // returns FALSE. Then PumpMessage blocks for the next message.
        while (!::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idle++))
                break;
        }
        if (!PumpMessage())
            return ExitInstance();
        // Each dispatched message restarts the idle count at 0, so OnIdle sees a fresh idle
        // period.
        idle = 0;
    }
}

int CWinThread::ExitInstance() { return 0; }

// ---- CWinApp ---------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    if (lpszAppName) {
        m_strAppName = lpszAppName;
        m_pszAppName = m_strAppName;
    }
    CWinApp* expected = nullptr;
    // expected starts as nullptr, so the exchange succeeds only when no application is registered
    // yet.
    g_app.compare_exchange_strong(expected, this);
}

CWinApp::~CWinApp()
{
    CWinApp* self = this;
    // Comparing against this keeps a second, unregistered object from clearing the registered one
    // when it is destroyed.
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::Run() { return CWinThread::Run(); }
int CWinApp::ExitInstance() { return 0; }

// No help file exists for the program on this platform.
void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_app.load(); }

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

// ---- Entry ----------------------------------------------------------------------------------------------

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPTSTR lpCmdLine, int nCmdShow)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return FALSE;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    // With no name given at construction, the name comes from AfxGetAppName. Since m_pszAppName is
    // still null, that gives the executable's file name.
    if (!app->m_pszAppName) {
        app->m_strAppName = AfxGetAppName();
        app->m_pszAppName = app->m_strAppName;
    }
    return TRUE;
}

void AfxWinTerm()
{
    if (CWinApp* app = AfxGetApp())
        app->m_pMainWnd = nullptr;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow)
{
    int code = -1;
    CWinApp* app = AfxGetApp();
    // Order is fixed: AfxWinInit, then InitApplication, then InitInstance. If there is no
    // application or either init step fails, the result stays -1.
    if (app && AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow) && app->InitApplication()) {
        // A failed InitInstance destroys any main window it already made, and the code then comes
        // from ExitInstance. Run is not entered.
        if (!app->InitInstance()) {
            if (app->m_pMainWnd)
                app->m_pMainWnd->DestroyWindow();
            code = app->ExitInstance();
        } else {
            code = app->Run();
        }
    }
    // Runs on every path, so m_pMainWnd is cleared even after a failed start.
    AfxWinTerm();
    return code;
}
