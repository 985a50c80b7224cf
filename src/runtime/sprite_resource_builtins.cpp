// sprite_resource_builtins.cpp: see sprite_resource_builtins.h. A missing sprite answers -1
// (or "<undefined>", or 0 for sprite_exists) and changes do nothing; editing built-ins refuse
// vector and skeleton sprites with a runtime error. Handlers read only the arguments a call
// passed: a call short of arguments is treated as naming no sprite.
#include "runtime/sprite_resource_builtins.h"

#include "draw/nine_slice.h"
#include "draw/sprite.h"
#include "gfx/bitmap32.h"
#include "gfx/png_write.h"
#include "gfx/surface.h"
#include "gfx/tbitmap.h"
#include "platform/console.h"
#include "runtime/texture_group_builtins.h"
#include "sequence/sequence.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The sprite named by argument 0, or null; also null when the call passed fewer than
// `want` arguments.
CSprite* SpriteArgument(int argc, RValue* args, int want = 1)
{
    // A short call looks like an unknown sprite to the caller. The separate test for one argument
    // keeps args[0] unread in an empty call even if `want` were given as 0.
    return argc >= want && argc >= 1 ? Sprite_Get(KVGetInt32(args, 0)) : nullptr;
}

// Flags given as numbers count as set above 0.
bool Flag(RValue* args, int index)
{
    // 0.5 and 1 count as set, 0 and -1 do not.
    return KVGetReal(args, index) > 0.0;
}

// Prints the id the script passed, or -1 when there is no argument to read it from. It only logs;
// the caller still decides the result and whether to stop.
void LogNotFound(int argc, RValue* args)
{
    g_DebugConsole->Output("Sprite id %d not found\n", argc >= 1 ? KVGetInt32(args, 0) : -1);
}

// One body serves the plain integer fields. The member pointer is a template argument, so each
// table row gets a function of its own with the handler signature. For an origin, the -1 of a
// missing sprite can also be a real value.
template <int32_t CSprite::*Field> void F_SpriteGetInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* sprite = SpriteArgument(argc, args);
    result = RValue_MakeReal(sprite != nullptr ? sprite->*Field : -1);
}

template <float CSprite::*Edge> void F_SpriteGetEdge(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* sprite = SpriteArgument(argc, args);
    // The edges are floats and are cut toward zero, not rounded: 31.9 answers 31 and -0.5 answers
    // 0.
    result = RValue_MakeReal(sprite != nullptr ? int32_t(sprite->*Edge) : -1);
}

void F_SpriteExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(SpriteArgument(argc, args) != nullptr ? 1 : 0);
}

void F_SpriteGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, argc >= 1 ? Sprite_GetName(KVGetInt32(args, 0)) : "<undefined>");
}

// A sprite with a sequence of its own answers the sequence's speed and type.
void F_SpriteGetSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* sprite = SpriteArgument(argc, args);
    // Logging does not end the call: the null sprite goes on to the choice below, which tests for
    // it first and answers -1.
    if (sprite == nullptr) LogNotFound(argc, args);
    const double speed = sprite == nullptr ? -1.0
                         : sprite->m_sequence != nullptr ? double(sprite->m_sequence->m_playbackSpeed)
                                                         : double(sprite->m_playbackSpeed);
    result = RValue_MakeReal(speed);
}

void F_SpriteGetSpeedType(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* sprite = SpriteArgument(argc, args);
    if (sprite == nullptr) LogNotFound(argc, args);
    // The choice runs in the same order as in F_SpriteGetSpeed, so speed and type come from the
    // same source. Mixing them would pair a sequence's speed with the sprite's unit.
    const int32_t type = sprite == nullptr                ? -1
                         : sprite->m_sequence != nullptr ? sprite->m_sequence->m_playbackSpeedType
                                                         : sprite->m_speedType;
    result = RValue_MakeReal(type);
}

