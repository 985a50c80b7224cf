// font_table.cpp: the font table (fonts by index, with their resource names beside them)
// and the FONT chunk reader that fills it.
// Invariants: names[i] is set exactly when fonts[i] is; fonts added at run time are always
// appended, so an index that once named a font never names another.
#include "draw/font.h"

#include "draw/font_file.h"
#include "draw/sprite.h"
#include "draw/text_layout.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "runtime/game_file.h"
#include "runtime/gen8.h"
#include "value/utf8.h"
#include "vm/vm_services.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct SFontTable
{
    std::vector<CFontVX*> fonts; // null for an empty slot
    std::vector<char*> names;    // owned
};

SFontTable& T()
{
    static SFontTable table;
    return table;
}

void DestroySlot(size_t i)
{
    if (g_ActiveFont == T().fonts[i]) g_ActiveFont = nullptr;
    delete T().fonts[i];
    T().fonts[i] = nullptr;
    MemoryManager::Free(T().names[i]);
    T().names[i] = nullptr;
}

void DestroyAll()
{
    for (size_t i = 0; i < T().fonts.size(); i++)
        DestroySlot(i);
    T().fonts.clear();
    T().names.clear();
    T().fonts.shrink_to_fit();
    T().names.shrink_to_fit();
}

// Fixed bytes of an entry up to and including its glyph count.
constexpr uint32_t kOldEntrySize = 44, kNewEntrySize = 56;

char* RunTimeName(size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "__newfont%zu", index);
    return KVStrDup(name);
}

// The font is built before its slot exists, so a font that fails (or raises) leaves the
// table as it was.
int32_t Append(CFontVX* font)
{
    if (!font->m_valid) {
        delete font;
        return -1;
    }
    T().fonts.push_back(font);
    T().names.push_back(RunTimeName(T().fonts.size() - 1));
    return int32_t(T().fonts.size() - 1);
}

} // namespace

void Font_Init()
{
    FontFile_InitLibrary();
    DestroyAll();
}

bool FONT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed("FONT", "table of %u fonts does not fit in %u bytes", count, length);
        return false;
    }
    const bool newLayout = g_GameHeader.bytecodeVersion >= 17;
    DestroyAll();
    T().fonts.assign(count, nullptr);
    T().names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t at = GameFile_U32(payload + 4 + 4 * i);
        if (at == 0) continue;
        const char* name = nullptr;
        if (!GameFile_Contains(at, newLayout ? kNewEntrySize : kOldEntrySize) ||
            !GameFile_String(GameFile_U32(fileStart + at), &name)) {
            GameFile_Malformed("FONT", "font %u at offset %u lies outside the file", i, at);
            return false;
        }
        auto* font = new CFontVX();
        T().fonts[i] = font;
        T().names[i] = KVStrDup(name != nullptr ? name : "");
        if (!font->LoadFromChunk(fileStart + at, fileStart, newLayout)) return false;
    }
    return true;
}

CFontVX* Font_Get(int32_t index)
{
    return index >= 0 && size_t(index) < T().fonts.size() ? T().fonts[size_t(index)] : nullptr;
}

bool Font_Exists(int32_t index)
{
    return Font_Get(index) != nullptr;
}

int32_t Font_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < T().fonts.size(); i++)
        if (T().fonts[i] != nullptr && std::strcmp(T().names[i], name) == 0) return int32_t(i);
    return -1;
}

const char* Font_GetName(int32_t index)
{
    return Font_Exists(index) ? T().names[size_t(index)] : "<undefined>";
}

int32_t Font_Count()
{
    return int32_t(T().fonts.size());
}

int32_t Font_CountLive()
{
    int32_t live = 0;
    for (const CFontVX* f : T().fonts)
        live += f != nullptr ? 1 : 0;
    return live;
}

bool Font_Delete(int32_t index)
{
    if (!Font_Exists(index)) return false;
    DestroySlot(size_t(index));
    return true;
}

int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    return Append(new CFontVX(fileName, size, bold, italic, first, last));
}

namespace {

// The sprite's frames as consecutive characters from `first`, in UTF-8.
std::string ConsecutiveCharacters(int32_t sprite, int32_t first)
{
    std::string text;
    for (int32_t i = 0; i < Sprite_GetFrameCount(sprite); i++) {
        char buffer[8];
        char* end = buffer;
        UTF8_AddChar(end, uint32_t(first + i));
        text.append(buffer, end);
    }
    return text;
}

} // namespace

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    return Font_AddSpriteExt(sprite, ConsecutiveCharacters(sprite, first).c_str(), proportional, separation);
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    return Append(new CFontVX(sprite, characters, proportional, separation));
}

bool Font_ReplaceSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    return Font_ReplaceSpriteExt(font, sprite, ConsecutiveCharacters(sprite, first).c_str(), proportional,
                                 separation);
}

bool Font_ReplaceSpriteExt(int32_t font, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation)
{
    if (font < 0 || size_t(font) >= T().fonts.size()) return false;
    auto* made = new CFontVX(sprite, characters, proportional, separation);
    if (!made->m_valid) {
        delete made;
        return false;
    }
    const size_t slot = size_t(font);
    if (g_ActiveFont == T().fonts[slot]) g_ActiveFont = nullptr;
    delete T().fonts[slot];
    T().fonts[slot] = made;
    // A slot emptied by font_delete lost its name; it gets a run-time font's name.
    if (T().names[slot] == nullptr) T().names[slot] = RunTimeName(slot);
    return true;
}

void Font_FreeAll()
{
    for (CFontVX* f : T().fonts)
        if (f != nullptr) f->FreeTexture();
    DestroyAll();
    FontFile_FreeLibrary();
}
