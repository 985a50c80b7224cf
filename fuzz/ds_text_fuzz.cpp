// ds_text_fuzz.cpp: the text form of the six data-structure kinds as ds_*_read takes it from
// a save file. The first byte picks the kind and the legacy flag; the rest is the text. A
// text that reads must write back, and what it writes must read again. One reading makes an
// accepted text the current version (and the map reader drops the repeated keys the old
// colon text may hold), so from the second writing on the text stays the same (for a map,
// as long: its order follows key hashes, which for arrays are their addresses).
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "fuzz_setup.h"
#include "platform/memory_manager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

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
    // Array and pointer keys hash by their address, so a map's entries may come out in
    // another order on each reading: for maps only the length must hold.
    const bool same = std::is_same_v<T, CDS_Map> ? third.size() == second.size() : third == second;
    if (!read || !same) {
        std::fprintf(stderr, "written: %s\nthen: %s\nthen: %s\n", first.c_str(), second.c_str(),
                     third.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool legacy = (data[0] & 0x80) != 0;
    using FRoundTrip = void (*)(const std::string&, bool);
    static const FRoundTrip kKinds[] = {
        RoundTrip<CDS_List>,
        RoundTrip<CDS_Map>,
        [](const std::string& t, bool l) { RoundTrip<CDS_Grid>(t, l, 1, 1); },
        RoundTrip<CDS_Stack>,
        RoundTrip<CDS_Queue>,
        RoundTrip<CDS_Priority>,
    };
    kKinds[data[0] % 6](text.c_str(), legacy);
    FuzzSetup_ReleaseAll();
    return 0;
}
