// debug_overlay.cpp: section records of the scene, the frame-rate measure, and the overlay
// drawn over the scene: the frame-rate line, the section bars and the menu band.
#include "vm/debug_overlay.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture_group.h"
#include "gfx/texture_backend.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "input/input_state.h"
#include "platform/embedded_images.h"
#include "platform/matrix.h"
#include "platform/overlay_font.h"
#include "platform/timing.h"
#include "room/room.h"
#include "runtime/debug_builtins.h"
#include "runtime/gen8.h"
#include "runtime/optn.h"
#include "runtime/run_state.h"
#include "vm/debug_network_interface.h"

namespace {

// Times each frame as nested sections and draws the results, with a click-driven menu, over the
// finished picture. The first SectionProfiler_Begin of a frame goes through SectionProfiler_Reset,
// which opens "Total" as record 0; later Begin and End calls nest inside it. DebugOverlay_Draw
// ends the frame: it closes "Total", derives the rates, lets mouse releases change
// g_DebugDisplayFlags, and draws the enabled layers between DebugOverlay_Begin and
// DebugOverlay_End. It then marks the sections inactive, so the next Begin starts a new frame.
// Section data lives in g_Sections, everything else in g_Overlay, and neither is locked.
constexpr int32_t kSteadyFrames = 100;
constexpr float kBarScale = 66666.664f; // microseconds across the window's width
constexpr int32_t kFontImage = 15;
constexpr int32_t kTextBufferSize = 2048;
constexpr int32_t kFirstUndrawn = 137; // this byte and above only advance
constexpr int32_t kTabWidth = 64;
constexpr int32_t kGridCells = 10;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kBandColour = 0xC0000000u;
constexpr float kTextDepth = 0.7f, kBarDepth = 0.5f, kMarkerDepth = 0.4f;

// Gesture cells: column (byte 0), row (byte 1), tolerance (byte 2) on a 10 x 10 grid over
// the window. Opening: the four corners clockwise from the top left, back to it, then the
// centre twice. Expanding: the band's left and right ends twice over, then the centre.
constexpr uint32_t Cell(uint32_t column, uint32_t row, uint32_t tolerance)
{
    // Cell(9, 1, 1) packs to 0x10109; AdvanceGesture takes the bytes apart again with the same
    // shifts.
    return column | row << 8 | tolerance << 16;
}
constexpr uint32_t kOpenGesture[] = {Cell(0, 0, 1), Cell(9, 0, 1), Cell(9, 9, 1), Cell(0, 9, 1),
                                     Cell(0, 0, 1), Cell(5, 5, 1), Cell(5, 5, 1)};
// Eight releases: the left and right ends alternate three times, then the centre is hit twice. Row
// 1 with tolerance 1 accepts rows 0 to 2.
constexpr uint32_t kExpandGesture[] = {Cell(0, 1, 1), Cell(9, 1, 1), Cell(0, 1, 1), Cell(9, 1, 1),
                                       Cell(0, 1, 1), Cell(9, 1, 1), Cell(5, 5, 1), Cell(5, 5, 1)};

// The records form a flat list in opening order, and the open stack points into it. The array
// never moves, so those pointers hold until SectionProfiler_Reset starts the list over.
struct SSectionState
{
    SSectionRecord records[kSectionRecords];
    SSectionRecord* open[kSectionStack];
    int32_t count = 0;
    int32_t depth = 0;
    bool active = false;
    int64_t frameStart = 0;
};

// Only one set of saved render state fits here, so DebugOverlay_Begin and DebugOverlay_End must
// come in pairs and cannot be nested.
struct SOverlayState
{
    bool initialised = false;
    D3DTexture* font = nullptr;
    float lineHeight = 0.0f;
    int32_t frames = 0;
    int32_t minimum = INT_MAX;
    int32_t maximum = INT_MIN;
    int32_t average = 30;
    int32_t displayed = 0;
    float frameRate = 0.0f;
    int32_t mouseX = 0, mouseY = 0;
    int32_t gestureProgress = 0;
    // What DebugOverlay_Begin changed, for DebugOverlay_End.
    uint32_t savedStates[4] = {};
    Matrix savedView{}, savedProjection{}, savedWorld{};
    bool savedCullingOff = false;
};

// The order matches savedStates index by index; Begin and End both rely on it.
constexpr int kSavedStates[4] = {kRsZEnable, kRsCullMode, kRsFogEnable, kRsLighting};

SSectionState g_Sections;
SOverlayState g_Overlay;

// Both limits are tested before anything is written, so a record and its stack slot are always
// taken together. With either one full, the section is not recorded. The end time stays 0 until
// SectionProfiler_End stamps it.
void Open(uint32_t colour, const char* name)
{
    SSectionState& s = g_Sections;
    if (s.count >= kSectionRecords || s.depth >= kSectionStack) return;
    SSectionRecord& record = s.records[s.count++];
    record = {Timing_GetTime(), 0, colour, name};
    s.open[s.depth++] = &record;
}

// The fallback of 640, like 480 for the height, keeps the divisions by window size in UpdateMouse
// and AdvanceGesture away from zero.
int32_t ScreenWidth()
{
    const int32_t w = GR_D3D_GetBackBufferWidth();
    return w > 0 ? w : 640;
}

int32_t ScreenHeight()
{
    const int32_t h = GR_D3D_GetBackBufferHeight();
    return h > 0 ? h : 480;
}

// Bytes 0 and 1 of a glyph are its position in the font texture, bytes 2 and 3 its width and
// height. Characters past the table give null, which callers must check.
const uint8_t* Glyph(uint8_t c)
{
    return c < kOverlayGlyphCount ? kOverlayGlyphs[c] : nullptr;
}

// Formats into a buffer of the printing forms' size; an over-long text is cut there.
int32_t Format(char* out, const char* format, va_list args)
{
    // vsnprintf returns the length the whole text would have had, so 3000 becomes 2047, the
    // characters really stored. A negative error result becomes 0, and nothing is drawn.
    const int n = std::vsnprintf(out, kTextBufferSize, format, args);
    return std::clamp(n, 0, kTextBufferSize - 1);
}

// The overlay's mouse position: the window position scaled to view 0's port, or the room,
// or the window itself.
void UpdateMouse(int32_t w, int32_t h)
{
    int32_t a = w, b = h;
    const CRoom* room = g_Run.currentRoom;
    if (room != nullptr) {
        if (room->m_viewsEnabled && room->m_views[0].visible) {
            a = room->m_views[0].portWidth;
            b = room->m_views[0].portHeight;
        } else {
            a = room->m_width;
            b = room->m_height;
        }
    }
    // In a window 1280 wide showing a room 640 wide, a mouse at 320 gives 160. The product is
    // formed in 64 bits so that large sizes cannot overflow it.
    g_Overlay.mouseX = int32_t(int64_t(a) * g_InputState.current.mouseX / w);
    g_Overlay.mouseY = int32_t(int64_t(b) * g_InputState.current.mouseY / h);
}

// One release on the gesture grid; true when it completed the sequence.
template <size_t N>
bool AdvanceGesture(const uint32_t (&sequence)[N], int32_t x, int32_t y, int32_t w, int32_t h)
{
    const int32_t column = int32_t(float(x) / float(w) * kGridCells);
    const int32_t row = int32_t(float(y) / float(h) * kGridCells);
    // The sign is tested on x and y because a small negative position truncates to cell 0. A
    // release outside the grid leaves the progress as it was.
    if (x < 0 || y < 0 || column >= kGridCells || row >= kGridCells) return false;
    int32_t& progress = g_Overlay.gestureProgress;
    // Both gestures share one progress counter, and their lengths differ (7 and 8), so the modulo
    // keeps the index inside whichever sequence is being matched.
    const uint32_t entry = sequence[size_t(progress) % N];
    const int32_t tolerance = int32_t((entry >> 16) & 0xFF);
    // For Cell(9, 0, 1) columns 8 and 9 and rows 0 and 1 pass. A miss starts the sequence over,
    // and the missed release is not tried as a new first step.
    if (std::abs(column - int32_t(entry & 0xFF)) > tolerance ||
        std::abs(row - int32_t((entry >> 8) & 0xFF)) > tolerance) {
        progress = 0;
        return false;
    }
    if (++progress < int32_t(N)) return false;
    progress = 0;
    return true;
}

void HandleRelease(int32_t w, int32_t h)
{
    if (!g_InputState.current.mouseReleased[0][0]) return;
    const int32_t x = g_Overlay.mouseX, y = g_Overlay.mouseY;
    uint32_t& flags = g_DebugDisplayFlags;
    // While the band is hidden a release only feeds the opening gesture. The return keeps the
    // release that completes it from also acting on the band.
    if ((flags & kOverlayMenuBand) == 0) {
        if (AdvanceGesture(kOpenGesture, x, y, w, h)) flags |= kOverlayMenuBand;
        return;
    }
    // This box lies over the "CLOSE" label that DebugOverlay_DrawMenu prints at (w - 80, 80).
    // Clearing both bits means the band comes back without its switches.
    if (w - 80 < x && x < w - 16 && 81 <= y && y <= 95) flags &= ~(kOverlayMenuBand | kOverlayMenuSwitches);
    if (flags & kOverlayMenuSwitches) {
        // The two boxes cover the labels printed at (10, 10) and (10, 30), so labels and boxes
        // must be moved together.
        if (11 <= x && x <= 73 && 11 <= y && y <= 25) flags ^= kOverlayFrameRate;
        if (11 <= x && x <= 73 && 31 <= y && y <= 45) flags ^= kOverlayAudioSources;
    } else if (AdvanceGesture(kExpandGesture, x, y, w, h)) {
        flags |= kOverlayMenuSwitches;
    }
}

// Writes two triangles sharing the diagonal from the first corner to the third; v must have room
// for six vertices.
void Quad(SVertexPlain* v, float x1, float y1, float x2, float y2, float z, uint32_t colour)
{
    const SVertexPlain corners[4] = {
        {x1, y1, z, colour}, {x2, y1, z, colour}, {x2, y2, z, colour}, {x1, y2, z, colour}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        v[i] = corners[order[i]];
}

void FillRect(float x1, float y1, float x2, float y2, float z, uint32_t colour)
{
    // 16 is the byte size of SVertexPlain: three floats and a colour. If no vertices can be had,
    // the rectangle is skipped.
    auto* v = static_cast<SVertexPlain*>(
        VertexBuilder_AllocVertices(kPrimTriangleList, GR_D3D_GetWhiteTexture(), 16, 6));
    if (v != nullptr) Quad(v, x1, y1, x2, y2, z, colour);
}

void SectionProfiler_Draw(int32_t w)
{
    if (g_Debugger.paused) return;
    const SSectionState& s = g_Sections;
    // Opening order puts an enclosing section before its nested ones, so with depth testing off
    // the nested bars cover it.
    for (int32_t i = 0; i < s.count; ++i) {
        const SSectionRecord& r = s.records[i];
        // With a window 640 wide, a section from 10000 to 20000 microseconds after the frame start
        // spans x 96 to 192.
        const float x1 = float(r.start - s.frameStart) / kBarScale * float(w);
        const float x2 = float(r.end - s.frameStart) / kBarScale * float(w);
        FillRect(x1, 10.0f, x2, 20.0f, kBarDepth, r.colour);
    }
    auto* v = static_cast<SVertexPlain*>(
        VertexBuilder_AllocVertices(kPrimLineList, GR_D3D_GetWhiteTexture(), 16, 10));
    if (v == nullptr) return;
    // Five markers split the width into four parts of about 16667 microseconds, one frame at 60
    // per second each. The ten vertices reserved above are two per marker.
    for (int k = 0; k <= 4; ++k) {
        const float x = float(k) * (float(w) / 4.0f);
        v[2 * k] = {x, 8.0f, kMarkerDepth, kWhite};
        v[2 * k + 1] = {x, 20.0f, kMarkerDepth, kWhite};
    }
}

void DebugOverlay_DrawMenu(int32_t w)
{
    FillRect(0.0f, 0.0f, float(w), 100.0f, kTextDepth, kBandColour);
    const char* name =
        g_GameHeader.hasDisplayName ? g_GameHeader.displayName.c_str() : g_GameHeader.projectName.c_str();
    char title[kTextBufferSize];
    std::snprintf(title, sizeof title, "Game : %s v%d.%d", name, g_Options.versionMajor,
                  g_Options.versionMinor);
    DebugOverlay_PrintCentred(54, kBlack, kWhite, title);
    DebugOverlay_Print(w - 80, 80, kWhite, "CLOSE");
    const uint32_t flags = g_DebugDisplayFlags;
    if (flags & kOverlayMenuSwitches) {
        DebugOverlay_Print(10, 10, kWhite, (flags & kOverlayFrameRate) ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_Print(10, 30, kWhite, (flags & kOverlayAudioSources) ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

// The overlay's layers in their order, inside its own render state.
void DebugOverlay_DrawLayers()
{
    const int32_t w = ScreenWidth();
    const uint32_t flags = g_DebugDisplayFlags;
    if (flags & kOverlayFrameRate) {
        SectionProfiler_Draw(w);
        // The counters have run since SectionProfiler_Reset. They are copied before this line is
        // printed, so its own text is not in the figures.
        const SVertexBuilderStats stats = VertexBuilder_GetStats();
        DebugOverlay_PrintOutlined(0, 0, kBlack, kWhite, "%dfps\t\t(%d)(%d)", g_Overlay.displayed,
                                   stats.allocCalls, stats.draws);
    }
    if (flags & kOverlayMenuBand) DebugOverlay_DrawMenu(w);
    if (flags & kOverlayTextureGroups) TextureGroup_DrawDebugInfo();
}

} // namespace

float DebugOverlay_LineHeight()
{
    return g_Overlay.lineHeight;
}

// Can be called again: an existing font is kept, and a missing one is requested anew.
// DebugOverlay_Draw calls it whenever the font is null, so a failed creation is retried on the
// next frame drawn. Any open sections are dropped.
void DebugOverlay_Init()
{
    SOverlayState& o = g_Overlay;
    g_Sections.depth = 0;
    g_Sections.active = false;
    if (o.font == nullptr) o.font = EmbeddedImage_CreateTexture(kFontImage);
    o.lineHeight = float(kOverlayGlyphs['@'][3]) + 2.0f;
    o.initialised = true;
}

// Clearing the pointer prevents a second free and lets a later DebugOverlay_Draw create the font
// again.
void DebugOverlay_Shutdown()
{
    SOverlayState& o = g_Overlay;
    if (o.font != nullptr) GR_D3D_FreeTexture(o.font);
    o.font = nullptr;
    o.initialised = false;
}

void SectionProfiler_Reset()
{
    SSectionState& s = g_Sections;
    s.active = true;
    s.depth = 0;
    // Must be zero before Open runs, because DebugOverlay_Draw reads the frame's length from
    // record 0 and expects "Total" there.
    s.count = 0;
    s.frameStart = Timing_GetTime();
    VertexBuilder_ResetCounters();
    Open(kSectionTotalColour, "Total");
}

void SectionProfiler_Begin(uint32_t colour, const char* name)
{
    if (!g_Sections.active) SectionProfiler_Reset();
    Open(colour, name);
}

// Closes the most recently opened section; with none open it does nothing.
void SectionProfiler_End()
{
    SSectionState& s = g_Sections;
    if (s.depth > 0) s.open[--s.depth]->end = Timing_GetTime();
}

void DebugOverlay_Draw(int64_t presentTime)
{
    SSectionState& s = g_Sections;
    // A frame without any section still needs record 0, so one is started and closed at once.
    if (!s.active) SectionProfiler_Reset();
    SectionProfiler_End();
    s.depth = 0;
    // Balanced Begin and End calls leave only "Total" open, so the call above has stamped record
    // 0. The minimum of 1 prevents a division by zero when the clock has not advanced.
    const int64_t length = std::max<int64_t>(s.records[0].end - s.records[0].start, 1);
    SOverlayState& o = g_Overlay;
    // The displayed rate includes the present time, while frameRate below leaves it out. With
    // 15000 microseconds of sections and 5000 of presenting, they are 50 and about 66.7.
    o.displayed = int32_t(1000000 / std::max<int64_t>(length + presentTime, 1));
    // The first 101 calls are left out of the statistics. The average then gives each new frame
    // half the weight, so it follows recent frames closely.
    if (o.frames > kSteadyFrames) {
        o.minimum = std::min(o.minimum, o.displayed);
        o.maximum = std::max(o.maximum, o.displayed);
        o.average = (o.average + o.displayed) / 2;
    }
    ++o.frames;
    o.frameRate = 1000000.0f / float(length);
    Debug_SetFrameRate(o.frameRate);
    if (GR_D3D_HasDevice()) {
        if (!o.initialised || o.font == nullptr) DebugOverlay_Init();
        const int32_t w = ScreenWidth(), h = ScreenHeight();
        UpdateMouse(w, h);
        HandleRelease(w, h);
        // Input is handled first, so a flag changed by this frame's release already counts here.
        // The audio bit alone starts no drawing pass.
        if (g_DebugDisplayFlags & (kOverlayMenuBand | kOverlayFrameRate | kOverlayTextureGroups)) {
            DebugOverlay_Begin();
            DebugOverlay_DrawLayers();
            DebugOverlay_End();
        }
    }
    // The records stay readable until the next SectionProfiler_Begin resets them.
    s.active = false;
}

void DebugOverlay_Begin()
{
    SOverlayState& o = g_Overlay;
    g_RenderStateManager.PushStates();
    for (int i = 0; i < 4; ++i)
        o.savedStates[i] = g_RenderStateManager.GetRenderState(kSavedStates[i]);
    GR_D3D_GetMatrix(kMatrixView, &o.savedView);
    GR_D3D_GetMatrix(kMatrixProjection, &o.savedProjection);
    GR_D3D_GetMatrix(kMatrixWorld, &o.savedWorld);
    o.savedCullingOff = g_CullingOff;
    // Elements 0, 5, 10 and 15 are the diagonal. An identity world matrix with the orthographic
    // projection below lets the drawing functions take window pixels as coordinates.
    Matrix identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[5 * i] = 1.0f;
    GR_D3D_SetMatrix(kMatrixWorld, identity);
    GR_D3D_SetProjectionOrtho(0.0f, 0.0f, float(ScreenWidth()), float(ScreenHeight()), 0.0f);
    for (int state : {kRsCullMode, kRsZEnable, kRsLighting, kRsFogEnable})
        g_RenderStateManager.SetRenderState(state, 0);
    g_RenderStateManager.SetRenderState(kRsBlendEnable, 1);
    GR_D3D_SetTexture(0, o.font);
}

void DebugOverlay_End()
{
    SOverlayState& o = g_Overlay;
    // Queued vertices must be drawn while the overlay's states and matrices still apply; flushing
    // after the restore would draw them with the scene's.
    VertexBuilder_Flush();
    GR_D3D_SetTexture(0, nullptr);
    for (int i = 0; i < 4; ++i)
        g_RenderStateManager.SetRenderState(kSavedStates[i], o.savedStates[i]);
    GR_D3D_SetMatrixAndInvalidate(kMatrixView, o.savedView);
    GR_D3D_SetMatrixAndInvalidate(kMatrixProjection, o.savedProjection);
    GR_D3D_SetMatrix(kMatrixWorld, o.savedWorld);
    g_CullingOff = o.savedCullingOff;
    g_RenderStateManager.PopStates(true);
}

// Draws up to length characters and returns the distance the pen moved, in whole pixels. It goes
// by length and does not stop at a null character, so text must hold that many bytes.
int32_t DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text,
                              int32_t length)
{
    SOverlayState& o = g_Overlay;
    if (o.font == nullptr || length <= 0) return 0;
    // Each character may need six vertices, so text beyond the builder's capacity is cut instead
    // of split into batches.
    const int32_t reserved = std::min(length, VertexBuilder_GetMaxVertices() / 6);
    auto* v = static_cast<SVertexTextured*>(
        VertexBuilder_AllocVertices(kPrimTriangleList, o.font, 24, reserved * 6));
    if (v == nullptr) return 0;
    const float start = float(int32_t(x));
    const float top = float(int32_t(y));
    float pen = start;
    int32_t used = 0;
    for (int32_t i = 0; i < reserved; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c == '\t') {
            // Tab stops are multiples of 64 from the window's left edge, not from x. A pen at 70
            // moves to 128; one already on a stop stays there, so a second tab in a row adds
            // nothing.
            pen = std::floor((pen + float(kTabWidth - 1)) / float(kTabWidth)) * float(kTabWidth);
            continue;
        }
        const uint8_t* g = Glyph(c);
        const float width = g != nullptr ? float(g[2]) * sx : 0.0f;
        if (c == ' ' || c >= kFirstUndrawn || g == nullptr || g[2] == 0) {
            pen += width;
            continue;
        }
        // The font texture is addressed as 256 by 128 texels; a glyph at column 64 that is 8 wide
        // spans u from 0.25 to 0.28125.
        const float u1 = float(g[0]) / 256.0f, v1 = float(g[1]) / 128.0f;
        const float u2 = float(g[0] + g[2]) / 256.0f, v2 = float(g[1] + g[3]) / 128.0f;
        const float x2 = pen + width, y2 = top + float(g[3]) * sy;
        const SVertexTextured corners[4] = {{u1, v1, colour, pen, top, kTextDepth},
                                            {u2, v1, colour, x2, top, kTextDepth},
                                            {u2, v2, colour, x2, y2, kTextDepth},
                                            {u1, v2, colour, pen, y2, kTextDepth}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k)
            v[used * 6 + k] = corners[order[k]];
        ++used;
        pen = x2;
    }
    // Spaces, tabs and characters without a drawable glyph used none of their reserved vertices.
    // For "a b", 18 are reserved, 12 filled and 6 handed back.
    VertexBuilder_ReturnVertices((reserved - used) * 6);
    return int32_t(pen - start);
}

// Measures at scale 1 and, unlike DebugOverlay_DrawText, stops at a null character. A tab counts
// by its glyph's width, not up to the next stop.
int32_t DebugOverlay_TextWidth(const char* text, int32_t length)
{
    int32_t width = 0;
    for (int32_t i = 0; i < length && text[i] != '\0'; ++i)
        if (const uint8_t* g = Glyph(uint8_t(text[i]))) width += g[2];
    return width;
}

int32_t DebugOverlay_Print(int32_t x, int32_t y, uint32_t colour, const char* format, ...)
{
    char text[kTextBufferSize];
    va_list args;
    va_start(args, format);
    const int32_t n = Format(text, format, args);
    va_end(args);
    return DebugOverlay_DrawText(float(x), float(y), 1.0f, 1.0f, colour, text, n);
}

int32_t DebugOverlay_PrintOutlined(int32_t x, int32_t y, uint32_t outline, uint32_t colour,
                                   const char* format, ...)
{
    char text[kTextBufferSize];
    va_list args;
    va_start(args, format);
    const int32_t n = Format(text, format, args);
    va_end(args);
    // Four copies shifted diagonally by one pixel form the outline. The text itself must come last
    // to lie on top, and the 2 added to the result accounts for the outline's pixel on either
    // side.
    for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
        DebugOverlay_DrawText(float(x + dx), float(y + dy), 1.0f, 1.0f, outline, text, n);
    return DebugOverlay_DrawText(float(x), float(y), 1.0f, 1.0f, colour, text, n) + 2;
}

void DebugOverlay_PrintCentred(int32_t y, uint32_t outline, uint32_t colour, const char* text)
{
    const int32_t width = DebugOverlay_TextWidth(text, int32_t(std::strlen(text)));
    // The text goes through "%s" so that a percent sign in it, such as one in a game's name, is
    // not read as a format. A width of 101 in a 640 window starts at x 270.
    DebugOverlay_PrintOutlined((ScreenWidth() - width + 1) / 2, y, outline, colour, "%s", text);
}

void DebugOverlay_FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour)
{
    FillRect(float(x), float(y), float(x + w), float(y + h), kTextDepth, colour);
}

int32_t SectionProfiler_Count()
{
    return g_Sections.count;
}

// Points at the live array, which the next frame overwrites; only the first
// SectionProfiler_Count() entries belong to the current list.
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
