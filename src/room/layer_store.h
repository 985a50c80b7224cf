// layer_store.h: a room's layers and elements as the layer built-ins, the room and its
// instance lists reach them: lookups through the room's three id maps (layer id, element
// id, instance id) and the element cache, depth-ordered insertion of layers, moving,
// removing and destroying elements and layers, taking instances off their layers, and the
// room that the layer built-ins act on.
// Invariants: a layer of the room is in the layer map under its id; an element of the room
// is in the element map under its id, an instance element also in the instance map under
// its instance id; the element cache holds null or an element of the room.
#pragma once

#include <cstdint>

class CInstance;
class CLayer;
class CLayerElementBase;
class CRoom;
struct RValue;

// The room index that the layer built-ins act on; -1: the current room.
extern int32_t g_LayerTargetRoom;

// Null for a null room or a missing layer.
CLayer* Layer_FindById(CRoom* room, int32_t layerId);
// The front-most layer whose name equals the text ignoring letter case; null when none.
CLayer* Layer_FindByName(CRoom* room, const char* name);
// The element (through the cache, then the map) and, when asked, its layer; null when none.
CLayerElementBase* Layer_FindElement(CRoom* room, int32_t elementId, CLayer** layer);
// The id of the layer that holds the instance's element; -1 when none.
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);
// The layer's depth; -1 when there is no such layer.
int32_t Layer_GetDepthById(CRoom* room, int32_t layerId);
// The room that the layer built-ins act on: the target room's stored persistent copy once
// it has been visited, else its asset, else (no target, or out of range) the current room.
CRoom* Layer_GetTargetRoom();

// Into the room's layer list after every layer of a depth at or above its own, and into
// the layer map.
void Layer_InsertByDepth(CRoom* room, CLayer* layer);
// List links only.
void Layer_InsertAfter(CRoom* room, CLayer* layer, CLayer* newLayer);
void Layer_Unlink(CRoom* room, CLayer* layer);

// Moves the element to the layer by the order rule (an instance element takes the layer's
// id); nothing when it is there already.
void Layer_MoveElement(CRoom* room, CLayerElementBase* element, CLayer* layer);
// Takes the element out of its layer and the maps and gives it back to its pool; with
// `destroyInstance` an instance element's instance is destroyed (unless its id is -14).
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance);
// The same from an element id; with `destroyEmptyDynamic`, a dynamic layer left empty is
// destroyed too.
void Layer_DestroyElement(CRoom* room, int32_t elementId, bool destroyEmptyDynamic, bool destroyInstance);

// Take the instance's element off the layer. An element found on another layer is reported
// ("Layer system integrity compromised ...") and left alone; a dynamic layer left empty is
// destroyed. The by-id form leaves the instance's own fields alone.
void Layer_RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstanceById(CRoom* room, CLayer* layer, int32_t instanceId);
// Layer mode: the instance's element goes to the end of its layer's list when the instance
// is deactivated, to the front otherwise.
void Layer_RefileInstanceElement(CRoom* room, CInstance* instance);

// Whether a begin or end script is set: a number of 0 or more, or a method.
bool Layer_HasBeginScript(const CLayer* layer);
bool Layer_HasEndScript(const CLayer* layer);
