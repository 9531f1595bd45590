/*
 * Gives each navigator test a fresh setting: the virtual clock, the program's resources, a config
 * folder of its own, and the simulated driver library loaded and reset through the test's own
 * handle. Helpers then read the simulator's call record, run the navigator modelessly or modally
 * with a script on a worker thread, inspect its controls, and read or write its registry values.
 * Set and Entries use control_, which only SetUp obtains, so SetUp must run first.
 */
#include "tests/app/app_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "camera/camera_connection.h"
#include "camera/usb_driver.h"
#include "res/resources.h"

namespace apptest {

void NavigatorTest::SetUp()
{
    ModalHookTest::SetUp();
    platform::SetClock(&clock_);
    platform::SetResourceTable(res::ProgramResources());
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    // CameraConnection is shared by every test, so the connected flag is cleared to start each
    // test disconnected.
    CameraConnection.m_iConnected = 0;
    sim_ = LoadLibraryA("Kx4_Usb.dll");
    if (sim_) {
        control_ = reinterpret_cast<Kx4Sim_Control_Fn*>(
            reinterpret_cast<void (*)()>(GetProcAddress(sim_, KX4SIM_CONTROL_NAME)));
        ASSERT_NE(control_, nullptr);
        // The reset must answer 0, so a test does not start with an earlier test's settings or
        // call record.
        ASSERT_EQ(control_(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0), 0u);
    }
    nav_ = std::make_unique<TestNavigator>();
}

void NavigatorTest::TearDown()
{
    if (nav_ && nav_->m_hWnd)
        nav_->DestroyWindow();
    nav_.reset();
    // The camera is closed before the driver library is freed, since closing it goes through that
    // library.
    CameraConnection.Close();
    CameraConnection.m_iConnected = 0;
    FreeUsbDriverLibrary(&CameraConnection.m_hDriverLibrary);
    if (sim_) {
        control_(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
        FreeLibrary(sim_);
    }
    unsetenv("XDG_CONFIG_HOME");
    platform::SetResourceTable(nullptr);
    platform::SetClock(nullptr);
    ModalHookTest::TearDown();
}

std::vector<platform::MessageBoxRequest> NavigatorTest::NavigatorBoxes()
{
    std::vector<platform::MessageBoxRequest> out;
    for (const platform::MessageBoxRequest& box : modal_.messageBoxes)
        if (box.caption == AfxGetAppName().str())
            out.push_back(box);
    return out;
}

void NavigatorTest::Set(const std::string& assignment)
{
    ASSERT_NE(control_, nullptr);
    ASSERT_EQ(control_(KX4SIM_SET, assignment.c_str(), 0, 0, nullptr, 0), 0u) << assignment;
}

std::vector<std::string> NavigatorTest::Entries()
{
    std::vector<std::string> out;
    // The count is read once, so calls recorded while the loop runs are not listed.
    for (uint32_t i = 0, n = control_(KX4SIM_CALL_COUNT, nullptr, 0, 0, nullptr, 0); i < n; ++i) {
        Kx4SimCall call = {};
        // The call is zeroed first, so a failed fetch adds an empty entry rather than stale bytes.
        control_(KX4SIM_GET_CALL, nullptr, i, 0, &call, sizeof call);
        out.push_back(call.entry);
    }
    return out;
}

void NavigatorTest::Create()
{
    ASSERT_TRUE(nav_->Create(CNavigatorDlg::IDD, nullptr));
    testsupport::PumpMessages();
}

INT_PTR NavigatorTest::RunModal(const std::function<void(HWND)>& script)
{
    std::atomic<bool> ended{false};
    std::string failure;
    // The worker waits up to 10 s for OnInitDialog, runs the script, then waits up to 10 s more
    // for DoModal to return. If DoModal has not returned, it posts IDCANCEL so that DoModal
    // returns and the join below cannot hang.
    std::thread worker([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!nav_->ready && !ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A null handle here means DoModal returned, or the deadline passed, before OnInitDialog
        // set ready.
        HWND h = nav_->ready;
        if (!h) {
            failure = "the navigator's window was not initialised";
            return;
        }
        script(h);
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended) {
            failure = "the script did not end the navigator";
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        }
    });
    INT_PTR result = nav_->DoModal();
    // Set only after DoModal returns; this is what ends the worker's second wait.
    ended = true;
    worker.join();
    // failure is read only after join, so the worker has finished writing it.
    EXPECT_EQ(failure, "");
    return result;
}

std::vector<int> NavigatorTest::VisibleControls()
{
    std::vector<int> out;
    for (int id : {CNavigatorDlg::IDC_QUIT, CNavigatorDlg::IDC_CONNECT, CNavigatorDlg::IDC_CONNECT_HINT, CNavigatorDlg::IDC_ONE_CAMERA_HINT, CNavigatorDlg::IDC_PRESS_CONNECT_HINT, CNavigatorDlg::IDC_CONNECTED,
                   CNavigatorDlg::IDC_SUCCEEDED})
        if (Visible(id))
            out.push_back(id);
    return out;
}

bool NavigatorTest::Visible(int id)
{
    HWND h = ::GetDlgItem(nav_->m_hWnd, id);
    // Hidden controls are disabled too, shown ones enabled.
    if (::IsWindowVisible(h) && !::IsWindowEnabled(h))
        ADD_FAILURE() << id << " shown but disabled";
    return ::IsWindowVisible(h) != FALSE;
}

std::string NavigatorTest::Text(int id)
{
    char buf[128] = {};
    ::GetWindowTextA(::GetDlgItem(nav_->m_hWnd, id), buf, sizeof buf);
    return buf;
}

bool NavigatorTest::PumpUntil(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A condition that already holds returns true without pumping.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        testsupport::PumpMessages();
        std::this_thread::yield();
    }
    return true;
}

CRect NavigatorTest::Rect(HWND h)
{
    CRect r;
    ::GetWindowRect(h, &r);
    return r;
}

NavigatorTest::Value NavigatorTest::Stored(const char* name)
{
    Value v;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, NAVIGATOR_REGISTRY_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    DWORD size = 0;
    // The first query, without a buffer, only learns the size. A missing key or value leaves found
    // false and bytes empty.
    if (RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.bytes.resize(size);
        v.found = RegQueryValueExA(key, name, nullptr, &v.type, v.bytes.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return v;
}

void NavigatorTest::Store(const char* name, DWORD type, const std::vector<BYTE>& bytes)
{
    HKEY key = nullptr;
    // The key is created when missing; a failure here ends the helper without writing.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, NAVIGATOR_REGISTRY_KEY, 0, const_cast<LPSTR>(""), 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

std::vector<BYTE> NavigatorTest::RectBytes(const RECT& r)
{
    std::vector<BYTE> out;
    // Each coordinate is 4 bytes, low byte first, in the order left, top, right, bottom: 16 bytes
    // in all. For example, left = 50 gives 32 00 00 00, and -1 gives FF FF FF FF.
    for (LONG v : {r.left, r.top, r.right, r.bottom})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<BYTE>(static_cast<DWORD>(v) >> (8 * i)));
    return out;
}

}  // namespace apptest
