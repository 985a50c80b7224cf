// ds_text_fuzz.cpp: the text form of the six data-structure kinds as ds_*_read takes it from
// a save file. The first byte picks the kind and the legacy flag; the rest is the text. A
// text that reads must write back, and what it writes must read again. One reading makes an
// accepted text the current version (and the map reader drops the repeated keys the old
// colon text may hold), so from the second writing on the text stays the same.
#include "ds/ds_grid.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "platform/memory_manager.h"
#include "runtime/run_settings.h"
#include "value/gc.h"
#include "vm/vm_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The written text of a structure (memory-manager block) as a string.
std::string Taken(char* text)
{
    std::string s = text != nullptr ? text : "";
    MemoryManager::Free(text);
    return s;
}

template <class T> bool ReadInto(T& structure, const std::string& text, bool legacy)
{
    return structure.Read(text.c_str(), legacy);
}
template <> bool ReadInto(CDS_Map& map, const std::string& text, bool)
{
    return map.Read(text.c_str());
}

template <class T, class... A>
std::string ReadAndWrite(const std::string& text, bool legacy, bool* read, A... made)
{
    T structure{made...};
    *read = ReadInto(structure, text, legacy);
    return *read ? Taken(structure.Write()) : std::string();
}

template <class T, class... A> void RoundTrip(const std::string& text, bool legacy, A... made)
{
    bool read = false;
    const std::string first = ReadAndWrite<T>(text, legacy, &read, made...);
    if (!read) return;
    const std::string second = ReadAndWrite<T>(first, false, &read, made...);
    const std::string third = read ? ReadAndWrite<T>(second, false, &read, made...) : "<refused>";
    if (!read || third != second) {
        std::fprintf(stderr, "written: %s\nthen: %s\nthen: %s\n", first.c_str(), second.c_str(),
                     third.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_Headless = true;
    Error_SetVariableTablesLoaded(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool legacy = (data[0] & 0x80) != 0;
    switch (data[0] % 6) {
    case 0:
        RoundTrip<CDS_List>(text.c_str(), legacy);
        break;
    case 1:
        RoundTrip<CDS_Map>(text.c_str(), legacy);
        break;
    case 2:
        RoundTrip<CDS_Grid>(text.c_str(), legacy, 1, 1);
        break;
    case 3:
        RoundTrip<CDS_Stack>(text.c_str(), legacy);
        break;
    case 4:
        RoundTrip<CDS_Queue>(text.c_str(), legacy);
        break;
    default:
        RoundTrip<CDS_Priority>(text.c_str(), legacy);
        break;
    }
    DS_FreeAll();
    GC_FreeAll();
    return 0;
}
