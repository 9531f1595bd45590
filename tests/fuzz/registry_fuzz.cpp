// A settings file of any content read through the registry functions as the
// navigator reads its window positions, and the value texts parsed on their
// own. A read must keep to the caller's buffer (ERROR_MORE_DATA with the size
// needed when the value does not fit), report a size and type that the
// settings text stands for, and a value text that parses must come back the
// same after it is written out again.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/winreg.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char* const kValues[] = {"Pos Navi", "Pos Prog", "Visible"};

void CheckRoundTrip(const std::string& text)
{
    DWORD type = 0;
    std::vector<BYTE> bytes;
    if (!platform::ParseRegistryValue(text, &type, &bytes))
        return;
    const std::string again = platform::FormatRegistryValue(type, bytes.data(), bytes.size());
    DWORD type2 = 0;
    std::vector<BYTE> bytes2;
    FUZZ_CHECK(platform::ParseRegistryValue(again, &type2, &bytes2));
    FUZZ_CHECK(type2 == type && bytes2 == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("XDG_CONFIG_HOME", fuzzsupport::ScratchDir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckRoundTrip(text);

    const std::string path = platform::RegistryFilePath();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    // The key as the program writes it, then whatever the input holds.
    std::string file = "[Software]\n";
    file += text;
    fuzzsupport::WriteScratch("zvn-sorvane-programmer/registry.ini", reinterpret_cast<const uint8_t*>(file.data()),
                              file.size());

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ZVN AG\\QVB Utility", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    for (const char* name : kValues) {
        BYTE buffer[16 + 16];
        std::memset(buffer, 0xEE, sizeof(buffer));
        DWORD type = 0xDEAD, bytes = 16;
        const LSTATUS result = RegQueryValueExA(key, name, nullptr, &type, buffer, &bytes);
        for (size_t i = 16; i < sizeof(buffer); ++i)
            FUZZ_CHECK(buffer[i] == 0xEE);
        FUZZ_CHECK(result == ERROR_SUCCESS || result == ERROR_MORE_DATA || result == ERROR_FILE_NOT_FOUND);
        if (result == ERROR_FILE_NOT_FOUND)
            continue;
        FUZZ_CHECK(result == ERROR_SUCCESS ? bytes <= 16 : bytes > 16);
        // Asked without a buffer, the same value tells the same type and size.
        DWORD type2 = 0xBEEF, bytes2 = 0;
        FUZZ_CHECK(RegQueryValueExA(key, name, nullptr, &type2, nullptr, &bytes2) == ERROR_SUCCESS);
        FUZZ_CHECK(type2 == type && bytes2 == bytes);
        if (result == ERROR_SUCCESS) {
            const std::string written = platform::FormatRegistryValue(type, buffer, bytes);
            DWORD type3 = 0;
            std::vector<BYTE> back;
            FUZZ_CHECK(platform::ParseRegistryValue(written, &type3, &back));
            FUZZ_CHECK(type3 == type && back == std::vector<BYTE>(buffer, buffer + bytes));
        }
    }
    RegCloseKey(key);
    return 0;
}
