// layer_store.cpp: see layer_store.h.
#include "room/layer_store.h"

#include <strings.h>

#include "platform/console.h"
#include "room/instance.h"
#include "room/instance_commands.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/gen8.h"
#include "runtime/run_state.h"
#include "vm/argument_readers.h"

// Keeps a room's layer list, its id maps and its element cache in step while layers and elements
// are found, linked, moved and removed. Removing an element takes it out of the element map and
// the cache, tears it down, unlinks it, returns it to its pool and only then destroys its
// instance. An instance carries a layer id and an on-layer flag of its own, which have to change
// together with its element. A dynamic layer can go with its last element, so a caller must not
// use the layer after such a removal.
int32_t g_LayerTargetRoom = -1;

namespace {

// The id that Layer_RemoveElement never destroys an instance of.
constexpr int32_t kNoDestroyInstanceId = -14;

// Has to run before the element is returned to its pool, because Layer_FindElement reads the id of
// the cached record before it looks at the map.
void ForgetCached(CRoom* room, const CLayerElementBase* element)
{
    if (room->m_pElementCache == element) room->m_pElementCache = nullptr;
}

// A layer that is not dynamic stays when empty. On a layer already being destroyed the call does
// nothing, as DestroyLayer returns at its m_deleting test.
void DestroyIfEmptyDynamic(CRoom* room, CLayer* layer)
{
    if (layer->m_dynamic && layer->m_elements.m_count == 0) room->DestroyLayer(layer->m_id);
}

// Step 3 of a removal: out of the layer's list and (instance elements) the instance map,
// the instance leaves the layer, then the record goes back to its pool.
void UnlinkAndReturn(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance)
{
    LayerElementList_Unlink(&layer->m_elements, element);
    if (element->m_type != LAYER_ELEMENT_INSTANCE) {
        Layer_ReturnElement(element);
        return;
    }
    auto* instanceElement = static_cast<CLayerInstanceElement*>(element);
    // Copied out now because the record is back in its pool by the time the id is needed for
    // Instance_Destroy.
    const int32_t instanceId = instanceElement->m_instanceID;
    CLayerInstanceElement** mapped = room->m_instanceElementMap.Find(instanceId);
    // The entry goes only when it points at this very element; one that maps the same instance id
    // to another element is kept.
    if (mapped != nullptr && *mapped == instanceElement) room->m_instanceElementMap.Remove(instanceId);
    if (CInstance* instance = instanceElement->m_pInstance) {
        // With the flag cleared, a later RemoveInstanceFromLayer for this instance returns at once
        // instead of looking for an element that is gone.
        instance->m_instanceFlags &= ~INSTF_ON_LAYER;
        instance->m_nLayerID = -1;
    }
    Layer_ReturnElement(element);
    // Destruction comes last, when neither the layer's list nor the maps lead to this element any
    // more.
    if (destroyInstance && instanceId != kNoDestroyInstanceId) Instance_Destroy(nullptr, nullptr, instanceId, true, false);
}

// Shared by the by-instance and by-id forms. The instance map finds the element, and the layer
// passed in must be the one that the element itself names.
void RemoveInstanceElement(CRoom* room, CLayer* layer, int32_t instanceId, CInstance* instance)
{
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instanceId);
    if (found == nullptr || (*found)->m_pLayer == nullptr) return;
    CLayerInstanceElement* element = *found;
    if (element->m_pLayer != layer) {
        g_DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId,
                               layer->m_id);
        return;
    }
    // Both map entries and the cache are dealt with while the record still holds its id; after
    // Layer_ReturnElement it must not be read.
    room->m_elementMap.Remove(element->m_id);
    room->m_instanceElementMap.Remove(instanceId);
    LayerElementList_Unlink(&layer->m_elements, element);
    ForgetCached(room, element);
    Layer_ReturnElement(element);
    if (instance != nullptr) {
        instance->m_instanceFlags &= ~INSTF_ON_LAYER;
        instance->m_nLayerID = -1;
    }
    DestroyIfEmptyDynamic(room, layer);
}

bool HasScript(const RValue& value)
{
    // An object that is not a method counts as no script and is never converted to a number.
    if (RValue_Kind(value) == VALUE_OBJECT) return value.obj != nullptr && value.obj->m_objectKind == OBJECT_KIND_METHOD;
    return RValue_ToInt32(&value) >= 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lookups

CLayer* Layer_FindById(CRoom* room, int32_t layerId)
{
    if (room == nullptr) return nullptr;
    CLayer** found = room->m_layerMap.Find(layerId);
    return found != nullptr ? *found : nullptr;
}

// Names have no map, so this walks the list from its head. Of two layers with the same name, the
// one nearer the head is returned.
CLayer* Layer_FindByName(CRoom* room, const char* name)
{
    if (room == nullptr || name == nullptr) return nullptr;
    for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        if (layer->m_pName != nullptr && strcasecmp(layer->m_pName, name) == 0) return layer;
    }
    return nullptr;
}

