// json_builtins.cpp: the JSON built-ins over the conversions of json_value.h. Every JSON
// value made or parsed here is released before the handler returns.
#include "platform/json_builtins.h"

#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "ds/ds_value.h"
#include "platform/csv.h"
#include "platform/json_reader.h"
#include "platform/json_value.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <json-c/json.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The kind is not tested here, so callers check for VALUE_STRING first; the pointer belongs to the
// value and is not to be freed.
const char* StringArg(const RValue& v)
{
    return v.str != nullptr ? v.str->Text() : nullptr;
}

// One parse of text into a new map; -1 when it does not parse to an object.
int32_t DecodeObject(const char* text)
{
    json_object* json = nullptr;
    // -2 means the text did not parse, -1 that it parsed to something other than an object;
    // DecodeText tries again only on -2.
    if (!JSON_Parse(text, &json)) return -2;
    int32_t index = -1;
    if (json_object_is_type(json, json_type_object)) index = JSON_DecodeToNewDsMap(json);
    json_object_put(json);
    return index;
}

std::string WrapAsString(const std::string& text)
{
    return "{ \"default\" : \"" + text + "\" }";
}

// A text that is not an object is wrapped as the "default" member; a text that still
// does not parse is wrapped once more as a string.
int32_t DecodeText(const char* text)
{
    // strncmp stops at a terminator, so texts shorter than three bytes are fine here.
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    const char* start = text;
    // The cast matters: isspace is undefined for a negative char, which bytes from 0x80 up can be.
    while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    const char* end = start + std::strlen(start);
    while (end > start && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    // An object is parsed where it lies; only the other texts are wrapped (copied).
    const bool isObject = end > start && *start == '{' && end[-1] == '}';
    const bool isArray = end > start && *start == '[' && end[-1] == ']';
    std::string wrapped;
    // [1,2] becomes { "default" : [1,2] } and yields a list, while a bare 5 is quoted and yields
    // the string "5".
    if (!isObject)
        wrapped = isArray ? "{ \"default\" : " + std::string(text) + " }" : WrapAsString(text);
    // Points into wrapped for non-objects, so wrapped has to outlive every use of it.
    const char* candidate = isObject ? text : wrapped.c_str();
    if (isObject) {
        // A refusal has already destroyed whatever the reader made, so the library path below
        // starts afresh from the same text.
        const int32_t read = JSON_ReadNewDsMap(text);
        if (read >= 0) return read;
    }
    const int32_t index = DecodeObject(candidate);
    if (index != -2) return index;
    // {a} looks like an object but does not parse, so it ends up as a map whose "default" is the
    // string "{a}".
    const int32_t again = DecodeObject(WrapAsString(candidate).c_str());
    return again < 0 ? -1 : again;
}

std::string PrintJson(json_object* json)
{
    // The printed text belongs to the JSON value, so it is copied before the release.
    std::string text = json_object_to_json_string(json);
    json_object_put(json);
    return text;
}

} // namespace

void F_JsonEncode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue_SetString(&result, nullptr);
    if (argc < 1) return;
    const int32_t index = KVGetInt32(args, 0);
    // Covers lookup and writing together, so the map found stays valid until its text is complete.
    DsMutexHold hold;
    CDS_Map* map = DsMap_Find(index);
    if (map == nullptr) return;
    std::string text;
    // The top map is not entered in the recursion guard, so a map holding itself is printed once
    // more inside before null appears.
    JSON_WriteDsMap(map, &text);
    RValue_SetString(&result, text.c_str());
}

void F_JsonDecode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (argc < 1) return;
    if (RValue_Kind(args[0]) == VALUE_STRING) {
        const char* text = StringArg(args[0]);
        if (text == nullptr || *text == '\0') return;
        RValue_SetReal(&result, DecodeText(text));
        return;
    }
    char text[512];
    // A number arrives as text with two decimals: 5 gives a map whose "default" is the string
    // "5.00". Even the largest double, 309 digits before the point, fits the buffer.
    std::snprintf(text, sizeof text, "{ \"default\" : \"%.2f\" }", KVGetReal(args, 0));
    RValue_SetReal(&result, DecodeText(text));
}

void F_JsonStringify(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        KVError("json_stringify expects a parameter");
        return;
    }
    json_object* json = JSON_FromValue(&args[0]);
    // A null pointer is how the library represents JSON null; undefined values and handles of dead
    // maps or lists end here too.
    if (json == nullptr) {
        RValue_SetString(&result, "null");
        return;
    }
    RValue_SetString(&result, PrintJson(json).c_str());
}

void F_JsonParse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1 || RValue_Kind(args[0]) != VALUE_STRING) {
        KVError("json_parse : expects a string argument");
        return;
    }
    RValue_SetUndefined(&result);
    const char* text = StringArg(args[0]);
    if (text == nullptr) return;
    json_object* json = nullptr;
    // On failure json stays null, so there is nothing to release. The text null succeeds, also
    // with a null pointer, which the conversion and the release both accept.
    if (!JSON_Parse(text, &json)) {
        KVError("JSON parse error");
        return;
    }
    JSON_ToValue(&result, json);
    json_object_put(json);
}

void F_LoadCsv(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (argc < 1 || RValue_Kind(args[0]) != VALUE_STRING) {
        KVError("load_csv - parameter should be a filename");
        return;
    }
    const char* name = StringArg(args[0]);
    RValue_SetReal(&result, name != nullptr ? CSV_Load(name) : -1);
}
