// sprite_draw_builtins.cpp: draw_self and the draw_sprite family. Each reads its subimage
// (a negative one stands for self's image_index), finds the sprite, refuses the kinds its form
// cannot draw, reads the rest of its arguments from the last one down, and calls one drawing
// method of CSprite. None of them sets a result.
#include "draw/draw_builtins.h"
#include "draw/draw_state.h"
#include "skeleton/skeleton_sprite.h"
#include "draw/sprite.h"
#include "room/current_room.h"
#include "room/instance.h"
#include "vm/argument_readers.h"
#include "vm/vm_error.h"

#include <cmath>

namespace {

// Connects the script functions for drawing sprites to the methods of CSprite. Most handlers run
// through the same steps: CFixedArgs supplies the argument array, a subimage helper settles the
// frame, SpriteArgument looks the sprite up, and the remaining values go to one method. The
// integer forms that may fall back on self share these steps in IntFormStart. A helper that fails
// has already raised its error, so the handler just returns. SpriteDraw_RegisterBuiltins publishes
// the handlers under their script names.
constexpr uint32_t kWhite = 0xFFFFFF;

// The calling instance's drawing fields.
struct SSelfDraw
{
    // SelfDrawFields fills this struct by position, so the order of the members here and of the
    // values there must change together.
    int32_t sprite;
    float imageIndex, x, y, xScale, yScale, angle, alpha;
    uint32_t blend;
};

// A struct or the global object can stand where self is; only an instance has image_index.
bool SelfInstance(CInstance* self, const char* name)
{
    // Callers must stop on false, since the instance fields may be read only after this test has
    // passed.
    if (Instance_IsInstance(self)) return true;
    KVError("%s: self is not an instance", name);
    return false;
}

// Copies the fields at the time of the call. Self must have passed SelfInstance first.
SSelfDraw SelfDrawFields(CInstance* self)
{
    // Alpha comes before blend, as in the struct. The neighbouring floats share one type, so
    // swapping two of them would still compile.
    return {self->m_spriteIndex, self->GetImageIndex(), self->m_x,           self->m_y,
            self->m_imageXScale, self->m_imageYScale,   self->m_imageAngle,  self->m_imageAlpha,
            self->m_imageBlend};
}

// Argument 1 as an int32 subimage; a negative one is self's floored image_index. False after
// raising.
bool IntSubimage(RValue* args, CInstance* self, const char* name, int32_t* out)
{
    *out = KVGetInt32(args, 1);
    // An explicit subimage returns before self is examined, so a struct as self can still draw
    // with one.
    if (*out >= 0) return true;
    if (!SelfInstance(self, name)) return false;
    *out = int32_t(std::floor(SelfDrawFields(self).imageIndex));
    // Flooring turns an index of 2.9 into 2 and -0.5 into -1, so a true result does not promise a
    // subimage of zero or more. The drawing methods deal with negative frames.
    return true;
}

// The float counterpart of IntSubimage keeps the fraction, because Draw and DrawSimple take a
// float frame and reduce it themselves.
bool FloatSubimage(RValue* args, CInstance* self, const char* name, float* out)
{
    *out = KVGetFloat(args, 1);
    // NaN fails this comparison too, so it is replaced by self's image_index just like a negative
    // number.
    if (*out >= 0.0f) return true;
    if (!SelfInstance(self, name)) return false;
    *out = SelfDrawFields(self).imageIndex;
    return true;
}

// The sprite of argument 0; null after raising "Trying to draw non-existing sprite.".
CSprite* SpriteArgument(RValue* args)
{
    // The lookup result is passed back unchanged, and callers test it for null before they use it.
    CSprite* sprite = Sprite_Get(KVGetInt32(args, 0));
    if (sprite == nullptr) KVError("Trying to draw non-existing sprite.");
    return sprite;
}

// False after raising "<name>: not supported for ..." for a kind the form cannot draw.
bool Refuse(const CSprite* sprite, const char* name, bool refuseVector)
{
    // True means the sprite may be drawn, despite the name. The vector test depends on the form:
    // stretched and tiled drawing have a vector branch in CSprite and pass false. Skeletons are
    // refused whatever the flag says.
    if (refuseVector && sprite->m_type == kSpriteVector) {
        KVError("%s: not supported for vector sprites", name);
        return false;
    }
    if (sprite->m_type == kSpriteSkeleton) {
        KVError("%s: not supported for skeleton based sprites", name);
        return false;
    }
    return true;
}

// Subimage, then sprite, then the kind check: the common start of the integer forms.
CSprite* IntFormStart(RValue* args, CInstance* self, const char* name, bool refuseVector, int32_t* subimage)
{
    // The order decides which error is raised: with a negative subimage, a self that is no
    // instance and a bad sprite index, the complaint is about self.
    if (!IntSubimage(args, self, name, subimage)) return nullptr;
    CSprite* sprite = SpriteArgument(args);
    // The null test must come first, as Refuse reads the sprite's kind.
    if (sprite == nullptr || !Refuse(sprite, name, refuseVector)) return nullptr;
    return sprite;
}

// Takes no arguments and draws from self's fields alone, so self must be an instance in every
// case.
void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (!SelfInstance(self, "draw_self")) return;
    const SSelfDraw d = SelfDrawFields(self);
    CSprite* sprite = Sprite_Get(d.sprite);
    if (sprite == nullptr) {
        KVError("Trying to draw non-existing sprite.");
        return;
    }
    // Draw hands no instance down to the skeleton branch, so the context is set here and kept
    // until the draw has returned.
    CSkeletonContextScope context(self);
    sprite->Draw(d.imageIndex, d.x, d.y, d.xScale, d.yScale, d.angle, d.blend, d.alpha);
}

