// main_window.cpp: window creation, the window procedure and the message pump.
// The pump turns each platform event into the message records the window procedure has
// always received (key messages carry virtual-key codes, the extended bit in lparam bit 24
// and the repeat bit in bit 30) and adds what the system's default handling would have
// made of them: Alt+F4 becomes WM_CLOSE and Alt+Enter the key-menu system command.
#include "runtime/main_window.h"

#include "extension/pause_event.h"
#include "gfx/graphics_device.h"
#include "input/input_lifecycle.h"
#include "input/input_state.h"
#include "input/window_input.h"
#include "os/os_keys.h"
#include "os/os_window.h"
#include "platform/console.h"
#include "runtime/command_line.h"
#include "runtime/gen8.h"
#include "runtime/launch_block.h"
#include "runtime/optn.h"
#include "runtime/run_timing.h"
#include "runtime/startup.h"
#include "runtime/window_services.h"

#include <cstring>
#include <thread>

// A used entry has the top bit of its state set, and a free one has state 0. Run_MainLoop copies
// the whole table into IO_TouchCopy at the start of each pass, before the tick, so the layout and
// size must match that copy.
STouchEntry g_TouchTable[kTouchEntries];

namespace {

// Both values are negative when read as int32_t. That sign is the in-use test in FindPointer and
// OnPointer, so a further live state would need the top bit too.
constexpr uint32_t kTouchDown = 0x80000003u, kTouchMoved = 0x80000002u;

// Window state that must outlast a single message. The style and restore fields mirror those of
// the shared block, while the rest matters to this process alone.
struct SWindowGlobals
{
    uint32_t style = 0, windowedStyle = 0, fullscreenStyle = kStyleFullScreen;
    int restoreWidth = 0, restoreHeight = 0; // windowed size to restore after full screen
    int headerWidth = 0, headerHeight = 0;
    int offsetX = 0, offsetY = 0;
    // Mouse buttons now held, as counted by MouseButton; the mouse stays captured while this is
    // above 0.
    int captureCount = 0;
    bool ignoreNextSize = true; // the size message of the creation is ignored
    bool inSizeMove = false;
    // Raised by Window_PostQuit and lowered by Window_PumpMessages, which turns it into the end of
    // the run.
    bool quitPosted = false;
    std::thread::id mainThread; // the thread that made the window pumps its messages
};

// A function-local static is built on first use, so the state is ready whatever order the
// program's globals are initialised in.
SWindowGlobals& W()
{
    static SWindowGlobals w;
    return w;
}

// Going through int16_t restores the sign: a low word of 0xFFFB reads back as -5. Positions left
// of or above the origin depend on this.
int16_t LowWord(int64_t v)
{
    return int16_t(uint16_t(uint64_t(v) & 0xFFFF));
}
int16_t HighWord(int64_t v)
{
    return int16_t(uint16_t((uint64_t(v) >> 16) & 0xFFFF));
}
// Packs two values as 16-bit halves for LowWord and HighWord to take apart: x = -5, y = 10 gives
// 0x000AFFFB. Only -32768 to 32767 survives the round trip.
int64_t MakeLParam(int x, int y)
{
    return int64_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16));
}

// Calls back into Window_Proc for Alt+F4. The recursion ends after one level because the close
// case there returns without coming here.
int64_t DefaultProc(uint32_t message, uint64_t wparam, int64_t lparam)
{
    if (message == kWmSysKeyDown && wparam == uint64_t(kVkF4)) Window_Proc(kWmClose, 0, 0);
    return 0;
}

// Reports the position held in the table entry, so the entry must be filled before the call; the
// entry's index serves as the touch device number.
void PointerMirror(int index, bool down)
{
    IO_OnContact(index, g_TouchTable[index].x, g_TouchTable[index].y, down);
}

