// The driver side of the simulated library: handles, time-outs, injected
// faults, the record of calls and the telegram log. Set_Timeouts and
// Get_Camera_Error live in files of their own so that a build can leave one out.
#include "simulator/sim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace kx4sim {

namespace {

// The record keeps at most this many calls, dropping the oldest from the front, while callCount
// keeps counting; KX4SIM_GET_CALL can therefore only reach the newest 16384 call numbers.
const size_t RECORD_LIMIT = 16384;

// One lock serialises every driver entry and control request, held for the whole body through
// SIMULATOR_OR_RETURN; std::mutex is not recursive, so code holding it must not call another entry
// that takes it.
std::mutex g_mutex;

}  // namespace

// The single simulator state, started lazily by Sim() on the first entry call; only its destructor
// sets g_shutDown.
Simulator g_sim;

namespace {

// Set once g_sim is gone. A library loaded after the program's own static
// objects is torn down before them, so a camera connection destroyed at exit
// may still call in; it then finds the driver shut down instead of freed state.
bool g_shutDown = false;

// Every entry starts with this: the lock, then the simulator or, after the
// library's teardown, the driver's not-initialised code.
#define SIMULATOR_OR_RETURN(sim)                   \
    std::lock_guard<std::mutex> lock(g_mutex);     \
    if (g_shutDown)                                \
        return DRV_NOT_INITIALIZED;                \
    Simulator& sim = Sim()

// Called only under g_mutex. The first call after loading reads the settings from the environment
// and opens the log; Start sets started, so later calls return the state as it is.
Simulator& Sim()
{
    if (!g_sim.started)
        g_sim.Start();
    return g_sim;
}

// The record starts zeroed, so unused fields and frame bytes read as 0; snprintf cuts the entry
// name to fit entry[32]. Handle entries pass -1 and fill the board in once the handle is found.
Kx4SimCall NewCall(const char* entry, int board)
{
    Kx4SimCall call;
    memset(&call, 0, sizeof(call));
    snprintf(call.entry, sizeof(call.entry), "%s", entry);
    call.board = board;
    return call;
}

// digits is a minimum width, not a cut: Hex(0x19, 4) gives "0x0019", and a wider value keeps all
// its digits; 16 bytes hold "0x", eight digits and the terminator.
std::string Hex(uint32_t value, int digits)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%0*x", digits, value);
    return text;
}