// Draws unscaled and unrotated through DrawSimple. No kind is refused, because that method has a
// branch for skeletons and one for vectors.
void F_DrawSprite(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    float subimage;
    if (!FloatSubimage(v, self, "draw_sprite", &subimage)) return;
    CSprite* sprite = SpriteArgument(v);
    if (sprite == nullptr) return;
    // Declarations separated by commas are evaluated from left to right, so y is read before x.
    // Reading the values inside the call's argument list would leave the order unspecified.
    const float y = KVGetFloat(v, 3), x = KVGetFloat(v, 2);
    sprite->DrawSimple(subimage, x, y);
}

void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CFixedArgs<9> a(argc, args);
    RValue* v = a.Get();
    float subimage;
    if (!FloatSubimage(v, self, "draw_sprite_ext", &subimage)) return;
    CSprite* sprite = SpriteArgument(v);
    if (sprite == nullptr) return;
    // With an explicit subimage self has not been checked yet, so it is tested here and anything
    // but an instance becomes null.
    CSkeletonContextScope context(Instance_IsInstance(self) ? self : nullptr);
    const float alpha = KVGetFloat(v, 8);
    // The colour is read as a signed number and its bits are kept: -1 becomes 0xFFFFFFFF.
    const uint32_t colour = uint32_t(KVGetInt32(v, 7));
    const float angle = KVGetFloat(v, 6), yScale = KVGetFloat(v, 5), xScale = KVGetFloat(v, 4);
    const float y = KVGetFloat(v, 3), x = KVGetFloat(v, 2);
    sprite->Draw(subimage, x, y, xScale, yScale, angle, colour, alpha);
}

