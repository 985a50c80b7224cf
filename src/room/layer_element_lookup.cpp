// layer_element_lookup.cpp: see layer_element_lookup.h.
#include "room/layer_element_lookup.h"

#include <strings.h>

#include "room/layer.h"
#include "room/layer_store.h"
#include "vm/argument_readers.h"

// Resolves the element a built-in acts on, either through the target room by id or by walking one
// layer's list by id or name, and turns away an element of another kind.
CLayerElementBase* LayerElement_FromArgument(RValue* args, int32_t index, int32_t kind)
{
    CLayerElementBase* element = Layer_FindElement(Layer_GetTargetRoom(), KVGetInt32(args, index), nullptr);
    return element != nullptr && element->m_type == kind ? element : nullptr;
}

int32_t LayerElement_FirstWithIdIs(const CLayer* layer, int32_t elementId, int32_t kind)
{
    // The first id match decides, so a wrong kind there gives 0 without looking further.
    for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        if (e->m_id == elementId) return e->m_type == kind ? 1 : 0;
    return 0;
}

int32_t LayerElement_IdByName(const CLayer* layer, const char* name, int32_t kind)
{
    if (name == nullptr) return -1;
    // Unnamed elements are passed over.
    for (const CLayerElementBase* e = layer->m_elements.m_pFirst; e != nullptr; e = e->m_pNext)
        if (e->m_pName != nullptr && strcasecmp(e->m_pName, name) == 0)
            return e->m_type == kind ? e->m_id : -1;
    return -1;
}
