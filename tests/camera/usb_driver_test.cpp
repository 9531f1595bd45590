#include "camera/usb_driver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each table place with the library symbol that belongs in it, in table order.
struct NamedEntry {
    const char* name;
    void* (*get)();
};

#define ENTRY(n) {#n, [] { return reinterpret_cast<void*>(UsbDriverEntryPoints.n); }}
const NamedEntry Entries[] = {
    ENTRY(Get_Camera_Error),   ENTRY(Check_Device_Availability), ENTRY(Open_Cam),
    ENTRY(Open_Cam_Ext),       ENTRY(Close_Cam),                 ENTRY(Get_Generation_Count),
    ENTRY(Get_Pending_Buffer), ENTRY(Get_Image_Queued),          ENTRY(Set_Image_Buffer),
    ENTRY(Cancel_Images),      ENTRY(Control_Command),           ENTRY(Set_Timeouts),
};
#undef ENTRY

void* Symbol(HMODULE h, const char* name) { return reinterpret_cast<void*>(GetProcAddress(h, name)); }

TEST(UsbDriverBinding, CompleteLibraryBindsEveryEntryToItsSymbol)
{
    HMODULE hModule = nullptr;
    ASSERT_EQ(LoadUsbDriverLibrary(&hModule), 0);
    ASSERT_NE(hModule, nullptr);
    for (const NamedEntry& e : Entries) {
        SCOPED_TRACE(e.name);
        EXPECT_NE(e.get(), nullptr);
        EXPECT_EQ(e.get(), Symbol(hModule, e.name));
    }

    EXPECT_EQ(FreeUsbDriverLibrary(&hModule), 0);
    EXPECT_EQ(hModule, nullptr);
    // Freeing leaves the table as it was.
    for (const NamedEntry& e : Entries)
        EXPECT_NE(e.get(), nullptr) << e.name;
}

TEST(UsbDriverBinding, FreeingAnEmptySlotDoesNothing)
{
    HMODULE hModule = nullptr;
    EXPECT_EQ(FreeUsbDriverLibrary(&hModule), 0);
    EXPECT_EQ(hModule, nullptr);

    ASSERT_EQ(LoadUsbDriverLibrary(&hModule), 0);
    EXPECT_EQ(FreeUsbDriverLibrary(&hModule), 0);
    EXPECT_EQ(FreeUsbDriverLibrary(&hModule), 0);  // freed before
    EXPECT_EQ(hModule, nullptr);
}

// The binding with one entry missing: every other entry is still looked up
// and bound, and the library stays loaded.
void ExpectElevenEntriesWithout(const char* missing)
{
    HMODULE hModule = nullptr;
    EXPECT_EQ(LoadUsbDriverLibrary(&hModule), 1);
    ASSERT_NE(hModule, nullptr);
    ASSERT_EQ(Symbol(hModule, missing), nullptr) << "the library on LD_LIBRARY_PATH lacks " << missing;
    for (const NamedEntry& e : Entries) {
        SCOPED_TRACE(e.name);
        if (strcmp(e.name, missing) == 0) {
            EXPECT_EQ(e.get(), nullptr);
        } else {
            EXPECT_NE(e.get(), nullptr);
            EXPECT_EQ(e.get(), Symbol(hModule, e.name));
        }
    }

    EXPECT_EQ(FreeUsbDriverLibrary(&hModule), 0);
    EXPECT_EQ(hModule, nullptr);
}

// Run by their own test entries: with LD_LIBRARY_PATH at a build without
// Set_Timeouts (the table's last entry) or without Get_Camera_Error (its
// first), and from a folder that holds no driver library at all.
TEST(DISABLED_BindingIncompleteLibrary, ElevenEntriesWithoutTheLast)
{
    ExpectElevenEntriesWithout("Set_Timeouts");
}

TEST(DISABLED_BindingIncompleteEarlyLibrary, ElevenEntriesWithoutTheFirst)
{
    ExpectElevenEntriesWithout("Get_Camera_Error");
}

TEST(DISABLED_BindingNoLibrary, FailsAndLeavesSlotAndTableEmpty)
{
    HMODULE hModule = nullptr;
    EXPECT_EQ(LoadUsbDriverLibrary(&hModule), 1);
    EXPECT_EQ(hModule, nullptr);
    for (const NamedEntry& e : Entries)
        EXPECT_EQ(e.get(), nullptr) << e.name;
    EXPECT_EQ(FreeUsbDriverLibrary(&hModule), 0);
    EXPECT_EQ(hModule, nullptr);
}

}  // namespace
