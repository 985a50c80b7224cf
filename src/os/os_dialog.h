// os_dialog.h: the message box of fatal errors and show_message, and the runtime-error box.
// Without a display (or when the caller forbids a window) the text goes to standard error,
// so a headless run or a test never waits on a box nobody can close.
#pragma once

// Whether a display is named to show dialogs on.
bool OsDialog_HasDisplay();

// Shows `text` (UTF-8) under `title` (UTF-8) with one OK button and returns when it is
// closed. With `windowAllowed` false, or when no display can be reached, it writes
// "title: text" to standard error instead.
void OsDialog_ShowMessage(const char* title, const char* text, bool windowAllowed);

// The runtime-error box: `text` (UTF-8) under `title` with the buttons Abort, Ignore (only
// when `canIgnore`) and Copy. Copy puts the text on the clipboard and shows the box again.
// Returns true when closed with Abort. Without a display the text goes to standard error
// and the answer is Abort exactly when ignoring is not allowed.
bool OsDialog_ShowErrorBox(const char* title, const char* text, bool canIgnore);
