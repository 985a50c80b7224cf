// event_names.cpp: see event_names.h.
#include "runtime/event_names.h"

#include "runtime/event.h"
#include "runtime/object_resource.h"

#include <cstdio>

namespace {

// Turns an event's type and number into the text that error reports show. Event_GetName switches
// on the type and, for key, mouse, other and async events, asks the matching sub-name function,
// which searches a constant table by number. Only Event_GetName and Event_GetKeyName format into a
// static buffer, one each, so a caller that keeps such a text must copy it before calling the same
// function again. The remaining functions hand out string literals. A number that has no name
// still gives a printable placeholder and never null.
struct SNamed
{
    int32_t number;
    const char* name;
};

// Names with gaps between them: found by number, "<unknown>" for the gaps.
const char* FindName(const SNamed* table, size_t count, int32_t number)
{
    // A linear search, so the rows need no order and gaps cost nothing; if a number appeared
    // twice, the first row would win.
    for (size_t i = 0; i < count; ++i)
        if (table[i].number == number) return table[i].name;
    return "<unknown>";
}

// Digits, letters, keypad digits and function keys have no rows here because Event_GetKeyName
// formats those ranges before it looks in this table.
constexpr SNamed kKeyNames[] = {
    {0, "<no key>"},   {1, "<any key>"},    {8, "<Backspace>"}, {9, "<Tab>"},      {13, "<Enter>"},
    {16, "<Shift>"},   {17, "<Ctrl>"},      {18, "<Alt>"},      {27, "<Escape>"},  {32, "<Space>"},
    {33, "<Page Up>"}, {34, "<Page Down>"}, {35, "<End>"},      {36, "<Home>"},    {37, "<Left>"},
    {38, "<Up>"},      {39, "<Right>"},     {40, "<Down>"},     {45, "<Insert>"},  {46, "<Delete>"},
    {106, "Keypad *"}, {107, "Keypad +"},   {109, "Keypad -"},  {110, "Keypad ."}, {111, "Keypad /"},
};

constexpr SNamed kMouseNames[] = {
    {0, "Left Button"},           {1, "Right Button"},
    {2, "Middle Button"},         {3, "No Button"},
    {4, "Left Pressed"},          {5, "Right Pressed"},
    {6, "Middle Pressed"},        {7, "Left Released"},
    {8, "Right Released"},        {9, "Middle Released"},
    {10, "Mouse Enter"},          {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},      {17, "Joystick 1 Right"},
    {18, "Joystick 1 Up"},        {19, "Joystick 1 Down"},
    {21, "Joystick 1 Button 1"},  {22, "Joystick 1 Button 2"},
    {23, "Joystick 1 Button 3"},  {24, "Joystick 1 Button 4"},
    {25, "Joystick 1 Button 5"},  {26, "Joystick 1 Button 6"},
    {27, "Joystick 1 Button 7"},  {28, "Joystick 1 Button 8"},
    {31, "Joystick 2 Left"},      {32, "Joystick 2 Right"},
    {33, "Joystick 2 Up"},        {34, "Joystick 2 Down"},
    {36, "Joystick 2 Button 1"},  {37, "Joystick 2 Button 2"},
    {38, "Joystick 2 Button 3"},  {39, "Joystick 2 Button 4"},
    {40, "Joystick 2 Button 5"},  {41, "Joystick 2 Button 6"},
    {42, "Joystick 2 Button 7"},  {43, "Joystick 2 Button 8"},
    {50, "Glob Left Button"},     {51, "Glob Right Button"},
    {52, "Glob Middle Button"},   {53, "Glob Left Pressed"},
    {54, "Glob Right Pressed"},   {55, "Glob Middle Pressed"},
    {56, "Glob Left Released"},   {57, "Glob Right Released"},
    {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"},
    {61, "Mouse Wheel Down"},
};

// Holds only numbers below 60; Event_GetName sends the higher ones to kAsyncNames, so a row added
// here from 60 up would not show in its texts.
constexpr SNamed kOtherNames[] = {
    {0, "Outside Room"},     {1, "Intersect Boundary"}, {2, "Game Start"},       {3, "Game End"},
    {4, "Room Start"},       {5, "Room End"},           {6, "No More Lives"},    {7, "Animation End"},
    {8, "End Of Path"},      {9, "No More Health"},     {10, "User Defined 0"},  {11, "User Defined 1"},
    {12, "User Defined 2"},  {13, "User Defined 3"},    {14, "User Defined 4"},  {15, "User Defined 5"},
    {16, "User Defined 6"},  {17, "User Defined 7"},    {18, "User Defined 8"},  {19, "User Defined 9"},
    {20, "User Defined 10"}, {21, "User Defined 11"},   {22, "User Defined 12"}, {23, "User Defined 13"},
    {24, "User Defined 14"}, {25, "User Defined 15"},   {30, "Close Button"},    {40, "Outside View 0"},
    {41, "Outside View 1"},  {42, "Outside View 2"},    {43, "Outside View 3"},  {44, "Outside View 4"},
    {45, "Outside View 5"},  {46, "Outside View 6"},    {47, "Outside View 7"},  {50, "Boundary View 0"},
    {51, "Boundary View 1"}, {52, "Boundary View 2"},   {53, "Boundary View 3"}, {54, "Boundary View 4"},
    {55, "Boundary View 5"}, {56, "Boundary View 6"},   {57, "Boundary View 7"}, {58, "Animation Update"},
};

constexpr SNamed kAsyncNames[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"},    {62, "HTTP"},           {63, "Dialog"},       {66, "IAP"},
    {67, "Cloud"},        {68, "Networking"},      {69, "Steam"},          {70, "Social"},       {71, "Push"},
    {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"}, {75, "System Event"},
};

// Takes the row count from the array type, so a table can grow without a count to update; it
// accepts a real array, not a pointer.
template <size_t N> const char* Named(const SNamed (&table)[N], int32_t number)
{
    return FindName(table, N, number);
}

} // namespace

const char* Event_GetKeyName(int32_t key)
{
    // Also receives the table names, so every result of this function shares the one buffer and is
    // overwritten by the next call.
    static char name[64];
    // The ranges do not overlap, and the subtractions turn a code into its label: 65 gives
    // "A-key", 101 gives "Keypad-5", 123 gives "F12". Other codes, negative ones included, fall
    // through to the table, where 108 gives "<unknown>".
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        std::snprintf(name, sizeof name, "%c-key", char(key));
    else if (key >= 96 && key <= 105)
        std::snprintf(name, sizeof name, "Keypad-%d", key - 96);
    else if (key >= 112 && key <= 123)
        std::snprintf(name, sizeof name, "F%d", key - 111);
    else
        std::snprintf(name, sizeof name, "%s", Named(kKeyNames, key));
    return name;
}

const char* Event_GetMouseName(int32_t number)
{
    return Named(kMouseNames, number);
}

const char* Event_GetOtherName(int32_t number)
{
    return Named(kOtherNames, number);
}

const char* Event_GetAsyncName(int32_t number)
{
    return Named(kAsyncNames, number);
}

const char* Event_GetName(int32_t type, int32_t number)
{
    // Separate from the key name's buffer, which is read while this one is written. Types with a
    // fixed text return a literal and leave the previous contents alone.
    static char name[512];
    switch (type) {
    case EVENT_CREATE:
        return "Create Event";
    case EVENT_DESTROY:
        return "Destroy Event";
    case EVENT_ALARM:
        std::snprintf(name, sizeof name, "Alarm Event for alarm %d", number);
        break;
    case EVENT_STEP:
        std::snprintf(name, sizeof name, " Step Event%d", number);
        break;
    case EVENT_COLLISION: {
        // For a collision the number is an object index. A null name becomes an empty text, since
        // passing null to %s is undefined; a very long name is cut to fit the buffer.
        const char* other = Object_GetName(number);
        std::snprintf(name, sizeof name, " Step Event%s", other != nullptr ? other : "");
        break;
    }
    case EVENT_KEYBOARD:
        // The key name brings its own wording: key 65 gives "Keyboard Event for A-key Key".
        std::snprintf(name, sizeof name, "Keyboard Event for %s Key", Event_GetKeyName(number));
        break;
    case EVENT_MOUSE:
        std::snprintf(name, sizeof name, "Mouse Event for %s", Event_GetMouseName(number));
        break;
    case EVENT_OTHER:
        // Asynchronous events share this type and start at 60: number 62 gives "Async Event:
        // HTTP", while 7 gives "Other Event: Animation End".
        if (number > 59)
            std::snprintf(name, sizeof name, "Async Event: %s", Event_GetAsyncName(number));
        else
            std::snprintf(name, sizeof name, "Other Event: %s", Event_GetOtherName(number));
        break;
    case EVENT_DRAW:
        return "Draw Event";
    case EVENT_KEYPRESS:
        std::snprintf(name, sizeof name, "Key Press Event for %s Key", Event_GetKeyName(number));
        break;
    case EVENT_KEYRELEASE:
        std::snprintf(name, sizeof name, "Key Release Event for %s Key", Event_GetKeyName(number));
        break;
    case EVENT_PRECREATE:
        return "PreCreate Event";
    default:
        return "<Unknown Event>";
    }
    return name;
}
