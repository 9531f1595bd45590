/*
 * Test doubles for modal boxes, which record each request and answer from queues the test fills in
 * advance. Also helpers to drain this thread's message queue and to save a window as a PNG.
 */
#include "tests/support/gui.h"

#include <unistd.h>

#include <climits>

#include "platform/afxwin.h"

namespace testsupport {

int RecordingModalHook::OnMessageBox(const platform::MessageBoxRequest& request)
{
    messageBoxes.push_back(request);
    // An empty queue answers OK, so a box the test did not script closes as if confirmed.
    if (buttons.empty())
        return IDOK;
    int b = buttons.front();
    buttons.pop_front();
    return b;
}

bool RecordingModalHook::OnFileDialog(const platform::FileDialogRequest& request, std::string* path)
{
    fileDialogs.push_back(request);
    // Returning false acts as Cancel and leaves *path untouched.
    if (paths.empty())
        return false;
    *path = paths.front();
    paths.pop_front();
    return true;
}

void PumpMessages()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The quit is posted again and pumping stops, so an outer loop still sees it.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (!AfxPreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
    }
}

std::string SaveWindowPicture(HWND hWnd, const std::string& name)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd)))
        return std::string();
    std::string path = std::string(cwd) + "/" + name + ".png";
    return platform::SaveWindowPng(hWnd, path) ? path : std::string();
}

}  // namespace testsupport
