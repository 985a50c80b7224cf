// layer_manager.cpp: see layer_manager.h.
#include "room/layer_manager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/gen8.h"
#include "runtime/object_resource.h"
#include "sequence/sequence_lifecycle.h"
#include "value/gc.h"
#include "value/real_to_integer.h"

namespace {

// Keeps a room's depth-sorted layers, the elements linked on them and the instances or sequences
// behind those elements in step. An element gets its id, is linked into a layer and the room's
// maps, and is then bound to its runtime object by Layer_InstantiateElement; Layer_TeardownElement
// undoes only that binding. Within a layer, active instances are kept in front and deactivated
// ones are put at the end. An instance's layer flag and layer id and its element's instance
// pointer have to change together, because the functions here test them separately.
int32_t g_LastLayerId = 0;
// The highest layer id reported through Layer_SetMaxDataId; Layer_NewId hands out ids above it so
// that they don't collide with ids from room data.
int32_t g_MaxDataLayerId = 0;
// The next element id to hand out, so the first element gets 0, whereas layer ids start at 1.
int32_t g_NextElementId = 0;

// Self and other of layer begin and end scripts; pinned while it exists.
CInstance* g_LayerScriptInstance = nullptr;

// When this is false, StartLayerElements and Layer_AddInstanceByDepth do nothing, so no instance
// is given a layer by its depth.
bool LayerMode()
{
    return g_GameHeader.majorVersion2;
}

// Tests the instance's own flag, while the two helpers for merging test which room list it is in.
// An element with no instance bound yet counts as not active and so ends the leading run.
bool IsActiveInstanceElement(const CLayerElementBase* element)
{
    if (element->m_type != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(element)->m_pInstance;
    return instance != nullptr && (instance->m_instanceFlags & INSTF_DEACTIVATED) == 0;
}

// For a merge: an instance element whose instance sits in the room's deactivated list.
bool IsDeactivatedInRoom(const CRoom* room, const CLayerElementBase* element)
{
    if (element->m_type != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(element)->m_pInstance;
    return instance != nullptr && instance->m_pRoomList == &room->m_deactivated;
}

// An instance element with no instance bound is neither active nor deactivated, so a merge files
// it with the other kinds.
bool IsActiveInRoom(const CRoom* room, const CLayerElementBase* element)
{
    return element->m_type == LAYER_ELEMENT_INSTANCE &&
           static_cast<const CLayerInstanceElement*>(element)->m_pInstance != nullptr &&
           !IsDeactivatedInRoom(room, element);
}

// The layer comes back in no list. The callers insert it only when they have a room, so with a
// null room they return a layer that stands alone.
CLayer* NewLayer(CRoom* room, int32_t depth, bool dynamic)
{
    Layer_Init();
    CLayer* layer = Layer_TakeLayer();
    layer->m_id = Layer_NewId();
    layer->m_depth = depth;
    layer->m_dynamic = dynamic;
    return layer;
}

// The first layer of exactly that depth (a dynamic one when asked); the list is sorted, so
// the walk ends at the first deeper layer.
CLayer* FirstLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly)
{
    // With depths -100, 0, 0, 50 and a search for 0, the walk ends at 50; with dynamicOnly it
    // passes a non-dynamic layer at 0 and tries the next one.
    for (CLayer* l = room->m_layers.m_pFirst; l != nullptr && l->m_depth <= depth; l = l->m_pNext) {
        if (l->m_depth == depth && (!dynamicOnly || l->m_dynamic)) return l;
    }
    return nullptr;
}

// The moved layer's elements join `target` keeping the order rule, and the moved layer is
// released.
void MergeInto(CRoom* room, CLayer* moved, CLayer* target)
{
    // Sorting into three groups first keeps the relative order inside each and finishes the walk
    // before relinking changes the next pointers. For example, moved A1 S1 D1 and target A2 S2 D2
    // (active, other, deactivated) become A1 A2 S1 S2 D1 D2.
    std::vector<CLayerElementBase*> active, other, deactivated;
    for (CLayerElementBase* e = moved->m_elements.m_pFirst; e != nullptr; e = e->m_pNext) {
        if (IsActiveInRoom(room, e))
            active.push_back(e);
        else if (IsDeactivatedInRoom(room, e))
            deactivated.push_back(e);
        else
            other.push_back(e);
        // The same element objects move over with their ids, so the room's element maps stay valid
        // and only the references to the layer need changing.
        e->m_pLayer = target;
        if (e->m_type == LAYER_ELEMENT_INSTANCE) {
            if (CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_pInstance)
                instance->m_nLayerID = target->m_id;
        }
    }
    // The old list has to let go of the elements before they are linked into the target, since an
    // element can sit in only one list.
    moved->m_elements = SLayerElementList{};
    SLayerElementList* list = &target->m_elements;
    // A null position means the front of the list, so the moved active instances come before the
    // target's own.
    CLayerElementBase* after = nullptr;
    for (CLayerElementBase* e : active) {
        LayerElementList_InsertAfter(list, after, e);
        after = e;
    }
    // After the whole leading run of active instances (the moved ones, then the target's).
    CLayerElementBase* runEnd = nullptr;
    for (CLayerElementBase* e = list->m_pFirst; e != nullptr && IsActiveInRoom(room, e); e = e->m_pNext)
        runEnd = e;
    for (CLayerElementBase* e : other) {
        LayerElementList_InsertAfter(list, runEnd, e);
        runEnd = e;
    }
    CLayerElementBase* firstDeactivated = list->m_pFirst;
    while (firstDeactivated != nullptr && !IsDeactivatedInRoom(room, firstDeactivated))
        firstDeactivated = firstDeactivated->m_pNext;
    // The position is read again for each insert, so several deactivated elements keep their
    // order, whether they go before the target's first deactivated one or at the end.
    for (CLayerElementBase* e : deactivated)
        LayerElementList_InsertAfter(
            list, firstDeactivated != nullptr ? firstDeactivated->m_pPrev : list->m_pLast, e);
    // The layer leaves the room's list and map before it is returned, so neither is left pointing
    // at a released layer.
    Layer_Unlink(room, moved);
    room->m_layerMap.Remove(moved->m_id);
    Layer_ReturnLayer(moved);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Ids and layers

int32_t Layer_NewId()
{
    // Room data may hold the highest id there is: new ids then stay there instead of wrapping.
    const int32_t highest = std::max(g_LastLayerId, g_MaxDataLayerId);
    // If 12 was handed out last and room data goes up to 40, the next id is 41 and the one after
    // that 42.
    g_LastLayerId = highest < INT32_MAX ? highest + 1 : INT32_MAX;
    return g_LastLayerId;
}

void Layer_SetMaxDataId(int32_t id)
{
    // The mark can only rise, so ids may be reported in any order.
    g_MaxDataLayerId = std::max(g_MaxDataLayerId, id);
}

int32_t Layer_NewElementId()
{
    return g_NextElementId++;
}

// Dynamic layers are the ones picked or made for things placed by depth alone, and only they can
// be merged by Layer_SetDepth. Layers from Layer_Create are left out of both.
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth)
{
    CLayer* layer = NewLayer(room, depth, true);
    if (room != nullptr) Layer_InsertByDepth(room, layer);
    return layer;
}

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name)
{
    CLayer* layer = NewLayer(room, depth, false);
    // The layer holds its own copy, so the caller's string need not outlive the call.
    if (name != nullptr) layer->m_pName = MemoryManager_Strdup(name);
    if (room != nullptr) Layer_InsertByDepth(room, layer);
    return layer;
}

// ---------------------------------------------------------------------------------------------
// Elements

void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool append)
{
    SLayerElementList* list = &layer->m_elements;
    // Layer_AddInstance asks for this when the instance is deactivated, which puts it behind
    // everything else on the layer.
    if (append) {
        LayerElementList_InsertAfter(list, list->m_pLast, element);
    } else if (element->m_type == LAYER_ELEMENT_INSTANCE) {
        LayerElementList_InsertAfter(list, nullptr, element);
    } else {
        // Other kinds go right behind the leading active instances and so ahead of older elements
        // of their sort: adding T2 to I1 I2 T1 gives I1 I2 T2 T1.
        CLayerElementBase* after = nullptr;
        for (CLayerElementBase* e = list->m_pFirst; e != nullptr && IsActiveInstanceElement(e);
             e = e->m_pNext)
            after = e;
        LayerElementList_InsertAfter(list, after, element);
    }
    element->m_pLayer = layer;
    // The element id, and for an instance element also its instance id, are map keys here, so both
    // must be set before this call.
    room->m_elementMap.Insert(element->m_id, element);
    if (element->m_type == LAYER_ELEMENT_INSTANCE) {
        auto* instanceElement = static_cast<CLayerInstanceElement*>(element);
        room->m_instanceElementMap.Insert(instanceElement->m_instanceID, instanceElement);
    }
}

