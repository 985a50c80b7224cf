// effects_manager.cpp: see effects_manager.h. Effect instances made from room data live on
// the room assets' layers; a running room's copy of a layer shares its asset's instance, so
// one instance can sit on several layers and is still stepped once per frame.
#include "gfx/effects_manager.h"

#include "gfx/effect_info.h"
#include "gfx/effect_instance.h"
#include "gfx/filter_host.h"
#include "gfx/gfx_lifecycle.h"
#include "gfx/shader.h"
#include "gfx/surface.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "room/instance.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "value/gc.h"
#include "value/method_call.h"
#include "value/object_builtins.h"
#include "value/object_calls.h"
#include "value/property_storage.h"
#include "vm/argument_readers.h"
#include "vm/script.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace {

int32_t g_creationCounter = 0;

int32_t NextCreationNumber()
{
    // The counter returns to 0 at INT32_MAX instead of overflowing. The first number handed out is
    // 1; 0 appears only after a wrap.
    g_creationCounter = g_creationCounter == INT32_MAX ? 0 : g_creationCounter + 1;
    return g_creationCounter;
}

bool HasPrefix(const char* name, const char* prefix)
{
    // Only the length of the prefix is compared, so a name equal to the prefix matches too. A null
    // name matches nothing.
    return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

bool NamesLayerEffect(const char* layerName)
{
    // Layer names carry no leading underscore. The callers add it to get the definition's name, so
    // the layer "filter_blur" asks for "_filter_blur".
    return HasPrefix(layerName, "effect_") || HasPrefix(layerName, "filter_");
}

// A struct host's "@@Dispose@@": the collector is about to free it.
void F_EffectDispose(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    Effect_CallHostMethod(reinterpret_cast<KVObjectBase*>(self), "cleanup", 0, nullptr);
}

void SetSingleLayer(EffectInstance* instance, bool single)
{
    // This goes through SetParameterFromData because SetParameter refuses names the definition
    // does not list. A count of 1 stores a plain 0 or 1 and not an array.
    SEffectValues flag;
    flag.bools.push_back(single ? 1 : 0);
    instance->SetParameterFromData(kSingleLayerMember, kParamBool, 1, flag);
}

// A new struct from the constructor script, or null when it makes none.
KVObjectBase* ConstructStruct(int32_t script, CInstance* self)
{
    RValue result = RValue_MakeUndefined();
    RValue argument = RValue_MakeInt32(script);
    F_NewVXLObject(result, self, self, 1, &argument);
    if (RValue_Kind(result) != VALUE_OBJECT || result.obj == nullptr ||
        result.obj->m_objectKind != OBJECT_KIND_STRUCT) {
        // A constructor result that is not a struct is released here. On the success path the
        // result is not freed, as the struct is handed to the caller.
        RValue_Free(&result);
        return nullptr;
    }
    KVObjectBase* host = result.obj;
    host->AddObject("@@Dispose@@", JS_CreateBuiltinFunction(F_EffectDispose, 0, false), 0);
    return host;
}

Shader* ShaderNamed(const std::string& name)
{
    // Slots without a shader are skipped, and the first shader of that name wins.
    for (int i = 0; i < Shader_Count(); ++i) {
        Shader* shader = Shader_Get(i);
        if (shader != nullptr && name == shader->name) return shader;
    }
    return nullptr;
}

SEffectValues StoredValues(const LayerEffectParam& param)
{
    SEffectValues values;
    values.floats = param.floats;
    values.texts = param.texts;
    return values;
}

} // namespace

EffectsManager::EffectsManager()
{
    m_definitions.SetDeleter(DeleteEntry);
}

void EffectsManager::DeleteEntry(const char* name, EffectInfo* info)
{
    // The key was made by MemoryManager_Strdup in AddInfo, so it goes back to the same allocator,
    // while the definition came from new.
    MemoryManager::Free(const_cast<char*>(name));
    delete info;
}

void EffectsManager::AddInfo(const char* name, EffectInfo* info)
{
    // The key is copied, so callers may pass the text of a temporary string, as CreateRoomEffects
    // does through FindInfo.
    m_definitions.Insert(MemoryManager_Strdup(name), info);
}