// The state test matters as much as the id: a released entry keeps id 0 and would otherwise match
// a live pointer whose id is 0.
int FindPointer(int32_t id)
{
    for (int i = 0; i < kTouchEntries; i++)
        if (int32_t(g_TouchTable[i].state) < 0 && g_TouchTable[i].id == id) return i;
    return -1;
}

// A press claims the first free entry, and later moves and the release find it again by pointer
// id. The id is cut to 16 bits here just as DispatchPointer cuts it, so the two agree.
void OnPointer(uint32_t message, uint64_t wparam, int64_t lparam)
{
    int wx = 0, wy = 0;
    OsWindow_GetPosition(&wx, &wy);
    // With the window at (100, 50), a touch at client (20, 30) arrives as desktop (120, 80) and
    // becomes (20, 30) again.
    int x = LowWord(lparam) - wx, y = HighWord(lparam) - wy;
    int32_t id = int32_t(wparam & 0xFFFF);
    if (message == kWmPointerDown) {
        // Entry 0 is the mouse's (device 0): touches start at entry 1, so the first of them
        // is touch device 1 rather than lost under the mouse.
        for (int i = 1; i < kTouchEntries; i++) {
            if (int32_t(g_TouchTable[i].state) >= 0) {
                g_TouchTable[i] = {kTouchDown, x, y, 0, id};
                PointerMirror(i, true);
                return;
            }
        }
        return; // the table is full: this pointer is ignored
    }
    int i = FindPointer(id);
    // Covers the moves and the release of a pointer that found the table full when it went down.
    if (i < 0) return;
    // Stored before the kinds are told apart, so a release is reported at its own position and not
    // at that of the last move.
    g_TouchTable[i].x = x;
    g_TouchTable[i].y = y;
    if (message == kWmPointerUpdate) {
        g_TouchTable[i].state = kTouchMoved;
        PointerMirror(i, true);
    } else {
        PointerMirror(i, false);
        g_TouchTable[i].id = 0;
        g_TouchTable[i].state = 0;
    }
}

// Unpacks the bits that DispatchKey set in lparam. A press goes on with its extended and repeat
// flags, a release with the key code alone.
void KeyMessage(uint32_t message, uint64_t wparam, int64_t lparam)
{
    bool down = message == kWmKeyDown || message == kWmSysKeyDown;
    int key = int(wparam & 0xFF);
    bool extended = (lparam & (int64_t(1) << 24)) != 0;
    bool repeat = (lparam & (int64_t(1) << 30)) != 0;
    auto send = [down, extended, repeat](int k) {
        if (down)
            Window_OnKeyDown(k, extended, repeat);
        else
            Window_OnKeyUp(k);
    };
    // Alt and Control are each reported twice, first under the general code and then under the
    // left or right one, so a game can test either. The extended bit marks the right-hand key:
    // Control with bit 24 set sends kVkControl, then kVkRControl.
    if (key == kVkAlt) {
        send(kVkAlt);
        send(extended ? kVkRAlt : kVkLAlt);
    } else if (key == kVkControl) {
        send(kVkControl);
        send(extended ? kVkRControl : kVkLControl);
    } else {
        send(key);
    }
}

// Capture spans all held buttons: left down (0 to 1) captures, right down makes 2, left up makes
// 1, and right up (1 to 0) lets go. The test for a count above 0 keeps a release without a counted
// press from driving it negative. Wallpaper mode leaves the capture alone.
void MouseButton(bool down, int button, int64_t lparam)
{
    SWindowGlobals& w = W();
    if (!g_CommandLine.wallpaper) {
        if (down) {
            if (w.captureCount++ == 0) OsWindow_CaptureMouse(true);
        } else if (w.captureCount > 0 && --w.captureCount == 0) {
            OsWindow_CaptureMouse(false);
        }
    }
    if (down)
        IO_OnMouseButtonDown(button, LowWord(lparam), HighWord(lparam));
    else
        IO_OnMouseButtonUp(button, LowWord(lparam), HighWord(lparam));
}

