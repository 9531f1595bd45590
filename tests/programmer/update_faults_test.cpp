// "Program" with a fault at one telegram of the update: a transport error or a
// camera code at exactly that call. A failed step must never end in success:
// no success line, the done flag 0, the failing device named and its bar red,
// "Program" enabled and the connection closed; and an update right after,
// without the fault, must leave the flash exactly as a clean update does.
// A fault at a reboot, whose result the sequence does not look at, must leave
// the update successful.
// A camera unplugged at a telegram (every call from there on fails) and a
// camera that never opens end the same way, in bounded time under the
// virtual clock.
// UpdateFaults.SampleOfTelegrams takes the first, a middle and the last block
// write of each device and the first telegram of each other kind;
// scripts/fault-sweep runs DISABLED_EveryTelegram, which takes them all.
#include "tests/programmer/programmer_fixture.h"

#include <cstdio>
#include <map>
#include <random>
#include <set>

namespace {

using progtest::Bytes;
using progtest::ProgrammerTest;

const COLORREF kGreen = 0x00FF00;
const COLORREF kRed = 0x0000FF;

const uint16_t kOpenCodes[3] = {0x0303, 0x0C03, 0x5403};
const uint16_t kProgFlash = 0x1103;
const uint16_t kReboot = 0x1704;
const uint16_t kGetCameraType = 0x0110;

// A transport error of the driver and a refusal of the camera.
const uint32_t kFaultCodes[] = {0x10000002, 0x80031057};

// One telegram of a clean update: its place among the driver's
// Control_Command calls (from 1) and the device whose step sent it.
struct Telegram {
    uint32_t number;
    uint16_t code;
    int device;  // -1: a reboot between the steps
};

struct SweepFigures {
    int runs = 0;
    int failuresReported = 0;
    int successesKept = 0;
    int recoveries = 0;
};

class UpdateFaults : public ProgrammerTest {
protected:
    void SetUp() override
    {
        ProgrammerTest::SetUp();
        MarkConnected();
        CreateWindow();
    }

    // The clean update, the telegrams it sends and the flash it leaves.
    std::vector<Telegram> CleanUpdate()
    {
        const uint32_t first = CallCount();
        PressProgram();
        EXPECT_EQ(dlg_->m_iDone.load(), 1);
        dlg_->m_iDone = 0;
        clean_ = AllFlash();

        std::vector<Telegram> telegrams;
        uint32_t number = 0;
        int device = -1;
        for (const Kx4SimCall& call : CallsFrom(first)) {
            if (std::string(call.entry) != "Control_Command")
                continue;
            const uint16_t code = static_cast<uint16_t>(call.frame[0] | (call.frame[1] << 8));
            for (int d = 0; d < 3; d++)
                if (code == kOpenCodes[d])
                    device = d;
            // Device 2's step asks for the serial number before it opens the device.
            if (code == kGetCameraType)
                device = 2;
            telegrams.push_back({++number, code, code == kReboot && device < 0 ? -1 : device});
            if (code == kReboot)
                device = -1;
        }
        return telegrams;
    }

