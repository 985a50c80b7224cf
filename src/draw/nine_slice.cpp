// nine_slice.cpp: see nine_slice.h. The properties are "Property" objects on one prototype
// shared by every nine-slice object; their handlers get the object as self and the index of
// the access (kWholeValueIndex for the whole value).
#include "draw/nine_slice.h"

#include "platform/console.h"
#include "value/gc.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"

namespace {

// Built by the first call of Prototype() and kept alive as a collector root; null before that and
// again after shutdown.
KVObjectBase* g_prototype = nullptr;

// Registered as a shutdown hook, so that a later Prototype() call builds a new object instead of
// handing out the old pointer.
void ForgetPrototype()
{
    g_prototype = nullptr;
}

// An unchecked cast, so the handlers may run only with a nine-slice object as self.
CNineSliceData* Self(CInstance* self)
{
    return reinterpret_cast<CNineSliceData*>(self);
}

// The index sits at 0 for getters and at 1 for setters, after the value. A call without it counts
// as access to the whole value.
int32_t AccessIndex(int argc, RValue* args, int at)
{
    return argc > at ? int32_t(RValue_ToInt64(&args[at])) : kWholeValueIndex;
}

// The plain properties take no index.
bool WholeOnly(int32_t index)
{
    if (index == kWholeValueIndex) return true;
    KVError("trying to index a property which is not an array");
    return false;
}

// The field is a template argument, so one getter serves all four borders. After an index error
// the result is left untouched.
template <int32_t CNineSliceData::*Border>
void GetBorder(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (WholeOnly(AccessIndex(argc, args, 0))) result = RValue_MakeReal(Self(self)->*Border);
}

// Sets m_dirty even for an unchanged value, so the next draw with a non-stretch mode rebuilds its
// geometry; all-stretch draws read the borders afresh each time.
template <int32_t CNineSliceData::*Border>
void SetBorder(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !WholeOnly(AccessIndex(argc, args, 1))) return;
    Self(self)->*Border = RValue_ToInt32(&args[0]);
    Self(self)->m_dirty = true;
}

void GetEnabled(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (WholeOnly(AccessIndex(argc, args, 0))) result = RValue_MakeReal(Self(self)->m_enabled ? 1.0 : 0.0);
}

// m_dirty stays as it is, because BuildGeometry does not read m_enabled.
void SetEnabled(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc >= 1 && WholeOnly(AccessIndex(argc, args, 1))) Self(self)->m_enabled = RValue_ToBool(&args[0]);
}

// The cast to unsigned covers both ends with one comparison: -3 becomes 2 to the power 64 less 3,
// far above 4, the last region.
bool TileIndexValid(int32_t index)
{
    if (uint64_t(int64_t(index)) <= 4) return true;
    KVError("trying to access index %d from an array with %d elements", index, kNineSliceRegions);
    return false;
}

void GetTileMode(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const CNineSliceData* data = Self(self);
    const int32_t index = AccessIndex(argc, args, 0);
    if (index != kWholeValueIndex) {
        if (TileIndexValid(index)) result = RValue_MakeReal(data->m_tileMode[index]);
        return;
    }
    // A whole read copies the modes into a new array, so changing that array does not touch
    // m_tileMode until it is assigned back.
    auto* array = new RefDynamicArrayOfRValue();
    array->Resize(kNineSliceRegions);
    for (int32_t i = 0; i < kNineSliceRegions; ++i)
        *array->Element(i) = RValue_MakeReal(data->m_tileMode[i]);
    result = RValue_MakeArray(array);
}

void SetTileMode(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    CNineSliceData* data = Self(self);
    const int32_t index = AccessIndex(argc, args, 1);
    if (index != kWholeValueIndex) {
        if (!TileIndexValid(index)) return;
        data->m_tileMode[index] = RValue_ToInt32(&args[0]);
        data->m_dirty = true;
        return;
    }
    if (RValue_Kind(args[0]) != VALUE_ARRAY || args[0].arr == nullptr) return;
    RefDynamicArrayOfRValue* array = args[0].arr;
    // The storage and length checks come before the first write, so a rejected array leaves all
    // five modes as they were.
    if (array->m_length > 0 && array->m_items == nullptr) {
        KVError("Invalid array passed to tilemode property");
        return;
    }
    if (array->m_length < kNineSliceRegions) {
        KVError("Array passed to tilemode property is too small - should have %d elements", kNineSliceRegions);
        return;
    }
    // Elements past the fifth are ignored. A bad mode does not stop the loop: {1, 9, 2, 0, 4} is
    // stored as {1, 0, 2, 0, 4}, with one line logged for the 9.
    for (int32_t i = 0; i < kNineSliceRegions; ++i) {
        int32_t mode = RValue_ToInt32(array->Element(i));
        if (uint64_t(int64_t(mode)) > 4) {
            g_DebugConsole->Output(
                "Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n", mode);
            mode = 0;
        }
        data->m_tileMode[i] = mode;
        data->m_dirty = true;
    }
}

void AddProperty(KVObjectBase* prototype, const char* name, TRoutine getter, TRoutine setter)
{
    prototype->AddObject(name, PropertyObject_Create(nullptr, getter, setter), 0);
}

KVObjectBase* Prototype()
{
    if (g_prototype != nullptr) return g_prototype;
    g_prototype = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    g_prototype->m_className = "NineSlicePrototype";
    g_prototype->m_getOwnProperty = JS_GetOwnProperty;
    // Keeps the prototype alive while no nine-slice object refers to it.
    GC_AddRoot(g_prototype);
    GC_AddShutdownHook(ForgetPrototype);
    AddProperty(g_prototype, "left", GetBorder<&CNineSliceData::m_left>, SetBorder<&CNineSliceData::m_left>);
    AddProperty(g_prototype, "top", GetBorder<&CNineSliceData::m_top>, SetBorder<&CNineSliceData::m_top>);
    AddProperty(g_prototype, "right", GetBorder<&CNineSliceData::m_right>, SetBorder<&CNineSliceData::m_right>);
    AddProperty(g_prototype, "bottom", GetBorder<&CNineSliceData::m_bottom>,
                SetBorder<&CNineSliceData::m_bottom>);
    AddProperty(g_prototype, "enabled", GetEnabled, SetEnabled);
    AddProperty(g_prototype, "tilemode", GetTileMode, SetTileMode);
    return g_prototype;
}

} // namespace

CNineSliceData::CNineSliceData() : KVObjectBase(0, VALUE_UNSET)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_NINESLICE;
    m_className = "NineSlice";
    m_getOwnProperty = JS_GetOwnProperty;
    m_prototype = Prototype();
    // Tells the collector about the reference just stored in this object.
    GC_WriteBarrier(this, m_prototype);
}

// The flag is ignored. The shared prototype is left alone, and the object is gone on return, so
// the caller must not use it again.
void CNineSliceData::Free(bool)
{
    FreeProperties(false);
    delete this;
}
