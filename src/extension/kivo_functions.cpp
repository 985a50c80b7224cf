// kivo_functions.cpp: see kivo_functions.h. Handlers read their arguments with the argument
// readers, which raise on a wrong kind; results are reals unless a Boolean is named.
#include "extension/kivo_functions.h"

#include "draw/gui_display.h"
#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "ds/ds_value.h"
#include "extension/os_services.h"
#include "extension/other_targets.h"
#include "extension/pause_event.h"
#include "extension/video.h"
#include "gfx/graphics_device.h"
#include "input/input_recording.h"
#include "input/input_state.h"
#include "input/interaction_builtins.h"
#include "input/virtual_keys.h"
#include "net/request_context.h"
#include "net/socket_table.h"
#include "os/os_window.h"
#include "platform/base64.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/md5.h"
#include "platform/sha1.h"
#include "platform/timing.h"
#include "runtime/gen8.h"
#include "runtime/startup.h"
#include "runtime/window_services.h"
#include "value/object_builtins.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/utf8.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/variable_builtin.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Implements script built-ins for the display, devices, virtual keys, operating system, URLs,
// digests and cloud calls, and registers them by name. A handler reads its arguments from args,
// works on shared engine state such as g_ApplicationSurface, g_GUISettings or g_InputState or
// calls a platform service, and leaves its answer in result. Services this target lacks keep their
// names, with handlers that answer fixed values. KivoFunctions_RegisterBuiltins enters the
// functions group by group, and OS_RegisterVariables enters the variables, whose getters run on
// each read.
constexpr int32_t kDeviceKind = -1; // not a handheld device
constexpr int32_t kNotInBrowser = -1;
constexpr int kFileBlock = 2048;
// Bounds the index into deviceX and deviceY, which is checked before either array is read.
constexpr int kMaxDevices = 10;
constexpr int kMaxUdid = 2047;

void SetReal(RValue& result, double value)
{
    RValue_SetReal(&result, value);
}

void SetText(RValue& result, const char* text)
{
    RValue_SetString(&result, text);
}

// ---------------------------------------------------------------------------------------------
// Application surface, GUI and display

void F_ApplicationSurfaceEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const bool enable = KVGetReal(args, 0) > 0.5;
    // The size is saved only while the surface is still on, and before the flag changes, so
    // switching it off twice keeps the size from the first time.
    if (g_ApplicationSurface.enabled) {
        g_ApplicationSurface.savedWidth = g_ApplicationSurface.width;
        g_ApplicationSurface.savedHeight = g_ApplicationSurface.height;
    }
    g_ApplicationSurface.enabled = enable;
}

void F_ApplicationSurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_ApplicationSurface.enabled ? 1 : 0);
}

void F_ApplicationSurfaceDrawEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_ApplicationSurface.drawEnabled = KVGetReal(args, 0) > 0.5;
}

void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int rect[4] = {};
    Window_GetAppSurfaceRect(&rect[0], &rect[1], &rect[2], &rect[3]);
    auto* array = new RefDynamicArrayOfRValue();
    // The old value is released before it is overwritten, since the plain assignment below would
    // not do so.
    RValue_Free(&result);
    result = RValue_MakeArray(array);
    array->Resize(4);
    for (int i = 0; i < 4; ++i)
        *array->Element(i) = RValue_MakeReal(rect[i]);
}

void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A negative width means that no GUI size was set, and the application surface stands in; a
    // width of 0 counts as set.
    SetReal(result, g_GUISettings.width >= 0 ? g_GUISettings.width : g_ApplicationSurface.width);
}

void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_GUISettings.height >= 0 ? g_GUISettings.height : g_ApplicationSurface.height);
}

// Before the GUI layer is ready the settings are only stored, and no matrix is computed from them.
void UpdateGuiMatrix()
{
    if (g_GUILayerReady) Display_UpdateGUIMatrix();
}

