// sprite_info_builtins.cpp: see sprite_info_builtins.h. A negative frame names the calling
// instance's image_index (rounded down), so those calls need an instance as self.
#include "draw/sprite_info_builtins.h"

#include "draw/nine_slice.h"
#include "draw/sprite.h"
#include "gfx/texture_builtins.h"
#include "gfx/texture_page_entry.h"
#include "room/instance.h"
#include "sequence/keyframe.h"
#include "sequence/sequence.h"
#include "sequence/struct_init.h"
#include "sequence/track_key.h"
#include "skeleton/sk_data.h"
#include "skeleton/skeleton_sprite.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/real_to_integer.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The frame argument; a negative one is self's image_index, rounded down.
int32_t FrameArgument(CInstance* self, RValue* args)
{
    // A frame of 0 or more is returned without looking at self, so those calls work without an
    // instance. The result is not limited to the sprite's frame count; that is left to the
    // callers.
    const int32_t frame = KVGetInt32(args, 1);
    if (frame >= 0) return frame;
    Function_CheckInstanceContext(self);
    // Floor and truncation differ below zero: an image_index of -0.5 gives -1 here, which Wrap
    // then turns into the last frame, where truncation would give 0. A value of 2.7 gives 2.
    return Real_ToInt32Saturated(std::floor(self->GetImageIndex()));
}

// n wrapped into 0 .. count - 1, negative values counting from the end.
int32_t Wrap(int32_t n, int32_t count)
{
    // With count 4, n = -1 gives -1 % 4 = -1, then -1 + 4 = 3, and 3 % 4 = 3; n = 5 gives 1. The
    // 64-bit step keeps the addition from overflowing for large counts. The count must not be 0,
    // so the caller tests it first.
    return int32_t(((int64_t(n) % count) + count) % count);
}

// The sprite of the first argument; raises when there is none (and then gives null).
const CSprite* SpriteArgument(RValue* args)
{
    const CSprite* sprite = Sprite_Get(KVGetInt32(args, 0));
    if (sprite == nullptr) KVError("Trying to get texture from non-existing sprite.");
    return sprite;
}

// Vector and skeleton sprites are refused, since the answer is read from a bitmap frame's page
// entry. On the early returns the result is left as it came in.
void F_SpriteGetUvs(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    const CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    if (sprite->m_type != kSpriteBitmap) {
        KVError("sprite_get_uvs: not supported for vector sprites");
        return;
    }
    const int32_t frame = FrameArgument(self, args);
    const int32_t count = int32_t(sprite->m_frames.size());
    // A sprite with no frames passes null on, which also keeps Wrap from dividing by zero.
    TexturePageEntry_CreateUVs(&result, count > 0 ? sprite->FrameEntry(Wrap(frame, count)) : nullptr);
}

// Unlike sprite_get_uvs, the frame number goes to GetTexture as it is, without being wrapped here.
void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    const CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    if (sprite->m_type == kSpriteVector || sprite->m_type == kSpriteSkeleton) {
        // The result is set to -1 before the error is raised, so it already holds a defined value
        // if KVError returns.
        result = RValue_MakeReal(-1);
        KVError(sprite->m_type == kSpriteVector ? "sprite_get_texture: not supported for vector sprites"
                                                : "sprite_get_texture: not supported for skeleton based sprites");
        return;
    }
    const int64_t texture = sprite->GetTexture(FrameArgument(self, args));
    // The old result is released before it is overwritten. The handle is then carried as a
    // pointer-kind value, with the integer put straight into ptr, so scripts receive a pointer and
    // not a real.
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    result.kind = VALUE_PTR;
    result.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(texture));
}

// Allocation alone is not enough for a script struct: Struct_InitObject has to run before members
// are added. The structs built for frames, messages, bones and slots all come from here.
KVObjectBase* NewStruct()
{
    KVObjectBase* object = KVObject_Alloc(0, VALUE_UNSET, 0);
    Struct_InitObject(object);
    return object;
}