void EffectsManager::Shutdown()
{
    // This deletes every definition, so the m_info of an instance must not be read afterwards.
    m_definitions.Free();
    DropConstructorSelf();
    m_tempSurfaces.clear();
    m_roomEffectsCreated = false;
}

EffectInfo* EffectsManager::FindInfo(const char* name)
{
    // Whatever the code below makes is registered under the name, fallback definitions included,
    // so the info text is normally read once for each name.
    if (EffectInfo** found = m_definitions.Find(name)) return *found;
    auto info = std::make_unique<EffectInfo>();
    const int32_t id = Variable_Find((std::string(name) + "_info").c_str());
    RValue text = RValue_MakeUndefined();
    if (id >= 0 && Variable_GetGlobal(id, kWholeValueIndex, &text, false, false) && !RValue_IsUnset(text)) {
        const std::string json = KVGetString(&text, 0);
        RValue_Free(&text);
        g_DebugConsole->Output("Info string found for filter/effect \"%s\":\n%s\n", name, json.c_str());
        std::string error;
        if (!info->Parse(json.c_str(), name, &error)) {
            // Nothing is registered yet at this point, so if the error leaves the function, the
            // next lookup of the name reads the text again.
            KVError("%s", error.c_str());
            // A failed parse may have filled in part of the definition, so a fresh one replaces
            // it. Its type stays kEffectNone, for which CreateInstance returns null.
            info = std::make_unique<EffectInfo>(); // errors suppressed: a definition of no type
            info->name = name;
        }
    } else {
        RValue_Free(&text);
        info->name = name;
        info->displayName = name;
        // Without an info text the name alone decides. "_effect_rain" becomes a script effect
        // whose constructor is "_effect_rain"; "_filter_blur", like any name without an effect
        // prefix, becomes a filter drawn with "_filter_blur_shader".
        const bool effect = HasPrefix(name, "effect_") || HasPrefix(name, "_effect_");
        info->type = effect ? kEffectScript : kEffectFilter;
        info->target = effect ? info->name : info->name + "_shader";
    }
    EffectInfo* made = info.release();
    AddInfo(name, made);
    return made;
}

CInstance* EffectsManager::ConstructorSelf()
{
    if (m_constructorSelf == nullptr) {
        m_constructorSelf = new CInstance(0.0f, 0.0f, 0, Object_GetInternalIndex(), false);
        // The manager holds this instance through a plain pointer, which the collector does not
        // follow, so it is registered as a root for as long as it is in use.
        GC_AddRoot(m_constructorSelf);
    }
    return m_constructorSelf;
}

void EffectsManager::DropConstructorSelf()
{
    // The instance is only unpinned and not deleted; freeing it is left to the collector.
    if (m_constructorSelf != nullptr) GC_RemoveRoot(m_constructorSelf);
    m_constructorSelf = nullptr;
}

EffectInstance* EffectsManager::CreateInstance(const char* name)
{
    if (name == nullptr) return nullptr;
    EffectInfo* info = FindInfo(name);
    KVObjectBase* host = nullptr;
    // A definition of type kEffectNone takes neither branch and ends with a null host.
    if (info->type == kEffectScript) {
        const int32_t script = Script_FindIndex(info->target.c_str());
        if (script < 0) return nullptr;
        host = ConstructStruct(script, ConstructorSelf());
    } else if (info->type == kEffectFilter) {
        Shader* shader = ShaderNamed(info->target);
        // Each instance gets a FilterHost of its own, so instances of one filter do not share
        // parameter values.
        if (shader != nullptr) host = new FilterHost(shader, info);
    }
    if (host == nullptr) return nullptr;
    auto* instance = new EffectInstance(host, info, NextCreationNumber());
    // The order sets which value wins. Defaults overwrite members that the constructor script
    // assigned, and the single-layer flag is written after them. CreateLayerEffect later puts the
    // layer's stored values on top.
    instance->ApplyDefaults();
    SetSingleLayer(instance, false);
    return instance;
}

void EffectsManager::CreateRoomEffects()
{
    if (m_roomEffectsCreated) return;
    // Any earlier constructor self is replaced, so the constructors run below start with a new
    // one.
    DropConstructorSelf();
    ConstructorSelf();
    for (int32_t i = 0; i < Room_Count(); ++i) {
        CRoom* room = Room_Find(i);
        if (room == nullptr) continue;
        for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
            if (layer->m_pEffectSettings == nullptr) {
                if (!NamesLayerEffect(layer->m_pName)) continue;
                // This looks up the definition under the underscored name and registers it even if
                // CreateLayerEffect then makes no instance because the layer already has an
                // effect.
                FindInfo(("_" + std::string(layer->m_pName)).c_str());
            }
            CreateLayerEffect(room, layer);
        }
    }
    m_roomEffectsCreated = true;
}

