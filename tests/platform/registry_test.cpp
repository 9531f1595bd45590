#include "platform/winreg.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kKey[] = "Software\\ZVN AG\\QVB Utility";

// Sets an environment variable for the lifetime of the object; child
// processes inherit it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        const char* old = std::getenv(name);
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

// Points the registry at a fresh folder, and the temporary folder, where
// the store makes its private copies, at one beside it.
class RegistryTest : public ::testing::Test {
protected:
    std::string File() const { return dir_.path() + "/zvn-sorvane-programmer/registry.ini"; }
    std::string Folder() const { return dir_.path() + "/zvn-sorvane-programmer"; }
    void WriteFile(const std::string& content) const
    {
        std::filesystem::create_directories(Folder());
        dir_.Write("zvn-sorvane-programmer/registry.ini", content);
    }

    // Every write of the settings file ends with a sync to the disk; the
    // writers below do that thousands of times, on a memory file system
    // where there is one.
    static std::string Base() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::string(); }
    testsupport::TempDir dir_ = Base().empty() ? testsupport::TempDir() : testsupport::TempDir(Base());
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path()};
    const bool tmpMade_ = std::filesystem::create_directory(dir_.path() + "/tmp");
    ScopedEnv tmp_{"TMPDIR", dir_.path() + "/tmp"};

    void ExpectFailedReadsLoseNothing(const std::string& faulty);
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

// Writers in several processes, some killed in the middle of their writes.
// Every writer stores rectangles made from its count of writes, through one
// key handle as the navigator stores its window positions, and publishes its
// last completed write in a block that all processes map. A reader of the
// file then knows for every value the oldest count it may hold (the writer's
// last completed write before the read) and the newest (one more than the
// last completed after it).
struct Progress {
    std::atomic<uint32_t> watcher;
    std::atomic<uint32_t> survivor;
    std::atomic<uint32_t> victim;  // carried on from one killed writer to the next
    std::atomic<uint32_t> stop;
    std::atomic<uint32_t> go;  // the parent's turn to the child that takes turns with it
};

class SharedProgress {
public:
    SharedProgress()
    {
        const char* dir = std::getenv("XDG_CONFIG_HOME");
        std::string path = std::string(dir ? dir : ".") + "/progress";
        int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0)
            return;
        if (ftruncate(fd, sizeof(Progress)) == 0) {
            void* m = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED)
                p_ = static_cast<Progress*>(m);  // a new file is zeros: every count 0
        }
        close(fd);
    }
    ~SharedProgress()
    {
        if (p_)
            munmap(p_, sizeof(Progress));
    }
    SharedProgress(const SharedProgress&) = delete;
    SharedProgress& operator=(const SharedProgress&) = delete;
    Progress& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    Progress* p_ = nullptr;
};

// Every rectangle has the same size in the file, as window positions mostly
// do: a reader cannot tell two of them apart by the file's size.
std::vector<BYTE> RectOf(uint32_t n)
{
    const uint32_t fields[4] = {n, n + 1, n + 400, n + 300};
    std::vector<BYTE> bytes;
    for (uint32_t f : fields)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(f >> (8 * i)));
    return bytes;
}

bool StoreRects(const std::vector<const char*>& names, uint32_t n, bool withVisible)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, const_cast<LPSTR>(""), REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    const BYTE visible = n & 1 ? 0x10 : 0;
    if (withVisible)
        ok = RegSetValueExA(key, "Visible", 0, REG_BINARY, &visible, 1) == ERROR_SUCCESS;
    const std::vector<BYTE> rect = RectOf(n);
    for (const char* name : names)
        ok = ok && RegSetValueExA(key, name, 0, REG_BINARY, rect.data(), 16) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// Waits up to `seconds` for `done`, calling `check` all the while; false
// with `failure` set when the check fails or time is up.
bool WaitFor(int seconds, const std::function<bool()>& done, const std::function<std::string()>& check,
             std::string* failure)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        *failure = check ? check() : std::string();
        if (!failure->empty())
            return false;
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    *failure = "timed out";
    return false;
}

// The values of the settings file, read as it stands, by their names below
// kKey; what is wrong with the file if it is not one that QSettings wrote whole.
std::string ReadSettingsFile(const std::string& path, std::map<std::string, std::string>* values)
{
    const std::string text = testsupport::ReadFileBytes(path);
    if (!text.empty() && text.back() != '\n')
        return "the file ends inside a line:\n" + text;
    const std::string prefix = "Software/ZVN%20AG\\QVB%20Utility\\";
    std::string section;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const std::string key = section + "/" + line.substr(0, eq);
        if (eq == std::string::npos || key.compare(0, prefix.size(), prefix) != 0)
            return "a line the program never writes, \"" + line + "\", in:\n" + text;
        std::string name = key.substr(prefix.size());
        for (size_t space; (space = name.find("%20")) != std::string::npos;)
            name.replace(space, 3, " ");
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (!values->emplace(name, value).second)
            return name + " twice in:\n" + text;
    }
    return std::string();
}

// The count of write of the rectangle stored under `name`, 0 when missing.
std::string RectIn(const std::map<std::string, std::string>& values, const std::string& name, uint32_t* n)
{
    *n = 0;
    auto it = values.find(name);
    if (it == values.end())
        return std::string();
    DWORD type = 0;
    std::vector<BYTE> bytes;
    if (!platform::ParseRegistryValue(it->second, &type, &bytes) || type != REG_BINARY || bytes.size() != 16)
        return name + " holds no rectangle: " + it->second;
    *n = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    if (bytes != RectOf(*n) || *n == 0)
        return name + " holds no rectangle of one write: " + it->second;
    return std::string();
}

// The file at one moment against what the writers had completed.
std::string CheckFile(const std::string& path, const Progress& p)
{
    struct Expect {
        const char* name;
        const std::atomic<uint32_t>* done;
        uint32_t oldest = 0, newest = 0;
    } expects[] = {{"Pos Navi", &p.watcher}, {"Pos Prog", &p.watcher}, {"Survivor", &p.survivor},
                   {"Victim", &p.victim}};
    for (Expect& e : expects)
        e.oldest = *e.done;
    std::map<std::string, std::string> values;
    std::string failure = ReadSettingsFile(path, &values);
    for (Expect& e : expects)
        e.newest = *e.done + 1;
    if (!failure.empty())
        return failure;
    auto visible = values.find("Visible");
    if (visible != values.end() && visible->second != "hex:00" && visible->second != "hex:10")
        return "Visible holds " + visible->second;
    for (const Expect& e : expects) {
        uint32_t n = 0;
        failure = RectIn(values, e.name, &n);
        if (failure.empty() && (n < e.oldest || n > e.newest))
            failure = std::string(e.name) + " holds write " + std::to_string(n) + ", not one from " +
                      std::to_string(e.oldest) + " to " + std::to_string(e.newest);
        if (!failure.empty())
            return failure + " in:\n" + testsupport::ReadFileBytes(path);
    }
    return std::string();
}

