// texture_page_entry.cpp: the registry of handed-out entries (one hash lookup per check).
#include "gfx/texture_page_entry.h"

#include <unordered_set>

namespace {

// Keeps the addresses of registered entries as plain integers, so a handle is compared first and
// becomes a pointer only on a match.
std::unordered_set<uintptr_t>& Registry()
{
    static std::unordered_set<uintptr_t> registry;
    return registry;
}

} // namespace

void TexturePageEntry_Register(TexturePageEntry* entry)
{
    if (entry != nullptr) Registry().insert(reinterpret_cast<uintptr_t>(entry));
}

void TexturePageEntry_Unregister(TexturePageEntry* entry)
{
    // Call this before the entry's memory is freed, or its old handle would still resolve.
    Registry().erase(reinterpret_cast<uintptr_t>(entry));
}

void TexturePageEntry_ClearRegistry()
{
    Registry().clear();
}

TexturePageEntry* TexturePageEntry_FromHandle(int64_t handle)
{
    const auto address = static_cast<uintptr_t>(handle);
    return Registry().count(address) != 0 ? reinterpret_cast<TexturePageEntry*>(address) : nullptr;
}
