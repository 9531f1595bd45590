/*
 * Implements the fixture. SetUp loads the simulated driver library through the same loader the
 * connection uses, finds the simulator's control entry and resets it; TearDown closes the camera
 * and frees the library. Every other helper is a thin call of that control entry for settings, the
 * record of driver calls or direct access to device flash, and each helper checks that the call
 * returned 0.
 */
#include "tests/camera/sim_fixture.h"

namespace camtest {

void SimulatedCameraTest::SetUp()
{
    VirtualClockTest::SetUp();
    cam.m_hDriverLibrary = nullptr;
    ASSERT_EQ(LoadUsbDriverLibrary(&cam.m_hDriverLibrary), 0) << "libKx4_Usb.so beside the test executable";
    control = reinterpret_cast<Kx4Sim_Control_Fn*>(
        reinterpret_cast<void (*)()>(GetProcAddress(cam.m_hDriverLibrary, KX4SIM_CONTROL_NAME)));
    ASSERT_NE(control, nullptr);
    // The reset gives each test an empty call record and default settings; the call counts in the
    // tests start from 0 on this basis.
    ASSERT_EQ(control(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0), 0u);
}

void SimulatedCameraTest::TearDown()
{
    // Close runs with the connection marked not connected, whatever the test set by hand or
    // through Connect.
    cam.m_iConnected = 0;
    if (cam.m_hDriverLibrary != nullptr) {
        cam.Close();
        // control can still be null here when SetUp stopped at its assertion, since TearDown runs
        // anyway.
        if (control)
            control(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
        FreeUsbDriverLibrary(&cam.m_hDriverLibrary);
    }
    VirtualClockTest::TearDown();
}

void SimulatedCameraTest::Set(const std::string& assignment)
{
    ASSERT_EQ(control(KX4SIM_SET, assignment.c_str(), 0, 0, nullptr, 0), 0u) << assignment;
}

uint32_t SimulatedCameraTest::CallCount() { return control(KX4SIM_CALL_COUNT, nullptr, 0, 0, nullptr, 0); }

Kx4SimCall SimulatedCameraTest::Call(uint32_t index)
{
    Kx4SimCall call = {};
    EXPECT_EQ(control(KX4SIM_GET_CALL, nullptr, index, 0, &call, sizeof(call)), 0u) << "call " << index;
    return call;
}

std::vector<Kx4SimCall> SimulatedCameraTest::CallsFrom(uint32_t first)
{
    std::vector<Kx4SimCall> calls;
    // n is the count taken once, at the start of the loop.
    for (uint32_t i = first, n = CallCount(); i < n; i++)
        calls.push_back(Call(i));
    return calls;
}

std::vector<uint8_t> SimulatedCameraTest::Flash(uint32_t device, uint32_t address, uint32_t count)
{
    std::vector<uint8_t> bytes(count);
    EXPECT_EQ(control(KX4SIM_GET_FLASH, nullptr, device, address, bytes.data(), count), 0u);
    return bytes;
}

void SimulatedCameraTest::PutFlash(uint32_t device, uint32_t address, const std::vector<uint8_t>& bytes)
{
    // control is handed a writable copy, because the caller's bytes are const.
    std::vector<uint8_t> copy(bytes);
    ASSERT_EQ(control(KX4SIM_PUT_FLASH, nullptr, device, address, copy.data(), static_cast<uint32_t>(copy.size())),
              0u);
}

void SimulatedCameraTest::Connect()
{
    ASSERT_EQ(cam.Open(0, 0), 0u);
    // Open leaves m_iConnected alone, so it is set here as a separate step.
    cam.m_iConnected = 1;
}

std::vector<uint8_t> FrameOf(const Kx4SimCall& call)
{
    // Only the first call.kept bytes of the recorded frame are returned.
    return std::vector<uint8_t>(call.frame, call.frame + call.kept);
}

std::string Entries(const std::vector<Kx4SimCall>& calls)
{
    std::string text;
    for (const Kx4SimCall& c : calls)
        text += std::string(text.empty() ? "" : " ") + c.entry;
    return text;
}

}  // namespace camtest
