/* Control of the simulated Kx4_Usb driver library for tests that run in the
 * same process. Look the function up by name in the loaded library
 * (KX4SIM_CONTROL_NAME); simulator/README.md describes the settings. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* Settings from the environment again, cameras restarted (flash reloaded
       from the state folder, else erased), handles, record and counters cleared. */
    KX4SIM_RESET = 0,
    /* setting: "NAME=value", NAME one of the environment variables. */
    KX4SIM_SET = 1,
    /* Result: the number of calls since the last reset. */
    KX4SIM_CALL_COUNT = 2,
    /* index: call number from 0 (KX4SIM_LAST_CALL: the last one);
       data: a Kx4SimCall, size: sizeof(Kx4SimCall). */
    KX4SIM_GET_CALL = 3,
    /* index: device 0 to 2 of the camera at board 0; address: first flash
       address; data, size: the bytes. GET copies out, PUT writes them as they
       are (no erase needed) and saves them in the state folder. */
    KX4SIM_GET_FLASH = 4,
    KX4SIM_PUT_FLASH = 5
};

#define KX4SIM_CONTROL_NAME "Kx4Sim_Control"
#define KX4SIM_LAST_CALL 0xFFFFFFFFu
/* Result of a request that could not be carried out. */
#define KX4SIM_REQUEST_FAILED 0xFFFFFFFFu
#define KX4SIM_FRAME_KEPT 512

/* One call of an entry point as the driver received it. */
typedef struct Kx4SimCall {
    char entry[32];           /* "Open_Cam", "Control_Command", ... */
    uint32_t result;          /* what the entry returned */
    int32_t board;            /* the board asked for, or the handle's; -1 unknown */
    uint32_t length;          /* Control_Command: frame length; Set_Timeouts: table length */
    uint32_t responseLength;  /* Control_Command: response buffer length */
    uint32_t timeout;         /* Control_Command: time-out in force on the handle;
                                 Set_Timeouts: first table entry */
    uint32_t kept;            /* bytes of frame[] filled */
    unsigned char frame[KX4SIM_FRAME_KEPT]; /* as handed over, before the driver
                                               completed the checksum */
} Kx4SimCall;

typedef uint32_t Kx4Sim_Control_Fn(uint32_t request, const char* setting, uint32_t index, uint32_t address,
                                   void* data, uint32_t size);

#ifdef __cplusplus
}
#endif
