// os_services.cpp: see os_services.h. URLs go to xdg-open as one argument of a spawned
// process, never through a shell, so no character of a URL can change what runs.
#include "extension/os_services.h"

#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "ds/ds_value.h"
#include "extension/video.h"
#include "os/os_clipboard.h"
#include "os/os_display.h"
#include "os/os_machine.h"
#include "os/os_spawn.h"
#include "os/os_window.h"
#include "platform/console.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_services.h"

#include <cstdio>
#include <string>

namespace {

// Both density functions answer this when OsDisplay_GetDpi returns false, whatever is then in the
// out parameters.
constexpr float kDefaultDpi = 96.0f;
constexpr int32_t kGamepadPlatformLinux = 6;
// Launch uses this twice, as the program to spawn and as the first entry of its argument list.
constexpr const char* kUrlHandler = "xdg-open";

// One row of the lookup in VendorId. The id is a double because it goes into the information map
// as a real.
struct SVendor
{
    const char* name;
    double id;
};
// PCI vendor ids of the names GL drivers report; others are unknown (0).
constexpr SVendor kVendors[] = {{"NVIDIA", 0x10DE}, {"AMD", 0x1002}, {"ATI", 0x1002}, {"Intel", 0x8086}};

// The first row whose name occurs anywhere in the text wins, so "NVIDIA Corporation" gives 0x10DE
// (4318). The search is case-sensitive, which keeps the "ati" of "Intel Corporation" from matching
// the ATI row, and that text gives 0x8086 (32902). Row order matters too: an upper-case "NVIDIA
// CORPORATION" contains "ATI" but is caught by the row before it. An empty text gives 0.
double VendorId(const std::string& vendor)
{
    for (const SVendor& v : kVendors)
        if (vendor.find(v.name) != std::string::npos) return v.id;
    return 0.0;
}

// Stores the bare address in a value of the pointer kind. Nothing is copied from behind the
// address and no ownership passes to the value.
RValue PointerValue(void* pointer)
{
    RValue v;
    v.ptr = pointer;
    v.flags = 0;
    v.kind = VALUE_PTR;
    return v;
}

// Doubled slashes shrink to one, except the two after a colon; a longer run after a
// colon shrinks to two.
std::string CollapseSlashes(std::string url)
{
    size_t at = url.find("//");
    while (at != std::string::npos) {
        if (at > 0 && url[at - 1] == ':') {
            at = url.find("//", at + 1);
            continue;
        }
        url.erase(at, 1);
        // The search resumes at the same place because the slash that was left may begin another
        // pair.
        at = url.find("//", at);
    }
    return url;
}

// Shared end of OpenURL and OpenURL_LocalFile. The result tells only whether the handler was
// started, not whether it could open the target.
int32_t Launch(const std::string& target)
{
    int error = 0;
    // The handler's name is repeated as the first argument because, by Unix convention, a
    // program's argument list begins with its own name.
    if (OsSpawn_Detached(kUrlHandler, {kUrlHandler, target}, &error)) return 0;
    g_DebugConsole->Output("OpenURL: ShellExecute failed.\n");
    return 1;
}

// Keeps at most nine bytes and the terminator, so a twelve-byte text loses its last three. The
// buffer is taken by reference to an array so that sizeof gives 16 and not the size of a pointer.
void CopyAnswer(char (&buffer)[16], const std::string& text)
{
    std::snprintf(buffer, sizeof buffer, "%.9s", text.c_str());
}

void F_ClipboardGetText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const std::string text = OsClipboard_GetText();
    // An empty text is passed on as a null pointer. The local string has to live until this call
    // returns, since c_str points into it.
    RValue_SetString(&result, text.empty() ? nullptr : text.c_str());
}

void F_ClipboardHasText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, OsClipboard_HasText() ? 1.0 : 0.0);
}

void F_ClipboardSetText(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // A call without an argument sets the empty text instead of reading an argument that was not
    // given.
    OsClipboard_SetText(argc > 0 ? KVGetString(args, 0) : "");
}

// The window's id is a number carried in a pointer value. It identifies the window and is not an
// address to read through.
void F_WindowHandle(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The old content is released first because the assignment below overwrites the fields without
    // looking at what they held.
    RValue_Free(&result);
    result = PointerValue(reinterpret_cast<void*>(uintptr_t(OsWindow_Id())));
}

