// os_window.cpp: the game window over SDL2. SDL events become SOsEvent records; a
// native event that makes several records (text input) leaves the rest in a small queue
// that OsWindow_PollEvent drains first.
#include "os/os_window.h"

#include "os/linux/sdl_keys.h"
#include "os/linux/sdl_window.h"
#include "os/os_keys.h"

#include <SDL.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Being stateless, the deleter adds no size to the pointer, and unique_ptr never calls it on null,
// so resetting an empty window is harmless.
struct SdlWindowDeleter
{
    void operator()(SDL_Window* w) const noexcept { SDL_DestroyWindow(w); }
};
using UniqueSdlWindow = std::unique_ptr<SDL_Window, SdlWindowDeleter>;

// The one record shared by every function here. SDL events enter through Translate, become records
// in the ring and leave through OsWindow_PollEvent. There is no locking, so all calls must come
// from one thread.
struct SWindowState
{
    // Owns the SDL window; the raw pointer that SdlWindow_Get hands out is valid only until
    // OsWindow_Destroy.
    UniqueSdlWindow window;
    bool videoStarted = false;
    // Written only when video start or window creation fails and not cleared by a later success,
    // so it means something only right after a call returned false.
    std::string lastError;
    SOsEvent queue[64]; // records made but not yet taken
    // queueHead is the slot of the oldest record. The next free slot is (queueHead + queueCount) %
    // 64, so setting queueCount to 0 empties the ring wherever the head stands.
    int queueHead = 0, queueCount = 0;
    bool sizeMoving = false; // a resize came from the user; SizeMoveEnded follows
    // The size SDL gave the window itself to meet new size limits; its resize event is the
    // program's, not the user's. -1: none awaited.
    int limitWidth = -1, limitHeight = -1;
};

SWindowState& State()
{
    static SWindowState state;
    return state;
}

// Can be called repeatedly: after the first success it returns at once, and after a failure the
// next call tries again. The subsystems stay up when the window is destroyed, so screen queries
// and polling go on working.
bool StartVideo()
{
    SWindowState& s = State();
    if (s.videoStarted) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        s.lastError = SDL_GetError();
        return false;
    }
    s.videoStarted = true;
    return true;
}

void Push(const SOsEvent& e)
{
    SWindowState& s = State();
    if (s.queueCount == 64) return; // a burst this large only comes from pasted text; the rest is dropped
    // The indices wrap at the array's length, so both 64s here, the one in OsWindow_PollEvent and
    // the array size must change together. With head 62 and 3 records waiting, the new one lands
    // in slot 65 % 64 = 1.
    s.queue[(s.queueHead + s.queueCount) % 64] = e;
    s.queueCount++;
}

// UTF-8 text input becomes one Char record per UTF-16 unit.
void PushText(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        uint32_t cp;
        int extra;
        // The lead byte's high bits give the number of continuation bytes, and its low bits start
        // the code point. E2 82 AC starts with 2 and two bytes to follow, then grows to 0x82 and
        // 0x20AC.
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or an invalid lead is skipped alone, and decoding resumes
            // at the next byte.
            p++;
            continue;
        }
        p++;
        for (int i = 0; i < extra; i++, p++) {
            // The terminating zero fails this test as well, so a sequence cut short does not read
            // beyond the string. Characters already pushed stay queued.
            if ((*p & 0xC0) != 0x80) return; // SDL hands us valid UTF-8; stop on anything else
            cp = (cp << 6) | (*p & 0x3F);
        }
        SOsEvent e{EOsEvent::Char};
        // Code points above 0xFFFF need a surrogate pair, high half first. 0x1F600 less 0x10000 is
        // 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            e.unit = uint16_t(0xD800 + (cp >> 10));
            Push(e);
            e.unit = uint16_t(0xDC00 + (cp & 0x3FF));
        } else {
            e.unit = uint16_t(cp);
        }
        Push(e);
    }
}

// Gives the record's own button numbers, in which right is 2 and middle 3, whereas SDL counts them
// the other way round. 0 marks a button that Translate drops.
int ButtonNumber(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 3;
    case SDL_BUTTON_X1:
        return 4;
    case SDL_BUTTON_X2:
        return 5;
    default:
        return 0;
    }
}

