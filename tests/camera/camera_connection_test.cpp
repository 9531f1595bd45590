/*
 * Checks how CCameraConnection opens, retries, closes, counts boards and sends telegrams against
 * the simulated driver. Each test configures the simulator through Set and calls the connection.
 * It then compares the driver entries the simulator recorded, read back with CallsFrom and joined
 * by Entries, against the expected sequence. Time-out tests also read the fixture's virtual clock
 * to show that retries run back to back. The last test runs in a death-test child so it can end
 * the process and check the exit code.
 */
#include "tests/camera/sim_fixture.h"

#include <cstdlib>
#include <cstring>

namespace {

using camtest::Entries;

const uint32_t NO_CAMERA = 0x80312001;  // the simulated driver's "no camera connected"

class CameraConnectionTest : public camtest::SimulatedCameraTest {};

TEST_F(CameraConnectionTest, OpenWithoutTimeOutTriesOnceMoreAfterAFailure)
{
    // One failed Open_Cam, then success: a zero time-out still allows a second attempt, and that
    // attempt succeeds.
    Set("KX4SIM_OPEN_FAILURES=1");
    EXPECT_EQ(cam.Open(0, 0), 0u);
    EXPECT_EQ(cam.m_iOpen, 1);
    EXPECT_NE(cam.m_hCamera, nullptr);
    // The close between the attempts finds nothing open and calls nothing.
    EXPECT_EQ(Entries(CallsFrom(0)), "Open_Cam Open_Cam");
}

TEST_F(CameraConnectionTest, OpenWithoutTimeOutGivesUpAfterTwoAttempts)
{
    // Two failures use up both attempts, so the driver's code comes back and nothing stays open.
    Set("KX4SIM_OPEN_FAILURES=2");
    EXPECT_EQ(cam.Open(0, 0), NO_CAMERA);
    EXPECT_EQ(cam.m_iOpen, 0);
    EXPECT_EQ(Entries(CallsFrom(0)), "Open_Cam Open_Cam");
}

TEST_F(CameraConnectionTest, OpenWithTimeOutRepeatsWithoutPauseUntilItSucceeds)
{
    // Three failures, then a success inside a 20000 time-out: four Open_Cam calls, with no
    // sleeping between them.
    Set("KX4SIM_OPEN_FAILURES=3");
    EXPECT_EQ(cam.Open(0, 20000), 0u);
    EXPECT_EQ(cam.m_iOpen, 1);
    EXPECT_EQ(CallCount(), 4u);
    EXPECT_EQ(clock_.TotalSleptMs(), 0u);
}

TEST_F(CameraConnectionTest, OpenWithTimeOutAndNoCameraEndsWithTheLastCode)
{
    Set("KX4SIM_BOARDS=none");
    // The elapsed ticks reach the 2000 time-out while the sleep total stays 0, so the attempts run
    // back to back, more than 100 of them, and every one is Open_Cam.
    const DWORD start = GetTickCount();
    EXPECT_EQ(cam.Open(0, 2000), NO_CAMERA);
    EXPECT_GE(GetTickCount() - start, 2000u);
    EXPECT_EQ(cam.m_iOpen, 0);
    EXPECT_EQ(cam.m_hCamera, nullptr);
    EXPECT_GT(CallCount(), 100u);
    EXPECT_EQ(clock_.TotalSleptMs(), 0u);
    for (const Kx4SimCall& c : CallsFrom(0))
        ASSERT_STREQ(c.entry, "Open_Cam");
}

TEST_F(CameraConnectionTest, OpenWhoseTimeOutHasPassedAfterTheFirstAttemptTriesOnce)
{
    Set("KX4SIM_BOARDS=none");
    clock_.SetStepPerRead(5000);  // every reading of the clock finds 5 s gone
    // The first reading after the attempt already exceeds the 2000 time-out, so no second Open_Cam
    // is made.
    EXPECT_EQ(cam.Open(0, 2000), NO_CAMERA);
    EXPECT_EQ(CallCount(), 1u);
    EXPECT_EQ(cam.m_iOpen, 0);
}

TEST_F(CameraConnectionTest, OpenOnAnOpenConnectionClosesItFirst)
{
    ASSERT_EQ(cam.Open(0, 0), 0u);
    HANDLE first = cam.m_hCamera;
    // A second Open on a held camera issues Close_Cam before its own Open_Cam and ends with a
    // different handle.
    ASSERT_EQ(cam.Open(0, 2000), 0u);
    EXPECT_NE(cam.m_hCamera, first);
    EXPECT_EQ(cam.m_iOpen, 1);
    EXPECT_EQ(Entries(CallsFrom(0)), "Open_Cam Close_Cam Open_Cam");
}

TEST_F(CameraConnectionTest, CloseHandsOnTheDriverCodeAndAlwaysClears)
{
    EXPECT_EQ(cam.Close(), 0u);  // nothing open: no call
    EXPECT_EQ(CallCount(), 0u);
    EXPECT_EQ(cam.m_iOpen, 0);

    ASSERT_EQ(cam.Open(0, 0), 0u);
    Set("KX4SIM_FAULTS=Close_Cam=0x80312015");
    // Close returns the driver's failure code, yet it still clears m_iOpen and the handle.
    EXPECT_EQ(cam.Close(), 0x80312015u);
    EXPECT_EQ(cam.m_iOpen, 0);
    EXPECT_EQ(cam.m_hCamera, nullptr);
}

int CountOf(const std::vector<Kx4SimCall>& calls, const char* entry)
{
    int n = 0;
    for (const Kx4SimCall& c : calls)
        n += strcmp(c.entry, entry) == 0;
    return n;
}

TEST_F(CameraConnectionTest, CountCameras)
{
    // The cases expect CountCameras to open board 0, then ask boards from 9 downward until one
    // answers, returning that board plus one and keeping board 0 open. With boards 0,3 it asks
    // boards 9 to 3 (7 calls) and returns 4. With only board 0, all nine asks fail, board 0 is
    // closed and 0 comes back.
    struct Case {
        const char* boards;
        int count;
        int openAfter;
        int boardsAsked;  // Check_Device_Availability calls, from board 9 down
        int closes;
    } cases[] = {
        {"none", 0, 0, 0, 0},
        {"3", 0, 0, 0, 0},     // board 0 does not answer
        {"0", 0, 0, 9, 1},
        {"0,3", 4, 1, 7, 0},
        {"0,1,9", 10, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boards);
        // Each case starts with nothing open and an empty record of calls.
        cam.Close();
        control(KX4SIM_RESET, nullptr, 0, 0, nullptr, 0);
        Set(std::string("KX4SIM_BOARDS=") + c.boards);
        EXPECT_EQ(cam.CountCameras(), c.count);
        EXPECT_EQ(cam.m_iOpen, c.openAfter);
        EXPECT_EQ(cam.m_hCamera != nullptr, c.openAfter == 1);
        std::vector<Kx4SimCall> calls = CallsFrom(0);
        EXPECT_EQ(CountOf(calls, "Check_Device_Availability"), c.boardsAsked);
        EXPECT_EQ(CountOf(calls, "Close_Cam"), c.closes);
        // Every Check_Device_Availability call must name the next lower board, starting at 9.
        int board = 9;
        for (const Kx4SimCall& call : calls) {
            if (strcmp(call.entry, "Check_Device_Availability") == 0) {
                EXPECT_EQ(call.board, board--);
            }
        }
    }
}

TEST_F(CameraConnectionTest, DestructorClosesOnlyAHeldCamera)
{
    {
        // An idle connection's destructor makes no driver call; a held one closes the camera, and
        // that close succeeds.
        CCameraConnection idle;
    }
    EXPECT_EQ(CallCount(), 0u);
    {
        CCameraConnection held;
        ASSERT_EQ(held.Open(0, 0), 0u);
    }
    EXPECT_EQ(Entries(CallsFrom(0)), "Open_Cam Close_Cam");
    EXPECT_EQ(Call(1).result, 0u);
}

TEST_F(CameraConnectionTest, SendTelegramSetsTheTimeOutAndReturnsTheCommandCode)
{
    ASSERT_EQ(cam.Open(0, 0), 0u);
    // A failing Set_Timeouts is ignored; Control_Command's code comes back.
    Set("KX4SIM_FAULTS=Set_Timeouts=0x80312007");
    BYTE frame[5] = {0x10, 0x01, 5, 0, 0};
    BYTE response[23] = {};
    EXPECT_EQ(cam.SendTelegram(frame, sizeof(frame), response, sizeof(response), 1234), 0u);
    std::vector<Kx4SimCall> calls = CallsFrom(1);
    ASSERT_EQ(Entries(calls), "Set_Timeouts Control_Command");
    // The time-out passed to SendTelegram is what reaches Set_Timeouts.
    EXPECT_EQ(calls[0].timeout, 1234u);
    EXPECT_EQ(calls[0].length, 4u);

    // When Control_Command fails, its code is what SendTelegram returns.
    Set("KX4SIM_FAULTS=Control_Command=0x10000002");
    EXPECT_EQ(cam.SendTelegram(frame, sizeof(frame), response, sizeof(response), 50), 0x10000002u);
}

}  // namespace

namespace {

// The one connection is constructed before the driver library is loaded, so at
// exit the library is torn down first and the connection's destructor then
// closes a camera that is still held. That must end the program cleanly.
void ExitWithCameraStillOpen()
{
    static CCameraConnection connection;
    connection.m_hDriverLibrary = nullptr;
    // A setup failure ends with _Exit(3), which skips exit handlers, so only the path through
    // std::exit and the static destructor can give exit code 0.
    if (LoadUsbDriverLibrary(&connection.m_hDriverLibrary) != 0 || connection.Open(0, 0) != 0)
        std::_Exit(3);
    std::exit(0);
}

TEST(CameraConnectionAtExit, ClosingAfterTheLibraryWasTornDownEndsCleanly)
{
    // The threadsafe style runs the child from a fresh start of the test binary, so the static
    // connection and the library load belong to the child alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithCameraStillOpen(), testing::ExitedWithCode(0), "");
}

}  // namespace
