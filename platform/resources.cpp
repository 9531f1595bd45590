#include "platform/dlgtemplate.h"

#include <atomic>
#include <cstring>

namespace platform {
namespace {
std::atomic<const ResourceTable*> g_table{nullptr};
}

void SetResourceTable(const ResourceTable* table) { g_table.store(table); }

const ResourceTable* GetResourceTable() { return g_table.load(); }

const DialogTemplate* FindDialogTemplate(int id)
{
    const ResourceTable* t = g_table.load();
    if (!t)
        return nullptr;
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
    for (size_t i = 0; i < t->binaryCount; ++i)
        if (t->binaries[i].id == id && t->binaries[i].type && std::strcmp(t->binaries[i].type, type) == 0)
            return &t->binaries[i];
    return nullptr;
}

}  // namespace platform
