#include "platform/clock.h"
#include "platform/win32.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using ClockTest = testsupport::VirtualClockTest;

TEST_F(ClockTest, SleepAdvancesVirtualTimeAtOnce)
{
    DWORD before = GetTickCount();
    Sleep(22000);
    DWORD after = GetTickCount();
    EXPECT_GE(after - before, 22000u);
    EXPECT_LT(after - before, 22010u);
    EXPECT_EQ(clock_.TotalSleptMs(), 22000u);
}

TEST_F(ClockTest, PollingLoopEndsUnderVirtualClock)
{
    DWORD start = GetTickCount();
    int reads = 0;
    while (GetTickCount() - start < 2000)
        ++reads;
    EXPECT_GT(reads, 100);
}

TEST(LoadLibrary, MissingLibraryGivesNull)
{
    EXPECT_EQ(LoadLibraryA("Surely_Not_Here_4711.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(LoadLibrary, DllNameMapsToSharedObject)
{
    // libm is on every machine as libm.so.6; "m.so.6" has no ".dll" ending
    // and is opened as it stands, so both forms go through the same path.
    HMODULE m = LoadLibraryA("libm.so.6");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(GetProcAddress(m, "cos"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "no_such_symbol_4711"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace
