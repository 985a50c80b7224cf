// sprite_table.cpp: the sprite table with its name map, and the SPRT chunk that fills it.
// The chunk is outside input: every offset, count and table in it is checked against the
// data file before it is followed, and a bad one fails the load ("Malformed SPRT chunk").
// Sprites point into the loaded file for their frame entries and masks; names are copied.
// A sprite's own sequence is read by the sequence reader and pinned while the sprite holds it.
#include "draw/nine_slice.h"
#include "draw/sprite.h"
#include "gfx/texture_page_entry.h"
#include "platform/console.h"
#include "platform/hash_map.h"
#include "runtime/game_file.h"
#include "runtime/run_settings.h"
#include "sequence/sequence.h"
#include "sequence/sequence_chunk.h"
#include "skeleton/skeleton_sprite.h"
#include "value/gc.h"
#include "value/real_to_integer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kEntryHeadSize = 60; // common head and the frame-count word
// Found in the frame-count word in place of a count, this marks an entry with a longer head and a
// type word of its own.
constexpr int32_t kExtendedLayout = -1;
// Four edge sizes, the enabled word and the tile modes, which start at byte 20 of the 40.
constexpr int kNineSliceWords = 10;

// Null: empty or deleted slot. Constant-initialised, so a look-up needs no guard.
constinit std::vector<CSprite*> g_slots;

struct SSpriteTable
{
    std::vector<std::unique_ptr<char[]>> names;   // parallel to the slots; the name map's keys
    // Declared after names, so it is destroyed before them, while the texts its keys point to
    // still exist.
    CHashMap<const char*, int32_t, SHashString> nameMap{64};
};

// The table is built on the first call, so it can be used regardless of the order in which static
// objects are initialised.
SSpriteTable& Table()
{
    static SSpriteTable table;
    return table;
}

// Each slot is set to null straight after its delete, so a look-up made while later sprites are
// destroyed finds null and not a freed sprite.
void DeleteSprites()
{
    for (CSprite*& sprite : g_slots) {
        delete sprite;
        sprite = nullptr;
    }
    g_slots.clear();
}

// The map's keys are the name texts, so the map empties before they go.
void FreeNames()
{
    SSpriteTable& t = Table();
    t.nameMap.Init(t.nameMap.Capacity());
    t.names.clear();
}

// The collector lets go of every sequence at once at its end: the sprites forget theirs.
void ForgetSequences()
{
    for (CSprite* sprite : g_slots)
        if (sprite != nullptr) sprite->m_sequence = nullptr;
}

// A null text gives an empty string, so the result can be used as a name without a test.
std::unique_ptr<char[]> CopyName(const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    auto copy = std::make_unique<char[]>(length + 1);
    if (length > 0) std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    return copy;
}

// Reads one SPRT entry into a sprite; every read is checked against the data file.
class CSpriteEntryReader
{
  public:
    CSpriteEntryReader(uint8_t* file, uint32_t slot) : m_file(file), m_slot(slot) {}

    bool Read(CSprite* sprite, uint32_t entry, const char** name);

  private:
    // Returns false in every case, so a reader can report and leave in one statement. The detail
    // is the offending offset, count or index.
    bool Fail(const char* what, uint64_t detail = 0)
    {
        GameFile_Malformed("SPRT", "sprite %u: %s (%llu)", m_slot, what, static_cast<unsigned long long>(detail));
        return false;
    }
    // Offsets and lengths are 64-bit here, so sums and products of 32-bit words from the file do
    // not wrap before they are compared with its size.
    bool Has(uint64_t at, uint64_t length) const { return GameFile_Contains(at, length); }
    // These two read without a check; the caller must have passed the range to Has first.
    uint32_t U32(uint64_t at) const { return GameFile_U32(m_file + at); }
    int32_t I32(uint64_t at) const { return GameFile_I32(m_file + at); }
    // A page entry offset: 0 for none, else 22 bytes inside the file at an even address.
    bool PageEntry(uint32_t offset, TexturePageEntry** out);
    bool PageEntryTable(uint64_t at, uint32_t count, std::vector<TexturePageEntry*>* out);
    bool ReadBitmapBlock(CSprite* sprite, uint64_t at, int32_t frames);
    bool ReadVectorBlock(CSprite* sprite, uint64_t at);
    bool ReadSkeletonBlock(CSprite* sprite, uint64_t at);
    bool ReadNineSlice(CSprite* sprite, uint32_t offset);
    bool ReadSequence(CSprite* sprite, uint32_t offset);

