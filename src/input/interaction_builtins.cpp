// interaction_builtins.cpp: see interaction_builtins.h. The queries read the input state's
// current copy. The clears pump the window's pending messages first, so a key or button
// message already queued cannot set the state again after it was cleared.
#include "input/interaction_builtins.h"

#include "extension/file_dialogs.h"
#include "input/dialogs.h"
#include "input/gesture.h"
#include "input/input_lifecycle.h"
#include "input/input_state.h"
#include "input/io_clear.h"
#include "net/allowed_paths.h"
#include "os/os_keyboard.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "runtime/gen8.h"
#include "runtime/high_score.h"
#include "runtime/window_services.h"
#include "value/rvalue.h"
#include "value/value_print.h"
#include "vm/argument_readers.h"
#include "vm/debug_network_interface.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cstring>
#include <string>

namespace {

// Implements the script functions for dialogs, keyboard, mouse and input clearing, and registers
// them by name. Handlers read their arguments from args and leave an answer, if they have one, in
// result. The key and button queries share two templates that add the any and none cases to a
// single check. The modal dialogs turn their arguments into text first, then wait in the dialog
// call, and clear the input afterwards.
constexpr int32_t kFirstDirectKey = 8, kLastDirectKey = 254;

void SetFlag(RValue& result, bool value)
{
    RValue_SetReal(&result, value ? 1.0 : 0.0);
}

// The text form of a value, as show_message prints it.
std::string PrintedText(const RValue* value)
{
    char* buffer = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    RValue_PrintToBuffer(buffer, cursor, capacity, value);
    // The length comes from the cursor, not from a terminator, and a buffer that is still null
    // gives an empty string.
    std::string text(buffer != nullptr ? buffer : "", buffer != nullptr ? size_t(cursor - buffer) : 0);
    MemoryManager::Free(buffer);
    return text;
}

// Key 0: no key held; 1: any key held; 2..255: that key; other keys false.
template <bool (*Check)(int32_t)> bool KeyboardCheck(int32_t key)
{
    // The scan covers all 256 entries and stops at the first hit. With IO_KeyCheckPressed and one
    // key just pressed, key 1 gives true and key 0 false; with nothing pressed it is the other way
    // round.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < kIOKeyCount && !any; ++k)
            any = Check(k);
        return key == 1 ? any : !any;
    }
    return Check(key);
}

template <bool (*Check)(int32_t, int32_t)> bool MouseCheck(int32_t button, int32_t device)
{
    // The mouse uses -1 for any button and 0 for none, where the keyboard uses 1 and 0. A device
    // out of range fails every check, so -1 gives false and 0 gives true.
    if (button == -1 || button == 0) {
        bool any = false;
        for (int32_t b = 1; b <= kIOButtonCount && !any; ++b)
            any = Check(b, device);
        return button == -1 ? any : !any;
    }
    return Check(button, device);
}

// A modal dialog blocks the game thread; an attached debugger is served meanwhile by a
// thread of its own, and sees the message and question boxes as events.
struct SDialogDebuggerHold
{
    // The connection is sampled once. The destructor goes by this value, so a debugger that
    // connects or drops during the dialog cannot leave a started thread without its stop or cause
    // a stop without a start.
    explicit SDialogDebuggerHold(bool logged) : active(Debug_IsConnected())
    {
        if (!active) return;
        // Sent before the thread starts, and only if the caller asked for it: the text input
        // dialogs pass false.
        if (logged && Debug_EventsWanted()) Debug_LogEvent(kDebugEventUser, "Show modal dialog");
        Debug_StartThread();
    }
    ~SDialogDebuggerHold()
    {
        if (active) Debug_StopThread();
    }
    bool active;
};

void F_ShowMessage(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = PrintedText(&args[0]);
    {
        // The inner block ends the hold as soon as the dialog returns, so the debugger's thread is
        // stopped before this thread goes on to clear the input.
        SDialogDebuggerHold hold(true);
        ShowMessage(text.c_str());
    }
    // Clearing before the dialog would miss the keys and clicks that arrive while it is open.
    IO_Clear();
}

void F_ShowQuestion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = PrintedText(&args[0]);
    int answer = 0;
    {
        SDialogDebuggerHold hold(true);
        answer = Dialog_Question(Window_GetCaption(), text.c_str());
    }
    IO_Clear();
    RValue_SetReal(&result, answer);
}

