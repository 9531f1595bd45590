/*
 * Keeps one process-wide resource table, installed by SetResourceTable, and finds dialog templates
 * by id and binary resources by type text and id. The Win32 resource calls use table entries as
 * handles: FindResourceA returns a BinaryResource pointer, LoadResource passes it through, and
 * LockResource and SizeofResource read its fields.
 */
#include "platform/dlgtemplate.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/winuser.h"

namespace platform {
namespace {
// Null until a table is installed; every lookup then finds nothing.
std::atomic<const ResourceTable*> g_table{nullptr};
}

void SetResourceTable(const ResourceTable* table) { g_table.store(table); }

const ResourceTable* GetResourceTable() { return g_table.load(); }

const DialogTemplate* FindDialogTemplate(int id)
{
    const ResourceTable* t = g_table.load();
    if (!t)
        return nullptr;
    // The first match wins, and null slots are skipped.
    for (size_t i = 0; i < t->dialogCount; ++i)
        if (t->dialogs[i] && t->dialogs[i]->id == id)
            return t->dialogs[i];
    return nullptr;
}

const BinaryResource* FindBinaryResource(const char* type, int id)
{
    const ResourceTable* t = g_table.load();
    if (!t || !type)
        return nullptr;
    // Types compare by exact, case-sensitive text; an entry with no type never matches.
    for (size_t i = 0; i < t->binaryCount; ++i)
        if (t->binaries[i].id == id && t->binaries[i].type && std::strcmp(t->binaries[i].type, type) == 0)
            return &t->binaries[i];
    return nullptr;
}

}  // namespace platform

// The handles are the table's own entries; a loaded resource is its entry too,
// since the data is part of the executable and needs no loading.
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType)
{
    if (hModule != nullptr || lpName == nullptr || lpType == nullptr || IS_INTRESOURCE(lpType))
        return nullptr;
    int id;
    // MAKEINTRESOURCE(7) gives id 7 and "#12" gives 12; atoi turns "#abc" into id 0.
    if (IS_INTRESOURCE(lpName))
        id = static_cast<int>(reinterpret_cast<ULONG_PTR>(lpName));
    else if (lpName[0] == '#')
        id = std::atoi(lpName + 1);
    else
        return nullptr;
    const platform::BinaryResource* r = platform::FindBinaryResource(lpType, id);
    // Null when nothing matches.
    return reinterpret_cast<HRSRC>(const_cast<platform::BinaryResource*>(r));
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo)
{
    if (hModule != nullptr)
        return nullptr;
    return hResInfo;
}

LPVOID LockResource(HGLOBAL hResData)
{
    if (hResData == nullptr)
        return nullptr;
    return const_cast<unsigned char*>(static_cast<const platform::BinaryResource*>(hResData)->data);
}

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo)
{
    if (hModule != nullptr || hResInfo == nullptr)
        return 0;
    return static_cast<DWORD>(reinterpret_cast<const platform::BinaryResource*>(hResInfo)->size);
}
