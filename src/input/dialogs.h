// dialogs.h: the user dialogs of the input built-ins: the modal input query and question
// (the game waits for the answer) and the asynchronous input query, question, message and
// login, whose answers arrive as async event 63 ("Dialog"). Asynchronous requests wait in a
// queue, oldest first; only the oldest is shown, and each answer's delivery opens the next.
// Dialogs are windows of our own (os_dialog_window.h). Without a display, under "-headless",
// or when no window can be made, each dialog answers at once as if its default button had
// been pressed: the input query with its default, the question Yes, the message OK, the
// login with the given name and password. Passwords are never logged.
// Main thread only.
#pragma once

#include "os/os_dialog_window.h"

#include <cstdint>
#include <initializer_list>
#include <string>

constexpr int32_t kEventAsyncDialog = 63;

enum EDialogKind : int32_t
{
    kDialogInputQuery = 0,
    kDialogQuestion = 1,
    kDialogMessage = 2,
    kDialogLogin = 3,
};

// Control numbers of the dialogs.
constexpr int32_t kDialogOk = 1, kDialogCancel = 2, kDialogQueryEdit = 1061, kDialogQueryPrompt = 1055;
constexpr int32_t kDialogYes = 1066, kDialogNo = 1067, kDialogQuestionText = 1068;
constexpr int32_t kDialogMessageText = 1084, kDialogUserName = 1070, kDialogPassword = 1062;

// Yes (the default) or No under the caption; 1 for Yes, 0 for No.
int Dialog_Question(const char* caption, const char* text);
// A text typed after the prompt, starting from `defaultText`: true and the text in *answer
// after OK, false after Cancel.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer);

// Queue an asynchronous dialog; the request id its event will carry.
int32_t Dialog_QueueInputQuery(const char* caption, const char* prompt, const char* defaultText);
int32_t Dialog_QueueQuestion(const char* caption, const char* text);
int32_t Dialog_QueueMessage(const char* caption, const char* text);
int32_t Dialog_QueueLogin(const char* userName, const char* password);
// Opens the oldest queued request's dialog, unless it is already open or answered.
void Dialog_ShowNext();
// Takes the request out of the queue, then shows the next.
void Dialog_Remove(int32_t id);
// Completes the request of that id with a result status and answer; nothing when no
// request has the id.
void Dialog_PostResult(int32_t id, int32_t status, const std::string& answer);
// Completes a login: `text` is the user name, "#" and the password; the user name's length
// in bytes gives the status (length + 1, or 0 for an empty name).
void Dialog_PostLogin(int32_t id, int32_t userNameLength, const std::string& text);

// Grows the text control to the lines of `text` (one per line feed, plus the wrapped lines
// of the last piece and one more) and the dialog with it, moving the listed controls down
// (or up) by the same amount.
void Dialog_FitText(SOsDialogLayout* dialog, const char* text, int32_t textControl,
                    std::initializer_list<int32_t> moved);
// The dialog of that kind as it opens: its controls in pixels of the dialog font, texts in
// place, fitted to its text.
SOsDialogLayout Dialog_Layout(int32_t kind, const char* caption, const char* text, const char* defaultText,
                              const char* defaultPassword);

// The decimal number at the start of a text (white space skipped; sign, digits, point and
// exponent); 0 when the text does not start with one.
double Dialog_LeadingNumber(const std::string& text);

// What a dialog shows, and how it was answered.
struct SDialogPrompt
{
    int32_t kind;
    int32_t id; // -1 for a modal dialog
    std::string caption, text, defaultText, defaultPassword;
};
struct SDialogReply
{
    bool accepted; // OK or Yes; false for Cancel, No or closing the window
    std::string text, password;
};
// Answers dialogs in place of their windows (tests); null goes back to the windows.
using DialogProvider = SDialogReply (*)(const SDialogPrompt& prompt);
void Dialog_SetProvider(DialogProvider provider);