void TranslateKey(const SDL_KeyboardEvent& k)
{
    // Num Lock is read at translation time because it decides whether a keypad key yields its
    // digit or its navigation code.
    SSdlKey key = SdlKeys_Translate(k.keysym.scancode, (SDL_GetModState() & KMOD_NUM) != 0);
    // Code 0 means that no table knows the key, so neither its press nor its release is reported.
    if (key.vk == 0) return;
    SOsEvent e{k.type == SDL_KEYDOWN ? EOsEvent::KeyDown : EOsEvent::KeyUp};
    e.key = key.vk;
    e.extended = key.extended;
    e.repeat = k.repeat != 0;
    // Code 0x12 sets alt whatever the modifier mask says. The flag also decides below whether a
    // Char record may follow.
    e.alt = (k.keysym.mod & KMOD_ALT) != 0 || key.vk == 0x12;
    // The key record goes in before its Char, so the reader sees the key-down first.
    Push(e);
    // SDL's text events carry no control characters; these four keys type their own, once
    // per key-down, auto-repeats included (a system key types none).
    if (e.kind == EOsEvent::KeyDown && !e.alt) {
        switch (key.vk) {
        case kVkBack:
        case kVkTab:
        case kVkReturn:
        case kVkEscape: {
            SOsEvent c{EOsEvent::Char};
            c.unit = uint16_t(key.vk); // backspace 8, tab 9, enter 13, escape 27
            Push(c);
            break;
        }
        default:
            break;
        }
    }
}

void TranslateWindowEvent(const SDL_WindowEvent& w)
{
    SWindowState& s = State();
    // Close is only the starting kind; each case that reaches the Push at the end either keeps it
    // or replaces it.
    SOsEvent e{EOsEvent::Close};
    switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE:
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        e.kind = EOsEvent::FocusGained;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        e.kind = EOsEvent::FocusLost;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        e.kind = EOsEvent::Minimized;
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        e.kind = EOsEvent::Maximized;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        e.kind = EOsEvent::Restored;
        break;
    case SDL_WINDOWEVENT_RESIZED:
        // Apart from the size SDL sets to meet new limits, only a size the user made
        // arrives as RESIZED; it ends the user's size-move.
        if (w.data1 == s.limitWidth && w.data2 == s.limitHeight)
            s.limitWidth = s.limitHeight = -1;
        else
            s.sizeMoving = true;
        // RESIZED makes no record of its own. It only settles whose resize this is, and the next
        // SIZE_CHANGED reads and clears that flag.
        return;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // This event carries the size in either case; only the kind tells the reader whether the
        // user or the program made the change.
        e.kind = s.sizeMoving ? EOsEvent::SizeMoveEnded : EOsEvent::Resized;
        e.width = w.data1;
        e.height = w.data2;
        s.sizeMoving = false;
        break;
    default:
        return;
    }
    Push(e);
}

void TranslateTouch(const SDL_TouchFingerEvent& t)
{
    SOsEvent e{t.type == SDL_FINGERDOWN ? EOsEvent::TouchDown
               : t.type == SDL_FINGERUP ? EOsEvent::TouchUp
                                        : EOsEvent::TouchMove};
    int w = 0, h = 0;
    OsWindow_GetClientSize(&w, &h);
    // SDL gives finger positions as fractions of the window, so they are scaled to the client
    // size: 0.5 across a window 1280 wide becomes 640. Without a window the size stays 0 by 0, and
    // so does the position.
    e.x = int(t.x * float(w));
    e.y = int(t.y * float(h));
    e.pointer = int64_t(t.fingerId);
    Push(e);
}

