// dinput.cpp: see dinput.h. Devices are known by the service's instance number, which stays
// the same while a joystick stays attached, so a device-change scan keeps the slots of the
// joysticks that are still there.
#include "input/dinput.h"

#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "input/input_lifecycle.h"
#include "input/xinput.h"
#include "os/os_gamepad.h"
#include "platform/console.h"
#include "runtime/command_line.h"
#include "runtime/window_services.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSlotButtons = 128, kSlotAxes = 40;
constexpr int32_t kMappedButtons = 17, kMappedAxes = 4;
// The code logged for a joystick that cannot be read: it was unplugged.
constexpr uint32_t kReadFailedUnplugged = 0x80040209u;

struct SDInputDevice
{
    int32_t instance;
    uint8_t productGuid[16];
    std::string name;
    CGamepad* slot = nullptr;
};

using DeviceList = std::vector<std::unique_ptr<SDInputDevice>>; // the list's head first

struct SDInput
{
    std::unique_ptr<CGamepad> pads[kDInputSlots];
    bool slotsMade = false;
    std::vector<CGamepad*> freeSlots; // a stack: the back is taken next
    DeviceList devices;
    bool ready = false; // the service was there at start-up; scans and polls run
};

SDInput& D()
{
    static SDInput d;
    return d;
}

// Attached joysticks, each new record inserted at the head.
DeviceList ListDevices()
{
    SOsJoystickInfo infos[64];
    const int count = OsGamepad_ListJoysticks(infos, 64);
    DeviceList list;
    for (int i = 0; i < count; ++i) {
        auto device = std::make_unique<SDInputDevice>();
        device->instance = infos[i].instance;
        std::memcpy(device->productGuid, infos[i].guid, sizeof device->productGuid);
        device->name = infos[i].name;
        list.insert(list.begin(), std::move(device));
    }
    return list;
}

void TakeSlot(SDInputDevice& device)
{
    SDInput& d = D();
    if (d.freeSlots.empty()) return; // beyond the eighth joystick: never read into a slot
    device.slot = d.freeSlots.back();
    d.freeSlots.pop_back();
    device.slot->SetMappingFromGUID(device.productGuid);
    const SGamepadMapping* mapping = device.slot->GetMapping();
    device.slot->SetDescription(mapping != nullptr ? mapping->name.c_str() : device.name.c_str());
}

void ReleaseDevice(SDInputDevice& device)
{
    if (device.slot != nullptr) {
        device.slot->SetConnected(false);
        device.slot->SetDescription("");
        D().freeSlots.push_back(device.slot);
        device.slot = nullptr;
    }
    OsGamepad_CloseJoystick(device.instance);
}

// One binding's value from the raw arrays; an index outside its array reads 0.
struct SRaw
{
    const SOsJoystickState& s;
    float buttons[kOsJoystickMaxButtons];
    float axes[kOsJoystickMaxAxes];
    bool buttonUsed[kOsJoystickMaxButtons] = {};
    bool axisUsed[kOsJoystickMaxAxes] = {};

    explicit SRaw(const SOsJoystickState& state) : s(state)
    {
        for (int i = 0; i < s.buttonCount; ++i)
            buttons[i] = s.buttons[i] != 0 ? 1.0f : 0.0f;
        for (int i = 0; i < s.axisCount; ++i)
            axes[i] = float(int16_t(s.axes[i])) / 1000.0f;
    }

    bool InButtons(int32_t i) const { return uint32_t(i) < uint32_t(s.buttonCount); }
    bool InAxes(int32_t i) const { return uint32_t(i) < uint32_t(s.axisCount); }
    float Hat(const SGamepadBinding& b) const
    {
        return uint32_t(b.index) < uint32_t(s.hatCount) && (s.hats[b.index] & b.hatMask) != 0 ? 1.0f : 0.0f;
    }

    // A role of the 17 buttons: an axis reads as 0..1, a button marks itself used.
    float MappedButton(const SGamepadBinding& b)
    {
        switch (b.kind) {
        case kBindAxis:
            return InAxes(b.index) ? (axes[b.index] + 1.0f) * 0.5f : 0.0f;
        case kBindButton:
            if (!InButtons(b.index)) return 0.0f;
            buttonUsed[b.index] = true;
            return buttons[b.index];
        case kBindHat:
            return Hat(b);
        default:
            return 0.0f;
        }
    }

    // A role of the 4 axes: an axis marks itself used.
    float MappedAxis(const SGamepadBinding& b)
    {
        switch (b.kind) {
        case kBindAxis:
            if (!InAxes(b.index)) return 0.0f;
            axisUsed[b.index] = true;
            return axes[b.index];
        case kBindButton:
            return InButtons(b.index) ? buttons[b.index] : 0.0f;
        case kBindHat:
            return Hat(b);
        default:
            return 0.0f;
        }
    }
};

