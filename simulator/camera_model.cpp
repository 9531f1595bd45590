// The simulated camera: three programmable devices with their flash, an
// EEPROM, and the telegrams that work on them.
#include "simulator/sim.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// The frame layouts the camera takes, by command.
enum class Shape {
    Short,        // 5 bytes: code, size, checksum
    NoAddress,    // 13 bytes, both words 0
    Address,      // 13 bytes: first and last address
    Data,         // 269 bytes handed over: addresses, the data, checksum, zeros
    Text,         // 104 bytes
    Unknown,
};

const uint32_t DATA_FRAME_LENGTH = 12 + 256 + 1;

Shape ShapeOf(uint16_t code)
{
    if (DeviceOfOpenCode(code) >= 0 || IsAbsentDeviceCode(code))
        return Shape::NoAddress;
    switch (code) {
    case 0x0110:  // GET_CAMERA_TYPE
    case 0x1704:  // REBOOT
        return Shape::Short;
    case 0x0003:  // CLOSEDEVICE
    case 0x1003:  // ERASEFLASH
    case 0x1803:  // CLEARFIXED
        return Shape::NoAddress;
    case 0x1403:  // READFLASH
    case 0x1603:  // READEE
        return Shape::Address;
    case 0x1103:  // PROGFLASH
    case 0x1903:  // PROGFIXED
    case 0x1703:  // PROGEE
        return Shape::Data;
    case 0x0019:
        return Shape::Text;
    default:
        return Shape::Unknown;
    }
}

// Size and length as the command's layout has them, and nothing where the
// layout holds zeros. The count of a data frame is checked with its addresses.
bool HasShape(Shape shape, const uint8_t* frame, uint32_t frameLength, uint32_t size)
{
    switch (shape) {
    case Shape::Short:
        return size == 5 && frameLength == 5;
    case Shape::NoAddress:
        return size == 13 && frameLength == 13 && Get32(frame + 4) == 0 && Get32(frame + 8) == 0;
    case Shape::Address:
        return size == 13 && frameLength == 13;
    case Shape::Data:
        if (size < 13 || frameLength != DATA_FRAME_LENGTH)
            return false;
        for (uint32_t i = size; i < frameLength; i++)
            if (frame[i] != 0)
                return false;
        return true;
    case Shape::Text:
        return size == TEXT_FRAME_SIZE && frameLength == TEXT_FRAME_SIZE;
    case Shape::Unknown:
        break;
    }
    return true;
}

// The camera restarts: every handle to it ends, and it answers no open for a while.
uint32_t Reboot(Simulator& sim, Camera& camera, Response& reply, uint16_t code)
{
    if (!reply.Fits(5))
        return DRV_OUTPUT_TOO_SMALL;
    camera.openDevice = -1;
    camera.starts++;
    camera.refusedOpens = sim.settings.rebootOpenFailures;
    sim.EndHandles(camera.board);
    return reply.Ok(code, nullptr, 0);
}

