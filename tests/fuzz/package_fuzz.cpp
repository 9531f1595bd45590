// Package files of any content, loaded by the programmer window's
// LoadUpdatePackage. Most inputs get the magic line put in front, so that the
// records themselves are fuzzed; the loader must then do exactly what the
// records say: copy each record that fits to its place in the image buffer
// and nothing else, keep its header, mark its device, stop at the first record
// that does not fit (the message box only when that is the first), and report
// success only when all three were loaded. Whatever the file, nothing beyond
// the image buffer is written.
#include <cstring>
#include <string>
#include <vector>

#include "firmware/image_buffer.h"
#include "platform/afxwin.h"
#include "platform/modalbox.h"
#include "platform/windiag.h"
#include "programmer/programmer_dlg.h"
#include "programmer/update_package.h"
#include "res/resources.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

typedef std::vector<BYTE> Bytes;

class CountingHook : public platform::ModalBoxHook {
public:
    int OnMessageBox(const platform::MessageBoxRequest& request) override
    {
        ++boxes;
        lastText = request.text;
        lastCaption = request.caption;
        return IDOK;
    }
    bool OnFileDialog(const platform::FileDialogRequest&, std::string*) override { return false; }
    int boxes = 0;
    std::string lastText, lastCaption;
};

platform::GuiApplication* g_app;
CountingHook* g_hook;
CProgrammerDlg* g_dlg;
Bytes* g_pattern;
Bytes* g_expected;

BYTE Pattern(size_t i) { return static_cast<BYTE>((i * 131) >> 3); }

DWORD Dword(const Bytes& b, size_t at)
{
    return b[at] | (static_cast<DWORD>(b[at + 1]) << 8) | (static_cast<DWORD>(b[at + 2]) << 16) |
           (static_cast<DWORD>(b[at + 3]) << 24);
}

int DeviceOfType(DWORD type)
{
    switch (type) {
    case PACKAGE_RECORD_MAIN: return 0;
    case PACKAGE_RECORD_FPGA: return 1;
    case PACKAGE_RECORD_USB: return 2;
    default: return -1;
    }
}

struct Copy {
    DWORD destination;
    DWORD length;
};

// Between inputs the image buffer holds the pattern, except where the last
// input's records went; putting back just those keeps an input cheap.
void Restore(const std::vector<Copy>& copies)
{
    for (const Copy& c : copies) {
        std::memcpy(ImageBuffer.image + c.destination, g_pattern->data() + c.destination, c.length);
        std::memcpy(g_expected->data() + c.destination, g_pattern->data() + c.destination, c.length);
    }
}

void ResetWindowState()
{
    std::memset(g_dlg->m_PackageHeaders, 0xA5, sizeof(g_dlg->m_PackageHeaders));
    for (int d = 0; d < PROGRAMMER_DEVICES; ++d)
        g_dlg->m_iDeviceSelected[d] = g_dlg->m_iDeviceFromPackage[d] = 0;
    g_dlg->ClearMessageList();
    g_hook->boxes = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    g_app = new platform::GuiApplication(*argc, *argv);
    platform::SetResourceTable(res::ProgramResources());
    g_hook = new CountingHook;
    platform::SetModalBoxHook(g_hook);
    g_dlg = new CProgrammerDlg;
    if (!g_dlg->Create("Programmer", nullptr))
        fuzzsupport::Fail(__FILE__, __LINE__, "the programmer window was not created");
    g_pattern = new Bytes(IMAGE_BUFFER_SIZE);
    for (size_t i = 0; i < g_pattern->size(); ++i)
        (*g_pattern)[i] = Pattern(i);
    g_expected = new Bytes(*g_pattern);
    std::memcpy(ImageBuffer.image, g_pattern->data(), IMAGE_BUFFER_SIZE);
    std::memcpy(ImageBuffer.readBack, g_pattern->data(), IMAGE_BUFFER_SIZE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Mostly records behind a valid magic; now and then the whole file as it came.
    const bool raw = (data[0] & 0x0F) == 0;
    Bytes file;
    if (!raw) {
        const char* magic = UPDATE_PACKAGE_MAGIC;
        file.assign(magic, magic + UPDATE_PACKAGE_MAGIC_SIZE);
    }
    file.insert(file.end(), data + 1, data + size);
    const std::string path = fuzzsupport::WriteScratch("package.kx4", file.data(), file.size());

    ResetWindowState();
    const DWORD result = g_dlg->LoadUpdatePackage(path.c_str());
    FUZZ_CHECK(result == 0 || result == PROGRAMMER_FAILED);
    FUZZ_CHECK(std::memcmp(ImageBuffer.readBack, g_pattern->data(), IMAGE_BUFFER_SIZE) == 0);
    if (raw) {
        std::memcpy(ImageBuffer.image, g_pattern->data(), IMAGE_BUFFER_SIZE);
        return 0;
    }

    // What the records say.
    Bytes& expected = *g_expected;
    std::vector<Copy> copies;
    int selected[PROGRAMMER_DEVICES] = {0, 0, 0};
    long long p = UPDATE_PACKAGE_MAGIC_SIZE;
    const long long length = static_cast<long long>(file.size());
    int loaded = 0;
    bool headerRead[UPDATE_PACKAGE_RECORDS] = {false, false, false};
    for (; loaded < UPDATE_PACKAGE_RECORDS; ++loaded) {
        if (length - p < 24)
            break;
        headerRead[loaded] = true;
        const DWORD dataLength = Dword(file, p);
        const DWORD destination = Dword(file, p + 4);
        const DWORD type = Dword(file, p + 8);
        p += 24;
        if (length - p < dataLength || static_cast<long long>(destination) + dataLength > IMAGE_BUFFER_SIZE)
            break;
        std::memcpy(expected.data() + destination, file.data() + p, dataLength);
        copies.push_back({destination, dataLength});
        p += dataLength;
        if (DeviceOfType(type) >= 0)
            selected[DeviceOfType(type)] = 1;
    }

    FUZZ_CHECK(result == (loaded == UPDATE_PACKAGE_RECORDS ? 0u : static_cast<DWORD>(PROGRAMMER_FAILED)));
    FUZZ_CHECK(std::memcmp(ImageBuffer.image, expected.data(), IMAGE_BUFFER_SIZE) == 0);
    Restore(copies);
    FUZZ_CHECK(g_hook->boxes == (loaded == 0 ? 1 : 0));
    if (loaded == 0)
        FUZZ_CHECK(g_hook->lastText == "Error:" && g_hook->lastCaption == "Backup File corrupted.");
    long long at = UPDATE_PACKAGE_MAGIC_SIZE;
    for (int i = 0; i < UPDATE_PACKAGE_RECORDS && headerRead[i]; ++i) {
        FUZZ_CHECK(std::memcmp(&g_dlg->m_PackageHeaders[i], file.data() + at, 24) == 0);
        at += 24 + Dword(file, at);
    }
    for (int d = 0; d < PROGRAMMER_DEVICES; ++d)
        FUZZ_CHECK(g_dlg->m_iDeviceSelected[d] == selected[d] && g_dlg->m_iDeviceFromPackage[d] == selected[d]);
    return 0;
}