    uint8_t* m_file;
    uint32_t m_slot;
};

// The result points into the loaded file and is not a copy, so the file must stay in memory as
// long as the sprite uses it. Offset 0 succeeds with null, hence frames may hold null entries,
// which users of m_frames test for.
bool CSpriteEntryReader::PageEntry(uint32_t offset, TexturePageEntry** out)
{
    *out = nullptr;
    if (offset == 0) return true;
    if (!Has(offset, sizeof(TexturePageEntry)) || offset % 2 != 0)
        return Fail("frame entry lies outside the file", offset);
    *out = reinterpret_cast<TexturePageEntry*>(m_file + offset);
    return true;
}

bool CSpriteEntryReader::PageEntryTable(uint64_t at, uint32_t count, std::vector<TexturePageEntry*>* out)
{
    // The size is tested before the resize, so a false count such as 0xFFFFFFFF is refused without
    // asking for the memory.
    if (!Has(at, uint64_t(count) * 4)) return Fail("frame table runs past the file", count);
    out->resize(count);
    for (uint32_t i = 0; i < count; i++)
        if (!PageEntry(U32(at + 4 * i), &(*out)[i])) return false;
    return true;
}

// Reads a table of frame entry offsets, then a mask count, then the masks. The frame count comes
// either from the entry head or, when that passes 0, from the block's own first word.
bool CSpriteEntryReader::ReadBitmapBlock(CSprite* sprite, uint64_t at, int32_t frames)
{
    // The extended layout passes 0 because its head has no frame count. With an older header the 0
    // is taken as it stands and the table is empty.
    if (g_HeaderMajor2OrLater && frames == 0) {
        if (!Has(at, 4)) return Fail("frame count lies outside the file", at);
        const uint32_t count = U32(at);
        // The count is kept as int32_t, and a larger value would turn negative in the cast.
        if (count > uint32_t(INT32_MAX)) return Fail("frame count out of range", count);
        frames = int32_t(count);
        at += 4;
    }
    if (!PageEntryTable(at, uint32_t(frames), &sprite->m_frames)) return false;
    at += uint64_t(frames) * 4;
    if (!Has(at, 4)) return Fail("mask count lies outside the file", at);
    const int32_t masks = I32(at);
    if (masks > 0) {
        // Negative sizes would become huge numbers when cast to unsigned for the mask size.
        // Without masks the size is not needed here, so it is not tested.
        if (sprite->m_width < 0 || sprite->m_height < 0) return Fail("masks of a negative size", masks);
        // Mask rows are padded to whole bytes: a sprite 33 wide and 10 high takes (33 + 7) / 8 = 5
        // bytes a row and 50 bytes a mask.
        const uint64_t maskBytes = uint64_t(sprite->m_height) * ((uint64_t(sprite->m_width) + 7) / 8);
        if (!Has(at + 4, uint64_t(masks) * maskBytes)) return Fail("masks run past the file", masks);
        sprite->m_storedMasks = m_file + at + 4;
        sprite->m_storedMaskCount = masks;
        // One mask for each frame, as opposed to a mask shared by the frames. With 4 frames, 4
        // masks are per frame and 1 is shared; with a single frame, 1 mask counts as per frame.
        sprite->m_perFrameMasks = masks == frames;
    }
    sprite->m_numFrames = frames;
    // Comes after the width, height and origin of the head have been stored by Read.
    sprite->ComputeRadius();
    return true;
}

