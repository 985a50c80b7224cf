// sdl_keys.cpp: SDL scancodes (physical keys of a US layout) to virtual-key codes.
// Scancodes are used, not key symbols, so a key keeps its code on every layout, as the
// engine's keys always did.
#include "os/linux/sdl_keys.h"

#include "os/os_keys.h"

namespace {

// Both ends are inclusive, and vk belongs to first; the other codes follow by their distance from
// it.
struct SRange
{
    SDL_Scancode first;
    SDL_Scancode last;
    int vk;
};

// Runs of scancodes that map onto runs of codes.
constexpr SRange kRanges[] = {
    {SDL_SCANCODE_A, SDL_SCANCODE_Z, kVkA},
    {SDL_SCANCODE_1, SDL_SCANCODE_9, kVk0 + 1},
    {SDL_SCANCODE_F1, SDL_SCANCODE_F12, kVkF1},
    {SDL_SCANCODE_F13, SDL_SCANCODE_F24, kVkF13},
};

// A key whose code cannot be computed from its neighbour's. `extended` separates keys that share a
// code, such as the main Enter (false) and the keypad's (true).
struct SSingle
{
    SDL_Scancode scancode;
    int vk;
    bool extended;
};

// 0 stands here and not in the ranges because its scancode comes after 9, while its key code comes
// before 1. Several keys may share a code, and SdlKeys_ToScancode then picks the one with the
// lowest scancode, not the first row.
constexpr SSingle kSingles[] = {
    {SDL_SCANCODE_0, kVk0, false},
    {SDL_SCANCODE_RETURN, kVkReturn, false},
    {SDL_SCANCODE_ESCAPE, kVkEscape, false},
    {SDL_SCANCODE_BACKSPACE, kVkBack, false},
    {SDL_SCANCODE_TAB, kVkTab, false},
    {SDL_SCANCODE_SPACE, kVkSpace, false},
    {SDL_SCANCODE_MINUS, kVkOemMinus, false},
    {SDL_SCANCODE_EQUALS, kVkOemPlus, false},
    {SDL_SCANCODE_LEFTBRACKET, kVkOem4, false},
    {SDL_SCANCODE_RIGHTBRACKET, kVkOem6, false},
    {SDL_SCANCODE_BACKSLASH, kVkOem5, false},
    {SDL_SCANCODE_NONUSHASH, kVkOem5, false},
    {SDL_SCANCODE_SEMICOLON, kVkOem1, false},
    {SDL_SCANCODE_APOSTROPHE, kVkOem7, false},
    {SDL_SCANCODE_GRAVE, kVkOem3, false},
    {SDL_SCANCODE_COMMA, kVkOemComma, false},
    {SDL_SCANCODE_PERIOD, kVkOemPeriod, false},
    {SDL_SCANCODE_SLASH, kVkOem2, false},
    {SDL_SCANCODE_NONUSBACKSLASH, kVkOem102, false},
    {SDL_SCANCODE_CAPSLOCK, kVkCapital, false},
    {SDL_SCANCODE_PRINTSCREEN, kVkSnapshot, true},
    {SDL_SCANCODE_SCROLLLOCK, kVkScroll, false},
    {SDL_SCANCODE_PAUSE, kVkPause, false},
    {SDL_SCANCODE_INSERT, kVkInsert, true},
    {SDL_SCANCODE_HOME, kVkHome, true},
    {SDL_SCANCODE_PAGEUP, kVkPrior, true},
    {SDL_SCANCODE_DELETE, kVkDelete, true},
    {SDL_SCANCODE_END, kVkEnd, true},
    {SDL_SCANCODE_PAGEDOWN, kVkNext, true},
    {SDL_SCANCODE_RIGHT, kVkRight, true},
    {SDL_SCANCODE_LEFT, kVkLeft, true},
    {SDL_SCANCODE_DOWN, kVkDown, true},
    {SDL_SCANCODE_UP, kVkUp, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock, true},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide, true},
    {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply, false},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract, false},
    {SDL_SCANCODE_KP_PLUS, kVkAdd, false},
    {SDL_SCANCODE_KP_ENTER, kVkReturn, true},
    {SDL_SCANCODE_APPLICATION, kVkApps, true},
    {SDL_SCANCODE_MENU, kVkApps, true},
    {SDL_SCANCODE_HELP, kVkHelp, false},
    {SDL_SCANCODE_SELECT, kVkSelect, false},
    {SDL_SCANCODE_EXECUTE, kVkExecute, false},
    {SDL_SCANCODE_SLEEP, kVkSleep, false},
    {SDL_SCANCODE_MUTE, kVkVolumeMute, true},
    {SDL_SCANCODE_VOLUMEDOWN, kVkVolumeDown, true},
    {SDL_SCANCODE_VOLUMEUP, kVkVolumeUp, true},
    {SDL_SCANCODE_AUDIONEXT, kVkMediaNext, true},
    {SDL_SCANCODE_AUDIOPREV, kVkMediaPrev, true},
    {SDL_SCANCODE_AUDIOSTOP, kVkMediaStop, true},
    {SDL_SCANCODE_AUDIOPLAY, kVkMediaPlay, true},
    {SDL_SCANCODE_KP_COMMA, kVkSeparator, false},
    // The key message names the modifier, not the side; the side shows in `extended`.
    {SDL_SCANCODE_LCTRL, kVkControl, false},
    {SDL_SCANCODE_RCTRL, kVkControl, true},
    {SDL_SCANCODE_LSHIFT, kVkShift, false},
    {SDL_SCANCODE_RSHIFT, kVkShift, false},
    {SDL_SCANCODE_LALT, kVkAlt, false},
    {SDL_SCANCODE_RALT, kVkAlt, true},
    {SDL_SCANCODE_LGUI, kVkLWin, true},
    {SDL_SCANCODE_RGUI, kVkRWin, true},
};

