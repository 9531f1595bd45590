/*
 * Run-length coding, bit reversal and fixed-window pattern search over image bytes. ChooseMarker
 * picks the marker, and EncodeRunLength feeds runlength::Code through an ArraySink that writes
 * sequentially into the destination. DecodeRunLength expands such a stream and then bit-reverses
 * what it wrote.
 */
#include "firmware/coding.h"

#include <cstring>

#include "firmware/run_length.h"

// Eight-byte sync word that FindSyncWord and the bitstream reader search for.
const BYTE SyncWord[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};

namespace runlength {

BYTE ChooseMarker(const BYTE* source, long long length)
{
    long long counts[256] = {0};
    for (long long i = 0; i < length; ++i)
        ++counts[source[i]];
    // Only a strictly smaller count replaces the marker, so ties keep the lowest value; an empty
    // source leaves every count 0 and gives marker 0.
    int marker = 0;
    for (int value = 1; value < 256; ++value)
        if (counts[value] < counts[marker])
            marker = value;
    return static_cast<BYTE>(marker);
}

}  // namespace runlength

namespace {

// Sink for runlength::Code that writes each byte to the next place of out_ and ignores Consumed.
class ArraySink {
public:
    explicit ArraySink(BYTE* out) : out_(out) {}
    void Consumed(long long) {}
    void Put(BYTE b) { out_[written_++] = b; }
    long long Written() const { return written_; }

private:
    BYTE* out_;
    long long written_ = 0;
};

}  // namespace

LONG EncodeRunLength(const BYTE* source, BYTE* destination, LONG length)
{
    // A negative length is coded as an empty source.
    const long long n = length > 0 ? length : 0;
    const BYTE marker = runlength::ChooseMarker(source, n);
    ArraySink sink(destination);
    return static_cast<LONG>(runlength::Code(source, n, marker, sink));
}

void DecodeRunLength(const BYTE* input, BYTE* destination, DWORD* count)
{
    DWORD written = 0;
    // The four leading bytes are skipped; the marker stands at offset 4.
    const BYTE* p = input + 4;
    const BYTE marker = *p++;
    for (;;) {
        BYTE b = *p++;
        if (b != marker) {
            destination[written++] = b;
            continue;
        }
        // A repeat of 0 is the end code; otherwise the value follows and is written repeat times,
        // so marker 07 with 07 03 AA yields AA AA AA.
        BYTE repeat = *p++;
        if (repeat == 0)
            break;
        BYTE value = *p++;
        std::memset(destination + written, value, repeat);
        written += repeat;
    }
    *count = written;
    ReverseBitOrder(destination, static_cast<LONG>(written));
}

void ReverseBitOrder(BYTE* bytes, LONG count)
{
    for (LONG i = 0; i < count; ++i) {
        BYTE b = bytes[i];
        // Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, then 0x40, then
        // 0x80.
        b = static_cast<BYTE>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = static_cast<BYTE>((b & 0xCC) >> 2 | (b & 0x33) << 2);
        b = static_cast<BYTE>((b & 0xAA) >> 1 | (b & 0x55) << 1);
        bytes[i] = b;
    }
}

LONG FindBytePattern(const BYTE* data, const BYTE* pattern, LONG n)
{
    // An empty or negative-length pattern matches at position 0.
    if (n <= 0)
        return 0;
    for (LONG i = 0; i < 1000; ++i)
        if (std::memcmp(data + i, pattern, static_cast<size_t>(n)) == 0)
            return i;
    return -1;
}

LONG FindSyncWord(const BYTE* data) { return FindBytePattern(data, SyncWord, sizeof(SyncWord)); }

LONG FindPartName2s50e(const BYTE* data)
{
    // Compares only the five characters, not the terminating zero.
    return FindBytePattern(data, reinterpret_cast<const BYTE*>("2s50e"), 5);
}

LONG FindPartName2v1000(const BYTE* data)
{
    return FindBytePattern(data, reinterpret_cast<const BYTE*>("2v1000"), 6);
}
