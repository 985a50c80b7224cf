// os_keys.h: the engine's virtual-key codes. Games compare vk_* values against these
// numbers, so they keep the values the engine has always used; letters and digits are
// their upper-case ASCII codes.
#pragma once

// Fixes the number of each named key at compile time, with no state or logic; where keys form a
// run, some constants name just its start and the others are reached by adding to it.
constexpr int kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04;
constexpr int kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D;
constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkAlt = 0x12, kVkPause = 0x13;
constexpr int kVkCapital = 0x14, kVkEscape = 0x1B, kVkSpace = 0x20;
constexpr int kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24;
constexpr int kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
constexpr int kVkSelect = 0x29, kVkPrint = 0x2A, kVkExecute = 0x2B, kVkSnapshot = 0x2C;
constexpr int kVkInsert = 0x2D, kVkDelete = 0x2E, kVkHelp = 0x2F;
// Starts of two runs: digit 7 is kVk0 + 7 = 0x37, and letter C is kVkA + 2 = 0x43.
constexpr int kVk0 = 0x30, kVkA = 0x41;
constexpr int kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D, kVkSleep = 0x5F;
// Keypad digits count up from kVkNumpad0, so 9 is 0x69, just below kVkMultiply.
constexpr int kVkNumpad0 = 0x60, kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSeparator = 0x6C;
constexpr int kVkSubtract = 0x6D, kVkDecimal = 0x6E, kVkDivide = 0x6F;
// F5 is kVkF1 + 4 = 0x74; kVkF13 is kVkF1 + 12 = 0x7C.
constexpr int kVkF1 = 0x70, kVkF4 = 0x73, kVkF13 = 0x7C;
constexpr int kVkNumLock = 0x90, kVkScroll = 0x91;
// Sided codes differ from kVkShift and kVkControl: 0xA0 does not equal 0x10.
constexpr int kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3;
constexpr int kVkLAlt = 0xA4, kVkRAlt = 0xA5;
constexpr int kVkVolumeMute = 0xAD, kVkVolumeDown = 0xAE, kVkVolumeUp = 0xAF;
constexpr int kVkMediaNext = 0xB0, kVkMediaPrev = 0xB1, kVkMediaStop = 0xB2, kVkMediaPlay = 0xB3;
constexpr int kVkOem1 = 0xBA, kVkOemPlus = 0xBB, kVkOemComma = 0xBC, kVkOemMinus = 0xBD;
constexpr int kVkOemPeriod = 0xBE, kVkOem2 = 0xBF, kVkOem3 = 0xC0, kVkOem4 = 0xDB;
constexpr int kVkOem5 = 0xDC, kVkOem6 = 0xDD, kVkOem7 = 0xDE, kVkOem102 = 0xE2;
