// effect_instance.h: EffectInstance (object kind 22), the script-visible value of one layer
// filter or effect. It wraps the host, a FilterHost or the struct an effect's constructor
// made, whose members hold the parameters; the accessors read and write only the members
// the definition names.
// Invariant: the host is stored through the write barrier and marked with the instance,
// so a layer that keeps the instance keeps its host.
#pragma once

#include <cstdint>

#include "value/object.h"

struct EffectInfo;
struct SEffectValues;

class EffectInstance : public KVObjectBase
{
  public:
    EffectInstance(KVObjectBase* host, EffectInfo* info, int32_t creationNumber);
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Free(bool keepSmallMap) override;
    void ReleaseWeakRefs() override;

    // Each parameter with defaults gets them as its host member.
    void ApplyDefaults();
    // Results are new values the caller owns. False (result untouched): no host, or the
    // name is not a parameter.
    bool GetParameter(const char* name, RValue* result) const;
    // A new array of the parameter names; false without host or parameters.
    bool GetParameterNames(RValue* result) const;
    // A new "EffectParameterObject" struct holding every parameter; false without host or
    // parameters.
    bool GetParameters(RValue* result) const;
    // Stores a copy of the value unchanged; false when the name is not a parameter.
    bool SetParameter(const char* name, const RValue* value);
    // Every parameter that the struct has a member for; false without host, parameters or
    // struct, even when no name matched.
    bool SetParameters(KVObjectBase* values);
    // The host's member of that name; false when it has none.
    bool GetHostMember(const char* name, RValue* result) const;
    // Values in a kind's storage as the host member: one value for a count below 2, else an
    // array; a kind outside 1 to 4 leaves the member undefined.
    void SetParameterFromData(const char* name, int32_t kind, int32_t count, const SEffectValues& values);

    KVObjectBase* m_host = nullptr; // null once the host is gone
    EffectInfo* m_info;             // owned by the definitions map
    int32_t m_creationNumber;
    int32_t m_lastStepFrame = -1; // manager frame of the last "step" call
};

// Whether the value is an object of kind 22.
bool EffectInstance_IsValid(const RValue* value);
// The host of such a value, else null.
KVObjectBase* EffectInstance_GetHost(const RValue* value);
// The host member that tells a filter to work on its own layer only.
constexpr const char* kSingleLayerMember = "vxAffectsSingleLayerOnly";
