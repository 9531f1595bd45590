// An image file of any content, read through ReadImageFile under the
// extension this target is built for (FUZZ_EXTENSION). Besides not failing,
// a read must keep inside the buffer and inside the filled range it reports,
// and what it accepts must mean what the format says:
// - Intel HEX: an accepted file, written out again with WriteHexFile and read
//   back, gives the same buffer;
// - word listing: stored words lie at even offsets within the range;
// - bitstream: the coded stream decodes to the file's bytes from the first
//   sync word on, bit-reversed, and bytes it did not produce are left alone;
// - JEDEC: the fuse image only loses bits of its preset, never those of the
//   rows and positions that carry no fuse, and no more than the file has "0"s.
#include <cstring>
#include <string>
#include <vector>

#include "firmware/coding.h"
#include "firmware/hex_writer.h"
#include "firmware/image_buffer.h"
#include "firmware/image_file.h"
#include "firmware/jedec.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

typedef std::vector<BYTE> Bytes;

const char kExtension[] = FUZZ_EXTENSION;
const LONG kSize = 4096;
const LONG kUnsetLow = 0x5A5A5A5A;
const LONG kUnsetHigh = 0x6B6B6B6B;
const LONG kBitstreamFileOffset = 0x220;

BYTE Pattern(size_t i) { return static_cast<BYTE>(i * 31 + 7); }

Bytes PatternBuffer()
{
    Bytes b(kSize);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = Pattern(i);
    return b;
}

DWORD Read(const std::string& path, Bytes& buffer)
{
    ImageBuffer.lowAddress = kUnsetLow;
    ImageBuffer.highAddress = kUnsetHigh;
    return ReadImageFile(path.c_str(), buffer.data(), static_cast<LONG>(buffer.size()));
}

bool UnchangedOutside(const Bytes& buffer, long long low, long long high)
{
    for (long long i = 0; i < static_cast<long long>(buffer.size()); ++i)
        if ((i < low || i > high) && buffer[i] != Pattern(i))
            return false;
    return true;
}

// The range a reader reports bounds the bytes it wrote.
void CheckFilledRange(const Bytes& buffer)
{
    const LONG low = GetImageLowAddress();
    const LONG high = GetImageHighAddress();
    FUZZ_CHECK(low >= 0 && low <= kSize);
    FUZZ_CHECK(high >= 0 && high < kSize);
    FUZZ_CHECK(UnchangedOutside(buffer, low, high));
}

void CheckHex(const std::string& path)
{
    Bytes buffer = PatternBuffer();
    const DWORD result = Read(path, buffer);
    FUZZ_CHECK(result == IMAGE_FILE_OK || result == IMAGE_FILE_READ_FAILED || result == IMAGE_FILE_CHECKSUM_ERROR ||
               result == IMAGE_FILE_BAD_STRUCTURE || result == IMAGE_FILE_TOO_MUCH_DATA);
    CheckFilledRange(buffer);
    if (result != IMAGE_FILE_OK)
        return;

    Bytes image(kSize, 0xFF);
    FUZZ_CHECK(Read(path, image) == IMAGE_FILE_OK);
    const std::string copy = fuzzsupport::ScratchDir() + "/copy.hex";
    FUZZ_CHECK(WriteHexFile(copy.c_str(), image.data(), 0, kSize) == IMAGE_FILE_OK);
    Bytes again(kSize, 0xFF);
    FUZZ_CHECK(Read(copy, again) == IMAGE_FILE_OK);
    FUZZ_CHECK(again == image);
}

void CheckRom(const std::string& path)
{
    Bytes buffer = PatternBuffer();
    const DWORD result = Read(path, buffer);
    FUZZ_CHECK(result == IMAGE_FILE_OK || result == IMAGE_FILE_BAD_STRUCTURE || result == IMAGE_FILE_TOO_MUCH_DATA);
    CheckFilledRange(buffer);
    const LONG low = GetImageLowAddress();
    const LONG high = GetImageHighAddress();
    // A range exists only once a word was stored: whole words, from an even offset.
    if (low <= high)
        FUZZ_CHECK(low % 2 == 0 && high % 2 == 1);
    else
        FUZZ_CHECK(low == kSize && high == 0);
}

long long FirstSyncWord(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + sizeof(SyncWord) <= size; ++i)
        if (std::memcmp(data + i, SyncWord, sizeof(SyncWord)) == 0)
            return static_cast<long long>(i);
    return -1;
}

