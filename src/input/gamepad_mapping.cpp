// gamepad_mapping.cpp: see gamepad_mapping.h. Lines come from files, the environment and
// games, so every read here is bounded by the field it belongs to.
#include "input/gamepad_mapping.h"

#include "extension/extension_lifecycle.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "platform/platform_services.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Head of a singly linked list that owns its records through raw pointers. GamepadMapping_Add
// pushes at this end and GamepadMapping_FreeAll deletes them, so a search from here meets the
// newest record first.
SGamepadMapping* g_Mappings = nullptr;

// The order must match EGamepadBinding, because a position here is also the index into a record's
// bindings. Both parsing and GamepadMapping_ToString use it, so a swapped pair would give buttons
// the wrong role.
constexpr const char* kBindingKeys[GPB_COUNT] = {
    "a",
    "b",
    "x",
    "y",
    "leftshoulder",
    "rightshoulder",
    "lefttrigger",
    "righttrigger",
    "guide",
    "start",
    "leftstick",
    "rightstick",
    "dpup",
    "dpdown",
    "dpleft",
    "dpright",
    "leftx",
    "lefty",
    "rightx",
    "righty",
    "back",
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // Equal lengths are what make indexing `b` with positions of `a` valid below. The casts to
    // unsigned char there are needed because tolower is undefined for negative values other than
    // EOF.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The leading decimal digits of `text` (0 when none); a value beyond 32 bits saturates.
int32_t LeadingNumber(std::string_view text)
{
    int64_t value = 0;
    for (char c : text) {
        // Parsing stops at the first other character: "12.4" gives 12 and "x" gives 0.
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Checked after each digit, so the value is at most 2147483647 before the next
        // multiplication by ten, which 64 bits hold easily.
        if (value > INT32_MAX) return INT32_MAX;
    }
    return int32_t(value);
}

int32_t PlatformCode(std::string_view value)
{
    if (EqualsIgnoringCase(value, "mac os x")) return kMappingMac;
    if (EqualsIgnoringCase(value, "linux")) return kMappingLinux;
    if (EqualsIgnoringCase(value, "android")) return kMappingAndroid;
    return kMappingWindows; // "windows" and every platform without a code of its own
}

// The result indexes a record's bindings directly. Unknown keys give -1, which ParseField skips,
// so a line with extra keys still loads.
int BindingIndex(std::string_view key)
{
    for (int i = 0; i < GPB_COUNT; ++i)
        if (EqualsIgnoringCase(key, kBindingKeys[i])) return i;
    return -1;
}

// The character at `i`, or 0 past the end of the value.
char CharAt(std::string_view s, size_t i)
{
    return i < s.size() ? s[i] : '\0';
}

// Takes an optional sign, a letter, then digits. "-a2" gives axis 2 with kBindMinus; "h0.4" gives
// hat 0 with mask 4, the text from position 3 on. A key repeated in a line overwrites its earlier
// binding.
void ParseBinding(SGamepadBinding& binding, std::string_view value)
{
    uint32_t flags = 0;
    std::string_view v = value;
    if (CharAt(v, 0) == '-') {
        flags = kBindMinus;
        v.remove_prefix(1);
    } else if (CharAt(v, 0) == '+') {
        flags = kBindPlus;
        v.remove_prefix(1);
    }
    // A value of only a sign leaves `v` empty, and substr(1) on an empty view would throw. A lone
    // letter gives an empty number, which reads as 0.
    const std::string_view number = v.substr(v.empty() ? 0 : 1);
    // The letter is matched in lower case only, unlike the keys: "B0" ends in the default branch,
    // as does an empty rest.
    switch (CharAt(v, 0)) {
    case 'a':
        binding.kind = kBindAxis;
        binding.index = LeadingNumber(number);
        // The "~" is looked for right after a one-digit index only.
        if (CharAt(v, 2) == '~') flags |= kBindInverted;
        break;
    case 'b':
        binding.kind = kBindButton;
        binding.index = LeadingNumber(number);
        break;
    case 'h':
        binding.kind = kBindHat;
        binding.index = LeadingNumber(number);
        // The mask starts after "h", one digit and the point.
        binding.hatMask = LeadingNumber(v.size() > 3 ? v.substr(3) : std::string_view());
        break;
    default:
        // The view points into a longer line and has no ending zero of its own, so the length is
        // passed along. Returning here leaves the binding as it was.
        g_OutputConsole->Output("Unable to parse gamepad mapping value - %.*s", int(value.size()),
                                value.data());
        return;
    }
    binding.flags = flags;
}

// One "key:value" field; false when it has no ":" (which ends the line's fields).
bool ParseField(SGamepadMapping& mapping, std::string_view field)
{
    // An empty field has no colon either, so "a:b0,,b:b1" stops after the first binding.
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view key = field.substr(0, colon), value = field.substr(colon + 1);
    if (EqualsIgnoringCase(key, "platform")) {
        mapping.platform = PlatformCode(value);
        return true;
    }
    const int index = BindingIndex(key);
    // An empty value or an unknown key is passed over, yet the field counts as read and the rest
    // of the line goes on.
    if (!value.empty() && index >= 0) ParseBinding(mapping.bindings[index], value);
    return true;
}

void FormatGUID(const uint8_t guid[16], char text[33])
{
    // Each step writes two digits and a zero that the next step overwrites. The last starts at 30
    // and puts its zero at 32, filling the 33 bytes exactly.
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
}

const SGamepadMapping* FindByText(const char* text)
{
    const int32_t platform = OS_GetType();
    // Records for other platforms are skipped, so one GUID may have a line for each platform. The
    // first match is the newest.
    for (const SGamepadMapping* m = g_Mappings; m != nullptr; m = m->next)
        if (m->platform == platform && EqualsIgnoringCase(m->guid, text)) return m;
    return nullptr;
}

} // namespace