int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool instantiate)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    // Any earlier id is overwritten, and this must come before linking, which files the element
    // under its id.
    element->m_id = Layer_NewElementId();
    Layer_LinkElement(room, layer, element, false);
    // The id is returned even when the instance or sequence behind the element could not be set
    // up.
    if (instantiate) Layer_InstantiateElement(room, layer, element);
    return element->m_id;
}

int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool instantiate,
                                bool dynamicOnly)
{
    if (room == nullptr || element == nullptr) return -1;
    CLayer* layer = FirstLayerAtDepth(room, depth, dynamicOnly);
    if (layer == nullptr) {
        // Only a search limited to dynamic layers may create one; otherwise a missing depth is a
        // failure and the element stays with the caller, unlinked.
        if (!dynamicOnly) return -1;
        layer = Layer_CreateDynamic(room, depth);
    }
    return Layer_AddElement(room, layer, element, instantiate);
}

void Layer_InstantiateElement(CRoom* room, CLayer* layer, CLayerElementBase* element)
{
    // The initialised check makes a repeated call harmless: an element already bound is not bound
    // a second time.
    if (room == nullptr || layer == nullptr || element == nullptr || element->m_runtimeDataInitialised)
        return;
    switch (element->m_type) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* instanceElement = static_cast<CLayerInstanceElement*>(element);
        CInstance* instance = Instance_Find(instanceElement->m_instanceID);
        // The element stays uninitialised, so a later call can try again.
        if (instance == nullptr) return;
        // An instance can remember a layer id without being on a layer, so the flag is needed as
        // well.
        if (instance->m_nLayerID != -1 && (instance->m_instanceFlags & INSTF_ON_LAYER) != 0) {
            // Another element of this room holds the instance: this one takes it over.
            if (CLayer* held = Layer_FindById(room, instance->m_nLayerID)) {
                for (CLayerElementBase* e = held->m_elements.m_pFirst; e != nullptr; e = e->m_pNext) {
                    if (e == element || e->m_type != LAYER_ELEMENT_INSTANCE ||
                        static_cast<CLayerInstanceElement*>(e)->m_instanceID != instance->m_id)
                        continue;
                    LayerElementList_Unlink(&held->m_elements, e);
                    // The old element must leave the id map and the room's cache before it goes
                    // back to the store, or a lookup could return a released element.
                    room->m_elementMap.Remove(e->m_id);
                    if (room->m_pElementCache == e) room->m_pElementCache = nullptr;
                    Layer_ReturnElement(e);
                    break;
                }
            }
        }
        // The element may have lost its place in the instance map to the one just dropped.
        room->m_instanceElementMap.Insert(instance->m_id, instanceElement);
        instanceElement->m_pInstance = instance;
        instance->m_instanceFlags |= INSTF_ON_LAYER;
        instance->m_nLayerID = layer->m_id;
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        auto* sequence = static_cast<CLayerSequenceElement*>(element);
        const int32_t id = SequenceManager_CreateLayerInstance(
            sequence->m_sequenceIndex, sequence->m_headPosition, sequence->m_imageSpeed);
        // On failure the element is neither listed with the room's sequence elements nor marked,
        // so teardown will pass it by.
        if (id < 0) {
            g_DebugConsole->Output("Couldn't create new sequence instance for layer element\n");
            return;
        }
        room->AddSequenceElementId(element->m_id);
        sequence->m_instanceIndex = id;
        // Marked before the event is performed, so the element already counts as set up while the
        // event runs. This is why the case returns instead of reaching the shared line at the end.
        element->m_runtimeDataInitialised = true;
        SequenceManager_PerformInstanceEvent(id, 0, 0);
        return;
    }
    default:
        // A kind outside 1 to kLayerElementKinds is never marked as initialised; the remaining
        // kinds need no setup beyond the mark.
        if (element->m_type < 1 || element->m_type > kLayerElementKinds) return;
        break;
    }
    element->m_runtimeDataInitialised = true;
}