// Arguments 2 to 5 are the part's rectangle, 6 and 7 the position, 8 and 9 the scales, 10 the
// angle in degrees, 11 to 14 the colours and 15 the alpha.
void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CFixedArgs<16> a(argc, args);
    RValue* v = a.Get();
    int32_t subimage;
    // Vector sprites are refused with an error because DrawGeneral would leave silently for them.
    CSprite* sprite = IntFormStart(v, self, "draw_sprite_general", true, &subimage);
    if (sprite == nullptr) return;
    const float alpha = KVGetFloat(v, 15);
    const uint32_t c4 = uint32_t(KVGetInt32(v, 14)), c3 = uint32_t(KVGetInt32(v, 13));
    const uint32_t c2 = uint32_t(KVGetInt32(v, 12)), c1 = uint32_t(KVGetInt32(v, 11));
    const float angle = KVGetFloat(v, 10), yScale = KVGetFloat(v, 9), xScale = KVGetFloat(v, 8);
    const float y = KVGetFloat(v, 7), x = KVGetFloat(v, 6);
    const float height = KVGetFloat(v, 5), width = KVGetFloat(v, 4), top = KVGetFloat(v, 3), left = KVGetFloat(v, 2);
    sprite->DrawGeneral(subimage, left, top, width, height, x, y, xScale, yScale, angle, c1, c2, c3, c4, alpha);
}

// The short form of draw_sprite_part_ext: both end in DrawPart, and this one fills in what the
// script did not pass.
void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CFixedArgs<8> a(argc, args);
    RValue* v = a.Get();
    int32_t subimage;
    CSprite* sprite = IntFormStart(v, self, "draw_sprite_part", true, &subimage);
    if (sprite == nullptr) return;
    const float y = KVGetFloat(v, 7), x = KVGetFloat(v, 6);
    const float height = KVGetFloat(v, 5), width = KVGetFloat(v, 4), top = KVGetFloat(v, 3), left = KVGetFloat(v, 2);
    // Scale 1 and white are fixed, while the alpha is the current drawing alpha, asked for at the
    // time of the call.
    sprite->DrawPart(subimage, left, top, width, height, x, y, 1.0f, 1.0f, kWhite, GR_Draw_GetAlpha());
}

// Scales, colour and alpha come from arguments 8 to 11, so the current drawing alpha is not
// consulted here.
void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CFixedArgs<12> a(argc, args);
    RValue* v = a.Get();
    int32_t subimage;
    CSprite* sprite = IntFormStart(v, self, "draw_sprite_part_ext", true, &subimage);
    if (sprite == nullptr) return;
    const float alpha = KVGetFloat(v, 11);
    const uint32_t colour = uint32_t(KVGetInt32(v, 10));
    const float yScale = KVGetFloat(v, 9), xScale = KVGetFloat(v, 8), y = KVGetFloat(v, 7), x = KVGetFloat(v, 6);
    const float height = KVGetFloat(v, 5), width = KVGetFloat(v, 4), top = KVGetFloat(v, 3), left = KVGetFloat(v, 2);
    sprite->DrawPart(subimage, left, top, width, height, x, y, xScale, yScale, colour, alpha);
}

// The sprite comes first here, and a negative subimage is counted from the last frame.
void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<11> a(argc, args);
    RValue* v = a.Get();
    CSprite* sprite = SpriteArgument(v);
    // DrawPos has no test of the sprite's kind, so vectors and skeletons have to be stopped here.
    if (sprite == nullptr || !Refuse(sprite, "draw_sprite_pos", true)) return;
    const float alpha = KVGetFloat(v, 10);
    const float y4 = KVGetFloat(v, 9), x4 = KVGetFloat(v, 8), y3 = KVGetFloat(v, 7), x3 = KVGetFloat(v, 6);
    const float y2 = KVGetFloat(v, 5), x2 = KVGetFloat(v, 4), y1 = KVGetFloat(v, 3), x1 = KVGetFloat(v, 2);
    // The subimage is read last and not replaced by image_index: a -1 goes to DrawPos as it is,
    // and wrapping in a sprite of 4 frames makes it 3.
    const int32_t subimage = KVGetInt32(v, 1);
    sprite->DrawPos(subimage, x1, y1, x2, y2, x3, y3, x4, y4, 0xFFFFFFFF, alpha);
}

