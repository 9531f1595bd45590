// The navigator: the program's main window. It binds the driver library,
// probes the camera, opens the programmer window, and its watcher thread puts
// it into its final state once an update has succeeded.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/afxwin.h"
#include "platform/winreg.h"
#include "programmer/programmer_dlg.h"

// Under HKEY_CURRENT_USER.
#define NAVIGATOR_REGISTRY_KEY "Software\\ZVN AG\\QVB Utility"

class CNavigatorDlg : public CDialog {
public:
    enum { IDD = 104 };
    // Controls of template 104.
    enum {
        IDC_QUIT = 1176,
        IDC_CONNECT = 1155,
        IDC_CONNECT_HINT = 1344,        // "- Please connect zvn.sorvane ..."
        IDC_ONE_CAMERA_HINT = 1345,     // "- Please make sure that only one ..."
        IDC_PRESS_CONNECT_HINT = 1346,  // "- Press 'Connect' button ..."
        IDC_CONNECTED = 1347,
        IDC_SUCCEEDED = 1348,
    };

    explicit CNavigatorDlg(CWnd* pParent = nullptr);
    ~CNavigatorDlg() override;

    // The watcher thread; pParam is the navigator.
    static UINT WatcherThreadProc(LPVOID pParam);

    // Window positions in the registry.
    void LoadWindowPositions();
    void LoadWindowPosition(HKEY hKey, CWnd* pWnd, LPCSTR lpszValueName);
    void SaveWindowPositions();
    void SaveWindowPosition(HKEY hKey, CWnd* pWnd, LPCSTR lpszValueName);
    // To the rectangle's top-left corner, keeping the size.
    void MoveToRect(const RECT& rect);

    // The watcher uses this window and the programmer window: it has ended
    // before they go, however the navigator ends.
    BOOL DestroyWindow() override;

    // Fields, in this order.
    CProgrammerDlg m_dlgProgrammer;
    std::atomic<int32_t> m_iRunning;  // shared with the watcher thread
    int m_iConnected;                 // 1: caption "Disconn."
    std::atomic<int32_t> m_iProgrammerCreated;
    // The watcher thread's object, kept until the navigator goes.
    CWinThread* m_pWatcherThread = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnQuit();
    afx_msg LRESULT OnUserMessage(WPARAM wParam, LPARAM lParam);
    afx_msg void OnConnect();
    afx_msg void OnClose();

    DECLARE_MESSAGE_MAP()

private:
    void ShowItem(int nID);
    void HideItem(int nID);
    // Clears the running flag and waits, serving this thread's messages, at
    // least dwAtLeastMs and until the watcher thread has ended.
    void StopWatcher(DWORD dwAtLeastMs);
};
