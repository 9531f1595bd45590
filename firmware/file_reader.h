// What the image file readers share beyond their result codes.
#pragma once

#include "firmware/image_file.h"

typedef ImageFileResult (*ImageFileReader)(LPCSTR path, BYTE* buffer, LONG size);

// Runs a reader. A read or close error of its file, wherever it comes
// (CFileException), is a failed read, as a file that ends too early is; the
// reader's file object has closed the file on the exception's way out.
ImageFileResult ReadReportingFileErrors(ImageFileReader reader, LPCSTR path, BYTE* buffer, LONG size);
