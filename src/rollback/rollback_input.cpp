// rollback_input.cpp: see rollback_input.h.
#include "rollback/rollback_input.h"

#include "input/gamepad.h"
#include "input/input_state.h"
#include "input/xinput.h"
#include "platform/console.h"
#include "rollback/rollback_context.h"
#include "runtime/window_services.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace {

// Input codes with fields of their own.
constexpr int32_t kMouseButtonFirst = 1, kMouseButtonLast = 5;
// The two trigger codes lie inside this range, so a range test alone would take them for buttons;
// IsPadButton excludes them.
constexpr int32_t kPadButtonFirst = 32769, kPadButtonLast = 32784;
constexpr int32_t kPadTriggerLeft = 32775, kPadTriggerRight = 32776;
constexpr int32_t kPadAxisFirst = 32785, kPadAxisLast = 32788;
constexpr int32_t kMouseRoomX = 40960, kMouseRoomY = 40961;
constexpr int32_t kMouseWindowX = 40962, kMouseWindowY = 40963;
constexpr int32_t kMouseWheelUp = 40964, kMouseWheelDown = 40965;

// Analogue values are quantised to these steps.
constexpr float kTriggerSteps = 250.0f;
// An axis value from -1 to 1 is shifted to 0 to 2 and scaled by half of this, so -1 becomes 0, the
// centre becomes 250 and 1 becomes 500.
constexpr float kAxisSteps = 500.0f;
constexpr int32_t kWindowCoordinateRange = 16000;

// The smallest w with 2 to the power w above n.
constexpr int32_t BitsAbove(int32_t n)
{
    int32_t w = 0;
    // The shift is done in 64 bits because a large n needs 2 to the power 31, which int32_t cannot
    // hold. For 250 the loop passes 128 and stops at 256, giving 8; 500 gives 9 and 16000 gives
    // 14.
    while ((int64_t(1) << w) <= n)
        ++w;
    return w;
}
constexpr int32_t kTriggerBits = BitsAbove(int32_t(kTriggerSteps));
constexpr int32_t kAxisBits = BitsAbove(int32_t(kAxisSteps));
constexpr int32_t kWindowBits = BitsAbove(kWindowCoordinateRange);
// Room coordinates can be negative, so the field keeps all 32 bits and the cast back to int32_t
// restores the sign.
constexpr int32_t kRoomBits = 32;

struct SDefault
{
    const char* label;
    int32_t code;
};
constexpr SDefault kDefaultInputs[] = {{"w", 87},     {"a", 65},     {"s", 83},    {"d", 68},
                                       {"z", 90},     {"x", 88},     {"c", 67},    {"space", 32},
                                       {"up", 38},    {"left", 37},  {"down", 40}, {"right", 39}};

// The state behind every function here. Definitions fix inputSize, Rollback_AllocateInputs sizes
// the buffers from it, and then each frame packs local, has allCurrent filled by the session, and
// splits that into the per-player buffers that the input struct is built from.
struct SInputLayer
{
    // The order is the packed layout: writing and reading both walk this list and add up widths,
    // so no field position is stored anywhere.
    std::vector<RollbackInputDefinition> definitions; // in field order
    // Keyed by player id. Mocks add nothing to inputSize and never enter the packed bytes.
    std::map<int32_t, std::vector<RollbackInputDefinition>> mocks;
    int32_t inputSize = 0;
    int32_t playerCount = 0;
    RollbackInputBuffer local;
    // Slices of the two all-player buffers below, refreshed by Rollback_DistributeInputs.
    std::vector<RollbackInputBuffer> current, previous; // per player
    RollbackInputBuffer allCurrent, allPrevious;
};
SInputLayer g_Input;

bool IsTrigger(int32_t code)
{
    return code == kPadTriggerLeft || code == kPadTriggerRight;
}
bool IsAxis(int32_t code)
{
    return code >= kPadAxisFirst && code <= kPadAxisLast;
}
bool IsPadButton(int32_t code)
{
    return code >= kPadButtonFirst && code <= kPadButtonLast && !IsTrigger(code);
}
bool IsMouseButton(int32_t code)
{
    return code >= kMouseButtonFirst && code <= kMouseButtonLast;
}
bool IsMouseCoordinate(int32_t code)
{
    return code >= kMouseRoomX && code <= kMouseWindowY;
}

// Gamepad slot 0, or null when there is none.
CGamepad* Pad()
{
    return Gamepad_Get(0);
}