// Notes the window's present client size as pending and starts the reset countdown. A size that
// cannot be read is passed on as -1 by -1, except at the end of a size move, where both sides are
// raised to at least 1.
void RecordResize(bool endOfSizeMove)
{
    int width = -1, height = -1;
    if (!OsWindow_GetClientSize(&width, &height)) width = height = -1;
    if (endOfSizeMove) {
        width = width < 1 ? 1 : width;
        height = height < 1 ? 1 : height;
    }
    GR_D3D_SetPendingWindowSize(width, height, true);
    // ApplyDisplayReset in the frame loop counts this down: nine frames (10 to 2) apply the
    // pending size, and the tenth, at 1, rebuilds the display.
    g_DisplayResetCountdown = 10;
}

// --- the pump: platform events to messages

void Dispatch(uint32_t message, uint64_t wparam, int64_t lparam)
{
    Window_Proc(message, wparam, lparam);
}

// Alt selects the system variants of the key messages, which is how Window_Proc recognises Alt+F4.
// For Alt+Enter the key message goes first and the system command follows, so the game sees the
// key press before the full-screen switch.
void DispatchKey(const SOsEvent& e)
{
    bool down = e.kind == EOsEvent::KeyDown;
    uint32_t message = down ? (e.alt ? kWmSysKeyDown : kWmKeyDown) : (e.alt ? kWmSysKeyUp : kWmKeyUp);
    int64_t lparam = 1;
    if (e.extended) lparam |= int64_t(1) << 24;
    if (e.alt) lparam |= int64_t(1) << 29;
    if (e.repeat) lparam |= int64_t(1) << 30;
    Dispatch(message, uint64_t(e.key), lparam);
    if (down && e.alt && e.key == kVkReturn) Dispatch(kWmSysCommand, kScKeyMenu, 0x0D);
}

void DispatchMouseButton(const SOsEvent& e)
{
    bool down = e.kind == EOsEvent::MouseDown;
    // Indexed by button number 1 to 5, with slot 0 as filler. Buttons 4 and 5 share one message,
    // so the high word of wparam (1 or 2) tells them apart, and Window_Proc maps it back.
    static const uint32_t kDown[] = {
        0, kWmLButtonDown, kWmRButtonDown, kWmMButtonDown, kWmXButtonDown, kWmXButtonDown};
    static const uint32_t kUp[] = {0, kWmLButtonUp, kWmRButtonUp, kWmMButtonUp, kWmXButtonUp, kWmXButtonUp};
    uint64_t wparam = e.button == 4 ? (1u << 16) : e.button == 5 ? (2u << 16) : 0;
    Dispatch(down ? kDown[e.button] : kUp[e.button], wparam, MakeLParam(e.x, e.y));
}

// On a gain the application message comes first, clearing old input and setting the focus byte. On
// a loss the focus byte falls first, then the deactivation requests the pause event, and the last
// message clears the keys and the mouse.
void DispatchFocus(bool gained)
{
    if (gained) {
        Dispatch(kWmActivateApp, 1, 0);
        Dispatch(kWmNcActivate, 1, 0);
        Dispatch(kWmActivate, 1, 0);
        Dispatch(kWmSetFocus, 0, 0);
    } else {
        Dispatch(kWmKillFocus, 0, 0);
        Dispatch(kWmNcActivate, 0, 0);
        Dispatch(kWmActivate, 0, 0); // no window of ours takes over
        Dispatch(kWmActivateApp, 0, 0);
    }
}

void DispatchPointer(const SOsEvent& e)
{
    int wx = 0, wy = 0;
    OsWindow_GetPosition(&wx, &wy);
    uint32_t message = e.kind == EOsEvent::TouchDown ? kWmPointerDown
                       : e.kind == EOsEvent::TouchUp ? kWmPointerUp
                                                     : kWmPointerUpdate;
    // Pointer messages carry desktop positions; the procedure converts them back.
    Dispatch(message, uint64_t(uint16_t(e.pointer)), MakeLParam(e.x + wx, e.y + wy));
}

