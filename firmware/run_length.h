// The run-length coder behind EncodeRunLength, written once for every place
// its output goes to, so that all of them produce the same stream.
#pragma once

#include "platform/win32.h"

namespace runlength {

BYTE ChooseMarker(const BYTE* source, long long length);

// Sink: Consumed(n) says that source bytes before n are no longer read;
// Put(byte) appends one output byte.
template <class Sink>
void CodeBody(const BYTE* source, long long length, BYTE marker, Sink& sink)
{
    const long long last = length - 1;
    long long p = 0;
    while (p <= last) {
        const BYTE x = source[p];
        long long r = 1;
        // The last byte is never taken into a run that starts before it.
        if (p != last && source[p + 1] == x) {
            for (;;) {
                if (r == 255 || p + r == last)
                    break;
                ++r;
                if (source[p + r] != x)
                    break;
            }
        }
        p += r;
        sink.Consumed(p);
        if (r >= 4 || x == marker) {
            sink.Put(marker);
            sink.Put(static_cast<BYTE>(r));
            sink.Put(x);
        } else {
            for (long long i = 0; i < r; ++i)
                sink.Put(x);
        }
    }
}

// The whole stream: marker, body, end code. Returns its length.
template <class Sink>
long long Code(const BYTE* source, long long length, BYTE marker, Sink& sink)
{
    sink.Put(marker);
    if (length > 0)
        CodeBody(source, length, marker, sink);
    sink.Put(marker);
    sink.Put(0);
    return sink.Written();
}

}  // namespace runlength
