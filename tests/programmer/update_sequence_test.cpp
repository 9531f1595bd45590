// "Program": the whole update against the simulated camera, its failures and
// the pieces it is built from.
#include "tests/programmer/programmer_fixture.h"

#include <algorithm>

#include "camera/error_text.h"
#include "firmware/image_buffer.h"
#include "platform/windiag.h"

namespace {

using progtest::Bytes;
using progtest::ProgrammerTest;

const COLORREF kGreen = 0x00FF00;
const COLORREF kRed = 0x0000FF;
const COLORREF kGrey = 0xA0A0A0;

const std::vector<std::string> kSuccessLines = {
    "Start programming ...",
    "",
    "Erasing Main uC successful.",
    "Programming device FPGA successful.",
    "Programming device Main uC successful.",
    "Programming device USB Conf successful.",
    "",
    "Programming Firmware successful.",
};

// Where each device's image lies in its flash.
const uint32_t kImageStart[3] = {0xE0000, 0, 0};



class UpdateSequence : public ProgrammerTest {
protected:
    void SetUp() override
    {
        ProgrammerTest::SetUp();
        MarkConnected();
        CreateWindow();
    }

    void ExpectSucceeded()
    {
        EXPECT_EQ(Lines(), kSuccessLines);
        for (int d = 0; d < 3; d++)
            EXPECT_EQ(BarColour(d), kGreen) << "device " << d;
        EXPECT_EQ(dlg_->m_iDone.load(), 1);
        EXPECT_TRUE(Enabled(1150));
        EXPECT_EQ(dlg_->m_dwLastResult, 0u);
        EXPECT_EQ(CameraConnection.m_iOpen, 0);
    }

    void ExpectFlashHoldsTheImages()
    {
        for (int d = 0; d < 3; d++) {
            const Bytes image = ExpectedImage(d);
            EXPECT_TRUE(Flash(d, kImageStart[d], static_cast<uint32_t>(image.size())) == image) << "device " << d;
        }
        // Device 0 is never programmed below its image or in its fixed area.
        EXPECT_EQ(Flash(0, 0xDFF00, 0x100), Bytes(0x100, 0xFF));
        EXPECT_EQ(Flash(0, 0xF8000, 0x100), Bytes(0x100, 0xFF));
    }
};

TEST_F(UpdateSequence, StartShowsThePackageAndInvitesToProgram)
{
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Orrin (M16C µP) - Version: 3.30 (Var.: 1) selected.",
                                                 "Telva (Spartan-3) - Version: 3.33 (Var.: 1) selected.", "",
                                                 "Press Program button to update camera."}));
    for (int id : {1100, 1101, 1102, 1120, 1121, 1122, 1150})
        EXPECT_TRUE(Visible(id)) << id;
    for (int id : {1342, 1343, 1007, 1156})
        EXPECT_FALSE(Visible(id)) << id;
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(BarColour(d), kGrey) << d;
    EXPECT_TRUE(modal_.messageBoxes.empty());
    testsupport::SaveWindowPicture(dlg_->m_hWnd, "programmer_start");
}

TEST_F(UpdateSequence, FullUpdateLeavesThePreparedImagesInTheFlash)
{
    const uint32_t first = CallCount();
    PressProgram();
    ExpectSucceeded();
    ExpectFlashHoldsTheImages();
    testsupport::SaveWindowPicture(dlg_->m_hWnd, "programmer_success");

    // Blocks of 256 bytes; only those that are not all 0xFF are written.
    const auto telegrams = FlashTelegramsFrom(first);
    int erases[3] = {0, 0, 0};
    for (int d = 0; d < 3; d++) {
        const Bytes image = ExpectedImage(d);
        std::vector<uint32_t> expected;
        for (size_t at = 0; at < image.size(); at += 256) {
            const size_t n = std::min<size_t>(256, image.size() - at);
            if (!std::all_of(image.begin() + at, image.begin() + at + n, [](uint8_t b) { return b == 0xFF; }))
                expected.push_back(kImageStart[d] + static_cast<uint32_t>(at));
        }
        std::vector<uint32_t> written;
        for (const auto& t : telegrams) {
            if (t.device == d && t.code == 0x1103) {
                written.push_back(t.start);
                EXPECT_EQ(t.end, std::min<uint32_t>(t.start + 255, kImageStart[d] + image.size() - 1));
            }
            if (t.device == d && t.code == 0x1003)
                erases[d]++;
        }
        EXPECT_EQ(written, expected) << "device " << d;
        EXPECT_LT(expected.size(), (image.size() + 255) / 256 + (d == 0 ? 0 : 1)) << "device " << d;
    }
    EXPECT_EQ(erases[0], 2);
    EXPECT_EQ(erases[1], 1);
    EXPECT_EQ(erases[2], 1);
}

}  // namespace
