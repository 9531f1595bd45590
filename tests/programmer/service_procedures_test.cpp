// The service procedures of the programmer window against the simulated
// camera: the hardware-version block, the read-back into an Intel HEX file,
// the verify and the configuration file.
#include "tests/programmer/programmer_fixture.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera/error_text.h"
#include "firmware/image_buffer.h"
#include "firmware/image_file.h"
#include "platform/windiag.h"

namespace {

using progtest::Bytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

const COLORREF kGreen = 0x00FF00;
const COLORREF kRed = 0x0000FF;

const WORD kOpenCodes[3] = {0x0303, 0x0C03, 0x5403};
const char* const kNames[3] = {"Main uC", "FPGA", "USB Conf"};

WORD CodeOf(const Kx4SimCall& call) { return static_cast<WORD>(call.frame[0] | (call.frame[1] << 8)); }

DWORD DwordAt(const Kx4SimCall& call, int offset)
{
    const unsigned char* p = call.frame + offset;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class ServiceProcedures : public progtest::ProgrammerTest {
protected:
    void SetUp() override
    {
        ProgrammerTest::SetUp();
        CreateWindow();
        MarkConnected();
    }

    void Command(int id) { dlg_->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }

    // The telegrams sent since call number first.
    std::vector<Kx4SimCall> TelegramsFrom(uint32_t first)
    {
        std::vector<Kx4SimCall> out;
        for (const Kx4SimCall& c : CallsFrom(first))
            if (std::string(c.entry) == "Control_Command")
                out.push_back(c);
        return out;
    }

    static std::vector<WORD> Codes(const std::vector<Kx4SimCall>& telegrams)
    {
        std::vector<WORD> codes;
        for (const Kx4SimCall& c : telegrams)
            codes.push_back(CodeOf(c));
        return codes;
    }

    static std::vector<Kx4SimCall> Only(const std::vector<Kx4SimCall>& telegrams, WORD code)
    {
        std::vector<Kx4SimCall> out;
        for (const Kx4SimCall& c : telegrams)
            if (CodeOf(c) == code)
                out.push_back(c);
        return out;
    }

    void PutFlash(uint32_t device, uint32_t address, Bytes bytes)
    {
        ASSERT_EQ(control_(KX4SIM_PUT_FLASH, nullptr, device, address, bytes.data(),
                           static_cast<uint32_t>(bytes.size())),
                  0u);
    }

    // The whole update with the embedded package, as "Program" runs it.
    void FullUpdate()
    {
        PressProgram();
        ASSERT_EQ(dlg_->m_iDone.load(), 1) << "the update did not succeed";
        for (int d = 0; d < 3; d++)
            dlg_->SetDeviceState(d, DEVICE_STATE_IDLE);
        dlg_->ClearMessageList();
    }

    void ExpectClosed()
    {
        EXPECT_EQ(CameraConnection.m_iOpen, 0);
        EXPECT_EQ(CameraConnection.m_hCamera, nullptr);
    }

    std::string EditText(int id)
    {
        CString text;
        dlg_->GetDlgItem(id)->GetWindowText(text);
        return text.str();
    }

    TempDir dir_;
};

// ---------------------------------------------------------------- hardware versions

TEST_F(ServiceProcedures, HardwareVersionWritesCarryRecordNumbersNAndNPlusOne)
{
    dlg_->ClearMessageList();
    const uint32_t first = CallCount();
    Command(1157);  // both fields as after construction
    dlg_->m_iHardwareVersion = 0x12345;  // only the low 16 bits go into the block
    Command(1157);

    const std::vector<Kx4SimCall> telegrams = TelegramsFrom(first);
    const std::vector<WORD> oneWrite = {0x0303, 0x1803, 0x1903, 0x0003};
    std::vector<WORD> twoWrites = oneWrite;
    twoWrites.insert(twoWrites.end(), oneWrite.begin(), oneWrite.end());
    EXPECT_EQ(Codes(telegrams), twoWrites) << "no read telegram while the verify flag is 0";

    const Bytes blocks[2] = {
        {0x56, 0x12, 0x33, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x56, 0x12, 0x33, 0x22, 0, 0, 1, 0, 0, 0, 0x45, 0x23, 0, 0, 0, 0, 0, 0},
    };
    const std::vector<Kx4SimCall> writes = Only(telegrams, 0x1903);
    ASSERT_EQ(writes.size(), 2u);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const Kx4SimCall& w = writes[i];
        EXPECT_EQ(w.frame[2] | (w.frame[3] << 8), 31) << "size field: 18 data bytes";
        EXPECT_EQ(DwordAt(w, 4), 0xF8000u);
        EXPECT_EQ(DwordAt(w, 8), 0xF8011u);
        EXPECT_EQ(Bytes(w.frame + 12, w.frame + 30), blocks[i]);
        EXPECT_EQ(w.length, 269u);
        EXPECT_TRUE(std::all_of(w.frame + 30, w.frame + 269, [](unsigned char b) { return b == 0; }));
    }
    EXPECT_EQ(dlg_->m_iHardwareRecord, 2);
    EXPECT_EQ(Flash(0, 0xF8000, 18), blocks[1]);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Programming hardware versions successful.",
                                                  "Programming hardware versions successful."}));
    EXPECT_EQ(clock_.TotalSleptMs(), 2u * (1000 + 5000)) << "1 s after the device open, 5 s after the close";
    ExpectClosed();
}

