// os_gamepad.cpp: controllers over SDL's joystick and game-controller layers. A controller
// that the game-controller layer types as Xbox 360 or Xbox One is a standard pad, read
// through SDL_GameController; every other device is a raw joystick, read through
// SDL_Joystick in its own button, axis and hat order.
// Invariant: a device instance is held by at most one user slot and is never also listed
// or opened as a raw joystick.
#include "os/os_gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Offers controllers in three views over one shared SGamepadService: standard pads by user slot,
// raw joysticks by instance id, and legacy joysticks by device index. OsGamepad_Init must succeed
// first, since the other calls do nothing or report failure until then. Each frame
// OsGamepad_Update refreshes SDL's state, and the read calls then convert it to the engine's
// ranges. Standard pads are claimed on demand by PadOf when a user is read, whereas raw and legacy
// devices must be opened or probed explicitly. OsGamepad_Shutdown closes the handles of all three
// views.
constexpr uint32_t kRumbleMillis = 500;

// A null controller marks a free slot; instance is meaningful only while controller is set.
struct SStandardPad
{
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
};

// Holds an open handle without closing it on destruction, so it must be closed before its entry is
// erased.
struct SRawJoystick
{
    SDL_Joystick* joystick;
    SDL_JoystickID instance;
};

// Pads are indexed by user and legacy handles by the SDL device index they were probed at; raw is
// searched by instance id.
struct SGamepadService
{
    bool started = false;
    SStandardPad pads[kOsStandardPadSlots];
    std::vector<SRawJoystick> raw;
    SDL_Joystick* legacy[kOsLegacyJoysticks] = {};
};

SGamepadService& Service()
{
    static SGamepadService service;
    return service;
}

// Takes a device index, which can shift as devices come and go, so the answer should not be kept;
// the instance id is what stays with a connected device.
bool IsStandardPad(int deviceIndex)
{
    if (!SDL_IsGameController(deviceIndex)) return false;
    const SDL_GameControllerType type = SDL_GameControllerTypeForIndex(deviceIndex);
    return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

bool HeldByUser(SDL_JoystickID instance)
{
    for (const SStandardPad& p : Service().pads)
        if (p.controller != nullptr && p.instance == instance) return true;
    return false;
}

// Resetting the whole slot makes it free again, so PadOf can claim another pad for it.
void ReleasePad(SStandardPad& pad)
{
    if (pad.controller != nullptr) SDL_GameControllerClose(pad.controller);
    pad = SStandardPad{};
}

// Gives a free user slot the first attached standard pad that holds none.
void ClaimPad(SStandardPad& pad)
{
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(i);
        // Skipping held instances keeps two users from sharing one pad. If opening fails, the loop
        // goes on to the next device.
        if (!IsStandardPad(i) || HeldByUser(instance)) continue;
        pad.controller = SDL_GameControllerOpen(i);
        if (pad.controller != nullptr) {
            pad.instance = instance;
            return;
        }
    }
}

// Finds the pad of a user, repairing the slot on the way: a detached pad is released and a free
// one claimed in the same call. Pads therefore go to users in the order they are asked for, not by
// device order alone. Null means a bad user number, a stopped service or no free pad.
SStandardPad* PadOf(int user)
{
    SGamepadService& s = Service();
    if (!s.started || user < 0 || user >= kOsStandardPadSlots) return nullptr;
    SStandardPad& pad = s.pads[user];
    if (pad.controller != nullptr && !SDL_GameControllerGetAttached(pad.controller)) ReleasePad(pad);
    if (pad.controller == nullptr) ClaimPad(pad);
    return pad.controller != nullptr ? &pad : nullptr;
}

uint8_t TriggerByte(Sint16 value)
{
    // Maps 0..32767 onto 0..255, rounding down: 16384 gives 127 and 32767 gives 255. Negative
    // values count as released.
    return value <= 0 ? 0 : uint8_t(int32_t(value) * 255 / 32767);
}

// SDL's y axes point down; the standard layout's point up. -32768 has no positive twin.
int16_t FlipY(Sint16 value)
{
    return value == -32768 ? int16_t(32767) : int16_t(-value);
}

