// xinput.cpp: see xinput.h. The standard pads' slot records live here for the whole run;
// the slot table points at them.
#include "input/xinput.h"

#include "input/dinput.h"
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "input/input_lifecycle.h"
#include "os/os_gamepad.h"
#include "platform/console.h"
#include "runtime/command_line.h"
#include "runtime/gen8.h"
#include "runtime/window_services.h"

#include <memory>

namespace {

// Feeds standard pads into the first kXInputSlots gamepad slots and fills the slots after them
// with pads from DInput. Initialisation records whether the OS layer is available, slot creation
// builds the pads, enumeration marks them connected, and polling copies their state in and sends
// vibration out. Enumerating and polling standard pads need both that availability and a header
// bit. The two mapping functions turn the game's codes into indices of the polled button and axis
// arrays.
constexpr int32_t kStandardButtons = 16, kStandardAxes = 4;
// The header's feature bit that lets the game see standard pads.
constexpr uint64_t kHeaderStandardPads = 4;
// Codes 32769 to 32784 are the 16 buttons and 32785 to 32788 the four axes.
constexpr int32_t kFirstStandardCode = 32769, kLastButtonCode = 32784, kLastAxisCode = 32788;

struct SXInput
{
    bool available = false;
    bool reportedMissing = false;
    std::unique_ptr<CGamepad> pads[kXInputSlots];
};

SXInput& X()
{
    static SXInput x;
    return x;
}

bool StandardPadsEnabled()
{
    return X().available && (g_GameHeader.functionGroupMask & kHeaderStandardPads) != 0;
}

void Disconnect(CGamepad* pad)
{
    if (pad->IsConnected()) pad->SetDescription("");
    pad->SetConnected(false);
}

void ReadPad(int user, CGamepad* pad, const SOsStandardPadState& s)
{
    float buttons[kStandardButtons];
    for (int i = 0; i < kStandardButtons; ++i)
        buttons[i] = (s.buttons & (1u << i)) != 0 ? 1.0f : 0.0f;
    // Replaces the on/off values of bits 10 and 11 with how far the triggers are pulled; 128 gives
    // 0.5.
    buttons[10] = float(s.leftTrigger) / 256.0f;
    buttons[11] = float(s.rightTrigger) / 256.0f;
    const float axes[kStandardAxes] = {float(s.leftX) / 32768.0f, float(s.leftY) / 32768.0f,
                                       float(s.rightX) / 32768.0f, float(s.rightY) / 32768.0f};
    pad->Update(buttons, axes);
    // Strengths from 0 to 1 scale to 16 bits: 0.5 sends 32767.
    OsGamepad_SetStandardVibration(user, uint16_t(pad->GetVibrationLeft() * 65535.0f),
                                   uint16_t(pad->GetVibrationRight() * 65535.0f));
}

} // namespace

void XInput_Init()
{
    X().available = OsGamepad_Init();
    DInput_Init();
}

bool XInput_IsAvailable()
{
    return X().available;
}

void XInput_ReportMissing()
{
    SXInput& x = X();
    if (x.available || x.reportedMissing) return;
    x.reportedMissing = true;
    g_DebugConsole->Output("!!!!! %s not found. Gamepad support disabled", "SDL game controller support");
}

void XInput_CreateSlots(int32_t n)
{
    SXInput& x = X();
    Gamepad_SetCount(n + kXInputSlots);
    for (int i = 0; i < kXInputSlots; ++i) {
        x.pads[i] = std::make_unique<CGamepad>(kStandardButtons, kStandardAxes);
        // The slot table gets a plain pointer; ownership stays in pads.
        Gamepad_SetSlot(i, x.pads[i].get());
    }
    if (!g_CommandLine.noDirectInput) DInput_AssignSlots(n);
    // DInput pad 0 lands in slot kXInputSlots, directly after the standard pads.
    for (int32_t i = 0; i < n; ++i)
        Gamepad_SetSlot(kXInputSlots + i, DInput_GetSlotPad(i));
    XInput_Enumerate();
}

void XInput_Enumerate()
{
    if (!StandardPadsEnabled()) return;
    for (int user = 0; user < kXInputSlots; ++user) {
        CGamepad* pad = X().pads[user].get();
        if (pad == nullptr) continue;
        SOsStandardPadState state;
        if (!OsGamepad_GetStandardState(user, &state)) {
            Disconnect(pad);
        } else if (!pad->IsConnected()) {
            pad->SetConnected(true);
            pad->SetDescription("XInput STANDARD GAMEPAD");
        }
    }
}

void XInput_Poll()
{
    // The OS layer, and DInput unless switched off, are updated even while the window is inactive;
    // only the standard pads wait.
    OsGamepad_Update();
    if (!g_CommandLine.noDirectInput) DInput_Poll();
    // Pads are read only while the game's window is the active one.
    if (!StandardPadsEnabled() || !Window_IsActive()) return;
    for (int user = 0; user < kXInputSlots; ++user) {
        CGamepad* pad = X().pads[user].get();
        // A pad plugged in later stays unread until XInput_Enumerate marks it connected.
        if (pad == nullptr || !pad->IsConnected()) continue;
        SOsStandardPadState state;
        if (OsGamepad_GetStandardState(user, &state))
            ReadPad(user, pad, state);
        else
            Disconnect(pad);
    }
}

void Gamepad_Shutdown()
{
    // The count goes to 0 first, because the slot table still points at the pads destroyed next.
    Gamepad_SetCount(0);
    for (std::unique_ptr<CGamepad>& pad : X().pads)
        pad.reset();
    DInput_Shutdown();
    OsGamepad_Shutdown();
    X().available = false;
    GamepadMapping_FreeAll();
}

int32_t XInput_MapButton(int32_t slot, int32_t code)
{
    // Codes below 0x8000 are plain button indices and pass unchanged.
    if (code < 0x8000) return code;
    if (slot >= kXInputSlots || slot < 0) return DInput_MapButton(code);
    static constexpr int32_t kButtons[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    // Code 32769 gives button 12, and 32784 gives button 3.
    if (code >= kFirstStandardCode && code <= kLastButtonCode) return kButtons[code - kFirstStandardCode];
    return 0; // every other code reads the pad's button 0
}

int32_t XInput_MapAxis(int32_t slot, int32_t code)
{
    if (code < 0x8000) return code;
    if (slot >= kXInputSlots || slot < 0) return DInput_MapAxis(code);
    // The standard pad's y axes point up; the standard codes read them inverted.
    static constexpr int32_t kAxes[] = {0, 0x8001, 2, 0x8003};
    // Code 32785 gives entry 0, axis 0; 32786 gives 0x8001, axis 1 with the inverting bit 0x8000
    // set.
    if (code > kLastButtonCode && code <= kLastAxisCode) return kAxes[code - kLastButtonCode - 1];
    return 0;
}
