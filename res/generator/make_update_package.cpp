// Writes the embedded update package as a C++ source: three records of
// synthetic firmware in the layout the programmer loads, and the end record
// with the data sum. The same bytes on every run.
//
//     make_update_package <output.cpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware/coding.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Fixed-seed generator, so that every build embeds the same package.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed) {}
    uint32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    unsigned char Byte() { return static_cast<unsigned char>(Next() >> 24); }

private:
    uint32_t state_;
};

struct Version {
    unsigned char minor, major;
    uint16_t variant;
};

const unsigned char kMagic[23] = "ZVN Binary Update File";
const size_t kPackageSize = 284550;

// Record 0: the main controller's code from 0xE0000 to 0xFFFFF. Erased blocks
// where record 2 lands, a few inside the code (skipped when programming), and
// from 0xF7F00 on, where the preparation puts the version record and the sum.
const uint32_t kMainBase = 0xE0000;
const uint32_t kMainSize = 0x20000;
const uint32_t kErasedInCode[] = {0xE2300, 0xE9000, 0xE9100, 0xF4A00};

Bytes MainController()
{
    Random random(0x4D61696E);
    Bytes data(kMainSize);
    for (unsigned char& b : data)
        b = random.Byte();
    auto erase = [&](uint32_t from, uint32_t to) {
        std::memset(&data[from - kMainBase], 0xFF, to - from + 1);
    };
    erase(0xF0000, 0xF0FFF);
    for (uint32_t block : kErasedInCode)
        erase(block, block + 0xFF);
    erase(0xF7F00, 0xFFFFF);
    return data;
}

// Record 1: 32 bytes of 0xFF and the run-length coded form of a bitstream,
// exactly as the bitstream reader leaves a ".bit" file in the image buffer.
const long kFpgaCodedSize = 149413;
// Left out of the bitstream, so that it stays the coder's marker while the
// stream is sized.
const unsigned char kAbsent = 0x01;

unsigned char PlainByte(Random& random, unsigned char previous)
{
    for (;;) {
        unsigned char b = random.Byte();
        if (b != kAbsent && b != previous)
            return b;
    }
}

long CodedSize(const Bytes& bitstream)
{
    Bytes coded(bitstream.size() + 2 * (bitstream.size() / 256) + 3);
    return EncodeRunLength(bitstream.data(), coded.data(), static_cast<LONG>(bitstream.size()));
}

bool Fpga(Bytes* record)
{
    Random random(0x46504741);
    Bytes bitstream(SyncWord, SyncWord + 8);
    // Frames of configuration data between runs of zeros and of ones, as a
    // real bitstream has them, until the coded stream is nearly long enough.
    while (CodedSize(bitstream) < kFpgaCodedSize - 600) {
        const uint32_t plain = 40 + random.Next() % 400;
        for (uint32_t i = 0; i < plain; i++)
            bitstream.push_back(PlainByte(random, bitstream.back()));
        const uint32_t run = 4 + random.Next() % 700;
        const unsigned char value = (random.Next() % 4 == 0) ? 0xFF : 0x00;
        bitstream.insert(bitstream.end(), run, value);
        bitstream.push_back(PlainByte(random, value));
    }
    // Each plain byte behind a plain byte adds one byte to the coded stream.
    long coded = CodedSize(bitstream);
    while (coded < kFpgaCodedSize) {
        bitstream.push_back(PlainByte(random, bitstream.back()));
        coded = CodedSize(bitstream);
    }
    if (coded != kFpgaCodedSize)
        return false;
    Bytes codedStream(bitstream.size() + 2 * (bitstream.size() / 256) + 3);
    EncodeRunLength(bitstream.data(), codedStream.data(), static_cast<LONG>(bitstream.size()));
    record->assign(32, 0xFF);
    record->insert(record->end(), codedStream.begin(), codedStream.begin() + coded);
    return true;
}

// Record 2: the USB controller's configuration, with room for the serial
// number's digits at 0xE6 to 0xF5.
Bytes UsbConfiguration()
{
    Random random(0x55534243);
    Bytes data(3914);
    for (unsigned char& b : data)
        b = random.Byte();
    std::memset(&data[0xE6], 0, 16);
    return data;
}

void PutWord(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutHeader(Bytes& out, uint32_t length, uint32_t destination, uint32_t type, const Version* version)
{
    PutWord(out, length);
    PutWord(out, destination);
    PutWord(out, type);
    if (version) {
        // 2020-01-08 10:02
        const unsigned char stamp[10] = {version->minor,
                                         version->major,
                                         static_cast<unsigned char>(version->variant),
                                         static_cast<unsigned char>(version->variant >> 8),
                                         10, 2, 8, 1,
                                         static_cast<unsigned char>(2020 & 0xFF),
                                         static_cast<unsigned char>(2020 >> 8)};
        out.insert(out.end(), stamp, stamp + 10);
    } else {
        out.insert(out.end(), 10, 0);
    }
    out.push_back(0xCC);
    out.push_back(0xCC);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    Bytes fpga;
    if (!Fpga(&fpga)) {
        std::fprintf(stderr, "make_update_package: the FPGA stream cannot be sized to %ld bytes\n", kFpgaCodedSize);
        return 1;
    }
    const Bytes main = MainController();
    const Bytes usb = UsbConfiguration();
    const Version mainVersion = {30, 3, 1}, fpgaVersion = {33, 3, 1}, usbVersion = {1, 3, 1};

    Bytes package(kMagic, kMagic + sizeof(kMagic));
    uint32_t sum = 0;
    auto record = [&](const Bytes& data, uint32_t destination, uint32_t type, const Version& version) {
        PutHeader(package, static_cast<uint32_t>(data.size()), destination, type, &version);
        package.insert(package.end(), data.begin(), data.end());
        for (unsigned char b : data)
            sum += b;
    };
    record(main, kMainBase, 0, mainVersion);
    record(fpga, 0xA0000, 1, fpgaVersion);
    record(usb, 0xF0000, 4, usbVersion);
    PutHeader(package, sum, 0, 0xFFFFFFFF, nullptr);
    if (package.size() != kPackageSize) {
        std::fprintf(stderr, "make_update_package: %zu bytes instead of %zu\n", package.size(), kPackageSize);
        return 1;
    }

    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by res/generator/make_update_package.cpp; do not edit.\n");
    std::fprintf(out, "#include <cstddef>\n\nnamespace res {\n\n");
    std::fprintf(out, "extern const unsigned char UpdatePackage[];\nextern const size_t UpdatePackageSize;\n\n");
    std::fprintf(out, "const unsigned char UpdatePackage[%zu] = {\n", package.size());
    for (size_t i = 0; i < package.size(); i++)
        std::fprintf(out, "%u,%s", package[i], (i % 24 == 23) ? "\n" : "");
    std::fprintf(out, "};\nconst size_t UpdatePackageSize = %zu;\n\n}  // namespace res\n", package.size());
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
