// The simulated driver loaded as the program loads it, its twelve entries
// and control function, and frames built byte by byte as a camera gets them.
#pragma once

#include "camera/kx4_usb_api.h"
#include "platform/win32.h"
#include "simulator/kx4_sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// Codes the simulated camera and driver give.
const uint32_t WRONG_CHECKSUM = 0x80031002;
const uint32_t WRONG_SIZE = 0x80031004;
const uint32_t NO_DEVICE_OPEN = 0x80031052;
const uint32_t NO_CAMERA = 0x80312001;
const uint32_t DISCONNECTED = 0x80312015;
const uint32_t INVALID_HANDLE = 0xA0312002;

// The library's twelve entries, bound by name, and its control function.
struct DriverEntries : UsbDriverEntryTable {
    Kx4Sim_Control_Fn* Control;
};

// Frames as the program builds them, checksum byte left 0.
Bytes ShortFrame(uint16_t code);
Bytes AddressFrame(uint16_t code, uint32_t first, uint32_t second);
// 269 bytes: size n + 13, start and end address, the data.
Bytes DataFrame(uint16_t code, uint32_t start, const Bytes& data);
Bytes TextFrame(const std::string& text);
Bytes Pattern(size_t n, uint8_t seed);
uint32_t Word32(const uint8_t* p);

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Set(const std::string& assignment);
    void Reset();
    // Open_Cam at the board, expected to succeed.
    void* Open(int32_t board = 0);
    // One telegram as the camera connection sends it: the time-out first.
    uint32_t Send(void* handle, const Bytes& frame, uint32_t responseLength = 17, Bytes* response = nullptr);
    // Opens a device of the camera at board 0 on the handle.
    void OpenDevice(void* handle, uint16_t openCode);
    Bytes Flash(uint32_t device, uint32_t address, uint32_t count);
    Kx4SimCall LastCall();

    HMODULE module = nullptr;
    DriverEntries d = {};
};

}  // namespace simtest
