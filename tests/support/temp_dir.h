#pragma once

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