// Stores `name` over and over, from write 1 or carrying on the count that
// the writer before left, until the parent stops it.
void WriteUntilStopped(const char* name, std::atomic<uint32_t> Progress::*done, bool carryOn)
{
    SharedProgress progress;
    ASSERT_TRUE(progress);
    Progress& p = *progress;
    for (uint32_t n = carryOn ? p.*done + 1 : 1; !p.stop; ++n) {
        ASSERT_TRUE(StoreRects({name}, n, false)) << n;
        p.*done = n;
    }
}

TEST(DISABLED_RegistryChild, WritesUntilStopped) { WriteUntilStopped("Survivor", &Progress::survivor, false); }

TEST(DISABLED_RegistryChild, WritesUntilKilled) { WriteUntilStopped("Victim", &Progress::victim, true); }

const uint32_t kTurns = 20;

TEST(DISABLED_RegistryChild, WritesInTurns)
{
    SharedProgress progress;
    ASSERT_TRUE(progress);
    Progress& p = *progress;
    std::string failure;
    for (uint32_t n = 1; n <= kTurns; ++n) {
        ASSERT_TRUE(WaitFor(60, [&] { return p.go >= n; }, nullptr, &failure)) << failure;
        ASSERT_TRUE(StoreRects({"Survivor"}, n, false)) << n;
        p.survivor = n;
    }
}

// A process that has the file cached writes right after another process
// replaced it with one of the same size: the other's value stays.
TEST_F(RegistryTest, WriteRightAfterAnotherProcessKeepsItsValue)
{
    SharedProgress progress;
    ASSERT_TRUE(progress);
    Progress& p = *progress;
    testsupport::ChildProcess child("DISABLED_RegistryChild.WritesInTurns");
    std::string failure;
    for (uint32_t n = 1; n <= kTurns; ++n) {
        SCOPED_TRACE("turn " + std::to_string(n));
        ASSERT_TRUE(StoreRects({"Pos Navi"}, n, false));
        p.go = n;
        ASSERT_TRUE(WaitFor(60, [&] { return p.survivor >= n; }, nullptr, &failure)) << failure;
        ASSERT_TRUE(StoreRects({"Pos Prog"}, n, false));
        std::map<std::string, std::string> values;
        ASSERT_EQ(ReadSettingsFile(File(), &values), "");
        uint32_t navi = 0, other = 0;
        EXPECT_EQ(RectIn(values, "Survivor", &other), "");
        EXPECT_EQ(RectIn(values, "Pos Navi", &navi), "");
        ASSERT_EQ(other, n) << "the other process's write was lost";
        ASSERT_EQ(navi, n);
    }
    testsupport::ChildResult r = child.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// A writer killed after it created QSettings' lock file and before it wrote
// its name into it leaves an empty one; the next write does not wait for it
// to grow old.
TEST_F(RegistryTest, EmptyLockFileLeftByAKilledWriterIsNoWait)
{
    WriteFile("");
    dir_.Write("zvn-sorvane-programmer/registry.ini.lock", "");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        EXPECT_TRUE(StoreRects({"Pos Navi"}, 1, true));
        done = true;
    });
    std::string failure;
    EXPECT_TRUE(WaitFor(10, [&] { return done.load(); }, nullptr, &failure)) << failure;
    writer.join();
    std::map<std::string, std::string> values;
    uint32_t n = 0;
    EXPECT_EQ(ReadSettingsFile(File(), &values), "");
    EXPECT_EQ(RectIn(values, "Pos Navi", &n), "");
    EXPECT_EQ(n, 1u);
}

// What a stopped writer is doing to the settings file: holding the
// program's write lock (from the kernel's table of locks), and writing the
// file that replaces the settings file under a temporary name beside it.
struct Moment {
    bool holdsWriteLock = false;
    bool writesFile = false;
};

Moment MomentOf(pid_t pid, const std::string& file)
{
    Moment m;
    struct stat st;
    if (stat((file + ".flock").c_str(), &st) == 0) {
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        const std::string owner = " " + std::to_string(pid) + " ";
        const std::string locks = testsupport::ReadFileBytes("/proc/locks");
        for (size_t at = 0, end; at < locks.size(); at = end + 1) {
            end = locks.find('\n', at);
            const std::string line = locks.substr(at, end - at);
            if (line.find("FLOCK") != std::string::npos && line.find("->") == std::string::npos &&
                line.find(owner) != std::string::npos && line.find(inode) != std::string::npos)
                m.holdsWriteLock = true;
        }
    }
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : testsupport::FileNames(fds)) {
        char target[4096];
        ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const std::string t(target, static_cast<size_t>(n));
        if (t.size() == file.size() + 7 && t.compare(0, file.size() + 1, file + ".") == 0)
            m.writesFile = true;
    }
    return m;
}

