// json_value.cpp: JSON <-> script values and ds_map / ds_list trees.
// Invariant: a container (array, object, map, list) is in g_Converting exactly while its
// members are being converted, so a container reached again through itself becomes null
// instead of recursing for ever.
#include "platform/json_value.h"

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "ds/ds_value.h"
#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/number_text.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/value_print.h"
#include "vm/variable_ids.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <json-c/json.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<const void*> g_Converting;

// A JSON value under construction: released unless handed on, so a conversion that raises
// half-way leaves nothing of the JSON library behind.
struct SJsonPut
{
    void operator()(json_object* json) const noexcept { json_object_put(json); }
};
using UniqueJson = std::unique_ptr<json_object, SJsonPut>;

// Enters a container into the guard; false when it is already being converted, or when it
// would nest deeper than the limit (raised; JSON null while errors are suppressed).
class CGuardEntry
{
  public:
    explicit CGuardEntry(const void* container) : m_container(container)
    {
        m_entered = std::find(g_Converting.begin(), g_Converting.end(), container) == g_Converting.end();
        if (m_entered && g_Converting.size() >= size_t(kMaxValueNesting)) {
            m_entered = false;
            KVError("JSON conversion: nesting too deep (more than %d levels)", kMaxValueNesting);
        }
        if (m_entered) g_Converting.push_back(container);
    }
    ~CGuardEntry()
    {
        if (m_entered) g_Converting.erase(std::find(g_Converting.begin(), g_Converting.end(), m_container));
    }
    CGuardEntry(const CGuardEntry&) = delete;
    CGuardEntry& operator=(const CGuardEntry&) = delete;
    bool Entered() const { return m_entered; }

  private:
    const void* m_container;
    bool m_entered;
};

constexpr const char* kI64Prefix = "@i64@";
constexpr const char* kI64Suffix = "$i64$";

// The text a double is written with; false for the doubles the library writes its own way
// (-0, NaN and the infinities).
bool DoubleText(double d, char (&text)[40])
{
    // The library prints 17 digits ("0.10000000000000001"); the shortest digits read back
    // as the same double and are what a player expects to see.
    if (d == 0.0 && !std::signbit(d)) {
        std::strcpy(text, "0");
        return true;
    }
    if (std::isfinite(d) && d != 0.0 && Number_FormatShortest(text, d, sizeof text) != nullptr) {
        // A whole number beyond 2^53 written as bare digits would be read back as an integer
        // (2^58 as 288230376151711740, which is not 2^58): ".0" keeps it a double.
        if (std::fabs(d) > 9007199254740992.0 && std::strpbrk(text, ".e") == nullptr)
            std::strncat(text, ".0", sizeof text - std::strlen(text) - 1);
        return true;
    }
    return false;
}

json_object* DoubleToJson(double d)
{
    char text[40];
    return DoubleText(d, text) ? json_object_new_double_s(d, text) : json_object_new_double(d);
}

// An int64 that no double or int32 carries exactly, as its "@i64@" text.
void Int64Text(int64_t v, char (&text)[48])
{
    std::snprintf(text, sizeof text, "%s%" PRIx64 "%s", kI64Prefix, uint64_t(v), kI64Suffix);
}

bool FitsInt32(int64_t v)
{
    return v >= -2147483647 && v <= 2147483646;
}

// Whether the double holds v exactly; the cast back is only defined inside the int64 range
// (2^63 itself is outside it).
bool ExactDouble(int64_t v)
{
    const double d = double(v);
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && int64_t(d) == v;
}

json_object* Int64ToJson(int64_t v)
{
    if (FitsInt32(v)) return json_object_new_int(int32_t(v));
    if (ExactDouble(v)) return DoubleToJson(double(v));
    char text[48];
    Int64Text(v, text);
    return json_object_new_string(text);
}

json_object* ArrayToJson(RefDynamicArrayOfRValue* arr)
{
    if (arr == nullptr) return json_object_new_array();
    CGuardEntry guard(arr);
    if (!guard.Entered()) return nullptr;
    UniqueJson out(json_object_new_array());
    for (int32_t i = 0; i < arr->m_length; ++i)
        json_object_array_add(out.get(), JSON_FromValue(arr->Element(i)));
    return out.release();
}

