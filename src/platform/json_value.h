// json_value.h: conversions between script values, data structures and JSON values of the
// JSON library (json-c). JSON null is the library's null pointer. 64-bit integers that a
// JSON number cannot carry exactly travel as "@i64@<lower-case hex>$i64$" strings.
// The library's own allocations are not tracked by the memory manager (it has no hooks).
// Every JSON value returned here is owned by the caller (json_object_put).
#pragma once

#include <cstdint>
#include <string>

#include "value/rvalue.h"

struct json_object;
class CDS_Map;
class CDS_List;

// Script side to JSON. Cycles and structures that no longer exist become JSON null.
json_object* JSON_FromValue(const RValue* value);
json_object* JSON_FromDsMap(CDS_Map* map);
// The map's JSON text, as the library prints JSON_FromDsMap's value (spaced), appended to
// *text; written directly, without building JSON values for plain members.
void JSON_WriteDsMap(CDS_Map* map, std::string* text);
// For an existing map: replaces *text (freeing the old one) by a memory-manager copy of
// the map's JSON text.
void JSON_EncodeDsMap(int32_t mapIndex, char** text);

// JSON to script side.
void JSON_ToValue(RValue* result, json_object* json);
// A JSON string's value: an int64 for the "@i64@" form, else a string of the text.
RValue JSON_StringValue(const char* text);
// Null, boolean, double, int and string only.
void JSON_ScalarToValue(json_object* json, RValue* result);
int32_t JSON_DecodeToNewDsMap(json_object* object);
void JSON_FillDsMap(json_object* object, CDS_Map* map);
// The array itself, or its member of that name when member is not null; -1 when it is no array.
int32_t JSON_ArrayToNewDsList(json_object* json, const char* member);
void JSON_FillDsList(json_object* array, CDS_List* list);
// Parses text; a negative index makes a new map and returns it, else the members join the
// map at that index and the result is -1. -1 on a parse error or a text that is no object.
int32_t JSON_DecodeDsMap(const char* text, int32_t mapIndex);
// result becomes undefined, then the parsed value; true for a null text, false on a parse error.
bool JSON_ParseToValue(RValue* result, const char* text);

// Parses a whole JSON text; false (and *json untouched) on a parse error. A JSON null
// text parses to a null pointer.
bool JSON_Parse(const char* text, json_object** json);
