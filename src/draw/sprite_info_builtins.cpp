// sprite_info_builtins.cpp: see sprite_info_builtins.h. A negative frame names the calling
// instance's image_index (rounded down), so those calls need an instance as self.
#include "draw/sprite_info_builtins.h"

#include "draw/nine_slice.h"
#include "draw/sprite.h"
#include "gfx/texture_builtins.h"
#include "gfx/texture_page_entry.h"
#include "room/instance.h"
#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/real_to_integer.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <cmath>

namespace {

// The frame argument; a negative one is self's image_index, rounded down.
int32_t FrameArgument(CInstance* self, RValue* args)
{
    const int32_t frame = KVGetInt32(args, 1);
    if (frame >= 0) return frame;
    Function_CheckInstanceContext(self);
    return Real_ToInt32Saturated(std::floor(self->GetImageIndex()));
}

// n wrapped into 0 .. count - 1, negative values counting from the end.
int32_t Wrap(int32_t n, int32_t count)
{
    return int32_t(((int64_t(n) % count) + count) % count);
}

// The sprite of the first argument; raises when there is none (and then gives null).
const CSprite* SpriteArgument(RValue* args)
{
    const CSprite* sprite = Sprite_Get(KVGetInt32(args, 0));
    if (sprite == nullptr) KVError("Trying to get texture from non-existing sprite.");
    return sprite;
}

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
    TexturePageEntry_CreateUVs(&result, count > 0 ? sprite->FrameEntry(Wrap(frame, count)) : nullptr);
}

void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 2)) return;
    const CSprite* sprite = SpriteArgument(args);
    if (sprite == nullptr) return;
    if (sprite->m_type == kSpriteVector || sprite->m_type == kSpriteSkeleton) {
        result = RValue_MakeReal(-1);
        KVError(sprite->m_type == kSpriteVector ? "sprite_get_texture: not supported for vector sprites"
                                                : "sprite_get_texture: not supported for skeleton based sprites");
        return;
    }
    const int64_t texture = sprite->GetTexture(FrameArgument(self, args));
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    result.kind = VALUE_PTR;
    result.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(texture));
}

KVObjectBase* NewStruct()
{
    KVObjectBase* object = KVObject_Alloc(0, VALUE_UNSET, 0);
    Struct_InitObject(object);
    return object;
}

// Stores a new array (taken over) as a member.
void AddArray(KVObjectBase* owner, const char* name, RefDynamicArrayOfRValue* array)
{
    RValue value = RValue_MakeArray(array);
    owner->AddRValue(name, &value, RVF_DEFAULT);
    RValue_Free(&value);
}

// One frame's place on its page. A frame that is a whole texture covers it; a frame without
// a page entry reports zeros and texture -1.
KVObjectBase* FrameInfo(const CSprite* sprite, int32_t k)
{
    KVObjectBase* info = NewStruct();
    TexturePageEntry whole = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    const TexturePageEntry* e = sprite->FrameEntry(k);
    if (!sprite->HasPageEntries() && sprite->FrameTexture(k) >= 0) {
        const auto w = int16_t(sprite->m_width), h = int16_t(sprite->m_height);
        whole = {0, 0, w, h, 0, 0, w, h, w, h, int16_t(sprite->FrameTexture(k))};
    }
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
    const int32_t count = sprite->HasPageEntries() ? int32_t(sprite->m_frames.size())
                                                   : int32_t(sprite->m_textureIds.size());
    frames->Resize(count);
    for (int32_t k = 0; k < count; ++k) {
        KVObjectBase* frame = FrameInfo(sprite, k);
        *frames->Element(k) = RValue_MakeObject(frame);
        GC_WriteBarrier(frames, frame);
    }
    AddArray(info, "frames", frames);
}

void F_SpriteGetInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const CSprite* sprite = Sprite_Get(KVGetInt32(args, 0));
    if (sprite == nullptr) return;
    KVObjectBase* info = NewStruct();
    RValue_Free(&result);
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
    info->AddReal("num_subimages", sprite->m_type == kSpriteSkeleton ? kSkeletonFrameCount : sprite->m_numFrames,
                  RVF_DEFAULT);
    // The playback of a sequence of the sprite's own: no sprite carries one yet.
    info->AddReal("frame_speed", -1, RVF_DEFAULT);
    info->AddReal("frame_type", -1, RVF_DEFAULT);
    info->AddBool("use_mask", sprite->m_useMask, RVF_DEFAULT);
    info->AddBool("rotated_bounds", sprite->m_rotatedBounds, RVF_DEFAULT);
    info->AddReal("num_masks", !sprite->m_masks.empty() ? double(sprite->m_masks.size()) : sprite->m_storedMaskCount,
                  RVF_DEFAULT);
    if (sprite->m_type == kSpriteBitmap) AddFrames(info, sprite);
    if (sprite->m_nineSlice != nullptr) {
        info->AddObject("nineslice", sprite->m_nineSlice, RVF_DEFAULT);
    } else {
        const RValue none = RValue_MakeUndefined();
        info->AddRValue("nineslice", &none, RVF_DEFAULT);
    }
}

} // namespace

void SpriteInfo_RegisterBuiltins()
{
    Function_Add("sprite_get_info", F_SpriteGetInfo, 1, 1);
    Function_Add("sprite_get_uvs", F_SpriteGetUvs, 2, 1);
    Function_Add("sprite_get_texture", F_SpriteGetTexture, 2, 1);
}