void EffectsManager::CreateLayerEffect(CRoom* room, CLayer* layer)
{
    EffectInstance* instance = nullptr;
    const LayerEffectSettings* settings = layer->m_pEffectSettings.get();
    // Stored settings take precedence over the layer's name. If their type yields no instance, the
    // name is not tried instead. An effect made by name never replaces one the layer already has.
    if (settings != nullptr) {
        instance = CreateInstance(settings->type.c_str());
    } else if (NamesLayerEffect(layer->m_pName) && RValue_Kind(layer->m_effect) == VALUE_UNDEFINED) {
        instance = CreateInstance(("_" + std::string(layer->m_pName)).c_str());
    }
    if (instance == nullptr) return;
    const RValue value = RValue_MakeObject(instance);
    layer->SetEffect(&value);
    // Step, Effect_CallMethodOnAllLayers and ReleaseLayerEffects walk the room's list of effect
    // layers, so they would pass over a layer that is not added here.
    room->AddEffectLayer(layer->m_id);
    if (settings == nullptr) return; // made by name: applies to everything drawn so far
    for (const LayerEffectParam& param : settings->params) {
        const SEffectValues values = StoredValues(param);
        // Stored values replace the defaults, and parameters the settings do not mention keep
        // theirs. The count is the number of stored values, so one float becomes a plain value and
        // three become an array.
        instance->SetParameterFromData(param.name.c_str(), param.type, int32_t(values.Count(param.type)), values);
    }
    SetSingleLayer(instance, settings->affectsSingleLayer);
}

void EffectsManager::Step(CRoom* room)
{
    // Without a room the whole step is skipped, so the frame does not advance and no surfaces are
    // reaped.
    if (room == nullptr) return;
    // A step method may change the room's effect layers.
    m_stepLayers = room->m_effectLayerIds;
    for (int32_t id : m_stepLayers) {
        CLayer* layer = Layer_FindById(room, id);
        if (layer == nullptr) continue;
        // The flag is latched here, so a change requested between steps takes effect at the next
        // one. This happens for hidden layers too.
        layer->m_effectEnabled = layer->m_effectToBeEnabled;
        if (!layer->m_visible || !layer->m_effectEnabled || !EffectInstance_IsValid(&layer->m_effect)) continue;
        auto* instance = static_cast<EffectInstance*>(layer->m_effect.obj);
        // An instance shared by several layers is stepped by the first eligible one. The others
        // find the current frame number in it and move on.
        if (instance->m_lastStepFrame == m_frame) continue;
        if (instance->m_host != nullptr) Effect_CallHostMethod(instance->m_host, "step", 0, nullptr);
        instance->m_lastStepFrame = m_frame;
    }
    // Reaping comes before the frame is counted, so a surface released during this step has an age
    // of 0 here.
    ReapTempSurfaces();
    // Adding as unsigned lets the counter wrap without signed overflow.
    m_frame = int32_t(uint32_t(m_frame) + 1u);
}

void EffectsManager::ReapTempSurfaces()
{
    // The index advances only when an entry is kept. A removed entry is overwritten by the last
    // one, which then has to be checked in the same slot.
    for (size_t i = 0; i < m_tempSurfaces.size();) {
        const TempSurface& t = m_tempSurfaces[i];
        // A surface released in frame 10 survives the reaping of frames 10 and 11, at ages 0 and
        // 1, and is freed in frame 12. The unsigned difference stays right when the frame counter
        // wraps.
        const bool recent = t.inUse || uint32_t(m_frame) - uint32_t(t.releaseFrame) <= 1u;
        if (recent && Surface_Exists(t.surface)) {
            ++i;
            continue;
        }
        Surface_Free(t.surface, false);
        m_tempSurfaces[i] = m_tempSurfaces.back();
        m_tempSurfaces.pop_back();
    }
}