// Turns one SDL event into zero or more queued records. Callers must therefore look at the queue,
// not assume that an event produced something.
void Translate(const SDL_Event& ev)
{
    // The dialog code sees each event first; one that it claims must not reach the game as well.
    if (SdlDialog_Route(ev)) return;
    SOsEvent e{EOsEvent::MouseMove};
    switch (ev.type) {
    case SDL_QUIT:
        Push(SOsEvent{EOsEvent::Close});
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(ev.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(ev.key);
        break;
    case SDL_TEXTINPUT:
        PushText(ev.text.text);
        break;
    case SDL_MOUSEMOTION:
        if (ev.motion.which == SDL_TOUCH_MOUSEID) break; // touches arrive as fingers
        e.x = ev.motion.x;
        e.y = ev.motion.y;
        Push(e);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Mouse buttons that SDL synthesizes from touches are dropped, since the finger events
        // already report them; otherwise one tap would count twice.
        if (ev.button.which == SDL_TOUCH_MOUSEID || ButtonNumber(ev.button.button) == 0) break;
        e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? EOsEvent::MouseDown : EOsEvent::MouseUp;
        e.button = ButtonNumber(ev.button.button);
        e.x = ev.button.x;
        e.y = ev.button.y;
        Push(e);
        break;
    case SDL_MOUSEWHEEL:
        e.kind = EOsEvent::Wheel;
        // One wheel notch is 120 units. A flipped wheel reports the opposite sign, so it is
        // negated back: y = -2 gives -240 normally and 240 when flipped.
        e.delta = ev.wheel.y * 120 * (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
        Push(e);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        TranslateTouch(ev.tfinger);
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        Push(SOsEvent{EOsEvent::DeviceChanged});
        break;
    default:
        break;
    }
}

} // namespace

SDL_Window* SdlWindow_Get()
{
    return State().window.get();
}

// Lets SDL events taken from the queue elsewhere enter the same path. Their records wait in the
// ring until OsWindow_PollEvent is called.
void SdlWindow_Translate(const SDL_Event& event)
{
    Translate(event);
}

// With a window already open this returns true and ignores desc. On failure no window is kept, and
// OsWindow_LastError has SDL's reason.
bool OsWindow_Create(const SOsWindowDesc& desc)
{
    SWindowState& s = State();
    if (s.window) return true;
    if (!StartVideo()) return false;
    // The GL context is made for this window, so the attributes go in before it exists.
    SdlWindow_PrepareGl();
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (desc.hidden) flags |= SDL_WINDOW_HIDDEN;
    s.window.reset(SDL_CreateWindow(desc.title != nullptr ? desc.title : "", desc.x, desc.y, desc.width,
                                    desc.height, flags));
    if (!s.window) {
        s.lastError = SDL_GetError();
        return false;
    }
    // Records left from before this window are discarded first, so the size report pushed below is
    // the first one in the ring.
    s.queueCount = 0;
    // A window's creation reports its size once, and the engine takes the first size it
    // hears of as that report. SDL on X11 sends none at creation, so the layer makes it;
    // otherwise the user's first real resize would be taken for it and lost.
    SOsEvent created{EOsEvent::Resized};
    SDL_GetWindowSize(s.window.get(), &created.width, &created.height);
    Push(created);
    return true;
}

void OsWindow_Destroy()
{
    // The GL side is released while its window still exists; the reset on the next line destroys
    // that window.
    SdlWindow_ReleaseGl();
    State().window.reset();
    State().queueCount = 0;
}

bool OsWindow_Exists()
{
    return State().window != nullptr;
}
// The pointer refers to the shared string and may become invalid when a later failure replaces the
// text; copy it to keep it.
const char* OsWindow_LastError()
{
    return State().lastError.c_str();
}

// SDL never gives a window the id 0, so 0 can stand for no window.
uint64_t OsWindow_Id()
{
    return State().window ? SDL_GetWindowID(State().window.get()) : 0;
}

void OsWindow_SetTitle(const char* utf8)
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_SetWindowTitle(w, utf8 != nullptr ? utf8 : "");
}

void OsWindow_Show()
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_ShowWindow(w);
}
void OsWindow_Hide()
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_HideWindow(w);
}
void OsWindow_Minimize()
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_MinimizeWindow(w);
}
void OsWindow_Restore()
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_RestoreWindow(w);
}

void OsWindow_Raise()
{
    if (SDL_Window* w = SdlWindow_Get()) {
        SDL_ShowWindow(w);
        SDL_RaiseWindow(w);
    }
}

bool OsWindow_IsMinimized()
{
    SDL_Window* w = SdlWindow_Get();
    return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
}

bool OsWindow_HasFocus()
{
    SDL_Window* w = SdlWindow_Get();
    return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Returns false without a window and leaves both outputs untouched, so callers such as
// TranslateTouch set their own defaults first.
bool OsWindow_GetClientSize(int* width, int* height)
{
    SDL_Window* w = SdlWindow_Get();
    if (w == nullptr) return false;
    SDL_GetWindowSize(w, width, height);
    return true;
}

void OsWindow_SetClientSize(int width, int height)
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_SetWindowSize(w, width, height);
}

bool OsWindow_GetPosition(int* x, int* y)
{
    SDL_Window* w = SdlWindow_Get();
    if (w == nullptr) return false;
    SDL_GetWindowPosition(w, x, y);
    return true;
}

void OsWindow_SetPosition(int x, int y)
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_SetWindowPosition(w, x, y);
}

void OsWindow_SetBorderless(bool borderless)
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_SetWindowBordered(w, borderless ? SDL_FALSE : SDL_TRUE);
}

void OsWindow_SetResizable(bool resizable)
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_SetWindowResizable(w, resizable ? SDL_TRUE : SDL_FALSE);
}

void OsWindow_SetMinMaxClientSize(int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    SDL_Window* w = SdlWindow_Get();
    if (w == nullptr) return;
    int width = 0, height = 0, limitedWidth = 0, limitedHeight = 0;
    // The size is taken before and after the limits are set, because SDL resizes a window that
    // lies outside them. An 800x600 window given a minimum of 1024x768 becomes 1024x768, and that
    // pair is remembered so TranslateWindowEvent does not take its RESIZED for the user's.
    SDL_GetWindowSize(w, &width, &height);
    // SDL also refuses a minimum below 1, so zero or negative limits become 1.
    SDL_SetWindowMinimumSize(w, minWidth > 0 ? minWidth : 1, minHeight > 0 ? minHeight : 1);
    // SDL refuses a maximum of 0 (and then keeps no maximum at all), so the engine's "none"
    // (-1) becomes the largest size a window can have.
    constexpr int kNoMaximum = 65535;
    SDL_SetWindowMaximumSize(w, maxWidth > 0 ? maxWidth : kNoMaximum, maxHeight > 0 ? maxHeight : kNoMaximum);
    SDL_GetWindowSize(w, &limitedWidth, &limitedHeight);
    if (limitedWidth != width || limitedHeight != height) {
        State().limitWidth = limitedWidth;
        State().limitHeight = limitedHeight;
    }
}

