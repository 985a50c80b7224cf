// gamepad.cpp: see gamepad.h.
#include "input/gamepad.h"

#include "ds/ds_async_map.h"
#include "input/gamepad_mapping.h"
#include "input/input_lifecycle.h"
#include "net/async_event.h"
#include "platform/console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kSystemEvent = 75;

// The table only points at the pads: shrinking it or overwriting a slot destroys no pad. An empty
// slot is null.
std::vector<CGamepad*> g_Slots;

// Index comparisons are unsigned: a negative index is out of range too.
template <typename T> T At(const std::vector<T>& values, int32_t index)
{
    // The cast turns -1 into 4294967295, so one comparison rejects both ends.
    return uint32_t(index) < values.size() ? values[size_t(index)] : T(0);
}

// Both vectors change size together, so an index checked against the current one also fits the
// previous one. Values already there survive a change of size and new entries start at 0.
template <typename T> void Resize(std::vector<T>& a, std::vector<T>& b, int32_t count)
{
    const size_t n = count > 0 ? size_t(count) : 0;
    if (a.size() == n) return;
    a.resize(n, T(0));
    b.resize(n, T(0));
}

// `incoming` must hold at least current.size() values, so sizes are set before an update. With
// null the current values stay and become the previous ones too, which ends any press or release
// edge.
template <typename T> void Shift(std::vector<T>& current, std::vector<T>& previous, const T* incoming)
{
    previous = current;
    if (incoming != nullptr) current.assign(incoming, incoming + current.size());
}

// The event carries the pad's place in the slot table, or -1 for a pad not in it, so a pad should
// have its slot before it connects.
void PostConnection(const CGamepad* pad, bool connected)
{
    const int32_t map =
        DsMap_CreateFromPairs(2, "event_type", 0.0, connected ? "gamepad discovered" : "gamepad lost",
                              "pad_index", double(Gamepad_SlotIndex(pad)), nullptr);
    Async_CreateEventWithMap(map, kSystemEvent);
}

float ClampUnit(float v)
{
    // NaN counts as 0: the back-end turns this into a whole motor speed.
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}

} // namespace

CGamepad::CGamepad(int32_t buttonCount, int32_t axisCount)
{
    SetSizes(buttonCount, axisCount);
}

CGamepad::~CGamepad()
{
    ReleaseMapping();
}

// A disconnected pad reports 0, but its vectors keep their size for the next connection.
int32_t CGamepad::GetButtonCount() const
{
    return m_connected ? int32_t(m_buttons.size()) : 0;
}

int32_t CGamepad::GetAxisCount() const
{
    return m_connected ? int32_t(m_axes.size()) : 0;
}

int32_t CGamepad::GetHatCount() const
{
    return m_connected ? int32_t(m_hats.size()) : 0;
}

// The dead zone turns the positive direction on above -dz, not above dz: an axis resting a
// little below zero still reads its small negative value.
float CGamepad::AxisAsButton(int32_t code, const std::vector<float>& axes) const
{
    int32_t index = code & ~(kGamepadAxisAsButton | kGamepadIgnoredBit);
    const float dz = m_axisDeadzone;
    // With a dead zone of 0.2, an axis at -0.7 gives 0.7 for the negative direction and 0 for the
    // positive one.
    if ((index & kGamepadNegativeAxis) != 0) {
        const float v = At(axes, index & ~kGamepadNegativeAxis);
        return v < -dz ? std::fabs(v) : 0.0f;
    }
    const float v = At(axes, index);
    return v > -dz ? v : 0.0f;
}

bool CGamepad::ButtonCheck(int32_t code) const
{
    // Negative codes must go first: -1 has all its bits set and would pass the flag test below.
    if (code < 0) return false;
    if ((code & kGamepadAxisAsButton) != 0) return AxisAsButton(code, m_axes) >= m_buttonThreshold;
    return uint32_t(code) < m_buttons.size() && m_buttons[size_t(code)] >= m_buttonThreshold;
}

// An edge lasts from one update to the next, so repeated calls in between agree. With a threshold
// of 0.5, going from 0.3 to 0.6 is a press.
bool CGamepad::ButtonCheckPressed(int32_t code) const
{
    if (code < 0) return false;
    const float t = m_buttonThreshold;
    if ((code & kGamepadAxisAsButton) != 0)
        return AxisAsButton(code, m_axes) >= t && AxisAsButton(code, m_previousAxes) < t;
    return uint32_t(code) < m_buttons.size() && m_buttons[size_t(code)] >= t &&
           m_previousButtons[size_t(code)] < t;
}

bool CGamepad::ButtonCheckReleased(int32_t code) const
{
    if (code < 0) return false;
    const float t = m_buttonThreshold;
    if ((code & kGamepadAxisAsButton) != 0)
        return AxisAsButton(code, m_axes) < t && AxisAsButton(code, m_previousAxes) >= t;
    return uint32_t(code) < m_buttons.size() && m_buttons[size_t(code)] < t &&
           m_previousButtons[size_t(code)] >= t;
}

float CGamepad::ButtonValue(int32_t code) const
{
    if (code < 0) return 0.0f;
    if ((code & kGamepadAxisAsButton) != 0) return AxisAsButton(code, m_axes);
    return At(m_buttons, code);
}

