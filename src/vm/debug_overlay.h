// debug_overlay.h: the section profiler that times the named stages of each scene, and the
// overlay's per-scene measure of the frame rate (fps_real, and the remote debugger's frame
// samples). Game thread only.
// Invariant: at most kSectionRecords records per scene and kSectionStack open at once;
// further sections are not recorded and an end without an open section does nothing.
#pragma once

#include <cstdint>

constexpr int32_t kSectionRecords = 1024;
constexpr int32_t kSectionStack = 620;
constexpr uint32_t kSectionTotalColour = 0xFF000080;
constexpr uint32_t kSectionUpdateColour = 0xFF0000FF;
constexpr uint32_t kSectionInputColour = 0xFF00FF00;
constexpr uint32_t kSectionDrawColour = 0xFF00FFFF;
constexpr uint32_t kSectionScrollColour = 0xFF008080;
constexpr uint32_t kSectionCollectorColour = 0xFFFF0000;
constexpr uint32_t kSectionWaitColour = 0xFF804040;
constexpr uint32_t kSectionTextColour = 0x00FFFF00;

struct SSectionRecord
{
    int64_t start;
    int64_t end;
    uint32_t colour;
    const char* name; // not owned
};

// The beginning of a scene: the root record "Total" opens.
void SectionProfiler_Reset();
void SectionProfiler_Begin(uint32_t colour, const char* name);
void SectionProfiler_End();
// A section closed on every way out of its scope.
class CSectionScope
{
  public:
    CSectionScope(uint32_t colour, const char* name) { SectionProfiler_Begin(colour, name); }
    ~CSectionScope() { SectionProfiler_End(); }
    CSectionScope(const CSectionScope&) = delete;
    CSectionScope& operator=(const CSectionScope&) = delete;
};
// The end of a scene: closes the root, measures the frame (with the last present's extra
// time for the displayed rate) and draws what the flags ask.
void DebugOverlay_Draw(int64_t presentTime);

// The records of the last scene, root first.
int32_t SectionProfiler_Count();
const SSectionRecord* SectionProfiler_Records();
// 1000000 / the last scene's length in microseconds (fps_real).
float DebugOverlay_FrameRate();
// The integer rate the frame-rate line shows, and its running figures.
int32_t DebugOverlay_DisplayedRate();