// The conversion takes both window axes. With bothAxes false the axis not asked for goes in as 0,
// so a packed room X depends on the window X alone; mocks pass the real pair.
int32_t MouseRoom(int32_t code, bool bothAxes)
{
    const int32_t windowX = Window_GetMouseX(), windowY = Window_GetMouseY();
    int roomX = 0, roomY = 0;
    if (code == kMouseRoomX)
        Window_ToRoomCoords(windowX, bothAxes ? windowY : 0, &roomX, &roomY);
    else
        Window_ToRoomCoords(bothAxes ? windowX : 0, windowY, &roomX, &roomY);
    return code == kMouseRoomX ? roomX : roomY;
}

// What the local devices put in a code's field now.
uint32_t FieldValue(int32_t code)
{
    if (IsMouseButton(code)) return IO_MouseButtonCheck(code, 0) ? 1 : 0;
    if (IsPadButton(code) || IsTrigger(code) || IsAxis(code)) {
        const CGamepad* pad = Pad();
        if (pad == nullptr) return 0;
        if (IsPadButton(code)) return pad->ButtonCheck(XInput_MapButton(0, code)) ? 1 : 0;
        // The cast drops the fraction: a trigger at 0.5 is stored as 125 and reads back as 125 /
        // 250 = 0.5, while 0.999 becomes 249.
        if (IsTrigger(code)) return uint32_t(int32_t(pad->ButtonValue(XInput_MapButton(0, code)) * kTriggerSteps));
        // Adding 1 first keeps the stored number from being negative. An axis at 0.5 gives 1.5 *
        // 500 * 0.5 = 375, and Rollback_BuildInputStruct turns that back with 375 / 500 * 2 - 1 =
        // 0.5.
        return uint32_t(int32_t((pad->AxisValue(XInput_MapAxis(0, code)) + 1.0f) * kAxisSteps * 0.5f));
    }
    switch (code) {
    case kMouseRoomX:
    case kMouseRoomY:
        return uint32_t(MouseRoom(code, false));
    case kMouseWindowX:
        return uint32_t(Window_GetMouseX());
    case kMouseWindowY:
        return uint32_t(Window_GetMouseY());
    case kMouseWheelUp:
        return IO_MouseWheelUp(0) ? 1 : 0;
    case kMouseWheelDown:
        return IO_MouseWheelDown(0) ? 1 : 0;
    default:
        // A code that matches no mouse or gamepad control is taken as a keyboard key, with no
        // check that such a key exists.
        return IO_KeyCheck(code) ? 1 : 0;
    }
}

bool BitAt(const uint8_t* bytes, int32_t position)
{
    // Position 10 is bit 2 of byte 1. This must stay the same mapping as in WriteField, or packed
    // fields would read back scrambled.
    return (bytes[position / 8] >> (position % 8) & 1) != 0;
}

// The low `width` bits of the value at `position`, most significant first.
void WriteField(uint8_t* bytes, int32_t position, int32_t width, uint32_t value)
{
    // Bits are only set, never cleared, so the target has to be zeroed beforehand. The value 5 in
    // an 8-bit field at position 0 sets positions 5 and 7, which makes the byte 0xA0.
    for (int32_t i = 0; i < width; ++i)
        if ((value >> (width - 1 - i) & 1) != 0) bytes[(position + i) / 8] |= uint8_t(1u << ((position + i) % 8));
}

void Resize(RollbackInputBuffer& buffer, size_t size)
{
    // A buffer already of the right size keeps its contents; only a change of size zeroes it.
    if (buffer.size() != size) buffer.assign(size, 0);
}

// One member under the combination rule: the first nonzero value among the definitions of
// a label wins, so several keys under one label act as one.
void SetInputMember(std::unordered_map<std::string, float>& combination, KVObjectBase* result,
                    const std::string& name, float value)
{
    const auto it = combination.find(name);
    // A stored zero does not block a later definition. With two keys under one label, the first up
    // and the second down, 0 is written and then replaced by 1; in the other order the 1 stays.
    if (it != combination.end() && it->second != 0.0f) return;
    result->AddReal(name.c_str(), value, RVF_DEFAULT);
    combination[name] = value;
}

void SetButtonMembers(std::unordered_map<std::string, float>& combination, KVObjectBase* result,
                      const std::string& label, bool current, bool previous)
{
    // The three names are combined separately, so one key can supply the held value while another
    // key of the same label supplies the press in the same frame.
    SetInputMember(combination, result, label, current ? 1.0f : 0.0f);
    SetInputMember(combination, result, label + "_pressed", current && !previous ? 1.0f : 0.0f);
    SetInputMember(combination, result, label + "_released", !current && previous ? 1.0f : 0.0f);
}

