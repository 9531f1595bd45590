// Binding of the camera maker's USB driver library, loaded at run time.
#pragma once

#include "camera/kx4_usb_api.h"
#include "platform/win32.h"

// A pointer is null when the library lacks that entry.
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

// Written only by LoadUsbDriverLibrary; freeing the library leaves it as it is.
extern UsbDriverEntryTable UsbDriverEntryPoints;

// 0 when "Kx4_Usb.dll" was loaded and all twelve entries were found, else 1.
// The library stays loaded even when entries are missing, its handle in
// *phModule, so that FreeUsbDriverLibrary releases it.
int LoadUsbDriverLibrary(HMODULE* phModule);

// Frees the library whose handle *phModule holds and clears it. Always 0.
int FreeUsbDriverLibrary(HMODULE* phModule);
