// texture_group_builtins.cpp: see texture_group_builtins.h. None of these raises but the
// group list rows on a wrong count; every other miss writes one line on g_DebugConsole and
// answers the row's default.
#include "runtime/texture_group_builtins.h"

#include "draw/sprite.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_group.h"
#include "gfx/texture_load_manager.h"
#include "gfx/texture_page_entry.h"
#include "gfx/vertex_builder.h"
#include "platform/console.h"
#include "runtime/debug_builtins.h"
#include "runtime/game_file.h"
#include "skeleton/skeleton_sprite.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/debug_overlay.h"
#include "vm/vm_error.h"

namespace {

// The texture of a sprite's frame k: its page entry's texture, or its whole texture; -1.
int FrameTextureId(const CSprite* sprite, int32_t k)
{
    if (!sprite->HasPageEntries()) return sprite->FrameTexture(k);
    const TexturePageEntry* entry = sprite->FrameEntry(k);
    return entry != nullptr ? entry->textureId : -1;
}

// Makes the same HasPageEntries choice as FrameTextureId, so an index below this count always
// refers to the list that function reads. The two must change together.
int32_t FrameTextureCount(const CSprite* sprite)
{
    return sprite->HasPageEntries() ? int32_t(sprite->m_frames.size()) : int32_t(sprite->m_textureIds.size());
}

// Makes one texture GPU-ready when it is there to draw with (asking for its load when it is
// not); true when it was uploaded.
bool PrefetchTexture(int id)
{
    const KVTexture* r = Texture_GetForDraw(id, true, true, false, false);
    // A record that borrows a fallback is left alone and reported as not uploaded, so callers do
    // not refresh a group's status on its account.
    if (r == nullptr || r->borrowsFallback != 0 || r->device == nullptr) return false;
    GR_D3D_PrefetchTexture(r->device);
    return true;
}

// Looks the record up with Texture_GetEntry instead of Texture_GetForDraw, so that flushing a
// texture does not ask for its load.
void FlushTexture(int id)
{
    const KVTexture* r = Texture_GetEntry(id);
    if (r != nullptr && r->borrowsFallback == 0) GR_D3D_FlushTexture(r->device);
}

// A plain query: unlike PrefetchTexture it starts no load. The device pointer has to be tested
// before its flags are read.
bool TextureReady(int id)
{
    const KVTexture* r = Texture_GetEntry(id);
    return r != nullptr && r->borrowsFallback == 0 && r->device != nullptr &&
           (r->device->flags & kTexGpuReady) != 0;
}

// What one sprite of the prefetch and flush rows asks the textures to do. `form` prefixes
// the lines: the row's own name, which the array forms log under.
enum class ESpriteTextures
{
    Prefetch,
    Flush
};

// A skeleton sprite's atlas pages, in page order.
void SkeletonPageTextures(const char* form, int32_t index, const CSprite* sprite, ESpriteTextures what)
{
    const CSkeletonSprite* skeleton = sprite->m_skeleton;
    // Both the skeleton object and its data must exist before the atlas is asked for its page
    // count.
    if (skeleton == nullptr || skeleton->SkeletonData() == nullptr) {
        g_DebugConsole->Output("%s: spine sprite does not have skeleton (sprite id %d)\n", form, index);
        return;
    }
    for (int page = 0; page < skeleton->GetAtlasPageCount(); ++page) {
        const int id = skeleton->GetAtlasPageTexture(page);
        // An invalid page is reported and passed over; the pages after it are still handled.
        if (id == -1) {
            g_DebugConsole->Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", form, index);
        } else if (what == ESpriteTextures::Flush) {
            FlushTexture(id);
        } else if (PrefetchTexture(id)) {
            // Each uploaded page refreshes the status for itself, whereas the bitmap path in
            // SpriteTextures does so once after its loop.
            TextureGroup_UpdateStatusForTexture(id);
        }
    }
}

// 0 for a bitmap sprite and for one that does not exist, -1 for the other kinds.
int32_t SpriteTextures(const char* form, int32_t index, ESpriteTextures what)
{
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) {
        g_DebugConsole->Output("%s: Sprite id %d not found\n", form, index);
        return 0;
    }
    if (sprite->m_type == kSpriteVector) {
        g_DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", form, index);
        return -1;
    }
    if (sprite->m_type == kSpriteSkeleton) {
        SkeletonPageTextures(form, index, sprite, what);
        // The answer is -1 even when every atlas page was handled, so for a skeleton sprite it
        // does not signal a failure.
        return -1;
    }
    // Remembers the last frame texture that was uploaded, so the group status is refreshed once
    // per sprite and not per frame. If textures 5 and 6 upload and 7 does not, the refresh uses 6.
    // A flush never sets it and so refreshes no status.
    int lastUploaded = -1;
    for (int32_t k = 0; k < FrameTextureCount(sprite); ++k) {
        const int id = FrameTextureId(sprite, k);
        if (what == ESpriteTextures::Flush)
            FlushTexture(id);
        else if (PrefetchTexture(id))
            lastUploaded = id;
    }
    if (lastUploaded >= 0) TextureGroup_UpdateStatusForTexture(lastUploaded);
    return 0;
}