void F_ShowMessageAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = PrintedText(&args[0]);
    // The script gets the number Dialog_QueueMessage returns, not an answer.
    RValue_SetReal(&result, Dialog_QueueMessage(Window_GetCaption(), text.c_str()));
    IO_Clear();
}

void F_ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = PrintedText(&args[0]);
    RValue_SetReal(&result, Dialog_QueueQuestion(Window_GetCaption(), text.c_str()));
    IO_Clear();
}

void F_ShowError(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const std::string text = KVGetString(args, 0);
    KVGetBool(args, 1); // abort or not, the error is raised
    // The message goes in as the argument of "%s", so a percent sign in it is printed and not read
    // as a format.
    KVError("%s", text.c_str());
    // Only reached when the error was suppressed.
    if (Debug_EventsWanted()) Debug_LogEvent(kDebugEventUser, "Show error");
}

void F_ShowInfo(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_DebugConsole->Output("show_info(str) not supported\n");
    IO_Clear();
}

void F_LoadInfo(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_DebugConsole->Output("load_info(str) not supported\n");
    RValue_SetReal(&result, 0.0);
}

// Prompt and default of the two input dialogs; true after OK with the typed text.
bool AskInput(RValue* args, std::string* answer)
{
    const std::string prompt = KVGetString(args, 0);
    // The default is printed rather than read as a string, so a number passed to get_integer
    // appears as its text.
    const std::string defaultText = PrintedText(&args[1]);
    SDialogDebuggerHold hold(false);
    return Dialog_InputQuery(Window_GetCaption(), prompt.c_str(), defaultText.c_str(), answer);
}

void F_GetInteger(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string answer;
    const bool ok = AskInput(args, &answer);
    IO_Clear();
    // After a cancel the result is not written here.
    if (ok) RValue_SetReal(&result, Dialog_LeadingNumber(answer));
}

void F_GetString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string answer;
    const bool ok = AskInput(args, &answer);
    IO_Clear();
    // Cancel passes null, while OK with an empty field passes an empty string.
    RValue_SetString(&result, ok ? answer.c_str() : nullptr);
}

// get_integer_async and get_string_async: both events carry the text and its number.
void F_GetInputAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string prompt = KVGetString(args, 0);
    const std::string defaultText = PrintedText(&args[1]);
    RValue_SetReal(&result, Dialog_QueueInputQuery(Window_GetCaption(), prompt.c_str(), defaultText.c_str()));
}

void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string user = KVGetString(args, 0);
    std::string password = KVGetString(args, 1);
    RValue_SetReal(&result, Dialog_QueueLogin(user.c_str(), password.c_str()));
    // Wipes the local copy once the queue call has been made. explicit_bzero is used because a
    // compiler may drop a memset on memory that is about to be released.
    explicit_bzero(password.data(), password.size());
}

using FileDialog = bool (*)(const char*, const char*, const char*, const char*, std::string*);

// A chosen path is allowed from then on: for reading after an open dialog, for writing
// after a save dialog.
void AskFile(RValue& result, RValue* args, bool withFolder, FileDialog dialog, AllowedPathList** allowed)
{
    const std::string filter = KVGetString(args, 0);
    const std::string fileName = KVGetString(args, 1);
    std::string folder, title;
    // Only the _ext functions are registered with four arguments; the other two have no args[2] or
    // args[3] to read. The dialog then gets null for both folder and title.
    if (withFolder) {
        folder = KVGetString(args, 2);
        title = KVGetString(args, 3);
    }
    std::string path;
    if (dialog(filter.c_str(), fileName.c_str(), withFolder ? folder.c_str() : nullptr,
               withFolder ? title.c_str() : nullptr, &path)) {
        // The path joins the list before the script gets it, so it is already there when the
        // script first uses it. A cancelled dialog adds nothing.
        LoadSave_AddPathToList(allowed, path.c_str(), false);
        RValue_SetString(&result, path.c_str());
    } else {
        RValue_SetString(&result, nullptr);
    }
    IO_Clear();
}

void F_GetOpenFilename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The open dialogs extend the bundle list and the save dialogs the save list; swapping them
    // would allow a chosen path for the wrong use.
    AskFile(result, args, false, Dialog_GetOpenFileName, &g_BundleAllowedList);
}