CLayerElementBase* Layer_FindElement(CRoom* room, int32_t elementId, CLayer** layer)
{
    if (room == nullptr) return nullptr;
    CLayerElementBase* element = room->m_pElementCache;
    // A hit needs no map lookup. A miss that the map resolves replaces the cached element, while a
    // failed lookup leaves the cache as it was.
    if (element == nullptr || element->m_id != elementId) {
        CLayerElementBase** found = room->m_elementMap.Find(elementId);
        if (found == nullptr) return nullptr;
        element = *found;
        room->m_pElementCache = element;
    }
    if (layer != nullptr) *layer = element->m_pLayer;
    return element;
}

// Goes by the instance map and not by the instance's own m_nLayerID, so the id alone is enough.
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId)
{
    if (room == nullptr) return -1;
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instanceId);
    return found != nullptr && (*found)->m_pLayer != nullptr ? (*found)->m_pLayer->m_id : -1;
}

// A layer may itself have depth -1; a caller that must tell the two apart needs Layer_FindById.
int32_t Layer_GetDepthById(CRoom* room, int32_t layerId)
{
    const CLayer* layer = Layer_FindById(room, layerId);
    return layer != nullptr ? layer->m_depth : -1;
}

CRoom* Layer_GetTargetRoom()
{
    const int32_t target = g_LayerTargetRoom;
    if (target == -1) return g_Run.currentRoom;
    CRoom* copy = Room_GetPersistentCopy(target);
    // A stored copy that is no longer marked persistent is passed over in favour of the asset.
    if (copy != nullptr && copy->m_persistent) return copy;
    if (CRoom* asset = Room_Find(target)) return asset;
    return g_Run.currentRoom;
}

// ---------------------------------------------------------------------------------------------
// The layer list

void Layer_InsertByDepth(CRoom* room, CLayer* layer)
{
    CLayer* before = room->m_layers.m_pFirst;
    // Equal depths are walked past, so the newcomer goes behind them: with depths 0, 100, 100,
    // 200, a new layer of 100 lands just before 200.
    while (before != nullptr && before->m_depth <= layer->m_depth)
        before = before->m_pNext;
    // With no deeper layer the new one goes after the last. When the very first layer is deeper,
    // its m_pPrev is null, which puts the new one at the head.
    Layer_InsertAfter(room, before != nullptr ? before->m_pPrev : room->m_layers.m_pLast, layer);
    room->m_layerMap.Insert(layer->m_id, layer);
}

void Layer_InsertAfter(CRoom* room, CLayer* layer, CLayer* newLayer)
{
    SRoomLayerList& list = room->m_layers;
    newLayer->m_pPrev = layer;
    // A null layer means insertion at the head. The new layer's own links are set first, since the
    // next two statements rely on m_pNext and then overwrite the old neighbours' links.
    newLayer->m_pNext = layer != nullptr ? layer->m_pNext : list.m_pFirst;
    (newLayer->m_pNext != nullptr ? newLayer->m_pNext->m_pPrev : list.m_pLast) = newLayer;
    (layer != nullptr ? layer->m_pNext : list.m_pFirst) = newLayer;
    ++list.m_count;
}

void Layer_Unlink(CRoom* room, CLayer* layer)
{
    SRoomLayerList& list = room->m_layers;
    (layer->m_pPrev != nullptr ? layer->m_pPrev->m_pNext : list.m_pFirst) = layer->m_pNext;
    (layer->m_pNext != nullptr ? layer->m_pNext->m_pPrev : list.m_pLast) = layer->m_pPrev;
    // The neighbours are joined before the layer's links are cleared, as those links are what
    // finds them.
    layer->m_pNext = layer->m_pPrev = nullptr;
    --list.m_count;
}

// ---------------------------------------------------------------------------------------------
// Elements

