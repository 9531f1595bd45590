// GoogleTest main for tests of windows: an application on the offscreen
// platform unless the environment names another.
#include <cstdlib>

#include "platform/windiag.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::GuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