TEST_F(ServiceProcedures, HardwareVersionReadReplacesBothFieldsWhateverTheMarker)
{
    Command(1157);  // record 0 into the camera, 1 in the field
    dlg_->m_iHardwareRecord = 41;
    dlg_->m_iHardwareVersion = 7;
    Command(1158);
    EXPECT_EQ(dlg_->m_iHardwareRecord, 0) << "the camera's value replaces the field";
    EXPECT_EQ(dlg_->m_iHardwareVersion, 0);
    Command(1157);
    EXPECT_EQ(Only(TelegramsFrom(0), 0x1903).back().frame[12 + 6], 0) << "the block carries the value read";
    EXPECT_EQ(dlg_->m_iHardwareRecord, 1);

    // A block with a foreign marker: both fields still come from offsets 6 and 10.
    PutFlash(0, 0xF8000, {0xAA, 0xBB, 0xCC, 0xDD, 9, 9, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 1, 2, 3, 4, 5, 6});
    dlg_->ClearMessageList();
    const uint32_t first = CallCount();
    Command(1158);
    EXPECT_EQ(static_cast<DWORD>(dlg_->m_iHardwareRecord), 0x12345678u);
    EXPECT_EQ(dlg_->m_iHardwareVersion, 0xFFFE) << "zero-extended";
    const std::vector<Kx4SimCall> reads = Only(TelegramsFrom(first), 0x1403);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(DwordAt(reads[0], 4), 0xF8000u);
    EXPECT_EQ(DwordAt(reads[0], 8), 0xF8011u);
    EXPECT_EQ(Lines(), std::vector<std::string>{"Reading hardware versions successful."});
    ExpectClosed();
}

// ---------------------------------------------------------------- not connected, two cameras

// ---------------------------------------------------------------- read-back

TEST_F(ServiceProcedures, ReadBackOfADeviceWithoutPackageRecordReadsNothing)
{
    dlg_->m_iDeviceFromPackage[1] = 0;
    dlg_->ClearMessageList();
    modal_.paths.push_back(dir_.File("fpga.hex"));
    const uint32_t first = CallCount();
    dlg_->ReadDeviceToFile(1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "No range to read on device FPGA: no package record for it."}));
    EXPECT_TRUE(modal_.fileDialogs.empty());
    EXPECT_TRUE(TelegramsFrom(first).empty());
    EXPECT_TRUE(FileNames(dir_.path()).empty());
    EXPECT_EQ(dlg_->m_iDeviceState[1], DEVICE_STATE_IDLE);
}

TEST_F(ServiceProcedures, ReadBackCancelledDoesNothing)
{
    dlg_->ClearMessageList();
    const uint32_t first = CallCount();
    dlg_->ReadDeviceToFile(0);
    EXPECT_EQ(modal_.fileDialogs.size(), 1u);
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(TelegramsFrom(first).empty());
    EXPECT_EQ(dlg_->m_iDeviceState[0], DEVICE_STATE_IDLE);
}

// ---------------------------------------------------------------- file names

TEST_F(ServiceProcedures, NamesWithoutAnyDotGetTheProcedureExtension)
{
    if (dir_.path().find('.') != std::string::npos)
        GTEST_SKIP() << "the temporary folder's path holds a '.'";
    ASSERT_EQ(mkdir(dir_.File("a.d").c_str(), 0755), 0);
    const struct Row {
        std::string chosen, hex, kx4;
    } rows[] = {
        {dir_.File("backup"), dir_.File("backup.hex"), dir_.File("backup.kx4")},
        {dir_.File("a.d/backup"), dir_.File("a.d/backup"), dir_.File("a.d/backup")},
        {dir_.File("backup.bin"), dir_.File("backup.bin"), dir_.File("backup.bin")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chosen);
        modal_.paths.push_back(row.chosen);
        dlg_->ReadDeviceToFile(0);
        EXPECT_TRUE(Exists(row.hex));
        unlink(row.hex.c_str());

        modal_.paths.push_back(row.chosen);
        dlg_->SaveConfiguration();
        EXPECT_EQ(dlg_->m_strPackageName.str(), row.kx4);
        EXPECT_EQ(EditText(1007), row.kx4) << "the package name field shows it";
        EXPECT_TRUE(Exists(row.kx4));
        unlink(row.kx4.c_str());
    }
}

// ---------------------------------------------------------------- verify

// ---------------------------------------------------------------- configuration file

TEST_F(ServiceProcedures, ConfigurationSaveCancelledWritesNothing)
{
    dlg_->GetDlgItem(1007)->SetWindowText("typed.kx4");
    dlg_->SaveConfiguration();
    EXPECT_EQ(dlg_->m_strPackageName.str(), "typed.kx4");
    EXPECT_EQ(EditText(1007), "typed.kx4");
    EXPECT_TRUE(FileNames(dir_.path()).empty());
}

}  // namespace
