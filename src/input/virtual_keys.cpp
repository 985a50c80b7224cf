// virtual_keys.cpp: see virtual_keys.h. The hit test reads the game copy of the touch
// table once per update and marks each live entry it used as free in that copy (the main
// loop copies the window's table over it again before the next update).
#include "input/virtual_keys.h"

#include "draw/gui_display.h"
#include "gfx/graphics_device.h"
#include "gfx/surface.h"
#include "gfx/vertex_builder.h"
#include "input/input_lifecycle.h"
#include "input/input_state.h"
#include "platform/buffer.h"
#include "vm/save_record.h"
#include "runtime/main_window.h"
#include "runtime/run_state.h"
#include "runtime/window_services.h"
#include "vm/debug_overlay.h"

#include <cstring>
#include <memory>

namespace {

// Folds the live touches of an update into one 32-bit mask, one bit per record, and compares it
// with the mask kept from the update before to decide which keys go down, stay down or come up.
// The result is written straight into the current input state, not the pending one. Update,
// drawing, lookup and saving share one table, which must be allocated first; until then its size
// is 0 and their loops do nothing. Drawing and saving walk the whole table, hit testing only its
// first 32 records.
constexpr int kHitMaskBits = 32;
// Top bit of a contact's state; the left mouse button's 0x80000003 has it set, the 0 written on
// release does not.
constexpr uint32_t kLiveContact = 0x80000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct SVirtualKeyTable
{
    std::unique_ptr<SVirtualKey[]> records;
    int32_t size = 0;
    uint32_t previousMask = 0;
};
SVirtualKeyTable g_VirtualKeys;

bool Live(const SVirtualKey& k)
{
    return (k.flags & kVirtualKeyInUse) != 0;
}

bool Inside(const SVirtualKey& k, int32_t x, int32_t y)
{
    // Right and bottom edges are outside: left 10 and right 20 accept x from 10 to 19, so keys
    // that only share an edge never both take a touch.
    return k.left <= x && x < k.right && k.top <= y && y < k.bottom;
}

// The records a touch at the window point lies in, as bits of the mask.
uint32_t HitsAt(int32_t windowX, int32_t windowY)
{
    float fx, fy;
    Display_WindowToGUI(float(windowX), float(windowY), &fx, &fy);
    const auto gx = int32_t(fx), gy = int32_t(fy);
    uint32_t mask = 0;
    // Shifting a 32-bit value by 32 or more is undefined, so records from 32 on are left out.
    const int32_t last = g_VirtualKeys.size < kHitMaskBits ? g_VirtualKeys.size : kHitMaskBits;
    for (int32_t i = 0; i < last; ++i)
        if (Live(g_VirtualKeys.records[i]) && Inside(g_VirtualKeys.records[i], gx, gy)) mask |= 1u << i;
    return mask;
}

uint32_t TouchMask()
{
    uint32_t mask = 0;
    for (int i = 0; i < kTouchEntries; ++i) {
        STouchEntry entry;
        uint8_t* at = IO_TouchCopy + i * sizeof entry;
        std::memcpy(&entry, at, sizeof entry);
        if ((entry.state & kLiveContact) == 0) continue;
        mask |= HitsAt(entry.x, entry.y);
        entry.state = 0;
        std::memcpy(at, &entry, sizeof entry);
    }
    return mask;
}

// Sets the pressed, held or released flag of what the key stands for.
void Apply(const SVirtualKey& k, bool hit, bool change)
{
    SInputCurrent& c = g_InputState.current;
    uint8_t *pressed, *held, *released;
    if (k.key != 0) {
        // The unsigned compare also rejects negative keys, which would index before the arrays.
        if (uint32_t(k.key) >= uint32_t(kIOKeyCount)) return;
        pressed = &c.keyPressed[k.key];
        held = &c.keyDown[k.key];
        released = &c.keyReleased[k.key];
    } else {
        // Button 0 becomes -1, which is huge as unsigned, so a record with neither key nor button
        // does nothing.
        if (uint32_t(k.button - 1) >= uint32_t(kIOButtonCount)) return;
        pressed = &c.mousePressed[0][k.button - 1];
        held = &c.mouseDown[0][k.button - 1];
        released = &c.mouseReleased[0][k.button - 1];
    }
    // Sets at most one flag and clears none. A touch seen by three updates gives pressed, held,
    // held, then released on the update after it ends.
    if (hit && change)
        *pressed = 1;
    else if (hit)
        *held = 1;
    else if (change)
        *released = 1;
}

// The GUI layer's size as the GUI transform takes it.
void GuiSize(float* width, float* height)
{
    const bool noSurface = g_Run.appSurfaceId == kNoApplicationSurface;
    *width = float(g_GUISettings.width >= 0 ? g_GUISettings.width
                   : noSurface              ? GR_D3D_GetBackBufferWidth()
                                            : g_ApplicationSurface.width);
    *height = float(g_GUISettings.height >= 0 ? g_GUISettings.height
                    : noSurface               ? GR_D3D_GetBackBufferHeight()
                                              : g_ApplicationSurface.height);
}

constexpr int32_t kSavedRecordBytes = 2 * 2 + 10 * 4;

} // namespace