void DispatchEvent(const SOsEvent& e)
{
    switch (e.kind) {
    case EOsEvent::Close:
        Dispatch(kWmClose, 0, 0);
        break;
    case EOsEvent::KeyDown:
    case EOsEvent::KeyUp:
        DispatchKey(e);
        break;
    case EOsEvent::Char:
        Dispatch(kWmChar, e.unit, 1);
        break;
    case EOsEvent::MouseMove:
        Dispatch(kWmMouseMove, 0, MakeLParam(e.x, e.y));
        break;
    case EOsEvent::MouseDown:
    case EOsEvent::MouseUp:
        DispatchMouseButton(e);
        break;
    case EOsEvent::Wheel:
        // The signed delta travels in the high word: -120 becomes 0xFF88 there, and HighWord turns
        // it back into -120.
        Dispatch(kWmMouseWheel, uint64_t(uint16_t(int16_t(e.delta))) << 16, 0);
        break;
    case EOsEvent::FocusGained:
        DispatchFocus(true);
        break;
    case EOsEvent::FocusLost:
        DispatchFocus(false);
        break;
    case EOsEvent::Resized:
        Dispatch(kWmSize, kSizeRestored, MakeLParam(e.width, e.height));
        break;
    case EOsEvent::SizeMoveEnded:
        // The sizing message raises inSizeMove, so the size message after it is not recorded by
        // itself. The exit message then lowers the flag and records the final size once.
        Dispatch(kWmSizing, 0, 0);
        Dispatch(kWmSize, kSizeRestored, MakeLParam(e.width, e.height));
        Dispatch(kWmExitSizeMove, 0, 0);
        break;
    case EOsEvent::Minimized:
        Dispatch(kWmSize, kSizeMinimized, 0);
        break;
    case EOsEvent::Restored:
    case EOsEvent::Maximized: {
        int width = 0, height = 0;
        OsWindow_GetClientSize(&width, &height);
        Dispatch(kWmSize, e.kind == EOsEvent::Maximized ? kSizeMaximized : kSizeRestored,
                 MakeLParam(width, height));
        break;
    }
    case EOsEvent::TouchDown:
    case EOsEvent::TouchMove:
    case EOsEvent::TouchUp:
        DispatchPointer(e);
        break;
    case EOsEvent::DeviceChanged:
        Dispatch(kWmDeviceChange, 7, 0);
        break;
    }
}

// --- creation

void InheritedSize(int* width, int* height)
{
    SharedLumenoBlock& b = *g_SharedBlock;
    *width = b.clientWidth;
    *height = b.clientHeight;
    // Only a full-screen block hands over a windowed size to return to. Otherwise the local
    // restore fields stay as they are and Window_Create leaves the block's values in place.
    if (b.fullscreen != 0) {
        W().restoreWidth = b.restoreWidth;
        W().restoreHeight = b.restoreHeight;
    }
}

// The windowed style is worked out even when the window starts borderless, because
// Window_SetFullscreen needs it from the block when it leaves full screen.
void FreshStyles(uint32_t info, bool wallpaper)
{
    SWindowGlobals& w = W();
    w.windowedStyle = (info & kInfoResizable) != 0 ? kStyleWindowedResizable : kStyleWindowed;
    w.fullscreenStyle = kStyleFullScreen;
    w.style = (info & kInfoBorderless) != 0 || wallpaper ? kStyleFullScreen : w.windowedStyle;
}

// Resizable needs the exact resizable style, while the popup bit in any style makes the window
// borderless.
SOsWindowDesc DescribeWindow(int width, int height, uint32_t createStyle)
{
    SOsWindowDesc d;
    d.width = width;
    d.height = height;
    d.resizable = createStyle == kStyleWindowedResizable;
    d.borderless = (createStyle & kStylePopup) != 0;
    d.hidden = true; // the first present shows it
    d.title = "";
    return d;
}

} // namespace