void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t width = KVGetInt32(args, 0);
    const int32_t height = KVGetInt32(args, 1);
    // Starting from fresh settings drops a scale or offset left by an earlier maximise call.
    g_GUISettings = SGUISettings{};
    g_GUISettings.width = width;
    g_GUISettings.height = height;
    UpdateGuiMatrix();
    SetReal(result, 0);
}

void F_DisplaySetGuiMaximise(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_GUISettings = SGUISettings{};
    g_GUISettings.maximise = true;
    // Exactly two arguments of -1 ask for plain maximising, so the default scale and offset stay.
    // With a third argument the same numbers are taken as scales.
    const bool restore = argc == 2 && KVGetFloat(args, 0) == -1.0f && KVGetFloat(args, 1) == -1.0f;
    if (!restore) {
        // Each value is read only if it was passed; the others keep their defaults.
        if (argc >= 1) g_GUISettings.scaleX = KVGetFloat(args, 0);
        if (argc >= 2) g_GUISettings.scaleY = KVGetFloat(args, 1);
        if (argc >= 3) g_GUISettings.offsetX = KVGetFloat(args, 2);
        if (argc >= 4) g_GUISettings.offsetY = KVGetFloat(args, 3);
    }
    UpdateGuiMatrix();
}

void F_DisplayGetDpiX(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Display_GetDpiX());
}

void F_DisplayGetDpiY(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Display_GetDpiY());
}

void F_VxlReleaseMode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Lumeno_SetReleaseMode(KVGetReal(args, 0) < 0.5);
}

// A window point of device 0..9 through the window-to-GUI transform; nothing for others.
template <int Axis> void F_DeviceMouseToGui(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t device = KVGetInt32(args, 0);
    if (device < 0 || device >= kMaxDevices) return;
    const float x = float(g_InputState.current.deviceX[device]);
    const float y = float(g_InputState.current.deviceY[device]);
    const float(&m)[4][4] = g_WindowToGUIMatrix;
    // The point is a row vector: column Axis picks the output coordinate and row 3 holds the
    // shift. With a scale of 0.5, a shift of -10 and no cross term, 101 gives 40.5 and so 40.
    // floor also rounds negative positions down, not towards zero.
    SetReal(result, std::floor(x * m[0][Axis] + y * m[1][Axis] + m[3][Axis]));
}

// Shared by the built-ins that have nothing to report here, such as tilt, keypad and permissions.
void F_Zero(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, 0);
}

// ---------------------------------------------------------------------------------------------
// Devices, mouse and virtual keys

template <bool (*Check)(int32_t button, int32_t device)>
void F_DeviceMouseCheck(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t device = KVGetInt32(args, 0);
    const int32_t button = KVGetInt32(args, 1);
    // Scripts pass the device first, while the check functions take the button first.
    SetReal(result, Check(button, device) ? 1 : 0);
}

// The room position comes from the function given as template argument, so one handler serves both
// axes.
template <int32_t (*Room)(int32_t device)>
void F_DeviceMouseRoom(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Room(KVGetInt32(args, 0)));
}

template <int Axis> void F_DeviceMouseRaw(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t device = KVGetInt32(args, 0);
    // An unknown device answers 0 here, unlike in the GUI version, which leaves the result
    // untouched.
    const bool known = device >= 0 && device < kMaxDevices;
    const int32_t* positions = Axis == 0 ? g_InputState.current.deviceX : g_InputState.current.deviceY;
    SetReal(result, known ? positions[device] : 0);
}

void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set before the record is requested, so -1 is the answer when none is free.
    SetReal(result, -1);
    SVirtualKey* key = IO_AddVirtualKey();
    if (key == nullptr) return;
    key->left = KVGetInt32(args, 0);
    key->top = KVGetInt32(args, 1);
    key->width = KVGetInt32(args, 2);
    key->height = KVGetInt32(args, 3);
    key->key = KVGetInt32(args, 4);
    // The far edges are stored beside the size and must change with it: left 10 and width 50 give
    // right 60.
    key->right = key->left + key->width;
    key->bottom = key->top + key->height;
    // The shown bit is not set, so a new key stays hidden until virtual_key_show.
    key->flags = kVirtualKeyInUse;
    key->reserved[0] = key->reserved[1] = key->button = 0;
    // Handles are the index plus one, so the first key is 1 and 0 is never a handle. VirtualKeyOf
    // takes the one off again.
    SetReal(result, key->index + 1);
}

