// profiler.h: the call-tree profiler. Built-in calls, code runs and a game step push a
// sample on entry and pop it on exit; each sample lands in the tree node for its (kind, id)
// under the enclosing sample's node. It samples only while the remote debugger or a
// "-profiledump" file wants it; the debugger gets the tree with its status replies, the
// dump file a flat table sorted by time. Its own bookkeeping time is measured and removed.
// Game thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/call_watch.h"

class IBuffer;

constexpr uint32_t kProfileBuiltin = 0;
constexpr uint32_t kProfileCode = 1;
constexpr uint32_t kProfileSection = 6;
// Engine stages (kind kProfileSection), by their index in the stage name table.
enum EProfileSection : uint32_t
{
    kProfileSectionHandleCollision = 0,
    kProfileSectionCollisionInstance = 1,
    kProfileSectionComputeBoundingBox = 2,
    kProfileSectionPreciseCollision = 3,
    kProfileSectionHandleStep = 4,
    kProfileSectionHandleInstanceMovement = 5,
    kProfileSectionPhysicsWorldUpdate = 6,
    kProfileSectionUpdateActiveLists = 7,
    kProfileSectionHandleAlarm = 8,
    kProfileSectionHandleMouse = 9,
    kProfileSectionHandleOther = 10,
    kProfileSectionParticleUpdate = 11,
    kProfileSectionDrawRoom = 12,
    kProfileSectionDrawTheRoom = 13,
    kProfileSectionSpriteDraw = 15,
    kProfileSectionSpriteDrawSimple = 16,
    kProfileSectionRoomSpeedSync = 20,
    kProfileSectionDoAStep = 21,
    kProfileSectionStartFrame = 25,
    kProfileSectionEndFrame = 26,
};

// The last frame's profiler time, which the frame-rate wait leaves out while sampling.
extern int64_t g_ProfilerLastOverhead;

class CProfiler
{
  public:
    static void Init(const char* dumpPath, int32_t intervalSeconds, bool extendedProtocol);
    static void Free();
    static void BeginFrame();
    static void EndFrame();
    static void BeginStep();
    static void EndStep();
    static void Push(uint32_t kind, uint32_t id);
    static void Pop();
    static void SetEnabled(bool enabled);
    static void SetPaused(bool paused);
    static void WriteToDebugger(IBuffer* reply);
    static void DumpIfRequested();
    static void Dump();
    static void AddSample(uint32_t kind, uint32_t id, int64_t micros);
    static void ResetTree();
};

// Pops on every way out while sampling, so an exception keeps the sample stack balanced.
class CProfilerScope
{
  public:
    CProfilerScope(uint32_t kind, uint32_t id) : m_pushed(g_ProfilerSampling)
    {
        if (m_pushed) CProfiler::Push(kind, id);
    }
    ~CProfilerScope()
    {
        if (m_pushed && g_ProfilerSampling) CProfiler::Pop();
    }
    CProfilerScope(const CProfilerScope&) = delete;
    CProfilerScope& operator=(const CProfilerScope&) = delete;

  private:
    bool m_pushed;
};

// An engine stage timed as one sample.
class CProfilerStage : public CProfilerScope
{
  public:
    explicit CProfilerStage(EProfileSection section) : CProfilerScope(kProfileSection, section) {}
};