// Stops at the first zero byte or after length bytes. A quote or backslash gets a backslash, and a
// byte outside 0x20..0x7E becomes \xNN; the bytes a, 0x0A and a quote give "a\x0a\"".
std::string QuotedText(const uint8_t* p, uint32_t length)
{
    std::string text = "\"";
    for (uint32_t i = 0; i < length && p[i] != 0; i++) {
        char c = static_cast<char>(p[i]);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (p[i] < 0x20 || p[i] >= 0x7F) {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\x%02x", p[i]);
            text += esc;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

// The telegram code comes from bytes 0-1 and the declared size from bytes 2-3; a null or shorter
// frame shows only the lengths. For code 0x0019 the text runs from byte 4 up to size-1, capped at
// frameLength: size 10 and frameLength 20 give min(20, 9) - 4 = 5 bytes. A size of 5 or less
// yields min(frameLength, 4) - 4 = 0 bytes. Frames with size 13 or more show the 32-bit words at
// bytes 4 and 8.
std::string DescribeFrame(const uint8_t* frame, uint32_t frameLength, uint32_t responseLength, uint32_t timeout)
{
    if (frame == nullptr || frameLength < 4)
        return "length=" + std::to_string(frameLength) + " response=" + std::to_string(responseLength);
    int code = Get16(frame);
    uint32_t size = Get16(frame + 2);
    const char* name = TelegramName(code);
    std::string d = "code=" + Hex(static_cast<uint32_t>(code), 4) + " " + (name ? name : "-") +
                    " length=" + std::to_string(frameLength) + " size=" + std::to_string(size) +
                    " response=" + std::to_string(responseLength) + " timeout=" + std::to_string(timeout);
    if (code == 0x0019)
        d += " text=" + QuotedText(frame + 4, std::min<uint32_t>(frameLength, size > 5 ? size - 1 : 4) - 4);
    else if (size >= 13 && frameLength >= 12)
        d += " start=" + Hex(Get32(frame + 4), 8) + " end=" + Hex(Get32(frame + 8), 8);
    return d;
}

// The handle's pointer value is the key, so null or any unknown pointer gives nullptr. The pointer
// returned lives in the map and is void once that entry is erased.
Handle* FindHandle(Simulator& sim, void* handle)
{
    auto it = sim.handles.find(reinterpret_cast<uintptr_t>(handle));
    return it == sim.handles.end() ? nullptr : &it->second;
}

// Checks run in this order: null out pointer, a refusing fault, the global open-failure counter, a
// listed board, then the camera's refused opens. A fault rule counts the call only once the out
// pointer is non-null. The global counter is used up even when the board would not answer.
uint32_t OpenCamera(const char* entry, int32_t board, void** cameraHandle)
{
    SIMULATOR_OR_RETURN(sim);
    Kx4SimCall call = NewCall(entry, board);
    uint32_t result = 0;
    Fault fault;
    if (cameraHandle == nullptr) {
        result = DRV_WRONG_PARAMETER;
    } else if ((fault = sim.FaultFor(entry, -1)).Refuses()) {
        result = fault.code;
    } else if (sim.openFailuresLeft > 0) {
        sim.openFailuresLeft--;
        result = DRV_NO_CAMERA;
    } else if (!sim.BoardAnswers(board)) {
        result = DRV_NO_CAMERA;
    } else if (Camera& camera = sim.CameraAt(board); camera.refusedOpens > 0) {
        camera.refusedOpens--;  // still starting after a reboot
        result = DRV_NO_CAMERA;
    } else {
        // Each open takes the next token, 0x10 past the previous one. Start clears handles but not
        // nextHandle, so a handle from before a reset is not issued again and reports an invalid
        // handle.
        uintptr_t token = sim.nextHandle;
        sim.nextHandle += 0x10;
        Handle h;
        h.board = board;
        sim.handles[token] = h;
        *cameraHandle = reinterpret_cast<void*>(token);
        result = fault.After(0);
    }
    call.result = result;
    // Every outcome is recorded, failures included.
    sim.Record(call, "");
    return result;
}

// The frame of the entries that work on a camera handle: the record of the
// call, and the invalid-handle code when the handle is not known.
template <typename Action>
uint32_t HandleEntry(const char* entry, void* cameraHandle, Action action)
{
    // Takes the lock, so the action runs under it and must not call another entry.
    SIMULATOR_OR_RETURN(sim);
    // The board stays -1 in the record when the handle is unknown; the action then does not run,
    // and no fault rule counts the call.
    Kx4SimCall call = NewCall(entry, -1);
    uint32_t result = DRV_INVALID_HANDLE;
    Handle* h = FindHandle(sim, cameraHandle);
    if (h != nullptr) {
        call.board = h->board;
        result = action(sim, *h);
    }
    call.result = result;
    sim.Record(call, "");
    return result;
}

// Entries for image transfer, which this camera does not do.
uint32_t ImageEntry(const char* entry, void* cameraHandle, uint32_t resultWhenValid)
{
    // resultWhenValid is DRV_NOT_SUPPORTED for three of these entries and 0 for Cancel_Images; a
    // refusing fault replaces it.
    return HandleEntry(entry, cameraHandle, [&](Simulator& sim, Handle&) {
        Fault fault = sim.FaultFor(entry, -1);
        return fault.Refuses() ? fault.code : fault.After(resultWhenValid);
    });
}

}  // namespace

Simulator::~Simulator()
{
    DropCameras();
    if (log != nullptr)
        fclose(log);
    log = nullptr;
    // Only the global instance marks the shutdown, so a separate Simulator object leaves the
    // entries working.
    if (this == &g_sim)
        g_shutDown = true;
}

// The cameras are dropped first so that CameraAt rebuilds them later under the reloaded state
// folder. Settings come wholly from the environment again, so any value set through KX4SIM_SET is
// lost. callCount restarts, so call numbers start again at 0.
void Simulator::Start()
{
    DropCameras();
    handles.clear();
    record.clear();
    callCount = 0;
    settings = SettingsFromEnvironment();
    openFailuresLeft = settings.openFailures;
    // Must follow the settings assignment, since OpenLog reads the new log path.
    OpenLog();
    started = true;
}

// Cameras are dropped only when the state folder changes, because a camera takes its folder when
// CameraAt creates it. The log is reopened only for a new path, and the open-failure counter is
// rearmed only when that setting was the one applied.
void Simulator::Apply(const Settings& next, bool openFailuresSet)
{
    if (next.stateDir != settings.stateDir)
        DropCameras();
    bool logChanged = next.logPath != settings.logPath;
    settings = next;
    if (logChanged)
        OpenLog();
    if (openFailuresSet)
        openFailuresLeft = settings.openFailures;
}

void Simulator::OpenLog()
{
    if (log != nullptr)
        fclose(log);
    log = nullptr;
    // An empty path means no log.
    if (settings.logPath.empty())
        return;
    // Only a regular file takes the log: a FIFO would hold up every call
    // until a reader came, and no folder or device is a log.
    const char* path = settings.logPath.c_str();
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted.
    const bool exists = ::stat(path, &st) == 0;
    int fd = -1;
    if (!exists || S_ISREG(st.st_mode)) {
        // Not waiting for what may wait to be opened; a regular file opens as ever.
        const int wait = exists ? 0 : O_NONBLOCK;
        // Retried while a signal interrupts the open.
        do
            fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | wait, 0644);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            fprintf(stderr, "Kx4_Usb simulator: cannot open the log %s: %s\n", path, strerror(errno));
            return;
        }
        // Checks what was actually opened; a failed fstat zeroes the mode so the test below
        // rejects it.
        if (::fstat(fd, &st) != 0)
            st.st_mode = 0;
    }
    // Catches both an existing path that stat found not regular, where fd is still -1, and a
    // descriptor that turned out not to be regular.
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "Kx4_Usb simulator: the log %s is not a regular file; no log is written\n", path);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // The "a" mode matches O_APPEND; on success the FILE owns fd, and fclose in OpenLog or the
    // destructor closes it.
    log = fdopen(fd, "a");
    if (log == nullptr) {
        fprintf(stderr, "Kx4_Usb simulator: cannot open the log %s: %s\n", path, strerror(errno));
        ::close(fd);
    }
}

