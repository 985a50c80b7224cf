// high_score.cpp: see high_score.h. The file is outside input: every field is read only
// after checking that it lies inside the bytes that were read.
#include "runtime/high_score.h"

#include "draw/text_layout.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_services.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps ten scores in one static table that the built-ins read and change, and moves it to and
// from a save file. Loading checks the file header and then fills entries until one does not fit.
// Adding inserts by rank and sets a changed flag, and saving writes only while that flag is set.
// HighScore_Init has to run first, because entries the file does not supply keep what the table
// already held.
struct SHighScore
{
    std::string name;
    bool hasName = false;
    int32_t score = 0;
};

constexpr const char* kFileName = "hiscore.dat";
constexpr const char* kDefaultName = "<nobody>";
constexpr char kMagic[4] = {'H', 'I', 'S', 'C'};
constexpr uint32_t kMaxNameBytes = 256;
constexpr uint8_t kNamePad = 0xF0;

// HighScore_Add relies on the scores never rising from one rank to the next. ReadEntries takes the
// order of the file as it stands.
SHighScore g_Table[kHighScoreCount];
bool g_Changed = false;

// Built byte by byte, low byte first, so neither the alignment of p nor the byte order of the
// machine matters.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(v >> shift));
}

// Rounds up to a multiple of 4: 5 gives 8, while 4 stays 4.
uint64_t Padded(uint64_t n)
{
    return (n + 3) & ~uint64_t(3);
}

// A name of more than 256 bytes would end every later reading of the file at its entry, so
// at most 256 bytes are stored, cut where a UTF-8 character starts.
uint32_t StoredNameLength(const std::string& name)
{
    if (name.size() <= kMaxNameBytes) return uint32_t(name.size());
    uint32_t length = kMaxNameBytes;
    // Bytes of the form 10xxxxxx continue a character. If byte 256 is the second half of a
    // character that starts at byte 255, the length drops to 255 and the whole character is left
    // out.
    while (length > 0 && (uint8_t(name[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

// Reads the entries from `at` until one does not fit in [at, end) or the table is full.
void ReadEntries(const uint8_t* at, const uint8_t* end)
{
    for (SHighScore& entry : g_Table) {
        if (end - at < 4) return;
        const uint32_t length = ReadU32(at);
        // The length is capped before it is used. A name of 5 bytes then needs 4 + 8 + 4 = 16
        // bytes, so the score read below is covered by this test too.
        if (length > kMaxNameBytes || uint64_t(end - at) < 4 + Padded(length) + 4) return;
        // A length of 0 is how the file marks an entry without a name.
        entry.hasName = length > 0;
        entry.name.assign(reinterpret_cast<const char*>(at + 4), length);
        at += 4 + Padded(length);
        entry.score = int32_t(ReadU32(at));
        at += 4;
    }
}

std::vector<uint8_t> Serialise()
{
    std::vector<uint8_t> bytes(kMagic, kMagic + 4);
    // Holds the place of the file length, which is known only once the entries are written and is
    // filled in at the end. A freshly initialised table gives 8 + 10 * 16 = 168 bytes.
    PutU32(bytes, 0);
    for (const SHighScore& entry : g_Table) {
        if (!entry.hasName) {
            PutU32(bytes, 0);
            PutU32(bytes, 0);
            continue;
        }
        const uint32_t length = StoredNameLength(entry.name);
        PutU32(bytes, length);
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.begin() + length);
        bytes.resize(bytes.size() + (Padded(length) - length), kNamePad);
        PutU32(bytes, uint32_t(entry.score));
    }
    const uint32_t size = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = uint8_t(size >> (8 * i));
    return bytes;
}

void F_HighscoreClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    HighScore_Clear();
}

void F_HighscoreAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const char* name = KVGetString(args, 0);
    HighScore_Add(name, KVGetInt32(args, 1));
}

void F_HighscoreValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    result = RValue_MakeReal(HighScore_GetValue(KVGetInt32(args, 0)));
}

void F_HighscoreName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue_SetString(&result, HighScore_GetName(KVGetInt32(args, 0)));
}

