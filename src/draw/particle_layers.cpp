// particle_layers.cpp: where particle systems sit among the current room's layers (layer
// mode): new systems, the relink after a depth change, part_system_layer, the move to
// depth 0 of part_system_clear, and the room hooks that take every element out at room
// end and give each remaining system one at the next room start. See particle_layers.h.
// Invariant: a system's element id names its element in the current room, or is -1; an
// element that found no room to join goes straight back to its pool.
#include "draw/particle_layers.h"

#include "draw/draw_lifecycle.h"
#include "draw/particle_system.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "room/layer_store.h"
#include "runtime/gen8.h"
#include "runtime/run_state.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// Filled at room end, by system slot: the named layer a persistent system was on.
std::vector<std::optional<std::string>> g_RememberedLayers;

CRoom* CurrentRoom()
{
    return g_Run.currentRoom;
}

// Records the element's id (-1 returns it to its pool) as the system's.
void Adopt(CParticleSystem& system, CLayerParticleElement* element, int32_t id)
{
    if (id == -1) Layer_ReturnElement(element);
    system.m_elementId = id;
}

void AddToLayer(CParticleSystem& system, int32_t index, CLayer* layer)
{
    CLayerParticleElement* element = Layer_NewParticleElement();
    element->m_systemID = index;
    Adopt(system, element, Layer_AddElement(CurrentRoom(), layer, element, true));
}

// Onto the current room's dynamic layer of that depth, made when missing.
void AddAtDepth(CParticleSystem& system, int32_t index, int32_t depth)
{
    CLayerParticleElement* element = Layer_NewParticleElement();
    element->m_systemID = index;
    Adopt(system, element, Layer_AddElementAtDepth(CurrentRoom(), depth, element, true, true));
}

int32_t LayerDepthOf(const CParticleSystem& system)
{
    return Particle_Truncate(system.m_depth);
}

CLayer* LayerOf(const CParticleSystem& system)
{
    CLayer* layer = nullptr;
    if (system.m_elementId != -1) Layer_FindElement(CurrentRoom(), system.m_elementId, &layer);
    return layer;
}

} // namespace

bool ParticleLayer_Mode()
{
    return g_GameHeader.majorVersion2;
}

bool ParticleLayer_PlaceNew(int32_t layerId, CLayerParticleElement** element)
{
    CRoom* current = CurrentRoom();
    CLayer* layer = nullptr;
    if (layerId != -1) {
        CRoom* target = Layer_GetTargetRoom();
        layer = Layer_FindById(target, layerId);
        if (layer == nullptr) return false;
        if (target != current) layer = nullptr; // another room's layer: depth 0 here instead
    }
    CLayerParticleElement* e = Layer_NewParticleElement();
    const int32_t id = layer != nullptr ? Layer_AddElement(current, layer, e, true)
                                        : Layer_AddElementAtDepth(current, 0, e, true, true);
    if (id == -1) {
        Layer_ReturnElement(e);
        return layer == nullptr; // no room yet: the next room start places the system
    }
    *element = e;
    return true;
}

void ParticleLayer_Bind(CParticleSystem& system, int32_t index, CLayerParticleElement* element,
                        bool layerGiven, bool persistent)
{
    system.m_destroyAtRoomEnd = !persistent;
    if (element == nullptr) return;
    element->m_systemID = index;
    system.m_elementId = element->m_id;
    if (layerGiven) system.m_depth = float(element->m_pLayer->m_depth);
}

void ParticleLayer_Remove(CParticleSystem& system)
{
    if (system.m_elementId == -1) return;
    Layer_DestroyElement(CurrentRoom(), system.m_elementId, true, false);
    system.m_elementId = -1;
}

void ParticleLayer_MoveToDepth0(CParticleSystem& system, int32_t index)
{
    if (!ParticleLayer_Mode()) return;
    const CLayer* layer = LayerOf(system);
    if (layer != nullptr && layer->m_depth == 0) return;
    ParticleLayer_Remove(system);
    AddAtDepth(system, index, 0);
}

void ParticleSystem_RelinkLayer(int32_t index)
{
    CParticleSystem* system = ParticleSystem_Get(index);
    if (system == nullptr || !ParticleLayer_Mode()) return;
    ParticleLayer_Remove(*system);
    AddAtDepth(*system, index, LayerDepthOf(*system));
}

int32_t ParticleSystem_GetLayer(int32_t index)
{
    const CParticleSystem* system = ParticleSystem_Get(index);
    const CLayer* layer = system != nullptr ? LayerOf(*system) : nullptr;
    return layer != nullptr ? layer->m_id : -1;
}

void ParticleSystem_SetLayer(int32_t index, int32_t layerId)
{
    CParticleSystem* system = ParticleSystem_Get(index);
    if (system == nullptr || !ParticleLayer_Mode()) return;
    ParticleLayer_Remove(*system);
    CRoom* current = CurrentRoom();
    CLayer* layer = Layer_GetTargetRoom() == current ? Layer_FindById(current, layerId) : nullptr;
    if (layer != nullptr) {
        AddToLayer(*system, index, layer);
        system->m_depth = float(layer->m_depth);
    } else {
        AddAtDepth(*system, index, LayerDepthOf(*system));
    }
}

void ParticleSystem_RoomEnd()
{
    if (!ParticleLayer_Mode()) return;
    g_RememberedLayers.assign(size_t(ParticleSystem_TableLength()), std::nullopt);
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        CParticleSystem* system = ParticleSystem_Get(i);
        if (system == nullptr) continue;
        std::optional<std::string> name;
        if (const CLayer* layer = LayerOf(*system);
            layer != nullptr && !layer->m_dynamic && layer->m_pName != nullptr)
            name = layer->m_pName;
        ParticleLayer_Remove(*system);
        if (system->m_destroyAtRoomEnd)
            ParticleSystem_Destroy(i);
        else
            g_RememberedLayers[size_t(i)] = std::move(name);
    }
}

void ParticleSystem_RoomStart()
{
    if (!ParticleLayer_Mode()) return;
    CRoom* room = CurrentRoom();
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        CParticleSystem* system = ParticleSystem_Get(i);
        if (system == nullptr || system->m_elementId != -1) continue;
        if (size_t(i) < g_RememberedLayers.size() && g_RememberedLayers[size_t(i)] && room != nullptr) {
            const char* name = g_RememberedLayers[size_t(i)]->c_str();
            CLayer* layer = Layer_FindByName(room, name);
            if (layer == nullptr) layer = Layer_Create(room, LayerDepthOf(*system), name);
            AddToLayer(*system, i, layer);
        }
        if (system->m_elementId == -1) AddAtDepth(*system, i, LayerDepthOf(*system));
    }
    g_RememberedLayers.clear();
}