// The version word, from version 8 the page entries the shapes name, then the shapes, whose
// reader also sets the frame count, size, box and radius. Entries store no length: the
// shapes may use what is left of the file.
bool CSpriteEntryReader::ReadVectorBlock(CSprite* sprite, uint64_t at)
{
    if (!Has(at, 4)) return Fail("vector block lies outside the file", at);
    sprite->m_fromDataFile = true;
    uint64_t data = at + 4;
    // Without the entry table the shapes start right after the version word. With it, 3 entries
    // put them at at + 8 + 12.
    if (I32(at) >= 8) {
        if (!Has(at + 4, 4)) return Fail("vector entry count lies outside the file", at);
        const uint32_t entries = U32(at + 4);
        if (!PageEntryTable(at + 8, entries, &sprite->m_frames)) return false;
        data = at + 8 + uint64_t(entries) * 4;
    }
    // The checks above have shown that data does not exceed the file size, so the subtraction
    // cannot wrap.
    if (!sprite->LoadVectorData(m_file + data, size_t(GameFile_Size() - data), sprite->m_xOrigin, sprite->m_yOrigin))
        return Fail("vector data is malformed", data);
    return true;
}

// Every text and image must lie in the file before the skeleton is built from them. A block
// that does not build is reported and leaves a skeleton sprite without skeleton data.
bool CSpriteEntryReader::ReadSkeletonBlock(CSprite* sprite, uint64_t at)
{
    // The first 16 bytes hold the version and the two text lengths, which both layouts have in the
    // same place.
    if (!Has(at, 16)) return Fail("skeleton block lies outside the file", at);
    const uint32_t version = U32(at);
    // Set before the version test, so a sprite whose skeleton is refused still carries the
    // skeleton frame count.
    sprite->m_numFrames = kSkeletonFrameCount;
    if (version > 3) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "skeleton block version %u is not known", version);
        // The name was set by Read from the file's text before this block was reached, so the
        // report can show it.
        SkeletonSprite_ReportLoadError(sprite->m_name, reason);
        return true;
    }
    const uint32_t json = U32(at + 8), atlas = U32(at + 12);
    const uint64_t texts = uint64_t(json) + atlas;
    CSkeletonSprite* skeleton = nullptr;
    // Up to version 1 there is a single texture, and its length and two more words extend the head
    // to 28 bytes. Later versions store a texture count, and the textures follow the texts.
    if (version <= 1) {
        if (!Has(at, 28)) return Fail("skeleton block lies outside the file", at);
        if (!Has(at + 28, texts + U32(at + 16))) return Fail("skeleton data runs past the file", texts);
        skeleton = CSkeletonSprite::LoadFromDataSingleTexture(m_file + at + 28, json, atlas, U32(at + 16),
                                                              U32(at + 20), U32(at + 24));
    } else {
        if (!Has(at, 20)) return Fail("skeleton block lies outside the file", at);
        const uint32_t textures = U32(at + 16);
        uint64_t next = at + 20 + texts;
        if (!Has(at + 20, texts)) return Fail("skeleton data runs past the file", texts);
        // Walks the textures to prove that they lie in the file. Each has a 12-byte head whose
        // third word is the length: one at 1000 with 500 bytes puts the next at 1512. LoadFromData
        // gets no file size, so this check must come first.
        for (uint32_t i = 0; i < textures; i++) {
            if (!Has(next, 12)) return Fail("skeleton texture lies outside the file", i);
            const uint32_t length = U32(next + 8);
            if (!Has(next + 12, length)) return Fail("skeleton texture runs past the file", i);
            next += 12 + uint64_t(length);
        }
        skeleton = CSkeletonSprite::LoadFromData(m_file + at + 20, json, atlas, textures);
    }
    if (skeleton->IsValid()) {
        sprite->m_skeleton = skeleton;
        return true;
    }
    // The message is taken before the skeleton that holds it is deleted.
    SkeletonSprite_ReportLoadError(sprite->m_name, skeleton->LoadError().c_str());
    delete skeleton;
    return true;
}

// The offset comes from the entry head and is counted from the start of the file, not from the
// entry. The new object is handed to the sprite through SetNineSliceData.
bool CSpriteEntryReader::ReadNineSlice(CSprite* sprite, uint32_t offset)
{
    if (!Has(offset, 4 * kNineSliceWords)) return Fail("nine-slice block lies outside the file", offset);
    auto* nineSlice = new CNineSliceData();
    nineSlice->m_left = I32(offset);
    nineSlice->m_top = I32(offset + 4);
    nineSlice->m_right = I32(offset + 8);
    nineSlice->m_bottom = I32(offset + 12);
    nineSlice->m_enabled = I32(offset + 16) != 0;
    for (int i = 0; i < kNineSliceRegions; i++)
        nineSlice->m_tileMode[i] = I32(offset + 20 + 4 * uint32_t(i));
    nineSlice->m_dirty = true;
    sprite->SetNineSliceData(nineSlice);
    return true;
}

