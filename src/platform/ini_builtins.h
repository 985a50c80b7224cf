// ini_builtins.h: the ini_* built-ins: one current INI document at a time, written back to
// the save area when it was changed and is closed, replaced, or still open at game end.
// File_RegisterBuiltins registers the handlers.
#pragma once

struct RValue;
class CInstance;

void F_IniOpenFromString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniOpen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniClose(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniReadString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniReadReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniWriteString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniWriteReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniKeyExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniSectionExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniKeyDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniSectionDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Game end: writes the open document back when it was changed and closes it.
void IniFunctions_CloseAll();
