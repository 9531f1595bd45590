#include "tests/programmer/programmer_fixture.h"

#include <cstring>

#include "camera/usb_driver.h"
#include "firmware/image_buffer.h"
#include "platform/windiag.h"
#include "res/resources.h"

namespace progtest {

void ProgrammerTest::SetUp()
{
    ModalHookTest::SetUp();
    platform::SetClock(&clock_);
    platform::SetResourceTable(res::ProgramResources());
    std::memset(&ImageBuffer, 0, sizeof(ImageBuffer));
    CameraConnection.m_iConnected = 0;
    ASSERT_EQ(LoadUsbDriverLibrary(&CameraConnection.m_hDriverLibrary), 0) << "libKx4_Usb.so beside the test";
    control_ = reinterpret_cast<Kx4Sim_Control_Fn*>(
        reinterpret_cast<void (*)()>(GetProcAddress(CameraConnection.m_hDriverLibrary, KX4SIM_CONTROL_NAME)));
    ASSERT_NE(control_, nullptr);
    ASSERT_EQ(control_(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0), 0u);
    dlg_ = std::make_unique<CProgrammerDlg>();
}

void ProgrammerTest::TearDown()
{
    if (dlg_ && dlg_->m_hWnd)
        dlg_->DestroyWindow();
    dlg_.reset();
    CameraConnection.m_iConnected = 0;
    if (CameraConnection.m_hDriverLibrary != nullptr) {
        CameraConnection.Close();
        if (control_)
            control_(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
        FreeUsbDriverLibrary(&CameraConnection.m_hDriverLibrary);
    }
    platform::SetResourceTable(nullptr);
    platform::SetClock(nullptr);
    ModalHookTest::TearDown();
}

void ProgrammerTest::CreateWindow(const char* title)
{
    ASSERT_TRUE(dlg_->Create(title, nullptr));
    testsupport::PumpMessages();
}

void ProgrammerTest::MarkConnected()
{
    ASSERT_EQ(CameraConnection.Open(0, 0), 0u);
    CameraConnection.m_iConnected = 1;
    CameraConnection.Close();
}

void ProgrammerTest::Set(const std::string& assignment)
{
    ASSERT_EQ(control_(KX4SIM_SET, assignment.c_str(), 0, 0, nullptr, 0), 0u) << assignment;
}

uint32_t ProgrammerTest::CallCount() { return control_(KX4SIM_CALL_COUNT, nullptr, 0, 0, nullptr, 0); }

std::vector<Kx4SimCall> ProgrammerTest::CallsFrom(uint32_t first)
{
    std::vector<Kx4SimCall> calls;
    for (uint32_t i = first, n = CallCount(); i < n; i++) {
        Kx4SimCall call = {};
        EXPECT_EQ(control_(KX4SIM_GET_CALL, nullptr, i, 0, &call, sizeof(call)), 0u) << "call " << i;
        calls.push_back(call);
    }
    return calls;
}

Bytes ProgrammerTest::Flash(uint32_t device, uint32_t address, uint32_t count)
{
    Bytes bytes(count);
    EXPECT_EQ(control_(KX4SIM_GET_FLASH, nullptr, device, address, bytes.data(), count), 0u);
    return bytes;
}

std::vector<std::string> ProgrammerTest::Lines()
{
    std::vector<std::string> out;
    for (int i = 0; i < dlg_->m_ctrlMessages.GetCount(); ++i) {
        CString s;
        dlg_->m_ctrlMessages.GetText(i, s);
        out.push_back(s.GetString());
    }
    return out;
}

bool ProgrammerTest::Visible(int id) { return dlg_->GetDlgItem(id)->IsWindowVisible() != FALSE; }

bool ProgrammerTest::Enabled(int id) { return dlg_->GetDlgItem(id)->IsWindowEnabled() != FALSE; }

COLORREF ProgrammerTest::BarColour(int device)
{
    CRect rect;
    dlg_->m_ctrlProgress[device].GetClientRect(&rect);
    return platform::WindowPixel(dlg_->m_ctrlProgress[device].m_hWnd, rect.Width() / 2, rect.Height() / 2);
}

void ProgrammerTest::PressProgram()
{
    platform::SimulateClick(dlg_->GetDlgItem(1150)->m_hWnd);
    testsupport::PumpMessages();
}

}  // namespace progtest