void F_SpritePrefetch(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without an argument the result is left as the caller set it.
    if (argc < 1) return;
    result = RValue_MakeReal(SpriteTextures("sprite_prefetch", KVGetInt32(args, 0), ESpriteTextures::Prefetch));
}

void F_SpriteFlush(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const int32_t index = KVGetInt32(args, 0);
    // Pending vertices go out before the textures they may draw with are dropped. A sprite that
    // does not exist has nothing to drop, so the batch is not broken for it.
    if (Sprite_Exists(index)) VertexBuilder_Flush();
    result = RValue_MakeReal(SpriteTextures("sprite_flush", index, ESpriteTextures::Flush));
}

// The array forms: every element is one sprite; vector and missing sprites are reported and
// passed over. -1 only for an argument that is no usable array.
int32_t SpriteTexturesOfArray(const char* form, int argc, RValue* args, ESpriteTextures what)
{
    if (argc < 1 || RValue_Kind(args[0]) != VALUE_ARRAY) {
        g_DebugConsole->Output("%s: parameter should be array of sprite indices\n", form);
        return -1;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    // An empty array may lack item storage: it passes, the loop does nothing and the answer is 0.
    // A positive length without storage is refused, since Element would have nothing to read.
    if (array == nullptr || (array->m_length > 0 && array->m_items == nullptr)) {
        g_DebugConsole->Output("%s: array parameter invalid\n", form);
        return -1;
    }
    // One flush ahead of the loop serves all elements, because the loop itself queues no geometry.
    if (what == ESpriteTextures::Flush) VertexBuilder_Flush();
    for (int32_t i = 0; i < array->m_length; ++i)
        SpriteTextures(form, RValue_ToInt32(array->Element(i)), what);
    return 0;
}

void F_SpritePrefetchMulti(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(SpriteTexturesOfArray("sprite_prefetch_multi", argc, args, ESpriteTextures::Prefetch));
}

void F_SpriteFlushMulti(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(SpriteTexturesOfArray("sprite_flush_multi", argc, args, ESpriteTextures::Flush));
}

// Testing the count first means args[0] is not read when no argument was given; callers then take
// their non-string path or return.
bool IsString(int argc, RValue* args)
{
    return argc >= 1 && RValue_Kind(args[0]) == VALUE_STRING;
}

// The group a string argument names; logs "<row>(): Texture group <name> not found" when none.
TextureGroup* NamedGroup(const char* row, RValue* args, int* index)
{
    // `index` receives the group's position for callers that pass it on to the status or load
    // functions; texture_is_ready needs only the group and passes null.
    const char* name = KVGetString(args, 0);
    TextureGroup* group = TextureGroup_FindByName(name, index);
    if (group == nullptr) g_DebugConsole->Output("%s(): Texture group %s not found\n", row, name);
    return group;
}

void F_TexturePrefetch(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This stays the answer on every path, also after a successful upload, so a script cannot tell
    // success from the result.
    result = RValue_MakeReal(-1);
    if (argc < 1) return;
    if (!IsString(argc, args)) {
        const int id = KVGetInt32(args, 0);
        // A single texture refreshes its group's status only when it was really uploaded. The
        // named-group path below refreshes once after its loop, whatever the single uploads
        // answered.
        if (PrefetchTexture(id)) TextureGroup_UpdateStatusForTexture(id);
        return;
    }
    int index = -1;
    const TextureGroup* group = NamedGroup("texture_prefetch", args, &index);
    if (group == nullptr) return;
    for (int32_t id : group->textures)
        PrefetchTexture(id);
    TextureGroup_UpdateStatus(index);
}

void F_TextureFlush(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc < 1) return;
    TextureLoadManager* manager = g_TextureLoadManager;
    if (!IsString(argc, args)) {
        const int id = KVGetInt32(args, 0);
        // The queued load is cancelled before the flush, so that it does not bring the texture
        // back afterwards. The group path keeps the same order.
        if (manager != nullptr) manager->CancelTextureLoad(id, false);
        FlushTexture(id);
        return;
    }
    int index = -1;
    const TextureGroup* group = NamedGroup("texture_flush", args, &index);
    if (group == nullptr) return;
    if (manager != nullptr) manager->CancelGroupLoad(index, true);
    for (int32_t id : group->textures)
        FlushTexture(id);
}

