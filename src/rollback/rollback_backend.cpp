// rollback_backend.cpp: the event records that more than one backend sends.
#include "rollback/rollback_backend.h"

#include <algorithm>
#include <cstring>

RollbackEvent RollbackEvent_Make(RollbackEventCode code)
{
    RollbackEvent event;
    // Clearing the whole record, payload included, lets a sender fill in just the fields it needs:
    // the others read zero and text fields start out terminated.
    std::memset(&event, 0, sizeof event);
    event.code = code;
    return event;
}

RollbackEvent RollbackEvent_Peer(RollbackEventCode code, int32_t player)
{
    RollbackEvent event = RollbackEvent_Make(code);
    event.peer.player = player;
    return event;
}

RollbackEvent RollbackEvent_Chat(int32_t from, int32_t to, const char* text)
{
    RollbackEvent event = RollbackEvent_Make(RollbackEventCode::ChatMessage);
    event.chat.from = from;
    event.chat.to = to;
    // At most 127 characters are copied, so the last of the 128 bytes keeps its zero from
    // RollbackEvent_Make and ends a text that was cut.
    if (text != nullptr) std::strncpy(event.chat.text, text, sizeof event.chat.text - 1);
    return event;
}

RollbackEvent RollbackEvent_PlayerPrefs(int32_t player, const uint8_t* data, int32_t length)
{
    RollbackEvent event = RollbackEvent_Make(RollbackEventCode::PlayerPrefs);
    event.player_prefs.player = player;
    event.player_prefs.length = length;
    // Bounds the copy to the payload field: a negative length copies nothing.
    const int32_t kept = std::clamp(length, 0, kRollbackMaxPrefsBytes);
    if (data != nullptr && kept > 0) std::memcpy(event.player_prefs.data, data, kept);
    return event;
}