// Both go to the sprite and to its own sequence, if it has one.
void F_SpriteSetSpeed(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // All three arguments are needed before anything changes, so speed and type are set together
    // or not at all. A short call is logged like a missing sprite.
    CSprite* sprite = SpriteArgument(argc, args, 3);
    if (sprite == nullptr) {
        LogNotFound(argc, args);
        return;
    }
    sprite->m_playbackSpeed = KVGetFloat(args, 1);
    sprite->m_speedType = KVGetInt32(args, 2);
    // The getters prefer the sequence when there is one. Without this copy they would go on
    // answering the old speed and type after a change.
    if (sprite->m_sequence != nullptr) {
        sprite->m_sequence->m_playbackSpeed = sprite->m_playbackSpeed;
        sprite->m_sequence->m_playbackSpeedType = sprite->m_speedType;
    }
}

// sprite_get_tpe and the cache-size built-ins have nothing to do here.
void F_SpriteNothing(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(0);
}

void F_SpriteAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stands as the answer for a short call; otherwise the index from Sprite_Add replaces it.
    result = RValue_MakeReal(-1);
    if (argc < 6) return;
    result = RValue_MakeReal(Sprite_Add(KVGetString(args, 0), KVGetInt32(args, 1), false, Flag(args, 2),
                                        Flag(args, 3), KVGetInt32(args, 4), KVGetInt32(args, 5)));
}

void F_SpriteReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // The lookup is only a guard, since Sprite_Replace takes the index again. The script can tell
    // three answers apart: -1 for a missing sprite or a short call, 0 for a load that failed, 1
    // for success.
    if (SpriteArgument(argc, args, 7) == nullptr) return;
    const bool loaded = Sprite_Replace(KVGetInt32(args, 0), KVGetString(args, 1), KVGetInt32(args, 2), true,
                                       Flag(args, 3), Flag(args, 4), KVGetInt32(args, 5), KVGetInt32(args, 6));
    result = RValue_MakeReal(loaded ? 1 : 0);
}

// The rectangle of the surface given at args[at] (surface, x, y, width, height), or null.
std::unique_ptr<TBitmap> SurfacePixels(RValue* args, int at)
{
    // The caller owns the bitmap through the returned pointer, so it is freed on each way out. The
    // caller must already have checked that arguments `at` to `at` + 4 exist: the two callers
    // start at 0 with nine arguments and at 1 with eight.
    return std::unique_ptr<TBitmap>(Surface_GetPixels(KVGetInt32(args, at), KVGetInt32(args, at + 1),
                                                      KVGetInt32(args, at + 2), KVGetInt32(args, at + 3),
                                                      KVGetInt32(args, at + 4)));
}

void F_SpriteCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc < 9) return;
    // The sprite entry is made and its index stored before the surface is read. When no pixels
    // come back, the script therefore still gets the index of a sprite left as Sprite_AddEmpty
    // made it.
    const int32_t index = Sprite_AddEmpty();
    result = RValue_MakeReal(index);
    std::unique_ptr<TBitmap> pixels = SurfacePixels(args, 0);
    if (pixels == nullptr) return;
    const bool removeBack = Flag(args, 5);
    // The index was made a few lines above, so it is used without a null test. The last argument
    // is the opposite of removeBack, so exactly one of the two is set in a call.
    Sprite_Get(index)->CreateFromBitmap(pixels.get(), true, removeBack, Flag(args, 6), false, KVGetInt32(args, 7),
                                        KVGetInt32(args, 8), !removeBack);
}