void F_GetSaveFilename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AskFile(result, args, false, Dialog_GetSaveFileName, &g_SaveAllowedList);
}

void F_GetOpenFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AskFile(result, args, true, Dialog_GetOpenFileName, &g_BundleAllowedList);
}

void F_GetSaveFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AskFile(result, args, true, Dialog_GetSaveFileName, &g_SaveAllowedList);
}

void F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetFlag(result, OsKeyboard_NumLockOn());
}

// This system lets no program switch Num Lock for the whole desktop.
void F_KeyboardSetNumlock(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    KVGetBool(args, 0);
}

void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Hands the key to the system keyboard code and does not write the input state here. The
    // second argument is true for a press and false for a release.
    OsKeyboard_PostKey(KVGetInt32(args, 0), true);
}

void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    OsKeyboard_PostKey(KVGetInt32(args, 0), false);
}

void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Read in a statement of its own because C++ does not fix the order in which the arguments of
    // a call are evaluated; this way argument 0 is read before argument 1.
    const int32_t key = KVGetInt32(args, 0);
    IO_SetKeyMap(key, KVGetInt32(args, 1));
}

void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(&result, IO_GetKeyMap(KVGetInt32(args, 0)));
}

void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int, RValue*)
{
    IO_ResetKeyMap();
}

void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFlag(result, KeyboardCheck<IO_KeyCheck>(KVGetInt32(args, 0)));
}

void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFlag(result, KeyboardCheck<IO_KeyCheckPressed>(KVGetInt32(args, 0)));
}

void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFlag(result, KeyboardCheck<IO_KeyCheckReleased>(KVGetInt32(args, 0)));
}

// The keyboard as it is now, not as the step saw it; only while the window has the focus.
void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t key = KVGetInt32(args, 0);
    // Key 1 means any key from 8 to 254. Key 0 has no special meaning here, unlike in
    // keyboard_check: it is passed on as a plain key.
    SetFlag(result,
            key == 1 ? OsKeyboard_IsAnyKeyDown(kFirstDirectKey, kLastDirectKey) : OsKeyboard_IsKeyDown(key));
}

void F_MouseCheckButtonBuiltin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFlag(result, F_MouseCheckButton(KVGetInt32(args, 0), 0));
}

void F_MouseCheckButtonPressedBuiltin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFlag(result, F_MouseCheckButtonPressed(KVGetInt32(args, 0), 0));
}

void F_MouseCheckButtonReleasedBuiltin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFlag(result, F_MouseCheckButtonReleased(KVGetInt32(args, 0), 0));
}

void F_MouseWheelUp(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetFlag(result, IO_MouseWheelUp(0));
}

void F_MouseWheelDown(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetFlag(result, IO_MouseWheelDown(0));
}

// This system shows no on-screen keyboard.
void F_KeyboardVirtualShow(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

void F_KeyboardVirtualHide(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

void F_KeyboardVirtualStatus(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

void F_KeyboardVirtualHeight(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

void F_KeyboardClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t key = KVGetInt32(args, 0);
    Platform_ProcessMessages();
    // The key is taken literally: 0 and 1 clear just those table entries and do not stand for none
    // and any. The last key and the typed text stay.
    IO_ClearKey(key);
}

void F_MouseClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t button = KVGetInt32(args, 0);
    Platform_ProcessMessages();
    // -1 clears buttons 1 to 5. Another number goes through as it is, and IO_ClearMouseButton
    // ignores it when it is outside 1..5. The wheel flags and the last button are kept either way.
    if (button != -1) {
        IO_ClearMouseButton(button, 0);
        return;
    }
    for (int32_t b = 1; b <= kIOButtonCount; ++b)
        IO_ClearMouseButton(b, 0);
}

void F_IoClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Platform_ProcessMessages();
    IO_Clear();
}

// Double clicks are not told apart here: the setting changes nothing.
void F_DeviceMouseDbclickEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc >= 1) KVGetBool(args, 0);
}

void F_BrowserInputCapture(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

} // namespace

// The device is a parameter here, so the same any and none rules serve touch contacts;
// mouse_check_button passes 0.
bool F_MouseCheckButton(int32_t button, int32_t device)
{
    return MouseCheck<IO_MouseButtonCheck>(button, device);
}