void SetMockButton(KVObjectBase* result, const std::string& label, bool held, bool pressed, bool released)
{
    // Mock members are booleans, where the packed ones are reals, and they skip the combination
    // rule: of two mocks with one label, the later decides.
    result->AddBool(label.c_str(), held, RVF_DEFAULT);
    result->AddBool((label + "_pressed").c_str(), pressed, RVF_DEFAULT);
    result->AddBool((label + "_released").c_str(), released, RVF_DEFAULT);
}

// A mock's members straight from the local devices, replacing members of the same name.
void SetMockMembers(KVObjectBase* result, const RollbackInputDefinition& mock)
{
    const char* label = mock.label.c_str();
    const int32_t code = mock.code;
    const CGamepad* pad = Pad();
    if (IsMouseButton(code)) {
        SetMockButton(result, mock.label, IO_MouseButtonCheck(code, 0), IO_MouseButtonCheckPressed(code, 0),
                      IO_MouseButtonCheckReleased(code, 0));
    } else if (IsPadButton(code)) {
        const int32_t button = XInput_MapButton(0, code);
        // Without a gamepad nothing is added, so members the packed input gave under this label
        // stay as they are.
        if (pad != nullptr)
            SetMockButton(result, mock.label, pad->ButtonCheck(button), pad->ButtonCheckPressed(button),
                          pad->ButtonCheckReleased(button));
    } else if (IsTrigger(code)) {
        // This is the device value itself, not rounded to the 250 steps a packed trigger goes
        // through.
        if (pad != nullptr) result->AddReal(label, pad->ButtonValue(XInput_MapButton(0, code)), RVF_DEFAULT);
    } else if (IsAxis(code)) {
        if (pad != nullptr) result->AddReal(label, pad->AxisValue(XInput_MapAxis(0, code)), RVF_DEFAULT);
    } else if (code == kMouseRoomX || code == kMouseRoomY) {
        result->AddInt(label, MouseRoom(code, true), RVF_DEFAULT);
    } else if (code == kMouseWindowX || code == kMouseWindowY) {
        result->AddInt(label, code == kMouseWindowX ? Window_GetMouseX() : Window_GetMouseY(), RVF_DEFAULT);
    } else {
        SetMockButton(result, mock.label, IO_KeyCheck(code), IO_KeyCheckPressed(code), IO_KeyCheckReleased(code));
    }
}

void AppendDefinition(std::set<int32_t>& codes, int32_t* totalBits, const char* label, int32_t code)
{
    // The set covers the whole definition struct, so a code repeated under a different label is
    // caught as well as one repeated within an array.
    if (codes.count(code) != 0) KVError("Input definition contains constant %d twice which is not allowed.", code);
    codes.insert(code);
    *totalBits += Rollback_InputBitWidth(code);
    g_DebugConsole->Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label, code,
                           *totalBits);
    g_Input.definitions.push_back({label, code});
}

// Calls visit(label, value) for each property in slot order; unset cells are deleted
// properties and are passed over.
template <class Visit> void ForEachProperty(CPropertyMap* map, Visit visit)
{
    // Slot order becomes field order, so a different walk here would change the packed layout and
    // the peers would have to change with it.
    for (int slot = 0; slot < map->Capacity(); ++slot) {
        if (!map->IsUsed(slot)) continue;
        const CPropertyMap::SElement& element = map->Slot(slot);
        if (element.value == nullptr || RValue_IsUnset(*element.value)) continue;
        visit(Variable_GetName(element.key), *element.value);
    }
}

} // namespace

int32_t Rollback_InputBitWidth(int32_t code)
{
    // Packing, reading and the size total all take their widths from here; a width worked out
    // elsewhere would shift every field after it.
    if (IsTrigger(code)) return kTriggerBits;
    if (IsAxis(code)) return kAxisBits;
    if (code == kMouseRoomX || code == kMouseRoomY) return kRoomBits;
    if (code == kMouseWindowX || code == kMouseWindowY) return kWindowBits;
    return 1;
}