// Fits the width first, then the height left after caption and frame. With aspect kept, 1920x1080
// on a 1280x720 screen with caption 30 and frame 5 first becomes 1280x720; the usable height is
// 720 - 40 = 680, so the result is 1208x680. Without it the result is 1280x680. Each side is
// scaled before the other is overwritten, and the 64-bit product cannot overflow.
void Window_ComputeSize(int* width, int* height, uint32_t infoFlags, int screenWidth, int screenHeight,
                        int captionHeight, int frameHeight, bool wallpaper)
{
    bool keepAspect = (infoFlags & kInfoKeepAspect) != 0;
    if (*width > screenWidth) {
        if (keepAspect) *height = int(int64_t(*height) * screenWidth / *width);
        *width = screenWidth;
    }
    int usable = (infoFlags & kInfoBorderless) != 0 || wallpaper
                     ? screenHeight
                     : screenHeight - (captionHeight + 2 * frameHeight);
    if (*height > usable) {
        if (keepAspect) *width = int(int64_t(*width) * usable / *height);
        *height = usable;
    }
}

// A fresh start computes size, position and styles and writes them into the shared block; a copy
// that inherited the block reads them from it, so its window takes over where the earlier one
// stood. SharedLumenoBlock_Init must therefore have run first.
void Window_Create(int width, int height)
{
    SWindowGlobals& w = W();
    SharedLumenoBlock& b = *g_SharedBlock;
    DInput_CreateSlots();
    int screenX = 0, screenY = 0, screenWidth = 640, screenHeight = 480;
    OsWindow_GetScreenRect(&screenX, &screenY, &screenWidth, &screenHeight);
    uint32_t info = g_GameHeader.windowFlags;
    bool wallpaper = g_CommandLine.wallpaper;
    // The flag is false only after SharedLumenoBlock_Init has mapped an inherited block. The
    // process-local block counts as created here, so a failed mapping still leads to a fresh
    // window.
    bool inherited = !g_SharedBlockCreated;
    uint32_t createStyle;
    if (inherited) {
        InheritedSize(&width, &height);
        createStyle = b.createStyle;
    } else {
        int caption = 0, frame = 0;
        OsWindow_GetFrameSize(&caption, &frame);
        Window_ComputeSize(&width, &height, info, screenWidth, screenHeight, caption, frame, wallpaper);
        b.clientWidth = b.outerWidth = width;
        b.clientHeight = b.outerHeight = height;
        FreshStyles(info, wallpaper);
        createStyle = w.style;
        // A start in full screen sets the computed size aside as the one to restore and creates
        // the window as a bare popup. The style saved in the block remains the one FreshStyles
        // chose.
        if ((info & kInfoFullScreen) != 0 || wallpaper) {
            w.restoreWidth = width;
            w.restoreHeight = height;
            createStyle = kStylePopup;
        }
    }
    w.headerWidth = width;
    w.headerHeight = height;
    int x, y;
    if (inherited) {
        x = b.x;
        y = b.y;
        g_VerboseConsole->Output("AdjustWindowRectEx\n");
    } else {
        // Centres the window on the screen: 1280 wide on a 1920 screen starting at 0 gives x =
        // 320.
        x = screenX + (screenWidth - width) / 2 + w.offsetX;
        y = screenY + (screenHeight - height) / 2 + w.offsetY;
        g_VerboseConsole->Output("AdjustWindowRectEx\n");
        b.x = x;
        b.y = y;
        b.outerWidth = width;
        b.outerHeight = height;
    }
    g_VerboseConsole->Output("RegisterClassEx\n");
    g_VerboseConsole->Output("CreateWindowEx\n");
    SOsWindowDesc desc = DescribeWindow(width, height, createStyle);
    desc.x = x;
    desc.y = y;
    // On failure mainThread stays unset; Window_PumpMessages consults it only while a window
    // exists.
    if (!OsWindow_Create(desc)) {
        g_DebugConsole->Output("%s\n", OsWindow_LastError());
        g_OutputConsole->Output("Failed to create mainwindow\n");
        return;
    }
    // FreshStyles was skipped for an inherited block, so the styles come from it, and the size
    // limits kept there are put on the new window. The window id is written only by the copy that
    // made the block.
    if (inherited) {
        w.style = b.style;
        w.fullscreenStyle = b.fullscreenStyle;
        w.windowedStyle = b.windowedStyle;
        OsWindow_SetMinMaxClientSize(b.minWidth, b.minHeight, b.maxWidth, b.maxHeight);
    } else {
        b.window = OsWindow_Id();
        b.style = w.style;
        b.fullscreenStyle = w.fullscreenStyle;
        b.windowedStyle = w.windowedStyle;
        b.createStyle = createStyle;
    }
    // A local value of 0 means no restore size is known, so the block keeps what it had, which is
    // -1 in a new block.
    b.restoreWidth = w.restoreWidth > 0 ? w.restoreWidth : b.restoreWidth;
    b.restoreHeight = w.restoreHeight > 0 ? w.restoreHeight : b.restoreHeight;
    g_WindowNotShown = true;
    w.ignoreNextSize = true;
    w.mainThread = std::this_thread::get_id();
    Window_SetCaption(g_GameHeader.hasDisplayName ? g_GameHeader.displayName.c_str()
                                                  : g_GameHeader.projectName.c_str());
    OsWindow_ShowCursor((info & kInfoShowCursor) != 0 && g_Options.showCursor);
}