bool F_MouseCheckButtonPressed(int32_t button, int32_t device)
{
    return MouseCheck<IO_MouseButtonCheckPressed>(button, device);
}

bool F_MouseCheckButtonReleased(int32_t button, int32_t device)
{
    return MouseCheck<IO_MouseButtonCheckReleased>(button, device);
}

// The high-score table registers its own rows, draw_highscore among them.
void Interaction_RegisterBuiltins()
{
    // The dialogs above take their title from this caption, through Window_GetCaption.
    Window_SetCaption(g_GameHeader.hasDisplayName ? g_GameHeader.displayName.c_str() : "Made with Varnix");
    const bool version2 = g_GameHeader.majorVersion2;
    // The last number is the argument count. Handlers such as F_GetOpenFilenameExt index args
    // without testing argc, so the count must cover the highest index read: that one reaches
    // args[3] through AskFile and needs 4.
    Function_Add("show_message", F_ShowMessage, 1);
    Function_Add("show_question", F_ShowQuestion, 1);
    Function_Add("show_message_async", F_ShowMessageAsync, 1);
    Function_Add("show_question_async", F_ShowQuestionAsync, 1);
    Function_Add("show_error", F_ShowError, 2);
    Function_Add("show_info", F_ShowInfo, 0);
    Function_Add("load_info", F_LoadInfo, 1);
    HighScore_RegisterBuiltins();
    Function_Add("get_integer", F_GetInteger, 2);
    Function_Add("get_integer_async", F_GetInputAsync, 2);
    Function_Add("get_string", F_GetString, 2);
    Function_Add("get_string_async", F_GetInputAsync, 2);
    Function_Add("get_login_async", F_GetLoginAsync, 2);
    Function_Add("get_open_filename", F_GetOpenFilename, 2);
    Function_Add("get_save_filename", F_GetSaveFilename, 2);
    Function_Add("get_open_filename_ext", F_GetOpenFilenameExt, 4);
    Function_Add("get_save_filename_ext", F_GetSaveFilenameExt, 4);
    Function_Add("keyboard_get_numlock", F_KeyboardGetNumlock, 0);
    Function_Add("keyboard_set_numlock", F_KeyboardSetNumlock, 1);
    Function_Add("keyboard_key_press", F_KeyboardKeyPress, 1);
    Function_Add("keyboard_key_release", F_KeyboardKeyRelease, 1);
    Function_Add("keyboard_set_map", F_KeyboardSetMap, 2);
    Function_Add("keyboard_get_map", F_KeyboardGetMap, 1);
    Function_Add("keyboard_unset_map", F_KeyboardUnsetMap, 0);
    Function_Add("keyboard_check", F_KeyboardCheck, 1);
    Function_Add("keyboard_check_pressed", F_KeyboardCheckPressed, 1);
    Function_Add("keyboard_check_released", F_KeyboardCheckReleased, 1);
    Function_Add("keyboard_check_direct", F_KeyboardCheckDirect, 1);
    Function_Add("mouse_check_button", F_MouseCheckButtonBuiltin, 1);
    Function_Add("mouse_check_button_pressed", F_MouseCheckButtonPressedBuiltin, 1);
    Function_Add("mouse_check_button_released", F_MouseCheckButtonReleasedBuiltin, 1);
    Function_Add("mouse_wheel_up", F_MouseWheelUp, 0);
    Function_Add("mouse_wheel_down", F_MouseWheelDown, 0);
    // Without the version flag these four names are not registered here, and the gesture functions
    // below are skipped too.
    if (version2) {
        Function_Add("keyboard_virtual_show", F_KeyboardVirtualShow, 4);
        Function_Add("keyboard_virtual_hide", F_KeyboardVirtualHide, 0);
        Function_Add("keyboard_virtual_status", F_KeyboardVirtualStatus, 0);
        Function_Add("keyboard_virtual_height", F_KeyboardVirtualHeight, 0);
    }
    Function_Add("keyboard_clear", F_KeyboardClear, 1);
    Function_Add("mouse_clear", F_MouseClear, 1);
    Function_Add("io_clear", F_IoClear, 0);
    Function_Add("device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0);
    Function_Add("browser_input_capture", F_BrowserInputCapture, 1);
    if (version2) Gesture_RegisterBuiltins();
}