// One member per own property in map order; unset cells and methods are left out.
json_object* KVObject_ToJsonObject(KVObjectBase* obj)
{
    UniqueJson out(json_object_new_object());
    CPropertyMap* map = obj->m_properties;
    if (map == nullptr) return out.release();
    for (int slot = 0; slot < map->Capacity(); ++slot) {
        if (!map->IsUsed(slot)) continue;
        const RValue* cell = map->Slot(slot).value;
        if (cell == nullptr || RValue_IsUnset(*cell)) continue;
        if (RValue_Kind(*cell) == VALUE_OBJECT && cell->obj != nullptr &&
            cell->obj->m_objectKind == OBJECT_KIND_METHOD)
            continue;
        json_object_object_add(out.get(), Variable_GetName(map->Slot(slot).key), JSON_FromValue(cell));
    }
    return out.release();
}

json_object* ObjectToJson(KVObjectBase* obj)
{
    if (obj == nullptr) return nullptr;
    CGuardEntry guard(obj);
    return guard.Entered() ? KVObject_ToJsonObject(obj) : nullptr;
}

json_object* DsListToJson(int32_t handle)
{
    CDS_List* list = DsList_Find(handle);
    if (list == nullptr) return nullptr;
    CGuardEntry guard(list);
    if (!guard.Entered()) return nullptr;
    UniqueJson out(json_object_new_array());
    for (int32_t i = 0; i < list->Size(); ++i)
        json_object_array_add(out.get(), JSON_FromValue(list->Get(i)));
    return out.release();
}

json_object* DsMapToJson(int32_t handle)
{
    CDS_Map* map = DsMap_Find(handle);
    if (map == nullptr) return nullptr;
    CGuardEntry guard(map);
    return guard.Entered() ? JSON_FromDsMap(map) : nullptr;
}

RValue StringValue(const char* text)
{
    RValue v;
    v.str = RefString_Create(text);
    v.flags = 0;
    v.kind = VALUE_STRING;
    return v;
}

RValue NullPointerValue()
{
    RValue v;
    v.ptr = nullptr;
    v.flags = 0;
    v.kind = VALUE_PTR;
    return v;
}

RValue MarkedHandle(int32_t handle, uint32_t mark)
{
    RValue v = RValue_MakeReal(double(handle));
    v.kind |= mark;
    return v;
}

// "@i64@" + hex + "$i64$", longer than 10 characters.
bool ParseInt64Text(const char* text, int64_t* value)
{
    const size_t n = std::strlen(text);
    if (n <= 10 || std::strncmp(text, kI64Prefix, 5) != 0 || std::strcmp(text + n - 5, kI64Suffix) != 0)
        return false;
    unsigned long long raw = 0;
    if (std::sscanf(text, "@i64@%llx", &raw) != 1) return false;
    *value = int64_t(raw);
    return true;
}

// Integers keep their 64-bit precision: a real when the double holds them exactly, else an
// int64 value.
RValue IntegerValue(json_object* json)
{
    const int64_t v = json_object_get_int64(json);
    if (v == INT64_MAX) {
        const uint64_t u = json_object_get_uint64(json);
        if (u > uint64_t(INT64_MAX)) return RValue_MakeReal(double(u));
    }
    const int64_t limit = int64_t(1) << 53;
    if (v >= -limit && v <= limit) return RValue_MakeReal(double(v));
    return RValue_MakeInt64(v);
}

void StructFromJson(RValue* result, json_object* json)
{
    Struct_Create(result);
    KVObjectBase* obj = result->obj;
    obj->m_className = "___struct___";
    json_object_object_foreach(json, key, member)
    {
        RValue value = RValue_MakeUndefined();
        JSON_ToValue(&value, member);
        obj->AddRValue(key, &value, RVF_DEFAULT);
        RValue_Free(&value);
    }
}

void ArrayFromJson(RValue* result, json_object* json)
{
    auto* arr = new RefDynamicArrayOfRValue();
    *result = RValue_MakeArray(arr);
    const int32_t count = int32_t(json_object_array_length(json));
    arr->Resize(count);
    for (int32_t i = count - 1; i >= 0; --i) {
        GC_PushOwner(arr);
        JSON_ToValue(arr->Element(i), json_object_array_get_idx(json, size_t(i)));
        GC_PopOwners(1);
    }
}

