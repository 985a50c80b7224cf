// effects_manager.h: the layer effects of a game: their definitions by name, effect
// instances made by name or from the rooms' layer data, the per-step update and room
// hooks of the layers that carry one, and the pool of temporary surfaces that filters
// draw through.
// Invariants: a definition lives from its registration until Shutdown
// (instances keep a pointer to theirs); a pool entry is in use by one filter between its
// acquire and its release, and an idle entry is freed once it has been idle for more than
// one frame.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/hash_map.h"

struct EffectInfo;
class CInstance;
class CLayer;
class CRoom;
class EffectInstance;
class KVObjectBase;
struct RValue;

struct TempSurface
{
    int32_t width;
    int32_t height;
    int32_t surface;          // surface id
    int32_t releaseFrame;     // manager frame of the last release; -1 when never released
    bool inUse;
};

class EffectsManager
{
  public:
    EffectsManager();
    EffectsManager(const EffectsManager&) = delete;
    EffectsManager& operator=(const EffectsManager&) = delete;

    // Takes the definition; a name registered before has its old definition freed.
    void AddInfo(const char* name, EffectInfo* info);
    // The registered definition, else one parsed from the global "<name>_info" (a text
    // that does not parse raises "JSON parse error"), else a default one; never null.
    EffectInfo* FindInfo(const char* name);
    // Null when the name names no filter with a shader nor effect with a constructor.
    EffectInstance* CreateInstance(const char* name);

    // Game start: the effects of every room's layers, once until ReleaseLayerEffects.
    void CreateRoomEffects();
    void CreateLayerEffect(CRoom* room, CLayer* layer);
    // Once per game step: latches each effect layer's enabled flag, steps each effect once,
    // frees idle temporary surfaces and counts the frame.
    void Step(CRoom* room);
    // Game end: every room's layers let go of their effects; the pool is emptied.
    void ReleaseLayerEffects();
    // Shutdown: every definition goes and the manager forgets the game (the surfaces of the
    // pool go with every other surface).
    void Shutdown();

    int32_t AcquireTempSurface(int32_t width, int32_t height);
    void ReleaseTempSurface(int32_t surface);

    int32_t Frame() const { return m_frame; }
    const std::vector<TempSurface>& TempSurfaces() const { return m_tempSurfaces; }

  private:
    static void DeleteEntry(const char* name, EffectInfo* info);
    CInstance* ConstructorSelf();
    void DropConstructorSelf();
    void ReapTempSurfaces();

    CHashMap<const char*, EffectInfo*, SHashString> m_definitions; // owns keys and definitions
    CInstance* m_constructorSelf = nullptr; // "self" of effect constructors; pinned
    int32_t m_frame = 0;
    std::vector<TempSurface> m_tempSurfaces;
    std::vector<int32_t> m_stepLayers; // scratch: the effect layers of the step being run
    bool m_roomEffectsCreated = false;
};

// The one manager, made on first use.
EffectsManager& EffectsManager_Get();

// Calls the host's method of that name when it has one; the result is discarded.
void Effect_CallHostMethod(KVObjectBase* host, const char* method, int argc, RValue* args);
// A runtime error left the layer between its effect's "layer_begin" and "layer_end": a
// filter takes down the target, states and surface its "layer_begin" set up. Never raises.
void Effect_AbandonHost(KVObjectBase* host) noexcept;
void EffectsManager_Shutdown();