// The navigator's watcher thread (here a thread making its registry calls)
// stores its values over and over, a second process stores its own, and a
// third is killed and started again, over and over.
TEST_F(RegistryTest, WritersKilledInTheMiddleLeaveTheOldOrTheNewFile)
{
    SharedProgress progress;
    ASSERT_TRUE(progress);
    Progress& p = *progress;
    const std::string file = File();
    const auto check = [&] { return CheckFile(file, p); };

    std::string watcherFailure;
    std::thread watcher([&] {
        for (uint32_t n = 1; !p.stop; ++n) {
            if (!StoreRects({"Pos Navi", "Pos Prog"}, n, true)) {
                watcherFailure = "write " + std::to_string(n) + " failed";
                return;
            }
            p.watcher = n;
        }
    });
    struct Stop {
        Progress& p;
        std::thread& t;
        ~Stop()
        {
            p.stop = 1;
            t.join();
        }
    } stop{p, watcher};
    testsupport::ChildProcess survivor("DISABLED_RegistryChild.WritesUntilStopped");

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // A third of the kills land wherever the writer is, a third at a moment
    // when it holds the write lock, a third when it writes the new file
    // (tried at random moments until one is).
    const int kKills = 60, kTries = 1000, kBound = 20;
    int inWriteLock = 0, inWrite = 0;
    std::string failure;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const uint32_t before = p.victim;
        testsupport::ChildProcess victim("DISABLED_RegistryChild.WritesUntilKilled");
        const pid_t pid = victim.pid();
        ASSERT_TRUE(WaitFor(kBound, [&] { return p.victim > before; }, check, &failure))
            << "the writer's first write: " << failure;
        Moment m;
        for (int tries = 1;; ++tries) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status)) << "the writer ended: " << victim.Wait().output;
            m = MomentOf(pid, file);
            if (kill % 3 == 0 || (kill % 3 == 1 && m.holdsWriteLock) || m.writesFile || tries == kTries)
                break;
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
            ASSERT_EQ(check(), "");
        }
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        victim.Wait();
        inWriteLock += m.holdsWriteLock;
        inWrite += m.writesFile;
        ASSERT_EQ(check(), "") << "right after the kill";

        // No lock left behind holds up the others: each completes a write.
        const uint32_t watcherBefore = p.watcher, survivorBefore = p.survivor;
        ASSERT_TRUE(WaitFor(kBound, [&] { return p.watcher > watcherBefore + 1 && p.survivor > survivorBefore + 1; },
                            check, &failure))
            << "after the kill: " << failure;
    }
    int tempLeft = 0;
    for (const std::string& name : testsupport::FileNames(Folder()))
        tempLeft += name.size() == std::string("registry.ini.XXXXXX").size() && name.rfind("registry.ini.", 0) == 0;
    std::printf("%d writers killed: %d holding the write lock, %d writing the new file; %d temporary files left\n",
                kKills, inWriteLock, inWrite, tempLeft);
    EXPECT_GT(inWrite, 0) << "no kill landed inside a write";

    p.stop = 1;
    testsupport::ChildResult rs = survivor.Wait();
    EXPECT_EQ(rs.exitCode, 0) << rs.output;
    EXPECT_EQ(watcherFailure, "");
    EXPECT_EQ(check(), "");
    for (const std::string& name : testsupport::FileNames(Folder()))
        EXPECT_EQ(name.find(".corrupt"), std::string::npos) << "QSettings could not parse the file";
    EXPECT_EQ(QueryStored("Survivor").bytes, RectOf(p.survivor));
}

// ---------------------------------------------------------------- what stands in the settings folder

// The longest any registry call may wait: the store's wait for its own lock
// (kLockWait in platform/registry_store.cpp).
const double kStoreBoundSeconds = 10;

const std::vector<BYTE> kStoredRect = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};

// A settings file that holds "Pos Navi" with kStoredRect, as the store writes it.
std::string StoredFile()
{
    return "[Software]\nZVN%20AG\\QVB%20Utility\\Pos%20Navi=\"" +
           platform::FormatRegistryValue(REG_BINARY, kStoredRect.data(), 16) + "\"\n";
}

// A file that QSettings reads whole, however its last line ends (an open
// quote in a value edited by hand, a line continued by a backslash, no line
// feed), reads and is written over with every value it held; nothing is
// set aside.
TEST_F(RegistryTest, AFileReadWholeReadsWhateverItsLastLineIs)
{
    const struct Case {
        const char* name;
        std::string tail;
    } cases[] = {
        {"an open quote", "Other\\Note=6\" screen\n"},
        {"an open quote at the end", "Other\\Note=\""},
        {"a backslash at the end", "Other\\Note=a\\"},
        {"no line feed", "Other\\Note=a"},
        {"carriage returns", "Other\\Note=a\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        WriteFile(StoredFile() + c.tail);
        EXPECT_EQ(QueryStored("Pos Navi").bytes, kStoredRect);
        EXPECT_TRUE(StoreRects({"Pos Prog"}, 2, false));
        EXPECT_EQ(QueryStored("Pos Navi").bytes, kStoredRect);
        EXPECT_EQ(QueryStored("Pos Prog").bytes, RectOf(2));
        EXPECT_FALSE(std::filesystem::exists(File() + ".corrupt"));
        EXPECT_EQ(testsupport::ReadFileBytes(File()).find("zvn-sorvane"), std::string::npos);
    }
}

// Every registry call the navigator makes, each timed against the store's
// bound: the writes fail and store nothing; the reads see the stored value
// when the settings file is one that can be read
// (SORVANE_REGISTRY_STORED=1), nothing otherwise.
TEST(DISABLED_RegistryChild, EveryCallEndsWithinTheBound)
{
    const char* stored = std::getenv("SORVANE_REGISTRY_STORED");
    ASSERT_NE(stored, nullptr);
    const bool readable = std::string(stored) == "1";
    const auto timed = [](const char* what, const std::function<void()>& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, kStoreBoundSeconds) << what;
    };
    timed("RegOpenKeyExA", [&] {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key),
                  readable ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (key)
            RegCloseKey(key);
    });
    HKEY key = nullptr;
    timed("RegCreateKeyExA", [&] {
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, const_cast<LPSTR>(""), REG_OPTION_NON_VOLATILE,
                                  KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
    });
    ASSERT_NE(key, nullptr);
    const std::vector<BYTE> rect = RectOf(7);
    const BYTE visible = 0x10;
    timed("RegSetValueExA Pos Navi", [&] {
        EXPECT_EQ(RegSetValueExA(key, "Pos Navi", 0, REG_BINARY, rect.data(), 16), ERROR_REGISTRY_IO_FAILED);
    });
    timed("RegSetValueExA Visible", [&] {
        EXPECT_EQ(RegSetValueExA(key, "Visible", 0, REG_BINARY, &visible, 1), ERROR_REGISTRY_IO_FAILED);
    });
    timed("RegQueryValueExA", [&] {
        Read r = Query(key, "Pos Navi");
        EXPECT_EQ(r.status, readable ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (readable) {
            EXPECT_EQ(r.bytes, kStoredRect);
        }
        EXPECT_EQ(Query(key, "Visible").status, ERROR_FILE_NOT_FOUND);
    });
    RegCloseKey(key);
}

// What a path is, by lstat: 'f' a regular file, 'd' a folder, 'p' a FIFO,
// 's' a socket, 'l' a symbolic link, '-' nothing.
char KindOf(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return '-';
    return S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISFIFO(st.st_mode) ? 'p'
           : S_ISSOCK(st.st_mode) ? 's' : S_ISLNK(st.st_mode) ? 'l' : '?';
}


