// Binding of the camera maker's USB driver library, loaded at run time.
#pragma once

#include "camera/kx4_usb_api.h"
#include "platform/win32.h"

// Written only by LoadUsbDriverLibrary; freeing the library leaves it as it is.
extern UsbDriverEntryTable UsbDriverEntryPoints;

// 0 when "Kx4_Usb.dll" was loaded and all twelve entries were found, else 1.
// The library stays loaded even when entries are missing, its handle in
// *phModule, so that FreeUsbDriverLibrary releases it.
int LoadUsbDriverLibrary(HMODULE* phModule);

// Frees the library whose handle *phModule holds and clears it. Always 0.
int FreeUsbDriverLibrary(HMODULE* phModule);