// Vector sprites are allowed, since DrawStretched scales them to the target. A width or height of
// zero or less draws nothing there.
void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CFixedArgs<6> a(argc, args);
    RValue* v = a.Get();
    int32_t subimage;
    CSprite* sprite = IntFormStart(v, self, "draw_sprite_stretched", false, &subimage);
    if (sprite == nullptr) return;
    const float height = KVGetFloat(v, 5), width = KVGetFloat(v, 4), y = KVGetFloat(v, 3), x = KVGetFloat(v, 2);
    sprite->DrawStretched(subimage, x, y, width, height, kWhite, GR_Draw_GetAlpha());
}

// Colour and alpha are arguments 6 and 7 in place of white and the current drawing alpha.
void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CFixedArgs<8> a(argc, args);
    RValue* v = a.Get();
    int32_t subimage;
    CSprite* sprite = IntFormStart(v, self, "draw_sprite_stretched_ext", false, &subimage);
    if (sprite == nullptr) return;
    const float alpha = KVGetFloat(v, 7);
    const uint32_t colour = uint32_t(KVGetInt32(v, 6));
    const float height = KVGetFloat(v, 5), width = KVGetFloat(v, 4), y = KVGetFloat(v, 3), x = KVGetFloat(v, 2);
    sprite->DrawStretched(subimage, x, y, width, height, colour, alpha);
}

// Outside a room the tiled forms do nothing, without reading their arguments.
void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Both sizes start uninitialised, so nothing may use them before the call below has returned
    // true.
    int roomWidth, roomHeight;
    if (!Room_GetCurrentSize(&roomWidth, &roomHeight)) return;
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    int32_t subimage;
    CSprite* sprite = IntFormStart(v, self, "draw_sprite_tiled", false, &subimage);
    if (sprite == nullptr) return;
    const float y = KVGetFloat(v, 3), x = KVGetFloat(v, 2);
    // The pattern repeats both across and down over an area from (0, 0) to the room's size; x and
    // y place the tiles within it.
    sprite->DrawTiled(subimage, x, y, 1.0f, 1.0f, true, true, 0.0f, 0.0f, float(roomWidth), float(roomHeight), kWhite,
                      GR_Draw_GetAlpha());
}

// Differs from draw_sprite_tiled in taking scales, colour and alpha from arguments 4 to 7; the
// area is still the whole room.
void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    int roomWidth, roomHeight;
    if (!Room_GetCurrentSize(&roomWidth, &roomHeight)) return;
    CFixedArgs<8> a(argc, args);
    RValue* v = a.Get();
    int32_t subimage;
    CSprite* sprite = IntFormStart(v, self, "draw_sprite_tiled_ext", false, &subimage);
    if (sprite == nullptr) return;
    const float alpha = KVGetFloat(v, 7);
    const uint32_t colour = uint32_t(KVGetInt32(v, 6));
    const float yScale = KVGetFloat(v, 5), xScale = KVGetFloat(v, 4), y = KVGetFloat(v, 3), x = KVGetFloat(v, 2);
    sprite->DrawTiled(subimage, x, y, xScale, yScale, true, true, 0.0f, 0.0f, float(roomWidth), float(roomHeight),
                      colour, alpha);
}

} // namespace

// The number given with each name matches the size of CFixedArgs in its handler, such as 16 for
// draw_sprite_general, whose last read is argument 15. Adding an argument means changing both. The
// handlers are local to this file, so this table is what makes them reachable by name.
void SpriteDraw_RegisterBuiltins()
{
    Function_Add("draw_self", F_DrawSelf, 0);
    Function_Add("draw_sprite", F_DrawSprite, 4);
    Function_Add("draw_sprite_ext", F_DrawSpriteExt, 9);
    Function_Add("draw_sprite_general", F_DrawSpriteGeneral, 16);
    Function_Add("draw_sprite_part", F_DrawSpritePart, 8);
    Function_Add("draw_sprite_part_ext", F_DrawSpritePartExt, 12);
    Function_Add("draw_sprite_pos", F_DrawSpritePos, 11);
    Function_Add("draw_sprite_stretched", F_DrawSpriteStretched, 6);
    Function_Add("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8);
    Function_Add("draw_sprite_tiled", F_DrawSpriteTiled, 4);
    Function_Add("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8);
}
