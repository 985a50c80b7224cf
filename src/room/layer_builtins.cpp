// layer_builtins.cpp: see layer_builtins.h. Every handler sets its initial result first,
// then checks its argument count, resolves the target room on each call and leaves the
// initial result when a layer or element is missing; only the misses listed with a
// handler say anything.
#include "room/layer_builtins.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "gfx/texture_builtins.h"
#include "gfx/transforms.h"
#include "platform/console.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/room_lifecycle.h"
#include "room/tilemap_builtins.h"
#include "runtime/game_step.h"
#include "runtime/run_state.h"
#include "value/property_storage.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/variable_builtin.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

// Written together by layer_force_draw_depth and read back by the two getters beside it. Both
// stand outside the unnamed namespace, so code in other modules can use them by name.
bool g_LayerDepthForced = false;
float g_LayerForcedDepth = 0.0f;

namespace {

// Layer and element ids are int32_t and pass through double, which holds every such value exactly.
// The ids of a list therefore reach the script unchanged.
void SetArray(RValue& result, const std::vector<double>& values)
{
    Array_CreateReals(&result, int(values.size()), values.data());
}

// The count check with the built-in's own message.
bool CheckCount(int argc, int want, const char* message)
{
    // Returns false after reporting, and the handler then returns at once, before it reads args.
    // The message goes through "%s" so that a percent sign in it could not be taken as a format.
    if (argc == want) return true;
    KVError("%s", message);
    return false;
}

// Gives null when the layer is not found, so every use is behind a test. Handlers that go on to
// need the room itself call Layer_FromArgument with their own room pointer instead, so the layer
// and the later work share one room.
CLayer* TargetLayer(RValue* args, int32_t index)
{
    return Layer_FromArgument(Layer_GetTargetRoom(), args, index);
}

// ---------------------------------------------------------------------------------------------
// Finding, making and destroying layers

void F_LayerGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // Looks up by name only. The other handlers go through Layer_FromArgument and take an id as
    // well, but a number given here is not tried as an id.
    if (const CLayer* layer = Layer_FindByName(Layer_GetTargetRoom(), KVGetString(args, 0)))
        result = RValue_MakeReal(layer->m_id);
}

void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The room decides first: without one the argument is not read at all and the answer is the
    // list holding -1.
    CRoom* room = Layer_GetTargetRoom();
    std::vector<double> ids;
    if (room != nullptr) {
        if (!CheckCount(argc, 1, "layer_get_id_at_depth() - takes a single argument")) return;
        const int32_t depth = KVGetInt32(args, 0);
        // Several layers may share a depth, so the walk goes on to the end and the ids keep the
        // order of the room's list. Dynamic layers are passed over because the engine made them,
        // not the game.
        for (const CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext)
            if (!layer->m_dynamic && layer->m_depth == depth) ids.push_back(layer->m_id);
    }
    // The result is an array even when nothing matches. It then holds the single value -1, so a
    // script can read entry 0 without testing the length.
    if (ids.empty()) ids.push_back(-1);
    SetArray(result, ids);
}

void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayer* layer = TargetLayer(args, 0))
        result = RValue_MakeReal(layer->m_depth);
    else
        g_DebugConsole->Output("layer_get_depth() - layer not found in current room\n");
}

void F_LayerCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // Only a minimum is checked, because the name is optional: with one argument the name stays
    // null and is made up further down.
    if (argc < 1) {
        KVError("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = KVGetInt32(args, 0);
    const char* name = argc >= 2 ? KVGetString(args, 1) : nullptr;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_Create(room, depth, name);
    // Stored before the room is tested, because the record may go back to its pool below and its
    // id must be read first. A call without a room thus still returns an id, though no layer
    // stands behind it.
    result = RValue_MakeReal(layer->m_id);
    if (room == nullptr) {
        // A layer of no room cannot be reached again: its record goes back to the pool.
        Layer_ReturnLayer(layer);
        return;
    }
    // The made-up name contains the id, so it can only be built once the layer exists. The id is
    // written in hexadecimal: layer 26 becomes "_layer_1a". The longest case is 7 characters, 8
    // digits and the terminator, 16 bytes of the 32. The layer gets a heap copy because it owns
    // any name that lies outside the data file image.
    if (name == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "%s_%x", "_layer", uint32_t(layer->m_id));
        layer->m_pName = MemoryManager_Strdup(text);
    }
}

void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    CRoom* room = Layer_GetTargetRoom();
    // The layer is resolved here so that a name works as well as an id, and the room then destroys
    // it by id. The result is -1 whether or not a layer was found.
    if (CLayer* layer = Layer_FromArgument(room, args, 0))
        room->DestroyLayer(layer->m_id);
    else
        g_DebugConsole->Output("layer_destroy() - layer not found in current room\n");
}

