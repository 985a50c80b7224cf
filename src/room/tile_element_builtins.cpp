// tile_element_builtins.cpp: see tile_element_builtins.h. Every handler sets its initial
// result and checks its count first; an element of another kind counts as missing, silently.
// Most rows word their count error with the built-in's name in double quotes.
#include "room/tile_element_builtins.h"

#include "gfx/texture_builtins.h"
#include "platform/console.h"
#include "room/layer.h"
#include "room/layer_builtins.h"
#include "room/layer_element_lookup.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "runtime/run_state.h"
#include "value/real_to_integer.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

using T = CLayerTileElement;

// Demands the exact count, like KVCheckArgCount, but words the error itself. The name comes from
// the built-in now running, so one check serves all rows; with none set, the name is left empty
// instead of reading through null.
bool CheckQuotedCount(int argc, int want)
{
    if (argc == want) return true;
    KVError("\"%s\"() - wrong number of arguments", g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : "");
    return false;
}

// The tile element named by argument 1; null on a miss.
CLayerTileElement* TileArgument(RValue* args)
{
    return static_cast<CLayerTileElement*>(LayerElement_FromArgument(args, 0, LAYER_ELEMENT_TILE));
}

// The colour as a real, its integer part kept to the low 32 bits: 4294967295 stays opaque
// white (through a 32-bit float it would round to 2^32, which keeps nothing: black).
uint32_t BlendArgument(RValue* args, int32_t index)
{
    // The real becomes a 64-bit integer first and is then cut to its low 32 bits: 4294967295 keeps
    // all of them, 4294967296 gives 0, and -1 gives 4294967295 again.
    return uint32_t(uint64_t(Real_ToInt64Saturated(KVGetReal(args, index))));
}

// Arguments are layer, x, y, sprite, then the left, top, width and height of the region. The
// result is Layer_AddElement's answer, or -1 on failure.
void F_LayerTileCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 8)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FromArgument(room, args, 0);
    if (layer == nullptr) {
        // A missing layer is reported on the console here, where the sprite and sequence versions
        // call KVError.
        g_DebugConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerTileElement* tile = Layer_TakeTileElement();
    // Shown from the start; layer_tile_visible can hide it later. Scale, blend and alpha are not
    // arguments, so they stay as Layer_TakeTileElement hands them out.
    tile->m_visible = true;
    tile->m_x = KVGetFloat(args, 1);
    tile->m_y = KVGetFloat(args, 2);
    tile->m_spriteIndex = KVGetInt32(args, 3);
    // These four are the same members, in the same order, that layer_tile_region rewrites and
    // layer_tile_get_region returns. No check is made against the sprite's size.
    tile->m_sourceLeft = KVGetInt32(args, 4);
    tile->m_sourceTop = KVGetInt32(args, 5);
    tile->m_width = KVGetInt32(args, 6);
    tile->m_height = KVGetInt32(args, 7);
    result = RValue_MakeReal(Layer_AddElement(room, layer, tile, room == g_Run.currentRoom));
}

// Whatever kind the element is.
void F_LayerTileDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // The result stays -1 whether or not an element was removed.
    Layer_DestroyElement(Layer_GetTargetRoom(), KVGetInt32(args, 0), true, false);
}

// (element): any element of the target room; (layer, element): a tile on that layer.
void F_LayerTileExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    // Two counts are valid, so neither of the single-count checks fits and the handler tests them
    // itself.
    if (argc != 1 && argc != 2) {
        KVError("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    if (argc == 1) {
        // The one-argument form does not look at the kind, so the id of a sprite element also
        // gives 1; the two-argument form below asks for a tile.
        result = RValue_MakeReal(Layer_FindElement(room, KVGetInt32(args, 0), nullptr) != nullptr ? 1 : 0);
        return;
    }
    const CLayer* layer = Layer_FromArgument(room, args, 0);
    if (layer != nullptr) result = RValue_MakeReal(LayerElement_FirstWithIdIs(layer, KVGetInt32(args, 1), LAYER_ELEMENT_TILE));
}

void F_LayerTileChange(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckQuotedCount(argc, 2)) return;
    // Only the sprite changes: the region keeps its old numbers, which then apply to the new
    // sprite.
    if (CLayerTileElement* t = TileArgument(args)) t->m_spriteIndex = KVGetInt32(args, 1);
}

// One body for scale, alpha and position. The value is read only once the tile is found, and is
// stored with no clamp. The result is -1 on success too.
template <float T::*Field> void F_SetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckQuotedCount(argc, 2)) return;
    if (CLayerTileElement* t = TileArgument(args)) t->*Field = KVGetFloat(args, 1);
}

void F_LayerTileBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckQuotedCount(argc, 2)) return;
    // Goes through BlendArgument, not KVGetFloat, because a float has too few bits to hold a full
    // 32-bit colour.
    if (CLayerTileElement* t = TileArgument(args)) t->m_blend = BlendArgument(args, 1);
}