void IO_AllocVirtualKeys()
{
    g_VirtualKeys.records = std::make_unique<SVirtualKey[]>(kVirtualKeyRecords);
    g_VirtualKeys.size = kVirtualKeyRecords;
    g_VirtualKeys.previousMask = 0;
    for (int32_t i = 0; i < kVirtualKeyRecords; ++i)
        g_VirtualKeys.records[i].index = uint16_t(i);
}

void IO_FreeVirtualKeys()
{
    // Moving in an empty table frees the records and sets the size to 0, so later lookups return
    // null.
    g_VirtualKeys = SVirtualKeyTable{};
}

void IO_UpdateVirtualKeys()
{
    SVirtualKeyTable& t = g_VirtualKeys;
    if (t.records == nullptr) return;
    const uint32_t mask = TouchMask();
    // With previous mask 0011 and new mask 0110, changed is 0101: record 0 is released, 1 held and
    // 2 pressed.
    const uint32_t changed = mask ^ t.previousMask;
    const int32_t last = t.size < kHitMaskBits ? t.size : kHitMaskBits;
    for (int32_t i = 0; i < last; ++i) {
        if (!Live(t.records[i])) continue;
        Apply(t.records[i], (mask >> i & 1) != 0, (changed >> i & 1) != 0);
    }
    t.previousMask = mask;
}

void IO_DrawVirtualKeys()
{
    const SVirtualKeyTable& t = g_VirtualKeys;
    int shown = 0;
    for (int32_t i = 0; i < t.size; ++i)
        shown += (t.records[i].flags & kVirtualKeyShown) != 0;
    if (shown == 0) return;
    const float width = float(GR_D3D_GetBackBufferWidth()), height = float(GR_D3D_GetBackBufferHeight());
    float guiWidth, guiHeight;
    GuiSize(&guiWidth, &guiHeight);
    // A GUI size of 0 would divide by zero below, so the back buffer's size stands in.
    if (guiWidth <= 0.0f) guiWidth = width;
    if (guiHeight <= 0.0f) guiHeight = height;
    DebugOverlay_Begin();
    auto* v = static_cast<SVertexTextured*>(
        VertexBuilder_AllocVertices(kPrimTriangleList, GR_D3D_GetWhiteTexture(), 24, shown * 6));
    int l, top, r, b;
    Window_GetAppSurfaceRect(&l, &top, &r, &b);
    const float ml = float(l), mt = float(top);
    for (int32_t i = 0; i < t.size && v != nullptr; ++i) {
        const SVirtualKey& k = t.records[i];
        if ((k.flags & kVirtualKeyShown) == 0) continue;
        // Scales GUI pixels into the window less an equal margin on both sides: with GUI width
        // 640, back buffer width 1280 and margin 160, x 0 lands at 160 and x 640 at 1120.
        const float x0 = float(k.left) / guiWidth * (width - 2 * ml) + ml;
        const float x1 = float(k.right) / guiWidth * (width - 2 * ml) + ml;
        const float y0 = float(k.top) / guiHeight * (height - 2 * mt) + mt;
        const float y1 = float(k.bottom) / guiHeight * (height - 2 * mt) + mt;
        const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (const auto& p : corners)
            *v++ = {0.0f, 0.0f, kWhite, p[0], p[1], 0.5f};
    }
    DebugOverlay_End();
}