// Keeps the focus byte and the size-move state itself and passes most other work to
// Window_HandleMessage. Cases that break end in DefaultProc, which acts on Alt+F4 alone; cases
// that return have settled the message.
int64_t Window_Proc(uint32_t message, uint64_t wparam, int64_t lparam)
{
    SWindowGlobals& w = W();
    SharedLumenoBlock& b = *g_SharedBlock;
    switch (message) {
    case kWmDestroy:
        Window_PostQuit();
        break;
    case kWmSize:
        // The first size message after creation is used up here. Later ones are dropped during a
        // size move, whose end records the size, and while the swap chain is being resized. The
        // size in lparam is not read, since RecordResize asks the window.
        if (w.ignoreNextSize)
            w.ignoreNextSize = false;
        else if (!w.inSizeMove && !g_SwapChainResizing)
            Window_HandleMessage(kWmUser + 4, wparam, 0);
        break;
    case kWmActivate:
        Window_HandleMessage(message, wparam, lparam);
        break;
    case kWmSetFocus:
        b.focus = 1;
        break;
    case kWmKillFocus:
        b.focus = 0;
        break;
    case kWmClose:
        g_OutputConsole->Output("###game_end###254\n");
        Window_PostQuit();
        return 0; // shutdown destroys the window
    case kWmEraseBkgnd:
        return 1;
    case kWmActivateApp:
        Window_HandleMessage(message, wparam, lparam);
        b.focus = wparam != 0 ? 1 : 0;
        break;
    case kWmNcActivate:
        // Full screen here is never an exclusive display mode, so it needs no reset.
        if (b.focus == 0 && wparam != 0) b.focus = 1;
        break;
    case kWmKeyDown:
    case kWmSysKeyDown:
        // Tested before KeyMessage, so the F4 press that closes the window is not reported to the
        // game as a key.
        if (message == kWmSysKeyDown && wparam == uint64_t(kVkF4))
            return DefaultProc(message, wparam, lparam);
        KeyMessage(message, wparam, lparam);
        return 0;
    case kWmKeyUp:
    case kWmSysKeyUp:
        KeyMessage(message, wparam, lparam);
        return 0;
    case kWmChar:
        Window_HandleMessage(message, wparam, lparam);
        return 0;
    case kWmSysCommand:
        // The low four bits of a system command are reserved for the system and masked off. The
        // 0x0D that DispatchKey sends marks Enter, and the command is used up even when the option
        // is off.
        if ((wparam & 0xFFF0) == kScKeyMenu && lparam == 0x0D) {
            if (g_Options.altEnterFullScreen) Window_SetFullscreen(b.fullscreen == 0);
            return 0;
        }
        break;
    case kWmMenuChar:
        return 0;
    case kWmMouseMove:
    case kWmDeviceChange:
        Window_HandleMessage(message, wparam, lparam);
        break;
    case kWmLButtonDown:
        MouseButton(true, 1, lparam);
        break;
    case kWmRButtonDown:
        MouseButton(true, 2, lparam);
        break;
    case kWmMButtonDown:
        MouseButton(true, 3, lparam);
        break;
    case kWmXButtonDown:
        MouseButton(true, (wparam >> 16) == 2 ? 5 : 4, lparam);
        break;
    case kWmLButtonUp:
        MouseButton(false, 1, lparam);
        break;
    case kWmRButtonUp:
        MouseButton(false, 2, lparam);
        break;
    case kWmMButtonUp:
        MouseButton(false, 3, lparam);
        break;
    case kWmXButtonUp:
        MouseButton(false, (wparam >> 16) == 2 ? 5 : 4, lparam);
        break;
    case kWmMouseWheel:
        if (HighWord(int64_t(wparam)) != 0) Window_HandleMessage(message, wparam, lparam);
        return 0;
    case kWmSizing:
        w.inSizeMove = true;
        return 1;
    case kWmExitSizeMove:
        if (w.inSizeMove) {
            w.inSizeMove = false;
            Window_HandleMessage(kWmUser + 5, 0, 0);
        }
        return 0;
    case kWmPointerDown:
    case kWmPointerUpdate:
    case kWmPointerUp:
        OnPointer(message, wparam, lparam);
        break;
    case kWmImeNotify:
        if (wparam == 5) Window_SetFullscreen(false);
        break;
    default:
        break;
    }
    return DefaultProc(message, wparam, lparam);
}

