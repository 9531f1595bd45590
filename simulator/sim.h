// Inside of the simulated driver library: settings, the cameras behind the
// boards and the bookkeeping of calls. Everything runs under one lock.
#pragma once

#include "camera/kx4_usb_api.h"
#include "simulator/kx4_sim.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define KX4SIM_EXPORT __attribute__((visibility("default")))

namespace kx4sim {

// Result codes: layer, device and text index as the camera link decodes them.
const uint32_t FW_WRONG_CHECKSUM = 0x80031002;     // KX4 Main uP: "Wrong checksum in telegram."
const uint32_t FW_WRONG_SIZE = 0x80031004;         // "Wrong size in array."
const uint32_t FW_UNKNOWN_COMMAND = 0x80031006;    // "Unknown command telegram."
const uint32_t FW_NOT_POSSIBLE = 0x80031017;       // "Desired function not possible."
const uint32_t FW_DEVICE_NOT_AVAILABLE = 0x80031050;
const uint32_t FW_NO_DEVICE_OPEN = 0x80031052;     // "No device opened for update command."
const uint32_t FW_NOT_BLANK = 0x80031056;          // "Device to program is not blank."
const uint32_t FW_ADDRESS_RANGE = 0x80031057;      // "Device address is out of range."
const uint32_t FW_ERASE_FAILED = 0x80031055;       // "Erasing device flash/firmware failed."
const uint32_t FW_PROGRAM_FAILED = 0x80031058;     // "Programming device flash/firmware failed."
const uint32_t DRV_NO_CAMERA = 0x80312001;         // USB 2.0 driver: no camera connected
const uint32_t DRV_OUTPUT_TOO_SMALL = 0x80312012;
const uint32_t DRV_NOT_SUPPORTED = 0x80312013;
const uint32_t DRV_DISCONNECTED = 0x80312015;
const uint32_t DRV_WRONG_PARAMETER = 0xA0312001;   // common texts
const uint32_t DRV_INVALID_HANDLE = 0xA0312002;
const uint32_t DRV_NOT_INITIALIZED = 0xA0312007;  // the library has been torn down

const int DEVICE_COUNT = 3;
const uint32_t DEVICE0_FIXED_START = 0xF8000;
const uint32_t EEPROM_SIZE = 0x2000;

struct DeviceInfo {
    uint16_t openCode;
    uint32_t flashSize;
    uint32_t programLimit;  // PROGFLASH and ERASEFLASH stay below it
    const char* fileName;   // in the state folder
};
extern const DeviceInfo Devices[DEVICE_COUNT];

// A telegram code or driver entry that fails with a given code.
struct FaultRule {
    std::string entry;        // driver entry, or empty for a telegram code
    int telegram = -1;        // telegram code when entry is empty
    uint32_t nth = 0;         // 0: every time
    bool onward = false;      // every call from the nth on, not only the nth
    bool carriedOut = false;  // the call does its work and then answers the code
    uint32_t code = 0;
    uint32_t seen = 0;        // matching calls so far
};

// What the fault rules decide for one call.
struct Fault {
    bool fired = false;
    bool carriedOut = false;
    uint32_t code = 0;
    // The call fails before it does anything.
    bool Refuses() const { return fired && !carriedOut; }
    // The result of a call that was carried out with this result.
    uint32_t After(uint32_t result) const { return fired && result == 0 ? code : result; }
};

struct Settings {
    std::vector<int> boards{0};
    uint32_t serial = 12345678;
    std::vector<FaultRule> faults;
    uint32_t openFailures = 0;
    uint32_t rebootOpenFailures = 3;  // Open_Cam attempts a camera refuses after REBOOT
    std::string stateDir;
    std::string logPath;
};

// Applies "NAME=value"; false, with a reason, when it cannot.
bool ApplySetting(Settings& settings, const std::string& assignment, std::string& why);
Settings SettingsFromEnvironment();
const char* TelegramName(int code);  // nullptr when the simulator has no name for it
bool IsEntryName(const std::string& name);

struct Camera {
    Camera() = default;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    ~Camera();

    int board = 0;
    bool persistent = false;  // board 0 with a state folder
    std::string stateDir;     // set when persistent
    std::vector<uint8_t> flash[DEVICE_COUNT];
    int file[DEVICE_COUNT] = {-1, -1, -1};  // the device files, open for writing through
    std::vector<uint8_t> eeprom;
    int openDevice = -1;
    uint32_t starts = 1;
    uint32_t refusedOpens = 0;  // Open_Cam attempts still refused after a reboot
};

struct Handle {
    int board = 0;
    uint32_t timeout = 0;
    uint32_t lastError = 0;
};

struct Simulator {
    Settings settings;
    std::map<int, std::unique_ptr<Camera>> cameras;
    std::map<uintptr_t, Handle> handles;
    uintptr_t nextHandle = 0x4B580010;
    uint32_t openFailuresLeft = 0;
    std::deque<Kx4SimCall> record;
    uint64_t callCount = 0;
    FILE* log = nullptr;
    bool started = false;

    ~Simulator();
    // Settings from the environment, cameras restarted, record cleared.
    void Start();
    void Apply(const Settings& next, bool openFailuresSet);
    void OpenLog();
    bool BoardAnswers(int board) const;
    Camera& CameraAt(int board);
    void DropCameras();
    // Every handle to the camera at the board becomes invalid.
    void EndHandles(int board);
    // The first fault rule that fires for this call; every matching rule counts it.
    Fault FaultFor(const std::string& entry, int telegram);
    void Record(const Kx4SimCall& call, const std::string& logDetail);
};

// Carries out one telegram whose checksum the driver has completed. A
// non-zero answerCode is the code with which a telegram the camera carried
// out is answered instead of success.
uint32_t ExecuteTelegram(Simulator& sim, Camera& camera, const uint8_t* frame, uint32_t frameLength,
                         uint8_t* response, uint32_t responseLength, uint32_t answerCode);
// Flash from the state folder, or erased.
void LoadCamera(Camera& camera);
// A device's flash; erased flash is only made when it is first used, so that
// opening the camera does not cost the program's start-up a megabyte of pages.
std::vector<uint8_t>& FlashOf(Camera& camera, int device);
// Puts bytes of a device's flash that have changed into its file at once;
// false when they could not be saved (a full disk, say).
bool StoreFlash(Camera& camera, int device, uint64_t from, uint64_t count);

uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);
void Put16(uint8_t* p, uint16_t v);
void Put32(uint8_t* p, uint32_t v);
uint8_t Sum(const uint8_t* p, uint32_t n);

}  // namespace kx4sim
