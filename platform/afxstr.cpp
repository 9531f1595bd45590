/*
 * Implements CString's searching, slicing, case changes, trimming, replacing and printf-style
 * formatting on its single std::string. Searches return -1 instead of npos. Slicing clamps
 * negative or too-large arguments to an empty or shorter result rather than throwing. Format and
 * AppendFormat both go through FormatV, which measures the output and then writes it. GetBuffer
 * and ReleaseBuffer let C-style code write into the string's storage, with ReleaseBuffer setting
 * the final length.
 */
#include "platform/afxstr.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

int CString::CompareNoCase(const char* s) const { return strcasecmp(s_.c_str(), s ? s : ""); }

int CString::Find(char c, int start) const
{
    // A start equal to the length is allowed; the search then finds nothing and returns -1.
    if (start < 0 || static_cast<size_t>(start) > s_.size())
        return -1;
    size_t p = s_.find(c, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const
{
    if (!sub || start < 0 || static_cast<size_t>(start) > s_.size())
        return -1;
    size_t p = s_.find(sub, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char c) const
{
    size_t p = s_.rfind(c);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString CString::Left(int n) const
{
    if (n <= 0)
        return CString();
    // substr clamps a count past the end: "abc".Left(5) gives "abc".
    return CString(s_.substr(0, static_cast<size_t>(n)));
}

CString CString::Right(int n) const
{
    if (n <= 0)
        return CString();
    // Clamping k to the size keeps the subtraction from wrapping: "abc".Right(2) has k 2 and takes
    // substr(1), "bc"; Right(9) gives "abc".
    size_t k = std::min(s_.size(), static_cast<size_t>(n));
    return CString(s_.substr(s_.size() - k));
}

CString CString::Mid(int first) const
{
    if (first < 0)
        first = 0;
    if (static_cast<size_t>(first) >= s_.size())
        return CString();
    return CString(s_.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    if (count <= 0 || static_cast<size_t>(first) >= s_.size())
        return CString();
    // substr clamps a count that runs past the end: "abcdef".Mid(4, 10) gives "ef".
    return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString& CString::MakeUpper()
{
    for (char& c : s_)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower()
{
    for (char& c : s_)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < s_.size() && std::isspace(static_cast<unsigned char>(s_[i])))
        ++i;
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = s_.size();
    while (n > 0 && std::isspace(static_cast<unsigned char>(s_[n - 1])))
        --n;
    s_.resize(n);
    return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }

int CString::Replace(const char* oldText, const char* newText)
{
    if (!oldText || !*oldText)
        return 0;
    std::string with = newText ? newText : "";
    size_t len = std::strlen(oldText);
    int count = 0;
    // Each search resumes after the text just inserted, so a replacement that contains oldText is
    // not scanned again. Replacing "a" with "aa" in "aa" gives "aaaa" and returns 2.
    for (size_t p = s_.find(oldText); p != std::string::npos; p = s_.find(oldText, p + with.size())) {
        s_.replace(p, len, with);
        ++count;
    }
    return count;
}

int CString::Replace(char oldChar, char newChar)
{
    int count = 0;
    for (char& c : s_)
        if (c == oldChar) {
            c = newChar;
            ++count;
        }
    return count;
}

void CString::FormatV(const char* format, va_list args)
{
    va_list copy;
    // The argument list is walked twice, once to measure and once to write, so the measuring pass
    // uses a copy and leaves args unread.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format ? format : "", copy);
    va_end(copy);
    if (n < 0) {
        s_.clear();
        return;
    }
    // The extra byte is for the terminator that vsnprintf writes; assign then takes only the n
    // visible characters.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format ? format : "", args);
    s_.assign(buf.data(), static_cast<size_t>(n));
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...)
{
    CString more;
    va_list args;
    va_start(args, format);
    more.FormatV(format, args);
    va_end(args);
    s_ += more.s_;
}

char* CString::GetBuffer(int minLength)
{
    size_t want = minLength > 0 ? static_cast<size_t>(minLength) : 0;
    // The string only grows here: a minLength below the current length leaves it unchanged, and
    // any new characters are zeros.
    if (s_.size() < want)
        s_.resize(want, '\0');
    // One more zero past the visible end, so the buffer is always terminated.
    s_.reserve(s_.size() + 1);
    return &s_[0];
}

void CString::ReleaseBuffer(int newLength)
{
    // With -1 the length ends at the first zero written into the buffer. A newLength above the
    // current size is ignored.
    if (newLength < 0)
        s_.resize(std::strlen(s_.c_str()));
    else if (static_cast<size_t>(newLength) <= s_.size())
        s_.resize(static_cast<size_t>(newLength));
}
