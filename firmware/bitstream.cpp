#include <algorithm>
#include <cstring>
#include <deque>

#include "firmware/coding.h"
#include "firmware/file_reader.h"
#include "firmware/image_buffer.h"
#include "firmware/image_file.h"
#include "firmware/run_length.h"
#include "platform/file.h"

namespace {

// The file is read to this offset; its coded form goes to offset 32, behind
// 32 bytes of 0xFF.
const long long kFileOffset = 0x220;
const long long kCodedOffset = 32;

class CountSink {
public:
    void Consumed(long long) {}
    void Put(BYTE) { ++written_; }
    long long Written() const { return written_; }

private:
    long long written_ = 0;
};

// Writes the stream into the buffer that holds its input, ahead of it. A byte
// is placed only below the first input byte still to be read; until there is
// room, it waits in a queue. The queue stays small: the output outruns the
// input only by two bytes per lone marker byte, and the marker is the rarest
// value.
class InPlaceSink {
public:
    InPlaceSink(BYTE* buffer, long long outStart, long long inStart)
        : buffer_(buffer), out_(outStart), inStart_(inStart), limit_(inStart) {}
    void Consumed(long long n) { limit_ = inStart_ + n; }
    void Put(BYTE b)
    {
        Drain();
        if (waiting_.empty() && out_ < limit_)
            buffer_[out_++] = b;
        else
            waiting_.push_back(b);
        ++written_;
    }
    long long Written() const { return written_; }
    void Finish()
    {
        for (BYTE b : waiting_)
            buffer_[out_++] = b;
        waiting_.clear();
    }

private:
    void Drain()
    {
        while (!waiting_.empty() && out_ < limit_) {
            buffer_[out_++] = waiting_.front();
            waiting_.pop_front();
        }
    }

    BYTE* buffer_;
    long long out_;
    long long inStart_;
    long long limit_;
    long long written_ = 0;
    std::deque<BYTE> waiting_;
};

ImageFileResult CodedBitstream(LPCSTR path, BYTE* buffer, LONG size)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return IMAGE_FILE_CANNOT_OPEN;
    const ULONGLONG fileLength = file.GetLength();
    if (fileLength > 0x7FFFFFFFULL || static_cast<long long>(fileLength) > size - kFileOffset) {
        file.Close();
        return IMAGE_FILE_TOO_MUCH_DATA;
    }
    const long long length = static_cast<long long>(fileLength);
    BYTE* data = buffer + kFileOffset;
    if (file.Read(data, static_cast<UINT>(length)) < length) {
        file.Close();
        return IMAGE_FILE_READ_FAILED;
    }
    file.Close();

    // Only a sync word that lies wholly within the file counts, and not one at
    // its very start. Bytes behind the file are not looked at.
    long long sync = -1;
    for (long long i = 0; i < 1000 && i + static_cast<long long>(sizeof(SyncWord)) <= length; ++i) {
        if (std::memcmp(data + i, SyncWord, sizeof(SyncWord)) == 0) {
            sync = i;
            break;
        }
    }
    if (sync <= 0)
        return IMAGE_FILE_BAD_STRUCTURE;

    const BYTE* source = data + sync;
    const long long sourceLength = length - sync;
    const BYTE marker = runlength::ChooseMarker(source, sourceLength);
    CountSink counter;
    const long long coded = runlength::Code(source, sourceLength, marker, counter);
    if (kCodedOffset + coded > size)
        return IMAGE_FILE_TOO_MUCH_DATA;

    std::memset(buffer, 0xFF, kCodedOffset);
    InPlaceSink sink(buffer, kCodedOffset, kFileOffset + sync);
    runlength::Code(source, sourceLength, marker, sink);
    sink.Finish();

    ImageBuffer.lowAddress = 0;
    ImageBuffer.highAddress = static_cast<LONG>(coded + kCodedOffset - 1);
    return IMAGE_FILE_OK;
}

}  // namespace

ImageFileResult ReadBitstreamFile(LPCSTR path, BYTE* buffer, LONG size)
{
    return ReadReportingFileErrors(CodedBitstream, path, buffer, size);
}
