/*
 * Loads the camera maker's USB driver library at run time and fills the global entry table by
 * looking up each export by name through a cast helper. LoadUsbDriverLibrary stores the module
 * handle for the caller, and FreeUsbDriverLibrary later releases it through that same handle
 * variable.
 */
#include "camera/usb_driver.h"

UsbDriverEntryTable UsbDriverEntryPoints;

namespace {

// Goes through void (*)(), the one function type that converts to every other
// without a cast-function-type warning.
template <typename Fn>
void BindEntry(HMODULE hModule, LPCSTR pszName, Fn*& pEntry, BOOL& bMissing)
{
    // A name the library does not export yields null; the slot is left null and bMissing is
    // raised, but earlier and later lookups still go ahead.
    FARPROC pProc = GetProcAddress(hModule, pszName);
    pEntry = reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(pProc));
    if (pEntry == nullptr)
        bMissing = TRUE;
}

}  // namespace

int LoadUsbDriverLibrary(HMODULE* phModule)
{
    // On a failed load *phModule is not touched and no entry is written.
    HMODULE hModule = LoadLibraryA("Kx4_Usb.dll");
    if (hModule == nullptr)
        return 1;
    *phModule = hModule;

    // Every entry is looked up, even after one is missing.
    BOOL bMissing = FALSE;
    UsbDriverEntryTable& t = UsbDriverEntryPoints;
    BindEntry(hModule, "Open_Cam", t.Open_Cam, bMissing);
    BindEntry(hModule, "Get_Camera_Error", t.Get_Camera_Error, bMissing);
    BindEntry(hModule, "Check_Device_Availability", t.Check_Device_Availability, bMissing);
    BindEntry(hModule, "Open_Cam_Ext", t.Open_Cam_Ext, bMissing);
    BindEntry(hModule, "Close_Cam", t.Close_Cam, bMissing);
    BindEntry(hModule, "Get_Generation_Count", t.Get_Generation_Count, bMissing);
    BindEntry(hModule, "Get_Pending_Buffer", t.Get_Pending_Buffer, bMissing);
    BindEntry(hModule, "Get_Image_Queued", t.Get_Image_Queued, bMissing);
    BindEntry(hModule, "Set_Image_Buffer", t.Set_Image_Buffer, bMissing);
    BindEntry(hModule, "Cancel_Images", t.Cancel_Images, bMissing);
    BindEntry(hModule, "Control_Command", t.Control_Command, bMissing);
    BindEntry(hModule, "Set_Timeouts", t.Set_Timeouts, bMissing);
    // 1 when any of the twelve entries is null, even though the library stays loaded and its
    // handle is already in *phModule.
    return bMissing ? 1 : 0;
}

int FreeUsbDriverLibrary(HMODULE* phModule)
{
    // A null handle is skipped, so a second call only clears the handle again and returns 0.
    if (*phModule != nullptr)
        FreeLibrary(*phModule);
    *phModule = nullptr;
    return 0;
}
