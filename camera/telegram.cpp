/*
 * Computes and checks the trailing checksum of telegram frames, and maps command codes to their
 * names. Both checksum functions read the frame's own little-endian size from bytes 2 and 3 and
 * place the checksum at offset size - 1. The checksum is the sum, modulo 256, of every byte before
 * it. A sender fills in code, size and parameters, then calls SetTelegramChecksum; a receiver
 * calls TestTelegramChecksum on the response. Both assume the buffer really holds as many bytes as
 * the size field states.
 */
#include "camera/telegram.h"

namespace {

// The size is assembled little-endian from bytes 2 and 3. A short frame with bytes 0x05, 0x00 has
// size 5 and its checksum at offset 4.
DWORD ChecksumPosition(const BYTE* pTelegram)
{
    DWORD dwSize = pTelegram[2] | (static_cast<DWORD>(pTelegram[3]) << 8);
    // A size of 0 is clamped to offset 0 so that size - 1 cannot wrap to 0xFFFFFFFF.
    return dwSize > 0 ? dwSize - 1 : 0;
}

// The cast keeps the running sum in 8 bits, so it wraps modulo 256. For an ERASEFLASH short frame
// the bytes 0x03, 0x10, 0x05 and 0x00 sum to 0x18.
BYTE SumBefore(const BYTE* pTelegram, DWORD dwPosition)
{
    BYTE bySum = 0;
    for (DWORD i = 0; i < dwPosition; i++)
        bySum = static_cast<BYTE>(bySum + pTelegram[i]);
    return bySum;
}

}  // namespace

// Returns 1 when the stored byte equals the recomputed sum, else 0. The size field bounds the read
// and is not checked against the actual buffer length.
int TestTelegramChecksum(const BYTE* pTelegram)
{
    DWORD dwPosition = ChecksumPosition(pTelegram);
    return pTelegram[dwPosition] == SumBefore(pTelegram, dwPosition) ? 1 : 0;
}

// Must be the last write to the frame, because changing any earlier byte, the size field included,
// afterwards leaves a stale checksum.
void SetTelegramChecksum(BYTE* pTelegram)
{
    DWORD dwPosition = ChecksumPosition(pTelegram);
    pTelegram[dwPosition] = SumBefore(pTelegram, dwPosition);
}