// Nested structures of maps and lists, or a scalar; null is the caller's business.
RValue DsValueFromJson(json_object* json)
{
    RValue value = RValue_MakeUndefined();
    switch (json_object_get_type(json)) {
    case json_type_object:
        return MarkedHandle(JSON_DecodeToNewDsMap(json), DS_MARK_MAP);
    case json_type_array:
        return MarkedHandle(JSON_ArrayToNewDsList(json, nullptr), DS_MARK_LIST);
    default:
        JSON_ScalarToValue(json, &value);
        return value;
    }
}

// A nested structure made for a value that was not stored would have no owner.
void DestroyUnstored(const RValue& value)
{
    if ((value.kind & DS_MARK_MAP) != 0)
        DsMap_DestroyHandle(int32_t(value.real));
    else if ((value.kind & DS_MARK_LIST) != 0)
        DsList_DestroyHandle(int32_t(value.real));
}

// The JSON text of maps, lists and plain values, written straight into one buffer exactly as
// the library's spaced printer writes the JSON values JSON_FromValue makes: no JSON value
// is built per member and no text is copied per member. What this writer does not take on
// (structs, arrays, maps whose keys are not all non-empty strings, whose printed keys may
// repeat and replace each other) goes through the library and its text is appended: the
// library writes a nested value the same way wherever it stands.
class CJsonWriter
{
  public:
    explicit CJsonWriter(std::string* out) : m_out(*out) {}

    void Value(const RValue* value)
    {
        if ((value->kind & DS_MARK_MAP) != 0 || (value->kind & DS_MARK_LIST) != 0) {
            int32_t handle = -1;
            if (!DsValue_ToHandle(*value, &handle)) return Null();
            if ((value->kind & DS_MARK_MAP) != 0) {
                CDS_Map* map = DsMap_Find(handle);
                if (map == nullptr) return Null();
                CGuardEntry guard(map);
                return guard.Entered() ? Map(map) : Null();
            }
            CDS_List* list = DsList_Find(handle);
            if (list == nullptr) return Null();
            CGuardEntry guard(list);
            return guard.Entered() ? List(list) : Null();
        }
        switch (RValue_Kind(*value)) {
        case VALUE_REAL:
            return Double(value->real);
        case VALUE_INT32:
        case VALUE_REF:
            return Int(value->v32);
        case VALUE_STRING:
            return String(value->str != nullptr && value->str->Text() != nullptr ? value->str->Text() : "");
        case VALUE_PTR: {
            if (value->ptr == nullptr) return Null();
            char text[32];
            std::snprintf(text, sizeof text, "%p", value->ptr);
            return String(text);
        }
        case VALUE_INT64:
            return Int64(value->v64);
        case VALUE_BOOL:
            m_out += value->real != 0.0 ? "true" : "false"; // NaN counts as true
            return;
        case VALUE_ARRAY:
        case VALUE_OBJECT:
            return Library(JSON_FromValue(value));
        default:
            return Null();
        }
    }

    void Map(CDS_Map* map)
    {
        if (!PlainKeys(map)) return Library(JSON_FromDsMap(map));
        bool first = true;
        m_out += '{';
        for (CDS_Map::SNode* node = map->FirstNode(); node != nullptr; node = map->NextNode(node)) {
            m_out += first ? " " : ", ";
            first = false;
            String(node->pair.key.str->Text());
            m_out += ": ";
            Value(&node->pair.value);
        }
        m_out += " }"; // also after an empty map: "{ }"
    }

    void List(CDS_List* list)
    {
        m_out += '[';
        for (int32_t i = 0; i < list->Size(); ++i) {
            m_out += i == 0 ? " " : ", ";
            Value(list->Get(i));
        }
        m_out += " ]"; // also after an empty list: "[ ]"
    }

  private:
    // Keys the library would take as they are, and that cannot repeat: non-empty strings.
    static bool PlainKeys(CDS_Map* map)
    {
        for (CDS_Map::SNode* node = map->FirstNode(); node != nullptr; node = map->NextNode(node)) {
            const RValue& key = node->pair.key;
            if (RValue_Kind(key) != VALUE_STRING || key.str == nullptr || key.str->Text() == nullptr ||
                key.str->Text()[0] == '\0')
                return false;
        }
        return true;
    }

