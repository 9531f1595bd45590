#pragma once

#include <string>
#include <vector>

#include "firmware/image_buffer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace firmwaretest {

typedef std::vector<BYTE> Bytes;

// An Intel HEX record line with a correct checksum, upper-case digits and a
// line feed, as tools write them.
std::string HexRecord(unsigned address, unsigned type, const Bytes& data);
std::string HexEndRecord();

// A fresh temporary folder, and the filled range and version records set to
// values that no reader produces, so that a test sees what a call changed.
class FirmwareTest : public ::testing::Test {
public:
    std::string WritePublic(const std::string& name, const Bytes& content) { return dir_.Write(name, content); }
    static void ResetImageState();

protected:
    void SetUp() override { ResetImageState(); }
    std::string Write(const std::string& name, const std::string& content) { return dir_.Write(name, content); }
    std::string Write(const std::string& name, const Bytes& content) { return dir_.Write(name, content); }

    testsupport::TempDir dir_;
};

const LONG kUntouchedLow = 0x5A5A;
const LONG kUntouchedHigh = 0x6B6B;
extern const FirmwareVersionInfo kUntouchedInfo;

bool SameInfo(const FirmwareVersionInfo& a, const FirmwareVersionInfo& b);

}  // namespace firmwaretest
