// The registry functions: open keys, and each value as one key of the
// settings file that the store keeps (registry_store.cpp), its text in the
// form of registry_value.cpp.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/registry_store.h"
#include "platform/winreg.h"

namespace platform {

// XDG_CONFIG_HOME counts only when absolute; otherwise $HOME/.config, or ./.config when HOME is
// unset or empty.
std::string RegistryFilePath()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/zvn-sorvane-programmer/registry.ini";
}

}  // namespace platform

// Handles are map ids cast to HKEY and are never dereferenced.
struct HKEY__ {};

namespace {

struct OpenKey {
    std::string group;  // the settings group, components joined by '/'
    REGSAM access;
};

std::mutex g_keysMutex;
// Ids count up by 4 from 0x1000 and are not reused within a run.
uintptr_t g_nextKey = 0x1000;

std::map<uintptr_t, OpenKey>& Keys()
{
    // Never destroyed: a key may still be closed while the program exits.
    static auto* keys = new std::map<uintptr_t, OpenKey>;
    return *keys;
}

// HKEY_CURRENT_USER is the root group with full access and has no map entry; other handles are
// looked up under the mutex, their entry copied out so the caller works without the lock.
// HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE are not found here.
bool KeyOf(HKEY h, OpenKey* out)
{
    if (h == HKEY_CURRENT_USER) {
        *out = {std::string(), KEY_ALL_ACCESS};
        return true;
    }
    std::lock_guard<std::mutex> lock(g_keysMutex);
    auto it = Keys().find(reinterpret_cast<uintptr_t>(h));
    if (it == Keys().end())
        return false;
    *out = it->second;
    return true;
}

HKEY NewKey(const std::string& group, REGSAM access)
{
    std::lock_guard<std::mutex> lock(g_keysMutex);
    uintptr_t id = g_nextKey;
    g_nextKey += 4;
    Keys()[id] = {group, access};
    return reinterpret_cast<HKEY>(id);
}

// A key path below `group`: both separators, empty components dropped.
std::string SubGroup(const std::string& group, LPCSTR sub)
{
    // Example: group "A" with sub "\\B//C\\" gives "A/B/C"; a null or empty sub leaves the group
    // unchanged.
    std::string out = group;
    std::string part;
    for (const char* p = sub ? sub : "";; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (!part.empty())
                out += (out.empty() ? "" : "/") + part;
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }
    return out;
}

bool ValidValueName(LPCSTR name)
{
    // The default value (empty name) is not supported, and a separator would name a value in a
    // deeper group.
    return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\');
}

QString SettingsKey(const std::string& group, LPCSTR name)
{
    // Example: group "Soft/App" and name "Pos" give "Soft/App/Pos"; the root group gives just
    // "Pos".
    return QString::fromUtf8((group.empty() ? std::string(name) : group + "/" + name).c_str());
}

bool KeyExists(platform::StoreCopy* store, const std::string& group)
{
    // A group exists only while it or a group below it holds a value, so a created key with no
    // values is not found later; with no store every group but the root is missing.
    if (group.empty())
        return true;
    if (!store)
        return false;
    QSettings& s = store->settings();
    s.beginGroup(QString::fromUtf8(group.c_str()));
    bool exists = !s.allKeys().isEmpty();
    s.endGroup();
    return exists;
}

// The key below an open one that RegOpenKeyExA and RegCreateKeyExA are asked for.
LSTATUS SubKeyOf(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult, OpenKey* parent, std::string* group)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (!KeyOf(hKey, parent))
        return ERROR_INVALID_HANDLE;
    *group = SubGroup(parent->group, lpSubKey);
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    OpenKey parent;
    std::string group;
    if (LSTATUS status = SubKeyOf(hKey, lpSubKey, phkResult, &parent, &group))
        return status;
    std::unique_ptr<platform::StoreCopy> s = platform::ReadStore();
    // Opening fails when the group holds no values or the store cannot be read.
    if (!KeyExists(s.get(), group))
        return ERROR_FILE_NOT_FOUND;
    *phkResult = NewKey(group, samDesired);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired, void*,
                        PHKEY phkResult, LPDWORD lpdwDisposition)
{
    OpenKey parent;
    std::string group;
    if (LSTATUS status = SubKeyOf(hKey, lpSubKey, phkResult, &parent, &group))
        return status;
    // An empty sub key reopens the parent without KEY_CREATE_SUB_KEY; nothing is written, the key
    // is stored only when a value is set.
    if (group != parent.group && !(parent.access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    std::unique_ptr<platform::StoreCopy> s = platform::ReadStore();
    bool existed = KeyExists(s.get(), group);
    *phkResult = NewKey(group, samDesired);
    if (lpdwDisposition)
        *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData)
{
    // Reserved must be null, and data needs a size to fill.
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (!KeyOf(hKey, &key))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!ValidValueName(lpValueName))
        return ERROR_FILE_NOT_FOUND;
    std::unique_ptr<platform::StoreCopy> s = platform::ReadStore();
    // An unreadable store reads as a missing value.
    if (!s)
        return ERROR_FILE_NOT_FOUND;
    QVariant v = s->settings().value(SettingsKey(key.group, lpValueName));
    if (!v.isValid())
        return ERROR_FILE_NOT_FOUND;
    // A hand-edited list without quotes comes back split at its commas.
    QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(',') : v.toString();
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
    if (!platform::ParseRegistryValue(text.toUtf8().toStdString(), &type, &bytes))
        return ERROR_FILE_NOT_FOUND;
    const DWORD size = static_cast<DWORD>(bytes.size());
    if (lpType)
        *lpType = type;
    if (lpData) {
        // Example: a 4-byte value with *lpcbData of 2 sets *lpcbData to 4 and returns
        // ERROR_MORE_DATA with nothing copied; a null lpData asks only for the size.
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(lpData, bytes.data(), size);
    }
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData)
{
    // Null data is taken only for an empty value.
    if (Reserved || (!lpData && cbData))
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (!KeyOf(hKey, &key))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!ValidValueName(lpValueName))
        return ERROR_INVALID_PARAMETER;
    // Each set is one whole read, change and replace of the settings file under the store's lock.
    const std::string text = platform::FormatRegistryValue(dwType, lpData, cbData);
    return platform::WriteStore(SettingsKey(key.group, lpValueName), QString::fromUtf8(text.c_str()))
               ? ERROR_SUCCESS
               : ERROR_REGISTRY_IO_FAILED;
}

LSTATUS RegCloseKey(HKEY hKey)
{
    // The predefined roots have no map entry; closing them does nothing and succeeds.
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT || hKey == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_keysMutex);
    // An unknown or already closed handle erases nothing and is refused.
    return Keys().erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
