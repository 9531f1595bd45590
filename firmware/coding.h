// Run-length coding, bit reversal and pattern search over image bytes.
#pragma once

#include "platform/win32.h"

// Codes length source bytes into destination: the marker (the rarest byte
// value, the lowest among equally rare ones), items that are a literal byte or
// a triple {marker, count 1..255, value}, and the end code {marker, 0}.
// Returns the coded length. The destination must hold
// length + 2 * (length / 256) + 3 bytes.
LONG EncodeRunLength(const BYTE* source, BYTE* destination, LONG length);

// Expands a coded stream that follows 4 unused bytes of input, then reverses
// the bit order of every byte written. The destination must be large enough.
void DecodeRunLength(const BYTE* input, BYTE* destination, DWORD* count);

void ReverseBitOrder(BYTE* bytes, LONG count);

// First start position 0..999 at which the n pattern bytes stand in data, or
// -1. Reads up to 999 + n bytes of data.
LONG FindBytePattern(const BYTE* data, const BYTE* pattern, LONG n);
LONG FindSyncWord(const BYTE* data);        // FF FF FF FF AA 99 55 66
LONG FindPartName2s50e(const BYTE* data);   // "2s50e"
LONG FindPartName2v1000(const BYTE* data);  // "2v1000"

extern const BYTE SyncWord[8];
