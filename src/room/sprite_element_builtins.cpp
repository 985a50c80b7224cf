// sprite_element_builtins.cpp: see sprite_element_builtins.h. Every handler sets its
// initial result, checks its count and acts on the target room; a missing room, layer or
// element, or an element of another kind, leaves the initial result without a word.
#include "room/sprite_element_builtins.h"

#include <cmath>

#include "draw/sprite.h"
#include "room/layer.h"
#include "room/layer_builtins.h"
#include "room/layer_element_lookup.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "runtime/run_state.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

using S = CLayerSpriteElement;

// The sprite element named by argument 1; null on a miss.
CLayerSpriteElement* SpriteArgument(RValue* args)
{
    // The accepted kind is passed to the lookup, so an element of another kind comes back as null
    // and the cast is made only on a sprite element.
    return static_cast<CLayerSpriteElement*>(LayerElement_FromArgument(args, 0, LAYER_ELEMENT_SPRITE));
}

// Arguments are layer, x, y and sprite. The layer is looked up before an element is taken, so the
// error path has nothing to give back.
void F_LayerSpriteCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 4)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FromArgument(room, args, 0);
    if (layer == nullptr) {
        KVError("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerSpriteElement* element = Layer_TakeSpriteElement();
    element->m_x = KVGetFloat(args, 1);
    element->m_y = KVGetFloat(args, 2);
    // The index is stored without a check that such a sprite exists. Settings not named in the
    // call, such as scale, blend and alpha, stay as Layer_TakeSpriteElement hands them out.
    element->m_spriteIndex = KVGetInt32(args, 3);
    // The result is Layer_AddElement's answer. The last argument says whether the target room is
    // the one being played, since scripts can aim at another.
    result = RValue_MakeReal(Layer_AddElement(room, layer, element, room == g_Run.currentRoom));
}

void F_LayerSpriteDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // The id goes straight to the removal without passing through SpriteArgument, so the element's
    // kind is not checked here. The result stays -1 even when an element was removed.
    Layer_DestroyElement(Layer_GetTargetRoom(), KVGetInt32(args, 0), true, false);
}

void F_LayerSpriteExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A wrong count or a missing layer reads as 0, so the answer serves as a truth value.
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 2)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    result = RValue_MakeReal(LayerElement_FirstWithIdIs(layer, KVGetInt32(args, 1), LAYER_ELEMENT_SPRITE));
}

// Only the first element of that name counts, whatever its kind.
void F_LayerSpriteGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    result = RValue_MakeReal(LayerElement_IdByName(layer, KVGetString(args, 1), LAYER_ELEMENT_SPRITE));
}

// One body for the seven float setters, with the member chosen at compile time. Values are stored
// as given, with no clamp, so an alpha of 2 is kept as 2. The result is -1 on success too.
template <float S::*Field> void F_SetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    if (CLayerSpriteElement* s = SpriteArgument(args)) s->*Field = KVGetFloat(args, 1);
}

// The sprite changes, the frame does not.
void F_LayerSpriteChange(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    if (CLayerSpriteElement* s = SpriteArgument(args)) s->m_spriteIndex = KVGetInt32(args, 1);
}

void F_LayerSpriteBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    // The cast keeps the bit pattern: -1 is stored as 4294967295, all bits set, and
    // layer_sprite_get_blend then reports that positive number.
    if (CLayerSpriteElement* s = SpriteArgument(args)) s->m_blend = uint32_t(KVGetInt32(args, 1));
}