// The sprite's own sequence; its origin is the sprite's.
bool CSpriteEntryReader::ReadSequence(CSprite* sprite, uint32_t offset)
{
    // The slot number goes along, tying the sequence to its sprite. A null result fails the whole
    // entry.
    CSequence* sequence = Sequence_LoadSpriteSequence(offset, m_slot);
    if (sequence == nullptr) return false;
    sprite->SetSequence(sequence);
    // Registers the hook that clears m_sequence in the table's sprites, so that one deleted after
    // the collector has ended does not use a sequence that is gone.
    GC_AddShutdownHook(ForgetSequences);
    // This overwrites the origin read from the head, and comes before the type's block is read, so
    // a vector block receives the sequence's origin.
    sprite->m_xOrigin = Real_ToInt32Saturated(sequence->m_xorigin);
    sprite->m_yOrigin = Real_ToInt32Saturated(sequence->m_yorigin);
    return true;
}

// Reads the head, then either the plain frame layout or the extended one, and hands the rest to
// the reader for the type. On false the sprite may be half filled, and the caller must delete it.
bool CSpriteEntryReader::Read(CSprite* sprite, uint32_t entry, const char** name)
{
    if (!Has(entry, kEntryHeadSize)) return Fail("entry lies outside the file", entry);
    if (!GameFile_String(U32(entry), name)) return Fail("name lies outside the file", U32(entry));
    // Clear comes before the first field is stored, since it would wipe what was read.
    sprite->Clear();
    // Points at the text in the file for the time being, for error reports; SPRT_Load replaces it
    // with the table's copy.
    sprite->m_name = *name;
    sprite->m_width = I32(entry + 4);
    sprite->m_height = I32(entry + 8);
    // The file stores the box as left, right, bottom, top, so the offsets do not follow the usual
    // left, top, right, bottom.
    sprite->m_bboxLeft = float(I32(entry + 12));
    sprite->m_bboxRight = float(I32(entry + 16));
    sprite->m_bboxBottom = float(I32(entry + 20));
    sprite->m_bboxTop = float(I32(entry + 24));
    sprite->m_transparent = I32(entry + 28) != 0;
    sprite->m_smooth = I32(entry + 32) != 0;
    sprite->m_preload = I32(entry + 36) != 0;
    sprite->m_bboxMode = I32(entry + 40);
    const int32_t collision = I32(entry + 44);
    // One word feeds two flags: 1 turns on the mask, 2 the rotated bounds, and other values leave
    // both off.
    sprite->m_useMask = collision == 1;
    sprite->m_rotatedBounds = collision == 2;
    sprite->m_xOrigin = I32(entry + 48);
    sprite->m_yOrigin = I32(entry + 52);
    const int32_t frames = I32(entry + 56);
    if (frames != kExtendedLayout) {
        if (frames < 0) return Fail("frame count out of range", uint32_t(frames));
        sprite->m_type = kSpriteBitmap;
        return ReadBitmapBlock(sprite, uint64_t(entry) + kEntryHeadSize, frames);
    }
    const bool layers = g_HeaderMajor2OrLater;
    // This covers the version word at 60 and the type at 64, and with a newer header the speed
    // fields up to 76. The version must be readable before the full head size is known.
    if (!Has(entry, layers ? 76 : 68)) return Fail("extended entry lies outside the file", entry);
    const int32_t version = I32(entry + 60);
    // Version 2 adds a sequence offset at 76 and version 3 a nine-slice offset at 80, so the heads
    // are 76, 80 and 84 bytes long. An older header has neither the speed words nor these offsets.
    const uint32_t head = !layers ? 68 : (version <= 1 ? 76 : (version == 2 ? 80 : 84));
    if (!Has(entry, head)) return Fail("extended entry lies outside the file", entry);
    sprite->m_type = I32(entry + 64);
    const uint64_t block = uint64_t(entry) + head;
    uint32_t nineSlice = 0;
    if (layers) {
        float speed;
        // The bytes are copied because the word is a float in the file, and reading it through a
        // float pointer would break the aliasing rules.
        std::memcpy(&speed, m_file + entry + 68, sizeof speed);
        sprite->m_playbackSpeed = speed;
        sprite->m_speedType = I32(entry + 72);
        // An offset of 0 means that the sprite has no sequence; the same holds for the nine-slice
        // below.
        const uint32_t sequence = version >= 2 ? U32(entry + 76) : 0;
        if (sequence != 0 && !ReadSequence(sprite, sequence)) return false;
        nineSlice = version >= 3 ? U32(entry + 80) : 0;
    }
    bool ok = true;
    switch (sprite->m_type) {
    case kSpriteBitmap: ok = ReadBitmapBlock(sprite, block, 0); break;
    case kSpriteVector: ok = ReadVectorBlock(sprite, block); break;
    case kSpriteSkeleton: ok = ReadSkeletonBlock(sprite, block); break;
    default: break; // no frames
    }
    // Read last, and skipped when the type's block failed, so the first error is the one reported.
    if (ok && nineSlice != 0) ok = ReadNineSlice(sprite, nineSlice);
    return ok;
}

} // namespace