// Null texts become empty strings, since building a std::string from null is undefined.
SGamepadMapping::SGamepadMapping(const char* guidText, const char* nameText)
    : guid(guidText != nullptr ? guidText : ""), name(nameText != nullptr ? nameText : ""),
      platform(OS_GetType())
{
}

std::unique_ptr<SGamepadMapping> GamepadMapping_Parse(const char* line)
{
    if (line == nullptr) return nullptr;
    const std::string_view text(line);
    const size_t first = text.find(',');
    if (first == std::string_view::npos) return nullptr;
    const size_t second = text.find(',', first + 1);
    if (second == std::string_view::npos) return nullptr;
    // The temporary strings supply the ending zero that the constructor needs and the views lack.
    // In "ab,Pad,a:b0" the commas are at 2 and 6, so the name is 3 characters from position 3.
    auto mapping =
        std::make_unique<SGamepadMapping>(std::string(text.substr(0, first)).c_str(),
                                          std::string(text.substr(first + 1, second - first - 1)).c_str());
    size_t start = second + 1;
    // A trailing comma leaves `start` at the end of the text, so no empty last field is parsed.
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        // The fields read so far are kept, and the record is still returned.
        if (!ParseField(*mapping, text.substr(start, end - start))) break;
        start = end + 1;
    }
    return mapping;
}

int32_t GamepadMapping_ParseText(const char* text, size_t length)
{
    if (text == nullptr) return 0;
    // A copy ending in a zero: the text may hold none of its own.
    const std::string copy(text, strnlen(text, length));
    int32_t added = 0;
    size_t start = 0;
    while (start < copy.size()) {
        size_t end = copy.find_first_of("\r\n", start);
        if (end == std::string::npos) end = copy.size();
        const std::string line = copy.substr(start, end - start);
        // Skips the whole run of line-break characters, so "\r\n" is one break and blank lines
        // vanish. It must precede the `continue` statements below, or a skipped line would be read
        // forever.
        start = copy.find_first_not_of("\r\n", end);
        if (start == std::string::npos) start = copy.size();
        if (!line.empty() && line[0] == '#') continue;
        std::unique_ptr<SGamepadMapping> mapping = GamepadMapping_Parse(line.c_str());
        if (mapping == nullptr) {
            g_DebugConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
            continue;
        }
        GamepadMapping_Add(std::move(mapping));
        ++added;
    }
    return added;
}

