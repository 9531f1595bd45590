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

struct DriverEntries {
    Get_Camera_Error_Fn* Get_Camera_Error;
    Check_Device_Availability_Fn* Check_Device_Availability;
    Open_Cam_Fn* Open_Cam;
    Open_Cam_Ext_Fn* Open_Cam_Ext;
    Close_Cam_Fn* Close_Cam;
    Get_Generation_Count_Fn* Get_Generation_Count;
    Get_Pending_Buffer_Fn* Get_Pending_Buffer;
    Get_Image_Queued_Fn* Get_Image_Queued;
    Set_Image_Buffer_Fn* Set_Image_Buffer;
    Cancel_Images_Fn* Cancel_Images;
    Control_Command_Fn* Control_Command;
    Set_Timeouts_Fn* Set_Timeouts;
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
std::string ReadFile(const std::string& path);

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