SVirtualKey* IO_AddVirtualKey()
{
    // The record is returned still free: until the caller sets its flags, the next call finds the
    // same one. Its other fields may still hold a deleted key's values.
    for (int32_t i = 0; i < g_VirtualKeys.size; ++i)
        if (g_VirtualKeys.records[i].flags == 0) return &g_VirtualKeys.records[i];
    return nullptr;
}

void IO_DeleteVirtualKey(int32_t index)
{
    if (SVirtualKey* k = IO_GetVirtualKey(index)) k->flags = 0;
}

void IO_HideVirtualKeys()
{
    // Zeroing the flags frees the records as well as hiding them.
    for (int32_t i = 0; i < g_VirtualKeys.size; ++i)
        g_VirtualKeys.records[i].flags = 0;
}

int32_t IO_GetVirtualKeyCount()
{
    return g_VirtualKeys.size;
}

SVirtualKey* IO_GetVirtualKey(int32_t index)
{
    return uint32_t(index) < uint32_t(g_VirtualKeys.size) ? &g_VirtualKeys.records[index] : nullptr;
}

void IO_SaveVirtualKeys(IBuffer* buffer)
{
    const SVirtualKeyTable& t = g_VirtualKeys;
    CSaveWriter out(buffer);
    // Order and widths must match IO_ReadVirtualKeys field by field.
    out.S32(kVirtualKeySaveMarker);
    out.S32(t.size);
    for (int32_t i = 0; i < t.size; ++i) {
        const SVirtualKey& k = t.records[i];
        out.S16(k.flags);
        out.S16(k.index);
        for (int32_t value : {k.left, k.top, k.right, k.bottom, k.width, k.height, k.reserved[0], k.reserved[1],
                              k.key, k.button})
            out.S32(value);
    }
}

bool IO_ReadVirtualKeys(CSaveReader& in, SSavedVirtualKeys* out)
{
    const int32_t marker = in.S32();
    if (!in.Check(marker == kVirtualKeySaveMarker, "virtual key marker", marker, "is not 852")) return false;
    const int32_t size = in.Count(kSavedRecordBytes, "virtual key count");
    // Checked before the loop, which writes size records into an array of kVirtualKeyRecords.
    if (!in.Check(size <= kVirtualKeyRecords, "virtual key count", size, "is more than the table holds")) return false;
    out->records = std::make_unique<SVirtualKey[]>(kVirtualKeyRecords);
    out->size = size;
    for (int32_t i = 0; i < size; ++i) {
        SVirtualKey& k = out->records[i];
        k.flags = uint16_t(in.S16());
        in.S16(); // handles name positions, whatever index the block gives a record
        for (int32_t* field : {&k.left, &k.top, &k.right, &k.bottom, &k.width, &k.height, &k.reserved[0],
                               &k.reserved[1], &k.key, &k.button})
            *field = in.S32();
    }
    for (int32_t i = 0; i < kVirtualKeyRecords; ++i)
        out->records[i].index = uint16_t(i);
    return in.Ok();
}

void IO_LoadVirtualKeys(SSavedVirtualKeys* saved)
{
    // Takes over the array, leaving saved without one. The table's size becomes the saved count,
    // so adding a key searches only that many records.
    g_VirtualKeys.records = std::move(saved->records);
    g_VirtualKeys.size = saved->size;
}