int32_t GamepadMapping_LoadFile(const char* name)
{
    if (name == nullptr) return 0;
    int size = 0;
    uint8_t* data = LoadSave_ReadSaveOrBundleFile(name, &size);
    if (data == nullptr) return 0;
    const int32_t added =
        GamepadMapping_ParseText(reinterpret_cast<const char*>(data), size_t(size > 0 ? size : 0));
    // The parser works on its own copy of the text, so the buffer can go as soon as it returns.
    MemoryManager::Free(data);
    return added;
}

void GamepadMapping_Add(std::unique_ptr<SGamepadMapping> mapping)
{
    // The flag tells a pad sharing this record not to free it. The argument must not be null.
    mapping->ownedByDatabase = true;
    // The old head has to be linked before `g_Mappings` changes, or the rest of the list would be
    // lost.
    mapping->next = g_Mappings;
    g_Mappings = mapping.release();
}

const SGamepadMapping* GamepadMapping_FindByGUID(const uint8_t guid[16])
{
    char text[33];
    FormatGUID(guid, text);
    if (const SGamepadMapping* m = FindByText(text)) return m;
    // At two digits a byte, bytes 2 and 3 are characters 4 to 7: "0300a1b24c05.." becomes
    // "030000004c05..". An exact match, even in an older record, wins over this second search.
    std::memcpy(text + 4, "0000", 4);
    return FindByText(text);
}

std::string GamepadMapping_ToString(const SGamepadMapping& mapping)
{
    std::string line = mapping.guid + "," + mapping.name + ",platform:";
    // The names written here are ones PlatformCode reads back to the same code, as it ignores
    // case.
    switch (mapping.platform) {
    case kMappingMac:
        line += "Mac OS X";
        break;
    case kMappingAndroid:
        line += "android";
        break;
    case kMappingLinux:
        line += "linux";
        break;
    default:
        line += "Windows";
        break;
    }
    line += ',';
    for (int i = 0; i < GPB_COUNT; ++i) {
        const SGamepadBinding& b = mapping.bindings[i];
        if (b.kind == kBindNone) continue;
        line += kBindingKeys[i];
        line += ':';
        // Unbound roles were skipped above, so the last branch is a hat: hat 0 with mask 4 on the
        // cross's down role gives "dpdown:h0.4,".
        if (b.kind == kBindAxis)
            line += "a" + std::to_string(b.index);
        else if (b.kind == kBindButton)
            line += "b" + std::to_string(b.index);
        else
            line += "h" + std::to_string(b.index) + "." + std::to_string(b.hatMask);
        line += ',';
    }
    return line;
}

const SGamepadMapping* GamepadMapping_First()
{
    return g_Mappings;
}

void GamepadMapping_FillDatabase()
{
    GamepadMapping_ParseText(kGamepadMappingBuiltin, std::strlen(kGamepadMappingBuiltin));
    GamepadMapping_LoadFile("gamecontrollerdb.txt");
    if (char* line = Platform_GetEnvironmentVariable("SDL_GAMECONTROLLERCONFIG")) {
        // The variable is parsed as one single mapping line, not split at line breaks, and a value
        // that does not parse is dropped without a log line.
        if (std::unique_ptr<SGamepadMapping> mapping = GamepadMapping_Parse(line))
            GamepadMapping_Add(std::move(mapping));
        MemoryManager::Free(line);
    }
}

void GamepadMapping_FreeAll()
{
    while (g_Mappings != nullptr) {
        // The link is read before the delete because it lives inside the record. The loop ends
        // with a null head, so the database is empty and can be filled again.
        SGamepadMapping* next = g_Mappings->next;
        delete g_Mappings;
        g_Mappings = next;
    }
}
