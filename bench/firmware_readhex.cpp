// bench_firmware_readhex make FILE.hex      writes the 1 MiB test image
// bench_firmware_readhex read FILE.hex [OUT] reads it through ReadImageFile
//                                           (and saves the buffer to OUT)
// bench_firmware_readhex write FILE.bin OUT.hex  writes a 1 MiB binary as Intel
//                                           HEX through WriteHexFile
// bench_firmware_readhex floor FILE.hex OUT  what any reader's process pays:
//                                           fills the buffer, reads the file
//                                           without parsing it, saves the buffer
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/firmware_image.h"
#include "firmware/hex_writer.h"
#include "firmware/image_buffer.h"
#include "firmware/image_file.h"
#include "platform/file.h"

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0) {
        std::vector<BYTE> image = benchimage::RandomImage(IMAGE_BUFFER_SIZE);
        return WriteHexFile(argv[2], image.data(), 0, IMAGE_BUFFER_SIZE) == IMAGE_FILE_OK ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "read") == 0) {
        std::memset(ImageBuffer.image, 0xFF, IMAGE_BUFFER_SIZE);
        DWORD result = ReadImageFile(argv[2], ImageBuffer.image, IMAGE_BUFFER_SIZE);
        if (result != IMAGE_FILE_OK) {
            std::fprintf(stderr, "ReadImageFile: 0x%08x\n", static_cast<unsigned>(result));
            return 1;
        }
        if (argc >= 4) {
            CFile out(argv[3], CFile::modeCreate | CFile::modeWrite);
            out.Write(ImageBuffer.image + GetImageLowAddress(), static_cast<UINT>(GetImageSize()));
            out.Close();
        }
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "write") == 0) {
        CFile in(argv[2], CFile::modeRead);
        if (in.Read(ImageBuffer.image, IMAGE_BUFFER_SIZE) != IMAGE_BUFFER_SIZE) {
            std::fprintf(stderr, "%s: not a 1 MiB image\n", argv[2]);
            return 1;
        }
        in.Close();
        return WriteHexFile(argv[3], ImageBuffer.image, 0, IMAGE_BUFFER_SIZE) == IMAGE_FILE_OK ? 0 : 1;
    }
    if (argc >= 4 && std::strcmp(argv[1], "floor") == 0) {
        std::memset(ImageBuffer.image, 0xFF, IMAGE_BUFFER_SIZE);
        CFile in(argv[2], CFile::modeRead);
        std::vector<char> piece(0x2000);
        while (in.Read(piece.data(), static_cast<UINT>(piece.size())) > 0) {
        }
        in.Close();
        CFile out(argv[3], CFile::modeCreate | CFile::modeWrite);
        out.Write(ImageBuffer.image, IMAGE_BUFFER_SIZE);
        out.Close();
        return 0;
    }
    std::fprintf(stderr, "usage: %s make|read FILE.hex [OUT] | write FILE.bin OUT.hex | floor FILE.hex OUT\n", argv[0]);
    return 2;
}