void F_LayerExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 1)) return;
    // A missing layer is an ordinary answer here, so nothing is written to the console.
    if (TargetLayer(args, 0) != nullptr) result = RValue_MakeReal(1);
}

// ---------------------------------------------------------------------------------------------
// Layer settings

void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    if (CLayer* layer = TargetLayer(args, 0))
        layer->m_visible = KVGetBool(args, 1);
    else
        g_DebugConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
}

void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 1)) return;
    // A missing layer gives 0 just as a hidden one does; only the console line tells the two
    // apart.
    if (const CLayer* layer = TargetLayer(args, 0))
        result = RValue_MakeReal(layer->m_visible ? 1 : 0);
    else
        g_DebugConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
}

// The offset and speed setters and getters differ only in the field.
template <float CLayer::*Field>
void F_LayerSetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The field is a template argument, so each instantiation is a plain function whose address
    // fits the function table. One body serves x, y, hspeed and vspeed.
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    if (CLayer* layer = TargetLayer(args, 0)) layer->*Field = KVGetFloat(args, 1);
}

// The fields are floats, so a value set by a script can come back rounded: 16777217 is read back
// as 16777216. A missing layer gives 0, the same as a layer that was never moved.
template <float CLayer::*Field>
void F_LayerGetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayer* layer = TargetLayer(args, 0)) result = RValue_MakeReal(layer->*Field);
}

void SetScript(int argc, RValue* args, bool begin)
{
    if (!KVCheckArgCount(argc, 2)) return;
    CLayer* layer = TargetLayer(args, 0);
    if (layer == nullptr) return;
    if (begin)
        layer->SetBeginScript(&args[1]);
    else
        layer->SetEndScript(&args[1]);
    // Tests what the layer now holds, not the argument. Clearing one script while the other is set
    // still ensures the script instance, and clearing the last one does not ask for it.
    if (Layer_HasBeginScript(layer) || Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
}

void F_LayerScriptBegin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // SetScript does not touch the result, so it stays -1 on success and on failure alike.
    SetScript(argc, args, true);
}

void F_LayerScriptEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    SetScript(argc, args, false);
}

template <RValue CLayer::*Field>
void F_LayerGetScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // Copies the stored value whole, whatever its kind, and does not turn it into a number. A
    // layer without a script holds real -1, which is also the answer for a missing layer.
    if (const CLayer* layer = TargetLayer(args, 0)) RValue_Copy(&result, &(layer->*Field));
}

void F_LayerShader(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    // The number is stored as given, without a check that such a shader exists. A layer starts
    // with -1 here.
    if (CLayer* layer = TargetLayer(args, 0)) layer->m_shaderID = KVGetInt32(args, 1);
}