// The record of a handle; raises for a handle that names none.
SVirtualKey* VirtualKeyOf(RValue* args)
{
    const int32_t index = KVGetInt32(args, 0) - 1;
    // The range is checked before the lookup: handle 0 becomes index -1 and is refused without
    // touching the table.
    SVirtualKey* key = index >= 0 && index < IO_GetVirtualKeyCount() ? IO_GetVirtualKey(index) : nullptr;
    if (key == nullptr) KVError("Illegal virtual key handle");
    // Null is still returned after the error is raised, which is why the callers test the pointer
    // before using it.
    return key;
}

void F_VirtualKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (SVirtualKey* key = VirtualKeyOf(args)) IO_DeleteVirtualKey(key->index);
}

void F_VirtualKeyShow(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (SVirtualKey* key = VirtualKeyOf(args)) key->flags |= kVirtualKeyShown;
}

void F_VirtualKeyHide(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The complement is computed as an int, so it is cut back to the width of the flags; the other
    // bits, such as the one for a key in use, are kept.
    if (SVirtualKey* key = VirtualKeyOf(args)) key->flags &= uint16_t(~kVirtualKeyShown);
}

void F_WindowHasFocus(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Focus is asked for only when there is a window; without one the answer is 0.
    SetReal(result, OsWindow_Exists() && OsWindow_HasFocus() ? 1 : 0);
}

void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The answer rests on whether the pause event is registered; no separate paused flag is read
    // here.
    SetReal(result, PauseEvent_IsRegistered() ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Operating system and machine

void F_OsGetConfig(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const std::string& name = g_GameHeader.configName;
    // A game without a configuration name reports "Default", so scripts never get an empty text.
    SetText(result, name.empty() ? "Default" : name.c_str());
}

void F_OsGetInfo(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int32_t index = OS_GetInfoMap();
    {
        // The lock covers both the lookup and the filling, so the map cannot go away in between
        // for others who take it. The block ends it before the result is set.
        DsMutexHold hold;
        if (CDS_Map* map = DsMap_Get(index)) {
            const std::string id = OS_GetMachineGuid();
            // This text is what the service answers when it has no identifier. The map then has no
            // "udid" entry at all, so scripts must test for the key. A longer identifier is cut to
            // 2047 characters.
            if (id != "NOT YET SUPPORTED") map->AddPair("udid", 0.0, id.substr(0, kMaxUdid).c_str());
            map->AddPair("is64bit", 1.0, nullptr);
        }
    }
    SetReal(result, index);
}

void F_OsGetLanguage(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetText(result, OS_GetLanguage());
}

void F_OsGetRegion(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetText(result, OS_GetRegion());
}

void F_OsIsNetworkConnected(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The argument is optional, and without it mode 1 is used; modes 0 to 3 are accepted.
    const int32_t mode = argc > 0 ? KVGetInt32(args, 0) : 1;
    if (mode < 0 || mode > 3) {
        KVError("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", mode);
        return;
    }
    RValue_Free(&result);
    // Only state 2 counts as connected. The answer is a Boolean and not a real, so it bypasses
    // SetReal and the old value is released first.
    result = RValue_MakeBool(Network_ConnectionState(mode) == 2);
}

void F_OsPowersaveEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The value is unused, but reading it still raises on an argument of the wrong kind.
    KVGetBool(args, 0); // this target has no power saving to switch
}

void F_OsLockOrientation(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    KVGetInt32(args, 0); // nothing on this target locks the display's orientation
    SetReal(result, 0);
}

void F_OsSetOrientationLock(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The second argument is read first, so it is also the first to be checked.
    KVGetBool(args, 1);
    KVGetBool(args, 0);
    SetReal(result, 0);
}

