// layer_manager.cpp: see layer_manager.h.
#include "room/layer_manager.h"

#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "sequence/sequence_lifecycle.h"

namespace {

bool IsActiveInstanceElement(const CLayerElementBase* element)
{
    if (element->m_type != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(element)->m_pInstance;
    return instance != nullptr && (instance->m_instanceFlags & INSTF_DEACTIVATED) == 0;
}

} // namespace

void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool append)
{
    SLayerElementList* list = &layer->m_elements;
    if (append) {
        LayerElementList_InsertAfter(list, list->m_pLast, element);
    } else if (element->m_type == LAYER_ELEMENT_INSTANCE) {
        LayerElementList_InsertAfter(list, nullptr, element);
    } else {
        CLayerElementBase* after = nullptr;
        for (CLayerElementBase* e = list->m_pFirst; e != nullptr && IsActiveInstanceElement(e); e = e->m_pNext)
            after = e;
        LayerElementList_InsertAfter(list, after, element);
    }
    element->m_pLayer = layer;
    room->m_elementMap.Insert(element->m_id, element);
    if (element->m_type == LAYER_ELEMENT_INSTANCE) {
        auto* instanceElement = static_cast<CLayerInstanceElement*>(element);
        room->m_instanceElementMap.Insert(instanceElement->m_instanceID, instanceElement);
    }
}

void Layer_TeardownElement(CRoom* room, CLayerElementBase* element)
{
    if (!element->m_runtimeDataInitialised) return;
    switch (element->m_type) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* instanceElement = static_cast<CLayerInstanceElement*>(element);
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
    element->m_runtimeDataInitialised = false;
}

void Layer_FreeRoomLayers(CRoom* room)
{
    for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr;) {
        CLayer* next = layer->m_pNext;
        while (layer->m_elements.m_pFirst != nullptr)
            Layer_RemoveElement(room, layer, layer->m_elements.m_pFirst, false);
        Layer_ReturnLayer(layer);
        layer = next;
    }
    room->m_layers = SRoomLayerList{};
    room->m_layerMap.Free();
    room->m_elementMap.Free();
    room->m_instanceElementMap.Free();
    room->m_pElementCache = nullptr;
}

void Layer_LoadRoomLayers(CRoom* room, const uint8_t* list)
{
    Layer_Init();
}

void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source)
{
}

void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance)
{
}

void Layer_AddInstanceByDepth(CRoom* room, CInstance* instance)
{
}

void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance)
{
}

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name)
{
    return nullptr;
}

void Layer_CleanUpElements(CRoom* room)
{
}

void CRoom::StartLayerElements()
{
}