// Turns messages into calls on input, pause and display code. Window_Proc is not its only caller:
// Run_TakeStopRequest sends a close here directly.
void Window_HandleMessage(uint32_t message, uint64_t wparam, int64_t lparam)
{
    switch (message) {
    case kWmActivate:
        // A low word of 0 means the window is being deactivated, and lparam 0 that no other window
        // of the program takes over. DispatchFocus sends exactly this pair when focus is lost.
        if ((wparam & 0xFFFF) == 0 && lparam == 0) PauseEvent_Request();
        break;
    // Window_Proc answers its own close without coming here, so the line is printed once for each
    // close, whichever way it came.
    case kWmClose:
        g_OutputConsole->Output("###game_end###254\n");
        Window_PostQuit();
        break;
    case kWmActivateApp:
        // Runs on both gain and loss of focus. A key released while another program has the focus
        // sends no release here and would otherwise stay held.
        IO_ClearKeys();
        IO_ClearMouseDevice(0);
        break;
    case kWmChar:
        IO_OnChar(uint16_t(wparam));
        break;
    case kWmMouseMove:
        IO_OnMouseMove(LowWord(lparam), HighWord(lparam));
        break;
    case kWmMouseWheel: {
        // Only the sign counts: a delta of 240 is one wheel step, just like 120.
        int delta = HighWord(int64_t(wparam));
        if (delta > 0)
            IO_OnMouseWheelUp();
        else if (delta < 0)
            IO_OnMouseWheelDown();
        break;
    }
    case kWmDeviceChange:
        Joystick_GetPos();
        XInput_Enumerate();
        if (!g_CommandLine.noDirectInput) DInput_Enumerate();
        break;
    case kWmUser:
        IO_OnKeyDown(int(wparam), false);
        break;
    case kWmUser + 1:
        IO_OnKeyUp(int(wparam));
        break;
    case kWmUser + 2:
        IO_OnMouseButtonDown(int(wparam), LowWord(lparam), HighWord(lparam));
        break;
    case kWmUser + 3:
        IO_OnMouseButtonUp(int(wparam), LowWord(lparam), HighWord(lparam));
        break;
    case kWmUser + 4:
        // Applying a pending size can itself resize the window, so sizes seen while the countdown
        // runs must not start it again. Minimised and full-screen windows are left out, as is one
        // whose real state does not yet match the block.
        if (g_SharedBlock->fullscreen == 0 && !OsWindow_IsMinimized() && g_DisplayResetCountdown == 0 &&
            g_FullScreenWindow == (g_SharedBlock->fullscreen != 0))
            RecordResize(false);
        break;
    case kWmUser + 5:
        RecordResize(true);
        break;
    default:
        break;
    }
}

