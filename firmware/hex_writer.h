// Writing a range of bytes as an Intel HEX file with extended segment addresses.
#pragma once

#include "firmware/image_file.h"
#include "platform/win32.h"

// Byte i of data belongs to address start + i. The caller keeps start a
// multiple of 0x10000, count a multiple of 16 and start + count at most
// 0x100000. Lines of 16 bytes that are all 0xFF are left out.
// The file is written beside the target under another name and takes the
// target's place only when complete, so a failed write leaves the old file
// (or none). Returns IMAGE_FILE_CANNOT_OPEN when the file cannot be created;
// a write or close error raises CFileException.
ImageFileResult WriteHexFile(LPCSTR path, const BYTE* data, LONG start, LONG count);

// Appends the checksum of a record line (":" and digit pairs, zero-terminated,
// room for three more characters) and "\n".
void AppendHexLineChecksum(char* line);
