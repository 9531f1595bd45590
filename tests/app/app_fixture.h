// The navigator against the simulated camera under the virtual clock, with
// the program's resources, modal boxes answered by the test and the registry
// in a folder of the test's own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/navigator_dlg.h"
#include "platform/clock.h"
#include "simulator/kx4_sim.h"
#include "tests/support/gui.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace apptest {


// Tells a script on another thread when the window is ready.
class TestNavigator : public CNavigatorDlg {
public:
    std::atomic<HWND> ready{nullptr};

protected:
    BOOL OnInitDialog() override
    {
        BOOL r = CNavigatorDlg::OnInitDialog();
        ready = m_hWnd;
        return r;
    }
};

class NavigatorTest : public testsupport::ModalHookTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The navigator's own boxes: those captioned with the application's name.
    std::vector<platform::MessageBoxRequest> NavigatorBoxes();

    // The simulator, through a handle of the test's own: it stays loaded
    // when the navigator frees the library.
    void Set(const std::string& assignment);
    std::vector<std::string> Entries();

    // Creates the navigator as a modeless window; OnInitDialog runs inside.
    void Create();
    // Runs the navigator modally, as the application does; the script runs
    // on another thread once the window is initialised, and works on the
    // window through calls and input that its thread carries out. Returns
    // DoModal's result; a navigator that the script did not end is cancelled
    // and the test fails.
    INT_PTR RunModal(const std::function<void(HWND)>& script);

    // The controls of the navigator shown now, by id, in template order.
    std::vector<int> VisibleControls();
    bool Visible(int id);
    std::string Text(int id);
    // Serves messages until the condition holds; false after 10 s.
    bool PumpUntil(const std::function<bool()>& done);

    CRect Rect(HWND h);
    // The registry value under the navigator's key, or empty when missing.
    struct Value {
        bool found = false;
        DWORD type = 0;
        std::vector<BYTE> bytes;
    };
    Value Stored(const char* name);
    void Store(const char* name, DWORD type, const std::vector<BYTE>& bytes);
    static std::vector<BYTE> RectBytes(const RECT& r);

    platform::VirtualClock clock_;
    testsupport::TempDir config_;
    std::unique_ptr<TestNavigator> nav_;
    HMODULE sim_ = nullptr;
    Kx4Sim_Control_Fn* control_ = nullptr;
};

}  // namespace apptest