void F_GetTimer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, double(Timing_GetTime()));
}

void F_GetDevice(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, kDeviceKind);
}

void F_QlmInputPlayback(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Playback runs on the recording just loaded, so the order of the two calls matters.
    InputPlayback_LoadFile(KVGetString(args, 0));
    InputPlayback_StartPlayback();
}

void F_QlmRecordInputPlayback(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    InputPlayback_StartRecording(KVGetInt32(args, 0));
}

void F_QlmSaveInputPlayback(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    InputPlayback_SaveRecording(KVGetString(args, 0));
}

void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // There is no web page to take a domain from, so the answer is fixed and the argument is not
    // read.
    SetText(result, "localhost");
}

void F_ShopLeaveRating(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    for (int32_t i = 0; i < 4; ++i)
        KVGetString(args, i); // this target has no store to rate in
}

// ---------------------------------------------------------------------------------------------
// URLs

bool StartsWithIgnoringCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A name without a scheme (or with a drive letter) names a saved or included file.
bool OpenLocalFile(RValue& result, const char* name)
{
    char path[kMaxMappedPath];
    path[0] = '\0';
    // The saved file is tried first, so it hides an included one of the same name.
    if (LoadSave_SaveFileExists(name))
        LoadSave_MapSavePath(path, sizeof path, name);
    else if (LoadSave_BundleFileExists(name))
        LoadSave_MapBundlePath(path, sizeof path, name);
    else {
        KVError(
            "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
            "included file.");
        // True means that the request is dealt with, which includes the error; otherwise the
        // caller would go on and open the name as a URL.
        return true;
    }
    // The file was found but its mapped path is empty: the caller carries on with the text as a
    // URL.
    if (path[0] == '\0') return false;
    SetReal(result, OpenURL_LocalFile(path));
    return true;
}

void OpenUrlArgument(RValue& result, RValue* args)
{
    // Every refusal below returns with this 0.
    SetReal(result, 0);
    // The kind is tested here instead of leaving it to the reader, so the script gets this error
    // text.
    if (RValue_Kind(args[0]) != VALUE_STRING) {
        KVError("Illegal argument type");
        return;
    }
    const std::string text = KVGetString(args, 0);
    const size_t colon = text.find(':');
    if ((colon == std::string::npos || colon == 1) && OpenLocalFile(result, text.c_str())) return;
    // This copy only serves the scheme test; OpenURL gets the text as the script wrote it.
    std::string slashed = text;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    // A local file or script named by scheme is never opened: only files the game saved or
    // shipped (above) may be.
    if (StartsWithIgnoringCase(slashed, "file:") || StartsWithIgnoringCase(slashed, "javascript:")) {
        KVError("Requested URI protocol is not supported.");
        return;
    }
    SetReal(result, OpenURL(text.c_str()));
}

void F_UrlOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        KVError("Illegal argument count");
        return;
    }
    OpenUrlArgument(result, args);
}

// Also serves url_open_full. Arguments after the first are accepted but not used, as there is no
// browser window to aim at.
void F_UrlOpenExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        KVError("Illegal argument count");
        return;
    }
    OpenUrlArgument(result, args);
}

// ---------------------------------------------------------------------------------------------
// Digests and encodings

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    // Two digits and the terminator. The width of two keeps the leading zero, so 10 gives "0a" and
    // 16 bytes always give 32 characters.
    char digit[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digit, sizeof digit, "%02x", bytes[i]);
        text += digit;
    }
    return text;
}

// Has the same shape as SSha1, so either can be the Digest of the templates below: construct, Add
// any number of times, then Finish once. Nothing may be added after Finish, which closes the
// context.
struct SMd5
{
    MD5Context context;
    SMd5() { MD5Init(&context); }
    void Add(const void* bytes, size_t size) { MD5Update(&context, bytes, uint32_t(size)); }
    std::string Finish()
    {
        MD5Final(&context);
        return Hex(context.digest, sizeof context.digest);
    }
};