    void Null() { m_out += "null"; }

    void Int(int32_t v)
    {
        char text[16];
        int n = std::snprintf(text, sizeof text, "%d", v);
        m_out.append(text, size_t(n));
    }

    void Double(double d)
    {
        char text[40];
        if (DoubleText(d, text)) {
            m_out += text;
            return;
        }
        Library(json_object_new_double(d));
    }

    void Int64(int64_t v)
    {
        if (FitsInt32(v)) return Int(int32_t(v));
        if (ExactDouble(v)) return Double(double(v));
        char text[48];
        Int64Text(v, text);
        String(text);
    }

    // A string with the library's escapes: quote, backslash, slash and the C escapes by
    // name, other control bytes as \u00xx; every other byte as it is.
    void String(const char* text)
    {
        m_out += '"';
        const char* run = text;
        for (const char* p = text;; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
            m_out.append(run, size_t(p - run));
            if (c == 0) break;
            run = p + 1;
            switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '/':
                m_out += "\\/";
                break;
            case '\b':
                m_out += "\\b";
                break;
            case '\f':
                m_out += "\\f";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\r':
                m_out += "\\r";
                break;
            case '\t':
                m_out += "\\t";
                break;
            default: {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u00%02x", c);
                m_out += escape;
                break;
            }
            }
        }
        m_out += '"';
    }

    // A JSON value the library made (null included), printed and released.
    void Library(json_object* json)
    {
        UniqueJson owned(json);
        m_out += json != nullptr ? json_object_to_json_string(json) : "null";
    }

    std::string& m_out;
};

} // namespace

void JSON_WriteDsMap(CDS_Map* map, std::string* text)
{
    DsMutexHold hold;
    CJsonWriter(text).Map(map);
}

json_object* JSON_FromValue(const RValue* value)
{
    DsMutexHold hold;
    if ((value->kind & DS_MARK_MAP) != 0 || (value->kind & DS_MARK_LIST) != 0) {
        int32_t handle = -1;
        if (!DsValue_ToHandle(*value, &handle)) return nullptr;
        return (value->kind & DS_MARK_MAP) != 0 ? DsMapToJson(handle) : DsListToJson(handle);
    }
    switch (RValue_Kind(*value)) {
    case VALUE_REAL:
        return DoubleToJson(value->real);
    case VALUE_INT32:
    case VALUE_REF:
        return json_object_new_int(value->v32);
    case VALUE_STRING:
        return json_object_new_string(
            value->str != nullptr && value->str->Text() != nullptr ? value->str->Text() : "");
    case VALUE_ARRAY:
        return ArrayToJson(value->arr);
    case VALUE_PTR: {
        if (value->ptr == nullptr) return nullptr;
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return json_object_new_string(text);
    }
    case VALUE_OBJECT:
        return ObjectToJson(value->obj);
    case VALUE_INT64:
        return Int64ToJson(value->v64);
    case VALUE_BOOL:
        return json_object_new_boolean(value->real != 0.0); // NaN counts as true
    default:
        return nullptr;
    }
}

json_object* JSON_FromDsMap(CDS_Map* map)
{
    DsMutexHold hold;
    UniqueJson out(json_object_new_object());
    for (CDS_Map::SNode* node = map->FirstNode(); node != nullptr; node = map->NextNode(node)) {
        const RValue& key = node->pair.key;
        UniqueJson member(JSON_FromValue(&node->pair.value));
        if (RValue_Kind(key) == VALUE_STRING && key.str != nullptr && key.str->Text() != nullptr &&
            key.str->Text()[0] != '\0') {
            json_object_object_add(out.get(), key.str->Text(), member.release());
            continue;
        }
        char* buffer = nullptr;
        char* cursor = nullptr;
        int capacity = 0;
        RValue_PrintToBuffer(buffer, cursor, capacity, &key);
        json_object_object_add(out.get(), buffer != nullptr ? buffer : "", member.release());
        MemoryManager::Free(buffer);
    }
    return out.release();
}

