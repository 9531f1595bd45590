/*
 * Tests the run-length coder, the decoder, bit-order reversal and the first-1000-position pattern
 * searches. As the examples show, coded output starts with the marker, which is the rarest input
 * value, then holds literal bytes and marker-count-value triples, and ends with the marker
 * followed by 0. The decoder skips four leading bytes, expands the stream and mirrors the bits of
 * every byte, so a round trip gives the bit-reversed data.
 */
#include "firmware/coding.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

typedef std::vector<BYTE> Bytes;

Bytes Encode(const Bytes& data)
{
    // Sized for the worst case, n + 2*(n/256) + 3, and filled with 0xEE; the checks require at
    // least the marker and the end pair, and no write past the buffer.
    Bytes out(data.size() + 2 * (data.size() / 256) + 3, 0xEE);
    LONG n = EncodeRunLength(data.data(), out.data(), static_cast<LONG>(data.size()));
    EXPECT_GE(n, 3);
    EXPECT_LE(static_cast<size_t>(n), out.size());
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every value twice, but 0x37 once: 0x37 is the marker. No two neighbours equal.
Bytes OneLoneMarker()
{
    Bytes data;
    for (int round = 0; round < 2; ++round)
        for (int v = 0; v < 256; ++v)
            if (!(round == 1 && v == 0x37))
                data.push_back(static_cast<BYTE>(v));
    return data;
}

TEST(EncodeRunLength, Examples)
{
    // Byte-for-byte examples: runs at the end stop before the last byte, four
    // equal bytes make a triple and three do not, markers are always triples,
    // long runs split at 255, and the marker is the rarest value.
    Bytes lone = OneLoneMarker();
    Bytes loneCoded = {0x37};
    for (size_t i = 0; i < lone.size(); ++i) {
        if (lone[i] == 0x37)
            loneCoded.insert(loneCoded.end(), {0x37, 1, 0x37});
        else
            loneCoded.push_back(lone[i]);
    }
    loneCoded.insert(loneCoded.end(), {0x37, 0});

    // Every value three times, but 0x37 twice, side by side.
    Bytes pair;
    Bytes pairCoded = {0x37};
    for (int round = 0; round < 3; ++round) {
        for (int v = 0; v < 256; ++v) {
            if (v != 0x37) {
                pair.push_back(static_cast<BYTE>(v));
                pairCoded.push_back(static_cast<BYTE>(v));
            } else if (round == 0) {
                pair.insert(pair.end(), {0x37, 0x37});
                // The two neighbouring marker bytes become one triple with count 2.
                pairCoded.insert(pairCoded.end(), {0x37, 2, 0x37});
            }
        }
    }
    pairCoded.insert(pairCoded.end(), {0x37, 0});

    Bytes all256;
    for (int v = 0; v < 256; ++v)
        all256.push_back(static_cast<BYTE>(v));
    // With all counts equal, the marker is 0x00, and the data byte 0x00 becomes the triple 0x00,
    // 0x01, 0x00.
    Bytes all256Coded = Concat({{0x00, 0x00, 0x01, 0x00}, Bytes(all256.begin() + 1, all256.end()), {0x00, 0x00}});

    struct Case {
        const char* title;
        Bytes data;
        Bytes coded;
    } cases[] = {
        {"five equal bytes", {0x41, 0x41, 0x41, 0x41, 0x41}, {0x00, 0x00, 0x04, 0x41, 0x41, 0x00, 0x00}},
        {"four equal bytes at the end", {0x41, 0x41, 0x41, 0x41}, {0x00, 0x41, 0x41, 0x41, 0x41, 0x00, 0x00}},
        {"four equal bytes inside", {0x41, 0x41, 0x41, 0x41, 0x42}, {0x00, 0x00, 0x04, 0x41, 0x42, 0x00, 0x00}},
        {"three equal bytes inside", {0x41, 0x41, 0x41, 0x42}, {0x00, 0x41, 0x41, 0x41, 0x42, 0x00, 0x00}},
        {"run of 300", Concat({{0x10}, Bytes(300, 0x20), {0x30}}),
         {0x00, 0x10, 0x00, 0xFF, 0x20, 0x00, 0x2D, 0x20, 0x30, 0x00, 0x00}},
        {"a single marker byte", lone, loneCoded},
        {"two marker bytes", pair, pairCoded},
        {"all values equally often", all256, all256Coded},
        {"one byte", {0x41}, {0x00, 0x41, 0x00, 0x00}},
        {"empty", {}, {0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(Encode(c.data), c.coded);
    }

    BYTE out[3] = {0xEE, 0xEE, 0xEE};
    // A negative length with no input writes only the marker 0 and the end pair, and returns 3.
    EXPECT_EQ(EncodeRunLength(NULL, out, -5), 3);
    EXPECT_EQ(Bytes(out, out + 3), Bytes({0, 0, 0}));
}

TEST(DecodeRunLength, ExpandsAndReversesBits)
{
    // After four skipped bytes, 0x07 is the marker: 0x41 is a literal, 0x07 0x03 0x42 gives three
    // 0x42, and 0x07 0x00 ends; 0x41 mirrors to 0x82, while 0x42 mirrors to itself.
    const BYTE input[] = {0x00, 0x00, 0x00, 0x00, 0x07, 0x41, 0x07, 0x03, 0x42, 0x07, 0x00};
    BYTE out[16];
    DWORD count = 99;
    DecodeRunLength(input, out, &count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(Bytes(out, out + 4), Bytes({0x82, 0x42, 0x42, 0x42}));
}

TEST(DecodeRunLength, RoundTripGivesTheBitReversedData)
{
    Bytes data;
    unsigned x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245 + 12345;
        BYTE b = static_cast<BYTE>(x >> 24);
        // Roughly one value in seven repeats 0 to 599 times, so runs over 255 are split, and a
        // repeat of 0 adds nothing.
        int repeat = (x >> 8) % 7 == 0 ? static_cast<int>((x >> 12) % 600) : 1;
        data.insert(data.end(), static_cast<size_t>(repeat), b);
    }
    Bytes coded = Encode(data);
    // Four leading bytes stand in front because the decoder skips that many.
    Bytes input = Concat({{0xDE, 0xAD, 0xBE, 0xEF}, coded});
    Bytes out(data.size() + 16);
    DWORD count = 0;
    DecodeRunLength(input.data(), out.data(), &count);
    ASSERT_EQ(count, data.size());
    out.resize(count);
    Bytes expected = data;
    ReverseBitOrder(expected.data(), static_cast<LONG>(expected.size()));
    EXPECT_EQ(out, expected);
}

TEST(ReverseBitOrder, MirrorsEveryByte)
{
    BYTE bytes[] = {0x01, 0x30, 0xAA, 0x80, 0xFF, 0x00, 0x12};
    ReverseBitOrder(bytes, 7);
    // For example, 0x30 (00110000) mirrors to 0x0C (00001100), and 0x12 mirrors to 0x48.
    EXPECT_EQ(Bytes(bytes, bytes + 7), Bytes({0x80, 0x0C, 0x55, 0x01, 0xFF, 0x00, 0x48}));
    ReverseBitOrder(bytes, 0);
    // Lengths 0 and -1 leave the bytes unchanged.
    ReverseBitOrder(bytes, -1);
    EXPECT_EQ(bytes[0], 0x80);
}

TEST(FindBytePattern, FirstPositionBelow1000)
{
    const BYTE sync[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
    struct Case {
        const char* title;
        int at;  // where the pattern is placed, -1: nowhere
        LONG found;
    } cases[] = {
        {"at the start", 0, 0}, {"at 999", 999, 999}, {"at 1000", 1000, -1}, {"nowhere", -1, -1}, {"at 17", 17, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The 0xFF fill matches the sync word's first four bytes everywhere, so only the full
        // eight bytes count.
        Bytes data(1100, 0xFF);  // a run of 0xFF alone is no sync word
        Bytes names(1100, 0x20);
        if (c.at >= 0) {
            std::memcpy(data.data() + c.at, sync, sizeof(sync));
            std::memcpy(names.data() + c.at, "2s50e", 5);
            if (c.at + 16 < 1100)
                std::memcpy(names.data() + c.at + 10, "2v1000", 6);
        }
        // A match starting at 999 is found even though it reaches past 1000; a match starting at
        // 1000 is not.
        EXPECT_EQ(FindSyncWord(data.data()), c.found);
        EXPECT_EQ(FindBytePattern(data.data(), sync, 8), c.found);
        EXPECT_EQ(FindPartName2s50e(names.data()), c.found);
        // The second part name is checked only where it starts below 1000.
        if (c.found >= 0 && c.at + 10 < 1000) {
            EXPECT_EQ(FindPartName2v1000(names.data()), c.found + 10);
        }
    }
    Bytes data(1100, 0);
    // A pattern of length 0 or less matches at position 0.
    EXPECT_EQ(FindBytePattern(data.data(), sync, 0), 0);
    EXPECT_EQ(FindBytePattern(data.data(), sync, -2), 0);
}

}  // namespace