void Layer_TeardownElement(CRoom* room, CLayerElementBase* element)
{
    // Only what Layer_InstantiateElement or Layer_AddInstance has set up is undone. The element
    // itself stays linked in its layer and in the room's maps.
    if (!element->m_runtimeDataInitialised) return;
    switch (element->m_type) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* instanceElement = static_cast<CLayerInstanceElement*>(element);
        // Looked up by id instead of through the stored pointer, so an instance that can no longer
        // be found is simply skipped.
        if (CInstance* instance = Instance_Find(instanceElement->m_instanceID)) {
            instance->m_instanceFlags &= ~INSTF_ON_LAYER;
            instance->m_nLayerID = -1;
        }
        instanceElement->m_pInstance = nullptr;
        break;
    }
    case LAYER_ELEMENT_OLD_TILEMAP:
        Layer_ReturnTileBlocks(&static_cast<CLayerOldTilemapElement*>(element)->m_blocks);
        break;
    case LAYER_ELEMENT_SEQUENCE:
        if (room != nullptr) room->RemoveSequenceElementId(element->m_id);
        SequenceManager_DestroyInstance(static_cast<CLayerSequenceElement*>(element)->m_instanceIndex);
        break;
    default:
        break;
    }
    // With the mark cleared, the element can be instantiated again later.
    element->m_runtimeDataInitialised = false;
}