void Sprite_Init()
{
    DeleteSprites();
    FreeNames();
}

// Replaces the whole table. On failure the sprites read before the bad entry stay in their slots,
// the rest are null, and the caller learns of it through false.
bool SPRT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    const uint32_t count = length >= 4 ? GameFile_U32(payload) : 0;
    // Dividing the remaining bytes avoids the overflow that 4 * count could have: a length of 20
    // leaves room for 4 offsets, so a count of 5 fails. The length is tested first, as length - 4
    // would wrap below 4.
    if (length < 4 || count > (length - 4) / 4) {
        GameFile_Malformed("SPRT", "table of %u sprites does not fit in %u bytes", count, length);
        return false;
    }
    SSpriteTable& t = Table();
    DeleteSprites();
    FreeNames();
    // Slots and names are sized together, which keeps their indices parallel even where an entry
    // is empty.
    g_slots.assign(count, nullptr);
    t.names.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t entry = GameFile_U32(payload + 4 + 4 * i);
        // An offset of 0 is an empty slot: it stays null, without a name, and later sprites keep
        // their numbers.
        if (entry == 0) continue;
        auto* sprite = new CSprite();
        const char* name = nullptr;
        if (!CSpriteEntryReader(fileStart, i).Read(sprite, entry, &name)) {
            delete sprite;
            return false;
        }
        // The copy is made before the map insert, because the map keeps the pointer as its key and
        // needs a text that lives as long as the table.
        t.names[i] = CopyName(name);
        t.nameMap.Insert(t.names[i].get(), int32_t(i));
        sprite->m_index = int32_t(i);
        sprite->m_name = t.names[i].get();
        g_slots[i] = sprite;
    }
    return true;
}

// A separate pass after SPRT_Load, which itself makes no textures.
void Sprite_InitTextures()
{
    for (CSprite* sprite : g_slots) {
        if (sprite == nullptr) continue;
        sprite->CreateTextures();
        sprite->BuildFrameEntries();
    }
}

CSprite* Sprite_Get(int32_t index)
{
    // The cast turns a negative index into a large number, so one comparison covers both ends: -1
    // becomes 4294967295 and gives null.
    return uint32_t(index) < g_slots.size() ? g_slots[size_t(index)] : nullptr;
}

bool Sprite_Exists(int32_t index)
{
    return Sprite_Get(index) != nullptr;
}

int32_t Sprite_Find(const char* name)
{
    if (name == nullptr) return -1;
    const int32_t* index = Table().nameMap.Find(name);
    return index != nullptr ? *index : -1;
}

const char* Sprite_GetName(int32_t index)
{
    // The existence test comes first because a deleted slot has no name text.
    return Sprite_Exists(index) ? Table().names[size_t(index)].get() : "<undefined>";
}

int32_t Sprite_Count()
{
    return int32_t(g_slots.size());
}

int32_t Sprite_CountLive()
{
    int32_t live = 0;
    for (const CSprite* sprite : g_slots)
        live += sprite != nullptr ? 1 : 0;
    return live;
}

