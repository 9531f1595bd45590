// The simulated camera: three programmable devices with their flash, an
// EEPROM, and the telegrams that work on them.
#include "simulator/sim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kx4sim {

// Device 0 keeps its fixed area (the hardware-version block) at 0xF8000 to
// 0xFFFFF, outside the range that erasing and programming its flash touch.
const DeviceInfo Devices[DEVICE_COUNT] = {
    {0x0303, 0x100000, DEVICE0_FIXED_START, "device0.bin"},
    {0x0C03, 0x40000, 0x40000, "device1.bin"},
    {0x5403, 0x10000, 0x10000, "device2.bin"},
};

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Get32(const uint8_t* p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t Sum(const uint8_t* p, uint32_t n)
{
    uint8_t s = 0;
    for (uint32_t i = 0; i < n; i++)
        s = static_cast<uint8_t>(s + p[i]);
    return s;
}

namespace {

const uint16_t CAMERA_TYPE = 0x1340;
const uint16_t CAMERA_SUBTYPE = 0x0002;
const uint16_t RESPONSE_BIT = 0x0080;
const uint16_t ERROR_RESPONSE_BITS = 0x00C0;
const uint32_t TEXT_FRAME_SIZE = 104;

// Open codes of devices this camera does not have.
const uint16_t AbsentDeviceCodes[] = {0x0103, 0x0203, 0x0403, 0x0503, 0x0603, 0x0903, 0x0A03, 0x0B03, 0x0D03};

class Response {
public:
    Response(uint8_t* buffer, uint32_t length) : buffer_(buffer), length_(length) {}
    bool Fits(uint32_t size) const { return buffer_ != nullptr && size <= length_; }
    // code|0x80, size, body, checksum.
    uint32_t Ok(uint16_t code, const uint8_t* body, uint32_t bodyLength)
    {
        uint32_t size = bodyLength + 5;
        std::vector<uint8_t> r(size, 0);
        Put16(r.data(), static_cast<uint16_t>(code | RESPONSE_BIT));
        Put16(r.data() + 2, static_cast<uint16_t>(size));
        if (bodyLength > 0)
            memcpy(r.data() + 4, body, bodyLength);
        r[size - 1] = Sum(r.data(), size - 1);
        memcpy(buffer_, r.data(), size);
        return 0;
    }
    // code|0xC0, size 9, the 32-bit error code, checksum.
    uint32_t Error(uint16_t code, uint32_t error)
    {
        if (Fits(9)) {
            uint8_t r[9] = {};
            Put16(r, static_cast<uint16_t>(code | ERROR_RESPONSE_BITS));
            Put16(r + 2, 9);
            Put32(r + 4, error);
            r[8] = Sum(r, 8);
            memcpy(buffer_, r, sizeof(r));
        }
        return error;
    }

private:
    uint8_t* buffer_;
    uint32_t length_;
};

int DeviceOfOpenCode(uint16_t code)
{
    for (int d = 0; d < DEVICE_COUNT; d++)
        if (Devices[d].openCode == code)
            return d;
    return -1;
}

bool IsAbsentDeviceCode(uint16_t code)
{
    for (uint16_t c : AbsentDeviceCodes)
        if (c == code)
            return true;
    return false;
}

// First and last address of an address or data frame, checked for a count
// of 1 to 256; 64-bit so that nothing wraps before the range checks.
bool BlockOf(const uint8_t* frame, uint64_t& start, uint64_t& count)
{
    start = Get32(frame + 4);
    uint64_t end = Get32(frame + 8);
    if (end < start)
        return false;
    count = end - start + 1;
    return count >= 1 && count <= 256;
}

}  // namespace

uint32_t ExecuteTelegram(Simulator& sim, Camera& camera, const uint8_t* frame, uint32_t frameLength,
                         uint8_t* response, uint32_t responseLength)
{
    Response reply(response, responseLength);
    const uint16_t code = Get16(frame);
    const uint32_t size = Get16(frame + 2);
    if (size < 5 || size > frameLength)
        return reply.Error(code, FW_WRONG_SIZE);
    if (frame[size - 1] != Sum(frame, size - 1))
        return reply.Error(code, FW_WRONG_CHECKSUM);

    const int open = camera.openDevice;
    const bool isAddressFrame = size >= 13;
    uint8_t echo[8] = {};
    if (isAddressFrame)
        memcpy(echo, frame + 4, 8);

    if (code == 0x0110) {  // GET_CAMERA_TYPE
        if (!reply.Fits(23))
            return DRV_OUTPUT_TOO_SMALL;
        uint8_t body[18] = {};
        Put16(body, CAMERA_TYPE);
        Put16(body + 2, CAMERA_SUBTYPE);
        Put32(body + 4, sim.settings.serial + static_cast<uint32_t>(camera.board));
        return reply.Ok(code, body, sizeof(body));
    }
    if (code == 0x1704) {  // REBOOT: the open device is closed, flash kept
        if (!reply.Fits(5))
            return DRV_OUTPUT_TOO_SMALL;
        camera.openDevice = -1;
        camera.starts++;
        SaveCamera(sim.settings.stateDir, camera);
        return reply.Ok(code, nullptr, 0);
    }
    if (code == 0x0019) {  // debug command: a text, answered with the same text
        if (!reply.Fits(TEXT_FRAME_SIZE))
            return DRV_OUTPUT_TOO_SMALL;
        uint8_t body[TEXT_FRAME_SIZE - 5] = {};
        uint32_t length = 0;
        while (4 + length + 1 < size && length < sizeof(body) && frame[4 + length] != 0) {
            body[length] = frame[4 + length];
            length++;
        }
        if (std::string(reinterpret_cast<const char*>(body), length) == "eraseEE")
            camera.eeprom.assign(EEPROM_SIZE, 0xFF);
        return reply.Ok(code, body, sizeof(body));
    }

    const int device = DeviceOfOpenCode(code);
    if (device >= 0) {
        if (!reply.Fits(13))
            return DRV_OUTPUT_TOO_SMALL;
        // Opening another device closes the one that was open.
        camera.openDevice = device;
        return reply.Ok(code, echo, 8);
    }
    if (IsAbsentDeviceCode(code))
        return reply.Error(code, FW_DEVICE_NOT_AVAILABLE);

    switch (code) {
    case 0x0003:    // CLOSEDEVICE
    case 0x1003:    // ERASEFLASH
    case 0x1803:    // CLEARFIXED
    case 0x1103:    // PROGFLASH
    case 0x1903:    // PROGFIXED
    case 0x1703:    // PROGEE
    case 0x1403:    // READFLASH
    case 0x1603:    // READEE
        break;
    default:
        return reply.Error(code, FW_UNKNOWN_COMMAND);
    }
    if (open < 0)
        return reply.Error(code, FW_NO_DEVICE_OPEN);
    std::vector<uint8_t>& flash = camera.flash[open];
    const DeviceInfo& info = Devices[open];

    if (code == 0x0003) {
        if (!reply.Fits(13))
            return DRV_OUTPUT_TOO_SMALL;
        camera.openDevice = -1;
        SaveCamera(sim.settings.stateDir, camera);
        return reply.Ok(code, echo, 8);
    }
    if (code == 0x1003 || code == 0x1803) {
        if (code == 0x1803 && open != 0)
            return reply.Error(code, FW_NOT_POSSIBLE);
        if (!reply.Fits(13))
            return DRV_OUTPUT_TOO_SMALL;
        uint32_t from = code == 0x1003 ? 0 : DEVICE0_FIXED_START;
        uint32_t to = code == 0x1003 ? info.programLimit : info.flashSize;
        memset(flash.data() + from, 0xFF, to - from);
        camera.dirty[open] = true;
        return reply.Ok(code, echo, 8);
    }
    if (!isAddressFrame)
        return reply.Error(code, FW_WRONG_SIZE);
    uint64_t start = 0, count = 0;
    if (!BlockOf(frame, start, count))
        return reply.Error(code, FW_WRONG_SIZE);

    if (code == 0x1103 || code == 0x1903 || code == 0x1703) {
        if (size != count + 13)
            return reply.Error(code, FW_WRONG_SIZE);
        const uint8_t* data = frame + 12;
        if (code == 0x1703) {
            if (start + count > EEPROM_SIZE)
                return reply.Error(code, FW_ADDRESS_RANGE);
            if (!reply.Fits(13))
                return DRV_OUTPUT_TOO_SMALL;
            memcpy(camera.eeprom.data() + start, data, count);
            return reply.Ok(code, echo, 8);
        }
        if (code == 0x1903 && open != 0)
            return reply.Error(code, FW_NOT_POSSIBLE);
        uint64_t from = code == 0x1103 ? 0 : DEVICE0_FIXED_START;
        uint64_t to = code == 0x1103 ? info.programLimit : info.flashSize;
        if (start < from || start + count > to)
            return reply.Error(code, FW_ADDRESS_RANGE);
        for (uint64_t i = 0; i < count; i++)
            if (flash[start + i] != 0xFF)
                return reply.Error(code, FW_NOT_BLANK);
        if (!reply.Fits(13))
            return DRV_OUTPUT_TOO_SMALL;
        memcpy(flash.data() + start, data, count);
        camera.dirty[open] = true;
        return reply.Ok(code, echo, 8);
    }

    // READFLASH reads the whole flash, fixed area included; READEE the EEPROM.
    const std::vector<uint8_t>& source = code == 0x1403 ? flash : camera.eeprom;
    if (start + count > source.size())
        return reply.Error(code, FW_ADDRESS_RANGE);
    if (!reply.Fits(static_cast<uint32_t>(count) + 13))
        return DRV_OUTPUT_TOO_SMALL;
    std::vector<uint8_t> body(8 + count);
    memcpy(body.data(), echo, 8);
    memcpy(body.data() + 8, source.data() + start, count);
    return reply.Ok(code, body.data(), static_cast<uint32_t>(body.size()));
}

void LoadCamera(const std::string& stateDir, Camera& camera)
{
    for (int d = 0; d < DEVICE_COUNT; d++) {
        camera.flash[d].assign(Devices[d].flashSize, 0xFF);
        camera.dirty[d] = false;
    }
    camera.eeprom.assign(EEPROM_SIZE, 0xFF);
    if (!camera.persistent)
        return;
    for (int d = 0; d < DEVICE_COUNT; d++) {
        std::string path = stateDir + "/" + Devices[d].fileName;
        FILE* f = fopen(path.c_str(), "rb");
        if (f == nullptr)
            continue;
        std::vector<uint8_t> content(Devices[d].flashSize);
        size_t got = fread(content.data(), 1, content.size(), f);
        bool longer = fgetc(f) != EOF;
        fclose(f);
        if (got == content.size() && !longer)
            camera.flash[d] = content;
        else
            fprintf(stderr, "Kx4_Usb simulator: %s is not %u bytes long, device %d starts erased\n", path.c_str(),
                    static_cast<unsigned>(Devices[d].flashSize), d);
    }
}

// Temporary file and rename, so that a reader never sees half a device.
void SaveCamera(const std::string& stateDir, Camera& camera)
{
    if (!camera.persistent)
        return;
    for (int d = 0; d < DEVICE_COUNT; d++) {
        if (!camera.dirty[d])
            continue;
        std::string path = stateDir + "/" + Devices[d].fileName;
        std::string temp = path + ".tmp";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool ok = fd >= 0;
        const uint8_t* p = camera.flash[d].data();
        size_t left = camera.flash[d].size();
        while (ok && left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok) {
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
        ok = ok && ::fsync(fd) == 0;
        if (fd >= 0)
            ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
        if (ok) {
            camera.dirty[d] = false;
        } else {
            fprintf(stderr, "Kx4_Usb simulator: cannot save %s: %s\n", path.c_str(), strerror(errno));
            ::unlink(temp.c_str());
        }
    }
}

}  // namespace kx4sim