// A linear search of the board list. With "none" the list is empty, so opens fail with
// DRV_NO_CAMERA and Control_Command on open handles returns DRV_DISCONNECTED.
bool Simulator::BoardAnswers(int board) const
{
    return std::find(settings.boards.begin(), settings.boards.end(), board) != settings.boards.end();
}

Camera& Simulator::CameraAt(int board)
{
    // operator[] makes an empty slot for a new board, filled just below.
    std::unique_ptr<Camera>& camera = cameras[board];
    if (!camera) {
        camera.reset(new Camera);
        camera->board = board;
        // Only the camera at board 0 with a state folder set is persistent; every other camera
        // gets no folder before LoadCamera runs.
        camera->persistent = board == 0 && !settings.stateDir.empty();
        if (camera->persistent)
            camera->stateDir = settings.stateDir;
        LoadCamera(*camera);
    }
    // The reference stays valid until DropCameras destroys the camera.
    return *camera;
}

// References from CameraAt dangle after this; the next CameraAt call creates the camera again and
// reloads it.
void Simulator::DropCameras() { cameras.clear(); }

void Simulator::EndHandles(int board)
{
    // erase returns the next iterator, which keeps the loop valid while it removes every handle of
    // the board.
    for (auto it = handles.begin(); it != handles.end();)
        it = it->second.board == board ? handles.erase(it) : std::next(it);
}

Fault Simulator::FaultFor(const std::string& entry, int telegram)
{
    Fault fault;
    for (FaultRule& rule : settings.faults) {
        // A rule with an empty entry is a telegram rule and matches only Control_Command calls
        // with that code; a named rule matches its entry. Control_Command is thus reached by both
        // kinds.
        bool matches = rule.entry.empty() ? entry == "Control_Command" && telegram >= 0 && rule.telegram == telegram
                                          : rule.entry == entry;
        if (!matches)
            continue;
        // Every matching rule counts the call, even after an earlier rule fired, so each rule's
        // count follows its own calls; the count stops at 0xFFFFFFFF.
        if (rule.seen < 0xFFFFFFFFu)
            rule.seen++;
        // nth 0 fires every time. Otherwise only the nth call fires, or with onward that call and
        // all later ones: nth 2 with onward skips call 1 and fires on calls 2, 3 and onward.
        bool fires = rule.nth == 0 || rule.seen == rule.nth || (rule.onward && rule.seen > rule.nth);
        // The first firing rule in list order decides the fault.
        if (!fault.fired && fires) {
            fault.fired = true;
            fault.carriedOut = rule.carriedOut;
            fault.code = rule.code;
        }
    }
    return fault;
}

