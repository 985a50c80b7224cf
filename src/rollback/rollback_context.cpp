// rollback_context.cpp: see rollback_context.h.
#include "rollback/rollback_context.h"

#include "platform/buffer.h"
#include "rollback/rollback_deserialize.h"
#include "rollback/rollback_serialize.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_state.h"
#include "room/collision_tree.h"
#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/object.h"

#include <algorithm>
#include <cstring>

// The single instance of the shared record. Its defaults come from the member initialisers, so
// before a game is set up the mode is None, there is no session and no event parameter is held.
RollbackContext g_RollbackContext;

KVObjectBase* Rollback_NewStruct()
{
    KVObjectBase* object = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(object);
    return object;
}

void Rollback_SetEventParam(KVObjectBase* param)
{
    KVObjectBase*& held = g_RollbackContext.eventParam;
    // Setting the struct already held changes nothing, so its root is neither added twice nor
    // removed while the record still points at it.
    if (held == param) return;
    // Only the record holds the struct, and the game reads it after the event has run.
    if (param != nullptr) GC_AddRoot(param);
    if (held != nullptr) GC_RemoveRoot(held);
    held = param;
}

void Rollback_SetRollbackMode(bool on)
{
    g_RollbackManaged = on;
    g_RollbackGameSetUp = on;
    if (on)
        CollisionTree_ExcludeManaged();
    else
        CollisionTree_IncludeManaged();
}

RollbackPrefs Rollback_SerializePrefs(const RValue& value)
{
    RollbackPrefs prefs;
    // The buffer grows, so the snapshot is written whole and its full size is known; only the copy
    // into the record is cut. A snapshot of 1000 bytes gives length 1000 and data holding the
    // first 800.
    Buffer_Standard buffer(64, eBuffer_Grow, 1);
    Rollback_WriteValueSnapshot(&buffer, value);
    prefs.length = buffer.m_position;
    prefs.set = true;
    std::memcpy(prefs.data, buffer.m_pData, size_t(std::min(prefs.length, kRollbackMaxPrefsBytes)));
    return prefs;
}

void Rollback_DeserializePrefs(const RollbackPrefs& prefs, RValue* out)
{
    // The old value is released first, so `out` must hold a valid value on entry, and it is
    // undefined on each path that restores nothing.
    RValue_Free(out);
    *out = RValue_MakeUndefined();
    // A snapshot longer than the record was cut: it reads only as far as the record holds.
    const int32_t length = std::clamp(prefs.length, 0, kRollbackMaxPrefsBytes);
    if (length == 0) return;
    Buffer_Standard buffer(length, eBuffer_Fixed, 1);
    std::memcpy(buffer.m_pData, prefs.data, size_t(length));
    buffer.m_usedSize = length;
    // A cut array can fail after some of its elements were read, so the partial value is released
    // and the caller gets undefined instead.
    if (!Rollback_ReadValueSnapshot(&buffer, out, prefs.foreign)) {
        RValue_Free(out);
        *out = RValue_MakeUndefined();
    }
}

void Rollback_FreeRetiredSessions()
{
    for (RollbackSession* session : g_RollbackContext.retiredSessions)
        delete session;
    // Clearing the list drops the deleted pointers, so a second call finds nothing to free.
    g_RollbackContext.retiredSessions.clear();
}

void Rollback_ShowEventText(const char*, ...) {}
