// The update package: the embedded one, embedded ones that cannot be read,
// and package files chosen with "Load".
#include "tests/programmer/programmer_fixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "firmware/image_buffer.h"
#include "platform/dlgtemplate.h"
#include "res/resources.h"
#include "tests/support/child_process.h"
#include "tests/support/read_faults.h"

namespace {

using progtest::Bytes;
using progtest::ProgrammerTest;
using progtest::PutWord;
using progtest::Word;

const char kVersionLine0[] = "Orrin (M16C µP) - Version: 3.30 (Var.: 1) selected.";
const char kVersionLine1[] = "Telva (Spartan-3) - Version: 3.33 (Var.: 1) selected.";

// Offsets of the embedded package's record headers.
const size_t kHeader[4] = {23, 131119, 280588, 284526};

// A package of three small records, padded behind them to the given size.
Bytes SmallPackage(size_t size)
{
    Bytes p(reinterpret_cast<const uint8_t*>("ZVN Binary Update File"),
            reinterpret_cast<const uint8_t*>("ZVN Binary Update File") + 23);
    const uint32_t records[3][3] = {{0xE0000, 0, 30}, {0xA0000, 1, 33}, {0xF0000, 4, 1}};
    for (const auto& r : records) {
        Bytes header(24, 0);
        PutWord(header, 0, 1000);
        PutWord(header, 4, r[0]);
        PutWord(header, 8, r[1]);
        header[12] = static_cast<uint8_t>(r[2]);
        header[13] = 3;
        header[14] = 1;
        p.insert(p.end(), header.begin(), header.end());
        p.insert(p.end(), 1000, static_cast<uint8_t>(r[1] + 0x40));
    }
    p.resize(size, 0xCC);
    return p;
}

class UpdatePackage : public ProgrammerTest {
protected:
    // Creates the window over a resource table whose "FW_Update" 111 holds
    // the given bytes, or none.
    void CreateWithEmbedded(const Bytes* package)
    {
        const platform::ResourceTable* program = res::ProgramResources();
        if (package) {
            embedded_ = *package;
            binary_ = {"FW_Update", 111, embedded_.data(), embedded_.size()};
        }
        table_ = {program->dialogs, program->dialogCount, package ? &binary_ : nullptr, package ? 1u : 0u};
        platform::SetResourceTable(&table_);
        CreateWindow();
    }

    void ExpectOnlyTheLoadControls()
    {
        for (int id : {1102, 1122, 1342, 1343, 1007, 1156, 1150})
            EXPECT_TRUE(Visible(id)) << id;
        for (int id : {1100, 1101, 1120, 1121})
            EXPECT_FALSE(Visible(id)) << id;
        for (const std::string& line : Lines())
            EXPECT_EQ(line.find("Press Program"), std::string::npos);
    }

    void ExpectCorruptedBox(size_t count = 1)
    {
        ASSERT_EQ(modal_.messageBoxes.size(), count);
        EXPECT_EQ(modal_.messageBoxes.back().text, "Error:");
        EXPECT_EQ(modal_.messageBoxes.back().caption, "Backup File corrupted.");
        EXPECT_EQ(modal_.messageBoxes.back().type, 0x30u);
        EXPECT_EQ(modal_.messageBoxes.back().owner, dlg_->m_hWnd);
    }

    std::vector<int> Selected() const
    {
        return {dlg_->m_iDeviceSelected[0], dlg_->m_iDeviceSelected[1], dlg_->m_iDeviceSelected[2]};
    }

