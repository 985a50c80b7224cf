// room_draw.h: the room as one view sees it, and the draw-event passes. A room with layers
// is drawn layer by layer with its elements; a room without layers draws its background
// slots, then its instances and legacy tiles merged by depth, then its foreground slots.
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/transforms.h"

class CInstance;
class CLayer;
class CLayerElementBase;
struct RValue;

// Clear, draw begin, the room's content, draw end.
void DrawTheRoom(const SViewBounds& rect);
// One draw event on the room's instances, layer by layer where the room has layers.
void Room_DrawEventPass(const SViewBounds& rect, int32_t type, int32_t number);
// As the draw-event pass without setting depths; with `clear` the target is cleared with
// the window colour before the first event runs. Whether it cleared.
bool Room_PreDrawEventPass(const SViewBounds& rect, int32_t type, int32_t number, bool clear);
void Room_DrawLayers(const SViewBounds& rect);
void Room_DrawLegacyByDepth(const SViewBounds& rect);
void Room_DrawInstances();
void Room_DrawInstancesAndParticles();

// Visible, and neither deleted, deactivated nor pending destruction.
bool Instance_IsDrawable(const CInstance* instance);
// The draw event when the object has one, else its sprite.
void Instance_DefaultDraw(CInstance* instance);

void Layer_DrawBackgroundElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element);
// False for a deactivated instance: the walk of its layer ends there.
bool Layer_DrawInstanceElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element);
void Layer_DrawOldTilemapElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element);
void Layer_DrawSpriteElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element);
void Layer_DrawTileElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element);
// Runs a layer's begin or end script (a method on the camera manager's script instance, or
// a script index on the shared layer-script instance; -1 none) with the event it belongs to
// as the current event.
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t type, int32_t number);
// A layer's shader for its elements (shader_set and shader_reset).
void Layer_SetShader(int32_t shader);
void Layer_ResetShader(int32_t shader);
// Calls "layer_begin" or "layer_end" of the layer's effect host, with the layer id, while
// the layer's effect is enabled, as part of the event given.
void Layer_CallEffectHost(CLayer* layer, const char* method, int32_t type, int32_t number);
// A particle-system element draws its system when the system draws automatically.
void Layer_DrawParticleElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element);
// Draws the element's sequence instance (sequence_draw.cpp).
void Layer_DrawSequenceElement(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element);
