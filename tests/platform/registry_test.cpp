#include "platform/winreg.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kKey[] = "Software\\ZVN AG\\QVB Utility";

// Points the registry at a fresh folder; child processes inherit it.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (hadOld_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    std::string File() const { return dir_.path() + "/zvn-sorvane-programmer/registry.ini"; }
    void WriteFile(const std::string& content) const
    {
        std::filesystem::create_directories(dir_.path() + "/zvn-sorvane-programmer");
        dir_.Write("zvn-sorvane-programmer/registry.ini", content);
    }

    // Every write of the settings file ends with a sync to the disk; the
    // writers below do that thousands of times, on a memory file system
    // where there is one.
    static std::string Base() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::string(); }
    testsupport::TempDir dir_ = Base().empty() ? testsupport::TempDir() : testsupport::TempDir(Base());
    std::string old_;
    bool hadOld_ = false;
};

HKEY CreateKey(const char* sub = kKey)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, sub, 0, const_cast<LPSTR>(""), REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

struct Read {
    LSTATUS status = -1;
    DWORD type = 0xFFFF;
    std::vector<BYTE> bytes;
};

Read Query(HKEY key, const char* name)
{
    Read r;
    DWORD size = 0;
    r.status = RegQueryValueExA(key, name, nullptr, &r.type, nullptr, &size);
    if (r.status != ERROR_SUCCESS)
        return r;
    r.bytes.resize(size);
    r.status = RegQueryValueExA(key, name, nullptr, &r.type, r.bytes.data(), &size);
    r.bytes.resize(size);
    return r;
}

Read QueryStored(const char* name)
{
    HKEY key = nullptr;
    Read r;
    r.status = RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key);
    if (r.status == ERROR_SUCCESS) {
        r = Query(key, name);
        RegCloseKey(key);
    }
    return r;
}

std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

// One value of each form the file writes: the types the program uses, the
// quoted string with its escapes and UTF-8, and what the quoted form cannot
// hold exactly (no terminating zero, a zero inside, a DWORD of another size),
// which falls back to hex(N).
struct StoredValue {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
};

