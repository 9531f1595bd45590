// The simulated driver, loaded through the camera link's own binding, with a
// connection of the test's own and the simulator's record of calls.
#pragma once

#include "camera/camera_connection.h"
#include "camera/usb_driver.h"
#include "simulator/kx4_sim.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace camtest {

class SimulatedCameraTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // "NAME=value" as the environment variable would give it.
    void Set(const std::string& assignment);
    uint32_t CallCount();
    Kx4SimCall Call(uint32_t index);
    std::vector<Kx4SimCall> CallsFrom(uint32_t first);
    std::vector<uint8_t> Flash(uint32_t device, uint32_t address, uint32_t count);
    void PutFlash(uint32_t device, uint32_t address, const std::vector<uint8_t>& bytes);
    // Opens board 0 and marks the connection connected, as the navigator does.
    void Connect();

    CCameraConnection cam;
    Kx4Sim_Control_Fn* control = nullptr;
};

std::vector<uint8_t> FrameOf(const Kx4SimCall& call);
std::string Entries(const std::vector<Kx4SimCall>& calls);

}  // namespace camtest
