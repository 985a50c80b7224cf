// struct_init.h: making a new script object a plain struct.
#pragma once

class KVObjectBase;

// Extensible, class "Object", the default property hooks, and the shared "[[Object]]"
// prototype (made and pinned by the first call; the prototype link passes the barrier).
void Struct_InitObject(KVObjectBase* obj);
