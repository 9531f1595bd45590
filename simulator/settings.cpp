/*
 * Turns NAME=value text, from the environment or from a control request, into Settings: the board
 * list, serial number, fault rules, open-failure counts, state folder and log path.
 * SettingsFromEnvironment reads each known variable in table order and passes it through
 * ApplySetting, reporting and skipping bad values. Lists are parsed into locals and numbers are
 * written only once valid, so a failed value leaves the field as it was. A fault target is looked
 * up as an entry name, then a telegram name, then a 16-bit number. The same telegram table gives
 * the driver's log its names.
 */
#include "simulator/sim.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kx4sim {

namespace {

// A fault target found here becomes an entry rule; it can fire only if the name equals the entry
// string the driver passes to FaultFor.
const char* const EntryNames[] = {
    "Get_Camera_Error", "Check_Device_Availability", "Open_Cam", "Open_Cam_Ext",
    "Close_Cam", "Get_Generation_Count", "Get_Pending_Buffer", "Get_Image_Queued",
    "Set_Image_Buffer", "Cancel_Images", "Control_Command", "Set_Timeouts",
};

struct NamedCode {
    int code;
    const char* name;
};

// The telegrams this camera knows, for the log and for naming faults.
const NamedCode TelegramCodes[] = {
    {0x0110, "GET_CAMERA_TYPE"}, {0x0003, "CLOSEDEVICE"},  {0x0303, "OPENCORVEX"},
    {0x0C03, "OPENZABEL"},       {0x1003, "ERASEFLASH"},   {0x1103, "PROGFLASH"},
    {0x1403, "READFLASH"},       {0x1603, "READEE"},       {0x1703, "PROGEE"},
    {0x1803, "CLEARFIXED"},      {0x1903, "PROGFIXED"},    {0x1704, "REBOOT"},
    {0x0019, "DEBUG_GROUP_CODE"},
};

// The environment is read in this order; ApplySetting must accept each name here for it to take
// effect.
const char* const SettingNames[] = {
    "KX4SIM_BOARDS", "KX4SIM_SERIAL", "KX4SIM_FAULTS", "KX4SIM_OPEN_FAILURES", "KX4SIM_REBOOT_OPEN_FAILURES",
    "KX4SIM_STATE_DIR", "KX4SIM_LOG",
};

// Base 0 accepts decimal, 0x hex and a leading-0 octal, so "010" is 8. A sign is refused, since
// strtoull would turn "-1" into a huge value; trailing characters, overflow and values above 32
// bits fail as well.
bool ParseNumber(const std::string& text, uint32_t& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Commas, semicolons, spaces and tabs all separate items, and runs of them make no empty items:
// "1, 2;;3" gives 1, 2, 3.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

// "none" and an empty value both give an empty list. Each board must be 0 to 99, and a duplicate
// is dropped, keeping first-seen order.
bool ParseBoards(const std::string& value, std::vector<int>& boards, std::string& why)
{
    boards.clear();
    if (value == "none")
        return true;
    for (const std::string& item : SplitList(value)) {
        uint32_t board = 0;
        if (!ParseNumber(item, board) || board > 99) {
            why = "board '" + item + "' is not a number from 0 to 99";
            return false;
        }
        bool known = false;
        for (int b : boards)
            known = known || b == static_cast<int>(board);
        if (!known)
            boards.push_back(static_cast<int>(board));
    }
    return true;
}

// TARGET[:N]=[done:]CODE; TARGET a driver entry, a telegram name or a code;
// N the n-th matching call from 1, N+ that one and every later one, or "*"
// (also when left out) for every one. "done:" carries the call out first.
bool ParseFault(const std::string& item, FaultRule& rule, std::string& why)
{
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
        why = "fault '" + item + "' has no '=CODE'";
        return false;
    }
    // Only the first '=' splits, and the count is whatever follows the first ':' in the target.
    std::string target = item.substr(0, eq);
    std::string count;
    size_t colon = target.find(':');
    if (colon != std::string::npos) {
        count = target.substr(colon + 1);
        target.erase(colon);
    }
    std::string codeText = item.substr(eq + 1);
    const std::string carriedOut = "done:";
    // "done:" is only recognised right after the '='.
    if (codeText.compare(0, carriedOut.size(), carriedOut) == 0) {
        rule.carriedOut = true;
        codeText.erase(0, carriedOut.size());
    }
    // The '+' is stripped only from counts longer than one character, so a lone "+" fails as a
    // number. "READFLASH:3+=done:0x10" gives telegram 0x1403, nth 3, onward, carried out, code 16.
    if (count.size() > 1 && count.back() == '+') {
        rule.onward = true;
        count.pop_back();
    }
    if (!ParseNumber(codeText, rule.code) || rule.code == 0) {
        why = "fault '" + item + "' has no valid code (0 is success)";
        return false;
    }
    if (count.empty() || count == "*") {
        rule.nth = 0;
    } else if (!ParseNumber(count, rule.nth) || rule.nth == 0) {
        why = "fault '" + item + "': the count must be 1 or more, N+ or '*'";
        return false;
    }
    // Entry names take precedence over telegram names, which take precedence over numbers; a
    // telegram rule leaves entry empty, which FaultFor uses to tell the kinds apart.
    if (IsEntryName(target)) {
        rule.entry = target;
        return true;
    }
    for (const NamedCode& t : TelegramCodes) {
        if (target == t.name) {
            rule.telegram = t.code;
            return true;
        }
    }
    uint32_t code = 0;
    if (ParseNumber(target, code) && code <= 0xFFFF) {
        rule.telegram = static_cast<int>(code);
        return true;
    }
    why = "fault '" + item + "': '" + target + "' is no entry, telegram name or 16-bit code";
    return false;
}

}  // namespace

