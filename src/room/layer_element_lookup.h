// layer_element_lookup.h: how the element built-ins find the element they act on: by id in
// the target room, and within one layer by id or by name; an element of another kind than
// the built-in's counts as missing.
#pragma once

#include <cstdint>

class CLayer;
class CLayerElementBase;
struct RValue;

// The element whose id is argument `index`, in the target room, when it is of that kind.
CLayerElementBase* LayerElement_FromArgument(RValue* args, int32_t index, int32_t kind);
// 1 when the layer's first element with that id is of that kind, else 0.
int32_t LayerElement_FirstWithIdIs(const CLayer* layer, int32_t elementId, int32_t kind);
// The id of the layer's first element with that name (ignoring ASCII letter case) when it
// is of that kind; -1 otherwise.
int32_t LayerElement_IdByName(const CLayer* layer, const char* name, int32_t kind);