    Bytes embedded_;
    platform::BinaryResource binary_ = {};
    platform::ResourceTable table_ = {};
    testsupport::TempDir dir_;
};

TEST_F(UpdatePackage, TheEmbeddedPackageHasTheLayoutTheLoaderExpects)
{
    const Bytes p = EmbeddedPackage();
    ASSERT_EQ(p.size(), 284550u);
    EXPECT_EQ(std::memcmp(p.data(), "ZVN Binary Update File", 23), 0);
    // Rows: length, destination, type, minor, major of each record's header.
    const uint32_t rows[3][5] = {{131072, 0xE0000, 0, 30, 3}, {149445, 0xA0000, 1, 33, 3}, {3914, 0xF0000, 4, 1, 3}};
    uint32_t sum = 0;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const size_t h = kHeader[i];
        EXPECT_EQ(Word(p, h), rows[i][0]);
        EXPECT_EQ(Word(p, h + 4), rows[i][1]);
        EXPECT_EQ(Word(p, h + 8), rows[i][2]);
        // 3.xx variant 1, 2020-01-08 10:02, padding 0xCC 0xCC.
        EXPECT_EQ(Bytes(p.begin() + h + 12, p.begin() + h + 24),
                  (Bytes{static_cast<uint8_t>(rows[i][3]), static_cast<uint8_t>(rows[i][4]), 1, 0, 10, 2, 8, 1, 0xE4,
                         0x07, 0xCC, 0xCC}));
        for (size_t a = h + 24; a < h + 24 + rows[i][0]; a++)
            sum += p[a];
    }
    const size_t end = kHeader[3];
    EXPECT_EQ(Word(p, end), sum);
    EXPECT_EQ(Word(p, end + 4), 0u);
    EXPECT_EQ(Word(p, end + 8), 0xFFFFFFFFu);
    EXPECT_EQ(Bytes(p.begin() + end + 12, p.end()), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xCC, 0xCC}));

    // Device 1's record: 32 bytes of 0xFF, then a coded bitstream that starts
    // with the marker and ends with the end code.
    const size_t fpga = kHeader[1] + 24;
    EXPECT_EQ(Bytes(p.begin() + fpga, p.begin() + fpga + 32), Bytes(32, 0xFF));
    const uint8_t marker = p[fpga + 32];
    EXPECT_EQ(p[fpga + 149443], marker);
    EXPECT_EQ(p[fpga + 149444], 0);
    // Device 2's digits go where its record holds zeros.
    EXPECT_EQ(Bytes(p.begin() + kHeader[2] + 24 + 0xE6, p.begin() + kHeader[2] + 24 + 0xF6), Bytes(16, 0));
}

TEST_F(UpdatePackage, TheEmbeddedPackageMarksAllDevicesAndFillsTheImageBuffer)
{
    CreateWindow();
    EXPECT_EQ(Selected(), (std::vector<int>{1, 1, 1}));
    for (int d = 0; d < 3; d++)
        EXPECT_EQ(dlg_->m_iDeviceFromPackage[d], 1) << d;
    EXPECT_TRUE(dlg_->m_strDeviceFile[0].IsEmpty());
    EXPECT_TRUE(dlg_->m_strDeviceFile[1].IsEmpty());
    EXPECT_EQ(dlg_->m_strDeviceFile[2], "Select file for: USB Conf");
    const Bytes p = EmbeddedPackage();
    EXPECT_EQ(Bytes(ImageBuffer.image + 0xF0000, ImageBuffer.image + 0xF0F4A),
              Bytes(p.begin() + kHeader[2] + 24, p.begin() + kHeader[3]));
    EXPECT_EQ(Bytes(ImageBuffer.image + 0xA0000, ImageBuffer.image + 0xC47C5),
              Bytes(p.begin() + kHeader[1] + 24, p.begin() + kHeader[2]));
    EXPECT_EQ(dlg_->m_PackageHeaders[1].dataLength, 149445u);
    EXPECT_EQ(dlg_->m_PackageHeaders[2].destinationOffset, 0xF0000u);
}

TEST_F(UpdatePackage, AnEmbeddedPackageThatCannotBeReadLeavesLoadOffered)
{
    const Bytes real = EmbeddedPackage();
    Bytes wrongMagic = real;
    wrongMagic[5] = 'x';
    const Bytes tooShort = SmallPackage(99999);
    // Rows: the resource's bytes, or none.
    const struct {
        const char* name;
        const Bytes* bytes;
    } rows[] = {{"no resource", nullptr}, {"99999 bytes", &tooShort}, {"wrong magic", &wrongMagic}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dlg_ = std::make_unique<CProgrammerDlg>();
        modal_.messageBoxes.clear();
        std::memset(&ImageBuffer, 0, sizeof(ImageBuffer));
        CreateWithEmbedded(row.bytes);
        ExpectCorruptedBox();
        ExpectOnlyTheLoadControls();
        EXPECT_EQ(Selected(), (std::vector<int>{0, 0, 0}));
        EXPECT_TRUE(Lines().empty());
        if (row.bytes == nullptr)
            testsupport::SaveWindowPicture(dlg_->m_hWnd, "programmer_without_package");
        dlg_->DestroyWindow();
    }
}

