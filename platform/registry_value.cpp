// The text of one registry value in the settings file: its type and bytes in
// the registry's export form (hex:, hex(N):, dword:, a quoted string).
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/winreg.h"

namespace platform {
namespace {

// Turns a registry value's type and bytes into one line of text and back. FormatRegistryValue
// picks the form: hex: for REG_BINARY, dword: for a four-byte REG_DWORD, a quoted string for a
// REG_SZ that FitsQuotedString accepts, and hex(type): for everything else. ParseRegistryValue
// reads those forms back, and the helpers handle the comma-separated byte lists.
const char kHexDigits[] = "0123456789abcdef";

// The digit's value, or -1 for a character that is not a hex digit. Upper case is accepted here,
// though the writer only emits lower case.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two lower-case digits per byte, joined by commas: {0x0a, 0xff} gives "0a,ff". Nothing is
// appended for zero bytes.
void AppendHexList(std::string* out, const BYTE* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (i)
            *out += ',';
        *out += kHexDigits[data[i] >> 4];
        *out += kHexDigits[data[i] & 15];
    }
}

// "aa,bb,..." from `pos` to the end; an empty list is no bytes.
bool ParseHexList(const std::string& text, size_t pos, std::vector<BYTE>* data)
{
    data->clear();
    if (pos == text.size())
        return true;
    for (;;) {
        // Each byte needs exactly two digits, so "a" or "abc" fail. A trailing comma fails too,
        // because the loop then finds fewer than two characters.
        if (pos + 2 > text.size())
            return false;
        int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
        if (hi < 0 || lo < 0)
            return false;
        data->push_back(static_cast<BYTE>(hi << 4 | lo));
        pos += 2;
        if (pos == text.size())
            return true;
        if (text[pos] != ',')
            return false;
        ++pos;
    }
}

// Text that the quoted form holds exactly: one terminating zero, none before
// it, valid UTF-8 (the settings file is UTF-8 text).
bool FitsQuotedString(const BYTE* data, size_t size)
{
    if (size == 0 || data[size - 1] != 0)
        return false;
    // A zero before the end would cut the string short when it is read back.
    if (std::memchr(data, 0, size - 1))
        return false;
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size - 1));
    // Only text that survives a UTF-8 round trip unchanged fits. Other bytes fall through to the
    // hex(N) form.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace

std::string FormatRegistryValue(DWORD type, const BYTE* data, size_t size)
{
    std::string out;
    // Null data is written as no bytes, whatever size says.
    if (!data)
        size = 0;
    if (type == REG_BINARY) {
        out = "hex:";
        AppendHexList(&out, data, size);
    } else if (type == REG_DWORD && size == 4) {
        // Little-endian: the bytes 01 02 03 04 give "dword:04030201".
        DWORD v = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 | static_cast<DWORD>(data[2]) << 16 |
                  static_cast<DWORD>(data[3]) << 24;
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(v));
        out = buf;
    } else if (type == REG_SZ && FitsQuotedString(data, size)) {
        out = "\"";
        // The terminating zero is left out; the parser appends it again.
        for (size_t i = 0; i + 1 < size; ++i) {
            char c = static_cast<char>(data[i]);
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        out += '"';
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(type));
        out = buf;
        AppendHexList(&out, data, size);
    }
    return out;
}

bool ParseRegistryValue(const std::string& text, DWORD* type, std::vector<BYTE>* data)
{
    std::vector<BYTE> bytes;
    DWORD t = REG_NONE;
    if (text.compare(0, 4, "hex:") == 0) {
        t = REG_BINARY;
        if (!ParseHexList(text, 4, &bytes))
            return false;
    } else if (text.compare(0, 4, "hex(") == 0) {
        size_t close = text.find(')', 4);
        // There must be 1 to 8 type digits, so close lies between 5 and 12, and a ':' must follow
        // the ')'. With at most 8 digits, v fits in a DWORD.
        if (close == std::string::npos || close == 4 || close > 12 || close + 1 >= text.size() ||
            text[close + 1] != ':')
            return false;
        uint64_t v = 0;
        for (size_t i = 4; i < close; ++i) {
            int d = HexValue(text[i]);
            if (d < 0)
                return false;
            v = v << 4 | static_cast<uint64_t>(d);
        }
        t = static_cast<DWORD>(v);
        if (!ParseHexList(text, close + 2, &bytes))
            return false;
    } else if (text.compare(0, 6, "dword:") == 0) {
        // "dword:" followed by exactly 8 digits.
        if (text.size() != 14)
            return false;
        DWORD v = 0;
        for (size_t i = 6; i < 14; ++i) {
            int d = HexValue(text[i]);
            if (d < 0)
                return false;
            v = v << 4 | static_cast<DWORD>(d);
        }
        t = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        t = REG_SZ;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            char c = text[i];
            if (c == '\0' || c == '"')
                return false;
            if (c == '\\') {
                if (i + 2 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                    return false;
                c = text[++i];
            }
            bytes.push_back(static_cast<BYTE>(c));
        }
        bytes.push_back(0);
    } else {
        return false;
    }
    // The byte count must fit in a DWORD.
    if (bytes.size() > 0xFFFFFFFFu)
        return false;
    // The outputs are set only on success, and either one may be null.
    if (type)
        *type = t;
    if (data)
        *data = std::move(bytes);
    return true;
}

}  // namespace platform