    bool HasLine(const std::string& prefix)
    {
        for (const std::string& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    // The success line, the done flag, three green bars and the flash of a clean update.
    bool UpdateSucceeded(const std::string& what)
    {
        bool ok = HasLine("Programming Firmware successful.") && dlg_->m_iDone.load() == 1;
        for (int d = 0; d < 3; d++)
            ok = ok && BarColour(d) == kGreen;
        const bool flashRight = AllFlash() == clean_;
        EXPECT_TRUE(ok) << what << ": no successful update";
        EXPECT_TRUE(flashRight) << what << ": the flash differs from a clean update's";
        dlg_->m_iDone = 0;
        return ok && flashRight;
    }

    // One update with the fault, then one without.
    void RunWithFault(const Telegram& t, uint32_t code, SweepFigures& figures)
    {
        char what[96];
        std::snprintf(what, sizeof(what), "telegram %u (0x%04x) failing with 0x%08x", t.number, t.code, code);
        char rule[64];
        std::snprintf(rule, sizeof(rule), "KX4SIM_FAULTS=Control_Command:%u=0x%08x", t.number, code);
        Set(rule);
        PressProgram();
        figures.runs++;
        EXPECT_TRUE(Enabled(1150)) << what;
        EXPECT_EQ(CameraConnection.m_iOpen, 0) << what;
        // The sequence does not look at what a reboot answered.
        const bool mustFail = t.code != kReboot;
        if (mustFail) {
            const std::string name = DeviceNames[t.device].GetString();
            const bool reported = !HasLine("Programming Firmware successful.") && dlg_->m_iDone.load() == 0 &&
                                  HasLine("Error programming device " + name + ": ") && BarColour(t.device) == kRed;
            EXPECT_TRUE(reported) << what << ", device " << name;
            figures.failuresReported += reported;
        } else {
            figures.successesKept += UpdateSucceeded(what);
        }

        Set("KX4SIM_FAULTS=");
        PressProgram();
        figures.recoveries += UpdateSucceeded(std::string(what) + ", then without it");
    }

    // The failure as the user sees it, whichever device it hit.
    void ExpectFailureReported(const std::string& what)
    {
        EXPECT_FALSE(HasLine("Programming Firmware successful.")) << what;
        EXPECT_EQ(dlg_->m_iDone.load(), 0) << what;
        EXPECT_TRUE(HasLine("Error programming device ")) << what;
        int red = 0;
        for (int d = 0; d < 3; d++)
            red += BarColour(d) == kRed;
        EXPECT_EQ(red, 1) << what;
        EXPECT_TRUE(Enabled(1150)) << what;
        EXPECT_EQ(CameraConnection.m_iOpen, 0) << what;
    }

    std::vector<Bytes> clean_;
};

TEST_F(UpdateFaults, CameraUnpluggedAtARandomTelegram)
{
    const std::vector<Telegram> telegrams = CleanUpdate();
    // Unplugged after the last device was closed, the update has nothing left to fail.
    uint32_t lastClose = 0;
    for (const Telegram& t : telegrams)
        if (t.code == 0x0003)
            lastClose = t.number;
    std::mt19937 random(13);
    std::uniform_int_distribution<uint32_t> pick(1, lastClose);
    for (int i = 0; i < 4; i++) {
        const uint32_t n = pick(random);
        const std::string what = "unplugged at telegram " + std::to_string(n);
        const uint64_t before = clock_.Peek();
        Set("KX4SIM_FAULTS=Control_Command:" + std::to_string(n) + "+=0x80312015");
        PressProgram();
        ExpectFailureReported(what);
        EXPECT_LT(clock_.Peek() - before, 600000u) << what << ": the failure took too long";
        Set("KX4SIM_FAULTS=");
        PressProgram();
        EXPECT_TRUE(UpdateSucceeded(what + ", plugged in again"));
    }
}

TEST_F(UpdateFaults, CameraThatNeverOpensTimesOut)
{
    CleanUpdate();
    Set("KX4SIM_OPEN_FAILURES=100000000");
    const uint64_t before = clock_.Peek();
    PressProgram();
    ExpectFailureReported("no camera opens");
    EXPECT_TRUE(HasLine("Erasing Orrin failed!"));
    // The erase's open waited its 20 s; nothing waited without end.
    EXPECT_GE(clock_.Peek() - before, 20000u);
    EXPECT_LT(clock_.Peek() - before, 600000u);
    Set("KX4SIM_OPEN_FAILURES=0");
    PressProgram();
    EXPECT_TRUE(UpdateSucceeded("the camera opens again"));
}

TEST_F(UpdateFaults, SampleOfTelegrams)
{
    const std::vector<Telegram> telegrams = CleanUpdate();
    ASSERT_GT(telegrams.size(), 100u);
    std::map<int, std::vector<Telegram>> writes;
    std::set<std::pair<uint16_t, int>> kinds;
    std::vector<Telegram> sample;
    for (const Telegram& t : telegrams) {
        if (t.code == kProgFlash)
            writes[t.device].push_back(t);
        else if (kinds.insert({t.code, t.device}).second)
            sample.push_back(t);
    }
    ASSERT_EQ(writes.size(), 3u);
    for (auto& [device, list] : writes) {
        sample.push_back(list.front());
        sample.push_back(list[list.size() / 2]);
        sample.push_back(list.back());
    }
    SweepFigures figures;
    for (const Telegram& t : sample)
        for (uint32_t code : kFaultCodes)
            RunWithFault(t, code, figures);
}

TEST_F(UpdateFaults, DISABLED_EveryTelegram)
{
    const std::vector<Telegram> telegrams = CleanUpdate();
    SweepFigures figures;
    int blockWrites = 0;
    for (const Telegram& t : telegrams) {
        blockWrites += t.code == kProgFlash;
        for (uint32_t code : kFaultCodes)
            RunWithFault(t, code, figures);
    }
    std::printf("telegrams in a clean update: %zu (%d block writes)\n", telegrams.size(), blockWrites);
    std::printf("runs with a fault: %d\n", figures.runs);
    std::printf("failures reported as the device's failure: %d\n", figures.failuresReported);
    std::printf("faults at a reboot that left the update successful: %d\n", figures.successesKept);
    std::printf("updates right after that left the flash as a clean one: %d\n", figures.recoveries);
}

}  // namespace
