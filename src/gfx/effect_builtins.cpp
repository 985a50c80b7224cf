// effect_builtins.cpp: see effect_builtins.h. Every handler sets its default result and
// checks its argument count first; an argument that should be an FX object and is not is
// a runtime error. A layer argument names a layer of the layer built-ins' target room.
#include "gfx/effect_builtins.h"

#include "gfx/effect_info.h"
#include "gfx/effect_instance.h"
#include "gfx/effects_manager.h"
#include "room/layer.h"
#include "room/layer_builtins.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

namespace {

// The FX argument's instance; null after raising `error`.
EffectInstance* FxArgument(RValue* args, int32_t index, const char* error)
{
    // The cast relies on EffectInstance_IsValid having vouched for the value, so no caller should
    // cast args[index] itself without that test.
    if (EffectInstance_IsValid(&args[index])) return static_cast<EffectInstance*>(args[index].obj);
    // The text goes through "%s" so that a percent sign in a message is never read as a format.
    KVError("%s", error);
    return nullptr;
}

// Writes *room before the search, so the caller has the room in hand when a layer is found;
// layer_set_fx and layer_clear_fx need it afterwards to register or unregister the layer's id.
CLayer* LayerArgument(RValue* args, int32_t index, CRoom** room)
{
    *room = Layer_GetTargetRoom();
    return Layer_FromArgument(*room, args, index);
}

void F_FxCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    // A null instance leaves the result at -1, so a script recognises failure by getting a number
    // where it expected an object.
    if (EffectInstance* instance = EffectsManager_Get().CreateInstance(KVGetString(args, 0)))
        result = RValue_MakeObject(instance);
}

void F_FxGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (EffectInstance* fx = FxArgument(args, 0, "fx_get_name() - parameter should be an FX object"))
        RValue_SetString(&result, fx->m_info->name.c_str());
}

void F_FxGetParameterNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (EffectInstance* fx = FxArgument(args, 0, "fx_get_parameter_names() - parameter should be an FX object"))
        fx->GetParameterNames(&result);
}

void F_FxGetParameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    // The result is passed in already holding -1, which is what the script receives if
    // GetParameter writes nothing to it.
    if (EffectInstance* fx = FxArgument(args, 0, "fx_get_parameter() - first parameter should be an FX object"))
        fx->GetParameter(KVGetString(args, 1), &result);
}

void F_FxGetParameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    if (EffectInstance* fx = FxArgument(args, 0, "fx_get_parameters() - parameter should be an FX object"))
        fx->GetParameters(&result);
}

// One value is passed as it is; more become one array of them.
void F_FxSetParameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This stays -1 on success too, so a script cannot tell from the return value whether the
    // parameter was set.
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCountAtLeast(argc, 3)) return;
    EffectInstance* fx = FxArgument(args, 0, "fx_set_parameter() - first parameter should be an FX object");
    if (fx == nullptr) return;
    const char* name = KVGetString(args, 1);
    // Three arguments mean instance, name and one value. A script that already holds an array can
    // therefore pass it here without having it wrapped in a second one.
    if (argc == 3) {
        fx->SetParameter(name, &args[2]);
        return;
    }
    auto* array = new RefDynamicArrayOfRValue();
    RValue values = RValue_MakeArray(array);
    // The instance and the name are not values, hence the 2. A call with six arguments makes an
    // array of four: args[2] lands in element 0 and args[5] in element 3.
    array->Resize(argc - 2);
    {
        // The array is declared owner for the element writes alone; the scope closes before
        // SetParameter, so nothing written there is attributed to this temporary.
        CGCOwnerScope owner(array);
        for (int i = 2; i < argc; ++i)
            RValue_Copy(array->Element(i - 2), &args[i]);
    }
    fx->SetParameter(name, &values);
    // The temporary array has to outlive the SetParameter call that reads it, so it is released
    // only here.
    RValue_Free(&values);
}

void F_FxSetParameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    EffectInstance* fx = FxArgument(args, 0, "fx_set_parameters() - first parameter should be an FX object");
    if (fx == nullptr) return;
    const RValue& values = args[1];
    // The order matters: obj is meaningful only for an object value, and it must be non-null
    // before m_objectKind is read.
    if (RValue_Kind(values) != VALUE_OBJECT || values.obj == nullptr ||
        values.obj->m_objectKind != OBJECT_KIND_STRUCT) {
        KVError("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    fx->SetParameters(values.obj);
}

void F_FxGetSingleLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Unlike the other getters this one falls back to 0, so a missing member reads the same as a
    // flag that is off.
    result = RValue_MakeReal(0);
    if (!KVCheckArgCount(argc, 1)) return;
    EffectInstance* fx = FxArgument(args, 0, "fx_get_single_layer() - parameter should be an FX object");
    // Starting as undefined keeps the RValue_Free at the end valid when GetHostMember was not
    // called or found nothing. That is also why a null fx does not return early here.
    RValue member = RValue_MakeUndefined();
    if (fx != nullptr && fx->GetHostMember(kSingleLayerMember, &member))
        result = RValue_MakeReal(KVGetBool(&member, 0) ? 1 : 0);
    RValue_Free(&member);
}

