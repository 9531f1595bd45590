// The run-length coder and decoder on any bytes.
// As data: the coded stream keeps to its bound and format (the marker is the
// rarest value, literals never equal it, it ends in {marker, 0}) and decodes
// to the data bit-reversed.
// As a coded stream (closed with an end code so that the decoder stops in
// the input): the output has the length the items give, and coding that
// output again and decoding it gives it back.
#include <cstring>
#include <vector>

#include "firmware/coding.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

typedef std::vector<BYTE> Bytes;

BYTE Reversed(BYTE b)
{
    BYTE r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r = static_cast<BYTE>(r | (0x80 >> i));
    return r;
}

// Decoded length of a well-formed stream, walked item by item; -1 when it
// breaks the format.
long long WalkStream(const Bytes& stream)
{
    if (stream.size() < 3)
        return -1;
    const BYTE marker = stream[0];
    long long out = 0;
    size_t p = 1;
    while (p < stream.size()) {
        if (stream[p] != marker) {
            ++out;
            ++p;
            continue;
        }
        if (p + 1 >= stream.size())
            return -1;
        if (stream[p + 1] == 0)
            return p + 2 == stream.size() ? out : -1;
        if (p + 2 >= stream.size())
            return -1;
        out += stream[p + 1];
        p += 3;
    }
    return -1;
}

Bytes Decode(const Bytes& stream, size_t room)
{
    Bytes input(4, 0xA5);
    input.insert(input.end(), stream.begin(), stream.end());
    Bytes out(room);
    DWORD count = 0xFFFFFFFF;
    DecodeRunLength(input.data(), out.data(), &count);
    FUZZ_CHECK(count <= room);
    out.resize(count);
    return out;
}

void CheckAsData(const uint8_t* data, size_t size)
{
    const LONG length = static_cast<LONG>(size);
    Bytes coded(size + 2 * (size / 256) + 3);
    const LONG n = EncodeRunLength(data, coded.data(), length);
    FUZZ_CHECK(n >= 3 && static_cast<size_t>(n) <= coded.size());
    coded.resize(n);

    long long counts[256] = {0};
    for (size_t i = 0; i < size; ++i)
        ++counts[data[i]];
    const BYTE marker = coded[0];
    for (int v = 0; v < 256; ++v)
        FUZZ_CHECK(counts[v] > counts[marker] || (counts[v] == counts[marker] && v >= marker));
    FUZZ_CHECK(WalkStream(coded) == length);

    const Bytes decoded = Decode(coded, size);
    FUZZ_CHECK(decoded.size() == size);
    for (size_t i = 0; i < size; ++i)
        FUZZ_CHECK(decoded[i] == Reversed(data[i]));
}

void CheckAsStream(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // Cut the input at its first end code, or close it with one.
    Bytes stream(data, data + size);
    const BYTE marker = stream[0];
    bool ended = false;
    for (size_t p = 1; p < stream.size();) {
        if (stream[p] != marker) {
            ++p;
        } else if (p + 1 < stream.size() && stream[p + 1] == 0) {
            stream.resize(p + 2);
            ended = true;
            break;
        } else if (p + 2 < stream.size()) {
            p += 3;
        } else {
            stream.resize(p);
            break;
        }
    }
    if (!ended) {
        stream.push_back(marker);
        stream.push_back(0);
    }
    const long long expected = WalkStream(stream);
    FUZZ_CHECK(expected >= 0);
    Bytes decoded = Decode(stream, static_cast<size_t>(expected));
    FUZZ_CHECK(static_cast<long long>(decoded.size()) == expected);

    ReverseBitOrder(decoded.data(), static_cast<LONG>(decoded.size()));
    Bytes recoded(decoded.size() + 2 * (decoded.size() / 256) + 3);
    const LONG n = EncodeRunLength(decoded.data(), recoded.data(), static_cast<LONG>(decoded.size()));
    recoded.resize(n);
    Bytes again = Decode(recoded, decoded.size());
    ReverseBitOrder(again.data(), static_cast<LONG>(again.size()));
    FUZZ_CHECK(again == decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckAsData(data, size);
    CheckAsStream(data, size);
    return 0;
}