// Packs the pressed buttons into one mask by the table's bit numbers; A and START together give
// 0x1010. Bits 10 and 11 stay clear.
uint16_t StandardButtons(SDL_GameController* c)
{
    struct SBit
    {
        SDL_GameControllerButton button;
        int bit;
    };
    static constexpr SBit kBits[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 2},    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 3},
        {SDL_CONTROLLER_BUTTON_START, 4},        {SDL_CONTROLLER_BUTTON_BACK, 5},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 6},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 7},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 8}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 9},
        {SDL_CONTROLLER_BUTTON_A, 12},           {SDL_CONTROLLER_BUTTON_B, 13},
        {SDL_CONTROLLER_BUTTON_X, 14},           {SDL_CONTROLLER_BUTTON_Y, 15},
    };
    uint16_t bits = 0;
    for (const SBit& b : kBits)
        if (SDL_GameControllerGetButton(c, b.button) != 0) bits |= uint16_t(1u << b.bit);
    return bits;
}

// The pointer goes into the `raw` vector, so it must not be kept across an open or close, which
// may move the entries.
SRawJoystick* RawOf(int32_t instance)
{
    for (SRawJoystick& j : Service().raw)
        if (j.instance == instance) return &j;
    return nullptr;
}

// SDL opens devices by index while callers name them by instance, so the index is looked up
// afresh; -1 means the device is gone.
int DeviceIndexOf(int32_t instance)
{
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
    return -1;
}

// -32768 .. 32767 onto -1000 .. 1000, the range the engine's raw axes use.
int32_t ScaleAxis(Sint16 value)
{
    // Shifting to 0..65535 first makes both ends exact: -32768 gives -1000, 0 gives 0 and 32767
    // gives 1000.
    return int32_t((int64_t(value) + 32768) * 2000 / 65535) - 1000;
}

void CloseLegacy(SDL_Joystick*& joystick)
{
    if (joystick != nullptr) SDL_JoystickClose(joystick);
    joystick = nullptr;
}

} // namespace

bool OsGamepad_Init()
{
    SGamepadService& s = Service();
    if (s.started) return true;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
    // The engine reads states itself each frame; only the device add and remove events
    // are wanted (they become the device-change message), so a queue nobody drains
    // cannot fill up with motion.
    static constexpr Uint32 kIgnored[] = {
        SDL_JOYAXISMOTION,
        SDL_JOYBALLMOTION,
        SDL_JOYHATMOTION,
        SDL_JOYBUTTONDOWN,
        SDL_JOYBUTTONUP,
        SDL_CONTROLLERAXISMOTION,
        SDL_CONTROLLERBUTTONDOWN,
        SDL_CONTROLLERBUTTONUP,
        SDL_CONTROLLERDEVICEADDED,
        SDL_CONTROLLERDEVICEREMOVED,
        SDL_CONTROLLERDEVICEREMAPPED,
    };
    // SDL_JOYDEVICEADDED and SDL_JOYDEVICEREMOVED are left out of the list and stay enabled; they
    // announce controllers too, so the controller variants can be ignored.
    for (Uint32 type : kIgnored)
        SDL_EventState(type, SDL_IGNORE);
    s.started = true;
    return true;
}

// Handles are closed before the subsystem quits, because SDL tears down its joysticks there and
// the pointers would no longer be valid. Clearing each view lets a later OsGamepad_Init start from
// an empty service.
void OsGamepad_Shutdown()
{
    SGamepadService& s = Service();
    if (!s.started) return;
    for (SStandardPad& p : s.pads)
        ReleasePad(p);
    for (SRawJoystick& j : s.raw)
        SDL_JoystickClose(j.joystick);
    s.raw.clear();
    for (SDL_Joystick*& j : s.legacy)
        CloseLegacy(j);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    s.started = false;
}

bool OsGamepad_IsStarted()
{
    return Service().started;
}

// SDL's getters return the values stored by the last update, so this belongs before the frame's
// reads.
void OsGamepad_Update()
{
    if (Service().started) SDL_JoystickUpdate();
}

// May claim a pad for the user through PadOf. On false `out` is left untouched.
bool OsGamepad_GetStandardState(int user, SOsStandardPadState* out)
{
    SStandardPad* pad = PadOf(user);
    if (pad == nullptr) return false;
    SDL_GameController* c = pad->controller;
    out->buttons = StandardButtons(c);
    out->leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    out->rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    out->leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    out->leftY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    out->rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out->rightY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

// Uses only a pad the slot already holds and never claims one, so a user must have been read
// first. SDL ends the rumble after kRumbleMillis, so a longer effect needs repeated calls; zero
// for both motors stops it.
void OsGamepad_SetStandardVibration(int user, uint16_t left, uint16_t right)
{
    SGamepadService& s = Service();
    if (!s.started || user < 0 || user >= kOsStandardPadSlots) return;
    // A pad without motors refuses; there is nothing else to do about it.
    if (SDL_GameController* c = s.pads[user].controller)
        SDL_GameControllerRumble(c, left, right, kRumbleMillis);
}

// `out` must have room for `max` entries. Standard pads are skipped without using up an entry, and
// long names are cut to fit.
int OsGamepad_ListJoysticks(SOsJoystickInfo* out, int max)
{
    if (!Service().started) return 0;
    int listed = 0;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count && listed < max; ++i) {
        if (IsStandardPad(i)) continue;
        SOsJoystickInfo& info = out[listed++];
        info.instance = SDL_JoystickGetDeviceInstanceID(i);
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        static_assert(sizeof guid.data == sizeof info.guid);
        std::memcpy(info.guid, guid.data, sizeof info.guid);
        const char* name = SDL_JoystickNameForIndex(i);
        std::snprintf(info.name, sizeof info.name, "%s", name != nullptr ? name : "");
    }
    return listed;
}

