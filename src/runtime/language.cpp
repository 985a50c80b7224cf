// language.cpp: see language.h. The chunk is outside input: its counts are checked against
// the payload before any reference is followed, and every reference against the file; a
// chunk that fails either check leaves no languages at all rather than some of them.
#include "runtime/language.h"

#include "platform/console.h"
#include "runtime/game_file.h"
#include "vm/vm_services.h"

#include <cstring>
#include <vector>

namespace {

// Turns the LANG chunk into a list of entry keys and a list of languages whose texts line up with
// those keys by index, and keeps the index of the current language. Loading empties the old table,
// checks the counts, then resolves the references, and any failure empties the table again.
// Selection and queries work on the result and cope with an empty table.
struct SLanguage
{
    const char* name;
    const char* region;
    std::vector<const char*> texts; // one per entry key, in key order
};

std::vector<const char*> g_EntryKeys;
std::vector<SLanguage> g_Languages;
// -1 while the table is empty, otherwise an index into g_Languages.
int32_t g_CurrentLanguage = -1;

constexpr uint32_t kHeaderBytes = 12;

// The text of a string reference; a reference of 0 names the empty text.
bool ReadText(const uint8_t* at, const char** text)
{
    if (!GameFile_String(GameFile_U32(at), text)) return false;
    // Replacing null here lets Language_Select pass names and regions to strcmp without testing
    // them.
    if (*text == nullptr) *text = "";
    return true;
}

bool ReadTexts(const uint8_t* at, uint32_t count, std::vector<const char*>* texts)
{
    texts->resize(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadText(at + 4 * uint64_t(i), &(*texts)[i])) return false;
    return true;
}

// The table may be half filled at this point, so it is emptied before the failure is returned.
bool Reject(const char* why)
{
    g_DebugConsole->Output("Malformed LANG chunk: %s; the game has no languages\n", why);
    Language_Free();
    return false;
}

} // namespace

bool LANG_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    Language_Free();
    if (length < kHeaderBytes) return Reject("it is shorter than its header");
    const int32_t languages = GameFile_I32(payload + 4);
    const int32_t entries = GameFile_I32(payload + 8);
    if (languages <= 0 || entries <= 0) return true;
    // A record is a name, a region and one text per key, 4 bytes each. With 3 entries and 2
    // languages that is 20 bytes a record, and the chunk needs 12 + 12 + 40 = 64 bytes. The 64-bit
    // type keeps large counts from wrapping to a small size that would pass.
    const uint64_t recordBytes = 4 * (2 + uint64_t(entries));
    if (kHeaderBytes + 4 * uint64_t(entries) + uint64_t(languages) * recordBytes > length)
        return Reject("its counts run past its end");
    if (!ReadTexts(payload + kHeaderBytes, uint32_t(entries), &g_EntryKeys))
        return Reject("an entry key lies outside the file");
    g_Languages.resize(uint32_t(languages));
    const uint8_t* record = payload + kHeaderBytes + 4 * uint64_t(entries);
    for (SLanguage& language : g_Languages) {
        if (!ReadText(record, &language.name) || !ReadText(record + 4, &language.region) ||
            !ReadTexts(record + 8, uint32_t(entries), &language.texts))
            return Reject("a language text lies outside the file");
        record += recordBytes;
    }
    g_CurrentLanguage = 0;
    return true;
}

void Language_Select(const char* name, const char* region)
{
    if (name == nullptr || region == nullptr || g_Languages.empty()) return;
    int32_t candidate = -1;
    for (size_t i = 0; i < g_Languages.size(); ++i) {
        const SLanguage& language = g_Languages[i];
        if (std::strcmp(language.name, name) != 0) continue;
        if (std::strcmp(language.region, region) == 0) {
            g_CurrentLanguage = int32_t(i);
            return;
        }
        // With regions US, empty and GB under one name, a request for AU takes US first, moves to
        // the empty region and stays there.
        if (candidate < 0 || language.region[0] == '\0') candidate = int32_t(i);
    }
    g_CurrentLanguage = candidate >= 0 ? candidate : 0;
}

void Language_GetCurrent(char** name, char** region)
{
    // The negative test comes first, as -1 is the normal state without languages.
    if (g_CurrentLanguage < 0 || size_t(g_CurrentLanguage) >= g_Languages.size()) {
        *name = nullptr;
        *region = nullptr;
        return;
    }
    *name = KVStrDup(g_Languages[g_CurrentLanguage].name);
    *region = KVStrDup(g_Languages[g_CurrentLanguage].region);
}

// Drops only the pointers, since the texts belong to the game data image; calling it again on an
// empty table is harmless.
void Language_Free()
{
    g_EntryKeys.clear();
    g_Languages.clear();
    g_CurrentLanguage = -1;
}