void Rollback_DefineInput(KVObjectBase* definition)
{
    if (definition == nullptr || definition->m_properties == nullptr) {
        KVError("Empty input definition.");
        return;
    }
    // Cleared only after the check above, so an empty definition leaves the earlier one in force.
    // The buffers are not resized here; that waits for Rollback_AllocateInputs.
    g_Input.definitions.clear();
    int32_t totalBits = 0;
    std::set<int32_t> codes;
    ForEachProperty(definition->m_properties, [&](const char* label, const RValue& value) {
        if (RValue_Kind(value) == VALUE_REAL) {
            AppendDefinition(codes, &totalBits, label, int32_t(value.real));
            return;
        }
        if (RValue_Kind(value) != VALUE_ARRAY || value.arr == nullptr) {
            KVError("Input definition with label %s is not a real value or array of reals.", label);
            return;
        }
        RefDynamicArrayOfRValue* array = value.arr;
        // Each element gets its own field under the shared label: a label with the codes 32 and 38
        // takes two one-bit fields, which are merged only when the struct is built.
        for (int32_t i = 0; i < array->m_length; ++i) {
            const RValue& element = *array->Element(i);
            if (RValue_Kind(element) != VALUE_REAL) {
                KVError("Input definition with label %s is not a real value or array of reals.", label);
                continue;
            }
            AppendDefinition(codes, &totalBits, label, int32_t(element.real));
        }
    });
    // Rounded up to whole bytes: two keys, a trigger and an axis take 2 + 8 + 9 = 19 bits, so 3
    // bytes.
    g_Input.inputSize = (totalBits + 7) / 8;
}

void Rollback_DefineMockInput(int32_t player, KVObjectBase* definition)
{
    if (definition == nullptr || definition->m_properties == nullptr) {
        KVError("Empty mock input definition for player_id %d.", player);
        return;
    }
    // Gathered aside and moved in whole at the end, so the player's old mocks are replaced
    // together and not mixed with the new ones.
    std::vector<RollbackInputDefinition> mocks;
    ForEachProperty(definition->m_properties, [&](const char* label, const RValue& value) {
        if (RValue_Kind(value) != VALUE_REAL) KVError("Mock definition contains non-real value.");
        const int32_t code = int32_t(RValue_ToReal(&value));
        g_DebugConsole->Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n", label,
                               code, player);
        mocks.push_back({label, code});
    });
    g_Input.mocks[player] = std::move(mocks);
}

void Rollback_SetDefaultInputs()
{
    if (!g_Input.definitions.empty()) return;
    for (const SDefault& d : kDefaultInputs)
        g_Input.definitions.push_back({d.label, d.code});
    // The defaults are all keys of one bit, so the number of definitions is also the number of
    // bits: twelve give (12 + 7) / 8 = 2 bytes. A wider default would need Rollback_InputBitWidth
    // summed here.
    g_Input.inputSize = int32_t(g_Input.definitions.size() + 7) / 8;
}

void Rollback_AllocateInputs(int32_t players)
{
    // A negative count would turn into a huge size in the casts below.
    players = std::max(players, 0);
    const size_t size = size_t(g_Input.inputSize);
    g_Input.playerCount = players;
    Resize(g_Input.local, size);
    g_Input.current.resize(size_t(players));
    g_Input.previous.resize(size_t(players));
    for (int32_t i = 0; i < players; ++i) {
        Resize(g_Input.current[size_t(i)], size);
        Resize(g_Input.previous[size_t(i)], size);
    }
    // Called again with the same total size, this keeps the old bytes, which is why
    // Rollback_ResetInputs zeroes the all-player buffers itself.
    Resize(g_Input.allCurrent, size * size_t(players));
    Resize(g_Input.allPrevious, size * size_t(players));
}

const RollbackInputBuffer& Rollback_CollectLocalInput()
{
    RollbackInputBuffer& local = g_Input.local;
    // WriteField only sets bits, so without this a key released since the last frame would still
    // be sent as held.
    std::fill(local.begin(), local.end(), 0);
    int32_t position = 0;
    for (const RollbackInputDefinition& d : g_Input.definitions) {
        const int32_t width = Rollback_InputBitWidth(d.code);
        if (int64_t(position) + width > int64_t(local.size()) * 8) break; // buffers not sized yet
        WriteField(local.data(), position, width, FieldValue(d.code));
        position += width;
    }
    return local;
}