void JSON_EncodeDsMap(int32_t mapIndex, char** text)
{
    DsMutexHold hold;
    CDS_Map* map = DsMap_Find(mapIndex);
    if (map == nullptr) return;
    std::string printed;
    JSON_WriteDsMap(map, &printed);
    char* copy = static_cast<char*>(MemoryManager::Alloc(printed.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, printed.c_str(), printed.size() + 1);
    MemoryManager::Free(*text);
    *text = copy;
}

RValue JSON_StringValue(const char* text)
{
    int64_t v = 0;
    return ParseInt64Text(text, &v) ? RValue_MakeInt64(v) : StringValue(text);
}

void JSON_ScalarToValue(json_object* json, RValue* result)
{
    RValue_SetUndefined(result);
    switch (json_object_get_type(json)) {
    case json_type_null:
        *result = NullPointerValue();
        break;
    case json_type_boolean:
        *result = RValue_MakeReal(json_object_get_boolean(json) ? 1.0 : 0.0);
        break;
    case json_type_double:
        *result = RValue_MakeReal(json_object_get_double(json));
        break;
    case json_type_int:
        *result = IntegerValue(json);
        break;
    case json_type_string:
        *result = JSON_StringValue(json_object_get_string(json));
        break;
    default:
        break;
    }
}

void JSON_ToValue(RValue* result, json_object* json)
{
    switch (json_object_get_type(json)) {
    case json_type_object:
        RValue_SetUndefined(result);
        StructFromJson(result, json);
        break;
    case json_type_array:
        RValue_SetUndefined(result);
        ArrayFromJson(result, json);
        break;
    default:
        JSON_ScalarToValue(json, result);
        break;
    }
}

int32_t JSON_DecodeToNewDsMap(json_object* object)
{
    DsMutexHold hold;
    const int32_t index = DsMap_NewIndex();
    auto* map = new CDS_Map();
    int32_t slots = 0;
    DsMap_GetPool(&slots)[index] = map;
    JSON_FillDsMap(object, map);
    return index;
}

void JSON_FillDsMap(json_object* object, CDS_Map* map)
{
    if (!json_object_is_type(object, json_type_object)) return;
    DsMutexHold hold;
    json_object_object_foreach(object, name, member)
    {
        RValue key = StringValue(name);
        RValue value = member == nullptr ? NullPointerValue() : DsValueFromJson(member);
        if (!map->Add(key, value)) DestroyUnstored(value); // a key already there keeps its value
        RValue_Free(&key);
        RValue_Free(&value);
    }
}

int32_t JSON_ArrayToNewDsList(json_object* json, const char* member)
{
    json_object* array = json;
    if (member != nullptr && !json_object_object_get_ex(json, member, &array)) return -1;
    if (!json_object_is_type(array, json_type_array)) return -1;
    DsMutexHold hold;
    const int32_t index = DsList_NewIndex();
    auto* list = new CDS_List();
    int32_t slots = 0;
    DsList_GetPool(&slots)[index] = list;
    JSON_FillDsList(array, list);
    return index;
}

void JSON_FillDsList(json_object* array, CDS_List* list)
{
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        RValue value = element == nullptr ? RValue_MakeUndefined() : DsValueFromJson(element);
        list->Add(value);
        RValue_Free(&value);
    }
}

bool JSON_Parse(const char* text, json_object** json)
{
    enum json_tokener_error error = json_tokener_success;
    json_object* parsed = json_tokener_parse_verbose(text, &error);
    if (error != json_tokener_success) return false;
    *json = parsed;
    return true;
}

int32_t JSON_DecodeDsMap(const char* text, int32_t mapIndex)
{
    json_object* json = nullptr;
    if (text == nullptr || !JSON_Parse(text, &json)) return -1;
    int32_t result = -1;
    if (json_object_is_type(json, json_type_object)) {
        DsMutexHold hold;
        if (mapIndex < 0) {
            result = JSON_DecodeToNewDsMap(json);
        } else if (CDS_Map* map = DsMap_Find(mapIndex)) {
            JSON_FillDsMap(json, map);
        }
    }
    json_object_put(json);
    return result;
}

bool JSON_ParseToValue(RValue* result, const char* text)
{
    RValue_SetUndefined(result);
    if (text == nullptr) return true;
    json_object* json = nullptr;
    if (!JSON_Parse(text, &json)) return false;
    JSON_ToValue(result, json);
    json_object_put(json);
    return true;
}