TEST_F(UpdatePackage, AnEmbeddedPackageOfExactly100000BytesIsLoaded)
{
    const Bytes enough = SmallPackage(100000);
    CreateWithEmbedded(&enough);
    EXPECT_TRUE(modal_.messageBoxes.empty());
    EXPECT_EQ(Selected(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(Lines(), (std::vector<std::string>{kVersionLine0, kVersionLine1, "",
                                                 "Press Program button to update camera."}));
    EXPECT_EQ(ImageBuffer.image[0xA0000], 0x41);
}

TEST_F(UpdatePackage, AnEmbeddedPackageFailingAtALaterRecordKeepsWhatWasLoaded)
{
    // Record 0 whole, record 1 cut short: no message, and "Load" stays.
    const Bytes real = EmbeddedPackage();
    const Bytes cut(real.begin(), real.begin() + kHeader[1] + 1000);
    CreateWithEmbedded(&cut);
    EXPECT_TRUE(modal_.messageBoxes.empty());
    EXPECT_EQ(Selected(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(Lines(), std::vector<std::string>{kVersionLine0});
    EXPECT_TRUE(Visible(1100));
    EXPECT_FALSE(Visible(1101));
    EXPECT_FALSE(Visible(1342));
    EXPECT_TRUE(Visible(1156));
}

TEST_F(UpdatePackage, PackageFiles)
{
    const Bytes real = EmbeddedPackage();
    auto with = [&](void (*change)(Bytes&)) {
        Bytes b = real;
        change(b);
        return b;
    };
    // Rows: the file, the result, whether the box shows, the devices marked,
    // the version lines printed. Boundaries: the 23 bytes of the magic, byte
    // 22 not read, each record failing, ranges that end at or beyond 1 MiB,
    // and lengths and offsets so large that 32-bit arithmetic would wrap.
    const struct {
        const char* name;
        Bytes file;
        DWORD result;
        bool box;
        std::vector<int> selected;
        size_t versionLines;
    } rows[] = {
        {"the embedded package as a file", real, 0, false, {1, 1, 1}, 2},
        {"23 bytes", Bytes(real.begin(), real.begin() + 23), 0x4000, true, {0, 0, 0}, 0},
        {"byte 22 a line feed", with([](Bytes& b) { b[22] = '\n'; }), 0, false, {1, 1, 1}, 2},
        {"first line not the magic", with([](Bytes& b) { b[0] = 'z'; }), 0x4000, true, {0, 0, 0}, 0},
        {"record 0 cut short", Bytes(real.begin(), real.begin() + 5000), 0x4000, true, {0, 0, 0}, 0},
        {"third record cut short", Bytes(real.begin(), real.begin() + 284000), 0x4000, false, {1, 1, 0}, 2},
        {"third header cut short", Bytes(real.begin(), real.begin() + kHeader[2] + 10), 0x4000, false, {1, 1, 0}, 2},
        {"record 2 of type 2", with([](Bytes& b) { PutWord(b, kHeader[2] + 8, 2); }), 0, false, {1, 1, 0}, 2},
        {"record 2 of type 3", with([](Bytes& b) { PutWord(b, kHeader[2] + 8, 3); }), 0, false, {1, 1, 0}, 2},
        {"record 1 beyond 1 MiB", with([](Bytes& b) { PutWord(b, kHeader[1] + 4, 0x100000 - 149444); }), 0x4000,
         false, {1, 0, 0}, 1},
        {"record 1 ending at 1 MiB", with([](Bytes& b) { PutWord(b, kHeader[1] + 4, 0x100000 - 149445); }), 0, false,
         {1, 1, 1}, 2},
        {"record 0 offset wrapping", with([](Bytes& b) { PutWord(b, kHeader[0] + 4, 0xFFFFFF00); }), 0x4000, true,
         {0, 0, 0}, 0},
        {"record 0 length beyond the file", with([](Bytes& b) { PutWord(b, kHeader[0], 0xFFFFFFF0); }), 0x4000, true,
         {0, 0, 0}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dlg_ = std::make_unique<CProgrammerDlg>();
        CreateWithEmbedded(nullptr);
        modal_.messageBoxes.clear();
        dlg_->m_ctrlMessages.Clear();
        const std::string path = dir_.Write("package.kx4", row.file);
        EXPECT_EQ(dlg_->LoadUpdatePackage(path.c_str()), row.result);
        if (row.box)
            ExpectCorruptedBox();
        else
            EXPECT_TRUE(modal_.messageBoxes.empty());
        EXPECT_EQ(Selected(), row.selected);
        EXPECT_EQ(Lines().size(), row.versionLines);
        // A successful file load prints no invitation and keeps "Load".
        EXPECT_TRUE(Visible(1156));
        dlg_->DestroyWindow();
    }
}

TEST_F(UpdatePackage, ARecordOfAnotherTypeIsCopiedButMarksNoDevice)
{
    Bytes file = EmbeddedPackage();
    PutWord(file, kHeader[2] + 8, 2);
    PutWord(file, kHeader[2] + 4, 0x10000);
    CreateWithEmbedded(nullptr);
    EXPECT_EQ(dlg_->LoadUpdatePackage(dir_.Write("typed.kx4", file).c_str()), 0u);
    EXPECT_EQ(Bytes(ImageBuffer.image + 0x10000, ImageBuffer.image + 0x10000 + 3914),
              Bytes(file.begin() + kHeader[2] + 24, file.begin() + kHeader[3]));
    EXPECT_EQ(dlg_->m_iDeviceSelected[2], 0);
}

TEST_F(UpdatePackage, AFileThatCannotBeOpenedIsReportedAndChangesNothing)
{
    // Mended: it used to count as loaded.
    CreateWindow();
    modal_.messageBoxes.clear();
    const std::vector<std::string> lines = Lines();
    std::vector<uint8_t> before(ImageBuffer.image, ImageBuffer.image + IMAGE_BUFFER_SIZE);
    PackageRecordHeader headers[3];
    std::memcpy(headers, dlg_->m_PackageHeaders, sizeof(headers));

    EXPECT_EQ(dlg_->LoadUpdatePackage(dir_.File("missing.kx4").c_str()), 0x4000u);
    ExpectCorruptedBox();
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(std::memcmp(headers, dlg_->m_PackageHeaders, sizeof(headers)), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ImageBuffer.image));
}

TEST_F(UpdatePackage, LoadChoosesAFileAndShowsItsName)
{
    const std::string path = dir_.Write("camera.kx4", EmbeddedPackage());
    CreateWithEmbedded(nullptr);
    modal_.messageBoxes.clear();
    modal_.paths.push_back(path);
    dlg_->SendMessage(WM_COMMAND, 1156);
    ASSERT_EQ(modal_.fileDialogs.size(), 1u);
    const platform::FileDialogRequest& request = modal_.fileDialogs[0];
    EXPECT_TRUE(request.open);
    EXPECT_EQ(request.flags, static_cast<DWORD>(OFN_PATHMUSTEXIST));
    EXPECT_EQ(request.filter, "KX4 Configuration Files (*.kx4)|*.kx4|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExtension, "");
    EXPECT_EQ(request.fileName, "");
    EXPECT_EQ(dlg_->m_strPackageName, path.c_str());
    EXPECT_EQ(dlg_->m_strPackageLine, "ZVN Binary Update File");
    CString shown;
    dlg_->GetDlgItem(1007)->GetWindowText(shown);
    EXPECT_EQ(shown, path.c_str());
    EXPECT_EQ(Selected(), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(modal_.messageBoxes.empty());

    // The same file again announces the versions again.
    modal_.paths.push_back(path);
    dlg_->SendMessage(WM_COMMAND, 1156);
    EXPECT_EQ(Lines(), (std::vector<std::string>{kVersionLine0, kVersionLine1, kVersionLine0, kVersionLine1}));
    EXPECT_EQ(Selected(), (std::vector<int>{1, 1, 1}));
}

TEST_F(UpdatePackage, ACancelledDialogOnlyWritesTheMembersBack)
{
    CreateWithEmbedded(nullptr);
    dlg_->m_strPackageName = "typed name";
    dlg_->SendMessage(WM_COMMAND, 1156);
    EXPECT_EQ(modal_.fileDialogs.size(), 1u);
    CString shown;
    dlg_->GetDlgItem(1007)->GetWindowText(shown);
    EXPECT_EQ(shown, "typed name");
    EXPECT_EQ(Selected(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(Lines().empty());
}

// ---------------------------------------------------------------- read errors, long lines, special files

// What a failed load must leave: the earlier records' data in the image
// buffer and their headers in their slots, the devices of those marked and
// announced; the box only when nothing was loaded.
class FailingPackage : public UpdatePackage {
protected:
    // A fresh window without a package, its box answered and forgotten.
    void Fresh()
    {
        if (dlg_ && dlg_->m_hWnd)
            dlg_->DestroyWindow();
        dlg_ = std::make_unique<CProgrammerDlg>();
        CreateWithEmbedded(nullptr);
        modal_.messageBoxes.clear();
        dlg_->m_ctrlMessages.Clear();
    }

    void ExpectFailedAtRecord(const Bytes& file, int record, bool headerRead)
    {
        const std::vector<std::vector<int>> selected = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        if (record == 0)
            ExpectCorruptedBox();
        else
            EXPECT_TRUE(modal_.messageBoxes.empty());
        EXPECT_EQ(Selected(), selected[record]);
        EXPECT_EQ(Lines().size(), static_cast<size_t>(record)) << "the version lines of the records loaded";
        for (int r = 0; r < record + (headerRead ? 1 : 0); r++)
            EXPECT_EQ(std::memcmp(&dlg_->m_PackageHeaders[r], file.data() + kHeader[r], 24), 0) << "slot " << r;
        for (int r = 0; r < record; r++) {
            const uint32_t at = Word(file, kHeader[r] + 4), length = Word(file, kHeader[r]);
            EXPECT_EQ(Bytes(ImageBuffer.image + at, ImageBuffer.image + at + length),
                      Bytes(file.begin() + kHeader[r] + 24, file.begin() + kHeader[r] + 24 + length))
                << "record " << r << " stays in the image buffer";
        }
        EXPECT_TRUE(Visible(1156));
    }
};

// The read of this process's memory at address 0 fails with an I/O error:
// at the very start, so the box, and nothing changes.
TEST_F(FailingPackage, AReadErrorAtTheStartIsTheCorruptedBox)
{
    CreateWindow();
    modal_.messageBoxes.clear();
    const std::vector<std::string> lines = Lines();
    const Bytes before(ImageBuffer.image, ImageBuffer.image + IMAGE_BUFFER_SIZE);
    DWORD result = 0;
    EXPECT_NO_THROW(result = dlg_->LoadUpdatePackage("/proc/self/mem"));
    EXPECT_EQ(result, 0x4000u);
    ExpectCorruptedBox();
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ImageBuffer.image));
}

// Run as a child process: the embedded package as a file, whose read of
// the header or the data of one record (SORVANE_FAILING_READ "header 1",
// "data 2", ...) the kernel fails with EIO.
TEST_F(FailingPackage, DISABLED_ReadFailsInTheChild)
{
    const char* which = std::getenv("SORVANE_FAILING_READ");
    ASSERT_NE(which, nullptr);
    const std::string what(which);
    const bool header = what.rfind("header", 0) == 0;
    const int record = what.back() - '0';
    ASSERT_TRUE(record >= 0 && record <= 2) << what;
    const Bytes file = EmbeddedPackage();
    Fresh();
    const std::string path = dir_.Write("package.kx4", file);
    const void* target = header ? static_cast<const void*>(&dlg_->m_PackageHeaders[record])
                                : static_cast<const void*>(ImageBuffer.image + Word(file, kHeader[record] + 4));
    if (!testsupport::FailReadsInto(target))
        GTEST_SKIP() << "the kernel takes no system call filter here: " << std::strerror(errno);
    DWORD result = 0;
    EXPECT_NO_THROW(result = dlg_->LoadUpdatePackage(path.c_str()));
    EXPECT_EQ(result, 0x4000u);
    EXPECT_EQ(dlg_->m_strPackageLine, "ZVN Binary Update File");
    ExpectFailedAtRecord(file, record, !header);
}

// A read error inside a package file is a failure where it happens, exactly
// as a short read there: at record 0 the box and 0x4000, at record 1 or 2
// 0x4000 alone, and what was loaded before it stays. Each read fails in a
// child process of its own, since the filter that fails it stays.
TEST_F(FailingPackage, AReadErrorAtARecordIsAFailureAtThatRecord)
{
    for (const char* which : {"header 0", "data 0", "header 1", "data 1", "header 2", "data 2"}) {
        SCOPED_TRACE(which);
        setenv("SORVANE_FAILING_READ", which, 1);
        testsupport::ChildResult child = testsupport::RunSelf("FailingPackage.DISABLED_ReadFailsInTheChild", 60);
        unsetenv("SORVANE_FAILING_READ");
        EXPECT_EQ(child.exitCode, 0) << child.output;
        if (child.output.find("[  SKIPPED ]") != std::string::npos)
            GTEST_SKIP() << child.output;
    }
}

// Characters this process has read from files so far, -1 when unknown.
long long CharactersRead()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = -1;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return -1;
}

// Only the first 23 bytes decide whether the first line is the magic, and
// the line is read only as far as it can: a file of the magic and then 256
// MiB without a line feed is judged as ever (here three empty records of
// type 0, so loaded) in a short time, and what is read of it is little.
TEST_F(FailingPackage, TheFirstLineIsReadOnlyAsFarAsItCanDecide)
{
    Bytes crlf = EmbeddedPackage();
    const std::string path = dir_.File("long line.kx4");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(UPDATE_PACKAGE_MAGIC, UPDATE_PACKAGE_MAGIC_SIZE);
    }
    ASSERT_EQ(truncate(path.c_str(), 256ll << 20), 0) << "zeros up to 256 MiB, on no disk";
    Fresh();
    const long long readBefore = CharactersRead();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dlg_->LoadUpdatePackage(path.c_str()), 0u);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long read = CharactersRead() - readBefore;
    EXPECT_LT(seconds, 30.0) << "the whole file was read";
    if (readBefore >= 0) {
        EXPECT_LT(read, 4ll << 20) << "bytes read of a 256 MiB file";
    }
    EXPECT_EQ(dlg_->m_strPackageLine, "ZVN Binary Update File");
    EXPECT_EQ(Selected(), (std::vector<int>{1, 0, 0}));
    EXPECT_TRUE(modal_.messageBoxes.empty());

    // A first line longer than the bound is no magic, as ever; one of the
    // magic and its CR LF is.
    const std::string longLine = std::string("ZVN Binary Update File") + std::string(100000, 'x') + "\n";
    Fresh();
    EXPECT_EQ(dlg_->LoadUpdatePackage(dir_.Write("long text.kx4", longLine).c_str()), 0x4000u);
    ExpectCorruptedBox();
    EXPECT_EQ(dlg_->m_strPackageLine.GetLength(), 64 * 1024) << "the line as far as it was read";
    crlf[22] = '\r';
    crlf.insert(crlf.begin() + 23, '\n');
    Fresh();
    EXPECT_EQ(dlg_->LoadUpdatePackage(dir_.Write("crlf.kx4", crlf).c_str()), 0x4000u);
    EXPECT_EQ(dlg_->m_strPackageLine, "ZVN Binary Update File");
}


// Run as a child process, in limited memory: each path that is no regular
// file is a package file that cannot be opened (the box and 0x4000, nothing
// changes), at once.
TEST_F(FailingPackage, DISABLED_SpecialFilesInTheChild)
{
#if !defined(__SANITIZE_ADDRESS__)
    // Without AddressSanitizer, which limits the memory by its own option.
    const struct rlimit memory = {4ull << 30, 4ull << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
    const char* folder = std::getenv("SORVANE_SPECIAL_FILES");
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> paths = {std::string(folder) + "/fifo.kx4", std::string(folder) + "/link.kx4",
                                      std::string(folder) + "/socket.kx4"};
    for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/full"})
        if (access(device, R_OK) == 0)
            paths.push_back(device);
    CreateWindow();
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        modal_.messageBoxes.clear();
        const std::vector<std::string> lines = Lines();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dlg_->LoadUpdatePackage(path.c_str()), 0x4000u);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0)
            << "waited or read on";
        ExpectCorruptedBox();
        EXPECT_EQ(Lines(), lines);
        EXPECT_EQ(Selected(), (std::vector<int>{1, 1, 1}));
    }
}

// A FIFO, a link to one, a socket and the endless devices given as the
// package file: none is waited for or read without end. The child that
// loads them is killed when it does not end in time, and its memory is limited.
TEST_F(FailingPackage, SpecialFilesCannotBeOpenedAndNoneIsWaitedFor)
{
    ASSERT_EQ(mkfifo(dir_.File("fifo.kx4").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo.kx4", dir_.File("link.kx4").c_str()), 0);
    ASSERT_TRUE(testsupport::MakeSocketFile(dir_.File("socket.kx4")));
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string saved = asan ? asan : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "hard_rss_limit_mb=3000").c_str(), 1);
    setenv("SORVANE_SPECIAL_FILES", dir_.path().c_str(), 1);
    testsupport::ChildResult child = testsupport::RunSelf("FailingPackage.DISABLED_SpecialFilesInTheChild", 60);
    unsetenv("SORVANE_SPECIAL_FILES");
    if (asan)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(child.exitCode, 0) << child.output;
    struct stat st;
    ASSERT_EQ(lstat(dir_.File("fifo.kx4").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