void Rollback_DistributeInputs()
{
    const size_t size = size_t(g_Input.inputSize);
    for (size_t i = 0; i < size_t(g_Input.playerCount); ++i) {
        // Player 2 with 3 bytes per player starts at byte 6. Both all-player buffers must already
        // have the size Rollback_AllocateInputs gave them.
        const auto at = std::ptrdiff_t(i * size);
        // Taken from allPrevious and not from the player's last current bytes: allPrevious belongs
        // to the saved state, so after a rollback presses and releases are measured against the
        // restored frame.
        std::copy_n(g_Input.allPrevious.begin() + at, size, g_Input.previous[i].begin());
        std::copy_n(g_Input.allCurrent.begin() + at, size, g_Input.current[i].begin());
    }
    // This has to follow the loop and run once per simulated frame. A second call on the same
    // inputs would make previous equal to current, and each press and release would vanish.
    g_Input.allPrevious = g_Input.allCurrent;
}

int32_t Rollback_ReadInputBits(const uint8_t* bytes, int32_t code, int32_t* position)
{
    const int32_t width = Rollback_InputBitWidth(code);
    uint32_t value = 0;
    for (int32_t i = 0; i < width; ++i)
        value = value << 1 | (BitAt(bytes, *position + i) ? 1u : 0u);
    *position += width;
    return int32_t(value);
}

KVObjectBase* Rollback_BuildInputStruct(int32_t player, bool withMocks)
{
    KVObjectBase* result = Rollback_NewStruct();
    if (player < 0 || player >= g_Input.playerCount) {
        KVError("Input player_id %d is out of range.", player);
        return result;
    }
    const RollbackInputBuffer& current = g_Input.current[size_t(player)];
    const RollbackInputBuffer& previous = g_Input.previous[size_t(player)];
    const int64_t bits = int64_t(current.size()) * 8;
    std::unordered_map<std::string, float> combination;
    int32_t position = 0;
    for (const RollbackInputDefinition& d : g_Input.definitions) {
        // Definitions may have grown since the buffers were sized; reading stops at the first
        // field that does not fit, and later labels get no member from the packed input.
        if (position + int64_t(Rollback_InputBitWidth(d.code)) > bits) break;
        if (IsMouseCoordinate(d.code)) {
            SetInputMember(combination, result, d.label, float(Rollback_ReadInputBits(current.data(), d.code, &position)));
        } else if (IsTrigger(d.code)) {
            const int32_t v = Rollback_ReadInputBits(current.data(), d.code, &position);
            SetInputMember(combination, result, d.label, float(v) / kTriggerSteps);
        } else if (IsAxis(d.code)) {
            const int32_t v = Rollback_ReadInputBits(current.data(), d.code, &position);
            SetInputMember(combination, result, d.label, float(v) / kAxisSteps * 2.0f - 1.0f);
        } else {
            // Both frames are read at the same position, which works because they share one
            // layout. BitAt does not move the position, so it is advanced by hand afterwards.
            SetButtonMembers(combination, result, d.label, BitAt(current.data(), position),
                             BitAt(previous.data(), position));
            ++position;
        }
    }
    const auto mocks = g_Input.mocks.find(player);
    // Mocks come last so that they overwrite packed members of the same name.
    if (withMocks && mocks != g_Input.mocks.end())
        for (const RollbackInputDefinition& mock : mocks->second)
            SetMockMembers(result, mock);
    return result;
}

void Rollback_ResetInputs()
{
    g_Input.definitions.clear();
    g_Input.mocks.clear();
    // Emptying these makes the next Rollback_AllocateInputs create them zeroed. The all-player
    // buffers keep their size and are zeroed below instead.
    g_Input.current.clear();
    g_Input.previous.clear();
    g_Input.inputSize = 0;
    g_Input.playerCount = 0;
    // The next game's first frame must not see this one's last input as held.
    std::fill(g_Input.allCurrent.begin(), g_Input.allCurrent.end(), 0);
    std::fill(g_Input.allPrevious.begin(), g_Input.allPrevious.end(), 0);
}

int32_t Rollback_InputSize()
{
    return g_Input.inputSize;
}

int32_t Rollback_InputPlayerCount()
{
    return g_Input.playerCount;
}

RollbackInputBuffer& Rollback_AllPlayerCurrentInput()
{
    // Handed out by reference so that the session can write straight into it;
    // Rollback_DistributeInputs must run afterwards before a player's struct shows the new input.
    return g_Input.allCurrent;
}

RollbackInputBuffer& Rollback_AllPlayerPreviousInput()
{
    // A load that restores these bytes must come before the next Rollback_DistributeInputs, which
    // reads them as the frame before and then overwrites them.
    return g_Input.allPrevious;
}