// draw_highscore (x1, y1, x2, y2): a row per rank, top first, a tenth of the height apart in
// whole pixels; the name starts at x1 and the score ends at x2, in the current font, colour
// and alignment.
void F_DrawHighscore(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int32_t x1 = KVGetInt32(args, 0);
    const int32_t y1 = KVGetInt32(args, 1);
    const int32_t x2 = KVGetInt32(args, 2);
    const int32_t y2 = KVGetInt32(args, 3);
    // The subtraction is done in 64 bits because the difference of two int32 values can overflow.
    // With y1 = 10 and y2 = 215 the step is 20, so the rows lie at 10, 30 and so on to 190.
    const int64_t step = (int64_t(y2) - y1) / kHighScoreCount;
    int64_t y = y1;
    for (int32_t rank = 0; rank < kHighScoreCount; ++rank, y += step) {
        GR_Text_Draw(float(x1), float(y), HighScore_GetName(rank), -1, -1);
        char score[256];
        std::snprintf(score, sizeof score, "%d", HighScore_GetValue(rank));
        GR_Text_Draw(float(int64_t(x2) - GR_Text_Width(score, -1, -1)), float(y), score, -1, -1);
    }
}

} // namespace

void HighScore_Init()
{
    for (SHighScore& entry : g_Table)
        entry = SHighScore{kDefaultName, true, 0};
}

void HighScore_Load()
{
    int size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(kFileName, &size);
    // The size test comes first so that the magic and the stored length are read only from bytes
    // that exist. A file longer than its stored length is accepted, one that is shorter is not.
    if (data != nullptr && size >= 8 && std::memcmp(data, kMagic, 4) == 0 && uint32_t(size) >= ReadU32(data + 4))
        ReadEntries(data + 8, data + size);
    MemoryManager::Free(data);
    g_Changed = false;
}

void HighScore_Save()
{
    if (!g_Changed) return;
    const std::vector<uint8_t> bytes = Serialise();
    if (!LoadSave_WriteSaveFile(kFileName, bytes.data(), int(bytes.size())))
        g_DebugConsole->Output("Could not write %s; the high scores of this run are lost\n", kFileName);
    // Cleared after a failed write as well, so another write is tried only after a further
    // addition.
    g_Changed = false;
}

void HighScore_Add(const char* name, int32_t score)
{
    int32_t rank = 0;
    // Equal scores are passed over, so the earlier holder stays ahead: adding 30 to 50, 30, 30, 0
    // lands at rank 3. Adding 0 to a fresh table finds no place.
    while (rank < kHighScoreCount && g_Table[rank].score >= score)
        ++rank;
    if (rank == kHighScoreCount) return;
    // Runs from the bottom up so that each entry is moved on before it is overwritten; the last
    // one drops out.
    for (int32_t i = kHighScoreCount - 1; i > rank; --i)
        g_Table[i] = std::move(g_Table[i - 1]);
    g_Table[rank] = SHighScore{name != nullptr ? name : "", name != nullptr, score};
    g_Changed = true;
}

// The changed flag keeps its value, so an addition followed by a clear still makes the next save
// write the cleared table.
void HighScore_Clear()
{
    HighScore_Init();
}

// The pointer leads into the table entry, so it must not be kept across an addition, a clear or a
// load.
const char* HighScore_GetName(int32_t rank)
{
    if (rank < 0 || rank >= kHighScoreCount || !g_Table[rank].hasName) return nullptr;
    return g_Table[rank].name.c_str();
}

int32_t HighScore_GetValue(int32_t rank)
{
    return rank >= 0 && rank < kHighScoreCount ? g_Table[rank].score : 0;
}

void HighScore_RegisterBuiltins()
{
    // The handlers read their arguments without looking at argc, so these counts must match the
    // indexes they use.
    Function_Add("highscore_clear", F_HighscoreClear, 0);
    Function_Add("highscore_add", F_HighscoreAdd, 2);
    Function_Add("highscore_value", F_HighscoreValue, 1);
    Function_Add("highscore_name", F_HighscoreName, 1);
    Function_Add("draw_highscore", F_DrawHighscore, 4);
}
