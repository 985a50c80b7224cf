// layer_manager.h: how layers and elements enter and leave a room: layer and element ids,
// making layers, linking an element into its layer by the order rule, starting and tearing
// down an element's run-time part, moving a layer to another depth, emptying a room's
// layers, copying them from another room, and keeping every instance of a running room on
// exactly one layer.
// Order rule of an element list: the instance elements of active instances first, then the
// other elements (newest first), then the instance elements of deactivated instances.
// Ids: a new layer id is 1 + max(last handed out, highest found in room data); element ids
// come from one counter that starts at 0. Neither is ever reset, so no id is given twice;
// copies of a room's layers keep the ids of what they copy.
#pragma once

#include <cstdint>

class CInstance;
class CLayer;
class CLayerElementBase;
class CRoom;

// A new layer id (it becomes the last one handed out).
int32_t Layer_NewId();
// Room data holds a layer of that id: new ids stay above it.
void Layer_SetMaxDataId(int32_t id);
int32_t Layer_NewElementId();

// A layer from the pool with a new id at that depth, put into the room by depth (with no
// room it is only made). The dynamic form has no name; the other owns a copy of the name.
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth);
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);

// Links the element into the layer (at the end with `append`, else by the order rule) and
// enters it in the room's element map, an instance element also in the instance map.
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool append);
// Gives the element a new id, links it by the order rule and, when asked, starts it; -1
// when room, layer or element is missing.
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool instantiate);
// The same onto the first layer of exactly that depth (with `dynamicOnly`, the first such
// dynamic layer, made when there is none); -1 when room or element is missing, or without
// `dynamicOnly` when no layer has that depth.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool instantiate,
                                bool dynamicOnly);
// Starts an element's run-time part: an instance element binds its running instance
// (taking it over from another element of the room), an old tilemap gets its tile blocks,
// a sequence element its sequence instance. Nothing for a started element.
void Layer_InstantiateElement(CRoom* room, CLayer* layer, CLayerElementBase* element);
// Ends a started element's run-time part: an instance element's instance leaves the layer,
// an old tilemap's blocks go back to their pool, a sequence element's sequence instance is
// destroyed. Nothing for an element that was not started.
void Layer_TeardownElement(CRoom* room, CLayerElementBase* element);
// The layer takes the depth and its place in the room's list: moved up it ends before the
// layers of that depth, moved down after them. With `merge`, a dynamic layer that meets a
// dynamic layer of exactly that depth on the way hands its elements over and is released.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
// Removes every element of every layer (instances stay), returns the layers to their pool
// and frees the slot arrays of the room's three id maps.
void Layer_FreeRoomLayers(CRoom* room);

// Builds a room asset's layers from the layer list of its record (a count, then the offsets
// of the layer records, inside the chunk) and starts the layer system. False, with the load
// marked failed ("Malformed ROOM chunk: ..."), when a record does not fit in the chunk
// [chunkStart, chunkEnd) (file offsets).
bool Layer_LoadRoomLayers(CRoom* room, const uint8_t* list, uint64_t chunkStart, uint64_t chunkEnd);
// Replaces the destination's layers by copies of the source's: same ids, every copy
// non-dynamic, nothing started.
void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source);

// Puts the instance on the layer; its depth becomes the layer's.
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance);
// Layer mode: puts an instance that is on no layer onto its remembered layer, else the
// first dynamic layer of its truncated depth (made when there is none).
void Layer_AddInstanceByDepth(CRoom* room, CInstance* instance);
// Layer mode: follows a depth change: an instance alone on its dynamic layer moves the
// layer along (less than 20 away), any other moves to a dynamic layer of its new depth.
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance);
// Room end: every element of the room's layers is torn down; the shared layer-script
// instance goes.
void Layer_CleanUpElements(CRoom* room);

// The instance that layer begin and end scripts run on; made on first need.
void Layer_EnsureScriptInstance();
CInstance* Layer_GetScriptInstance();