void Layer_MoveElement(CRoom* room, CLayerElementBase* element, CLayer* layer)
{
    if (room == nullptr || element == nullptr || layer == nullptr || element->m_pLayer == layer) return;
    // An element that is on no layer yet is accepted and simply linked.
    if (element->m_pLayer != nullptr) LayerElementList_Unlink(&element->m_pLayer->m_elements, element);
    CInstance* instance = nullptr;
    if (element->m_type == LAYER_ELEMENT_INSTANCE) {
        instance = static_cast<CLayerInstanceElement*>(element)->m_pInstance;
        if (instance != nullptr) {
            // The instance's layer id and flag must be set before Layer_RefileInstanceElement
            // below, which returns early without the flag and looks the layer up by this id.
            instance->m_nLayerID = layer->m_id;
            instance->m_instanceFlags |= INSTF_ON_LAYER;
        }
    }
    Layer_LinkElement(room, layer, element, false);
    if (instance != nullptr) Layer_RefileInstanceElement(room, instance);
}

void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance)
{
    if (layer == nullptr || element == nullptr) return;
    room->m_elementMap.Remove(element->m_id);
    ForgetCached(room, element);
    // Teardown runs while the element is still linked and its fields are intact; the next call
    // gives the record back.
    Layer_TeardownElement(room, element);
    UnlinkAndReturn(room, layer, element, destroyInstance);
}

void Layer_DestroyElement(CRoom* room, int32_t elementId, bool destroyEmptyDynamic, bool destroyInstance)
{
    CLayer* layer = nullptr;
    CLayerElementBase* element = Layer_FindElement(room, elementId, &layer);
    if (element == nullptr || layer == nullptr) return;
    Layer_RemoveElement(room, layer, element, destroyInstance);
    if (destroyEmptyDynamic) DestroyIfEmptyDynamic(room, layer);
}

void CRoom::DestroyLayer(int32_t layerId)
{
    CLayer* layer = Layer_FindById(this, layerId);
    if (layer == nullptr || layer->m_deleting) return;
    // Stops a nested call for the same layer, such as one from DestroyIfEmptyDynamic while the
    // loop runs, from returning the layer twice.
    layer->m_deleting = true;
    // Takes the head afresh each time instead of keeping a next pointer, which a removal that
    // destroys an instance could leave stale.
    while (layer->m_elements.m_pFirst != nullptr)
        Layer_RemoveElement(this, layer, layer->m_elements.m_pFirst, true);
    // The layer stays in the list and the map until its elements are gone, so lookups by its id
    // still work during the loop.
    Layer_Unlink(this, layer);
    m_layerMap.Remove(layerId);
    Layer_ReturnLayer(layer); // the guard goes with the reset
}

// ---------------------------------------------------------------------------------------------
// Instances on layers

void CRoom::RemoveInstanceFromLayer(CInstance* instance)
{
    if ((instance->m_instanceFlags & INSTF_ON_LAYER) == 0) return;
    if (CLayer* layer = Layer_FindById(this, instance->m_nLayerID)) {
        Layer_RemoveInstanceElement(this, layer, instance);
        return;
    }
    // The layer named by the instance no longer exists, so there is no element to take off and
    // only the instance's own fields are reset.
    instance->m_instanceFlags &= ~INSTF_ON_LAYER;
    instance->m_nLayerID = -1;
}

void Layer_RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance)
{
    if ((instance->m_instanceFlags & INSTF_ON_LAYER) == 0) return;
    RemoveInstanceElement(room, layer, instance->m_id, instance);
}

void Layer_RemoveInstanceById(CRoom* room, CLayer* layer, int32_t instanceId)
{
    // An id of -1 stands for no instance and is not looked up.
    if (instanceId == -1) return;
    RemoveInstanceElement(room, layer, instanceId, nullptr);
}

void Layer_RefileInstanceElement(CRoom* room, CInstance* instance)
{
    if (!g_GameHeader.majorVersion2 || (instance->m_instanceFlags & INSTF_ON_LAYER) == 0) return;
    CLayer* layer = Layer_FindById(room, instance->m_nLayerID);
    CLayerInstanceElement** found = room != nullptr ? room->m_instanceElementMap.Find(instance->m_id) : nullptr;
    if (layer == nullptr || found == nullptr || (*found)->m_pLayer == nullptr) return;
    CLayerElementBase* element = *found;
    // The list is that of the element's own layer; the layer found through the instance only has
    // to exist.
    SLayerElementList* list = &element->m_pLayer->m_elements;
    LayerElementList_Unlink(list, element);
    const bool deactivated = (instance->m_instanceFlags & INSTF_DEACTIVATED) != 0;
    // m_pLast is read after the unlink, so an element that was last is not linked behind itself.
    LayerElementList_InsertAfter(list, deactivated ? list->m_pLast : nullptr, element);
}

bool Layer_HasBeginScript(const CLayer* layer)
{
    return HasScript(layer->m_beginScript);
}

bool Layer_HasEndScript(const CLayer* layer)
{
    return HasScript(layer->m_endScript);
}
