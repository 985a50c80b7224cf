// debug_overlay.h: the section profiler that times the named stages of each scene, the
// overlay's per-scene measure of the frame rate (fps_real, and the remote debugger's frame
// samples), and the overlay drawn over the scene with its own small font: the frame-rate
// line, the section bars and the menu band that two mouse gestures open. Game thread only.
// Invariant: at most kSectionRecords records per scene and kSectionStack open at once;
// further sections are not recorded and an end without an open section does nothing.
#pragma once

#include <cstdint>

constexpr int32_t kSectionRecords = 1024;
constexpr int32_t kSectionStack = 620;
constexpr uint32_t kSectionTotalColour = 0xFF000080;

// Bits of the overlay's flag word (g_DebugDisplayFlags).
constexpr uint32_t kOverlayMenuBand = 0x01;
constexpr uint32_t kOverlayFrameRate = 0x02; // the frame-rate line and the section bars
constexpr uint32_t kOverlayMenuSwitches = 0x08;
constexpr uint32_t kOverlayAudioSources = 0x10;
constexpr uint32_t kOverlayTextureGroups = 0x80; // the texture groups and their status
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

// Graphics start-up and shutdown: the font texture is made once and freed at shutdown.
void DebugOverlay_Init();
void DebugOverlay_Shutdown();
// The overlay's render state: an orthographic projection over the back buffer, no depth
// test, culling, fog or lighting, blending on; End puts the game's state back.
void DebugOverlay_Begin();
void DebugOverlay_End();
// Text in the overlay's font between Begin and End: tabs move to the next multiple of 64;
// the result is the advance in whole pixels. Formatted texts are cut at 2047 bytes.
int32_t DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text,
                              int32_t length);
int32_t DebugOverlay_TextWidth(const char* text, int32_t length);
// The height of one overlay text line in pixels.
float DebugOverlay_LineHeight();
int32_t DebugOverlay_Print(int32_t x, int32_t y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t DebugOverlay_PrintOutlined(int32_t x, int32_t y, uint32_t outline, uint32_t colour,
                                   const char* format, ...) __attribute__((format(printf, 5, 6)));
void DebugOverlay_PrintCentred(int32_t y, uint32_t outline, uint32_t colour, const char* text);
void DebugOverlay_FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);

// The records of the last scene, root first.
int32_t SectionProfiler_Count();
const SSectionRecord* SectionProfiler_Records();
// 1000000 / the last scene's length in microseconds (fps_real).
float DebugOverlay_FrameRate();
// The integer rate the frame-rate line shows, and its running figures.
int32_t DebugOverlay_DisplayedRate();
