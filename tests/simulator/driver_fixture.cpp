/*
 * Builds command frames byte by byte in little-endian order and drives the simulated driver
 * library through a test fixture. SetUp loads the library, binds each driver entry and the control
 * function by name into d, and stops if any is missing. It then resets the simulator so every test
 * starts from its defaults, and TearDown resets once more and unloads the library. Set, Reset,
 * Flash and LastCall reach the simulator through its control function. Open, Send and OpenDevice
 * go through the driver entries as a program would, and Send sets the time-out before each
 * command.
 */
#include "tests/simulator/driver_fixture.h"

namespace simtest {

namespace {

// Writes the low byte first and only the low 16 bits of v, so 0x1103 becomes 03 11.
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Writes the low byte first, so 0xE0000 becomes 00 00 0E 00.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Goes through void (*)(), which converts to every function type.
template <typename Fn>
void Bind(HMODULE module, const char* name, Fn*& entry)
{
    // The result is null when the library lacks the name. EXPECT rather than ASSERT means every
    // missing entry is reported in the same run.
    entry = reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    EXPECT_NE(entry, nullptr) << name;
}

}  // namespace

Bytes ShortFrame(uint16_t code)
{
    // Bytes 0-1 hold the code, bytes 2-3 the size 5, and byte 4 is the checksum, left 0.
    Bytes f(5, 0);
    Put16(f.data(), code);
    Put16(f.data() + 2, 5);
    return f;
}

Bytes AddressFrame(uint16_t code, uint32_t first, uint32_t second)
{
    // Holds the code, size 13, the two words at offsets 4 and 8, and checksum byte 12, left 0.
    Bytes f(13, 0);
    Put16(f.data(), code);
    Put16(f.data() + 2, 13);
    Put32(f.data() + 4, first);
    Put32(f.data() + 8, second);
    return f;
}

Bytes DataFrame(uint16_t code, uint32_t start, const Bytes& data)
{
    Bytes f(269, 0);
    Put16(f.data(), code);
    // The size counts the data plus 13 bytes of header and checksum. For example, two data bytes
    // at 0xE0000 give size 15 and end address 0xE0001. The frame still spans all 269 bytes.
    Put16(f.data() + 2, static_cast<uint32_t>(data.size() + 13));
    Put32(f.data() + 4, start);
    Put32(f.data() + 8, static_cast<uint32_t>(start + data.size() - 1));
    // At most 256 data bytes are copied, while the size field still counts all of them.
    std::copy(data.begin(), data.begin() + std::min<size_t>(data.size(), 256), f.begin() + 12);
    return f;
}

Bytes TextFrame(const std::string& text)
{
    // Up to 99 text bytes go in from offset 4, and the rest stays zero, so byte 103 is always 0.
    Bytes f(104, 0);
    Put16(f.data(), 0x0019);
    Put16(f.data() + 2, 104);
    std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), 99), f.begin() + 4);
    return f;
}

Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    // Seed 1 gives 1, 14, 27 and so on, with each value wrapping at 256.
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(seed + 13 * i);
    return b;
}

uint32_t Word32(const uint8_t* p)
{
    // Reads four bytes with the low byte first, the inverse of Put32.
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void SimulatorTest::SetUp()
{
    module = LoadLibraryA("Kx4_Usb.dll");
    ASSERT_NE(module, nullptr) << "libKx4_Usb.so beside the test executable";
    Bind(module, "Get_Camera_Error", d.Get_Camera_Error);
    Bind(module, "Check_Device_Availability", d.Check_Device_Availability);
    Bind(module, "Open_Cam", d.Open_Cam);
    Bind(module, "Open_Cam_Ext", d.Open_Cam_Ext);
    Bind(module, "Close_Cam", d.Close_Cam);
    Bind(module, "Get_Generation_Count", d.Get_Generation_Count);
    Bind(module, "Get_Pending_Buffer", d.Get_Pending_Buffer);
    Bind(module, "Get_Image_Queued", d.Get_Image_Queued);
    Bind(module, "Set_Image_Buffer", d.Set_Image_Buffer);
    Bind(module, "Cancel_Images", d.Cancel_Images);
    Bind(module, "Control_Command", d.Control_Command);
    Bind(module, "Set_Timeouts", d.Set_Timeouts);
    Bind(module, KX4SIM_CONTROL_NAME, d.Control);
    // Stops here when any Bind failed, before Reset could call a null Control.
    ASSERT_FALSE(HasFailure());
    Reset();
}

void SimulatorTest::TearDown()
{
    // Module is null when LoadLibraryA failed in SetUp.
    if (module == nullptr)
        return;
    // Control is null if its Bind failed.
    if (d.Control)
        d.Control(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
    FreeLibrary(module);
    module = nullptr;
}

void SimulatorTest::Set(const std::string& assignment)
{
    ASSERT_EQ(d.Control(KX4SIM_SET, assignment.c_str(), 0, 0, nullptr, 0), 0u) << assignment;
}

void SimulatorTest::Reset() { ASSERT_EQ(d.Control(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0), 0u); }

void* SimulatorTest::Open(int32_t board)
{
    void* handle = nullptr;
    EXPECT_EQ(d.Open_Cam(board, &handle), 0u) << "board " << board;
    return handle;
}

uint32_t SimulatorTest::Send(void* handle, const Bytes& frame, uint32_t responseLength, Bytes* response)
{
    // One time-out word of 3000 ms, so sizeof passes a length of 4, as the log test expects.
    const uint32_t timeouts[1] = {3000};
    d.Set_Timeouts(handle, timeouts, sizeof(timeouts));
    // The buffer is zero-filled and copied out even when the result is nonzero, so callers can
    // inspect a refusal's answer.
    Bytes buffer(responseLength, 0);
    uint32_t result = d.Control_Command(handle, frame.data(), static_cast<uint32_t>(frame.size()), buffer.data(),
                                        responseLength);
    if (response != nullptr)
        *response = buffer;
    return result;
}

void SimulatorTest::OpenDevice(void* handle, uint16_t openCode)
{
    ASSERT_EQ(Send(handle, AddressFrame(openCode, 0, 0)), 0u);
}

Bytes SimulatorTest::Flash(uint32_t device, uint32_t address, uint32_t count)
{
    Bytes bytes(count);
    // Reads the flash directly through the control function, without sending any frame to the
    // camera.
    EXPECT_EQ(d.Control(KX4SIM_GET_FLASH, nullptr, device, address, bytes.data(), count), 0u);
    return bytes;
}

Kx4SimCall SimulatorTest::LastCall()
{
    // Zeroed so that a failed request leaves every field 0.
    Kx4SimCall call = {};
    EXPECT_EQ(d.Control(KX4SIM_GET_CALL, nullptr, KX4SIM_LAST_CALL, 0, &call, sizeof(call)), 0u);
    return call;
}

}  // namespace simtest
