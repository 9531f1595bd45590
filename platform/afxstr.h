// CString: the class library's narrow string (UTF-8 here).
#pragma once

#include <cstdarg>
#include <string>

#include "platform/win32.h"

// Wraps one std::string. Every member that accepts a char pointer takes null as the empty string.
class CString {
public:
    CString() = default;
    CString(const char* s) : s_(s ? s : "") {}
    // A non-positive length gives an empty string; otherwise s must hold at least length
    // characters.
    CString(const char* s, int length) : s_(s ? std::string(s, length > 0 ? static_cast<size_t>(length) : 0) : "") {}
    // A repeat of zero or less gives an empty string.
    CString(char c, int repeat = 1) : s_(repeat > 0 ? static_cast<size_t>(repeat) : 0, c) {}
    CString(const std::string& s) : s_(s) {}

    CString& operator=(const char* s)
    {
        s_ = s ? s : "";
        return *this;
    }
    CString& operator=(char c)
    {
        s_.assign(1, c);
        return *this;
    }
    CString& operator+=(const CString& o)
    {
        s_ += o.s_;
        return *this;
    }
    CString& operator+=(const char* s)
    {
        if (s)
            s_ += s;
        return *this;
    }
    CString& operator+=(char c)
    {
        s_ += c;
        return *this;
    }

    // The pointer comes from c_str(), so any call that modifies the string can make it invalid.
    operator LPCSTR() const { return s_.c_str(); }
    LPCSTR GetString() const { return s_.c_str(); }
    const std::string& str() const { return s_; }

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // at() throws std::out_of_range for an index outside the string; a negative index becomes a
    // huge size_t and throws as well.
    char GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
    void SetAt(int i, char c) { s_.at(static_cast<size_t>(i)) = c; }
    // Read-only; writes go through SetAt.
    char operator[](int i) const { return GetAt(i); }

    // The sign follows std::string::compare: negative, zero or positive.
    int Compare(const char* s) const { return s_.compare(s ? s : ""); }
    int CompareNoCase(const char* s) const;
    int Find(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char c) const;
    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    int Replace(const char* oldText, const char* newText);
    int Replace(char oldChar, char newChar);

    // Argument 1 is the implicit this, so the format string is argument 2 and the values start at
    // 3; this lets the compiler check them against the format.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    // A writable buffer of at least minLength characters; ReleaseBuffer(-1)
    // takes the length from the terminating zero.
    char* GetBuffer(int minLength = 0);
    // A newLength of zero or more sets the length directly, if it does not exceed the current
    // size.
    void ReleaseBuffer(int newLength = -1);

    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
    friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
    // Compares bytes, which lets CString serve as a key of ordered containers.
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

private:
    std::string s_;
};
