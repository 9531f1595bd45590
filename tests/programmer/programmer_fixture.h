// The programmer window against the simulated camera under the virtual clock:
// the simulated driver loaded into the program's one connection through the
// camera link's own binding, the program's resources, and modal boxes answered
// by the test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "camera/camera_connection.h"
#include "platform/clock.h"
#include "programmer/programmer_dlg.h"
#include "simulator/kx4_sim.h"
#include "tests/support/gui.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace progtest {

using Bytes = std::vector<uint8_t>;

// Little-endian 32-bit words in byte strings.
uint32_t Word(const Bytes& b, size_t at);
void PutWord(Bytes& b, size_t at, uint32_t value);

class ProgrammerTest : public testsupport::ModalHookTest {
public:
    // The embedded package, and each device's image as the preparation must
    // leave it and the camera's flash must then hold it: device 0 from 0xE0000
    // to 0xF7FFF, devices 1 and 2 from 0.
    static Bytes EmbeddedPackage();
    static Bytes ExpectedImage(int device, uint32_t serial = 12345678);

protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window as the navigator does at start; the package step runs inside.
    void CreateWindow(const char* title = "zvn.sorvane firmware programmer FW 1.34");
    // The navigator's state after it found the camera: marked connected, closed again.
    void MarkConnected();

    // The simulator.
    void Set(const std::string& assignment);
    uint32_t CallCount();
    std::vector<Kx4SimCall> CallsFrom(uint32_t first);
    Bytes Flash(uint32_t device, uint32_t address, uint32_t count);
    // The whole flash of the three devices.
    std::vector<Bytes> AllFlash();

    // The message list and the controls.
    std::vector<std::string> Lines();
    bool Visible(int id);
    bool Enabled(int id);
    // The colour in the middle of a device's bar.
    COLORREF BarColour(int device);
    // Presses "Program" as a click does and waits until the handler returned.
    void PressProgram();

    // The flash telegrams of a run, with the device open at the time.
    struct FlashTelegram {
        int device;  // -1: none open
        uint16_t code;
        uint32_t start;
        uint32_t end;
    };
    std::vector<FlashTelegram> FlashTelegramsFrom(uint32_t firstCall);

    platform::VirtualClock clock_;
    std::unique_ptr<CProgrammerDlg> dlg_;
    Kx4Sim_Control_Fn* control_ = nullptr;
};

}  // namespace progtest
