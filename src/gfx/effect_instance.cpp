// effect_instance.cpp: see effect_instance.h. Host members are read the way scripts read a
// struct's members (its own, then its prototypes'); parameters are written as own members.
#include "gfx/effect_instance.h"

#include "draw/sprite.h"
#include "gfx/effect_info.h"
#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/object_calls.h"
#include "value/object_conversion.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <cstring>

namespace {

// The member, borrowed (not to be freed); false when the object has none.
bool Lookup(KVObjectBase* obj, const char* name, RValue* borrowed)
{
    *borrowed = RValue_MakeUnset();
    // The result starts out unset, so a member that is missing stays distinguishable from one that
    // exists and holds undefined.
    JS_GetProperty(obj, borrowed, name);
    return RValue_Kind(*borrowed) != VALUE_UNSET;
}

// Neither the index nor the kind is checked here. SetParameterFromData, the caller, first rejects
// kinds outside 1 to 4 and clamps the index to what the storage holds, so the default branch is
// reached for samplers only.
RValue ValueAt(int32_t kind, const SEffectValues& values, size_t i)
{
    switch (kind) {
    case kParamFloat:
        return RValue_MakeReal(double(values.floats[i]));
    case kParamInt:
        return RValue_MakeInt32(values.ints[i]);
    case kParamBool:
        return RValue_MakeInt32(values.bools[i] != 0 ? 1 : 0);
    default:
        // The sprite name is resolved when the value is written, so the host member holds the
        // number from the lookup and not the text.
        return RValue_MakeInt32(Sprite_Find(values.texts[i].c_str()));
    }
}

// A linear search by exact name; if a definition lists a name twice, the first entry is the one
// found.
const EffectParameter* FindParameter(const EffectInfo* info, const char* name)
{
    if (info == nullptr || name == nullptr) return nullptr;
    for (const EffectParameter& p : info->parameters)
        if (p.name == name) return &p;
    return nullptr;
}

} // namespace

EffectInstance::EffectInstance(KVObjectBase* host, EffectInfo* info, int32_t creationNumber)
    : KVObjectBase(0, VALUE_UNSET), m_host(host), m_info(info), m_creationNumber(creationNumber)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_EFFECT_INSTANCE;
    m_className = "EffectInstance";
    m_getOwnProperty = JS_GetOwnProperty;
    // The initializer list stored the host directly, so the write barrier has to be run by hand
    // once the object has joined the collector.
    GC_WriteBarrier(this, host);
}

bool EffectInstance::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    // The host is pushed only when the base class returns true; its answer decides for both.
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    if (m_host != nullptr) m_host->PushToMarkStack(false);
    return true;
}

void EffectInstance::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    // Nothing of the object may be touched after this, which is why the base class does its own
    // freeing first.
    delete this;
}

void EffectInstance::ReleaseWeakRefs()
{
    // The instance does not own the host, so the pointer is only cleared. The accessors test for
    // null and return false from then on.
    m_host = nullptr;
    KVObjectBase::ReleaseWeakRefs();
}

void EffectInstance::ApplyDefaults()
{
    if (m_host == nullptr) return;
    for (const EffectParameter& p : m_info->parameters) {
        // A parameter skipped here keeps whatever member the host already has, for instance one
        // its constructor set.
        if (p.name.empty() || !p.defaults) continue;
        // The cast to 32 bits loses nothing, as a parameter holds at most 2^20 values.
        SetParameterFromData(p.name.c_str(), p.kind, int32_t(p.ValueCount()), *p.defaults);
    }
}

void EffectInstance::SetParameterFromData(const char* name, int32_t kind, int32_t count, const SEffectValues& values)
{
    if (m_host == nullptr || name == nullptr) return;
    // An unknown kind overwrites the member with undefined, unlike a known kind without values,
    // which leaves the member as it was.
    if (kind < kParamFloat || kind > kParamSampler) {
        RValue undefined = RValue_MakeUndefined();
        m_host->AddRValue(name, &undefined, RVF_DEFAULT);
        return;
    }
    // Never more than the storage holds; a parameter without values keeps its member.
    const size_t n = std::min(size_t(std::max(count, 0)), values.Count(kind));
    if (n == 0) return;
    RValue value = RValue_MakeUndefined();
    // The declared count picks the form, not the number of values found. With a count of 4 and 3
    // stored floats, n is 3 and the member becomes an array of 3; with a count of 1 it becomes a
    // plain value. A negative count was raised to 0 above and has already returned.
    if (count < 2) {
        value = ValueAt(kind, values, 0);
    } else {
        auto* array = new RefDynamicArrayOfRValue();
        // From here the local value refers to the array, so the single RValue_Free at the end
        // serves plain values and arrays alike.
        value = RValue_MakeArray(array);
        array->Resize(int32_t(n));
        for (size_t i = 0; i < n; ++i)
            *array->Element(int32_t(i)) = ValueAt(kind, values, i);
    }
    m_host->AddRValue(name, &value, RVF_DEFAULT);
    RValue_Free(&value);
}