void Simulator::Record(const Kx4SimCall& call, const std::string& detail)
{
    record.push_back(call);
    // pop_front keeps at most RECORD_LIMIT entries, while callCount still counts every call.
    if (record.size() > RECORD_LIMIT)
        record.pop_front();
    callCount++;
    if (log != nullptr) {
        fprintf(log, "%s board=%d%s%s result=0x%08x\n", call.entry, call.board, detail.empty() ? "" : " ",
                detail.c_str(), call.result);
        // Flushed per call, so the log holds every call made so far even if the process ends
        // abruptly.
        fflush(log);
    }
}

// The first table entry is recorded before the handle check, so even an invalid-handle call shows
// it. Fault rules count the call only after the handle and table pass; only timeouts[0] is kept on
// the handle.
uint32_t SetTimeouts(void* cameraHandle, const uint32_t* timeouts, uint32_t length)
{
    SIMULATOR_OR_RETURN(sim);
    Kx4SimCall call = NewCall("Set_Timeouts", -1);
    call.length = length;
    if (timeouts != nullptr && length >= 4)
        call.timeout = timeouts[0];
    uint32_t result = 0;
    Handle* h = FindHandle(sim, cameraHandle);
    if (h == nullptr) {
        result = DRV_INVALID_HANDLE;
    } else {
        call.board = h->board;
        Fault fault;
        if (timeouts == nullptr || length < 4) {
            result = DRV_WRONG_PARAMETER;
        } else if ((fault = sim.FaultFor("Set_Timeouts", -1)).Refuses()) {
            result = fault.code;
        } else {
            h->timeout = timeouts[0];
            result = fault.After(0);
        }
    }
    call.result = result;
    sim.Record(call, "timeout=" + std::to_string(call.timeout) + " length=" + std::to_string(length));
    return result;
}

// Entries that report one value of a camera handle.
template <typename ValueOf>
uint32_t QueryHandle(const char* entry, void* cameraHandle, uint32_t* out, ValueOf valueOf)
{
    // A null out pointer gives DRV_WRONG_PARAMETER before any fault rule counts the call. The
    // value is written only when no fault refuses.
    return HandleEntry(entry, cameraHandle, [&](Simulator& sim, Handle& h) {
        if (out == nullptr)
            return DRV_WRONG_PARAMETER;
        Fault fault = sim.FaultFor(entry, -1);
        if (fault.Refuses())
            return fault.code;
        *out = valueOf(sim, h);
        return fault.After(0);
    });
}

// lastError is set by Control_Command to that call's result on the same handle.
uint32_t GetCameraError(void* cameraHandle, uint32_t* lastError)
{
    return QueryHandle("Get_Camera_Error", cameraHandle, lastError,
                       [](Simulator&, const Handle& h) { return h.lastError; });
}

}  // namespace kx4sim

using namespace kx4sim;