// Stores a new array (taken over) as a member.
void AddArray(KVObjectBase* owner, const char* name, RefDynamicArrayOfRValue* array)
{
    // The caller fills the array beforehand and must not use its pointer afterwards, because the
    // local value wrapping it is freed at the end.
    RValue value = RValue_MakeArray(array);
    owner->AddRValue(name, &value, RVF_DEFAULT);
    RValue_Free(&value);
}

// One frame's place on its page. A frame that is a whole texture covers it; a frame without
// a page entry reports zeros and texture -1.
KVObjectBase* FrameInfo(const CSprite* sprite, int32_t k)
{
    KVObjectBase* info = NewStruct();
    // The values are positional, so they depend on the member order of TexturePageEntry; the last
    // one is the texture id, where -1 stands for no texture.
    TexturePageEntry whole = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    const TexturePageEntry* e = sprite->FrameEntry(k);
    if (!sprite->HasPageEntries() && sprite->FrameTexture(k) >= 0) {
        const auto w = int16_t(sprite->m_width), h = int16_t(sprite->m_height);
        // A 64 by 32 sprite whose frame is texture 5 reports x and y 0, w, crop_width and
        // original_width 64, the matching heights 32, and texture 5.
        whole = {0, 0, w, h, 0, 0, w, h, w, h, int16_t(sprite->FrameTexture(k))};
    }
    // The fallback points at a local, which is fine because its numbers are read out before the
    // function returns. A real page entry takes precedence over it.
    if (e == nullptr) e = &whole;
    info->AddReal("x", e->sourceX, RVF_DEFAULT);
    info->AddReal("y", e->sourceY, RVF_DEFAULT);
    info->AddReal("w", e->sourceWidth, RVF_DEFAULT);
    info->AddReal("h", e->sourceHeight, RVF_DEFAULT);
    info->AddReal("x_offset", e->xOffset, RVF_DEFAULT);
    info->AddReal("y_offset", e->yOffset, RVF_DEFAULT);
    info->AddReal("crop_width", e->cropWidth, RVF_DEFAULT);
    info->AddReal("crop_height", e->cropHeight, RVF_DEFAULT);
    info->AddReal("original_width", e->untrimmedWidth, RVF_DEFAULT);
    info->AddReal("original_height", e->untrimmedHeight, RVF_DEFAULT);
    info->AddReal("texture", e->textureId, RVF_DEFAULT);
    return info;
}

void AddFrames(KVObjectBase* info, const CSprite* sprite)
{
    auto* frames = new RefDynamicArrayOfRValue();
    // The frame count comes from whichever list the sprite uses: page entries, or whole textures
    // when it has none. FrameInfo makes the same distinction for each frame.
    const int32_t count = sprite->HasPageEntries() ? int32_t(sprite->m_frames.size())
                                                   : int32_t(sprite->m_textureIds.size());
    frames->Resize(count);
    for (int32_t k = 0; k < count; ++k) {
        KVObjectBase* frame = FrameInfo(sprite, k);
        *frames->Element(k) = RValue_MakeObject(frame);
        // The element is written directly into the array's storage, so the collector is told here
        // that the array now refers to the new struct.
        GC_WriteBarrier(frames, frame);
    }
    AddArray(info, "frames", frames);
}

// An array of `count` structs, made by `fill` for each index.
template <class F> void AddStructs(KVObjectBase* info, const char* name, size_t count, F fill)
{
    auto* items = new RefDynamicArrayOfRValue();
    items->Resize(int32_t(count));
    for (size_t i = 0; i < count; ++i) {
        KVObjectBase* item = NewStruct();
        // The struct gets its members before it is stored in the array. With a count of 0, fill is
        // not called and the member is an empty array, which callers with optional data rely on.
        fill(item, i);
        *items->Element(int32_t(i)) = RValue_MakeObject(item);
        GC_WriteBarrier(items, item);
    }
    AddArray(info, name, items);
}