// The counterpart of SMd5 for SHA-1, used in the same order of calls.
struct SSha1
{
    SHA1Context context;
    SSha1() { SHA1Reset(&context); }
    void Add(const void* bytes, size_t size) { SHA1Input(&context, bytes, uint32_t(size)); }
    std::string Finish()
    {
        SHA1Result(&context);
        std::string text;
        char word[9];
        // The digest is held as 32-bit words, not bytes. Printing each as a number puts its high
        // byte first on any machine, which Hex over the same memory would not; the five words give
        // 40 characters.
        for (uint32_t w : context.digest) {
            std::snprintf(word, sizeof word, "%08x", w);
            text += word;
        }
        return text;
    }
};

// The 16-bit units of a text: a code point above 0xFFFF gives its low 16 bits and then
// the rest, not a surrogate pair; each unit as two bytes, low byte first.
std::vector<uint8_t> UnitBytes(const char* text)
{
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t unit) {
        // The shifts fix the byte order, so the digest is the same whatever the machine's own
        // order is.
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    };
    const char* cursor = text;
    while (*cursor != '\0') {
        // Decoding moves the cursor on by one code point, and the loop depends on that to end.
        const uint32_t code = UTF8_DecodeNext(cursor);
        put(code & 0xFFFF);
        // U+1F600 gives the units F600 and 0001, hence the bytes 00 F6 01 00. Scripts see this in
        // the digest, so a change to surrogate pairs would change the results for such texts.
        if (code >= 0x10000) put(code >> 16);
    }
    return bytes;
}

template <typename Digest> void F_DigestUtf8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KVGetString(args, 0);
    Digest digest;
    // The bytes are hashed as stored, without the terminator; an empty text gives the digest of no
    // data.
    digest.Add(text, std::strlen(text));
    SetText(result, digest.Finish().c_str());
}

template <typename Digest> void F_DigestUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The same text therefore gives another digest than the UTF-8 version, even for plain ASCII,
    // since "A" becomes the two bytes 41 00.
    const std::vector<uint8_t> bytes = UnitBytes(KVGetString(args, 0));
    Digest digest;
    digest.Add(bytes.data(), bytes.size());
    SetText(result, digest.Finish().c_str());
}

// unique_ptr does not call its deleter for a null pointer, so fclose is never given one.
struct FileCloser
{
    void operator()(FILE* f) const noexcept { std::fclose(f); }
};

// A saved file wins over an included one of the same name; a file in neither place, or
// one that cannot be read, gives a string without text.
template <typename Digest> void F_DigestFile(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KVGetString(args, 0);
    char path[kMaxMappedPath];
    // An empty path marks a file found in neither place, and no opening is tried for it.
    path[0] = '\0';
    if (LoadSave_SaveFileExists(name))
        LoadSave_MapSavePath(path, sizeof path, name);
    else if (LoadSave_BundleFileExists(name))
        LoadSave_MapBundlePath(path, sizeof path, name);
    std::unique_ptr<FILE, FileCloser> f(path[0] != '\0' ? LoadSave_OpenFileUTF8(path, "rb") : nullptr);
    if (!f) {
        SetText(result, nullptr);
        return;
    }
    Digest digest;
    uint8_t block[kFileBlock];
    size_t got;
    // Hashing block by block keeps memory use fixed for files of any size. A file of 5000 bytes is
    // read as 2048, 2048 and 904, and the following 0 ends the loop.
    while ((got = std::fread(block, 1, sizeof block, f.get())) > 0)
        digest.Add(block, got);
    SetText(result, digest.Finish().c_str());
}

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KVGetString(args, 0);
    const size_t length = std::strlen(text);
    // Every three bytes begun take four characters, and the text needs a terminator. One byte
    // gives 4/3 + 4 = 5, exactly four characters and the zero; four bytes give 9 for eight
    // characters and the zero.
    std::vector<char> out(4 * length / 3 + 4, '\0');
    Base64_Encode(text, int(length), out.data(), int(out.size()));
    SetText(result, out.data());
}