// Whatever stands in the settings folder in place of the settings file, of
// QSettings' lock file or of the store's own lock file, no registry call
// waits longer than the store's bound (QSettings' own wait for its lock file
// has no limit, and opening a FIFO waits for a writer); a write that cannot
// be made fails and stores nothing, the read of a file that can be read goes
// on, and what stood there stays as it was. Each state is tried in a child
// process, killed when it does not end in time.
TEST_F(RegistryTest, NoCallWaitsForWhatStandsInTheSettingsFolder)
{
    const std::string folder = Folder();
    const std::string file = File();
    const std::string stored = StoredFile();
    struct State {
        const char* name;
        std::string path;  // what the state puts in the folder
        char kind;
        bool readable;     // the settings file holds the stored value and can be read
    } states[] = {
        {"a folder named registry.ini.lock", file + ".lock", 'd', true},
        {"a FIFO named registry.ini.lock", file + ".lock", 'p', true},
        {"a socket named registry.ini.lock", file + ".lock", 's', true},
        {"a lock file that another holder keeps locked", file + ".lock", 'f', true},
        {"a link named registry.ini.lock to a FIFO", file + ".lock", 'l', true},
        {"a folder named registry.ini", file, 'd', false},
        {"a FIFO named registry.ini", file, 'p', false},
        {"a socket named registry.ini", file, 's', false},
        {"a link named registry.ini to a FIFO", file, 'l', false},
        {"a FIFO named registry.ini.flock", file + ".flock", 'p', true},
        {"a folder named registry.ini.flock", file + ".flock", 'd', true},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (state.path != file)
            dir_.Write("zvn-sorvane-programmer/registry.ini", stored);
        int held = -1;
        switch (state.kind) {
        case 'd':
            ASSERT_EQ(mkdir(state.path.c_str(), 0755), 0);
            break;
        case 'p':
            ASSERT_EQ(mkfifo(state.path.c_str(), 0644), 0);
            break;
        case 's':
            ASSERT_TRUE(testsupport::MakeSocketFile(state.path));
            break;
        case 'l':
            ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0644), 0);
            ASSERT_EQ(symlink("fifo", state.path.c_str()), 0);
            break;
        case 'f':
            // A lock file as QSettings writes it, for a process of this
            // machine that holds it: it is neither stale nor removable.
            dir_.Write("zvn-sorvane-programmer/registry.ini.lock", "1\nholder\n\n");
            held = open(state.path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
            break;
        }
        setenv("SORVANE_REGISTRY_STORED", state.readable ? "1" : "0", 1);
        testsupport::ChildResult child = testsupport::RunSelf("DISABLED_RegistryChild.EveryCallEndsWithinTheBound",
                                                              static_cast<int>(3 * kStoreBoundSeconds));
        unsetenv("SORVANE_REGISTRY_STORED");
        if (held >= 0)
            close(held);
        EXPECT_EQ(child.exitCode, 0) << child.output;
        EXPECT_EQ(KindOf(state.path), state.kind) << "what stood there is left as it was";
        if (state.path != file) {
            EXPECT_EQ(KindOf(file), 'f');
            EXPECT_EQ(testsupport::ReadFileBytes(file), stored) << "nothing stored";
        }
    }
}

using testsupport::RunSelfAs;
using testsupport::Unprivileged;
using testsupport::User;

// Opens the fixture's folders to `user`: the folder of the test to pass
// through, the temporary folder to write, the settings folder and what is
// in it as its own.
void OpenTo(const User& user, const std::string& dir, const std::string& settings)
{
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir + "/tmp").c_str(), 01777), 0);
    ASSERT_EQ(chown(settings.c_str(), user.uid, user.gid), 0);
    for (const std::string& name : testsupport::FileNames(settings))
        ASSERT_EQ(lchown((settings + "/" + name).c_str(), user.uid, user.gid), 0) << name;
}

// A stale lock file that cannot be removed, in a settings folder that the
// user may not write to: the write fails at once, nothing stored. The child
// runs as a user who may not write there (root may write any folder).
TEST_F(RegistryTest, AStaleLockFileInAFolderThatMayNotBeWrittenIsNoWait)
{
    const std::string folder = Folder();
    const std::string stored = StoredFile();
    WriteFile(stored);
    // Left by a writer killed long ago, before it wrote its name into it.
    dir_.Write("zvn-sorvane-programmer/registry.ini.lock", "");
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (File() + ".lock").c_str(), old, 0), 0);
    // The store's own lock file, as every earlier write leaves it.
    dir_.Write("zvn-sorvane-programmer/registry.ini.flock", "");
    ASSERT_EQ(chmod((File() + ".flock").c_str(), 0666), 0);
    const User user = Unprivileged();
    OpenTo(user, dir_.path(), folder);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ScopedEnv storedEnv("SORVANE_REGISTRY_STORED", "1");
    const testsupport::ChildResult child = RunSelfAs(user, "DISABLED_RegistryChild.EveryCallEndsWithinTheBound",
                                                     static_cast<int>(3 * kStoreBoundSeconds));
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(testsupport::ReadFileBytes(File()), stored);
    EXPECT_TRUE(std::filesystem::exists(File() + ".lock"));
}

// ---------------------------------------------------------------- the file as earlier versions wrote it

// What earlier versions of the program wrote for the table of values and one
// value under another key: the store writes the same bytes, and reads them.
const char kWrittenEarlier[] =
    "[Software]\n"
    "Other\\Sub\\One=hex:01\n"
    "ZVN%20AG\\QVB%20Utility\\Count=dword:12345678\n"
    "ZVN%20AG\\QVB%20Utility\\Empty=hex:\n"
    "ZVN%20AG\\QVB%20Utility\\Inner%20zero=\"hex(1):61,00,62,00\"\n"
    "ZVN%20AG\\QVB%20Utility\\Multi=\"hex(7):6f,6e,65,00,74,77,6f,00,00\"\n"
    "ZVN%20AG\\QVB%20Utility\\Pos%20Navi=\"hex:10,00,00,00,20,00,00,00,f0,ff,ff,ff,80,02,00,00\"\n"
    "ZVN%20AG\\QVB%20Utility\\Quad=\"hex(b):01,02,03,04,05,06,07,08\"\n"
    "ZVN%20AG\\QVB%20Utility\\Short%20dword=\"hex(4):01,02,03\"\n"
    "ZVN%20AG\\QVB%20Utility\\Text=\"\\\"a \\\\\\\"quoted\\\\\\\" C:\\\\\\\\path, 5 \xC2\xB5s\\n\\\"\"\n"
    "ZVN%20AG\\QVB%20Utility\\Unterminated=\"hex(1):61,62,63\"\n"
    "ZVN%20AG\\QVB%20Utility\\Visible=hex:10\n";

