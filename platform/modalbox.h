// The one hook behind every modal box: message boxes and file dialogs. Tests
// install one that records the request and answers at once, so nothing blocks.
#pragma once

#include <string>

#include "platform/winuser.h"

namespace platform {

struct MessageBoxRequest {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;  // MB_* buttons and icon
};

struct FileDialogRequest {
    bool open;  // open form, else save form
    HWND owner;
    std::string defaultExtension;
    std::string fileName;
    DWORD flags;         // OFN_*
    std::string filter;  // the class library's "Text|patterns|...||"
};

class ModalBoxHook {
public:
    virtual ~ModalBoxHook() = default;
    // The button the user pressed: IDOK, IDCANCEL, IDYES...
    virtual int OnMessageBox(const MessageBoxRequest& request) = 0;
    // true with the chosen path, false when the user cancelled.
    virtual bool OnFileDialog(const FileDialogRequest& request, std::string* path) = 0;
};

// nullptr restores the platform's own boxes. The hook must outlive its use.
void SetModalBoxHook(ModalBoxHook* hook);
ModalBoxHook* GetModalBoxHook();

}  // namespace platform