// "messages": every message of the sequence's message keyframes, keyframes in order; only
// when it has message keyframes.
void AddMessages(KVObjectBase* info, const CSequence* sequence)
{
    const CKeyFrameStore<CMessageEventKey*>* store = sequence->m_messageEventKeyframes;
    if (store == nullptr || store->m_count == 0) return;
    // The messages are gathered first because the array needs its final size before it is filled.
    // A keyframe at frame 10 with two messages gives two entries, both with frame 10. The text
    // pointers are borrowed from the keys, so the sequence must stay unchanged until the structs
    // are built.
    std::vector<std::pair<float, const char*>> messages;
    for (int32_t k = 0; k < store->m_count; ++k) {
        const Keyframe<CMessageEventKey*>* keyframe = store->At(k);
        const CMessageEventKey* key = keyframe->GetFirstKey();
        // Keyframes without a key are skipped, as are null messages. If nothing is left,
        // "messages" is still added, as an empty array.
        if (key == nullptr) continue;
        for (int32_t m = 0; m < key->m_eventCount; ++m)
            if (key->m_events[m] != nullptr) messages.emplace_back(keyframe->m_frame, key->m_events[m]);
    }
    AddStructs(info, "messages", messages.size(), [&](KVObjectBase* item, size_t i) {
        item->AddReal("frame", messages[i].first, RVF_DEFAULT);
        item->AddString("message", messages[i].second, RVF_DEFAULT);
    });
}

// "frame_info": the keyframes of the sprite-frames track heading the sprite's own sequence;
// only when it has that track.
void AddFrameInfo(KVObjectBase* info, int32_t index)
{
    const CKeyFrameStore<CSpriteFramesTrackKey*>* store = Sprite_GetFrameKeyStore(index);
    if (store == nullptr) return;
    // There is one struct per keyframe, so entry i matches keyframe i. A keyframe without a key is
    // not skipped, as it is for messages, but reports image_index 0.
    AddStructs(info, "frame_info", size_t(store->m_count), [&](KVObjectBase* item, size_t i) {
        const Keyframe<CSpriteFramesTrackKey*>* keyframe = store->At(int32_t(i));
        const CSpriteFramesTrackKey* key = keyframe->GetFirstKey();
        item->AddReal("frame", keyframe->m_frame, RVF_DEFAULT);
        item->AddReal("duration", keyframe->m_length, RVF_DEFAULT);
        item->AddReal("image_index", key != nullptr ? key->m_imageIndex : 0, RVF_DEFAULT);
    });
}

void AddStrings(KVObjectBase* info, const char* name, const std::vector<const std::string*>& texts)
{
    auto* items = new RefDynamicArrayOfRValue();
    items->Resize(int32_t(texts.size()));
    // The vector holds pointers to strings owned elsewhere, here the skeleton data, so they must
    // outlive this call. Resizing beforehand gives each text its own element.
    for (size_t i = 0; i < texts.size(); ++i)
        RValue_SetString(items->Element(int32_t(i)), texts[i]->c_str());
    AddArray(info, name, items);
}

