// Support for tests of windows: the modal-box hook, message pumping and
// pictures of windows. The GUI main (gui_main.cpp) runs the tests inside an
// application on the offscreen platform.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/modalbox.h"
#include "platform/windiag.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>

namespace testsupport {

// Records every modal box and answers at once: message boxes with the next
// queued button (IDOK when none is queued), file dialogs with the next queued
// path, or Cancel when none is queued.
class RecordingModalHook : public platform::ModalBoxHook {
public:
    int OnMessageBox(const platform::MessageBoxRequest& request) override;
    bool OnFileDialog(const platform::FileDialogRequest& request, std::string* path) override;

    std::vector<platform::MessageBoxRequest> messageBoxes;
    std::vector<platform::FileDialogRequest> fileDialogs;
    std::deque<int> buttons;
    std::deque<std::string> paths;
};

// Installs a RecordingModalHook for the lifetime of the fixture.
class ModalHookTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetModalBoxHook(&modal_); }
    void TearDown() override { platform::SetModalBoxHook(nullptr); }
    RecordingModalHook modal_;
};

// Handles every message waiting for this thread, as a message loop would.
void PumpMessages();

// Saves the window as <name>.png in the working folder (the test's build
// folder under CTest) and returns the path, or "" on failure.
std::string SaveWindowPicture(HWND hWnd, const std::string& name);

}  // namespace testsupport