// ---------------------------------------------------------------------------------------------
// Layer depth

void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge)
{
    if (room == nullptr || layer == nullptr || layer->m_depth == depth) return;
    // The list runs from low to high depth, so a smaller depth means moving towards the front.
    const bool up = depth < layer->m_depth;
    layer->m_depth = depth;
    const bool canMerge = merge && layer->m_dynamic;
    CLayer* walk = up ? layer->m_pPrev : layer->m_pNext;
    for (; walk != nullptr; walk = up ? walk->m_pPrev : walk->m_pNext) {
        // Only layers on the side the layer moves towards are checked. After a merge the moved
        // layer has been released, so the caller must not use its pointer again.
        if (canMerge && walk->m_dynamic && walk->m_depth == depth) {
            MergeInto(room, layer, walk);
            return;
        }
        // A layer moving up lands before those of equal depth, and one moving down lands after
        // them. With 0, 100, 200, taking 200 to 100 puts it between 0 and 100, while taking 0 to
        // 100 puts it between 100 and 200.
        if (up ? walk->m_depth < depth : walk->m_depth > depth) break;
    }
    if (up) {
        // If the walk stopped at the direct neighbour, or ran out because there is none, the order
        // is already right and only the depth changed.
        if (layer->m_pPrev == walk) return;
        Layer_Unlink(room, layer);
        Layer_InsertAfter(room, walk, layer);
    } else {
        if (layer->m_pNext == walk) return;
        Layer_Unlink(room, layer);
        // A null walk here means no deeper layer follows, so the layer goes last.
        Layer_InsertAfter(room, walk != nullptr ? walk->m_pPrev : room->m_layers.m_pLast, layer);
    }
}

