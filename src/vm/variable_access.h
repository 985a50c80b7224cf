// variable_access.h: reading and writing a variable, given by id, on one object, on a
// with-style target (all instances, an object's instances, one instance id) or in the global
// scope; the global variables' save-game record and the global-defined table that travels
// with it; and text helpers for diagnostics.
// Invariant: instance built-in ids reach a getter or setter only on an instance (object kind
// 1); on any other object they are plain slot ids, like every id from 100000.
#pragma once

#include <cstdint>
#include <vector>

#include "value/rvalue.h"
#include "vm/save_record.h"

class CInstance;
class IBuffer;
class KVObjectBase;
class tagIConsole;

// The object whose slots hold the globals (slot id 100000 + i); its slot count is the
// number of global names. Whoever creates it at load hands it over here.
void Variable_SetGlobalObject(KVObjectBase* global);
// Inline: every read and store of a global asks for it.
extern KVObjectBase* g_VariableGlobalObject;
inline KVObjectBase* Variable_GetGlobalObject() { return g_VariableGlobalObject; }

bool Variable_GetValue(KVObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result, bool forWriting,
                       bool grow);
// False when the store did not happen (read-only built-in after its error, negative index).
bool Variable_SetValue(KVObjectBase* object, int32_t id, int32_t arrayIndex, const RValue* value);
// Reads never raise: no object found sets g_VariableTargetNotFound and gives false.
bool Variable_GetByTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool forWriting,
                          bool grow);
bool Variable_GetFromObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, RValue* result,
                            bool forWriting, bool grow);
// Writes every matching instance; the last result.
bool Variable_SetByTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value);
bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue* result, bool forWriting, bool grow);
// False when there is no global object to hold it.
bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const RValue* value);

void Variable_ResetGlobalDefined();
void Variable_FreeGlobalDefined();
uint8_t Variable_IsGlobalDefined(int32_t id);

// The global record of the game-save buffer, as read and checked by a load.
struct SSavedGlobals
{
    std::vector<SSavedValue> values; // global slot 0 on
    std::vector<uint8_t> defined;    // the global-defined table
};
bool Variable_SaveGlobals(IBuffer* buffer);
// Reads the record. A record of another game (another global count) or a broken one fails
// the reader, with "Save game format has changed" for the count.
bool Variable_ReadSavedGlobals(CSaveReader& in, SSavedGlobals* out);
// Replaces every global and the global-defined table by the record's.
void Variable_LoadGlobals(SSavedGlobals* saved);

// What a target names, for error messages; "<unknown_object>" (and the not-found flag set)
// when it names nothing.
const char* Variable_GetTargetName(CInstance* self, CInstance* other, int32_t target);
void RValue_ToDebugString(tagIConsole* console, const RValue* value);

// Set by Variable_GetByTarget when no instance matched and by Variable_GetTargetName when
// it had no name; read right after the call.
extern bool g_VariableTargetNotFound;
// The object whose slot is being read (array writes through the read are recorded on it).
extern KVObjectBase* g_VariableSlotOwner;