// Keypad digits and point: (digit code, navigation code when Num Lock is off).
struct SKeypad
{
    SDL_Scancode scancode;
    int digit;
    // Same codes as the separate navigation keys, but SdlKeys_Translate reports these with
    // extended false and those with true, which keeps the two groups apart.
    int navigation;
};

// These keys must stay out of kSingles: this table is searched first, so a row there would never
// be reached.
constexpr SKeypad kKeypad[] = {
    {SDL_SCANCODE_KP_0, kVkNumpad0 + 0, kVkInsert},  {SDL_SCANCODE_KP_1, kVkNumpad0 + 1, kVkEnd},
    {SDL_SCANCODE_KP_2, kVkNumpad0 + 2, kVkDown},    {SDL_SCANCODE_KP_3, kVkNumpad0 + 3, kVkNext},
    {SDL_SCANCODE_KP_4, kVkNumpad0 + 4, kVkLeft},    {SDL_SCANCODE_KP_5, kVkNumpad0 + 5, kVkClear},
    {SDL_SCANCODE_KP_6, kVkNumpad0 + 6, kVkRight},   {SDL_SCANCODE_KP_7, kVkNumpad0 + 7, kVkHome},
    {SDL_SCANCODE_KP_8, kVkNumpad0 + 8, kVkUp},      {SDL_SCANCODE_KP_9, kVkNumpad0 + 9, kVkPrior},
    {SDL_SCANCODE_KP_PERIOD, kVkDecimal, kVkDelete},
};

} // namespace

// Searches the three tables in turn and returns code 0 for a key in none of them, which
// TranslateKey takes as the sign to drop the event. numLock matters only for the keypad table.
SSdlKey SdlKeys_Translate(SDL_Scancode scancode, bool numLock)
{
    // The distance into the run is added to its first code: D is 3 scancodes after A, so it gives
    // kVkA + 3.
    for (const SRange& r : kRanges)
        if (scancode >= r.first && scancode <= r.last) return {r.vk + (scancode - r.first), false};
    for (const SKeypad& k : kKeypad)
        if (k.scancode == scancode) return {numLock ? k.digit : k.navigation, false};
    for (const SSingle& s : kSingles)
        if (s.scancode == scancode) return {s.vk, s.extended};
    return {0, false};
}

// The reverse lookup, built on SdlKeys_Translate so that both directions use the same tables.
// numLock must match the state wanted: kVkNumpad0 + 3 is found only with it on, and kVkClear only
// with it off.
SDL_Scancode SdlKeys_ToScancode(int vk, bool numLock)
{
    struct SSide
    {
        int vk;
        SDL_Scancode scancode;
    };
    // Left and right codes need their own table, since SdlKeys_Translate reports just the common
    // modifier code and the search below would not find them.
    static constexpr SSide kSides[] = {
        {kVkLShift, SDL_SCANCODE_LSHIFT},  {kVkRShift, SDL_SCANCODE_RSHIFT},
        {kVkLControl, SDL_SCANCODE_LCTRL}, {kVkRControl, SDL_SCANCODE_RCTRL},
        {kVkLAlt, SDL_SCANCODE_LALT},      {kVkRAlt, SDL_SCANCODE_RALT},
    };
    for (const SSide& s : kSides)
        if (s.vk == vk) return s.scancode;
    // Scancodes are tried in ascending order and the first match wins, so a shared code resolves
    // to its lowest scancode: kVkReturn gives the main Enter, kVkControl the left Ctrl, and
    // kVkInsert the separate Insert key even with Num Lock off. Each call may walk the whole
    // scancode range.
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
        if (SdlKeys_Translate(SDL_Scancode(sc), numLock).vk == vk) return SDL_Scancode(sc);
    // Code 0 gives this result too, because the search matches it at scancode 0, which is
    // SDL_SCANCODE_UNKNOWN.
    return SDL_SCANCODE_UNKNOWN;
}
