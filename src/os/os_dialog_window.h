// os_dialog_window.h: small dialog windows of our own: a window beside the game's, drawn in
// software, holding labels, edit fields (one may be masked), push buttons and a list, in the
// desktop's sans-serif face at 8 points. The caller lays the controls out in pixels; the
// window reports what the user does through a callback, on the main thread: while a dialog
// is modal, from OsDialogWindow_Pump; while it is modeless, from the game window's event
// pump, which hands every event of a dialog window to it.
// Keys: Enter presses the default button, Escape and the window's close button cancel, Tab
// moves the focus; typing comes from the desktop's text input. An edit holds at most 4096
// UTF-16 units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class EOsDialogControl : uint8_t
{
    Label,
    CentredLabel,
    Edit,
    Password, // an edit that shows a mask in place of each character
    Button,
    DefaultButton,
    List,
};

struct SOsDialogControl
{
    int32_t id = 0;
    EOsDialogControl kind = EOsDialogControl::Label;
    int x = 0, y = 0, width = 0, height = 0; // client pixels
    std::string text;                        // UTF-8; labels wrap at words
    std::vector<std::string> items;          // lists
};

struct SOsDialogLayout
{
    std::string title;
    int width = 0, height = 0; // client pixels
    std::vector<SOsDialogControl> controls;
};

enum class EOsDialogAction : uint8_t
{
    Pressed,   // a button (control id)
    Cancelled, // Escape or the close button
    Selected,  // a list item became the selection (control id, item)
    Activated, // a list item was double-clicked, or Enter pressed on it (control id, item)
};

struct SOsDialogWindow;
// Called on the main thread; it may close the window.
using OsDialogCallback = void (*)(void* user, EOsDialogAction action, int32_t control, int32_t item);

// The dialog font's average character width and line height in pixels; false when no font
// is installed.
bool OsDialogFont_Metrics(int* averageWidth, int* lineHeight);
// The height in pixels of a text drawn in a box `width` pixels wide: one line per line
// feed, and with `wrap`, lines broken at spaces where they pass the width.
int OsDialogFont_TextHeight(const char* text, int width, bool wrap);

// Whether a dialog window can be shown: a display and the dialog font are there.
bool OsDialogWindow_Available();
// Shows the dialog, raised and given the keyboard focus; null when no window can be made.
SOsDialogWindow* OsDialogWindow_Open(const SOsDialogLayout& layout, OsDialogCallback callback, void* user);
// Closes and destroys the window; the texts it held are wiped first.
void OsDialogWindow_Close(SOsDialogWindow* window);
std::string OsDialogWindow_GetText(SOsDialogWindow* window, int32_t control);
void OsDialogWindow_SetText(SOsDialogWindow* window, int32_t control, const char* text);
// A list's items; the selection is cleared.
void OsDialogWindow_SetItems(SOsDialogWindow* window, int32_t control, const std::vector<std::string>& items);
// Waits up to `timeoutMs` for events and handles every one there is: dialog windows' events
// reach their dialogs, the game window's are kept for its own pump. True when the desktop
// asked the program to quit meanwhile (the game window hears of it too).
bool OsDialogWindow_Pump(int timeoutMs);