void Window_OnKeyDown(int key, bool extended, bool repeat)
{
    IO_OnKeyDown(key, repeat);
}

void Window_OnKeyUp(int key)
{
    IO_OnKeyUp(key);
}

void Window_BringToFront()
{
    if (OsWindow_Exists()) OsWindow_Raise();
}

void Window_Destroy()
{
    OsWindow_Destroy();
}

// Changes the flag in the shared block and starts the countdown whose end rebuilds the display.
// Asking for the state already in effect does nothing, so repeated calls do not restart the
// countdown.
void Window_SetFullscreen(bool on)
{
    SharedLumenoBlock& b = *g_SharedBlock;
    if ((b.fullscreen != 0) == on) return;
    // The display code takes a size pending at the switch as the one to come back to.
    if (on && !GR_D3D_HasPendingWindowSize())
        GR_D3D_SetPendingWindowSize(b.clientWidth, b.clientHeight, true);
    b.fullscreen = on ? 1 : 0;
    g_DisplayResetCountdown = 10;
    if (b.borderless == 0 || !OsWindow_Exists()) return;
    // Borderless: the style changes at once, with the client area kept in place until the
    // reset sizes it.
    b.style = on ? b.fullscreenStyle : b.windowedStyle;
    int x = 0, y = 0;
    // Read before the style changes and put back after it. If the position cannot be read, x and y
    // are still 0, and setting them would move the window to the corner.
    const bool placed = OsWindow_GetPosition(&x, &y);
    OsWindow_SetBorderless(on);
    if (placed) OsWindow_SetPosition(x, y);
}

// Returns false only when it takes a posted quit. It then sets the run state to 0, which ends
// Run_MainLoop and makes Run_Tick skip its frame if this happens during the wait.
bool Window_PumpMessages()
{
    SWindowGlobals& w = W();
    // Another thread gets true without touching the queue, since events belong to the thread that
    // made the window.
    if (OsWindow_Exists() && std::this_thread::get_id() != w.mainThread) return true;
    SOsEvent e{EOsEvent::Close};
    // The quit flag is tested before each poll, so events behind a close stay in the queue.
    while (!w.quitPosted && OsWindow_PollEvent(&e))
        DispatchEvent(e);
    if (w.quitPosted) {
        // The quit message is taken once; later messages wait for the next pump.
        w.quitPosted = false;
        g_RunState = 0;
        return false;
    }
    return true;
}

// Only raises a flag, so several closes before the next pump make one quit, and code already
// running carries on until that pump.
void Window_PostQuit()
{
    W().quitPosted = true;
}
bool Window_QuitPosted()
{
    return W().quitPosted;
}
int Window_CaptureCount()
{
    return W().captureCount;
}
bool Window_InSizeMove()
{
    return W().inSizeMove;
}
