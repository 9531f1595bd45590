// The exception base in a program without the window layer: the report has no
// box to go to, so it goes to standard error.
#include "platform/file.h"
#include "platform/winuser.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ExceptionWithoutWindows, ReportGoesToStandardErrorWithoutAnyoneToAnswer)
{
    const CFileException e(CFileException::accessDenied, EACCES, "/tmp/image.hex");
    const std::string text = "access denied (" + std::string(std::strerror(EACCES)) + "): /tmp/image.hex";
    for (UINT type : {UINT(MB_OK), UINT(MB_YESNO | MB_ICONQUESTION), UINT(MB_RETRYCANCEL)}) {
        SCOPED_TRACE(type);
        testing::internal::CaptureStderr();
        const int answer = e.ReportError(type);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), text + "\n");
        EXPECT_EQ(answer, IDOK);
    }
}

TEST(ExceptionWithoutWindows, ErrorMessageCutToTheBuffer)
{
    const CFileException e(CFileException::endOfFile, -1, "/tmp/image.hex");
    char text[8];
    UINT help = 99;
    ASSERT_TRUE(e.GetErrorMessage(text, sizeof text, &help));
    EXPECT_STREQ(text, std::string(e.what()).substr(0, 7).c_str());
    EXPECT_EQ(help, 0u);
    EXPECT_FALSE(e.GetErrorMessage(text, 0));
    EXPECT_FALSE(e.GetErrorMessage(nullptr, sizeof text));
}

}  // namespace
