// background_element_builtins.cpp: see background_element_builtins.h. Every handler sets
// its initial result, checks its count and acts on the target room; a missing room, layer
// or element, or an element of another kind, leaves the initial result without a word.
#include "room/background_element_builtins.h"

#include <cmath>
#include <memory>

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

// The settings of the background element named by argument 1; null on a miss.
CLayerBackgroundData* BackgroundArgument(RValue* args)
{
    CLayerElementBase* element = LayerElement_FromArgument(args, 0, LAYER_ELEMENT_BACKGROUND);
    // The cast is unchecked, so it relies on the kind asked for in the lookup above. The pointer
    // stays owned by the element; callers use it within the call and do not keep it.
    return element != nullptr ? static_cast<CLayerBackgroundElement*>(element)->m_pBackground.get() : nullptr;
}

void F_LayerBackgroundCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result is set before the first check because each early return leaves it to the script
    // as the answer.
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FromArgument(room, args, 0);
    // The layer is resolved before settings are allocated or an element is taken, so a failed call
    // has nothing to give back. A miss is reported with an error here, where the other handlers
    // return quietly.
    if (layer == nullptr) {
        KVError("layer_background_create() - could not find specified layer in current room");
        return;
    }
    auto data = std::make_unique<CLayerBackgroundData>();
    data->spriteIndex = KVGetInt32(args, 1);
    // With all 32 bits set, layer_background_get_blend reads this back as 4294967295. Fields not
    // assigned here keep the defaults of CLayerBackgroundData.
    data->blend = 0xFFFFFFFF;
    data->imageSpeed = 1.0f;
    CLayerBackgroundElement* element = Layer_TakeBackgroundElement();
    // This replaces the whole settings record, so whatever the element carried before is dropped.
    // The local pointer is empty afterwards, so fields must be filled in above this line.
    element->m_pBackground = std::move(data);
    // The target room can differ from the running one; the last argument tells Layer_AddElement
    // which case it is. What it returns becomes the script's result.
    result = RValue_MakeReal(Layer_AddElement(room, layer, element, room == g_Run.currentRoom));
}

void F_LayerBackgroundDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Nothing below assigns the result again, so the script gets -1 whether or not an element was
    // destroyed.
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    Layer_DestroyElement(Layer_GetTargetRoom(), KVGetInt32(args, 0), true, false);
}

void F_LayerBackgroundExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Starts at 0 instead of -1, so a missing layer reads as "does not exist" in a script
    // condition.
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 2)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    result =
        RValue_MakeReal(LayerElement_FirstWithIdIs(layer, KVGetInt32(args, 1), LAYER_ELEMENT_BACKGROUND));
}

// The background that the room definition gave the layer carries the layer's name.
void F_LayerBackgroundGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    result = RValue_MakeReal(LayerElement_IdByName(layer, layer->m_pName, LAYER_ELEMENT_BACKGROUND));
}

// The member is a template argument, so each flag gets its own function with the plain handler
// signature that Function_Add takes. The result is -1 on success too, and on a miss the new value
// is not even read.
template <bool CLayerBackgroundData::*Field>
void F_SetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    if (CLayerBackgroundData* b = BackgroundArgument(args)) b->*Field = KVGetBool(args, 1);
}

// The float counterpart of F_SetFlag. Values are stored as read, without clamping: an alpha of 2
// stays 2, and a negative scale keeps its sign.
template <float CLayerBackgroundData::*Field>
void F_SetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    if (CLayerBackgroundData* b = BackgroundArgument(args)) b->*Field = KVGetFloat(args, 1);
}

void F_LayerBackgroundBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    // The value passes through a signed integer, so -1 is stored as 0xFFFFFFFF, the blend a new
    // background starts with. F_SetFloat would not do here: a float has 24 significant bits and
    // would round larger values.
    if (CLayerBackgroundData* b = BackgroundArgument(args)) b->blend = uint32_t(KVGetInt32(args, 1));
}

// The sprite changes, the frame does not.
void F_LayerBackgroundSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    // The frame index is not wrapped again for the new sprite: going from 8 frames to 3 with
    // imageIndex at 7 leaves it at 7.
    if (CLayerBackgroundData* b = BackgroundArgument(args)) b->spriteIndex = KVGetInt32(args, 1);
}

// A whole frame, wrapped into the sprite's frames (kept as given without a sprite).
void F_LayerBackgroundIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    CLayerBackgroundData* b = BackgroundArgument(args);
    if (b == nullptr) return;
    // Truncation comes before wrapping and drops the fraction towards zero: 5.7 becomes 5, which
    // in a sprite of 4 frames wraps to 1.
    const float whole = std::trunc(KVGetFloat(args, 1));
    // The frame count is that of the sprite set at this moment, so a script that changes both must
    // set the sprite first and the index second.
    b->imageIndex = Math_WrapFloat(whole, float(Sprite_GetFrameCount(b->spriteIndex)));
}

