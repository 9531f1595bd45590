// Call forms of the twelve entry points of the camera maker's USB driver
// library "Kx4_Usb.dll". The camera link binds them at run time; the simulated
// driver library defines them. Self-contained on purpose: the simulated driver
// includes nothing else of ours.
#pragma once

#include <stdint.h>

// The calling convention of library functions; empty on this platform.
// Identical to the definition in platform/win32.h, so either may come first.
#ifndef WINAPI
#define WINAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Entries the system calls. Every result is a 32-bit code, 0 = success.

// Fills *cameraHandle with a handle valid for the calls below.
typedef uint32_t WINAPI Open_Cam_Fn(int32_t board, void** cameraHandle);
// Releases the camera; the caller clears its handle field itself.
typedef uint32_t WINAPI Close_Cam_Fn(void** cameraHandle);
// 0 when a camera answers at that board number.
typedef uint32_t WINAPI Check_Device_Availability_Fn(int32_t board);
// Sends one telegram and puts the camera's response into the buffer.
typedef uint32_t WINAPI Control_Command_Fn(void* cameraHandle, const void* frame, uint32_t frameLength,
                                           void* response, uint32_t responseLength);
// A table of time-outs in milliseconds; length in bytes.
typedef uint32_t WINAPI Set_Timeouts_Fn(void* cameraHandle, const uint32_t* timeouts, uint32_t length);

// Entries that are bound but never called.

// The last error code the driver recorded for the handle.
typedef uint32_t WINAPI Get_Camera_Error_Fn(void* cameraHandle, uint32_t* lastError);
// As Open_Cam, with options.
typedef uint32_t WINAPI Open_Cam_Ext_Fn(int32_t board, void** cameraHandle, uint32_t options);
// How often the camera behind the handle has started since the driver was loaded.
typedef uint32_t WINAPI Get_Generation_Count_Fn(void* cameraHandle, uint32_t* count);
// Image transfer.
typedef uint32_t WINAPI Get_Pending_Buffer_Fn(void* cameraHandle, void** buffer);
typedef uint32_t WINAPI Get_Image_Queued_Fn(void* cameraHandle, void* buffer, uint32_t length);
typedef uint32_t WINAPI Set_Image_Buffer_Fn(void* cameraHandle, void* buffer, uint32_t length);
typedef uint32_t WINAPI Cancel_Images_Fn(void* cameraHandle);

// The twelve entries in the driver's table order. A pointer is null when the
// library lacks that entry.
struct UsbDriverEntryTable {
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
};

#ifdef __cplusplus
}
#endif