// Textures are released for the whole table before the first sprite is deleted.
void Sprite_FreeAll()
{
    for (CSprite* sprite : g_slots)
        if (sprite != nullptr) sprite->FreeTextures();
    FreeNames();
    DeleteSprites();
}

int32_t Sprite_GetFrameCount(int32_t index)
{
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return 0;
    // A skeleton's m_numFrames is the constant kSkeletonFrameCount, so the count is asked of the
    // skeleton code instead.
    return sprite->m_type == kSpriteSkeleton ? SkeletonSprite_DefaultFrameCount(sprite) : sprite->m_numFrames;
}

// On false both outputs are left as the caller had them.
bool Sprite_GetPlaybackSpeed(int32_t index, float* speed, int32_t* speedType)
{
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return false;
    *speed = sprite->m_playbackSpeed;
    *speedType = sprite->m_speedType;
    return true;
}

// Frame entries take precedence over the sprite's own textures. A null first entry gives -1 and
// does not fall back to m_textureIds.
int Sprite_GetFirstFrameTextureId(int index)
{
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr || sprite->m_numFrames <= 0) return -1;
    if (!sprite->m_frames.empty()) return sprite->m_frames[0] != nullptr ? sprite->m_frames[0]->textureId : -1;
    return !sprite->m_textureIds.empty() ? sprite->m_textureIds[0] : -1;
}

// Adds a sprite and a name at the same index but leaves the name out of the map, so the caller can
// still withdraw it. Follow with Sprite_Publish or Sprite_GiveUpLastSlot. In a table of 12 the new
// slot is 12, named "__newsprite12".
int32_t Sprite_AppendSlot()
{
    SSpriteTable& t = Table();
    const auto index = int32_t(g_slots.size());
    char name[32];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    t.names.push_back(CopyName(name));
    g_slots.push_back(new CSprite());
    return index;
}

// Meant for a slot that has not been published: the name map is not touched here, and a key in it
// would be left pointing at the freed text.
void Sprite_GiveUpLastSlot()
{
    SSpriteTable& t = Table();
    if (g_slots.empty()) return;
    delete g_slots.back();
    g_slots.pop_back();
    t.names.pop_back();
}

void Sprite_Publish(int32_t index)
{
    SSpriteTable& t = Table();
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return;
    // A slot that was empty in the file or has been deleted has no name text; Sprite_FillSlot can
    // put a sprite there, and it gets a generated name here.
    if (!t.names[size_t(index)]) {
        char name[32];
        std::snprintf(name, sizeof name, "__newsprite%d", index);
        t.names[size_t(index)] = CopyName(name);
    }
    sprite->m_index = index;
    sprite->m_name = t.names[size_t(index)].get();
    // The key is the table's own text, so it stays valid until Sprite_Delete or FreeNames removes
    // it from the map.
    t.nameMap.Insert(sprite->m_name, index);
}

int32_t Sprite_AddEmpty()
{
    const int32_t index = Sprite_AppendSlot();
    Sprite_Publish(index);
    return index;
}

// Returns the sprite already there unchanged, or a new one for an empty slot. It does not grow the
// table, so an index past the end gives null. A new sprite has no name until it is published.
CSprite* Sprite_FillSlot(int32_t index)
{
    if (uint32_t(index) >= g_slots.size()) return nullptr;
    if (g_slots[size_t(index)] == nullptr) g_slots[size_t(index)] = new CSprite();
    return g_slots[size_t(index)];
}

bool Sprite_Delete(int32_t index)
{
    SSpriteTable& t = Table();
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return false;
    // The slot is emptied before the delete, so a look-up made during destruction no longer finds
    // the sprite.
    g_slots[size_t(index)] = nullptr;
    // Two sprites can share a name, and the map may then lead to the other one; its entry must
    // stay. The removal comes before the name is freed, because the map compares and holds that
    // text.
    if (const int32_t* found = t.nameMap.Find(t.names[size_t(index)].get()); found != nullptr && *found == index)
        t.nameMap.Remove(t.names[size_t(index)].get());
    delete sprite;
    // The slot itself remains, so the indices of later sprites do not shift.
    t.names[size_t(index)].reset();
    return true;
}