void F_TextureIsReady(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The default for a missing argument, an unknown group and a group with any texture not ready.
    result = RValue_MakeReal(0);
    if (argc < 1) return;
    if (!IsString(argc, args)) {
        result = RValue_MakeReal(TextureReady(KVGetInt32(args, 0)) ? 1 : 0);
        return;
    }
    const TextureGroup* group = NamedGroup("texture_is_ready", args, nullptr);
    if (group == nullptr) return;
    // The first texture that is not ready ends the check with 0. With textures 4 and 9, of which
    // only 4 is ready, the answer is 0; a group without textures answers 1.
    for (int32_t id : group->textures)
        if (!TextureReady(id)) return;
    result = RValue_MakeReal(1);
}

// The values index kRows in F_TextureGroupGetList, so their order has to match the order of the
// names there.
enum class EGroupList
{
    Textures,
    Sprites,
    Fonts,
    Tilesets
};

// A new array of one of a group's lists; empty for a name that names no group.
template <EGroupList List> void F_TextureGroupGetList(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static constexpr const char* kRows[] = {"texturegroup_get_textures", "texturegroup_get_sprites",
                                            "texturegroup_get_fonts", "texturegroup_get_tilesets"};
    if (argc != 1) {
        // After the error is raised the function returns without an array, leaving the result
        // untouched, unlike the unknown-name case.
        KVError("%s() - needs the name of the texture group", kRows[int(List)]);
        return;
    }
    std::vector<int32_t> ids;
    if (const TextureGroup* g = TextureGroup_FindByName(KVGetString(args, 0), nullptr)) {
        // Sprites, fonts and tilesets are kept as packed 4-byte numbers that are decoded one at a
        // time, while the textures are already a vector and can be copied whole.
        const auto chunkList = [&ids](const uint8_t* list, int32_t count) {
            for (int32_t i = 0; i < count; ++i)
                ids.push_back(GameFile_I32(list + 4 * i));
        };
        switch (List) {
        case EGroupList::Textures:
            ids = g->textures;
            break;
        case EGroupList::Sprites:
            chunkList(g->sprites, g->spriteCount);
            break;
        case EGroupList::Fonts:
            chunkList(g->fonts, g->fontCount);
            break;
        case EGroupList::Tilesets:
            chunkList(g->tilesets, g->tilesetCount);
            break;
        }
    }
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(int32_t(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        *array->Element(int32_t(i)) = RValue_MakeReal(ids[i]);
    // The result's previous value is released before it is overwritten with the new array.
    RValue_Free(&result);
    result = RValue_MakeArray(array);
}

// 0 when the group's load was started (or, loading synchronously, finished); -1 when it was
// refused: no such group, already loaded, or a like request already queued.
void F_TextureGroupLoad(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    TextureLoadManager* manager = g_TextureLoadManager;
    if (!IsString(argc, args) || manager == nullptr) return;
    int index = -1;
    if (NamedGroup("texturegroup_load", args, &index) == nullptr) return;
    // IsString has already shown that there is at least one argument, so a count other than 1
    // means args[1] exists. With the name alone, prefetching is on.
    const bool prefetch = argc == 1 || KVGetBool(args, 1);
    // Taken before the call because LoadGroup also answers false for a load it has only queued. A
    // count going from 2 to 3 then shows that the request was accepted and gives 0; if it stays at
    // 2 the answer is -1.
    const int32_t queuedBefore = manager->m_groupCount;
    const bool loaded = manager->LoadGroup(index, prefetch, manager->m_asynchronous);
    if (loaded || manager->m_groupCount > queuedBefore) result = RValue_MakeReal(0);
}

void F_TextureGroupUnload(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    TextureLoadManager* manager = g_TextureLoadManager;
    if (!IsString(argc, args) || manager == nullptr) return;
    int index = -1;
    if (NamedGroup("texturegroup_unload", args, &index) == nullptr) return;
    // Zero is answered only when the manager reports that it unloaded the group; an unknown name
    // or a refusal keeps -1.
    if (manager->UnloadGroup(index)) result = RValue_MakeReal(0);
}

void F_TextureGroupGetStatus(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!IsString(argc, args)) return;
    int index = -1;
    if (NamedGroup("texturegroup_get_status", args, &index) == nullptr) return;
    // The -1 set above stands for a missing or non-string argument and for an unknown name;
    // otherwise the status passes through unchanged.
    result = RValue_MakeReal(TextureGroup_GetStatus(index));
}

// (explicit, [debug], [fallback sprite]), each only when given.
void F_TextureGroupSetMode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    TextureLoadManager* manager = g_TextureLoadManager;
    if (manager == nullptr) return;
    // The script says whether loading is explicit, while the manager stores the opposite: true
    // clears m_implicit.
    if (argc >= 1) manager->m_implicit = !KVGetBool(args, 0);
    if (argc >= 2) {
        manager->m_debug = KVGetBool(args, 1);
        // The overlay flags are assigned and not merged, so other flags that were set are replaced
        // in both cases.
        g_DebugDisplayFlags = manager->m_debug ? kOverlayTextureGroups : 0;
    }
    if (argc >= 3) {
        int32_t sprite = KVGetInt32(args, 2);
        if (!Sprite_Exists(sprite)) {
            g_DebugConsole->Output(
                "texturegroup_mode: Specified sprite %d does not exist, switching back to default\n", sprite);
            // The missing sprite is turned into -1 and still stored, so an earlier fallback choice
            // does not survive a wrong index.
            sprite = -1;
        }
        manager->m_fallbackSprite = sprite;
    }
}