void CheckBitstream(const std::string& path, const uint8_t* data, size_t size)
{
    Bytes buffer = PatternBuffer();
    const DWORD result = Read(path, buffer);
    const long long length = static_cast<long long>(size);
    if (length > kSize - kBitstreamFileOffset) {
        FUZZ_CHECK(result == IMAGE_FILE_TOO_MUCH_DATA);
        FUZZ_CHECK(UnchangedOutside(buffer, 0, -1));
        return;
    }
    // The file always lands at its offset first.
    FUZZ_CHECK(UnchangedOutside(buffer, 0, kBitstreamFileOffset + length - 1));
    const long long sync = FirstSyncWord(data, size);
    if (sync < 1 || sync > 999) {
        FUZZ_CHECK(result == IMAGE_FILE_BAD_STRUCTURE);
        FUZZ_CHECK(GetImageLowAddress() == kUnsetLow && GetImageHighAddress() == kUnsetHigh);
        FUZZ_CHECK(length == 0 || std::memcmp(buffer.data() + kBitstreamFileOffset, data, size) == 0);
        return;
    }
    FUZZ_CHECK(result == IMAGE_FILE_OK);
    FUZZ_CHECK(GetImageLowAddress() == 0);
    const long long coded = GetImageHighAddress() - 31LL;
    const long long source = length - sync;
    FUZZ_CHECK(coded >= 3 && coded <= source + 2 * (source / 256) + 3);
    for (int i = 0; i < 32; ++i)
        FUZZ_CHECK(buffer[i] == 0xFF);

    // Bytes behind the coded stream are those of the file or the caller's.
    for (long long i = 32 + coded; i < kSize; ++i) {
        const long long inFile = i - kBitstreamFileOffset;
        if (inFile >= 0 && inFile < length)
            FUZZ_CHECK(buffer[i] == data[inFile]);
        else
            FUZZ_CHECK(buffer[i] == Pattern(i));
    }

    Bytes input(4, 0);
    input.insert(input.end(), buffer.begin() + 32, buffer.begin() + 32 + coded);
    Bytes decoded(static_cast<size_t>(source) + 256);
    DWORD count = 0;
    DecodeRunLength(input.data(), decoded.data(), &count);
    FUZZ_CHECK(count == source);
    ReverseBitOrder(decoded.data(), static_cast<LONG>(count));
    FUZZ_CHECK(std::memcmp(decoded.data(), data + sync, static_cast<size_t>(source)) == 0);
}

int BitsSet(BYTE b)
{
    int n = 0;
    for (; b; b &= static_cast<BYTE>(b - 1))
        ++n;
    return n;
}

void CheckJedec(const std::string& path, const uint8_t* data, size_t size)
{
    Bytes buffer = PatternBuffer();
    const DWORD result = Read(path, buffer);
    FUZZ_CHECK(result == IMAGE_FILE_OK);
    FUZZ_CHECK(GetImageLowAddress() == 0 && GetImageHighAddress() == JEDEC_IMAGE_SIZE - 1);
    FUZZ_CHECK(UnchangedOutside(buffer, 0, JEDEC_IMAGE_SIZE - 1));
    long long cleared = 0;
    for (int row = 0; row < JEDEC_ROW_COUNT; ++row) {
        const BYTE* bytes = buffer.data() + row * JEDEC_ROW_BYTES;
        FUZZ_CHECK((bytes[15] & 0xF8) == 0);
        const bool carriesFuses = row != 104 && row != 105 && row != 210 && row != 211;
        for (int i = 0; i < JEDEC_ROW_BYTES; ++i) {
            const BYTE preset = i == 15 ? 0x07 : 0xFF;
            if (!carriesFuses)
                FUZZ_CHECK(bytes[i] == preset);
            cleared += BitsSet(preset) - BitsSet(bytes[i]);
        }
    }
    long long zeros = 0;
    for (size_t i = 0; i < size; ++i)
        zeros += data[i] == '0';
    FUZZ_CHECK(cleared <= zeros);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::WriteScratch(std::string("image") + kExtension, data, size);
    if (std::strcmp(kExtension, ".hex") == 0)
        CheckHex(path);
    else if (std::strcmp(kExtension, ".rom") == 0)
        CheckRom(path);
    else if (std::strcmp(kExtension, ".bit") == 0)
        CheckBitstream(path, data, size);
    else if (std::strcmp(kExtension, ".jed") == 0)
        CheckJedec(path, data, size);
    return 0;
}
