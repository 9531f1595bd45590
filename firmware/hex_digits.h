// Hexadecimal fields of Intel HEX lines, read as the C library's "%<width>x"
// reads them once a field starts with a digit: a "0x" prefix counts towards
// the width, and the number ends at the first character that is no digit.
#pragma once

namespace hexdigits {

// Value of a hexadecimal digit, or -1.
extern const signed char kDigitValue[256];

inline bool IsDigit(char c) { return kDigitValue[static_cast<unsigned char>(c)] >= 0; }

// False when the field does not start with a digit. Reads no character past
// the first that is no digit, so never past the end of a line.
inline bool ScanField(const char* s, int width, unsigned& value)
{
    if (!IsDigit(s[0]))
        return false;
    int i = 0;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && width >= 2)
        i = 2;
    unsigned v = 0;
    for (; i < width; ++i) {
        int d = kDigitValue[static_cast<unsigned char>(s[i])];
        if (d < 0)
            break;
        v = v * 16 + static_cast<unsigned>(d);
    }
    value = v;
    return true;
}

// ScanField with a width of 2, for the byte fields: a "0x" there is the
// prefix and reads as 0, like a digit followed by a non-digit reads as that digit.
inline bool ScanByte(const char* s, unsigned& value)
{
    const int high = kDigitValue[static_cast<unsigned char>(s[0])];
    if (high < 0)
        return false;
    const int low = kDigitValue[static_cast<unsigned char>(s[1])];
    value = low < 0 ? static_cast<unsigned>(high) : static_cast<unsigned>(high * 16 + low);
    return true;
}

}  // namespace hexdigits