void F_TextureDebugMessages(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // Setting the level is the only effect; the answer is -1 with or without an argument.
    if (argc >= 1) g_TextureDebugLevel = KVGetInt32(args, 0);
}

} // namespace

void TextureGroup_RegisterSpriteRows()
{
    Function_Add("sprite_prefetch", F_SpritePrefetch, 1);
    Function_Add("sprite_prefetch_multi", F_SpritePrefetchMulti, 1);
    Function_Add("sprite_flush", F_SpriteFlush, 1);
    Function_Add("sprite_flush_multi", F_SpriteFlushMulti, 1);
}

void TextureGroup_RegisterBuiltins()
{
    Function_Add("texture_prefetch", F_TexturePrefetch, 1);
    Function_Add("texture_flush", F_TextureFlush, 1);
    Function_Add("texture_is_ready", F_TextureIsReady, 1);
    Function_Add("texturegroup_get_textures", F_TextureGroupGetList<EGroupList::Textures>, 1);
    Function_Add("texturegroup_get_sprites", F_TextureGroupGetList<EGroupList::Sprites>, 1);
    Function_Add("texturegroup_get_fonts", F_TextureGroupGetList<EGroupList::Fonts>, 1);
    Function_Add("texturegroup_get_tilesets", F_TextureGroupGetList<EGroupList::Tilesets>, 1);
    // The two rows with optional arguments register -1 in place of a count, and their functions
    // test argc themselves.
    Function_Add("texturegroup_load", F_TextureGroupLoad, -1);
    Function_Add("texturegroup_unload", F_TextureGroupUnload, 1);
    Function_Add("texturegroup_get_status", F_TextureGroupGetStatus, 1);
    Function_Add("texturegroup_set_mode", F_TextureGroupSetMode, -1);
    Function_Add("texture_debug_messages", F_TextureDebugMessages, 1);
}