// ---------------------------------------------------------------------------------------------
// Whole rooms

void Layer_FreeRoomLayers(CRoom* room)
{
    for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr;) {
        // Read before the layer is returned, since its links can't be relied on afterwards.
        CLayer* next = layer->m_pNext;
        while (layer->m_elements.m_pFirst != nullptr)
            Layer_RemoveElement(room, layer, layer->m_elements.m_pFirst, false);
        Layer_ReturnLayer(layer);
        layer = next;
    }
    // The layers were returned without being unlinked one by one, so the list, the maps and the
    // cached element are cleared together to drop the stale pointers.
    room->m_layers = SRoomLayerList{};
    room->m_layerMap.Free();
    room->m_elementMap.Free();
    room->m_instanceElementMap.Free();
    room->m_pElementCache = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Instances on layers

void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr ||
        (instance->m_instanceFlags & INSTF_ON_LAYER) != 0)
        return;
    // Room data may already hold an element for this instance. One with no instance bound is
    // reused under its own id; one that is bound means the instance is already placed, and the
    // call is refused.
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instance->m_id);
    CLayerInstanceElement* element;
    if (found == nullptr) {
        element = Layer_TakeInstanceElement();
        element->m_id = Layer_NewElementId();
        element->m_instanceID = instance->m_id;
    } else if ((*found)->m_pInstance != nullptr) {
        g_DebugConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->m_id);
        return;
    } else {
        element = *found;
    }
    element->m_pInstance = instance;
    instance->m_instanceFlags |= INSTF_ON_LAYER;
    instance->m_nLayerID = layer->m_id;
    // The instance takes over the layer's depth, which Layer_UpdateInstanceDepth later compares
    // against.
    instance->m_depth = float(layer->m_depth);
    // The binding is done by hand here, so the mark keeps Layer_InstantiateElement from repeating
    // it.
    element->m_runtimeDataInitialised = true;
    const bool deactivated = instance->m_pRoomList == &room->m_deactivated;
    if (found == nullptr) {
        Layer_LinkElement(room, layer, element, deactivated);
    } else if (LayerMode() && deactivated && element->m_pLayer != nullptr) {
        // A reused element is already linked, so for a deactivated instance it is moved to the end
        // of its list instead of being linked anew.
        SLayerElementList* list = &element->m_pLayer->m_elements;
        LayerElementList_Unlink(list, element);
        LayerElementList_InsertAfter(list, list->m_pLast, element);
    }
}

void Layer_AddInstanceByDepth(CRoom* room, CInstance* instance)
{
    if (!LayerMode() || room == nullptr || instance == nullptr ||
        (instance->m_instanceFlags & INSTF_ON_LAYER) != 0)
        return;
    // A remembered layer that exists in this room wins over the depth; the depth decides only when
    // there is none.
    CLayer* layer = instance->m_nLayerID != -1 ? Layer_FindById(room, instance->m_nLayerID) : nullptr;
    if (layer == nullptr) {
        const int32_t depth = Real_ToInt32Saturated(instance->m_depth); // a NaN or huge depth too
        // A non-dynamic layer at the same depth is ignored, so a dynamic one may be created beside
        // it.
        layer = FirstLayerAtDepth(room, depth, true);
        if (layer == nullptr) layer = Layer_CreateDynamic(room, depth);
    }
    Layer_AddInstance(room, layer, instance);
}