extern "C" {

KX4SIM_EXPORT Open_Cam_Fn Open_Cam;
KX4SIM_EXPORT Open_Cam_Ext_Fn Open_Cam_Ext;
KX4SIM_EXPORT Close_Cam_Fn Close_Cam;
KX4SIM_EXPORT Check_Device_Availability_Fn Check_Device_Availability;
KX4SIM_EXPORT Control_Command_Fn Control_Command;
KX4SIM_EXPORT Get_Generation_Count_Fn Get_Generation_Count;
KX4SIM_EXPORT Get_Pending_Buffer_Fn Get_Pending_Buffer;
KX4SIM_EXPORT Get_Image_Queued_Fn Get_Image_Queued;
KX4SIM_EXPORT Set_Image_Buffer_Fn Set_Image_Buffer;
KX4SIM_EXPORT Cancel_Images_Fn Cancel_Images;
KX4SIM_EXPORT Kx4Sim_Control_Fn Kx4Sim_Control;

// Both open entries take the same path; only the entry name differs, so the record and fault rules
// can tell them apart.
uint32_t WINAPI Open_Cam(int32_t board, void** cameraHandle) { return OpenCamera("Open_Cam", board, cameraHandle); }

// The third argument is ignored.
uint32_t WINAPI Open_Cam_Ext(int32_t board, void** cameraHandle, uint32_t)
{
    return OpenCamera("Open_Cam_Ext", board, cameraHandle);
}

uint32_t WINAPI Close_Cam(void** cameraHandle)
{
    SIMULATOR_OR_RETURN(sim);
    Kx4SimCall call = NewCall("Close_Cam", -1);
    uint32_t result = 0;
    // The lookup runs only when the pointer itself is non-null; a successful close erases the map
    // entry but leaves *cameraHandle as it was.
    Handle* h = cameraHandle ? FindHandle(sim, *cameraHandle) : nullptr;
    if (cameraHandle == nullptr) {
        result = DRV_WRONG_PARAMETER;
    } else if (h == nullptr) {
        result = DRV_INVALID_HANDLE;
    } else {
        call.board = h->board;
        Fault fault = sim.FaultFor("Close_Cam", -1);
        if (fault.Refuses()) {
            result = fault.code;
        } else {
            sim.handles.erase(reinterpret_cast<uintptr_t>(*cameraHandle));
            result = fault.After(0);
        }
    }
    call.result = result;
    sim.Record(call, "");
    return result;
}

// Needs no handle. A refusing fault comes first; otherwise a board missing from the list gives
// DRV_NO_CAMERA, passed through After.
uint32_t WINAPI Check_Device_Availability(int32_t board)
{
    SIMULATOR_OR_RETURN(sim);
    Kx4SimCall call = NewCall("Check_Device_Availability", board);
    uint32_t result = 0;
    Fault fault = sim.FaultFor("Check_Device_Availability", -1);
    if (fault.Refuses())
        result = fault.code;
    else
        result = fault.After(sim.BoardAnswers(board) ? 0 : DRV_NO_CAMERA);
    call.result = result;
    sim.Record(call, "");
    return result;
}

uint32_t WINAPI Control_Command(void* cameraHandle, const void* frame, uint32_t frameLength, void* response,
                                uint32_t responseLength)
{
    SIMULATOR_OR_RETURN(sim);
    const uint8_t* bytes = static_cast<const uint8_t*>(frame);
    Kx4SimCall call = NewCall("Control_Command", -1);
    // The caller's frame goes into the record before any check, capped at KX4SIM_FRAME_KEPT bytes,
    // so the record holds even rejected frames as sent.
    call.length = frameLength;
    call.responseLength = responseLength;
    if (bytes != nullptr) {
        call.kept = std::min<uint32_t>(frameLength, KX4SIM_FRAME_KEPT);
        memcpy(call.frame, bytes, call.kept);
    }
    uint32_t result = 0;
    Handle* h = FindHandle(sim, cameraHandle);
    if (h == nullptr) {
        result = DRV_INVALID_HANDLE;
    } else {
        call.board = h->board;
        // Records the time-out in force on the handle when the call was made.
        call.timeout = h->timeout;
        Fault fault;
        if (bytes == nullptr || frameLength < 5 || response == nullptr) {
            result = DRV_WRONG_PARAMETER;
        } else if ((fault = sim.FaultFor("Control_Command", Get16(bytes))).Refuses()) {
            result = fault.code;
        } else if (!sim.BoardAnswers(h->board)) {
            result = DRV_DISCONNECTED;
        } else {
            // The driver fills in a checksum left 0, as the program leaves
            // it; any other byte goes to the camera as it was handed over.
            std::vector<uint8_t> copy(bytes, bytes + std::min<uint32_t>(frameLength, 0x10000));
            // The copy is at most 0x10000 bytes, and size is the declared length at bytes 2-3.
            // When size fits in the copy and its last byte is 0, that byte becomes Sum over the
            // bytes before it: size 6 with byte 5 at 0 sets byte 5 to Sum of bytes 0-4.
            uint32_t size = Get16(copy.data() + 2);
            if (size >= 1 && size <= copy.size() && copy[size - 1] == 0)
                copy[size - 1] = Sum(copy.data(), size - 1);
            // A fired fault that did not refuse reaches ExecuteTelegram as its code; a fault that
            // did not fire passes 0.
            result = ExecuteTelegram(sim, sim.CameraAt(h->board), copy.data(), static_cast<uint32_t>(copy.size()),
                                     static_cast<uint8_t*>(response), responseLength,
                                     fault.fired ? fault.code : 0);
        }
        // A reboot has ended the handle.
        if (Handle* still = FindHandle(sim, cameraHandle))
            still->lastError = result;
    }
    call.result = result;
    // Describes the caller's bytes, not the copy, so the log shows the checksum byte as handed
    // over.
    sim.Record(call, DescribeFrame(bytes, frameLength, responseLength, call.timeout));
    return result;
}

uint32_t WINAPI Get_Generation_Count(void* cameraHandle, uint32_t* count)
{
    // CameraAt creates and loads the camera if it does not exist yet, even for a board no longer
    // listed.
    return QueryHandle("Get_Generation_Count", cameraHandle, count,
                       [](Simulator& sim, const Handle& h) { return sim.CameraAt(h.board).starts; });
}

// The image entries ignore their buffer arguments.
uint32_t WINAPI Get_Pending_Buffer(void* cameraHandle, void**)
{
    return ImageEntry("Get_Pending_Buffer", cameraHandle, DRV_NOT_SUPPORTED);
}

uint32_t WINAPI Get_Image_Queued(void* cameraHandle, void*, uint32_t)
{
    return ImageEntry("Get_Image_Queued", cameraHandle, DRV_NOT_SUPPORTED);
}

uint32_t WINAPI Set_Image_Buffer(void* cameraHandle, void*, uint32_t)
{
    return ImageEntry("Set_Image_Buffer", cameraHandle, DRV_NOT_SUPPORTED);
}

uint32_t WINAPI Cancel_Images(void* cameraHandle) { return ImageEntry("Cancel_Images", cameraHandle, 0); }

// Runs under the same lock as the entries, so it is ordered with driver calls; requests are
// neither recorded nor counted.
uint32_t Kx4Sim_Control(uint32_t request, const char* setting, uint32_t index, uint32_t address, void* data,
                        uint32_t size)
{
    SIMULATOR_OR_RETURN(sim);
    switch (request) {
    case KX4SIM_RESET:
        sim.Start();
        return 0;
    case KX4SIM_SET: {
        if (setting == nullptr)
            return KX4SIM_REQUEST_FAILED;
        // The change is tried on a copy, so a rejected setting leaves the current settings intact.
        // The copy also keeps the fault rules' seen counts unless KX4SIM_FAULTS replaces the
        // rules.
        Settings next = sim.settings;
        std::string why;
        if (!ApplySetting(next, setting, why)) {
            fprintf(stderr, "Kx4_Usb simulator: %s\n", why.c_str());
            return KX4SIM_REQUEST_FAILED;
        }
        // The prefix has 21 characters, so only KX4SIM_OPEN_FAILURES rearms the counter;
        // KX4SIM_REBOOT_OPEN_FAILURES= does not match it.
        sim.Apply(next, strncmp(setting, "KX4SIM_OPEN_FAILURES=", 21) == 0);
        return 0;
    }
    case KX4SIM_CALL_COUNT:
        // The cap at 0xFFFFFFFE keeps a count from being read as KX4SIM_REQUEST_FAILED.
        return static_cast<uint32_t>(std::min<uint64_t>(sim.callCount, 0xFFFFFFFEu));
    case KX4SIM_GET_CALL: {
        // The empty-record test comes before callCount - 1 is computed.
        if (data == nullptr || size < sizeof(Kx4SimCall) || sim.record.empty())
            return KX4SIM_REQUEST_FAILED;
        // With callCount 20000 and 16384 kept calls, first is 3616: index 3615 fails, and
        // KX4SIM_LAST_CALL gives 19999, slot 16383.
        uint64_t first = sim.callCount - sim.record.size();
        uint64_t n = index == KX4SIM_LAST_CALL ? sim.callCount - 1 : index;
        if (n < first || n >= sim.callCount)
            return KX4SIM_REQUEST_FAILED;
        memcpy(data, &sim.record[static_cast<size_t>(n - first)], sizeof(Kx4SimCall));
        return 0;
    }
    case KX4SIM_GET_FLASH:
    case KX4SIM_PUT_FLASH: {
        // The bound is summed in 64 bits so it cannot wrap: address 0xFFFFFFFF with size 2 gives
        // 0x100000001, which exceeds any 32-bit flash size.
        if (index >= DEVICE_COUNT || (data == nullptr && size > 0) ||
            static_cast<uint64_t>(address) + size > Devices[index].flashSize)
            return KX4SIM_REQUEST_FAILED;
        // Always the camera at board 0, created and loaded if needed even when board 0 is not
        // listed; a size of 0 then succeeds without copying.
        Camera& camera = sim.CameraAt(0);
        if (size == 0)
            return 0;
        if (request == KX4SIM_GET_FLASH) {
            memcpy(data, FlashOf(camera, static_cast<int>(index)).data() + address, size);
        } else {
            // The bytes go into the camera's flash in memory before StoreFlash saves them, so a
            // failed save returns failure with memory already changed.
            memcpy(FlashOf(camera, static_cast<int>(index)).data() + address, data, size);
            if (!StoreFlash(camera, static_cast<int>(index), address, size))
                return KX4SIM_REQUEST_FAILED;
        }
        return 0;
    }
    default:
        return KX4SIM_REQUEST_FAILED;
    }
}

}  // extern "C"