// The top border holds the caption plus an edge assumed as thick as the bottom one: top 30 and
// bottom 4 give a caption of 26. Without a window, or when SDL cannot tell, both results are 0.
void OsWindow_GetFrameSize(int* captionHeight, int* frameWidth)
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_Window* w = SdlWindow_Get())
        if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) top = left = bottom = 0;
    *frameWidth = left;
    *captionHeight = top > bottom ? top - bottom : top;
}

// Starts video itself, so the screen can be measured before a window exists; display 0 is used
// then, or when SDL cannot place the window. The outputs are written only on success.
bool OsWindow_GetScreenRect(int* x, int* y, int* width, int* height)
{
    if (!StartVideo()) return false;
    SDL_Window* w = SdlWindow_Get();
    int display = w != nullptr ? SDL_GetWindowDisplayIndex(w) : 0;
    SDL_Rect r;
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &r) != 0) return false;
    *x = r.x;
    *y = r.y;
    *width = r.w;
    *height = r.h;
    return true;
}

bool OsWindow_GetScreenSize(int* width, int* height)
{
    int x, y;
    return OsWindow_GetScreenRect(&x, &y, width, height);
}

// Unlike the screen queries, this does not start video. 0 means unknown: video not started, the
// query failed, or SDL has no rate for the mode.
int OsWindow_GetRefreshRate()
{
    SDL_DisplayMode mode;
    if (!State().videoStarted || SDL_GetCurrentDisplayMode(OsWindow_GetDisplayIndex(), &mode) != 0) return 0;
    return mode.refresh_rate;
}

int OsWindow_GetDisplayIndex()
{
    SDL_Window* w = SdlWindow_Get();
    int index = w != nullptr ? SDL_GetWindowDisplayIndex(w) : 0;
    return index < 0 ? 0 : index;
}

// Desktop coordinates, as in OsWindow_SetCursorPos; OsWindow_WarpMouse and the mouse records use
// positions relative to the window.
void OsWindow_GetCursorPos(int* x, int* y)
{
    SDL_GetGlobalMouseState(x, y);
}

void OsWindow_SetCursorPos(int x, int y)
{
    SDL_WarpMouseGlobal(x, y);
}

void OsWindow_WarpMouse(int x, int y)
{
    if (SDL_Window* w = SdlWindow_Get()) SDL_WarpMouseInWindow(w, x, y);
}

void OsWindow_ShowCursor(bool show)
{
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void OsWindow_SetSystemCursor(EOsCursor shape)
{
    // Indexed directly by EOsCursor, so the order here must follow that enum.
    static const SDL_SystemCursor kShapes[] = {
        SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZENESW,
        SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_WAIT,   SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,
    };
    // Each cursor is made on first use and kept, because SDL goes on using the current cursor
    // after SDL_SetCursor returns. If creation fails, the slot stays null, the present cursor
    // remains and the next call tries again.
    static SDL_Cursor* made[std::size(kShapes)] = {};
    const size_t i = size_t(shape);
    // The cast to an unsigned type makes a negative value huge, so this one test rejects values
    // off either end.
    if (i >= std::size(kShapes)) return;
    if (made[i] == nullptr) made[i] = SDL_CreateSystemCursor(kShapes[i]);
    if (made[i] != nullptr) SDL_SetCursor(made[i]);
}

void OsWindow_CaptureMouse(bool capture)
{
    // While captured, SDL also reports motion outside the window, so MouseMove positions can be
    // negative or exceed the client size.
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

// Hands out one record per call, oldest first, and returns false when nothing is waiting; call it
// until then to drain a frame's input.
bool OsWindow_PollEvent(SOsEvent* out)
{
    SWindowState& s = State();
    if (!s.videoStarted) return false;
    SDL_Event ev;
    // SDL is asked only while the ring is empty. The loop goes on past events that make no record,
    // and stops at the first that makes one, so the records of one event come out before the next
    // event is read.
    while (s.queueCount == 0 && SDL_PollEvent(&ev) != 0)
        Translate(ev);
    if (s.queueCount == 0) return false;
    *out = s.queue[s.queueHead];
    s.queueHead = (s.queueHead + 1) % 64;
    s.queueCount--;
    return true;
}