void F_Base64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KVGetString(args, 0);
    const size_t length = std::strlen(text);
    // Four characters hold at most three bytes, so eight need 6 of the 10 bytes reserved. The
    // zeros behind them end the text.
    std::vector<uint8_t> out(3 * length / 4 + 4, 0);
    Base64_Decode(text, int(out.size()), out.data(), true);
    // The result is handed on as a zero-terminated text, so decoded data that contains a zero byte
    // is cut there.
    SetText(result, reinterpret_cast<const char*>(out.data()));
}

// ---------------------------------------------------------------------------------------------
// Analytics and cloud: this target has neither service, so nothing is sent and no cloud
// request ever completes.

void F_AnalyticsEvent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The name is read only for the check of its kind.
    KVGetString(args, 0);
}

void F_AnalyticsEventExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    KVGetString(args, 0);
    bool malformed = false;
    // The pairs start behind the event name: with five arguments they are 1 and 2, then 3 and 4. A
    // single argument left over at the end is ignored.
    for (int pair = 0; pair < (argc - 1) / 2; ++pair) {
        const RValue& key = args[1 + 2 * pair];
        const RValue& value = args[2 + 2 * pair];
        // The flag stays set once a pair is wrong, so one error is raised after the loop, not one
        // for each bad pair.
        malformed = malformed || RValue_Kind(key) != VALUE_STRING || RValue_Kind(value) != VALUE_REAL;
    }
    if (malformed) KVError("malformed analytics parameter must be string, number pair");
}

bool CloudArguments(int argc, RValue* args)
{
    if (argc != 2) {
        KVError("Illegal argument count");
        return false;
    }
    if (RValue_Kind(args[0]) != VALUE_STRING && RValue_Kind(args[1]) != VALUE_STRING) {
        KVError("Illegal argument type");
        return false;
    }
    return true;
}

void F_CloudFileSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stays the answer when the arguments are refused or the file cannot be opened.
    SetReal(result, 0);
    if (!CloudArguments(argc, args)) return;
    const char* name = KVGetString(args, 0);
    char path[kMaxMappedPath];
    path[0] = '\0';
    if (LoadSave_SaveFileExists(name))
        LoadSave_MapSavePath(path, sizeof path, name);
    else if (LoadSave_BundleFileExists(name))
        LoadSave_MapBundlePath(path, sizeof path, name);
    else {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The file is opened only to learn whether it can be read; its content is not used, and it is
    // closed on return.
    std::unique_ptr<FILE, FileCloser> f(LoadSave_OpenFileUTF8(path, "rb"));
    if (!f) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
        return;
    }
    // The counter is read but not advanced here, so two cloud calls in a row can answer the same
    // number.
    SetReal(result, g_HttpRequestCounter);
}

void F_CloudStringSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (!CloudArguments(argc, args)) return;
    SetReal(result, g_HttpRequestCounter);
}

void F_CloudSynchronise(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_HttpRequestCounter);
}

// ---------------------------------------------------------------------------------------------
// Built-in variables

double OsType()
{
    // A fixed answer: scripts that branch on os_type take their Windows path whatever system the
    // game runs on.
    return kOsTypeWindows;
}
double OsDevice()
{
    return kDeviceKind;
}
double OsVersion()
{
    return OS_GetVersion();
}
double OsBrowser()
{
    return kNotInBrowser;
}
double BrowserWidth()
{
    // There is no browser here, so its size is taken from the back buffer.
    return GR_D3D_GetBackBufferWidth();
}
double BrowserHeight()
{
    return GR_D3D_GetBackBufferHeight();
}

// A read-only variable: evaluated on every read.
template <double (*Value)()> bool GV_Number(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeReal(Value());
    return true;
}

// A built-in registered under its own name and under its Kivo_ name.
void AddBoth(const char* name, const char* kivoName, BuiltinHandler handler, int32_t argc)
{
    // Both names share one handler, so they cannot drift apart in behaviour.
    Function_Add(name, handler, argc);
    Function_Add(kivoName, handler, argc);
}

