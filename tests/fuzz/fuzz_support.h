// Shared by the fuzz targets: a check that stops the run with a message (the
// fuzzer then keeps the input as a crash), and a scratch folder for the files
// that the readers are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

[[noreturn]] void Fail(const char* file, int line, const char* what);

// A folder of this process's own, removed at exit.
const std::string& ScratchDir();
// Writes the bytes as they are to a file of that name in the scratch folder.
std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size);
std::string ReadScratch(const std::string& path);

}  // namespace fuzzsupport

#define FUZZ_CHECK(condition)                                            \
    do {                                                                 \
        if (!(condition))                                                \
            ::fuzzsupport::Fail(__FILE__, __LINE__, #condition);         \
    } while (0)
