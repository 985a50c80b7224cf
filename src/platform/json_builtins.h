// json_builtins.h: json_encode / json_decode (ds_map trees), json_stringify / json_parse
// (any script value) and load_csv. File_RegisterBuiltins registers the handlers.
#pragma once

struct RValue;
class CInstance;

void F_JsonEncode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonDecode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonStringify(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonParse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LoadCsv(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
