// A stand-in for the driver library whose camera answers with bytes the fuzz
// target gives it. Built as its own libKx4_Usb.so beside the fuzz targets, so
// that the camera link binds it exactly as it binds the real one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define FUZZ_DRIVER_KEPT 512

typedef struct FuzzDriverState {
    // Answers, consumed by each Control_Command: a 32-bit result, a 16-bit
    // number of response bytes to write (taken modulo the buffer's length + 1),
    // those bytes. Once the script is used up the answers are 0.
    const uint8_t* script;
    size_t scriptSize;
    size_t scriptPos;

    uint32_t controlCalls;
    uint32_t timeoutCalls;
    uint32_t lastTimeout;
    uint32_t frameLength;
    uint32_t responseLength;
    uint32_t responseWritten;
    uint8_t frame[FUZZ_DRIVER_KEPT];     // as handed over
    uint8_t response[FUZZ_DRIVER_KEPT];  // the whole response buffer after the answer
} FuzzDriverState;

#define FUZZ_DRIVER_STATE_NAME "FuzzDriver_State"
typedef FuzzDriverState* FuzzDriver_State_Fn(void);
