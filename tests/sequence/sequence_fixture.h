// sequence_fixture.h: sequence and curve objects made by hand under a collector that a test
// can run: the tests pin what they keep, collect on demand, and everything goes (tables
// forgotten, track ids from 0 again) when the test ends. Properties are read and written as
// game code does.
#pragma once

#include <gtest/gtest.h>

#include "../vm/raised_message.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_manager.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"
#include "vm/vm_services.h"
#include "vm/vm_error.h"

class SequenceObjectTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GC_ResetGenerations();
        GC_SetEnabled(true);
        GC_SetMultithreaded(false);
        GC_SetGameRunning(false);
        GC_SetAllocGeneration(0);
        Error_SetVariableTablesLoaded(true); // script errors are thrown
    }
    void TearDown() override
    {
        Sequence_FreeAll();
        GC_FreeAll();
        GC_SetMultithreaded(true);
        Error_SetVariableTablesLoaded(false);
    }

    template <class T> T* Pin(T* object)
    {
        GC_AddRoot(object);
        return object;
    }
    // A full collection: what nothing pinned reaches goes.
    static void Collect() { GC_Collect(kGCGenerationCount - 1); }
    // Whether the collector still holds the object in its slot (true until it is freed).
    static bool Alive(const KVObjectBase* object, int32_t slot) { return g_ObjectSlots.Get(slot) == object; }

    // A linear or other channel through the points (posx, value).
    static CAnimCurveChannel* NewChannel(int32_t type, std::initializer_list<std::pair<float, float>> points,
                                         int32_t iterations = 16)
    {
        auto* channel = new CAnimCurveChannel();
        channel->m_type = type;
        channel->m_iterations = iterations;
        std::vector<CCurvePoint*> made;
        for (auto [x, y] : points) {
            auto* p = new CCurvePoint();
            p->m_posx = x;
            p->m_value = y;
            made.push_back(p);
        }
        channel->SetPoints(made.data(), int32_t(made.size()));
        return channel;
    }

    // Script reads and writes of a property, whole or one element, as game code makes them.
    static RValue Get(KVObjectBase* object, const char* name, int32_t index = kWholeValueIndex)
    {
        RValue result = RValue_MakeUndefined();
        Variable_GetValue(object, Variable_FindOrAdd(name), index, &result, false, false);
        return result;
    }
    static void Set(KVObjectBase* object, const char* name, RValue value, int32_t index = kWholeValueIndex)
    {
        Variable_SetValue(object, Variable_FindOrAdd(name), index, &value);
        RValue_Free(&value);
    }
    static RValue Text(const char* text)
    {
        RValue value = RValue_MakeUndefined();
        RValue_SetString(&value, text);
        return value;
    }
    static RValue Objects(std::initializer_list<RValue> values)
    {
        RefDynamicArrayOfRValue* array = Array_Create();
        array->Resize(int32_t(values.size()));
        int32_t i = 0;
        for (const RValue& v : values)
            *array->Element(i++) = v;
        RValue value = RValue_MakeArray(array);
        array->DecRef();
        return value;
    }
};