const std::vector<StoredValue>& Table()
{
    static const std::vector<StoredValue> table = {
        {"Pos Navi", REG_BINARY, {0x10, 0, 0, 0, 0x20, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0x80, 0x02, 0, 0}},
        {"Visible", REG_BINARY, {0x10}},
        {"Empty", REG_BINARY, {}},
        {"Count", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"Text", REG_SZ, Bytes(std::string("a \"quoted\" C:\\path, 5 \xC2\xB5s\n") + '\0')},
        {"Unterminated", REG_SZ, Bytes("abc")},
        {"Inner zero", REG_SZ, Bytes(std::string("a\0b\0", 4))},
        {"Short dword", REG_DWORD, {1, 2, 3}},
        {"Multi", REG_MULTI_SZ, Bytes(std::string("one\0two\0\0", 9))},
        {"Quad", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    return table;
}

void ExpectTable()
{
    for (const StoredValue& v : Table()) {
        SCOPED_TRACE(v.name);
        Read r = QueryStored(v.name);
        ASSERT_EQ(r.status, ERROR_SUCCESS);
        EXPECT_EQ(r.type, v.type);
        EXPECT_EQ(r.bytes, v.bytes);
    }
}

TEST_F(RegistryTest, EveryTypeReadsBackInAnotherProcess)
{
    HKEY key = CreateKey();
    for (const StoredValue& v : Table())
        ASSERT_EQ(RegSetValueExA(key, v.name, 0, v.type, v.bytes.data(), static_cast<DWORD>(v.bytes.size())),
                  ERROR_SUCCESS)
            << v.name;
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    testsupport::ChildResult child = testsupport::RunSelf("DISABLED_RegistryChild.ReadsTable");
    EXPECT_EQ(child.exitCode, 0) << child.output;
    ExpectTable();

    std::string file = testsupport::ReadFileBytes(File());
    EXPECT_NE(file.find("Pos%20Navi=\"hex:10,00,00,00,20,00,00,00,f0,ff,ff,ff,80,02,00,00\""), std::string::npos)
        << file;
    EXPECT_NE(file.find("Count=dword:12345678"), std::string::npos) << file;
}

TEST(DISABLED_RegistryChild, ReadsTable) { ExpectTable(); }

TEST_F(RegistryTest, QueryAsOnWindows)
{
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    // Creating a key alone stores nothing: it exists once it holds a value.
    HKEY key = CreateKey();
    EXPECT_FALSE(std::filesystem::exists(File()));
    const BYTE rect[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(RegSetValueExA(key, "Pos Prog", 0, REG_BINARY, rect, sizeof rect), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(key, "Pos Prog", 0, REG_BINARY, rect, sizeof rect), ERROR_INVALID_HANDLE);

    HKEY read = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software/ZVN AG/QVB Utility", 0, KEY_READ, &read), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(read, "Pos Prog", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(size, 16u);
    BYTE small[8] = {};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(read, "Pos Prog", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(small[0], 0) << "nothing copied into a buffer that is too small";
    EXPECT_EQ(RegQueryValueExA(read, "Pos Navi", nullptr, &type, small, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(read, "Pos Prog", nullptr, &type, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(read, "Pos Prog", 0, REG_BINARY, rect, sizeof rect), ERROR_ACCESS_DENIED)
        << "a key opened for reading";
    EXPECT_EQ(RegCloseKey(read), ERROR_SUCCESS);
}

// Values written by hand: what no registry type can come from is missing; a
// list that lost its quotes still reads as the binary value it names.
TEST_F(RegistryTest, ValueTextsThatNameNoValueAreMissing)
{
    WriteFile("[Software]\n"
              "ZVN%20AG\\QVB%20Utility\\Unquoted=hex:10,00\n"
              "ZVN%20AG\\QVB%20Utility\\BadDigit=\"hex:1g\"\n"
              "ZVN%20AG\\QVB%20Utility\\ShortDword=dword:123\n"
              "ZVN%20AG\\QVB%20Utility\\Plain=just text\n"
              "ZVN%20AG\\QVB%20Utility\\Dword=dword:00000010\n");
    Read unquoted = QueryStored("Unquoted");
    EXPECT_EQ(unquoted.status, ERROR_SUCCESS);
    EXPECT_EQ(unquoted.bytes, (std::vector<BYTE>{0x10, 0x00}));
    for (const char* name : {"BadDigit", "ShortDword", "Plain", "Nothing"})
        EXPECT_EQ(QueryStored(name).status, ERROR_FILE_NOT_FOUND) << name;
    Read dword = QueryStored("Dword");
    EXPECT_EQ(dword.type, DWORD(REG_DWORD));
    EXPECT_EQ(dword.bytes, (std::vector<BYTE>{0x10, 0, 0, 0}));
}

TEST(RegistryValueText, ParseRejectsWhatFormatNeverWrites)
{
    struct Case {
        const char* text;
        bool ok;
        DWORD type;
        size_t size;
    } cases[] = {
        {"hex:", true, REG_BINARY, 0},        {"hex:ff", true, REG_BINARY, 1},
        {"hex:FF,0a", true, REG_BINARY, 2},   {"hex(b):01,02", true, REG_QWORD, 2},
        {"hex(ffffffff):", true, 0xFFFFFFFF, 0},
        {"dword:ffffffff", true, REG_DWORD, 4}, {"\"\"", true, REG_SZ, 1},
        {"\"a\\\\b\\\"\"", true, REG_SZ, 5},
        {"", false, 0, 0},        {"hex", false, 0, 0},          {"hex:f", false, 0, 0},
        {"hex:ff,", false, 0, 0}, {"hex:ff,,00", false, 0, 0},   {"hex:fff", false, 0, 0},
        {"hex():", false, 0, 0},  {"hex(123456789):", false, 0, 0}, {"hex(3)", false, 0, 0},
        {"hex(z):", false, 0, 0}, {"dword:1234567", false, 0, 0}, {"dword:123456789", false, 0, 0},
        {"dword:1234567g", false, 0, 0}, {"\"", false, 0, 0},    {"\"a\"b\"", false, 0, 0},
        {"\"a\\\"", false, 0, 0}, {"\"a\\n\"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(platform::ParseRegistryValue(c.text, &type, &data), c.ok);
        if (c.ok) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(data.size(), c.size);
            EXPECT_EQ(platform::FormatRegistryValue(type, data.data(), data.size()),
                      platform::FormatRegistryValue(c.type, data.data(), data.size()));
        }
    }
}

TEST_F(RegistryTest, CorruptFileIsSetAsideOnceAndNeverOverwritten)
{
    const std::string broken = "[Software\nZVN%20AG\\QVB%20Utility\\Visible=\"hex:10\"\n";
    WriteFile(broken);
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    key = CreateKey();
    const BYTE visible = 0x10;
    EXPECT_EQ(RegSetValueExA(key, "Visible", 0, REG_BINARY, &visible, 1), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(File() + ".corrupt"), std::string::npos) << err;
    EXPECT_EQ(err.find("set aside"), err.rfind("set aside")) << "reported once: " << err;
    EXPECT_EQ(testsupport::ReadFileBytes(File() + ".corrupt"), broken);
    EXPECT_EQ(QueryStored("Visible").bytes, std::vector<BYTE>{0x10});

    // A second broken file keeps the first one's copy.
    WriteFile("[x\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(QueryStored("Visible").status, ERROR_FILE_NOT_FOUND);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testsupport::ReadFileBytes(File() + ".corrupt"), broken);
    EXPECT_EQ(testsupport::ReadFileBytes(File() + ".corrupt.2"), "[x\n");
}

// Each writer stores its own counter after every write and reads it back:
// a value lost to another writer's replace of the file, or a torn file,
// shows as a wrong or missing value.
void WriteCounter(const std::string& name, int count, std::string* failure)
{
    for (int i = 0; i < count; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, const_cast<LPSTR>(""), 0, KEY_WRITE | KEY_READ, nullptr,
                            &key, nullptr) != ERROR_SUCCESS) {
            *failure = name + ": key not created at " + std::to_string(i);
            return;
        }
        DWORD v = static_cast<DWORD>(i);
        LSTATUS set = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        DWORD back = 0xFFFFFFFF, size = 4, type = 0;
        LSTATUS get = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&back), &size);
        RegCloseKey(key);
        if (set != ERROR_SUCCESS || get != ERROR_SUCCESS || back != v) {
            *failure = name + ": wrote " + std::to_string(i) + ", read " + std::to_string(back) +
                       " (set " + std::to_string(set) + ", get " + std::to_string(get) + ")";
            return;
        }
    }
}

const int kWrites = 1000;

TEST(DISABLED_RegistryChild, WritesCounter)
{
    std::string failure;
    WriteCounter("Process " + std::to_string(getpid()), kWrites, &failure);
    EXPECT_EQ(failure, "");
}

TEST_F(RegistryTest, TwoProcessesAndTwoThreadsLoseNoValue)
{
    testsupport::ChildProcess a("DISABLED_RegistryChild.WritesCounter");
    testsupport::ChildProcess b("DISABLED_RegistryChild.WritesCounter");
    std::string failure1, failure2;
    std::thread t1(WriteCounter, "Thread 1", kWrites, &failure1);
    std::thread t2(WriteCounter, "Thread 2", kWrites, &failure2);
    t1.join();
    t2.join();
    testsupport::ChildResult ra = a.Wait(), rb = b.Wait();
    EXPECT_EQ(failure1, "");
    EXPECT_EQ(failure2, "");
    EXPECT_EQ(ra.exitCode, 0) << ra.output;
    EXPECT_EQ(rb.exitCode, 0) << rb.output;

    const std::vector<BYTE> last = {static_cast<BYTE>((kWrites - 1) & 0xFF), static_cast<BYTE>((kWrites - 1) >> 8), 0, 0};
    EXPECT_EQ(QueryStored("Thread 1").bytes, last);
    EXPECT_EQ(QueryStored("Thread 2").bytes, last);
    std::string file = testsupport::ReadFileBytes(File());
    size_t processes = 0;
    for (size_t at = file.find("Process%20"); at != std::string::npos; at = file.find("Process%20", at + 1))
        ++processes;
    EXPECT_EQ(processes, 2u) << file;
    EXPECT_EQ(file.find("=dword:000003e7"), file.find("=dword:000003e7")) << file;
    size_t finals = 0;
    for (size_t at = file.find("=dword:000003e7"); at != std::string::npos; at = file.find("=dword:000003e7", at + 1))
        ++finals;
    EXPECT_EQ(finals, 4u) << file;
}

}  // namespace