bool EffectInstance::GetParameter(const char* name, RValue* result) const
{
    if (m_host == nullptr || FindParameter(m_info, name) == nullptr) return false;
    RValue member;
    Lookup(m_host, name, &member);
    // A parameter whose member is missing on the host therefore reads as undefined, and the call
    // still returns true.
    RValue_SetUndefined(result);
    // The looked-up member is borrowed, so the caller gets a copy and the member itself is not
    // freed.
    if (RValue_Kind(member) != VALUE_UNSET) RValue_Copy(result, &member);
    return true;
}

bool EffectInstance::GetParameterNames(RValue* result) const
{
    // Both tests come before the result is released, so a false return leaves the caller's old
    // value intact.
    if (m_host == nullptr || m_info->parameters.empty()) return false;
    auto* array = new RefDynamicArrayOfRValue();
    RValue_Free(result);
    *result = RValue_MakeArray(array);
    array->Resize(int32_t(m_info->parameters.size()));
    for (size_t i = 0; i < m_info->parameters.size(); ++i)
        RValue_SetString(array->Element(int32_t(i)), m_info->parameters[i].name.c_str());
    return true;
}

bool EffectInstance::GetParameters(RValue* result) const
{
    if (m_host == nullptr || m_info->parameters.empty()) return false;
    KVObjectBase* prototype = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(prototype);
    prototype->m_className = "[[EffectParameterObject]]";
    prototype->AddObject("toString", JS_CreateBuiltinFunction(Struct_ToString, 0, false),
                         RVF_CONFIGURABLE | RVF_WRITABLE);
    JS_NewObject(result);
    KVObjectBase* obj = result->obj;
    obj->m_className = "EffectParameterObject";
    obj->m_prototype = prototype;
    // The prototype was assigned straight to the field, so the collector has to be told of the new
    // reference.
    GC_WriteBarrier(obj, prototype);
    for (const EffectParameter& p : m_info->parameters) {
        RValue member;
        // A parameter for which the host has no member is left out of the struct, not added as
        // undefined.
        if (Lookup(m_host, p.name.c_str(), &member)) obj->AddRValue(p.name.c_str(), &member, RVF_DEFAULT);
    }
    return true;
}

bool EffectInstance::SetParameter(const char* name, const RValue* value)
{
    if (m_host == nullptr || FindParameter(m_info, name) == nullptr) return false;
    m_host->AddRValue(name, value, RVF_DEFAULT);
    return true;
}

bool EffectInstance::SetParameters(KVObjectBase* values)
{
    if (m_host == nullptr || m_info->parameters.empty() || values == nullptr) return false;
    // The loop follows the definition and not the struct, so members of the struct that name no
    // parameter are ignored.
    for (const EffectParameter& p : m_info->parameters) {
        RValue member;
        if (Lookup(values, p.name.c_str(), &member)) m_host->AddRValue(p.name.c_str(), &member, RVF_DEFAULT);
    }
    return true;
}

// The definition is not consulted here, unlike in GetParameter, so members such as
// vxAffectsSingleLayerOnly can be read even when no parameter has that name.
bool EffectInstance::GetHostMember(const char* name, RValue* result) const
{
    RValue member;
    if (m_host == nullptr || !Lookup(m_host, name, &member)) return false;
    RValue_Copy(result, &member);
    return true;
}

bool EffectInstance_IsValid(const RValue* value)
{
    // The kind test is what makes the static_cast to EffectInstance valid, so callers run it
    // before they cast.
    return value != nullptr && RValue_Kind(*value) == VALUE_OBJECT && value->obj != nullptr &&
           value->obj->m_objectKind == OBJECT_KIND_EFFECT_INSTANCE;
}

KVObjectBase* EffectInstance_GetHost(const RValue* value)
{
    return EffectInstance_IsValid(value) ? static_cast<EffectInstance*>(value->obj)->m_host : nullptr;
}