// The atlas pages, animations, skins, bones and slots of a skeleton sprite. The runtime has no
// shearing and one transform mode (0, normal), and its pages are never premultiplied.
void AddSkeleton(KVObjectBase* info, const CSkeletonSprite* skeleton)
{
    // A missing skeleton gives null data and no pages, and the code below then runs with empty
    // lists. Scripts still find atlas_textures, skin_names, bones and slots, as empty arrays, but
    // num_atlas and animation_names are left out.
    const SkSkeletonData* data = skeleton != nullptr ? skeleton->SkeletonData() : nullptr;
    const int pages = skeleton != nullptr ? skeleton->GetAtlasPageCount() : 0;
    if (data != nullptr) info->AddReal("num_atlas", pages, RVF_DEFAULT);
    std::vector<double> textures;
    for (int page = 0; page < pages; ++page)
        textures.push_back(skeleton->GetAtlasPageTexture(page));
    RValue pageArray = RValue_MakeUndefined();
    Array_CreateReals(&pageArray, int(textures.size()), textures.data());
    info->AddRValue("atlas_textures", &pageArray, RVF_DEFAULT);
    RValue_Free(&pageArray);
    info->AddBool("premultiplied", false, RVF_DEFAULT);
    std::vector<const std::string*> names;
    if (data != nullptr) {
        for (const SkAnimation& animation : data->animations)
            names.push_back(&animation.name);
        AddStrings(info, "animation_names", names);
        // The same vector serves both lists, so it is emptied here or the animation names would
        // appear among the skins.
        names.clear();
        for (const std::unique_ptr<SkSkin>& skin : data->skins)
            names.push_back(&skin->name);
    }
    // This stands outside the test for data so that skin_names exists in either case.
    AddStrings(info, "skin_names", names);
    // The counts are 0 without data, which is what keeps the two lambdas below from dereferencing
    // a null pointer.
    const size_t bones = data != nullptr ? data->bones.size() : 0, slots = data != nullptr ? data->slots.size() : 0;
    AddStructs(info, "bones", bones, [&](KVObjectBase* item, size_t i) {
        const SkBoneData& bone = data->bones[i];
        // A parent is given by name, not index. A root bone still has the member, set to
        // undefined, so a script can read it without checking that it exists.
        if (bone.parent != nullptr) {
            item->AddString("parent", bone.parent->name.c_str(), RVF_DEFAULT);
        } else {
            const RValue none = RValue_MakeUndefined();
            item->AddRValue("parent", &none, RVF_DEFAULT);
        }
        item->AddString("name", bone.name.c_str(), RVF_DEFAULT);
        item->AddReal("index", bone.index, RVF_DEFAULT);
        item->AddReal("length", bone.length, RVF_DEFAULT);
        item->AddReal("x", bone.x, RVF_DEFAULT);
        item->AddReal("y", bone.y, RVF_DEFAULT);
        item->AddReal("rotation", bone.rotation, RVF_DEFAULT);
        item->AddReal("scale_x", bone.scaleX, RVF_DEFAULT);
        item->AddReal("scale_y", bone.scaleY, RVF_DEFAULT);
        item->AddReal("shear_x", 0, RVF_DEFAULT);
        item->AddReal("shear_y", 0, RVF_DEFAULT);
        item->AddReal("transform_mode", 0, RVF_DEFAULT);
    });
    AddStructs(info, "slots", slots, [&](KVObjectBase* item, size_t i) {
        const SkSlotData& slot = data->slots[i];
        item->AddString("name", slot.name.c_str(), RVF_DEFAULT);
        item->AddReal("index", slot.index, RVF_DEFAULT);
        item->AddString("bone", slot.boneData != nullptr ? slot.boneData->name.c_str() : "(none)", RVF_DEFAULT);
        item->AddString("attachment", slot.attachmentName.c_str(), RVF_DEFAULT);
        item->AddReal("red", slot.colour.r, RVF_DEFAULT);
        item->AddReal("green", slot.colour.g, RVF_DEFAULT);
        item->AddReal("blue", slot.colour.b, RVF_DEFAULT);
        item->AddReal("alpha", slot.colour.a, RVF_DEFAULT);
        item->AddReal("blend_mode", slot.blendMode, RVF_DEFAULT);
        // This returns from the lambda for one slot, not from AddSkeleton. The dark members exist
        // just on slots with a dark colour, so any member meant for all slots has to be added
        // above this line.
        if (!slot.hasDarkColour) return;
        item->AddReal("dark_red", slot.darkColour.r, RVF_DEFAULT);
        item->AddReal("dark_green", slot.darkColour.g, RVF_DEFAULT);
        item->AddReal("dark_blue", slot.darkColour.b, RVF_DEFAULT);
        item->AddReal("dark_alpha", slot.darkColour.a, RVF_DEFAULT);
    });
}

