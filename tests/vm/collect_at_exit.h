// collect_at_exit.h: stands in for the collector's part of shutdown in test programs.
// Objects still alive when a test program ends (exception structs, arrays, locals) are
// collected then, since no collector cycle runs in these tests and the slot table lets go
// of them at exit. Every object first lets go of the values it holds, so that no release
// reaches an array that was collected before its holder (slot order is not holder order).
#pragma once

#include <gtest/gtest.h>

#include "value/object.h"
#include "value/ref_array.h"

class CCollectObjectsAtExit : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (int32_t slot = 0; slot < g_ObjectSlots.Capacity(); ++slot) {
            KVObjectBase* object = g_ObjectSlots.Get(slot);
            if (!object)
                continue;
            if (object->m_objectKind == OBJECT_KIND_ARRAY)
                static_cast<RefDynamicArrayOfRValue*>(object)->Resize(0);
            object->FreeProperties(false);
        }
        for (int32_t slot = 0; slot < g_ObjectSlots.Capacity(); ++slot) {
            if (KVObjectBase* object = g_ObjectSlots.Get(slot))
                object->Collect();
        }
        KVObject_FreePools();
    }
};

inline const bool g_CollectObjectsAtExit = (::testing::AddGlobalTestEnvironment(new CCollectObjectsAtExit), true);