bool OsGamepad_OpenJoystick(int32_t instance)
{
    SGamepadService& s = Service();
    if (!s.started) return false;
    // A repeated open succeeds without taking a second handle, so one close is enough however
    // often it was opened.
    if (RawOf(instance) != nullptr) return true;
    const int index = DeviceIndexOf(instance);
    if (index < 0 || IsStandardPad(index)) return false;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (joystick == nullptr) return false;
    s.raw.push_back({joystick, instance});
    return true;
}

void OsGamepad_CloseJoystick(int32_t instance)
{
    std::vector<SRawJoystick>& raw = Service().raw;
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        if (it->instance != instance) continue;
        SDL_JoystickClose(it->joystick);
        raw.erase(it);
        // Erasing invalidates the iterator, so the loop must end here; an instance is listed at
        // most once.
        return;
    }
}

bool OsGamepad_ReadJoystick(int32_t instance, SOsJoystickState* out)
{
    SRawJoystick* j = RawOf(instance);
    // A detached joystick fails to read but keeps its entry until OsGamepad_CloseJoystick is
    // called.
    if (j == nullptr || !SDL_JoystickGetAttached(j->joystick)) return false;
    SDL_Joystick* js = j->joystick;
    // The lower clamp turns SDL's negative error result into 0, and the upper one drops inputs
    // that do not fit the arrays. Only the entries below each count are written.
    out->buttonCount = std::clamp(SDL_JoystickNumButtons(js), 0, kOsJoystickMaxButtons);
    out->axisCount = std::clamp(SDL_JoystickNumAxes(js), 0, kOsJoystickMaxAxes);
    out->hatCount = std::clamp(SDL_JoystickNumHats(js), 0, kOsJoystickMaxHats);
    for (int i = 0; i < out->buttonCount; ++i)
        out->buttons[i] = SDL_JoystickGetButton(js, i) != 0 ? 1 : 0;
    for (int i = 0; i < out->axisCount; ++i)
        out->axes[i] = ScaleAxis(SDL_JoystickGetAxis(js, i));
    // SDL's hat values are already the up 1, right 2, down 4, left 8 bits.
    for (int i = 0; i < out->hatCount; ++i)
        out->hats[i] = SDL_JoystickGetHat(js, i);
    return true;
}

bool OsGamepad_ProbeLegacyJoystick(int index)
{
    SGamepadService& s = Service();
    if (!s.started || index < 0 || index >= kOsLegacyJoysticks) return false;
    // Opening a device that is already open shares its handle, so this never disturbs the
    // other views.
    CloseLegacy(s.legacy[index]);
    // Probing again picks up whichever device now has this index; past the last device the slot
    // stays null and the answer is false.
    if (index < SDL_NumJoysticks()) s.legacy[index] = SDL_JoystickOpen(index);
    return s.legacy[index] != nullptr;
}

bool OsGamepad_ReadLegacyJoystick(int index, SOsLegacyJoystick* out)
{
    SGamepadService& s = Service();
    if (!s.started || index < 0 || index >= kOsLegacyJoysticks) return false;
    SDL_Joystick* j = s.legacy[index];
    if (j == nullptr || !SDL_JoystickGetAttached(j)) return false;
    // Shifts the signed axis to 0..65535 with the centre at 32768. SDL reads a missing axis as 0,
    // which lands on the centre.
    out->x = int32_t(SDL_JoystickGetAxis(j, 0)) + 32768;
    out->y = int32_t(SDL_JoystickGetAxis(j, 1)) + 32768;
    out->buttons = 0;
    // Only the first eight buttons are reported, button i as bit i; a negative error count simply
    // skips the loop.
    const int buttons = std::min(SDL_JoystickNumButtons(j), 8);
    for (int i = 0; i < buttons; ++i)
        if (SDL_JoystickGetButton(j, i) != 0) out->buttons |= 1u << i;
    return true;
}