// There is no Direct3D device here: the null pointer value.
void F_WindowDevice(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Free(&result);
    result = PointerValue(nullptr);
}

} // namespace

float Display_GetDpiX()
{
    float x = 0.0f, y = 0.0f;
    // One query yields both axes, and the one not asked for is dropped.
    return OsDisplay_GetDpi(&x, &y) ? x : kDefaultDpi;
}

float Display_GetDpiY()
{
    float x = 0.0f, y = 0.0f;
    return OsDisplay_GetDpi(&x, &y) ? y : kDefaultDpi;
}

int32_t OS_GetType()
{
    return kGamepadPlatformLinux;
}

bool OS_IsInternetConnected()
{
    return OsMachine_IsNetworkConnected();
}

const char* OS_GetLanguage()
{
    // The returned pointer needs storage that outlives the call, hence the static buffer. The text
    // is subject to the nine-byte cut of CopyAnswer.
    static char language[16];
    CopyAnswer(language, OsMachine_GetLanguage());
    return language;
}

const char* OS_GetRegion()
{
    // This buffer is separate from the language one, so a language pointer obtained earlier keeps
    // its text when the region is asked for.
    static char region[16];
    CopyAnswer(region, OsMachine_GetRegion());
    return region;
}

int32_t OS_GetVersion()
{
    return OsMachine_GetVersion();
}

std::string OS_GetMachineGuid()
{
    const std::string id = OsMachine_GetId();
    return id.empty() ? "NOT SUPPORTED" : id;
}

// Makes an empty map, then fills it with the adapter's name and vendor, a group of keys fixed at 0
// and a group of null Direct3D pointers. The result is the map's index, by which the game reads
// it.
int32_t OS_GetInfoMap()
{
    // Held from creation to the last key, because the raw map pointer obtained below is used for
    // the whole fill.
    DsMutexHold hold;
    const int32_t index = DsMap_CreateFromPairs(0);
    CDS_Map* map = DsMap_Get(index);
    // Without a map to fill, the index is still returned as it came.
    if (map == nullptr) return index;
    std::string vendor, renderer;
    OsDisplay_GetAdapter(&vendor, &renderer);
    // A text entry passes 0.0 as its number, and the numeric entries below pass null as their
    // text.
    map->AddPair("video_adapter_description", 0.0, renderer.c_str());
    map->AddPair("video_adapter_vendorid", VendorId(vendor), nullptr);
    for (const char* key : {"video_adapter_deviceid", "video_adapter_subsysid", "video_adapter_revision",
                            "video_adapter_dedicatedvideomemory", "video_adapter_dedicatedsystemmemory",
                            "video_adapter_sharedsystemmemory"})
        map->AddPair(key, 0.0, nullptr);
    // These keys hold the same null pointer value that window_device answers, so a game finds the
    // keys but no device behind them.
    for (const char* key : {"video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain"})
        map->AddNamed(key, PointerValue(nullptr));
    return index;
}

// Normalises the text in two steps and then launches it. A null URL is treated as an empty one and
// still goes to the handler.
int32_t OpenURL(const char* url)
{
    std::string text = url != nullptr ? url : "";
    for (char& c : text)
        if (c == '\\') c = '/';
    return Launch(CollapseSlashes(text));
}

// The path skips the clean-up of OpenURL because a backslash is an ordinary character in a Linux
// file name, and changing it would name another file. A null path becomes an empty text.
int32_t OpenURL_LocalFile(const char* path)
{
    return Launch(path != nullptr ? path : "");
}

void OS_RegisterWindowBuiltins()
{
    // The last number is the count of arguments the built-in takes.
    Function_Add("window_handle", F_WindowHandle, 0);
    Function_Add("window_device", F_WindowDevice, 0);
}

void OS_RegisterClipboardBuiltins()
{
    Function_Add("clipboard_has_text", F_ClipboardHasText, 0);
    Function_Add("clipboard_set_text", F_ClipboardSetText, 1);
    Function_Add("clipboard_get_text", F_ClipboardGetText, 0);
}

void Platform_Free()
{
    // The video session's thread plays into the mixer, which goes next.
    Video_Free();
}