void F_LayerTileRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 5)) return;
    CLayerTileElement* t = TileArgument(args);
    if (t == nullptr) return;
    // The four parts are written together, after the tile is known to exist, so a miss changes
    // nothing. Their order is that of the array from layer_tile_get_region.
    t->m_sourceLeft = KVGetInt32(args, 1);
    t->m_sourceTop = KVGetInt32(args, 2);
    t->m_width = KVGetInt32(args, 3);
    t->m_height = KVGetInt32(args, 4);
}

void F_LayerTileVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckQuotedCount(argc, 2)) return;
    // Any value but zero shows the tile, so 0.5 and -1 both do; read as an integer, 0.5 could be
    // cut to 0 and hide it.
    if (CLayerTileElement* t = TileArgument(args)) t->m_visible = KVGetFloat(args, 1) != 0.0f;
}

void F_LayerTileGetSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckQuotedCount(argc, 1)) return;
    if (const CLayerTileElement* t = TileArgument(args)) result = RValue_MakeReal(t->m_spriteIndex);
}

// Missing is the answer for a wrong count or a tile not found: 1 for the scales and 0 for alpha
// and position, so a script cannot tell a missing tile from one that holds that value.
template <float T::*Field, int Missing>
void F_GetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(Missing);
    if (!CheckQuotedCount(argc, 1)) return;
    if (const CLayerTileElement* t = TileArgument(args)) result = RValue_MakeReal(t->*Field);
}

void F_LayerTileGetBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!CheckQuotedCount(argc, 1)) return;
    // Passed out as a double, which holds every 32-bit colour exactly, so a value from
    // layer_tile_blend reads back unchanged.
    if (const CLayerTileElement* t = TileArgument(args)) result = RValue_MakeReal(double(t->m_blend));
}

void F_LayerTileGetRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    const CLayerTileElement* t = TileArgument(args);
    if (t == nullptr) return;
    // Left, top, width, height: the order in which layer_tile_region takes them after the element.
    const double region[] = {double(t->m_sourceLeft), double(t->m_sourceTop), double(t->m_width),
                             double(t->m_height)};
    // The array replaces the -1 only when the tile is found, so a script must be ready for either
    // a real or an array of four reals.
    Array_CreateReals(&result, 4, region);
}

void F_LayerTileGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!CheckQuotedCount(argc, 1)) return;
    // A missing tile reads as 0, the same as a hidden one; layer_tile_exists tells them apart.
    if (const CLayerTileElement* t = TileArgument(args)) result = RValue_MakeReal(t->m_visible ? 1 : 0);
}

} // namespace

// In every row but the first the last number equals the count the handler checks, so both must
// change together.
void TileElement_RegisterBuiltins()
{
    // Entered with 2, the larger of the two counts; the handler itself also takes 1.
    Function_Add("layer_tile_exists", F_LayerTileExists, 2);
    Function_Add("layer_tile_create", F_LayerTileCreate, 8);
    Function_Add("layer_tile_destroy", F_LayerTileDestroy, 1);
    Function_Add("layer_tile_change", F_LayerTileChange, 2);
    Function_Add("layer_tile_xscale", F_SetFloat<&T::m_xscale>, 2);
    Function_Add("layer_tile_yscale", F_SetFloat<&T::m_yscale>, 2);
    Function_Add("layer_tile_blend", F_LayerTileBlend, 2);
    Function_Add("layer_tile_alpha", F_SetFloat<&T::m_alpha>, 2);
    Function_Add("layer_tile_x", F_SetFloat<&T::m_x>, 2);
    Function_Add("layer_tile_y", F_SetFloat<&T::m_y>, 2);
    Function_Add("layer_tile_region", F_LayerTileRegion, 5);
    Function_Add("layer_tile_visible", F_LayerTileVisible, 2);
    Function_Add("layer_tile_get_sprite", F_LayerTileGetSprite, 1);
    Function_Add("layer_tile_get_xscale", F_GetFloat<&T::m_xscale, 1>, 1);
    Function_Add("layer_tile_get_yscale", F_GetFloat<&T::m_yscale, 1>, 1);
    Function_Add("layer_tile_get_blend", F_LayerTileGetBlend, 1);
    Function_Add("layer_tile_get_alpha", F_GetFloat<&T::m_alpha, 0>, 1);
    Function_Add("layer_tile_get_x", F_GetFloat<&T::m_x, 0>, 1);
    Function_Add("layer_tile_get_y", F_GetFloat<&T::m_y, 0>, 1);
    Function_Add("layer_tile_get_region", F_LayerTileGetRegion, 1);
    Function_Add("layer_tile_get_visible", F_LayerTileGetVisible, 1);
}