void F_FxSetSingleLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    EffectInstance* fx = FxArgument(args, 0, "fx_set_single_layer() - first parameter should be an FX object");
    if (fx == nullptr) return;
    SEffectValues flag;
    // The value must sit in the vector that kParamBool selects, and the count of 1 passed below
    // must match its size.
    flag.bools.push_back(KVGetBool(args, 1) ? 1 : 0);
    fx->SetParameterFromData(kSingleLayerMember, kParamBool, 1, flag);
}

void F_LayerSetFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    // The FX object is checked before the layer is looked up, so a wrong one raises its error even
    // when the layer does not exist, and neither layer nor room has been changed by then.
    if (FxArgument(args, 1, "layer_set_fx() - second parameter should be an FX object") == nullptr) return;
    CRoom* room = nullptr;
    CLayer* layer = LayerArgument(args, 0, &room);
    if (layer == nullptr) return;
    // The layer receives its effect first and the room registers the id second; layer_clear_fx
    // undoes both steps in the same order.
    layer->SetEffect(&args[1]);
    room->AddEffectLayer(layer->m_id);
}

void F_LayerGetFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    CRoom* room = nullptr;
    const CLayer* layer = LayerArgument(args, 0, &room);
    // An unknown layer and a layer without a valid effect give the same answer, -1.
    if (layer != nullptr && EffectInstance_IsValid(&layer->m_effect)) RValue_Copy(&result, &layer->m_effect);
}

void F_LayerClearFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 1)) return;
    CRoom* room = nullptr;
    CLayer* layer = LayerArgument(args, 0, &room);
    if (layer == nullptr) return;
    {
        // The effect reference is held on behalf of the layer's proxy, so the proxy is named as
        // owner while the reference is dropped.
        CGCOwnerScope owner(layer->m_pProxy);
        RValue_SetUndefined(&layer->m_effect);
    }
    room->RemoveEffectLayer(layer->m_id);
}

void F_LayerEnableFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    CRoom* room = nullptr;
    // Only the requested state is stored, whether or not the layer has an effect.
    // layer_fx_is_enabled reads this same field, so it reports the request straight away.
    if (CLayer* layer = LayerArgument(args, 0, &room)) layer->m_effectToBeEnabled = KVGetBool(args, 1);
}

void F_LayerFxIsEnabled(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A layer that is not found is reported as enabled, since this default stands.
    result = RValue_MakeReal(1);
    if (!KVCheckArgCount(argc, 1)) return;
    CRoom* room = nullptr;
    if (const CLayer* layer = LayerArgument(args, 0, &room))
        result = RValue_MakeReal(layer->m_effectToBeEnabled ? 1 : 0);
}

} // namespace

void Effect_RegisterBuiltins(bool majorVersion2)
{
    if (!majorVersion2) return;
    Function_Add("fx_create", F_FxCreate, 1);
    Function_Add("fx_get_name", F_FxGetName, 1);
    Function_Add("fx_get_parameter_names", F_FxGetParameterNames, 1);
    Function_Add("fx_get_parameter", F_FxGetParameter, 2);
    Function_Add("fx_get_parameters", F_FxGetParameters, 1);
    // The -1 stands for a variable argument count; F_FxSetParameter enforces its own minimum of
    // three. The other counts here repeat the ones their handlers check.
    Function_Add("fx_set_parameter", F_FxSetParameter, -1);
    Function_Add("fx_set_parameters", F_FxSetParameters, 2);
    Function_Add("fx_get_single_layer", F_FxGetSingleLayer, 1);
    Function_Add("fx_set_single_layer", F_FxSetSingleLayer, 2);
    Function_Add("layer_set_fx", F_LayerSetFx, 2);
    Function_Add("layer_get_fx", F_LayerGetFx, 1);
    Function_Add("layer_clear_fx", F_LayerClearFx, 1);
    Function_Add("layer_enable_fx", F_LayerEnableFx, 2);
    Function_Add("layer_fx_is_enabled", F_LayerFxIsEnabled, 1);
}