void RegisterDisplay()
{
    Function_Add("application_surface_enable", F_ApplicationSurfaceEnable, 1);
    Function_Add("application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0);
    Function_Add("application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1);
    Function_Add("application_get_position", F_ApplicationGetPosition, 0);
    Function_Add("display_get_gui_width", F_DisplayGetGuiWidth, 0);
    Function_Add("display_get_gui_height", F_DisplayGetGuiHeight, 0);
    Function_Add("display_set_gui_size", F_DisplaySetGuiSize, 2);
    // Both spellings lead to the same handler, which itself looks at argc to see how many values
    // it got.
    Function_Add("display_set_gui_maximise", F_DisplaySetGuiMaximise, 2);
    Function_Add("display_set_gui_maximize", F_DisplaySetGuiMaximise, 2);
    Function_Add("display_get_dpi_x", F_DisplayGetDpiX, 0);
    Function_Add("display_get_dpi_y", F_DisplayGetDpiY, 0);
    Function_Add("device_mouse_x_to_gui", F_DeviceMouseToGui<0>, 1);
    Function_Add("device_mouse_y_to_gui", F_DeviceMouseToGui<1>, 1);
    Function_Add("vxl_release_mode", F_VxlReleaseMode, 1);
    Function_Add("code_is_compiled", F_Zero, 0);
}

void RegisterDevices()
{
    // The template argument picks the input query, so the three button checks differ only in the
    // function named here.
    AddBoth("device_mouse_check_button", "Kivo_MouseCheckButton", F_DeviceMouseCheck<F_MouseCheckButton>, 2);
    AddBoth("device_mouse_check_button_pressed", "Kivo_MouseCheckButtonPressed",
            F_DeviceMouseCheck<F_MouseCheckButtonPressed>, 2);
    AddBoth("device_mouse_check_button_released", "Kivo_MouseCheckButtonReleased",
            F_DeviceMouseCheck<F_MouseCheckButtonReleased>, 2);
    AddBoth("device_mouse_x", "Kivo_MouseX", F_DeviceMouseRoom<Window_GetMouseRoomX>, 1);
    AddBoth("device_mouse_y", "Kivo_MouseY", F_DeviceMouseRoom<Window_GetMouseRoomY>, 1);
    AddBoth("device_mouse_raw_x", "Kivo_MouseXRaw", F_DeviceMouseRaw<0>, 1);
    AddBoth("device_mouse_raw_y", "Kivo_MouseYRaw", F_DeviceMouseRaw<1>, 1);
    AddBoth("virtual_key_add", "Kivo_AddVirtualKey", F_VirtualKeyAdd, 5);
    AddBoth("virtual_key_delete", "Kivo_DeleteVirtualKey", F_VirtualKeyDelete, 1);
    AddBoth("virtual_key_show", "Kivo_ShowVirtualKey", F_VirtualKeyShow, 1);
    AddBoth("virtual_key_hide", "Kivo_HideVirtualKey", F_VirtualKeyHide, 1);
    // Names without hardware behind them are still registered, so games that call them keep
    // running and read 0.
    for (const char* name : {"device_get_tilt_x", "device_get_tilt_y", "device_get_tilt_z", "Kivo_GetTiltX",
                             "Kivo_GetTiltY", "Kivo_GetTiltZ", "device_is_keypad_open", "Kivo_IsKeypadOpen"})
        Function_Add(name, F_Zero, 0);
    Function_Add("window_has_focus", F_WindowHasFocus, 0);
    Function_Add("os_is_paused", F_OsIsPaused, 0);
}

void RegisterSystem()
{
    AddBoth("os_get_config", "Kivo_GetConfig", F_OsGetConfig, 0);
    Function_Add("os_get_info", F_OsGetInfo, 0);
    Function_Add("os_get_language", F_OsGetLanguage, 0);
    Function_Add("os_get_region", F_OsGetRegion, 0);
    Function_Add("os_is_network_connected", F_OsIsNetworkConnected, 0);
    Function_Add("os_check_permission", F_Zero, 1);
    Function_Add("os_request_permission", F_Zero, 1);
    Function_Add("os_powersave_enable", F_OsPowersaveEnable, 1);
    Function_Add("os_lock_orientation", F_OsLockOrientation, 1);
    Function_Add("os_set_orientation_lock", F_OsSetOrientationLock, 2);
    AddBoth("get_timer", "Kivo_GetTimer", F_GetTimer, 0);
    Function_Add("Kivo_GetPlatform", F_Zero, 0);
    Function_Add("Kivo_GetDevice", F_GetDevice, 0);
    Function_Add("Kivo_GetCPUDetails", F_Zero, 0);
    Function_Add("Kivo_GetSessionKey", F_Zero, 0);
    Function_Add("url_get_domain", F_UrlGetDomain, 1);
    AddBoth("url_open", "Kivo_OpenURL", F_UrlOpen, 1);
    AddBoth("url_open_ext", "Kivo_OpenURL_ext", F_UrlOpenExt, 2);
    // Uses the handler of url_open_ext, since the extra arguments play no part on this target.
    AddBoth("url_open_full", "Kivo_OpenURL_full", F_UrlOpenExt, 3);
    Function_Add("shop_leave_rating", F_ShopLeaveRating, 4);
    Function_Add("qlm_input_playback", F_QlmInputPlayback, 1);
    Function_Add("qlm_record_input_playback", F_QlmRecordInputPlayback, 1);
    Function_Add("qlm_save_input_playback", F_QlmSaveInputPlayback, 1);
}

void RegisterDigests()
{
    // The digest type is the template argument, so MD5 and SHA-1 read their text and files in the
    // same way.
    Function_Add("md5_string_utf8", F_DigestUtf8<SMd5>, 1);
    Function_Add("md5_string_unicode", F_DigestUnicode<SMd5>, 1);
    Function_Add("md5_file", F_DigestFile<SMd5>, 1);
    Function_Add("sha1_string_utf8", F_DigestUtf8<SSha1>, 1);
    Function_Add("sha1_string_unicode", F_DigestUnicode<SSha1>, 1);
    Function_Add("sha1_file", F_DigestFile<SSha1>, 1);
    Function_Add("base64_encode", F_Base64Encode, 1);
    Function_Add("base64_decode", F_Base64Decode, 1);
}

void RegisterServices()
{
    Function_Add("analytics_event", F_AnalyticsEvent, 1);
    // The handler works out its pairs from argc, so no fixed count is given here.
    Function_Add("analytics_event_ext", F_AnalyticsEventExt, -1);
    Function_Add("cloud_file_save", F_CloudFileSave, 2);
    Function_Add("cloud_string_save", F_CloudStringSave, 2);
    Function_Add("cloud_synchronise", F_CloudSynchronise, 0);
}

} // namespace

void KivoFunctions_RegisterBuiltins()
{
    RegisterDisplay();
    RegisterDevices();
    RegisterSystem();
    RegisterDigests();
    RegisterServices();
    // The remaining groups live in modules of their own and are entered from here, so a single
    // call brings in all of them.
    Video_RegisterBuiltins();
    OtherTargets_RegisterBuiltins();
    ScriptObjects_RegisterBuiltins();
}

void OS_RegisterVariables()
{
    Variable_BuiltIn_Add("os_type", GV_Number<OsType>, nullptr);
    Variable_BuiltIn_Add("os_device", GV_Number<OsDevice>, nullptr);
    Variable_BuiltIn_Add("os_version", GV_Number<OsVersion>, nullptr);
    Variable_BuiltIn_Add("os_browser", GV_Number<OsBrowser>, nullptr);
    // Evaluated on each read, so a script sees the new size after the back buffer has changed.
    Variable_BuiltIn_Add("browser_width", GV_Number<BrowserWidth>, nullptr);
    Variable_BuiltIn_Add("browser_height", GV_Number<BrowserHeight>, nullptr);
}