void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || (instance->m_instanceFlags & INSTF_ON_LAYER) == 0) return;
    CLayer* layer = Layer_FindById(room, instance->m_nLayerID);
    if (layer == nullptr) return;
    const int32_t depth = Real_ToInt32Saturated(instance->m_depth);
    if (depth == layer->m_depth) return;
    // For a small change the layer itself moves when this instance is all it holds, which avoids
    // dropping one layer to make another. From 100 to 110 the layer moves or merges at 110; from
    // 100 to 130 the instance leaves it and is placed afresh.
    if (std::fabs(double(instance->m_depth) - double(layer->m_depth)) < 20.0 && layer->m_dynamic &&
        layer->m_elements.m_count == 1) {
        const CLayerElementBase* only = layer->m_elements.m_pFirst;
        if (only->m_type == LAYER_ELEMENT_INSTANCE &&
            static_cast<const CLayerInstanceElement*>(only)->m_pInstance == instance)
            Layer_SetDepth(room, layer, depth, true);
        return;
    }
    room->RemoveInstanceFromLayer(instance);
    // Without this, Layer_AddInstanceByDepth would find the old layer by its id and put the
    // instance straight back.
    instance->m_nLayerID = -1;
    Layer_AddInstanceByDepth(room, instance);
}

void CRoom::StartLayerElements()
{
    if (!LayerMode()) return;
    // Elements already on layers claim their instances first, so the next pass places only those
    // still without a layer instead of giving every instance a dynamic one.
    for (CLayer* layer = m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        for (CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr;) {
            CLayerElementBase* next = e->m_pNext;
            Layer_InstantiateElement(this, layer, e);
            e = next;
        }
    }
    for (SRoomInstanceList* list : {&m_active, &m_deactivated}) {
        for (CInstance* instance = list->m_pFirst; instance != nullptr; instance = instance->m_pRoomNext)
            Layer_AddInstanceByDepth(this, instance);
    }
    for (CLayer* layer = m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        SLayerElementList* list = &layer->m_elements;
        // Walking backwards with the previous element saved visits each one once, even though
        // deactivated ones are moved behind the walk. Their order can turn round: D1 D2 S ends as
        // S D2 D1.
        for (CLayerElementBase* e = list->m_pLast; e != nullptr;) {
            CLayerElementBase* previous = e->m_pPrev;
            const bool deactivated = e->m_type == LAYER_ELEMENT_INSTANCE &&
                                     static_cast<CLayerInstanceElement*>(e)->m_pInstance != nullptr &&
                                     (static_cast<CLayerInstanceElement*>(e)->m_pInstance->m_instanceFlags &
                                      INSTF_DEACTIVATED) != 0;
            if (deactivated && e != list->m_pLast) {
                LayerElementList_Unlink(list, e);
                LayerElementList_InsertAfter(list, list->m_pLast, e);
            }
            e = previous;
        }
    }
}

void Layer_CleanUpElements(CRoom* room)
{
    if (room == nullptr) return;
    for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        // Elements are torn down but not unlinked, so the walk can go on and the layers keep their
        // contents.
        for (CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
            Layer_TeardownElement(room, e);
    }
    if (g_LayerScriptInstance != nullptr) {
        // The root is removed before the pointer is cleared, as the pointer is what identifies it.
        GC_RemoveRoot(g_LayerScriptInstance);
        g_LayerScriptInstance = nullptr;
    }
}

void Layer_EnsureScriptInstance()
{
    // One instance serves until Layer_CleanUpElements drops it; the next call after that makes a
    // new one.
    if (g_LayerScriptInstance != nullptr) return;
    g_LayerScriptInstance = new CInstance(0.0f, 0.0f, 0, Object_GetInternalIndex(), false);
    GC_AddRoot(g_LayerScriptInstance);
}

// Null before Layer_EnsureScriptInstance has run and again after Layer_CleanUpElements.
CInstance* Layer_GetScriptInstance()
{
    return g_LayerScriptInstance;
}
