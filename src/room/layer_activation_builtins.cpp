// layer_activation_builtins.cpp: see layer_activation_builtins.h.
// The activation walks rely on the order of a layer's list: active instances stand before
// every other element, deactivated ones at its end, so each walk stops at the first
// instance that already has the state it gives. Activation changes are only queued here;
// the step moves the instances between the room's lists.
#include "room/layer_activation_builtins.h"

#include <vector>

#include "platform/console.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/game_step.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

// Ids above this are instance ids, the rest object indices (layer_has_instance).
constexpr int32_t kLastObjectIndex = 99999;

CInstance* InstanceOf(const CLayerElementBase* e)
{
    return e->m_type == LAYER_ELEMENT_INSTANCE ? static_cast<const CLayerInstanceElement*>(e)->m_pInstance
                                               : nullptr;
}

void QueueActivation(CInstance* instance, bool deactivated)
{
    instance->SetDeactivated(deactivated);
    PtrList_AddUnique(&g_ActivationChangeList, instance);
}

void F_InstanceActivateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 1)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    for (CLayerElementBase* e = layer->m_elements.m_pLast; e != nullptr; e = e->m_pPrev) {
        CInstance* instance = InstanceOf(e);
        if (instance == nullptr) continue;
        if ((instance->m_instanceFlags & INSTF_DEACTIVATED) == 0) break;
        QueueActivation(instance, false);
    }
}

void F_InstanceDeactivateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 1)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    for (CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext) {
        CInstance* instance = InstanceOf(e);
        if (instance == nullptr) continue;
        if ((instance->m_instanceFlags & INSTF_DEACTIVATED) != 0) break;
        QueueActivation(instance, true);
    }
}

// A room that is not running holds only descriptions: the element for the id moves to the
// layer, and the instance is bound when that room starts.
void AddInstanceDescription(CRoom* room, CLayer* layer, int32_t instanceId)
{
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instanceId);
    if (found != nullptr && (*found)->m_pLayer != nullptr) {
        // Already there: leaving it keeps a dynamic destination that it alone fills.
        if ((*found)->m_pLayer == layer) return;
        Layer_RemoveInstanceById(room, (*found)->m_pLayer, instanceId);
    }
    CLayerInstanceElement* element = Layer_TakeInstanceElement();
    element->m_instanceID = instanceId;
    Layer_AddElement(room, layer, element, false);
}

void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FromArgument(room, args, 0);
    if (layer == nullptr) {
        KVError("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = KVGetInt32(args, 1);
    if (room != g_Run.currentRoom) {
        AddInstanceDescription(room, layer, id);
        return;
    }
    CInstance* instance = Instance_Find(id);
    if (instance == nullptr) {
        KVError("layer_add_instance() - could not find specified instance");
        return;
    }
    // Taking an instance off the dynamic layer it alone fills would destroy the very layer
    // it is to join: an instance already on the layer only takes the layer's depth.
    if ((instance->m_instanceFlags & INSTF_ON_LAYER) != 0 && instance->m_nLayerID == layer->m_id) {
        instance->m_depth = float(layer->m_depth);
        return;
    }
    room->RemoveInstanceFromLayer(instance);
    Layer_AddInstance(room, layer, instance);
}

void F_LayerRemoveInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        KVError("layer_remove_instance() - could not find specified layer in current room");
        return;
    }
    CInstance* instance = Instance_Find(KVGetInt32(args, 1));
    if (instance == nullptr) {
        KVError("layer_remove_instance() - could not find specified instance");
        return;
    }
    if ((instance->m_instanceFlags & INSTF_ON_LAYER) == 0) {
        g_DebugConsole->Output("layer_remove_instance() - instance not on any layer\n");
        return;
    }
    if (instance->m_nLayerID != layer->m_id) {
        g_DebugConsole->Output("layer_remove_instance() - instance not on specified layer\n");
        return;
    }
    // Works on the running room: a layer of another target room never holds the element,
    // which the removal reports as an integrity fault.
    if (CRoom* running = g_Run.currentRoom) Layer_RemoveInstanceElement(running, layer, instance);
}

bool LayerHoldsObject(const CLayer* layer, int32_t objectIndex)
{
    for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext) {
        const CInstance* instance = InstanceOf(e);
        if (instance == nullptr) continue;
        if (instance->m_objectIndex == objectIndex ||
            Object_IsAncestor(Object_Get(instance->m_objectIndex), objectIndex))
            return true;
    }
    return false;
}

void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeBool(false);
    if (!KVCheckArgCount(argc, 2)) return;
    const CLayer* layer = Layer_FromArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        g_DebugConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t value = KVGetInt32(args, 1);
    if (value <= kLastObjectIndex) {
        result = RValue_MakeBool(LayerHoldsObject(layer, value));
        return;
    }
    const CInstance* instance = Instance_Find(value);
    if (instance == nullptr) {
        g_DebugConsole->Output("layer_has_instance() - could not find specified instance\n");
        return;
    }
    result = RValue_MakeBool((instance->m_instanceFlags & INSTF_ON_LAYER) != 0 &&
                             instance->m_nLayerID == layer->m_id);
}

void F_LayerInstanceGetInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-4);
    if (!KVCheckArgCount(argc, 1)) return;
    const CLayerElementBase* e = Layer_FindElement(Layer_GetTargetRoom(), KVGetInt32(args, 0), nullptr);
    if (e != nullptr && e->m_type == LAYER_ELEMENT_INSTANCE)
        result = RValue_MakeRef(static_cast<const CLayerInstanceElement*>(e)->m_instanceID, kInstanceRefTag);
}

// Destroy events may change the layer, or destroy it: the elements are taken by id, and
// each is looked up again before it goes.
void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        KVError("layer_destroy_instances() - takes one argument");
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    const CLayer* layer = Layer_FromArgument(room, args, 0);
    if (layer == nullptr) {
        g_DebugConsole->Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    const int32_t layerId = layer->m_id;
    std::vector<int32_t> elements;
    for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        if (e->m_type == LAYER_ELEMENT_INSTANCE) elements.push_back(e->m_id);
    for (int32_t id : elements) {
        CLayer* holder = nullptr;
        if (Layer_FindElement(room, id, &holder) == nullptr || holder == nullptr || holder->m_id != layerId)
            continue;
        Layer_DestroyElement(room, id, false, true);
    }
}

} // namespace

void LayerActivation_RegisterBuiltins()
{
    Function_Add("instance_activate_layer", F_InstanceActivateLayer, 1);
    Function_Add("instance_deactivate_layer", F_InstanceDeactivateLayer, 1);
    Function_Add("layer_add_instance", F_LayerAddInstance, 2);
    Function_Add("layer_remove_instance", F_LayerRemoveInstance, 2);
    Function_Add("layer_has_instance", F_LayerHasInstance, 2);
    Function_Add("layer_instance_get_instance", F_LayerInstanceGetInstance, 1);
    Function_Add("layer_destroy_instances", F_LayerDestroyInstances, 1);
}
