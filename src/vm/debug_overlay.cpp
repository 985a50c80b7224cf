// debug_overlay.cpp: section records of the scene and the frame-rate measure.
#include "vm/debug_overlay.h"

#include <algorithm>
#include <climits>

#include "platform/timing.h"
#include "vm/debug_network_interface.h"

namespace {

constexpr int32_t kSteadyFrames = 100;

struct SSectionState
{
    SSectionRecord records[kSectionRecords];
    SSectionRecord* open[kSectionStack];
    int32_t count = 0;
    int32_t depth = 0;
    bool active = false;
    int64_t frameStart = 0;
};

struct SOverlayState
{
    int32_t frames = 0;
    int32_t minimum = INT_MAX;
    int32_t maximum = INT_MIN;
    int32_t average = 30;
    int32_t displayed = 0;
    float frameRate = 0.0f;
};

SSectionState g_Sections;
SOverlayState g_Overlay;

void Open(uint32_t colour, const char* name)
{
    SSectionState& s = g_Sections;
    if (s.count >= kSectionRecords || s.depth >= kSectionStack) return;
    SSectionRecord& record = s.records[s.count++];
    record = {Timing_GetTime(), 0, colour, name};
    s.open[s.depth++] = &record;
}

// The drawing of the frame-rate line, the section bars and the menu band; the overlay's
// font and draw path are not built yet, so nothing is drawn.
void DebugOverlay_DrawLayers() {}

} // namespace

void SectionProfiler_Reset()
{
    SSectionState& s = g_Sections;
    s.active = true;
    s.depth = 0;
    s.count = 0;
    s.frameStart = Timing_GetTime();
    Open(kSectionTotalColour, "Total");
}

void SectionProfiler_Begin(uint32_t colour, const char* name)
{
    if (!g_Sections.active) SectionProfiler_Reset();
    Open(colour, name);
}

void SectionProfiler_End()
{
    SSectionState& s = g_Sections;
    if (s.depth > 0) s.open[--s.depth]->end = Timing_GetTime();
}

void DebugOverlay_Draw(int64_t presentTime)
{
    SSectionState& s = g_Sections;
    if (!s.active) SectionProfiler_Reset();
    SectionProfiler_End();
    s.depth = 0;
    const int64_t length = std::max<int64_t>(s.records[0].end - s.records[0].start, 1);
    SOverlayState& o = g_Overlay;
    o.displayed = int32_t(1000000 / std::max<int64_t>(length + presentTime, 1));
    if (o.frames > kSteadyFrames) {
        o.minimum = std::min(o.minimum, o.displayed);
        o.maximum = std::max(o.maximum, o.displayed);
        o.average = (o.average + o.displayed) / 2;
    }
    ++o.frames;
    o.frameRate = 1000000.0f / float(length);
    Debug_SetFrameRate(o.frameRate);
    DebugOverlay_DrawLayers();
    s.active = false;
}

int32_t SectionProfiler_Count()
{
    return g_Sections.count;
}

const SSectionRecord* SectionProfiler_Records()
{
    return g_Sections.records;
}

float DebugOverlay_FrameRate()
{
    return g_Overlay.frameRate;
}

int32_t DebugOverlay_DisplayedRate()
{
    return g_Overlay.displayed;
}