uint32_t Execute(Simulator& sim, Camera& camera, const uint8_t* frame, uint32_t frameLength, Response& reply)
{
    const uint16_t code = Get16(frame);
    const uint32_t size = Get16(frame + 2);
    if (size < 5 || size > frameLength)
        return reply.Error(code, FW_WRONG_SIZE);
    if (frame[size - 1] != Sum(frame, size - 1))
        return reply.Error(code, FW_WRONG_CHECKSUM);
    if (!HasShape(ShapeOf(code), frame, frameLength, size))
        return reply.Error(code, FW_WRONG_SIZE);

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
    if (code == 0x1704)
        return Reboot(sim, camera, reply, code);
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
    if (code == 0x0003) {
        if (!reply.Fits(13))
            return DRV_OUTPUT_TOO_SMALL;
        camera.openDevice = -1;
        return reply.Ok(code, echo, 8);
    }
    std::vector<uint8_t>& flash = FlashOf(camera, open);
    const DeviceInfo& info = Devices[open];
    if (code == 0x1003 || code == 0x1803) {
        if (code == 0x1803 && open != 0)
            return reply.Error(code, FW_NOT_POSSIBLE);
        if (!reply.Fits(13))
            return DRV_OUTPUT_TOO_SMALL;
        uint32_t from = code == 0x1003 ? 0 : DEVICE0_FIXED_START;
        uint32_t to = code == 0x1003 ? info.programLimit : info.flashSize;
        memset(flash.data() + from, 0xFF, to - from);
        // A change that is lost with the next start is no erase done.
        if (!StoreFlash(camera, open, from, to - from))
            return reply.Error(code, FW_ERASE_FAILED);
        return reply.Ok(code, echo, 8);
    }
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
        if (!StoreFlash(camera, open, start, count))
            return reply.Error(code, FW_PROGRAM_FAILED);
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

// pread or pwrite again until all bytes are through; false on an error or
// the end of the file.
template <typename Byte, typename Io>
bool Transfer(Byte* p, uint64_t count, uint64_t offset, Io io)
{
    while (count > 0) {
        ssize_t n = io(p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool WriteAt(int fd, const uint8_t* p, uint64_t count, uint64_t offset)
{
    return Transfer(p, count, offset, [fd](const uint8_t* q, size_t n, off_t at) { return ::pwrite(fd, q, n, at); });
}

bool ReadAt(int fd, uint8_t* p, uint64_t count)
{
    return Transfer(p, count, 0, [fd](uint8_t* q, size_t n, off_t at) { return ::pread(fd, q, n, at); });
}

std::string DevicePath(const Camera& camera, int device) { return camera.stateDir + "/" + Devices[device].fileName; }

// A complete new device file, written beside the old one and renamed over it,
// so that no reader ever finds a file shorter than the device. Gives the new
// file open for writing, or -1.
int ReplaceDeviceFile(Camera& camera, int device)
{
    const std::string path = DevicePath(camera, device);
    const std::string temp = path + ".tmp";
    const std::vector<uint8_t>& flash = FlashOf(camera, device);
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && WriteAt(fd, flash.data(), flash.size(), 0) && ::fsync(fd) == 0 &&
              ::rename(temp.c_str(), path.c_str()) == 0;
    if (ok)
        return fd;
    fprintf(stderr, "Kx4_Usb simulator: cannot save %s: %s\n", path.c_str(), strerror(errno));
    if (fd >= 0)
        ::close(fd);
    ::unlink(temp.c_str());
    return -1;
}

}  // namespace

uint32_t ExecuteTelegram(Simulator& sim, Camera& camera, const uint8_t* frame, uint32_t frameLength,
                         uint8_t* response, uint32_t responseLength, uint32_t answerCode)
{
    Response reply(response, responseLength);
    uint32_t result = Execute(sim, camera, frame, frameLength, reply);
    if (result == 0 && answerCode != 0)
        return reply.Error(Get16(frame), answerCode);
    return result;
}

Camera::~Camera()
{
    for (int& fd : file) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void LoadCamera(Camera& camera)
{
    for (int d = 0; d < DEVICE_COUNT; d++)
        camera.flash[d].clear();
    camera.eeprom.assign(EEPROM_SIZE, 0xFF);
    if (!camera.persistent)
        return;
    for (int d = 0; d < DEVICE_COUNT; d++) {
        const std::string path = DevicePath(camera, d);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        std::vector<uint8_t>& flash = camera.flash[d];
        flash.resize(Devices[d].flashSize);
        if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == flash.size() &&
            ReadAt(fd, flash.data(), flash.size())) {
            camera.file[d] = fd;
        } else {
            flash.clear();
            fprintf(stderr, "Kx4_Usb simulator: %s is not %u bytes long, device %d starts erased\n", path.c_str(),
                    static_cast<unsigned>(Devices[d].flashSize), d);
            ::close(fd);
        }
    }
}

std::vector<uint8_t>& FlashOf(Camera& camera, int device)
{
    std::vector<uint8_t>& flash = camera.flash[device];
    if (flash.empty())
        flash.assign(Devices[device].flashSize, 0xFF);
    return flash;
}

bool StoreFlash(Camera& camera, int device, uint64_t from, uint64_t count)
{
    if (!camera.persistent || count == 0)
        return true;
    int& fd = camera.file[device];
    if (fd >= 0 && WriteAt(fd, camera.flash[device].data() + from, count, from))
        return true;
    if (fd >= 0) {
        fprintf(stderr, "Kx4_Usb simulator: cannot write %s: %s\n", DevicePath(camera, device).c_str(),
                strerror(errno));
        ::close(fd);
    }
    fd = ReplaceDeviceFile(camera, device);
    return fd >= 0;
}

}  // namespace kx4sim