void StoreTable()
{
    HKEY key = CreateKey();
    for (const StoredValue& v : Table())
        ASSERT_EQ(RegSetValueExA(key, v.name, 0, v.type, v.bytes.data(), static_cast<DWORD>(v.bytes.size())),
                  ERROR_SUCCESS)
            << v.name;
    RegCloseKey(key);
    HKEY other = CreateKey("Software\\Other/Sub");
    const BYTE one = 1;
    ASSERT_EQ(RegSetValueExA(other, "One", 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
    RegCloseKey(other);
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The file reads and writes as before: the same bytes, its mode kept (a new
// one gets the mode QSettings gave it), a link to it kept and the file it
// leads to written; no private copy is left in the temporary folder.
TEST_F(RegistryTest, TheFileIsTheOneEarlierVersionsWroteAndRead)
{
    WriteFile(kWrittenEarlier);
    ExpectTable();

    std::filesystem::remove(File());
    StoreTable();
    EXPECT_EQ(testsupport::ReadFileBytes(File()), kWrittenEarlier);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(ModeOf(File()), (0666 & ~mask) | 0600);

    ASSERT_EQ(chmod(File().c_str(), 0640), 0);
    const BYTE visible = 0;
    HKEY key = CreateKey();
    EXPECT_EQ(RegSetValueExA(key, "Visible", 0, REG_BINARY, &visible, 1), ERROR_SUCCESS);
    EXPECT_EQ(ModeOf(File()), 0640u);

    // A settings file that is a link to one kept elsewhere, under a name as
    // long as a name may be (the temporary file beside it gets a shorter one).
    const std::string kept = std::string(NAME_MAX - 4, 'k') + ".ini";
    std::filesystem::rename(File(), dir_.path() + "/" + kept);
    ASSERT_EQ(symlink(("../" + kept).c_str(), File().c_str()), 0);
    const BYTE shown = 0x10;
    EXPECT_EQ(RegSetValueExA(key, "Visible", 0, REG_BINARY, &shown, 1), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(std::filesystem::is_symlink(File()));
    EXPECT_EQ(testsupport::ReadFileBytes(dir_.path() + "/" + kept), kWrittenEarlier);
    EXPECT_EQ(ModeOf(dir_.path() + "/" + kept), 0640u);

    EXPECT_EQ(testsupport::FileNames(dir_.path() + "/tmp"), std::vector<std::string>());
}

// ---------------------------------------------------------------- a read that fails

// The text after "<name>=" on a line of `output`; "" when there is none.
std::string Field(const std::string& output, const std::string& name)
{
    const std::string tag = "\n" + name + "=";
    const size_t at = ("\n" + output).find(tag);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + tag.size() - 1;
    return output.substr(from, output.find('\n', from) - from);
}

std::string Hex(const std::vector<BYTE>& bytes)
{
    return platform::FormatRegistryValue(REG_BINARY, bytes.data(), bytes.size());
}

// Stores as the navigator does at "Quit" before the programmer window was
// ever made ("Visible" 0, then "Pos Navi"), then reads "Pos Prog" back as its
// next start would; each call's result on a line of its own.
TEST(DISABLED_RegistryChild, SavesAtQuitAndLoads)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, const_cast<LPSTR>(""), REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const BYTE visible = 0;
    const std::vector<BYTE> navi = RectOf(2);
    std::printf("Visible=%ld\n", static_cast<long>(RegSetValueExA(key, "Visible", 0, REG_BINARY, &visible, 1)));
    std::printf("Pos Navi=%ld\n", static_cast<long>(RegSetValueExA(key, "Pos Navi", 0, REG_BINARY, navi.data(), 16)));
    RegCloseKey(key);
    const Read prog = QueryStored("Pos Prog");
    std::printf("Pos Prog=%ld%s\n", static_cast<long>(prog.status),
                prog.status == ERROR_SUCCESS ? (" " + Hex(prog.bytes)).c_str() : "");
}

// A read that fails, wherever it comes (a preloaded read(2) fails the n-th
// read with EIO), of the settings file or of the store's private copy of it:
// the call that made it reads no value and stores nothing, the other calls
// go on, and "Pos Prog", which "Quit" does not store, is never lost. With
// every read failing the file is left byte for byte.
TEST_F(RegistryTest, AReadThatFailsIsAFailedReadOfEveryValueAndStoresNothing)
{
    char* tmp = realpath((dir_.path() + "/tmp").c_str(), nullptr);
    ASSERT_NE(tmp, nullptr);
    const std::string copies = std::string(tmp) + "/";
    std::free(tmp);
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // The shim comes first, before the sanitizer's runtime.
    ScopedEnv asanOptions("ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0");
    for (const std::string& faulty : {File(), copies})
        ExpectFailedReadsLoseNothing(faulty);
}

void RegistryTest::ExpectFailedReadsLoseNothing(const std::string& faulty)
{
    SCOPED_TRACE("reads of " + faulty);
    ASSERT_TRUE(StoreRects({"Pos Navi", "Pos Prog"}, 1, true));
    const std::string before = testsupport::ReadFileBytes(File());
    ScopedEnv preload("LD_PRELOAD", SORVANE_READ_FAULT_SHIM);
    ScopedEnv faultFile("SORVANE_READ_FAULT_FILE", faulty);
    bool visibleFailed = false, naviFailed = false, progFailed = false;
    for (int at = 0;; ++at) {
        SCOPED_TRACE("read " + std::to_string(at) + " fails");
        WriteFile(before);
        ScopedEnv faultAt("SORVANE_READ_FAULT_AT", std::to_string(at));
        const testsupport::ChildResult child = testsupport::RunSelf("DISABLED_RegistryChild.SavesAtQuitAndLoads");
        ASSERT_EQ(child.exitCode, 0) << child.output;
        size_t faults = 0;
        for (size_t p = child.output.find("read fault\n"); p != std::string::npos;
             p = child.output.find("read fault\n", p + 1))
            ++faults;
        if (at > 0 && faults == 0)
            break;  // past the last read
        EXPECT_TRUE(at == 0 || faults == 1) << child.output;

        std::map<std::string, std::string> values;
        ASSERT_EQ(ReadSettingsFile(File(), &values), "");
        EXPECT_EQ(values["Pos Prog"], Hex(RectOf(1))) << "lost with read " << at;
        const std::string visible = Field(child.output, "Visible"), navi = Field(child.output, "Pos Navi");
        const std::string prog = Field(child.output, "Pos Prog");
        EXPECT_EQ(values["Visible"], visible == "0" ? "hex:00" : "hex:10") << child.output;
        EXPECT_EQ(values["Pos Navi"], Hex(RectOf(navi == "0" ? 2 : 1))) << child.output;
        for (const std::string& status : {visible, navi})
            EXPECT_TRUE(status == "0" || status == std::to_string(ERROR_REGISTRY_IO_FAILED)) << child.output;
        // Read whole or not at all.
        EXPECT_TRUE(prog == "0 " + Hex(RectOf(1)) || prog == "2") << child.output;
        if (at == 0) {
            EXPECT_EQ(testsupport::ReadFileBytes(File()), before);
            EXPECT_EQ(visible + "," + navi + "," + prog, "1016,1016,2");
        }
        visibleFailed = visibleFailed || (at > 0 && visible != "0");
        naviFailed = naviFailed || (at > 0 && navi != "0");
        progFailed = progFailed || (at > 0 && prog != "0 " + Hex(RectOf(1)));
        ASSERT_LT(at, 100) << "the fault never stopped";
    }
    EXPECT_TRUE(visibleFailed && naviFailed && progFailed) << "a single failed read reached every call";
}

// ---------------------------------------------------------------- the size bound

// The store's bound on the settings file (kMaxFileSize in
// platform/registry_store.cpp).
const size_t kMaxFileSize = size_t(1) << 20;

// A settings file of `size` bytes that holds "Pos Navi" with kStoredRect,
// padded with a value of another program.
std::string FileOfSize(size_t size)
{
    std::string file = StoredFile() + "Other\\Pad=";
    return file + std::string(size - file.size() - 1, 'x') + "\n";
}

// A settings file up to the bound reads; a larger one, sparse files of
// 64 GiB among them, is set aside at once as one that cannot be parsed,
// never read into memory, and the next write starts a new file. A write
// that would take the file over the bound stores nothing.
TEST_F(RegistryTest, ASettingsFileOverTheBoundIsSetAside)
{
    const struct Case {
        const char* name;
        unsigned long long size;
        bool readable;
    } cases[] = {
        {"at the bound", kMaxFileSize, true},
        {"one byte over", kMaxFileSize + 1, false},
        {"sparse, 64 GiB", 64ull << 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        if (c.size <= kMaxFileSize + 1) {
            WriteFile(FileOfSize(c.size));
        } else {
            WriteFile(StoredFile());
            ASSERT_EQ(truncate(File().c_str(), static_cast<off_t>(c.size)), 0);
        }
        testing::internal::CaptureStderr();
        const Read navi = QueryStored("Pos Navi");
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.readable) {
            EXPECT_EQ(navi.status, ERROR_SUCCESS);
            EXPECT_EQ(navi.bytes, kStoredRect);
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(navi.status, ERROR_FILE_NOT_FOUND);
        EXPECT_NE(err.find(File() + ".corrupt"), std::string::npos) << err;
        EXPECT_EQ(std::filesystem::file_size(File() + ".corrupt"), c.size);
        EXPECT_TRUE(StoreRects({"Pos Prog"}, 3, false));
        EXPECT_EQ(QueryStored("Pos Prog").bytes, RectOf(3));
        EXPECT_EQ(QueryStored("Pos Navi").status, ERROR_FILE_NOT_FOUND);
    }

    std::filesystem::remove_all(Folder());
    ASSERT_TRUE(StoreRects({"Pos Navi"}, 1, false));
    const std::string before = testsupport::ReadFileBytes(File());
    // Three characters of text for each byte.
    const std::vector<BYTE> big(kMaxFileSize / 3 + 1, 0xAB);
    HKEY key = CreateKey();
    EXPECT_EQ(RegSetValueExA(key, "Big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size())),
              ERROR_REGISTRY_IO_FAILED);
    RegCloseKey(key);
    EXPECT_EQ(testsupport::ReadFileBytes(File()), before);
    EXPECT_EQ(QueryStored("Pos Navi").bytes, RectOf(1));
}

// ---------------------------------------------------------------- a lock held for ever

// How soon after a wait that ran out the store's calls try once without
// waiting (kNoWaitAfterGivingUp in platform/registry_store.cpp).
const double kNoWaitSeconds = 5;

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The store's lock held for ever, here on a descriptor of the child's own,
// which the store's lock conflicts with as with one of another process.
TEST(DISABLED_RegistryChild, WaitsOncePerAction)
{
    const std::string file = platform::RegistryFilePath();
    const int held = open((file + ".flock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string before = testsupport::ReadFileBytes(file);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QueryStored("Pos Navi").bytes, kStoredRect);
    EXPECT_LT(SecondsSince(start), kStoreBoundSeconds / 2) << "the read waited";
    // A save as at "Quit": the key, then "Visible" and two rectangles, each
    // stored whatever became of the one before.
    const auto save = [] {
        HKEY key = CreateKey();
        const BYTE visible = 0x10;
        const std::vector<BYTE> rect = RectOf(5);
        bool ok = RegSetValueExA(key, "Visible", 0, REG_BINARY, &visible, 1) == ERROR_SUCCESS;
        for (const char* name : {"Pos Navi", "Pos Prog"})
            ok = (RegSetValueExA(key, name, 0, REG_BINARY, rect.data(), 16) == ERROR_SUCCESS) && ok;
        RegCloseKey(key);
        return ok;
    };
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(save());
    EXPECT_LT(SecondsSince(start), 1.5 * kStoreBoundSeconds) << "more than one wait";
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(save());
    EXPECT_LT(SecondsSince(start), kStoreBoundSeconds / 2) << "a wait again right after";
    EXPECT_EQ(testsupport::ReadFileBytes(file), before);

    // Later on, a holder that lets go after a moment is waited for.
    std::this_thread::sleep_for(std::chrono::duration<double>(kNoWaitSeconds + 0.5));
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        flock(held, LOCK_UN);
    });
    EXPECT_TRUE(save());
    release.join();
    close(held);
    EXPECT_EQ(QueryStored("Pos Prog").bytes, RectOf(5));
}

// With the store's lock held for ever, reads do not wait, a save of several
// values waits once and stores nothing, and the calls right after a wait
// ran out try once without waiting; later on a lock held for a moment is
// waited for again.
TEST_F(RegistryTest, ALockHeldForEverIsOneWaitPerAction)
{
    WriteFile(StoredFile());
    const testsupport::ChildResult child = testsupport::RunSelf("DISABLED_RegistryChild.WaitsOncePerAction");
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

// ---------------------------------------------------------------- a lock file that cannot be opened

// A lock file of QSettings that its user cannot open (mode 000, as a writer
// killed under umask 0777 leaves one, in the user's own folder): once it is
// as old as QLockFile takes such a one to be stale (or dated as far ahead),
// it is removed and the save at "Quit" goes on; a new one may be a live
// holder's, and the save fails and stores nothing. The child runs as a user
// to whom mode 000 denies the file (root may open any).
TEST_F(RegistryTest, AStaleLockFileThatCannotBeOpenedIsRemoved)
{
    const User user = Unprivileged();
    const struct Case {
        const char* name;
        time_t age;
        bool removed;
    } cases[] = {
        {"an hour old", 3600, true},
        {"an hour in the future", -3600, true},
        {"in the year 2400", time(nullptr) - 13569465600, true},
        {"just made", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        ASSERT_TRUE(StoreRects({"Pos Navi", "Pos Prog"}, 1, true));
        const std::string before = testsupport::ReadFileBytes(File());
        const std::string lock = dir_.Write("zvn-sorvane-programmer/registry.ini.lock", "");
        ASSERT_EQ(chmod(lock.c_str(), 0), 0);
        const time_t then = time(nullptr) - c.age;
        const struct timespec times[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
        OpenTo(user, dir_.path(), Folder());

        const testsupport::ChildResult child =
            RunSelfAs(user, "DISABLED_RegistryChild.SavesAtQuitAndLoads", static_cast<int>(3 * kStoreBoundSeconds));
        ASSERT_EQ(child.exitCode, 0) << child.output;
        const std::string saved = c.removed ? "0" : std::to_string(ERROR_REGISTRY_IO_FAILED);
        EXPECT_EQ(Field(child.output, "Visible"), saved) << child.output;
        EXPECT_EQ(Field(child.output, "Pos Navi"), saved) << child.output;
        EXPECT_EQ(Field(child.output, "Pos Prog"), "0 " + Hex(RectOf(1))) << child.output;
        EXPECT_EQ(std::filesystem::exists(lock), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(testsupport::ReadFileBytes(File()), before);
            continue;
        }
        std::map<std::string, std::string> values;
        ASSERT_EQ(ReadSettingsFile(File(), &values), "");
        EXPECT_EQ(values["Visible"], "hex:00");
        EXPECT_EQ(values["Pos Navi"], Hex(RectOf(2)));
        EXPECT_EQ(values["Pos Prog"], Hex(RectOf(1)));
    }
}

// What a write under umask 0777 leaves (the settings folder, the lock file,
// a private copy) stays open to its user: the writes under it store their
// values, the reads under it see them, and the writes after it go on. A
// private copy left without access by a process killed under such a umask
// is removed as any other. The child runs as a user to whom mode 000 denies
// a file (root may open any).
TEST(DISABLED_RegistryChild, StoresUnderEveryUmask)
{
    for (const mode_t mask : {0777, 022, 0777}) {
        SCOPED_TRACE(mask);
        umask(mask);
        EXPECT_TRUE(StoreRects({"Pos Navi", "Pos Prog"}, mask, true));
        EXPECT_EQ(QueryStored("Pos Navi").bytes, RectOf(mask));
    }
}

TEST_F(RegistryTest, WhatAWriteUnderUmask0777MakesStaysOpenToItsUser)
{
    const User user = Unprivileged();
    const std::string dead = dir_.path() + "/tmp/zvn-sorvane-registry.Ab12Cd";
    const struct Case {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"a new settings folder", [] {}},
        {"a lock file and a private copy left without access",
         [&] {
             std::filesystem::create_directories(Folder());
             dir_.Write("zvn-sorvane-programmer/registry.ini.flock", "");
             ASSERT_EQ(mkdir(dead.c_str(), 0), 0);
             ASSERT_EQ(chown(dead.c_str(), user.uid, user.gid), 0);
             const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, dead.c_str(), old, 0), 0);
             OpenTo(user, dir_.path(), Folder());
             ASSERT_EQ(chmod((File() + ".flock").c_str(), 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
        ASSERT_EQ(chmod((dir_.path() + "/tmp").c_str(), 01777), 0);
        c.leave();
        const testsupport::ChildResult child =
            RunSelfAs(user, "DISABLED_RegistryChild.StoresUnderEveryUmask", static_cast<int>(3 * kStoreBoundSeconds));
        EXPECT_EQ(child.exitCode, 0) << child.output;
        EXPECT_EQ(QueryStored("Pos Navi").bytes, RectOf(0777));
        for (const std::string& name : testsupport::FileNames(dir_.path() + "/tmp"))
            EXPECT_NE(name.rfind("zvn-sorvane-registry.", 0), 0u) << name << " is left";
    }
}

// ---------------------------------------------------------------- what the lock's file holds

// A stamp as earlier versions kept it in the store's lock file for the next
// holder: device, inode and time in milliseconds.
std::string LockRecord(int64_t dev, int64_t ino, int64_t ms)
{
    const int64_t fields[3] = {dev, ino, ms};
    return std::string(reinterpret_cast<const char*>(fields), sizeof fields);
}

// Whatever the store's lock file holds, in range or not, a write goes
// through, the settings file keeps the time of the write, and the lock file
// is left empty.
TEST_F(RegistryTest, WhateverTheLockFileHoldsIsIgnoredAndCleared)
{
    const struct Case {
        const char* name;
        std::string record;
    } cases[] = {
        {"a time of INT64_MAX", LockRecord(1, 1, INT64_MAX)},
        {"a time in the year 2446", LockRecord(1, 1, 15000000000000)},
        {"a time of INT64_MIN", LockRecord(1, 1, INT64_MIN)},
        {"a short record", "\x01\x02\x03\x04\x05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        ASSERT_TRUE(StoreRects({"Pos Navi"}, 1, false));
        dir_.Write("zvn-sorvane-programmer/registry.ini.flock", c.record);
        ASSERT_TRUE(StoreRects({"Pos Prog"}, 2, false));
        struct stat st;
        ASSERT_EQ(stat(File().c_str(), &st), 0);
        EXPECT_LT(std::abs(static_cast<double>(st.st_mtim.tv_sec - time(nullptr))), 600.0);
        EXPECT_EQ(testsupport::ReadFileBytes(File() + ".flock"), "");
        EXPECT_EQ(QueryStored("Pos Navi").bytes, RectOf(1));
        EXPECT_EQ(QueryStored("Pos Prog").bytes, RectOf(2));
    }
}

// A link in place of the store's lock file leads the lock to a file that is
// not its own, the settings file even, which a lock file's clearing would
// empty: the lock cannot be had, the write fails, and the file it leads to
// and the settings file stay as they were. An empty lock file with a second
// name (as a backup made of hard links gives it) is still the lock.
TEST_F(RegistryTest, ALinkInPlaceOfTheLockFileNeverCostsAValue)
{
    const std::string outside = dir_.Write("outside.txt", "someone else's file\n");
    const std::string backup = dir_.path() + "/backup.flock";
    const struct Case {
        const char* name;
        std::function<int(const std::string& lock)> make;
        bool stores;
    } cases[] = {
        {"a link to the settings file", [](const std::string& lock) { return symlink("registry.ini", lock.c_str()); },
         false},
        {"a hard link of the settings file",
         [this](const std::string& lock) { return link(File().c_str(), lock.c_str()); }, false},
        {"a link to another file", [&](const std::string& lock) { return symlink(outside.c_str(), lock.c_str()); },
         false},
        {"an empty lock file with a second name",
         [&](const std::string& lock) {
             std::ofstream(lock).flush();
             return link(lock.c_str(), backup.c_str());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        std::filesystem::remove(backup);
        ASSERT_TRUE(StoreRects({"Pos Navi", "Pos Prog"}, 1, true));
        const std::string before = testsupport::ReadFileBytes(File());
        std::filesystem::remove(File() + ".flock");
        ASSERT_EQ(c.make(File() + ".flock"), 0);
        EXPECT_EQ(StoreRects({"Pos Navi"}, 2, false), c.stores);
        if (!c.stores)
            EXPECT_EQ(testsupport::ReadFileBytes(File()), before);
        EXPECT_EQ(QueryStored("Pos Navi").bytes, RectOf(c.stores ? 2 : 1));
        EXPECT_EQ(QueryStored("Pos Prog").bytes, RectOf(1));
        EXPECT_EQ(testsupport::ReadFileBytes(outside), "someone else's file\n");
    }
}

// ---------------------------------------------------------------- the bytes of the path

// The settings folder is the one that the bytes of XDG_CONFIG_HOME name,
// bytes that are no UTF-8 too; a temporary folder whose name is no UTF-8
// makes way for /tmp, and no private copy is left in either.
TEST_F(RegistryTest, TheSettingsFolderIsTheOneItsBytesName)
{
    const std::string odd = dir_.path() + "/\xff\xfe";
    ASSERT_TRUE(std::filesystem::create_directories(odd + "/tmp"));
    ScopedEnv config("XDG_CONFIG_HOME", odd);
    ScopedEnv tmp("TMPDIR", odd + "/tmp");
    EXPECT_TRUE(StoreRects({"Pos Navi"}, 4, true));
    EXPECT_EQ(QueryStored("Pos Navi").bytes, RectOf(4));
    EXPECT_EQ(platform::RegistryFilePath(), odd + "/zvn-sorvane-programmer/registry.ini");
    EXPECT_TRUE(std::filesystem::exists(odd + "/zvn-sorvane-programmer/registry.ini"));
    EXPECT_EQ(testsupport::FileNames(dir_.path()), (std::vector<std::string>{"tmp", "\xff\xfe"}));
    EXPECT_EQ(testsupport::FileNames(odd + "/tmp"), std::vector<std::string>());
}

// ---------------------------------------------------------------- leftovers

TEST(DISABLED_RegistryChild, StoresOnce) { EXPECT_TRUE(StoreRects({"Pos Navi"}, 6, false)); }

// Temporary files of writers killed before their rename, beside the
// settings file (QSaveFile's of earlier versions and the store's own), and
// private copies in the temporary folder: a write of a new process removes
// those older than a minute, and leaves younger ones, which may belong to a
// write going on, and whatever is no such file.
TEST_F(RegistryTest, LeftoversOlderThanAMinuteAreRemovedByTheNextWrite)
{
    WriteFile(StoredFile());
    const std::string copies = dir_.path() + "/tmp/zvn-sorvane-registry.";
    const struct Entry {
        std::string path;
        bool folder;
        time_t age;
        bool removed;
    } entries[] = {
        {File() + ".AbCdEf", false, 120, true},  // QSaveFile's
        {File() + ".aB3dE9", false, 120, true},  // the store's
        {File() + ".AbCdEg", false, 10, false},
        {File() + ".AbCdEi", false, -120, true},  // from before the clock was set back
        {File() + ".AbCdEj", false, time(nullptr) - 13569465600, true},  // the year 2400
        {File() + ".backup", false, 120, false},  // a person's copy
        {File() + ".corrupt", false, 120, false},
        {File() + ".AbCdEh", true, 120, false},
        {copies + "Ab12Cd", true, 120, true},
        {copies + "Ef34Gh", true, 10, false},
        {copies + "Ij56", true, 120, false},
    };
    for (const Entry& e : entries) {
        if (e.folder) {
            ASSERT_TRUE(std::filesystem::create_directory(e.path)) << e.path;
            std::ofstream(e.path + "/1.ini") << "[Software]\n";
        } else {
            std::ofstream(e.path) << "[Software]\n";
        }
        const time_t then = time(nullptr) - e.age;
        const struct timespec times[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, e.path.c_str(), times, 0), 0) << e.path;
    }
    const testsupport::ChildResult child = testsupport::RunSelf("DISABLED_RegistryChild.StoresOnce");
    EXPECT_EQ(child.exitCode, 0) << child.output;
    for (const Entry& e : entries)
        EXPECT_EQ(std::filesystem::exists(e.path), !e.removed) << e.path;
    EXPECT_EQ(QueryStored("Pos Navi").bytes, RectOf(6));
}

}  // namespace
