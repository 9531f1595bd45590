/*
 * Checks GetErrorText's wording for a range of codes and how it handles buffers that are too
 * small. TextOf pre-fills a 200-byte buffer with 'x' and puts a terminator at index 199. A call
 * that writes nothing therefore returns 199 x characters, and any write shows up as the text up to
 * its own terminator.
 */
#include "camera/error_text.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string TextOf(DWORD code, DWORD size = 199)
{
    char buffer[200];
    std::memset(buffer, 'x', sizeof buffer);
    buffer[199] = '\0';
    // The default size of 199 keeps index 199, the fixed terminator, outside what GetErrorText may
    // write.
    GetErrorText(code, buffer, size);
    return buffer;
}

// The first rows are the documented examples; the rest are codes the
// programmer and the simulated camera actually produce.
TEST(GetErrorText, FormatsLayerCodeDeviceAndMessage)
{
    // Hex appears in lower case and without leading zeros, as 3007 for 0x00003007. The codes
    // 0x00000000, 0x00001000 and 0x20000000 all read just "OK.", and a code with no known message
    // gets "Error code out of range." or "No error text available!".
    struct Case {
        DWORD code;
        const char* text;
    } cases[] = {
        {0xA0114007, "Application error a0114007 at device 'Programmer': The called module is not initialized."},
        {0x8000100D, "Firmware error 8000100d at device 'Unknown device': Checksum in code area is wrong."},
        {0x00000000, "OK."},
        {0x00001000, "OK."},
        {0x20000000, "OK."},
        {0x40001005, "Firmware warning 40001005 at device 'Unknown device': Error code out of range."},
        {0x40002001, "Driver warning 40002001 at device 'Unknown device': Error code out of range."},
        {0x00005001, "Undefined layer error 5001 at device 'Unknown device': No error text available!"},
        {0x20005001, "Undefined layer error 20005001 at device 'Unknown device': Function call with wrong parameter."},
        {0x20004FFF, "Application error 20004fff at device 'Unknown device': Error code out of range."},
        {0x00003007, "SDK DLL error 3007 at device 'Unknown device': "},
        {0xA0004010, "Application error a0004010 at device 'Unknown device': Validation of context failed"},
        {0xA0114001, "Application error a0114001 at device 'Programmer': Function call with wrong parameter."},
        {0x80031052, "Firmware error 80031052 at device 'KX4 Main uP': No device opened for update command."},
        {0x800310A0, "Firmware error 800310a0 at device 'KX4 Main uP': Sync PLL not locked."},
        {0x800310A1, "Firmware error 800310a1 at device 'KX4 Main uP': Error code out of range."},
        {0x80312001, "Driver error 80312001 at device 'USB 2.0 driver': Initialization failed; no camera connected."},
        {0x80352033, "Driver error 80352033 at device 'WLan driver': pending buffers in driver queue."},
        {0x40003011, "SDK DLL warning 40003011 at device 'Unknown device': Files already exist"},
        {0x40124003, "Application warning 40124003 at device 'SDK Application': Memory recorder buffer is wrapped."},
        {0x0011F001, "Undefined layer error 11f001 at device 'Unknown device': No error text available!"},
    };
    for (const Case& c : cases) {
        // The code is traced in hex so that a failing row can be found in the table.
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        EXPECT_EQ(TextOf(c.code), c.text);
    }
}

TEST(GetErrorText, BufferSizeLimits)
{
    const std::string full = "Application error a0114007 at device 'Programmer': The called module is not initialized.";
    const DWORD length = static_cast<DWORD>(full.size());
    // The short-buffer message is 37 characters plus its terminator. Sizes below 40 get nothing
    // written, sizes from 40 up to the full text's length get the short message, and only length +
    // 1, which leaves room for the terminator, gets the full text.
    struct Case {
        DWORD size;
        std::string text;
    } cases[] = {
        {39, std::string(199, 'x')},  // untouched
        {40, "Error buffer too short. err: a0114007"},
        {length, "Error buffer too short. err: a0114007"},
        {length + 1, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(TextOf(0xA0114007, c.size), c.text);
    }
}

TEST(GetErrorText, ShortBufferIsNeverOverrun)
{
    // A 48-byte buffer with a size of 40: bytes 40 to 47 must keep their 0x55 fill, which shows
    // the write stayed within the given size.
    char buffer[48];
    std::memset(buffer, 0x55, sizeof buffer);
    GetErrorText(0xFFFFFFFF, buffer, 40);
    EXPECT_STREQ(buffer, "Error buffer too short. err: ffffffff");
    for (size_t i = 40; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 0x55) << i;
}

}  // namespace