void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* sprite = SpriteArgument(argc, args, 8);
    if (sprite == nullptr) return;
    // Anything but a bitmap sprite is refused here, skeleton sprites included, although the
    // message names only vector sprites.
    if (sprite->m_type != kSpriteBitmap) {
        KVError("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // A bitmap sprite can exist without pixel data of its own in m_bitmaps, and is refused before
    // the surface is read. The message points the script to duplicating the sprite first.
    if (sprite->m_bitmaps.empty()) {
        KVError("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    std::unique_ptr<TBitmap> pixels = SurfacePixels(args, 1);
    if (pixels == nullptr) return;
    // The surface and flag arguments sit one place later than in F_SpriteCreateFromSurface,
    // because argument 0 names the sprite that receives the frame.
    const bool removeBack = Flag(args, 6);
    sprite->AddFromSurface(pixels.get(), removeBack, Flag(args, 7), !removeBack);
}

void F_SpriteDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first so that a missing sprite, or a refusal whose error report returns, leaves -1 as
    // the answer.
    result = RValue_MakeReal(-1);
    const CSprite* sprite = SpriteArgument(argc, args);
    if (sprite == nullptr) return;
    if (sprite->m_type == kSpriteVector) {
        KVError("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (sprite->m_type == kSpriteSkeleton) {
        KVError("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    result = RValue_MakeReal(Sprite_Duplicate(KVGetInt32(args, 0)));
}

// The refusals shared by sprite_assign and sprite_merge, in their order; false after raising.
bool CheckPair(const char* name, const char* verb, const CSprite* destination, const CSprite* source)
{
    // This test has to come before the table below, whose loop reads m_type through both pointers
    // without checking them.
    if (destination == nullptr || source == nullptr) {
        KVError("Cannot %s to or from non-existing sprite", verb);
        return false;
    }
    // The order of the rows decides which message is given when several apply: vector before
    // skeleton, and within each the destination before the source. With a skeleton destination and
    // a vector source, the second row matches first and the script is told about the vector
    // source.
    const struct
    {
        const CSprite* sprite;
        int32_t kind;
        const char* text;
    } refusals[] = {
        {destination, kSpriteVector, "not supported for vector sprites - destination sprite is a vector sprite"},
        {source, kSpriteVector, "not supported for vector sprites - source sprite is a vector sprite"},
        {destination, kSpriteSkeleton,
         "not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {source, kSpriteSkeleton, "not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    };
    for (const auto& refusal : refusals) {
        if (refusal.sprite->m_type == refusal.kind) {
            KVError("%s: %s", name, refusal.text);
            return false;
        }
    }
    return true;
}

void F_SpriteAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    const int32_t destination = KVGetInt32(args, 0), source = KVGetInt32(args, 1);
    // The check works on the looked-up sprites, but the assignment takes the indexes. An
    // assignment that still fails after the check passes raises an error of its own.
    if (!CheckPair("sprite_assign", "assign", Sprite_Get(destination), Sprite_Get(source))) return;
    if (!Sprite_Assign(destination, source)) KVError("Error assigning a sprite.");
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    CSprite* destination = Sprite_Get(KVGetInt32(args, 0));
    const CSprite* source = Sprite_Get(KVGetInt32(args, 1));
    // CheckPair answers true only when neither pointer is null, which is what allows the call
    // through `destination`. The source is const, so only the destination is changed through these
    // pointers.
    if (CheckPair("sprite_merge", "merge", destination, source)) destination->Merge(source);
}

void F_SpriteDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (SpriteArgument(argc, args) == nullptr) return;
    // Separates a delete that failed (0) from a sprite that was not there to delete (-1).
    result = RValue_MakeReal(Sprite_Delete(KVGetInt32(args, 0)) ? 1 : 0);
}

void F_SpriteSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* sprite = SpriteArgument(argc, args, 3);
    if (sprite == nullptr) return;
    if (sprite->m_type != kSpriteBitmap) {
        KVError("sprite_save: not supported for vector sprites");
        return;
    }
    // The bitmap from Save belongs to this handler and is freed when it returns. A null or invalid
    // bitmap ends in a console line, not a runtime error, so the game goes on and no file is
    // written.
    std::unique_ptr<CBitmap32> frame(sprite->Save(KVGetInt32(args, 1)));
    if (frame == nullptr || !frame->IsValid()) {
        g_DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // Written at the frame's own size, which is the sprite's for every frame made here.
    write_png_file(KVGetString(args, 2), reinterpret_cast<const uint8_t*>(frame->GetData()), frame->GetWidth(),
                   frame->GetHeight());
}

void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const CSprite* sprite = SpriteArgument(argc, args, 2);
    if (sprite == nullptr) return;
    const char* name = KVGetString(args, 1);
    // A missing file name is tested before the sprite's type, so such a call ends quietly even for
    // a sprite that would be refused below.
    if (name == nullptr) return;
    if (sprite->m_type != kSpriteBitmap) {
        KVError("sprite_save_strip: not supported for vector sprites");
        return;
    }
    const int32_t frames = sprite->m_numFrames, width = sprite->m_width, height = sprite->m_height;
    // The product is taken in 64 bits because the strip width must fit an int32: 60000 frames of
    // width 40000 make 2400000000, above 2147483647. The two 32-bit products below rely on this
    // test having passed.
    if (frames <= 0 || width <= 0 || height <= 0 || int64_t(width) * frames > INT32_MAX) return;
    CBitmap32 strip(width * frames, height, 0u);
    if (!strip.IsValid()) return;
    const int32_t stripWidth = width * frames;
    for (int32_t i = 0; i < frames; i++) {
        // m_numFrames is not taken as proof that m_bitmaps has as many entries; a frame past its
        // end counts as missing. One missing frame ends the call before the file is written, so no
        // partial strip is saved.
        const CBitmap32* frame = size_t(i) < sprite->m_bitmaps.size() ? sprite->m_bitmaps[size_t(i)] : nullptr;
        if (frame == nullptr || !frame->IsValid()) {
            g_DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // A frame is copied inside its own cell of the strip, whatever its size.
        const int32_t rows = std::min(frame->GetHeight(), height), columns = std::min(frame->GetWidth(), width);
        // Offsets count 32-bit pixels, and only the length of the copy is in bytes. With 4 frames
        // of width 16 the strip is 64 wide, so row 3 of frame 2 starts at 3 * 64 + 2 * 16 = 224.
        // The source steps by the frame's own width, which may differ from the sprite's; using the
        // sprite's width there would skew the rows.
        for (int32_t y = 0; y < rows; y++)
            std::memcpy(strip.GetData() + size_t(y) * stripWidth + size_t(i) * width,
                        frame->GetData() + size_t(y) * frame->GetWidth(), size_t(columns) * 4);
    }
    write_png_file(name, reinterpret_cast<const uint8_t*>(strip.GetData()), stripWidth, height);
}

void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* sprite = SpriteArgument(argc, args, 3);
    if (sprite == nullptr) return;
    sprite->SetOffset(KVGetInt32(args, 1), KVGetInt32(args, 2));
    // Comes after the change, since instance bounds depend on the sprite's offset and anything
    // worked out earlier no longer fits. The bounding-box setters below keep the same order.
    Sprite_InvalidateInstanceBounds(KVGetInt32(args, 0));
}

void F_SpriteSetBboxMode(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* sprite = SpriteArgument(argc, args, 2);
    if (sprite == nullptr) return;
    sprite->SetBoundingBoxMode(KVGetInt32(args, 1));
    Sprite_InvalidateInstanceBounds(KVGetInt32(args, 0));
}

void F_SpriteSetBbox(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* sprite = SpriteArgument(argc, args, 5);
    if (sprite == nullptr) return;
    // The edges are passed on as floats, so a fraction survives up to this call, while the
    // sprite_get_bbox built-ins answer whole numbers.
    sprite->SetBoundingBox(KVGetFloat(args, 1), KVGetFloat(args, 2), KVGetFloat(args, 3), KVGetFloat(args, 4));
    Sprite_InvalidateInstanceBounds(KVGetInt32(args, 0));
}

void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CSprite* sprite = SpriteArgument(argc, args, 9);
    // A sprite without frames has nothing to build a mask from and ends the call quietly. This
    // comes before the type test, so a vector sprite without frames raises no error.
    if (sprite == nullptr || sprite->m_numFrames == 0) return;
    if (sprite->m_type != kSpriteBitmap) {
        KVError("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    const int32_t kind = KVGetInt32(args, 7);
    // Kind 1 alone turns the mask off; any other number, known or not, turns it on. The number is
    // also handed to BuildCollisionMask.
    sprite->m_useMask = kind != 1;
    // Argument 8 is moved into the top byte, where 32-bit pixels are compared by alpha: 128
    // becomes 0x80000000. Only its low eight bits survive, so 256 becomes 0. The cast comes before
    // the shift because shifting 255 into the top byte does not fit a signed 32-bit number.
    sprite->BuildCollisionMask(Flag(args, 1), KVGetInt32(args, 2), KVGetFloat(args, 3), KVGetFloat(args, 4),
                               KVGetFloat(args, 5), KVGetFloat(args, 6), kind, uint32_t(KVGetInt32(args, 8)) << 24);
}

void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    CSprite* sprite = Sprite_Get(KVGetInt32(args, 0));
    const CSprite* source = Sprite_Get(KVGetInt32(args, 1));
    // A missing sprite on either side ends the call quietly, while a wrong type below raises an
    // error. The sprite to change is tested first, so it is the one named when neither is a bitmap
    // sprite.
    if (sprite == nullptr || source == nullptr) return;
    if (sprite->m_type != kSpriteBitmap) {
        KVError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector "
                "sprite");
        return;
    }
    if (source->m_type != kSpriteBitmap) {
        KVError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency "
                "from is a vector sprite");
        return;
    }
    sprite->SetAlphaFromSprite(source);
}

void F_SpriteGetNineslice(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count must match exactly here and in sprite_set_nineslice, whereas the other handlers
    // accept extra arguments. The refusal comes before the result is written.
    if (argc != 1) {
        KVError("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    CSprite* sprite = SpriteArgument(argc, args);
    if (sprite == nullptr) {
        LogNotFound(argc, args);
        result = RValue_MakeReal(-1);
        return;
    }
    // Reading creates the data when the sprite has none, so this getter can change the sprite. The
    // script receives the sprite's own object, not a copy, and what it changes there applies to
    // the sprite.
    if (sprite->m_nineSlice == nullptr) sprite->SetNineSliceData(new CNineSliceData());
    result = RValue_MakeObject(sprite->m_nineSlice);
}

// Lets F_SpriteSetNineslice compare a value with -1 only when it holds a number, so a string or an
// array is never converted.
bool IsNumber(const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

void F_SpriteSetNineslice(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        KVError("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    // No later line writes the result, so the answer is -1 whether or not the data was set; a
    // script cannot use it to detect success.
    result = RValue_MakeReal(-1);
    CSprite* sprite = SpriteArgument(argc, args);
    if (sprite == nullptr) {
        LogNotFound(argc, args);
        return;
    }
    const RValue& value = args[1];
    // The tests build on each other: `obj` is meaningful only for an object value, m_objectKind
    // can be read only when the pointer is not null, and the cast below holds only for that object
    // kind. Any other object falls through to the console message.
    if (RValue_Kind(value) == VALUE_OBJECT && value.obj != nullptr &&
        value.obj->m_objectKind == OBJECT_KIND_NINESLICE) {
        sprite->SetNineSliceData(static_cast<CNineSliceData*>(value.obj));
    } else if (IsNumber(value) && RValue_ToReal(&value) == -1.0) {
        // The number -1 takes the nine-slice data off the sprite. A later sprite_get_nineslice
        // then finds none and creates a fresh object.
        sprite->SetNineSliceData(nullptr);
    } else {
        // A wrong argument is only logged, and the sprite keeps the data it had.
        g_DebugConsole->Output(
            "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
    }
}

void F_SpriteNinesliceCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The new object belongs to no sprite yet; it takes effect once a script passes it to
    // sprite_set_nineslice.
    result = RValue_MakeObject(new CNineSliceData());
}

} // namespace

void SpriteResource_RegisterBuiltins(bool majorVersion2)
{
    Function_Add("sprite_exists", F_SpriteExists, 1);
    Function_Add("sprite_get_name", F_SpriteGetName, 1);
    // These rows differ only in the member pointer, which picks the field to answer. A new int32_t
    // field needs just another row, a float one the F_SpriteGetEdge form used further down.
    Function_Add("sprite_get_number", F_SpriteGetInt<&CSprite::m_numFrames>, 1);
    Function_Add("sprite_get_width", F_SpriteGetInt<&CSprite::m_width>, 1);
    Function_Add("sprite_get_height", F_SpriteGetInt<&CSprite::m_height>, 1);
    Function_Add("sprite_get_xoffset", F_SpriteGetInt<&CSprite::m_xOrigin>, 1);
    Function_Add("sprite_get_yoffset", F_SpriteGetInt<&CSprite::m_yOrigin>, 1);
    Function_Add("sprite_get_bbox_mode", F_SpriteGetInt<&CSprite::m_bboxMode>, 1);
    Function_Add("sprite_get_bbox_left", F_SpriteGetEdge<&CSprite::m_bboxLeft>, 1);
    Function_Add("sprite_get_bbox_top", F_SpriteGetEdge<&CSprite::m_bboxTop>, 1);
    Function_Add("sprite_get_bbox_right", F_SpriteGetEdge<&CSprite::m_bboxRight>, 1);
    Function_Add("sprite_get_bbox_bottom", F_SpriteGetEdge<&CSprite::m_bboxBottom>, 1);
    // These names stay registered so that scripts calling them still run; they get 0 and nothing
    // changes.
    Function_Add("sprite_get_tpe", F_SpriteNothing, 2);
    Function_Add("sprite_set_cache_size", F_SpriteNothing, 2);
    Function_Add("sprite_set_cache_size_ext", F_SpriteNothing, 3);
    Function_Add("sprite_add", F_SpriteAdd, 6);
    Function_Add("sprite_replace", F_SpriteReplace, 7);
    Function_Add("sprite_create_from_surface", F_SpriteCreateFromSurface, 9);
    Function_Add("sprite_add_from_surface", F_SpriteAddFromSurface, 8);
    Function_Add("sprite_duplicate", F_SpriteDuplicate, 1);
    Function_Add("sprite_assign", F_SpriteAssign, 2);
    Function_Add("sprite_merge", F_SpriteMerge, 2);
    Function_Add("sprite_delete", F_SpriteDelete, 1);
    Function_Add("sprite_save", F_SpriteSave, 3);
    Function_Add("sprite_save_strip", F_SpriteSaveStrip, 2);
    Function_Add("sprite_set_offset", F_SpriteSetOffset, 3);
    Function_Add("sprite_set_bbox_mode", F_SpriteSetBboxMode, 2);
    Function_Add("sprite_set_bbox", F_SpriteSetBbox, 5);
    Function_Add("sprite_collision_mask", F_SpriteCollisionMask, 9);
    Function_Add("sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2);
    // The speed built-ins exist only for games of major version 2 or later; in older games these
    // names are not registered here.
    if (majorVersion2) {
        Function_Add("sprite_set_speed", F_SpriteSetSpeed, 3);
        Function_Add("sprite_get_speed_type", F_SpriteGetSpeedType, 1);
        Function_Add("sprite_get_speed", F_SpriteGetSpeed, 1);
    }
    // Adds the sprite rows that the texture group module keeps, so whoever calls this function
    // gets them without a separate call.
    TextureGroup_RegisterSpriteRows();
    Function_Add("sprite_get_nineslice", F_SpriteGetNineslice, 1);
    Function_Add("sprite_set_nineslice", F_SpriteSetNineslice, 2);
    Function_Add("sprite_nineslice_create", F_SpriteNinesliceCreate, 0);
}