// An ordinary sprite keeps the index as given. A sprite whose frames come from a sequence
// of its own wraps it into the keyframes and moves the sequence head to the same place.
void F_LayerSpriteIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Unlike the other setters here this one answers 0, on success as well as on a miss.
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 2)) return;
    CLayerSpriteElement* s = SpriteArgument(args);
    if (s == nullptr) return;
    float index = KVGetFloat(args, 1);
    // A count of zero marks the ordinary sprite: wrapping and head are skipped and the index is
    // stored as it came.
    const int32_t keys = Sprite_GetFrameKeyCount(s->m_spriteIndex);
    if (keys > 0) {
        // With 4 keyframes an index of 6.5 wraps to 2.5. The whole part, 2, picks the keyframe and
        // the remaining 0.5 says how far into it: if that key starts at frame 10 and lasts 4, the
        // head goes to 0.5 * 4 + 10 = 12.
        index = Math_WrapFloat(index, float(keys));
        const float whole = std::trunc(index);
        float frame = 0.0f, length = 0.0f;
        // The head moves only when the keyframe can be read. The wrapped index is stored below in
        // either case.
        if (Sprite_GetFrameKey(s->m_spriteIndex, int32_t(whole), &frame, &length))
            s->m_sequenceHeadPosition = (index - whole) * length + frame;
    }
    s->m_imageIndex = index;
}

void F_LayerSpriteGetSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayerSpriteElement* s = SpriteArgument(args)) result = RValue_MakeReal(s->m_spriteIndex);
}

// Missing is what a script reads when the element is not found. It is chosen per member: 1 for the
// scales, -1 for the image index and 0 for the rest.
template <float S::*Field, int Missing>
void F_GetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(Missing);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayerSpriteElement* s = SpriteArgument(args)) result = RValue_MakeReal(s->*Field);
}

void F_LayerSpriteGetBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 1)) return;
    // A double holds every unsigned 32-bit value exactly, so no bit of the colour is lost on the
    // way out.
    if (const CLayerSpriteElement* s = SpriteArgument(args)) result = RValue_MakeReal(double(s->m_blend));
}

} // namespace

// Each row's last number matches the count its handler checks, so the two must change together.
// The member pointers in the template rows decide which setting a name reaches; a wrong one of the
// same type would still compile.
void SpriteElement_RegisterBuiltins()
{
    Function_Add("layer_sprite_get_id", F_LayerSpriteGetId, 2);
    Function_Add("layer_sprite_exists", F_LayerSpriteExists, 2);
    Function_Add("layer_sprite_create", F_LayerSpriteCreate, 4);
    Function_Add("layer_sprite_destroy", F_LayerSpriteDestroy, 1);
    Function_Add("layer_sprite_change", F_LayerSpriteChange, 2);
    Function_Add("layer_sprite_index", F_LayerSpriteIndex, 2);
    Function_Add("layer_sprite_speed", F_SetFloat<&S::m_imageSpeed>, 2);
    Function_Add("layer_sprite_xscale", F_SetFloat<&S::m_xscale>, 2);
    Function_Add("layer_sprite_yscale", F_SetFloat<&S::m_yscale>, 2);
    Function_Add("layer_sprite_angle", F_SetFloat<&S::m_angle>, 2);
    Function_Add("layer_sprite_blend", F_LayerSpriteBlend, 2);
    Function_Add("layer_sprite_alpha", F_SetFloat<&S::m_alpha>, 2);
    Function_Add("layer_sprite_x", F_SetFloat<&S::m_x>, 2);
    Function_Add("layer_sprite_y", F_SetFloat<&S::m_y>, 2);
    Function_Add("layer_sprite_get_sprite", F_LayerSpriteGetSprite, 1);
    Function_Add("layer_sprite_get_index", F_GetFloat<&S::m_imageIndex, -1>, 1);
    Function_Add("layer_sprite_get_speed", F_GetFloat<&S::m_imageSpeed, 0>, 1);
    Function_Add("layer_sprite_get_xscale", F_GetFloat<&S::m_xscale, 1>, 1);
    Function_Add("layer_sprite_get_yscale", F_GetFloat<&S::m_yscale, 1>, 1);
    Function_Add("layer_sprite_get_angle", F_GetFloat<&S::m_angle, 0>, 1);
    Function_Add("layer_sprite_get_blend", F_LayerSpriteGetBlend, 1);
    Function_Add("layer_sprite_get_alpha", F_GetFloat<&S::m_alpha, 0>, 1);
    Function_Add("layer_sprite_get_x", F_GetFloat<&S::m_x, 0>, 1);
    Function_Add("layer_sprite_get_y", F_GetFloat<&S::m_y, 0>, 1);
}
