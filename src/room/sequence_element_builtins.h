// sequence_element_builtins.h: the layer_sequence_* built-ins and sequence_instance_exists,
// which place sequences on layers as sequence elements, change the element's transform and
// drive the sequence instance that plays it.
#pragma once

void SequenceElement_RegisterBuiltins();