// Low byte: the group; high byte: the command within the group.
const TELEGRAM_NAME TelegramNames[TELEGRAM_NAME_COUNT] = {
    { 0x0080, "RESPONSE_OK_CODE" },
    { 0x00C0, "RESPONSE_ERROR_CODE" },
    { 0x0110, "GET_CAMERA_TYPE" },
    { 0x0210, "GET_CAMERA_HEALTH_STATUS" },
    { 0x0310, "RESET_SETTINGS_TO_DEFAULT" },
    { 0x0510, "INITIATE_SELFTEST_PROCEDURE" },
    { 0x0610, "GET_TEMPERATURE" },
    { 0x0710, "GET_HARDWARE_VERSIONS" },
    { 0x0810, "GET_FIRMWARE_VERSIONS" },
    { 0x0111, "GET_CAMERA_DESCRIPTION" },
    { 0x0211, "GET_ROI" },
    { 0x0311, "SET_ROI" },
    { 0x0411, "GET_BINNING" },
    { 0x0511, "SET_BINNING" },
    { 0x0611, "GET_PIXELRATE" },
    { 0x0711, "SET_PIXELRATE" },
    { 0x0811, "GET_CONVERSION_FACTOR" },
    { 0x0911, "SET_CONVERSION_FACTOR" },
    { 0x0A11, "GET_DOUBLE_IMAGE_MODE" },
    { 0x0B11, "SET_DOUBLE_IMAGE_MODE" },
    { 0x0C11, "GET_ADC_OPERATION" },
    { 0x0D11, "SET_ADC_OPERATION" },
    { 0x0E11, "GET_IR_SENSITIVITY" },
    { 0x0F11, "SET_IR_SENSITIVITY" },
    { 0x1011, "GET_COOLING_SETPOINT_TEMPERATURE" },
    { 0x1111, "SET_COOLING_SETPOINT_TEMPERATURE" },
    { 0x1211, "GET_OFFSET_MODE" },
    { 0x1311, "SET_OFFSET_MODE" },
    { 0x1411, "GET_SENSOR_FORMAT" },
    { 0x1511, "SET_SENSOR_FORMAT" },
    { 0x0C12, "GET_TIMEBASE" },
    { 0x0D12, "SET_TIMEBASE" },
    { 0x0112, "GET_DELAY_EXPOSURE_TIME" },
    { 0x0212, "SET_DELAY_EXPOSURE_TIME" },
    { 0x0A12, "GET_DELAY_EXPOSURE_TIME_TABLE" },
    { 0x0B12, "SET_DELAY_EXPOSURE_TIME_TABLE" },
    { 0x0312, "GET_TRIGGER_MODE" },
    { 0x0412, "SET_TRIGGER_MODE" },
    { 0x0512, "FORCE_TRIGGER" },
    { 0x0612, "GET_CAMERA_BUSY_STATUS" },
    { 0x0E12, "GET_POWER_DOWN_MODE" },
    { 0x0F12, "SET_POWER_DOWN_MODE" },
    { 0x0712, "GET_USER_POWER_DOWN_TIME" },
    { 0x0812, "SET_USER_POWER_DOWN_TIME" },
    { 0x0912, "GET_EXP_TRIG_SIGNAL_STATUS" },
    { 0x1012, "GET_COC_RUNTIME" },
    { 0x1312, "GET_FPS_EXPOSURE_MODE" },
    { 0x1412, "SET_FPS_EXPOSURE_MODE" },
    { 0x0113, "GET_CAMERA_RAM_SIZE" },
    { 0x0213, "GET_CAMERA_RAM_SEGMENT_SIZE" },
    { 0x0313, "SET_CAMERA_RAM_SEGMENT_SIZE" },
    { 0x0413, "CLEAR_RAM_SEGMENT" },
    { 0x0513, "GET_ACTIVE_RAM_SEGMENT" },
    { 0x0613, "SET_ACTIVE_RAM_SEGMENT" },
    { 0x0114, "GET_STORAGE_MODE" },
    { 0x0214, "SET_STORAGE_MODE" },
    { 0x0314, "GET_RECORDER_SUBMODE" },
    { 0x0414, "SET_RECORDER_SUBMODE" },
    { 0x0514, "GET_RECORDING_STATE" },
    { 0x0614, "SET_RECORDING_STATE" },
    { 0x0A14, "ARM_CAMERA" },
    { 0x0714, "GET_ACQUIRE_MODE" },
    { 0x0814, "SET_ACQUIRE_MODE" },
    { 0x0914, "GET_ACQ_ENBL_SIGNAL_STATUS" },
    { 0x0B14, "SET_DATE_TIME" },
    { 0x0C14, "GET_TIMESTAMP_MODE" },
    { 0x0D14, "SET_TIMESTAMP_MODE" },
    { 0x0115, "GET_SEGMENT_IMAGE_SETTINGS" },
    { 0x0215, "GET_NUMBER_OF_IMAGES_IN_SEGMENT" },
    { 0x0515, "READ_IMAGES_FROM_SEGMENT" },
    { 0x0615, "REQUEST_IMAGE" },
    { 0x0815, "REPEAT_IMAGE" },
    { 0x0715, "CANCEL_IMAGE_TRANSFER" },
    { 0x0915, "GET_BIT_ALIGNMENT" },
    { 0x0A15, "SET_BIT_ALIGNMENT" },
    { 0x0116, "GET_IEEE1394_INTERFACE_PARAMS" },
    { 0x0216, "SET_IEEE1394_INTERFACE_PARAMS" },
    { 0x0316, "GET_IEEE1394_ISO_BYTEORDER" },
    { 0x0416, "SET_IEEE1394_ISO_BYTEORDER" },
    { 0x3216, "GET_CL_BAUDRATE" },
    { 0x3316, "SET_CL_BAUDRATE" },
    { 0x3416, "GET_CL_CONFIGURATION" },
    { 0x3516, "SET_CL_CONFIGURATION" },
    { 0x0410, "STORE_SETTINGS" },
    { 0x0A10, "LOAD_BW11TO8_LUT" },
    { 0x1611, "START_SELF_CALIBRATION" },
    { 0x1711, "GET_DSNU_CORRECTION_MODE" },
    { 0x1811, "SET_DSNU_CORRECTION_MODE" },
    { 0x1112, "SET_COC_MODE" },
    { 0x1212, "GET_COC_MODE" },
    { 0x0516, "GET_IEEE1394_ISO_SPEED" },
    { 0x0616, "SET_IEEE1394_ISO_SPEED" },
    { 0x3016, "IEEE1394_START_ISOCHRONOUS_TEST" },
    { 0x3116, "IEEE1394_STOP_ISOCHRONOUS_TEST" },
    { 0x0118, "LOAD_COC_DATA" },
    { 0x0218, "SEND_COC_COMMAND" },
    { 0x0117, "FATAL_ERROR_MSG" },
    { 0x0717, "IMAGE_TRANSFER_DONE_MSG" },
    { 0x0817, "DEBUG_ENVELOPE" },
    { 0x0003, "CLOSEDEVICE" },
    { 0x0103, "OPENWENNA" },
    { 0x0203, "OPENASTREL" },
    { 0x0303, "OPENCORVEX" },
    { 0x0403, "OPENPELLAM" },
    { 0x0503, "OPENCORVEXBOOT" },
    { 0x0603, "OPENPELLAMBOOT" },
    { 0x0903, "OPENKESTIN" },
    { 0x0A03, "OPENFEYRA" },
    { 0x0B03, "OPENDOVEL" },
    { 0x0C03, "OPENZABEL" },
    { 0x0D03, "OPENCALIB" },
    { 0x1003, "ERASEFLASH" },
    { 0x1103, "PROGFLASH" },
    { 0x1403, "READFLASH" },
    { 0x1603, "READEE" },
    { 0x1703, "PROGEE" },
    { 0x1803, "CLEARFIXED" },
    { 0x1903, "PROGFIXED" },
    { 0x1A03, "READFIXED" },
    { 0x2003, "READ_HEAD_EE_DATA" },
    { 0x2103, "WRITE_HEAD_EE_DATA" },
    { 0x1704, "REBOOT" },
    { 0x0004, "HOLDINBOOT" },
    { 0x0104, "ALIVEWENNA" },
    { 0x0204, "ALIVEASTREL" },
    { 0x0304, "ALIVECORVEX" },
    { 0x0404, "ALIVEPELLAM" },
    { 0x0504, "SYSTEMONWENNA" },
    { 0x0604, "SYSTEMONASTREL" },
    { 0x0704, "SYSTEMONCORVEX" },
    { 0x0804, "SYSTEMONPELLAM" },
    { 0x0904, "TELL_SERIALNO" },
    { 0x1004, "EXITBOOT" },
    { 0x0019, "DEBUG_GROUP_CODE" },
    { 0x0019, "DEBUG_CMD_CORVEX" },
    { 0x0119, "DEBUG_CMD_PELLAM" },
    { 0x0219, "DEBUG_CMD_ASTREL" },
    { 0x0319, "DEBUG_CMD_WENNA" },
    { 0x0419, "DEBUG_MSG_CORVEX" },
    { 0x0519, "DEBUG_MSG_PELLAM" },
    { 0x0619, "DEBUG_MSG_ASTREL" },
    { 0x0719, "DEBUG_MSG_WENNA" },
    { 0x0819, "DEBUG_TRACE_RCVD_TELE" },
    { 0x0919, "DEBUG_TRACE_SENT_TELE" },
    { 0x0005, "GETSUPPDAT" },
};

// Linear scan that returns the first match. Two entries share 0x0019, so that code always yields
// DEBUG_GROUP_CODE.
LPCSTR FindTelegramName(DWORD dwCode)
{
    for (int i = 0; i < TELEGRAM_NAME_COUNT; i++) {
        // Only the entry's code is masked to 16 bits, not dwCode, so any dwCode above 0xFFFF never
        // matches and gets nullptr.
        if ((TelegramNames[i].dwCode & 0xFFFF) == dwCode)
            return TelegramNames[i].pszName;
    }
    // Callers must handle nullptr for codes absent from the table; no placeholder text is
    // supplied.
    return nullptr;
}
