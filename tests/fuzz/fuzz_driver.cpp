/*
 * Serves the camera calls under the C names the link looks up, and answers control commands from a
 * byte script that the fuzz target puts into the state returned by FuzzDriver_State.
 * Control_Command records the frame, reads a result, a byte count and that many response bytes
 * from the script, then keeps a copy of the response buffer for the target to check. Opening hands
 * out a pointer to a local int, the error and count queries succeed with fixed values, and three
 * image calls return one fixed nonzero code.
 */
#include "tests/fuzz/fuzz_driver.h"

#include <string.h>

#include "camera/kx4_usb_api.h"

namespace {

FuzzDriverState g_state;
int g_camera;

uint8_t NextByte()
{
    // Past the script's end every byte reads as 0, so a used-up script answers result 0 with no
    // response bytes.
    return g_state.scriptPos < g_state.scriptSize ? g_state.script[g_state.scriptPos++] : 0;
}

uint32_t NextWord(int bytes)
{
    uint32_t v = 0;
    // Little-endian: the bytes 0x34 0x12 give 0x1234 as a 2-byte word.
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(NextByte()) << (8 * i);
    return v;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FuzzDriverState* FuzzDriver_State(void) { return &g_state; }

__attribute__((visibility("default"))) uint32_t Open_Cam(int32_t, void** cameraHandle)
{
    *cameraHandle = &g_camera;
    return 0;
}

__attribute__((visibility("default"))) uint32_t Open_Cam_Ext(int32_t board, void** cameraHandle, uint32_t)
{
    return Open_Cam(board, cameraHandle);
}

__attribute__((visibility("default"))) uint32_t Close_Cam(void**) { return 0; }

__attribute__((visibility("default"))) uint32_t Check_Device_Availability(int32_t board)
{
    return board == 0 ? 0 : 0x80312001;
}

__attribute__((visibility("default"))) uint32_t Set_Timeouts(void*, const uint32_t* timeouts, uint32_t length)
{
    ++g_state.timeoutCalls;
    // The first timeout is kept only when length is at least 4, otherwise 0 is recorded.
    g_state.lastTimeout = length >= 4 ? timeouts[0] : 0;
    return 0;
}

__attribute__((visibility("default"))) uint32_t Control_Command(void*, const void* frame, uint32_t frameLength,
                                                                void* response, uint32_t responseLength)
{
    ++g_state.controlCalls;
    g_state.frameLength = frameLength;
    g_state.responseLength = responseLength;
    memset(g_state.frame, 0, sizeof(g_state.frame));
    memcpy(g_state.frame, frame, frameLength < FUZZ_DRIVER_KEPT ? frameLength : FUZZ_DRIVER_KEPT);

    const uint32_t result = NextWord(4);
    // Taking the count modulo responseLength + 1 keeps it within the buffer: with responseLength
    // 8, a count of 20 writes 20 % 9 = 2 bytes.
    const uint32_t written = NextWord(2) % (responseLength + 1);
    uint8_t* out = static_cast<uint8_t*>(response);
    for (uint32_t i = 0; i < written; ++i)
        out[i] = NextByte();
    g_state.responseWritten = written;
    memset(g_state.response, 0, sizeof(g_state.response));
    // The whole buffer is copied, up to 512 bytes, so bytes beyond those written keep what the
    // caller left there.
    memcpy(g_state.response, response, responseLength < FUZZ_DRIVER_KEPT ? responseLength : FUZZ_DRIVER_KEPT);
    return result;
}

__attribute__((visibility("default"))) uint32_t Get_Camera_Error(void*, uint32_t* lastError)
{
    *lastError = 0;
    return 0;
}

__attribute__((visibility("default"))) uint32_t Get_Generation_Count(void*, uint32_t* count)
{
    *count = 1;
    return 0;
}

__attribute__((visibility("default"))) uint32_t Get_Pending_Buffer(void*, void**) { return 0x80312013; }
__attribute__((visibility("default"))) uint32_t Get_Image_Queued(void*, void*, uint32_t) { return 0x80312013; }
__attribute__((visibility("default"))) uint32_t Set_Image_Buffer(void*, void*, uint32_t) { return 0x80312013; }
__attribute__((visibility("default"))) uint32_t Cancel_Images(void*) { return 0; }

}  // extern "C"
