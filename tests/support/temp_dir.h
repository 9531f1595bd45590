#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"

#include <gtest/gtest.h>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    // Under `base` in place of the system's temporary folder.
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes or text exactly as given (no line-end translation).
    std::string Write(const std::string& name, const std::string& content) const;
    std::string Write(const std::string& name, const std::vector<unsigned char>& content) const;

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> FileNames(const std::string& folder);

// Makes a socket file at `path` (a Unix socket bound there and closed
// again): a path that is no regular file. False when it cannot.
bool MakeSocketFile(const std::string& path);

// Runs `call` on a thread and waits for it a bounded time. An open of the
// FIFO `fifo` still waiting then (for its other end) is released by opening
// that end, so that a test fails instead of hanging. False when it was late.
bool EndsInTime(const std::function<void()>& call, const std::string& fifo, int seconds = 5);

// Limits the size of the files this process writes while the object lives,
// with SIGXFSZ ignored, so that a write beyond it fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    unsigned long long saved_ = 0;
    void (*savedHandler_)(int) = nullptr;
    bool active_ = false;
};

// Readable message for a file that could not be opened.
std::string MsgCannotOpen(const std::string& path);

// Installs a virtual clock for the lifetime of the fixture.
class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetClock(&clock_); }
    void TearDown() override { platform::SetClock(nullptr); }
    platform::VirtualClock clock_;
};

}  // namespace testsupport
