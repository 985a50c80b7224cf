// ini_fuzz.cpp: INI texts as ini_open and ini_open_from_string read them. Lookups take the
// last section of a name, so every key of such a section is found again by its names; the
// document's own text reads back into a document that lists as many sections.
#include "platform/ini_file.h"
#include "platform/memory_manager.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string TextOf(IniFile& ini)
{
    char* text = ini.ToText();
    std::string s = text;
    MemoryManager::Free(text);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    IniFile ini;
    ini.LoadFromString(input.c_str());
    int sections = 0;
    for (const IniSection* s = ini.Sections(); s != nullptr; s = s->next, ++sections) {
        if (ini.FindSection(s->name) == nullptr) std::abort();
        if (ini.FindSection(s->name) != s) continue;
        for (const IniKey* k = s->keys; k != nullptr; k = k->next)
            if (ini.Find(s->name, k->name) == nullptr) std::abort();
    }
    const std::string written = TextOf(ini);
    IniFile again;
    again.LoadFromString(written.c_str());
    int sectionsAgain = 0;
    for (const IniSection* s = again.Sections(); s != nullptr; s = s->next)
        ++sectionsAgain;
    if (sectionsAgain != sections) std::abort();
    return 0;
}