// An unknown sprite raises no error here, unlike in the other two built-ins: the result is left as
// it was.
void F_SpriteGetInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const int32_t index = KVGetInt32(args, 0);
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return;
    KVObjectBase* info = NewStruct();
    RValue_Free(&result);
    // The struct becomes the result before it is filled, so the helpers below add to an object
    // that the result already refers to.
    result = RValue_MakeObject(info);
    info->AddReal("width", sprite->m_width, RVF_DEFAULT);
    info->AddReal("height", sprite->m_height, RVF_DEFAULT);
    info->AddReal("xoffset", sprite->m_xOrigin, RVF_DEFAULT);
    info->AddReal("yoffset", sprite->m_yOrigin, RVF_DEFAULT);
    info->AddBool("transparent", sprite->m_transparent, RVF_DEFAULT);
    info->AddBool("smooth", sprite->m_smooth, RVF_DEFAULT);
    info->AddBool("preload", sprite->m_preload, RVF_DEFAULT);
    info->AddReal("type", sprite->m_type, RVF_DEFAULT);
    info->AddReal("bbox_left", sprite->m_bboxLeft, RVF_DEFAULT);
    info->AddReal("bbox_top", sprite->m_bboxTop, RVF_DEFAULT);
    info->AddReal("bbox_right", sprite->m_bboxRight, RVF_DEFAULT);
    info->AddReal("bbox_bottom", sprite->m_bboxBottom, RVF_DEFAULT);
    info->AddString("name", sprite->m_name != nullptr ? sprite->m_name : "", RVF_DEFAULT);
    // Skeleton sprites report a fixed constant, since their m_numFrames is not used for this.
    info->AddReal("num_subimages", sprite->m_type == kSpriteSkeleton ? kSkeletonFrameCount : sprite->m_numFrames,
                  RVF_DEFAULT);
    const CSequence* sequence = sprite->m_sequence;
    // Without a sequence both speed members are -1, so scripts can tell this from a speed of 0.
    info->AddReal("frame_speed", sequence != nullptr ? double(sequence->m_playbackSpeed) : -1.0, RVF_DEFAULT);
    info->AddReal("frame_type", sequence != nullptr ? sequence->m_playbackSpeedType : -1, RVF_DEFAULT);
    info->AddBool("use_mask", sprite->m_useMask, RVF_DEFAULT);
    info->AddBool("rotated_bounds", sprite->m_rotatedBounds, RVF_DEFAULT);
    // Masks built at run time are counted first; the count stored with the sprite is used when
    // there are none. GetMaskData prefers them in the same order.
    info->AddReal("num_masks", !sprite->m_masks.empty() ? double(sprite->m_masks.size()) : sprite->m_storedMaskCount,
                  RVF_DEFAULT);
    // The type decides which extra members appear: "frames" for bitmap sprites, the atlas and bone
    // data for skeletons, and neither for vector sprites.
    if (sprite->m_type == kSpriteBitmap) AddFrames(info, sprite);
    if (sprite->m_type == kSpriteSkeleton) AddSkeleton(info, sprite->m_skeleton);
    if (sprite->m_nineSlice != nullptr) {
        info->AddObject("nineslice", sprite->m_nineSlice, RVF_DEFAULT);
    } else {
        // The member is present even without nine-slice data, as undefined.
        const RValue none = RValue_MakeUndefined();
        info->AddRValue("nineslice", &none, RVF_DEFAULT);
    }
    if (sequence != nullptr) {
        AddMessages(info, sequence);
        AddFrameInfo(info, index);
    }
}

} // namespace

void SpriteInfo_RegisterBuiltins()
{
    // The first number is the argument count, which each function checks again through
    // KVCheckArgCount, so the two have to be changed together.
    Function_Add("sprite_get_info", F_SpriteGetInfo, 1, 1);
    Function_Add("sprite_get_uvs", F_SpriteGetUvs, 2, 1);
    Function_Add("sprite_get_texture", F_SpriteGetTexture, 2, 1);
}