int32_t EffectsManager::AcquireTempSurface(int32_t width, int32_t height)
{
    for (TempSurface& t : m_tempSurfaces) {
        // Only an exact size match is reused. The surface is not cleared here, so it may still
        // hold an earlier user's pixels.
        if (t.inUse || t.width != width || t.height != height || !Surface_Exists(t.surface)) continue;
        t.inUse = true;
        return t.surface;
    }
    const int32_t surface = Surface_Create(width, height, -1);
    // When no surface can be made the pool stays unchanged and the caller gets -1.
    if (surface < 0) return -1;
    m_tempSurfaces.push_back({width, height, surface, -1, true});
    return surface;
}

void EffectsManager::ReleaseTempSurface(int32_t surface)
{
    for (TempSurface& t : m_tempSurfaces) {
        if (t.surface != surface) continue;
        if (t.inUse) {
            t.inUse = false;
            // The idle time counts from this frame. A second release only logs a message and does
            // not restart it.
            t.releaseFrame = m_frame;
        } else {
            g_DebugConsole->Output("Temporary surface %d released while not in use\n", surface);
        }
    }
}

void EffectsManager::ReleaseLayerEffects()
{
    for (int32_t i = 0; i < Room_Count(); ++i) {
        CRoom* room = Room_Find(i);
        if (room == nullptr) continue;
        for (int32_t id : room->m_effectLayerIds) {
            CLayer* layer = Layer_FindById(room, id);
            if (layer == nullptr) continue;
            CGCOwnerScope owner(layer->m_pProxy);
            RValue_SetUndefined(&layer->m_effect);
        }
        // The list is cleared only after the loop that walks it has finished.
        room->ClearEffectLayers();
    }
    DropConstructorSelf();
    for (const TempSurface& t : m_tempSurfaces)
        Surface_Free(t.surface, false);
    m_tempSurfaces.clear();
    // Resetting the flag lets the next game start create the room effects again. The definitions
    // stay registered, as only Shutdown frees them.
    m_roomEffectsCreated = false;
}

EffectsManager& EffectsManager_Get()
{
    static EffectsManager manager;
    return manager;
}

void Effect_CallHostMethod(KVObjectBase* host, const char* method, int argc, RValue* args)
{
    if (host == nullptr) return;
    RValue callee = RValue_MakeUnset();
    JS_GetProperty(host, &callee, method);
    // A host without such a member, or with one that cannot be called, is passed over silently,
    // which makes every effect method optional.
    if (RValue_Kind(callee) != VALUE_OBJECT || !Method_IsCallable(callee.obj)) return;
    RValue result = RValue_MakeUndefined();
    Method_Call(host, &result, callee, argc, args);
    RValue_Free(&result);
}

void Effect_AbandonHost(KVObjectBase* host) noexcept
{
    // Struct hosts are left alone, as only a FilterHost has the state that Abandon takes down.
    if (host != nullptr && host->m_objectKind == OBJECT_KIND_FILTER_HOST) static_cast<FilterHost*>(host)->Abandon();
}

void EffectsManager_Shutdown()
{
    EffectsManager_Get().Shutdown();
}

void EffectsManager_CreateRoomEffects()
{
    EffectsManager_Get().CreateRoomEffects();
}

void EffectsManager_ReleaseLayerEffects()
{
    EffectsManager_Get().ReleaseLayerEffects();
}

void EffectsManager_Step()
{
    EffectsManager_Get().Step(g_Run.currentRoom);
}

void Effect_CallMethodOnAllLayers(const char* method, CRoom* room, bool visibleOnly)
{
    if (room == nullptr) room = g_Run.currentRoom;
    if (room == nullptr) return;
    // A method may change the room's effect layers: walk a copy.
    const std::vector<int32_t> ids = room->m_effectLayerIds;
    for (int32_t id : ids) {
        // Each id is looked up again right before its call, because an earlier method may have
        // removed the layer.
        CLayer* layer = Layer_FindById(room, id);
        if (layer == nullptr || (visibleOnly && !layer->m_visible)) continue;
        // A layer whose effect is not a valid instance gives a null host, which the call ignores.
        // Unlike Step, this neither tests the enabled flag nor skips repeats, so a shared instance
        // is called once for each layer that carries it.
        Effect_CallHostMethod(EffectInstance_GetHost(&layer->m_effect), method, 0, nullptr);
    }
}