// The comparison with the visible member is settled per instantiation, so one body serves both
// defaults. A wrong argument count returns the same default as a missing background.
template <bool CLayerBackgroundData::*Field>
void F_GetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing background reads as visible, and as neither tiled nor stretched.
    result = RValue_MakeReal(Field == &CLayerBackgroundData::visible ? 1 : 0);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayerBackgroundData* b = BackgroundArgument(args)) result = RValue_MakeReal(b->*Field ? 1 : 0);
}

// Missing is the answer when there is no such background. It is an int because floating-point
// template arguments are not allowed before C++20, and whole numbers suffice for the defaults used
// below.
template <float CLayerBackgroundData::*Field, int Missing>
void F_GetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(Missing);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayerBackgroundData* b = BackgroundArgument(args)) result = RValue_MakeReal(b->*Field);
}

void F_LayerBackgroundGetSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayerBackgroundData* b = BackgroundArgument(args)) result = RValue_MakeReal(b->spriteIndex);
}

void F_LayerBackgroundGetBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 1)) return;
    // A double holds any 32-bit value exactly, but the sign is not restored: a blend set as -1
    // reads back as 4294967295.
    if (const CLayerBackgroundData* b = BackgroundArgument(args)) result = RValue_MakeReal(double(b->blend));
}

} // namespace

// The number in each row equals the count that its handler passes to KVCheckArgCount, so the two
// must change together. The handlers are local to this file and reach scripts through this table.
void BackgroundElement_RegisterBuiltins()
{
    using B = CLayerBackgroundData;
    Function_Add("layer_background_get_id", F_LayerBackgroundGetId, 1);
    Function_Add("layer_background_exists", F_LayerBackgroundExists, 2);
    Function_Add("layer_background_create", F_LayerBackgroundCreate, 2);
    Function_Add("layer_background_destroy", F_LayerBackgroundDestroy, 1);
    Function_Add("layer_background_visible", F_SetFlag<&B::visible>, 2);
    // Two script names share this handler, so a change to it affects both.
    Function_Add("layer_background_change", F_LayerBackgroundSprite, 2);
    Function_Add("layer_background_sprite", F_LayerBackgroundSprite, 2);
    Function_Add("layer_background_htiled", F_SetFlag<&B::htiled>, 2);
    Function_Add("layer_background_vtiled", F_SetFlag<&B::vtiled>, 2);
    Function_Add("layer_background_stretch", F_SetFlag<&B::stretch>, 2);
    Function_Add("layer_background_xscale", F_SetFloat<&B::xscale>, 2);
    Function_Add("layer_background_yscale", F_SetFloat<&B::yscale>, 2);
    Function_Add("layer_background_blend", F_LayerBackgroundBlend, 2);
    Function_Add("layer_background_alpha", F_SetFloat<&B::alpha>, 2);
    Function_Add("layer_background_index", F_LayerBackgroundIndex, 2);
    Function_Add("layer_background_speed", F_SetFloat<&B::imageSpeed>, 2);
    Function_Add("layer_background_get_visible", F_GetFlag<&B::visible>, 1);
    Function_Add("layer_background_get_sprite", F_LayerBackgroundGetSprite, 1);
    Function_Add("layer_background_get_htiled", F_GetFlag<&B::htiled>, 1);
    Function_Add("layer_background_get_vtiled", F_GetFlag<&B::vtiled>, 1);
    Function_Add("layer_background_get_stretch", F_GetFlag<&B::stretch>, 1);
    // A missing background reads as scale 1, so a script cannot tell it from an unscaled one by
    // this getter.
    Function_Add("layer_background_get_xscale", F_GetFloat<&B::xscale, 1>, 1);
    Function_Add("layer_background_get_yscale", F_GetFloat<&B::yscale, 1>, 1);
    Function_Add("layer_background_get_blend", F_LayerBackgroundGetBlend, 1);
    Function_Add("layer_background_get_alpha", F_GetFloat<&B::alpha, 0>, 1);
    // The index has a plain getter but no F_SetFloat row, since writing it has to truncate and
    // wrap.
    Function_Add("layer_background_get_index", F_GetFloat<&B::imageIndex, -1>, 1);
    Function_Add("layer_background_get_speed", F_GetFloat<&B::imageSpeed, 0>, 1);
}
