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

class ProgrammerTest : public testsupport::ModalHookTest {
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

    // The message list and the controls.
    std::vector<std::string> Lines();
    bool Visible(int id);
    bool Enabled(int id);
    // The colour in the middle of a device's bar.
    COLORREF BarColour(int device);
    // Presses "Program" as a click does and waits until the handler returned.
    void PressProgram();

    platform::VirtualClock clock_;
    std::unique_ptr<CProgrammerDlg> dlg_;
    Kx4Sim_Control_Fn* control_ = nullptr;
};

}  // namespace progtest