// An exact, case-sensitive match.
bool IsEntryName(const std::string& name)
{
    for (const char* e : EntryNames)
        if (name == e)
            return true;
    return false;
}

// Returns nullptr for an unknown code; DescribeFrame then prints "-".
const char* TelegramName(int code)
{
    for (const NamedCode& t : TelegramCodes)
        if (t.code == code)
            return t.name;
    return nullptr;
}

bool ApplySetting(Settings& settings, const std::string& assignment, std::string& why)
{
    // The split is at the first '=', so a value such as a path may itself contain '='.
    size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        why = "'" + assignment + "' is not NAME=value";
        return false;
    }
    std::string name = assignment.substr(0, eq);
    std::string value = assignment.substr(eq + 1);
    if (name == "KX4SIM_BOARDS") {
        std::vector<int> boards;
        if (!ParseBoards(value, boards, why))
            return false;
        settings.boards = boards;
    } else if (name == "KX4SIM_SERIAL") {
        if (!ParseNumber(value, settings.serial)) {
            why = "serial number '" + value + "' is not a 32-bit number";
            return false;
        }
    } else if (name == "KX4SIM_FAULTS") {
        std::vector<FaultRule> faults;
        for (const std::string& item : SplitList(value)) {
            FaultRule rule;
            if (!ParseFault(item, rule, why))
                return false;
            faults.push_back(rule);
        }
        // The rules are replaced as a whole, and an empty value clears them.
        settings.faults = faults;
    } else if (name == "KX4SIM_OPEN_FAILURES") {
        if (!ParseNumber(value, settings.openFailures)) {
            why = "'" + value + "' is not a count";
            return false;
        }
    } else if (name == "KX4SIM_REBOOT_OPEN_FAILURES") {
        if (!ParseNumber(value, settings.rebootOpenFailures)) {
            why = "'" + value + "' is not a count";
            return false;
        }
    } else if (name == "KX4SIM_STATE_DIR") {
        // Taken as given; an empty state folder makes no camera persistent, and an empty log path
        // writes no log.
        settings.stateDir = value;
    } else if (name == "KX4SIM_LOG") {
        settings.logPath = value;
    } else {
        why = "unknown setting '" + name + "'";
        return false;
    }
    return true;
}

// Starts from default Settings, so unset variables keep their defaults; one bad variable does not
// stop the rest from applying.
Settings SettingsFromEnvironment()
{
    Settings settings;
    for (const char* name : SettingNames) {
        const char* value = getenv(name);
        if (value == nullptr)
            continue;
        std::string why;
        if (!ApplySetting(settings, std::string(name) + "=" + value, why))
            fprintf(stderr, "Kx4_Usb simulator: %s ignored: %s\n", name, why.c_str());
    }
    return settings;
}

}  // namespace kx4sim