void F_LayerGetShader(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (const CLayer* layer = TargetLayer(args, 0)) result = RValue_MakeReal(layer->m_shaderID);
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckCount(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    // A layer without a name gives an empty string, while a missing layer leaves the real -1, so
    // the kind of the result tells the two apart.
    if (const CLayer* layer = TargetLayer(args, 0))
        RValue_SetString(&result, layer->m_pName != nullptr ? layer->m_pName : "");
}

void F_LayerDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckCount(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FromArgument(room, args, 0);
    if (layer == nullptr) {
        g_DebugConsole->Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = KVGetInt32(args, 1);
    // An unchanged depth ends the call early, so the layer keeps its place in the room and none of
    // its instances is queued.
    if (depth == layer->m_depth) return;
    Layer_SetDepth(room, layer, depth, false);
    // Instances carry a depth of their own, which has to follow the layer's; the other element
    // records have none. The instance pointer is null while an element is not started, and such an
    // element is skipped. AddUnique keeps one entry per instance even if the layer changes depth
    // several times before the list is worked off.
    for (CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext) {
        if (e->m_type != LAYER_ELEMENT_INSTANCE) continue;
        if (CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_pInstance) {
            instance->m_depth = float(depth);
            PtrList_AddUnique(&g_DepthChangeList, instance);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The target room

// Unchecked count, but a call without the argument reads nothing.
void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The index is stored without a check. It is turned into a room only when a later built-in
    // asks for the target room, so a bad index shows up there.
    if (argc >= 1) g_LayerTargetRoom = KVGetInt32(args, 0);
}

void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Gives the stored number itself, so after layer_reset_target_room it is -1 and not the index
    // of some room.
    result = RValue_MakeReal(g_LayerTargetRoom);
}

void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_LayerTargetRoom = -1;
}

// ---------------------------------------------------------------------------------------------
// Lists and elements

// The element of argument 1 in the target room, and its layer when asked; a missing room or
// element is reported with the built-in's name.
CLayerElementBase* ElementArgument(const char* builtin, RValue* args, CLayer** layer)
{
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) {
        g_DebugConsole->Output("%s() - room is invalid\n", builtin);
        return nullptr;
    }
    // Elements are looked up by id alone, in the whole room and not in one layer. The `layer`
    // pointer may be null when the caller does not want to know the holder.
    CLayerElementBase* element = Layer_FindElement(room, KVGetInt32(args, 0), layer);
    if (element == nullptr) g_DebugConsole->Output("%s() - can't find specified element\n", builtin);
    return element;
}

void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    if (!CheckCount(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    const CRoom* room = Layer_GetTargetRoom();
    // Without a room the result stays the number -1. A room whose layers are all dynamic gives an
    // empty array instead.
    if (room == nullptr) return;
    std::vector<double> ids;
    for (const CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext)
        if (!layer->m_dynamic) ids.push_back(layer->m_id);
    SetArray(result, ids);
}

void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckCount(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    const CLayer* layer = TargetLayer(args, 0);
    if (layer == nullptr) {
        g_DebugConsole->Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    // Either flag is enough to hide an instance. Its element can still be in the layer's list
    // while the instance is on its way out, and a script should not be handed that id.
    constexpr uint32_t kGoing = INSTF_DELETED | INSTF_PENDING_DESTROY;
    std::vector<double> ids;
    for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext) {
        if (e->m_type == LAYER_ELEMENT_INSTANCE) {
            const CInstance* instance = static_cast<const CLayerInstanceElement*>(e)->m_pInstance;
            // An instance element with no instance bound is kept, so the elements of a room that
            // is not running are listed too.
            if (instance != nullptr && (instance->m_instanceFlags & kGoing) != 0) continue;
        }
        ids.push_back(e->m_id);
    }
    SetArray(result, ids);
}

void F_LayerGetElementLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckCount(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    CLayer* layer = nullptr;
    if (ElementArgument("layer_get_element_layer", args, &layer) == nullptr) return;
    // The lookup can find the element and still leave the layer null, so this is tested apart from
    // the missing element and has its own message.
    if (layer == nullptr) {
        g_DebugConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    // Dynamic layers are not filtered here: the id returned may be one that layer_get_all leaves
    // out.
    result = RValue_MakeReal(layer->m_id);
}

void F_LayerGetElementType(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckCount(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    const CLayerElementBase* element = ElementArgument("layer_get_element_type", args, nullptr);
    if (element == nullptr) return;
    // The number is an ELayerElementKind value, for example 2 for an instance or 5 for a tilemap.
    result = RValue_MakeReal(element->m_type);
}

void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckCount(argc, 2, "layer_element_move() - takes two parameters")) return;
    CLayerElementBase* element = ElementArgument("layer_element_move", args, nullptr);
    if (element == nullptr) return;
    // Cannot be null here, since ElementArgument has just found an element in this same target
    // room.
    CRoom* room = Layer_GetTargetRoom();
    // The target layer is taken by id only; a layer name is not accepted here as it is for most
    // layer arguments.
    CLayer* layer = Layer_FindById(room, KVGetInt32(args, 1));
    if (layer == nullptr) {
        g_DebugConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    Layer_MoveElement(room, element, layer);
}

// ---------------------------------------------------------------------------------------------
// Forced drawing depth

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Both arguments are needed even to switch forcing off, and the depth is stored in that case
    // too.
    if (!CheckCount(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    g_LayerDepthForced = KVGetBool(args, 0);
    // The depth is read as a whole number and clamped before it is stored, so
    // layer_get_forced_depth reports the clamped value and not necessarily the one passed in.
    g_LayerForcedDepth = GR_D3D_ClampDepth(float(KVGetInt32(args, 1)));
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(g_LayerDepthForced ? 1 : 0);
}

void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Does not look at the flag: after forcing is switched off this still gives the last stored
    // depth, and 0 before the first call.
    result = RValue_MakeReal(g_LayerForcedDepth);
}

} // namespace

// The kind of the value decides, not its content: the string "5" looks for a layer named 5, while
// the number 5 looks for id 5. The index is not checked against the argument count, so callers
// check the count first.
CLayer* Layer_FromArgument(CRoom* room, RValue* args, int32_t index)
{
    if (RValue_Kind(args[index]) == VALUE_STRING) return Layer_FindByName(room, KVGetString(args, index));
    return Layer_FindById(room, KVGetInt32(args, index));
}

// Reads the running room, not the target room of the layer built-ins, because a live instance
// belongs to the running room. An instance on no layer, on a layer that is not found or on a
// dynamic layer reads as -1.
bool GV_InstanceLayer(CInstance* self, int32_t, RValue* result)
{
    int32_t id = -1;
    if (self != nullptr && (self->m_instanceFlags & INSTF_ON_LAYER) != 0) {
        const CLayer* layer = Layer_FindById(g_Run.currentRoom, self->m_nLayerID);
        if (layer != nullptr && !layer->m_dynamic) id = layer->m_id;
    }
    *result = RValue_MakeReal(id);
    return true;
}

bool SV_InstanceLayer(CInstance* self, int32_t, const RValue* value)
{
    if (self == nullptr) return true;
    const int32_t id = Variable_ToTruncated(value);
    CRoom* room = g_Run.currentRoom;
    // The instance leaves its old layer while m_nLayerID still names that layer; the new id is
    // written only afterwards.
    if (room != nullptr) room->RemoveInstanceFromLayer(self);
    // The id is kept even if no such layer exists. The instance then joins none, and the getter
    // gives -1 because its own lookup fails as well.
    self->m_nLayerID = id;
    if (CLayer* layer = Layer_FindById(room, id)) Layer_AddInstance(room, layer, self);
    return true;
}

// In the order of the whole layer, element, tile and tilemap group; the element, tile and
// tilemap rows come with their modules.
void Layer_RegisterBuiltins()
{
    Function_Add("layer_get_id", F_LayerGetId, 1);
    Function_Add("layer_get_id_at_depth", F_LayerGetIdAtDepth, 1);
    Function_Add("layer_get_depth", F_LayerGetDepth, 1);
    // Listed with 2 arguments although the handler accepts one, as the name may be left out.
    Function_Add("layer_create", F_LayerCreate, 2);
    Function_Add("layer_destroy", F_LayerDestroy, 1);
    Function_Add("layer_set_visible", F_LayerSetVisible, 2);
    Function_Add("layer_get_visible", F_LayerGetVisible, 1);
    Function_Add("layer_exists", F_LayerExists, 1);
    // Each offset or speed row names its field in the template argument. A new row of this kind
    // needs no new handler, only a float member of CLayer.
    Function_Add("layer_x", F_LayerSetFloat<&CLayer::m_xoffset>, 2);
    Function_Add("layer_y", F_LayerSetFloat<&CLayer::m_yoffset>, 2);
    Function_Add("layer_get_x", F_LayerGetFloat<&CLayer::m_xoffset>, 1);
    Function_Add("layer_get_y", F_LayerGetFloat<&CLayer::m_yoffset>, 1);
    Function_Add("layer_hspeed", F_LayerSetFloat<&CLayer::m_hspeed>, 2);
    Function_Add("layer_vspeed", F_LayerSetFloat<&CLayer::m_vspeed>, 2);
    Function_Add("layer_get_hspeed", F_LayerGetFloat<&CLayer::m_hspeed>, 1);
    Function_Add("layer_get_vspeed", F_LayerGetFloat<&CLayer::m_vspeed>, 1);
    Function_Add("layer_script_begin", F_LayerScriptBegin, 2);
    Function_Add("layer_script_end", F_LayerScriptEnd, 2);
    Function_Add("layer_shader", F_LayerShader, 2);
    Function_Add("layer_get_script_begin", F_LayerGetScript<&CLayer::m_beginScript>, 1);
    Function_Add("layer_get_script_end", F_LayerGetScript<&CLayer::m_endScript>, 1);
    Function_Add("layer_get_shader", F_LayerGetShader, 1);
    Function_Add("layer_set_target_room", F_LayerSetTargetRoom, 1);
    Function_Add("layer_get_target_room", F_LayerGetTargetRoom, 0);
    Function_Add("layer_reset_target_room", F_LayerResetTargetRoom, 0);
    Function_Add("layer_get_all", F_LayerGetAll, 0);
    Function_Add("layer_get_all_elements", F_LayerGetAllElements, 1);
    Function_Add("layer_get_name", F_LayerGetName, 1);
    Function_Add("layer_depth", F_LayerDepth, 2);
    Function_Add("layer_get_element_layer", F_LayerGetElementLayer, 1);
    Function_Add("layer_get_element_type", F_LayerGetElementType, 1);
    Function_Add("layer_element_move", F_LayerElementMove, 2);
    Function_Add("layer_force_draw_depth", F_LayerForceDrawDepth, 2);
    Function_Add("layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0);
    Function_Add("layer_get_forced_depth", F_LayerGetForcedDepth, 0);
    Tilemap_RegisterBuiltins();
}