float CGamepad::AxisValue(int32_t code) const
{
    if (code < 0) return 0.0f;
    // The flag works the other way round here: it reads a button as an axis, without dead zone or
    // inversion.
    if ((code & kGamepadAxisAsButton) != 0) return At(m_buttons, code & ~kGamepadAxisAsButton);
    const float sign = (code & kGamepadInvertAxis) != 0 ? -1.0f : 1.0f;
    const int32_t index = code & ~kGamepadInvertAxis;
    if (uint32_t(index) >= m_axes.size()) return 0.0f;
    const float v = m_axes[size_t(index)];
    const float dz = m_axisDeadzone;
    if (dz <= 0.0f) return v * sign;
    if (std::fabs(v) < dz) return 0.0f;
    const float s = v >= 0.0f ? 1.0f : -1.0f;
    // Rescales what lies beyond the dead zone so that the value starts at 0 at its edge: with 0.2,
    // -0.6 becomes -(0.6 - 0.2) / 0.8 = -0.5. A dead zone of 1 or more would divide by zero or
    // flip the sign, so it gives a full -1 or 1.
    const float scaled = dz >= 1.0f ? s : s * (std::fabs(v) - dz) / (1.0f - dz);
    return scaled * sign;
}

int32_t CGamepad::HatValue(int32_t hat) const
{
    return At(m_hats, hat);
}

// Hats, current and previous, stay as they were.
void CGamepad::Update(const float* buttons, const float* axes)
{
    Shift(m_buttons, m_previousButtons, buttons);
    if (!m_axes.empty()) Shift(m_axes, m_previousAxes, axes);
}

void CGamepad::UpdateWithHats(const float* buttons, const float* axes, const int32_t* hats)
{
    Update(buttons, axes);
    Shift(m_hats, m_previousHats, hats);
}

void CGamepad::SetSizes(int32_t buttonCount, int32_t axisCount)
{
    Resize(m_buttons, m_previousButtons, buttonCount);
    Resize(m_axes, m_previousAxes, axisCount);
}

void CGamepad::SetSizesWithHats(int32_t buttonCount, int32_t axisCount, int32_t hatCount)
{
    SetSizes(buttonCount, axisCount);
    Resize(m_hats, m_previousHats, hatCount);
}

// Only a change posts an event, so a back-end may call this every frame. The state is cleared on
// every disconnected call, so no button stays held on a lost pad.
void CGamepad::SetConnected(bool connected)
{
    const bool changed = connected != m_connected;
    m_connected = connected;
    if (changed) PostConnection(this, connected);
    if (!connected) ClearState();
}

// Clearing the previous values as well keeps a disconnection from reading as a release of the held
// buttons.
void CGamepad::ClearState()
{
    for (std::vector<float>* v : {&m_buttons, &m_previousButtons, &m_axes, &m_previousAxes})
        std::fill(v->begin(), v->end(), 0.0f);
    std::fill(m_hats.begin(), m_hats.end(), 0);
    std::fill(m_previousHats.begin(), m_previousHats.end(), 0);
}

void CGamepad::SetDescription(const char* text)
{
    if (text == nullptr) return;
    // Longer text is cut to fit the buffer, and "%s" keeps percent signs in a device's name from
    // being read as formats.
    std::snprintf(m_description, sizeof m_description, "%s", text);
}

void CGamepad::SetVibration(float left, float right)
{
    m_vibrationLeft = ClampUnit(left);
    m_vibrationRight = ClampUnit(right);
}

// A mapping from the database is shared and only forgotten here; one parsed from a string belongs
// to the pad and is deleted.
void CGamepad::ReleaseMapping()
{
    if (m_mapping != nullptr && !m_mapping->ownedByDatabase) delete m_mapping;
    m_mapping = nullptr;
}

void CGamepad::SetMappingFromGUID(const uint8_t guid[16])
{
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
    m_guid = text;
    ReleaseMapping();
    // Null when the GUID has no mapping; the pad then reads its raw layout, though m_guid is still
    // set.
    m_mapping = const_cast<SGamepadMapping*>(GamepadMapping_FindByGUID(guid));
}

void CGamepad::SetMappingFromString(const char* line)
{
    ReleaseMapping();
    // The pad takes over the parsed mapping, and ReleaseMapping deletes it later. m_guid keeps its
    // old value.
    m_mapping = GamepadMapping_Parse(line).release();
}

void CGamepad::RemoveMapping()
{
    ReleaseMapping();
}

bool CGamepad::GetMappingString(std::string* out) const
{
    // Without a mapping *out is left untouched.
    if (m_mapping == nullptr) return false;
    *out = GamepadMapping_ToString(*m_mapping);
    return true;
}

int32_t Gamepad_Count()
{
    return int32_t(g_Slots.size());
}

void Gamepad_SetCount(int32_t count)
{
    g_OutputConsole->Output("Attempting to set gamepadcount to %d\n", count);
    // A negative count is ignored. Growing adds empty slots and keeps the pads already placed.
    if (count < 0 || size_t(count) == g_Slots.size()) return;
    g_Slots.resize(size_t(count), nullptr);
}

CGamepad* Gamepad_Get(int32_t slot)
{
    return uint32_t(slot) < g_Slots.size() ? g_Slots[size_t(slot)] : nullptr;
}

void Gamepad_SetSlot(int32_t slot, CGamepad* pad)
{
    if (uint32_t(slot) < g_Slots.size()) g_Slots[size_t(slot)] = pad;
}

// A null pad finds the first empty slot.
int32_t Gamepad_SlotIndex(const CGamepad* pad)
{
    for (size_t i = 0; i < g_Slots.size(); ++i)
        if (g_Slots[i] == pad) return int32_t(i);
    return -1;
}

// Repeats the discovery event for pads already connected, since SetConnected stays silent while
// nothing changes.
void Gamepad_AnnounceConnected()
{
    for (CGamepad* pad : g_Slots)
        if (pad != nullptr && pad->IsConnected()) PostConnection(pad, true);
}
