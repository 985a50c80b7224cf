// layer_activation_builtins.h: the built-ins that treat a layer as a set of instances:
// activating and deactivating a layer's instances, putting instances on a layer and taking
// them off, asking what a layer holds, and destroying a layer's instances.
#pragma once

void LayerActivation_RegisterBuiltins();