// The binding signs and "~" do not enter this; hats are not updated for a mapped pad.
void ApplyMapping(CGamepad& pad, const SGamepadMapping& m, SRaw& raw)
{
    static constexpr EGamepadBinding kButtonRoles[kMappedButtons] = {
        GPB_A,
        GPB_B,
        GPB_X,
        GPB_Y,
        GPB_LEFTSHOULDER,
        GPB_RIGHTSHOULDER,
        GPB_LEFTTRIGGER,
        GPB_RIGHTTRIGGER,
        GPB_GUIDE,
        GPB_START,
        GPB_LEFTSTICK,
        GPB_RIGHTSTICK,
        GPB_DPUP,
        GPB_DPDOWN,
        GPB_DPLEFT,
        GPB_DPRIGHT,
        GPB_BACK,
    };
    static constexpr EGamepadBinding kAxisRoles[kMappedAxes] = {GPB_LEFTX, GPB_LEFTY, GPB_RIGHTX, GPB_RIGHTY};
    float buttons[kMappedButtons + kOsJoystickMaxButtons];
    float axes[kMappedAxes + kOsJoystickMaxAxes];
    for (int i = 0; i < kMappedButtons; ++i)
        buttons[i] = raw.MappedButton(m.bindings[kButtonRoles[i]]);
    for (int i = 0; i < kMappedAxes; ++i)
        axes[i] = raw.MappedAxis(m.bindings[kAxisRoles[i]]);
    int32_t buttonCount = kMappedButtons, axisCount = kMappedAxes;
    for (int i = 0; i < raw.s.buttonCount; ++i)
        if (!raw.buttonUsed[i]) buttons[buttonCount++] = raw.buttons[i];
    for (int i = 0; i < raw.s.axisCount; ++i)
        if (!raw.axisUsed[i]) axes[axisCount++] = raw.axes[i];
    pad.SetSizes(buttonCount, axisCount);
    pad.Update(buttons, axes);
}

void PollDevice(SDInputDevice& device)
{
    SOsJoystickState state;
    if (!OsGamepad_ReadJoystick(device.instance, &state)) {
        if (device.slot != nullptr) device.slot->SetConnected(false);
        g_OutputConsole->Output("Lost device -> %s - %08x\n", device.name.c_str(), kReadFailedUnplugged);
        return;
    }
    CGamepad* pad = device.slot;
    if (pad == nullptr) return;
    SRaw raw(state);
    if (const SGamepadMapping* mapping = pad->GetMapping()) {
        ApplyMapping(*pad, *mapping, raw);
    } else {
        pad->SetSizesWithHats(state.buttonCount, state.axisCount, state.hatCount);
        pad->UpdateWithHats(raw.buttons, raw.axes, state.hats);
    }
    pad->SetConnected(true);
}

} // namespace

void DInput_CreateSlots()
{
    SDInput& d = D();
    if (d.slotsMade) return;
    for (auto& pad : d.pads)
        pad = std::make_unique<CGamepad>(kSlotButtons, kSlotAxes);
    // The first record made is the first one taken.
    for (int i = kDInputSlots - 1; i >= 0; --i)
        d.freeSlots.push_back(d.pads[i].get());
    d.slotsMade = true;
}

int32_t DInput_Init()
{
    DInput_CreateSlots(); // made with the window; here too when the game runs without one
    if (g_CommandLine.noDirectInput) {
        XInput_CreateSlots(0);
        return -1;
    }
    if (!OsGamepad_IsStarted()) {
        XInput_CreateSlots(kDInputSlots);
        return -1;
    }
    SDInput& d = D();
    d.devices = ListDevices();
    std::erase_if(d.devices, [](const std::unique_ptr<SDInputDevice>& device) {
        return !OsGamepad_OpenJoystick(device->instance);
    });
    d.ready = true;
    XInput_CreateSlots(kDInputSlots);
    return int32_t(d.devices.size());
}

void DInput_AssignSlots(int32_t n)
{
    int32_t given = 0;
    for (auto& device : D().devices) {
        if (given++ >= n) break;
        TakeSlot(*device);
    }
}

CGamepad* DInput_GetSlotPad(int32_t i)
{
    return uint32_t(i) < uint32_t(kDInputSlots) ? D().pads[i].get() : nullptr;
}

void DInput_Poll()
{
    SDInput& d = D();
    // Joysticks read only for the window in front; in the background each slot keeps its values.
    if (!d.ready || !Window_IsActive()) return;
    for (auto& device : d.devices)
        PollDevice(*device);
}

void DInput_Enumerate()
{
    SDInput& d = D();
    if (!d.ready || g_CommandLine.noDirectInput) return;
    DeviceList found = ListDevices();
    DeviceList old = std::move(d.devices);
    d.devices.clear();
    for (auto& device : found) {
        auto same = std::find_if(old.begin(), old.end(), [&](const std::unique_ptr<SDInputDevice>& o) {
            return o != nullptr && o->instance == device->instance;
        });
        if (same != old.end()) {
            d.devices.push_back(std::move(*same));
            continue;
        }
        if (!OsGamepad_OpenJoystick(device->instance)) continue;
        TakeSlot(*device);
        d.devices.push_back(std::move(device));
    }
    for (auto& gone : old)
        if (gone != nullptr) ReleaseDevice(*gone);
}

void DInput_Shutdown()
{
    SDInput& d = D();
    for (auto& device : d.devices)
        OsGamepad_CloseJoystick(device->instance);
    d.devices.clear();
    d.freeSlots.clear();
    for (auto& pad : d.pads)
        pad.reset();
    d.slotsMade = false;
    d.ready = false;
}

int32_t DInput_MapButton(int32_t code)
{
    return code >= 32769 && code <= 32784 ? code - 32769 : code;
}

int32_t DInput_MapAxis(int32_t code)
{
    return code >= 32785 && code <= 32788 ? code - 32785 : code;
}
