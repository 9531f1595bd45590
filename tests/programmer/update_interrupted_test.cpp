// An update killed with SIGKILL in the middle of a device's programming, then
// run again to the end: the camera's flash must end as a clean update leaves
// it. The update to be killed runs in a fresh copy of this test program
// (DISABLED_UpdateToBeKilled) on a simulated camera whose flash lasts in a
// state folder; this test follows its telegram log and kills it once half of
// the device's blocks were answered.
#include "tests/programmer/programmer_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "camera/usb_driver.h"
#include "platform/clock.h"

extern char** environ;

namespace {

using progtest::Bytes;
using progtest::ProgrammerTest;

const char* const kDeviceOpen[3] = {"OPENCORVEX", "OPENZABEL", "code=0x5403"};

// Where the telegram log stands: the device being programmed (-1: none) and
// its blocks answered so far.
struct LogPosition {
    int device = -1;
    int blocks = 0;
    bool finished = false;  // device 2, the last one, was closed
};

// Reads the log as it grows, line by line.
class LogFollower {
public:
    explicit LogFollower(const std::string& path) : path_(path) {}

    const LogPosition& Poll()
    {
        if (!in_.is_open())
            in_.open(path_);
        if (!in_.is_open())
            return pos_;
        in_.clear();
        std::string piece;
        while (std::getline(in_, piece)) {
            if (in_.eof()) {
                // A line still being written.
                partial_ += piece;
                break;
            }
            Take(partial_ + piece);
            partial_.clear();
        }
        return pos_;
    }

private:
    void Take(const std::string& line)
    {
        if (line.compare(0, 15, "Control_Command") != 0)
            return;
        for (int d = 0; d < 3; d++) {
            if (line.find(kDeviceOpen[d]) != std::string::npos) {
                // The first open of device 0 is its erase before the reboot.
                pos_.device = d == 0 && mainOpens_++ == 0 ? -1 : d;
                pos_.blocks = 0;
            }
        }
        if (line.find("PROGFLASH") != std::string::npos && line.find("result=0x00000000") != std::string::npos)
            pos_.blocks++;
        if (line.find("CLOSEDEVICE") != std::string::npos || line.find("REBOOT") != std::string::npos) {
            pos_.finished = pos_.finished || pos_.device == 2;
            pos_.device = -1;
        }
    }

    std::string path_;
    std::ifstream in_;
    std::string partial_;
    LogPosition pos_;
    int mainOpens_ = 0;
};

class UpdateInterrupted : public ProgrammerTest {
protected:
    void SetUp() override
    {
        ProgrammerTest::SetUp();
        MarkConnected();
        CreateWindow();
    }

    // Starts the update in a copy of this program and kills it once the
    // device has had `blocks` blocks answered. The position the log shows then.
    LogPosition UpdateKilledAt(const std::string& stateDir, int device, int blocks)
    {
        const std::string log = stateDir + "/telegrams.log";
        std::remove(log.c_str());
        std::vector<std::string> env;
        for (char** e = environ; *e; e++)
            if (std::strncmp(*e, "KX4SIM_", 7) != 0)
                env.push_back(*e);
        env.push_back("KX4SIM_STATE_DIR=" + stateDir);
        env.push_back("KX4SIM_LOG=" + log);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe", filter = "--gtest_filter=UpdateInterrupted.DISABLED_UpdateToBeKilled",
                    disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {&self[0], &filter[0], &disabled[0], nullptr};
        // Its own report would read as this test's.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, "/proc/self/exe", &quiet, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&quiet);

        // Bounded: the child's whole update takes a few seconds at most.
        LogFollower follower(log);
        platform::SetClock(nullptr);
        const DWORD start = GetTickCount();
        int status = 0;
        bool exited = false;
        while (GetTickCount() - start < 60000) {
            const LogPosition& pos = follower.Poll();
            if (pos.device == device && pos.blocks >= blocks)
                break;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
        }
        platform::SetClock(&clock_);
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        return follower.Poll();
    }
};

// The copy answers each telegram a little late, so that the test that follows
// its log can kill it where it is meant to even on an idle machine.
Control_Command_Fn* g_unpacedControlCommand = nullptr;

uint32_t PacedControlCommand(void* handle, const void* frame, uint32_t length, void* response,
                             uint32_t responseLength)
{
    const uint32_t result = g_unpacedControlCommand(handle, frame, length, response, responseLength);
    usleep(1000);
    return result;
}

TEST_F(UpdateInterrupted, DISABLED_UpdateToBeKilled)
{
    if (nice(19) == -1)
        std::perror("nice");
    g_unpacedControlCommand = UsbDriverEntryPoints.Control_Command;
    UsbDriverEntryPoints.Control_Command = &PacedControlCommand;
    PressProgram();
    UsbDriverEntryPoints.Control_Command = g_unpacedControlCommand;
}

TEST_F(UpdateInterrupted, KilledInTheMiddleOfEachDeviceThenRunAgain)
{
    // A clean update in memory: its flash and the blocks each device gets.
    const uint32_t first = CallCount();
    PressProgram();
    ASSERT_EQ(dlg_->m_iDone.load(), 1);
    dlg_->m_iDone = 0;
    const std::vector<Bytes> clean = AllFlash();
    int writes[3] = {0, 0, 0};
    for (const auto& t : FlashTelegramsFrom(first))
        if (t.code == 0x1103 && t.device >= 0)
            writes[t.device]++;

    for (int device : {1, 0, 2}) {
        SCOPED_TRACE("killed while programming device " + std::to_string(device));
        testsupport::TempDir dir;
        // The copy may outrun the log; then it is killed earlier, after its
        // first block, next time.
        LogPosition killed;
        for (int attempt = 0; attempt < 8; attempt++) {
            killed = UpdateKilledAt(dir.path(), device, attempt == 0 ? writes[device] / 2 : 1);
            if (killed.device == device)
                break;
        }
        ASSERT_EQ(killed.device, device) << "the update was never caught while programming the device";
        ASSERT_GE(killed.blocks, 1);
        ASSERT_FALSE(killed.finished);

        // The camera as the killed update left it, then the update to the end.
        Set("KX4SIM_STATE_DIR=" + dir.path());
        EXPECT_FALSE(AllFlash() == clean) << "the killed update seems to have ended";
        PressProgram();
        EXPECT_EQ(dlg_->m_iDone.load(), 1);
        dlg_->m_iDone = 0;
        EXPECT_TRUE(AllFlash() == clean) << "the flash differs from a clean update's";
        Set("KX4SIM_STATE_DIR=");
        const std::string saved = testsupport::ReadFileBytes(dir.File("device" + std::to_string(device) + ".bin"));
        EXPECT_TRUE(saved == std::string(clean[device].begin(), clean[device].end())) << "the state folder";
    }
}

}  // namespace
