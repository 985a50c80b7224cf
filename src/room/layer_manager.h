// layer_manager.h: how layers and elements enter and leave a room: linking an element into
// its layer by the order rule, tearing down an element's run-time part, emptying a room's
// layers; and the layer manager's calls that room loading, room copies and instance
// creation make (reading the layers of a room record, copying a room's layers, putting an
// instance on a layer).
// Order rule of an element list: the instance elements of active instances first, then the
// other elements (newest first), then the instance elements of deactivated instances.
// Seam: reading, copying, instance placement, layer creation and the start and tear-down
// of a room's elements are not built yet. Until they are, rooms get no layers from their
// records or their sources, and instances are on no layer.
#pragma once

#include <cstdint>

class CInstance;
class CLayer;
class CLayerElementBase;
class CRoom;

// Links the element into the layer (at the end with `append`, else by the order rule) and
// enters it in the room's element map, an instance element also in the instance map.
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool append);
// Ends a started element's run-time part: an instance element's instance leaves the layer,
// an old tilemap's blocks go back to their pool, a sequence element's sequence instance is
// destroyed. Nothing for an element that was not started.
void Layer_TeardownElement(CRoom* room, CLayerElementBase* element);
// Removes every element of every layer (instances stay), returns the layers to their pool
// and frees the slot arrays of the room's three id maps.
void Layer_FreeRoomLayers(CRoom* room);

// Builds a room asset's layers from the layer list of its record (a count, then the offsets
// of the layer records; the list itself lies inside the image). Starts the layer system.
void Layer_LoadRoomLayers(CRoom* room, const uint8_t* list);
// Replaces the destination's layers by copies of the source's.
void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source);
// Puts the instance on the layer with a new instance element.
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance);
// Layer mode: puts an instance that is on no layer onto its remembered layer, else a layer
// of its depth.
void Layer_AddInstanceByDepth(CRoom* room, CInstance* instance);
// Layer mode: moves an instance whose depth changed to a layer of its new depth.
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance);
// A new layer of the room at that depth with that name; null when none was made.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
// Room end: every element of the room's layers is torn down.
void Layer_CleanUpElements(CRoom* room);
