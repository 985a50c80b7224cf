// object_resource_builtins.h: the built-ins that read and change object assets by index:
// name, sprite, mask, parent and flags, new and deleted objects, and re-parenting with a
// cycle check.
// They work on the object table, never on running instances.
#pragma once

void ObjectResource_RegisterBuiltins();
