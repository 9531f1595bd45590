#include "platform/clock.h"
#include "platform/win32.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace platform {
namespace {

class SteadyClock : public Clock {
public:
    uint64_t NowMs() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SteadyClock g_steady;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

void SetClock(Clock* clock) { g_clock.store(clock); }

Clock& CurrentClock()
{
    Clock* c = g_clock.load();
    return c ? *c : g_steady;
}

void VirtualClock::SleepMs(uint32_t ms)
{
    now_ += ms;
    slept_ += ms;
    // Let another thread that polls in a sleep loop make progress.
    std::this_thread::yield();
}

}  // namespace platform

DWORD GetTickCount() { return static_cast<DWORD>(platform::CurrentClock().NowMs()); }

void Sleep(DWORD milliseconds) { platform::CurrentClock().SleepMs(milliseconds); }

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (!fileName || !*fileName)
        return nullptr;
    std::string name(fileName);
    const size_t n = name.size();
    if (n > 4 && strcasecmp(name.c_str() + n - 4, ".dll") == 0) {
        std::string base = name.substr(0, n - 4);
        // Keep any folder part, put "lib" before the file name.
        size_t cut = base.find_last_of("/\\");
        std::string dir = cut == std::string::npos ? std::string() : base.substr(0, cut + 1);
        std::string file = cut == std::string::npos ? base : base.substr(cut + 1);
        for (char& c : dir)
            if (c == '\\')
                c = '/';
        name = dir + "lib" + file + ".so";
    }
    // dlmopen, not dlopen: the sanitizers intercept dlopen, and the search would then
    // use the interceptor's run path instead of the executable's $ORIGIN.
    return reinterpret_cast<HMODULE>(dlmopen(LM_ID_BASE, name.c_str(), RTLD_NOW | RTLD_LOCAL));
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!module || !procName)
        return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(reinterpret_cast<void*>(module), procName));
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
        return FALSE;
    return dlclose(reinterpret_cast<void*>(module)) == 0 ? TRUE : FALSE;
}
